#!/usr/bin/env bash
# --help and --version of the programs, and their manual pages: each page
# formats without a warning and names every option that --help lists.
# help_and_manuals.sh EXAMPLES_DIR QUOLL_VIEW QUOLL_CONVERT QUOLL_DEMO
set -u
pages=$1; shift
# A folder of its own: the test folder is shared with every other test.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
fail=0
for prog in "$@"; do
  name=$(basename "$prog")
  "$prog" --help > help.txt 2> err.txt; status=$?
  { [ $status = 0 ] && grep -q "^Usage: $name" help.txt && [ ! -s err.txt ]; } \
    || { echo "FAILED: $name --help (status $status)"; cat help.txt err.txt; fail=1; }
  "$prog" --version > version.txt 2>&1
  grep -qx "$name (gdk_quoll) [0-9][0-9.]*" version.txt || { echo "FAILED: $name --version"; cat version.txt; fail=1; }
  "$prog" --no-such-option > /dev/null 2> err.txt < /dev/null
  [ $? = 2 ] || { echo "FAILED: $name refuses an unknown option with 2"; fail=1; }
  page="$pages/$name.1"
  [ "$name" = quoll-demo ] && continue
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 > /dev/null)
  [ -z "$warnings" ] || { echo "FAILED: $name.1 formats with warnings:"; echo "$warnings"; fail=1; }
  text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$page" 2> /dev/null | col -b)
  for opt in $(grep -o -E '(^|[ ,])--?[a-z][a-z-]*' help.txt | tr -d ' ,' | sort -u); do
    grep -q -F -- "$opt" <<< "$text" || { echo "FAILED: $name.1 does not describe $opt"; fail=1; }
  done
done
exit $fail
