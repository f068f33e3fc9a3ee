#!/usr/bin/env bash
# Rewrites the tree into the house style; a second run changes nothing. ESLint findings it cannot
# fix itself are printed and left for a hand.
exec bash "$(dirname "${BASH_SOURCE[0]}")/style.sh" format
