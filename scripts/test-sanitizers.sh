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
# child only runs the program it was asked to. Qt itself is not built for the checker: what our
# code hands through it is marked (core/handoffs.h), and its own calls are left unchecked as
# tests/sanitizers/threads.supp says.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
presets=(asan tsan)
installed=0
if [[ $# -gt 0 && $1 == --installed ]]; then  # scripts/test.sh has installed what is needed
  installed=1
  shift
fi
if [[ $# -gt 0 && ($1 == asan || $1 == tsan) ]]; then
  presets=("$1")
  shift
fi
jobs="${CORVULINE_JOBS:-$(nproc)}"
# The checked tests run several times slower: half the cores, and no fewer than the presets' four.
testJobs=$((jobs / 2 > 4 ? jobs / 2 : 4))
[[ $installed -eq 1 ]] || bash "$here/scripts/install-deps.sh"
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
  run=(ctest --preset "$preset" -j "$testJobs" "$@")
  [[ -z "${DISPLAY:-}" ]] && run=(xvfb-run -a -s "-screen 0 1920x1080x24" "${run[@]}")
  status=0
  XDG_CACHE_HOME="$scratch/cache" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" \
    npm_config_logs_dir="$scratch/npm-logs" dbus-run-session -- "${run[@]}" || status=$?
  if [[ $status -ne 0 ]]; then
    failed=1
    log="build-$preset/Testing/Temporary/LastTest.log"
    if [[ -f $log ]]; then
      # The checkers' reports again, last, where a log cut to its end still shows them.
      echo "---- what the $preset checkers reported ----"
      grep -E -A12 '^(==[0-9]+==ERROR|WARNING: ThreadSanitizer)|runtime error:|: Failure$' "$log" | head -80 || true
    fi
  fi
done
exit "$failed"
