#!/usr/bin/env bash
# Installs what is missing, builds in the configuration and folder scripts/run.sh uses (warnings are
# errors in both, so switching between them rebuilds nothing), and runs every test through ctest:
# the C++ unit and integration tests, the page's Vitest suite and the end-to-end suite. Then the
# checkers' runs (scripts/test-sanitizers.sh): the C++ suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the threaded parts' tests under ThreadSanitizer. Arguments go to
# every ctest run (-L obs runs the obs tests in each).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/install-deps.sh"
bash "$here/scripts/build.sh" default
cd "$here"
[[ $(id -u) -eq 0 ]] && export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu}"
export LIBGL_ALWAYS_SOFTWARE=1
# Helper programs the tests start keep their caches and data (the window manager, the GL shader
# cache, the keyring daemon the session bus starts on demand) in the build folder, never in the
# real home; each test sets its own home on top of this.
scratch="$here/build/test-scratch"
mkdir -p "$scratch/cache" "$scratch/data" "$scratch/config"
export XDG_CACHE_HOME="$scratch/cache" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"
export npm_config_logs_dir="$scratch/npm-logs"  # npm keeps a log of every run it makes
# A private session bus for the run: nothing autolaunches one that outlives the tests.
run=(ctest --preset default "$@")
[[ -z "${DISPLAY:-}" ]] && run=(xvfb-run -a -s "-screen 0 1920x1080x24" "${run[@]}")
status=0
dbus-run-session -- "${run[@]}" || status=$?
if [[ $status -ne 0 && -f build/Testing/Temporary/LastTest.log ]]; then
  # The failures again, last, where a log cut to its end still shows them.
  echo "---- what the failing tests said ----"
  grep -E -A2 ': Failure$|^not ok |AssertionError|FAIL ' build/Testing/Temporary/LastTest.log | head -40 || true
fi
bash "$here/scripts/test-sanitizers.sh" --installed "$@" || status=$((status ? status : 1))
exit $status
