#!/usr/bin/env bash
# Makes the word game's built-in word list, src/features/wordle/words.txt, from Debian's small
# American English dictionary (package wamerican-small, SCOWL): its lines of exactly five lower-case
# ASCII letters (so no proper names, possessives or accented words), less every word the word
# filter refuses, in the dictionary's order. It also copies the dictionary's copyright and
# permission notice beside the list, which has to travel with every copy of it.
#
# Run by hand when the list or the filter lists change; both outputs are committed, so no build
# needs the package. Needs: apt-get install wamerican-small
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dict="${1:-/usr/share/dict/american-english-small}"
notice="${2:-/usr/share/doc/wamerican-small/copyright}"
out="$here/src/features/wordle"

for f in "$dict" "$notice"; do
  [[ -r $f ]] || { echo "missing $f (apt-get install wamerican-small)" >&2; exit 1; }
done

export LC_ALL=C
# The words are plain lower-case letters, so the filter's look-alike replacement changes nothing
# and its two rules come down to an exact match with a whole word or a fragment anywhere.
grep -E '^[a-z]{5}$' "$dict" |
  grep -v -x -F -f "$out/filter-whole-words.txt" |
  grep -v -F -f "$out/filter-fragments.txt" >"$out/words.txt"
cp "$notice" "$out/words-copyright.txt"
echo "$(wc -l <"$out/words.txt") words in $out/words.txt"
