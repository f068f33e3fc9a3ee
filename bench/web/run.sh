#!/usr/bin/env bash
# Runs a page benchmark (the command round trip by default, or the one named: startup, idle,
# chat_burst, obs_scenes, obs_scene_badge) against the built program (CORVULINE_BIN, default
# build/corvuline); `all` runs every one in turn and ends with one table of their figures, floors
# and targets. It shares the end-to-end harness and its modules (tests/e2e/node_modules).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
if [[ ! -d ../../tests/e2e/node_modules/chrome-remote-interface ]]; then
  echo "bench/web: modules missing; run scripts/install-deps.sh first" >&2
  exit 1
fi
one() {
  local cmd=(node "$1.mjs")
  if [[ -z "${DISPLAY:-}" ]]; then
    cmd=(xvfb-run -a -s "-screen 0 1920x1080x24" "${cmd[@]}")
  fi
  # A private session bus for the run, as the tests have: one the programs would otherwise
  # autolaunch (with its keyring and accessibility daemons) outlives the benchmark.
  dbus-run-session -- "${cmd[@]}"
}

if [[ "${1:-}" != all ]]; then
  one "${1:-command_roundtrip}"
  exit
fi
BENCH_WEB_TABLE=$(mktemp)
export BENCH_WEB_TABLE
trap 'rm -f "$BENCH_WEB_TABLE"' EXIT
failed=0
for bench in startup idle command_roundtrip chat_burst obs_scenes obs_scene_badge; do
  echo "== $bench"
  one "$bench" || failed=1
done
echo "== every page benchmark (figures that swing with the machine's load: run again and take medians)"
node table.mjs "$BENCH_WEB_TABLE"
exit "$failed"
