#!/usr/bin/env bash
# Runs the end-to-end suite, or the test files given, against the built program (CORVULINE_BIN,
# default build/corvuline). Installs nothing: scripts/install-deps.sh puts the modules in place.
# Without DISPLAY every program a test starts gets an X server of its own (the harness's).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
if [[ ! -d node_modules/chrome-remote-interface ]]; then
  echo "tests/e2e: modules missing; run scripts/install-deps.sh first" >&2
  exit 1
fi
cmd=(node --test)
# One program at a time within a run: each test file starts its own, with its own web engine.
[[ "$(node --help)" == *--test-concurrency* ]] && cmd+=(--test-concurrency=1)
if (($#)); then
  cmd+=("$@")
else
  cmd+=(./*.test.mjs)
fi
exec "${cmd[@]}"
