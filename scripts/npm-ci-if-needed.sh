#!/usr/bin/env bash
# Runs `npm ci` in the given folder when its node_modules does not match its lock file.
set -euo pipefail
dir="$1"
stamp="$dir/node_modules/.corvuline-lock"
if [[ ! -f "$stamp" ]] || ! cmp -s "$stamp" "$dir/package-lock.json"; then
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$dir/package-lock.json" "$stamp"
fi
