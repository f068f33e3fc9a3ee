#!/usr/bin/env bash
# Builds the checked configurations and runs the C++ tests under them: the whole suite under
# AddressSanitizer and UndefinedBehaviorSanitizer (preset asan, in build-asan/), and the tests of
# the threaded parts (the loopback servers, the audio callbacks, the text-to-speech processor, the
# credential-store thread, the event taps, the speech runtime's thread pool) under ThreadSanitizer
# (preset tsan, in build-tsan/). Either may be named alone: test-sanitizers.sh asan. Arguments after
# the preset go to ctest. The page's tests, the end-to-end suite and the source checks run only in
# scripts/test.sh: they run no C++ of their own build.
# Reports fail the test they come from; tests/sanitizers/ holds the suppressions, each of a
# library's own report, each with its reason. The thread checker lets a forked child start threads
# (die_after_fork=0 in the preset): Qt's process start forks while worker threads run, and the
# child only runs the program it was asked to.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
presets=(asan tsan)
if [[ $# -gt 0 && ($1 == asan || $1 == tsan) ]]; then
  presets=("$1")
  shift
fi
jobs="${CORVULINE_JOBS:-$(nproc)}"
bash "$here/scripts/install-deps.sh"
cd "$here"
for preset in "${presets[@]}"; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

# The environment of scripts/test.sh.
[[ $(id -u) -eq 0 ]] && export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu}"
export LIBGL_ALWAYS_SOFTWARE=1
failed=0
for preset in "${presets[@]}"; do
  # Helper programs' caches and data in the preset's own build folder, never in the real home.
  scratch="$here/build-$preset/test-scratch"
  mkdir -p "$scratch/cache" "$scratch/data" "$scratch/config"
  run=(ctest --preset "$preset" "$@")
  [[ -z "${DISPLAY:-}" ]] && run=(xvfb-run -a -s "-screen 0 1920x1080x24" "${run[@]}")
  XDG_CACHE_HOME="$scratch/cache" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" \
    npm_config_logs_dir="$scratch/npm-logs" dbus-run-session -- "${run[@]}" || failed=1
done
exit "$failed"
