#!/usr/bin/env bash
# Runs the end-to-end suite against the built program (CORVULINE_BIN, default build/corvuline).
# Installs nothing: scripts/install-deps.sh puts the modules in place.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
if [[ ! -d node_modules/chrome-remote-interface ]]; then
  echo "tests/e2e: modules missing; run scripts/install-deps.sh first" >&2
  exit 1
fi
cmd=(node --test)
# One program at a time: each test file starts its own, with its own web engine.
[[ "$(node --help)" == *--test-concurrency* ]] && cmd+=(--test-concurrency=1)
cmd+=(./*.test.mjs)
if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "${cmd[@]}"
fi
exec "${cmd[@]}"
