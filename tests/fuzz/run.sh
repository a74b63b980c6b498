#!/usr/bin/env bash
# run.sh BUILD [SECONDS [merge]]: every libFuzzer target of BUILD (a clang
# build with -DQUOLL_FUZZ=ON, target "fuzzers") for SECONDS (30) each,
# several at once, each on a private Xvfb and starting from its kept corpus
# and the files kept by name. What a run adds to its corpus stays in a
# scratch folder, unless "merge" is given: then the inputs that reach new code
# are added to the kept corpus, fuzz/corpus/NAME (after runs without a
# finding). Exits 1 when any target reports a finding (a crash, a memory
# error, a leak, an input that takes too long or too much memory); the input
# is left in BUILD/fuzz-findings/, to be named and kept under a fail/ or
# survive/ folder with a test.
set -u
build=$(cd "$1" && pwd)
secs=${2:-30}
merge=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
list=$build/tests/fuzzers.txt
[ -s "$list" ] || { echo "fuzz: no targets listed in $list (configure with clang and -DQUOLL_FUZZ=ON)"; exit 1; }
findings=$build/fuzz-findings
rm -rf "$findings"
mkdir -p "$findings"
work=$(mktemp -d "${TMPDIR:-/tmp}/quoll-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

# A reader may fill an image of the largest size it accepts (2^29 pixels,
# 1.5 GB) before it sees the data end, so each run may take 2.5 GB: six at a
# time stay within a small machine's memory.
cores=$(nproc)
parallel=$((cores < 6 ? cores : 6))
export LSAN_OPTIONS="suppressions=$here/../lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"

run_one() {
  local name=$1
  shift
  local seeds=() d
  for d in "$@"; do [ -d "$d" ] && seeds+=("$d"); done
  mkdir -p "$work/corpus-$name"
  "$here/../run_with_xvfb.sh" 24 shm "$build/tests/fuzz_$name" -max_total_time="$secs" \
    -timeout=25 -rss_limit_mb=2560 -malloc_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/$name-" "$work/corpus-$name" "${seeds[@]}" \
    > "$work/$name.log" 2>&1
  local rc=$?
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name.log" | tail -n 1)
  if [ "$rc" -eq 0 ]; then
    echo "fuzz $name: ${runs:-?} runs in $secs s, no finding" > "$work/$name.result"
    if [ "$merge" = merge ]; then
      mkdir -p "$here/corpus/$name"
      "$here/../run_with_xvfb.sh" 24 shm "$build/tests/fuzz_$name" -merge=1 -timeout=25 \
        -rss_limit_mb=2560 -malloc_limit_mb=2048 "$here/corpus/$name" "$work/corpus-$name" \
        >> "$work/$name.log" 2>&1
      echo "fuzz $name: kept corpus now $(ls "$here/corpus/$name" | wc -l) files" >> "$work/$name.result"
    fi
  else
    { echo "fuzz $name: FINDING (exit $rc), input in $findings:"; tail -n 40 "$work/$name.log"; } \
      > "$work/$name.result"
  fi
  return "$rc"
}

names=()
status=0
running=0
while read -r name seeds; do
  [ -n "$name" ] || continue
  # QUOLL_FUZZ_ONLY="png gif" runs only those.
  [ -z "${QUOLL_FUZZ_ONLY:-}" ] || [[ " $QUOLL_FUZZ_ONLY " == *" $name "* ]] || continue
  names+=("$name")
  if [ "$running" -ge "$parallel" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  # shellcheck disable=SC2086  # the seed folders are one word each
  run_one "$name" $seeds &
  running=$((running + 1))
done < "$list"
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
bad=0
for name in "${names[@]}"; do
  cat "$work/$name.result"
  grep -q FINDING "$work/$name.result" && bad=$((bad + 1))
done
echo "fuzz: $((${#names[@]} - bad)) passed, $bad failed"
[ "$status" -eq 0 ] && rmdir "$findings" 2> /dev/null
exit "$status"
