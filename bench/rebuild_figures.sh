#!/usr/bin/env bash
# What one edit costs the next engineer: for each header given (by default a feature's state, the
# redemptions state and the feature registry), touches it in a built tree, rebuilds at -j8 and
# prints the objects recompiled (the feature's own, its area's tests, the rest) and the time.
# Run on a quiet machine after a full build: bash bench/rebuild_figures.sh [build folder] [header:area...]
# where area names the test program (tests/<area>/) whose tests may rebuild with the header.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
shift || true
headers=("$@")
[[ ${#headers[@]} -eq 0 ]] && headers=(src/features/raid/state.h:planning src/features/redemptions/state.h:redemptions src/features/registry.h:none)
cmake --build "$build" -j8 >/dev/null  # start from a tree with nothing left to do
printf '%-36s %8s %8s %8s %8s %8s %8s\n' "touched" "objects" "own" "tests" "app" "other" "seconds"
for spec in "${headers[@]}"; do
  header=${spec%%:*}
  testArea=${spec#*:}
  touch "$here/$header"
  start=$(date +%s%N)
  log=$(cmake --build "$build" -j8 2>&1 | grep -o 'Building CXX object [^ ]*' | sed 's/Building CXX object //' || true)
  tenths=$((($(date +%s%N) - start) / 100000000))
  layer=$(cut -d/ -f2 <<<"$header")
  area=$(basename "$(dirname "$header")")
  [[ $area == "$layer" ]] && area=none
  total=$(grep -c . <<<"$log" || true)
  own=$(grep -c "^src/$layer/CMakeFiles/[^/]*\.dir/$area/" <<<"$log" || true)
  tests=$(grep -c "^tests/" <<<"$log" || true)
  ownTests=$(grep -c "^tests/CMakeFiles/corvuline_tests_$testArea.dir/" <<<"$log" || true)
  app=0
  [[ $layer != app ]] && app=$(grep -c "^src/app/" <<<"$log" || true)
  printf '%-36s %8d %8d %8s %8d %8d %6d.%d\n' "$header" "$total" "$own" "$tests($ownTests own)" "$app" \
    $((total - own - tests - app)) $((tenths / 10)) $((tenths % 10))
done
echo "targets: a feature's state.h recompiles only its feature's objects and its own area's tests"
echo "         (app = other = 0, tests = own);"
echo "         features/registry.h rebuilds in <= 60 s at -j8 on a quiet machine"
