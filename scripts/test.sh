#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, and runs every test through ctest:
# the C++ unit and integration tests, the page's Vitest suite and the end-to-end suite.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/install-deps.sh"
bash "$here/scripts/build.sh" ci
cd "$here"
[[ $(id -u) -eq 0 ]] && export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu}"
export LIBGL_ALWAYS_SOFTWARE=1
# A private session bus for the run: nothing autolaunches one that outlives the tests.
run=(ctest --preset ci "$@")
[[ -z "${DISPLAY:-}" ]] && run=(xvfb-run -a -s "-screen 0 1920x1080x24" "${run[@]}")
exec dbus-run-session -- "${run[@]}"
