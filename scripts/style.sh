#!/usr/bin/env bash
# The house style of the sources: clang-format for the C++, ESLint and Prettier for the page, the
# end-to-end suite, the page benchmarks and the overlay pages' scripts (their style sheets keep
# their own layout, so Prettier lays out only the scripts inside them: ui/overlay-scripts.js).
#   style.sh check   reports every file out of style and fails if there is one
#   style.sh format  rewrites the files into the style (scripts/format.sh)
# Only the sources are looked at, tracked or new, never what git ignores (modules, builds).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mode="${1:-check}"
cd "$here"

# Another clang-format release lays out some lines differently: the style is that of version 14.
clang_format="$(command -v clang-format-14 || command -v clang-format || true)"
if [[ -z "$clang_format" ]] || ! "$clang_format" --version | grep -q 'version 14\.'; then
  echo "style: clang-format 14 is needed (scripts/install-deps.sh installs it)" >&2
  exit 2
fi
bin="$here/ui/node_modules/.bin"
if [[ ! -x "$bin/eslint" || ! -x "$bin/prettier" ]]; then
  echo "style: the page's npm modules are missing (scripts/install-deps.sh installs them)" >&2
  exit 2
fi

sources() {
  git ls-files --cached --others --exclude-standard -- "$@" | LC_ALL=C sort -u | while IFS= read -r f; do
    [[ -f "$f" ]] && printf '%s\n' "$f"
  done
}
mapfile -t cpp < <(sources 'src/*.h' 'src/*.cpp' 'src/*.mm' 'tests/*.h' 'tests/*.cpp' 'tests/*.mm' \
  'bench/*.h' 'bench/*.cpp' 'bench/*.mm')
mapfile -t js < <(sources 'ui/*.ts' 'ui/*.tsx' 'ui/*.js' 'tests/e2e/*.mjs' 'bench/web/*.mjs' 'overlays/*.js')
mapfile -t pages < <(sources 'overlays/*.html')

case "$mode" in
  check)
    failed=0
    printf '%s\0' "${cpp[@]}" | xargs -0 -n 50 -P 3 "$clang_format" --dry-run -Werror || failed=1
    "$bin/eslint" -c ui/eslint.config.js --max-warnings 0 "${js[@]}" "${pages[@]}" || failed=1
    "$bin/prettier" --check --log-level warn "${js[@]}" || failed=1
    node ui/overlay-scripts.js check "${pages[@]}" || failed=1
    if ((failed)); then
      echo "style: out of style; scripts/format.sh sets it right (ESLint findings may need a hand)" >&2
      exit 1
    fi
    ;;
  format)
    printf '%s\0' "${cpp[@]}" | xargs -0 -n 50 -P 3 "$clang_format" -i
    # ESLint's fixes first: Prettier then lays out whatever they changed.
    "$bin/eslint" -c ui/eslint.config.js --fix "${js[@]}" "${pages[@]}" || true
    "$bin/prettier" --write --log-level warn "${js[@]}"
    node ui/overlay-scripts.js format "${pages[@]}"
    ;;
  *)
    echo "usage: style.sh check|format" >&2
    exit 2
    ;;
esac
