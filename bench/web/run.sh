#!/usr/bin/env bash
# Runs a page benchmark (the command round trip by default, or the one named: startup, idle) against the built program (CORVULINE_BIN, default
# build/corvuline). It shares the end-to-end harness and its modules (tests/e2e/node_modules).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
if [[ ! -d ../../tests/e2e/node_modules/chrome-remote-interface ]]; then
  echo "bench/web: modules missing; run scripts/install-deps.sh first" >&2
  exit 1
fi
cmd=(node "${1:-command_roundtrip}.mjs")
if [[ -z "${DISPLAY:-}" ]]; then
  cmd=(xvfb-run -a -s "-screen 0 1920x1080x24" "${cmd[@]}")
fi
# A private session bus for the run, as the tests have: one the programs would otherwise
# autolaunch (with its keyring and accessibility daemons) outlives the benchmark.
exec dbus-run-session -- "${cmd[@]}"
