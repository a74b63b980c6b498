#!/bin/sh
# Runs render_bench and palette_bench RUNS times (5 by default) and prints,
# for every line that carries a target, in how many runs it came out, its
# lowest, median and highest ratio, the target and how many runs missed it.
#
#   bench/targets.sh [-n RUNS] BUILD_DIR
#
# One run's line can miss by chance on a busy machine; the table shows
# whether a target holds run after run. On a shared machine run it under
# taskset on cores nobody else uses: the benches and their Xvfb servers
# inherit the CPU set.
set -eu

runs=5
while getopts n: opt; do
  case $opt in
    n) runs=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [ $# -ne 1 ] || ! [ "$runs" -ge 1 ] 2>/dev/null; then
  echo "usage: $0 [-n RUNS] BUILD_DIR" >&2
  exit 2
fi
for bench in render_bench palette_bench; do
  [ -x "$1/bench/$bench" ] || { echo "$0: no $1/bench/$bench" >&2; exit 2; }
done
out=$(mktemp -d "${TMPDIR:-/tmp}/targets.XXXXXX")
trap 'rm -rf "$out"' EXIT

cpus=$(taskset -pc $$ 2>/dev/null | sed 's/.*: //') || cpus=
echo "$runs runs of render_bench and palette_bench${cpus:+ on CPUs $cpus}" >&2
status=0
i=1
while [ "$i" -le "$runs" ]; do
  for bench in render_bench palette_bench; do
    # A bench that could not start its X server prints no figures: once more.
    file=$out/$bench.$i
    if ! "$1/bench/$bench" > "$file" 2>&1 && ! "$1/bench/$bench" > "$file" 2>&1; then
      echo "$0: run $i of $bench failed: $(tail -n 1 "$file")" >&2
      rm -f "$file"
      status=1
    fi
  done
  echo "run $i of $runs done" >&2
  i=$((i + 1))
done

# A target's line is known by its text without the figures, after what the
# bench printed last about the display ("== 16 bits" in render_bench, the
# FastRender block in palette_bench), since both repeat their labels there.
for bench in render_bench palette_bench; do
  i=1
  while [ "$i" -le "$runs" ]; do
    [ -e "$out/$bench.$i" ] && cat "$out/$bench.$i"
    echo "@@end of run"
    i=$((i + 1))
  done
done | awk '
  function sort(a, n,   i, j, v) {
    for (i = 2; i <= n; i++) {
      v = a[i]
      for (j = i - 1; j >= 1 && a[j] > v; j--) a[j + 1] = a[j]
      a[j + 1] = v
    }
  }
  /^@@end of run/ { context = ""; next }
  /^== [0-9]+ bits/ { context = $2 "-bit"; next }
  /^8-bit PseudoColor/ { context = "8-bit palette"; next }
  /^FastRender (on|off) / { context = "8-bit palette, FastRender " $2; next }
  /target <=/ {
    line = $0
    for (k = 1; k < NF; k++) {
      if ($k == "ratio") ratio = $(k + 1) + 0
      if ($k == "<=") target = $(k + 1) + 0
    }
    missed = line ~ /MISSED/
    sub(/ *ratio .*/, "", line)
    sub(/ +quoll +/, " ", line)
    sub(/ +[0-9.]+ ms +/, " / ", line)
    gsub(/ +[0-9.]+ ms */, "", line)
    gsub(/  +/, " ", line)
    sub(/^ /, "", line)
    key = context ": " line
    if (!(key in n)) { order[++keys] = key; goal[key] = target }
    r[key, ++n[key]] = ratio
    miss[key] += missed
  }
  END {
    printf "%-96s %4s %5s %6s %5s %6s %6s\n", "line (workload / peer)", "runs", "min", "median", "max",
           "target", "missed"
    for (k = 1; k <= keys; k++) {
      key = order[k]
      m = n[key]
      for (i = 1; i <= m; i++) v[i] = r[key, i]
      sort(v, m)
      med = m % 2 ? v[(m + 1) / 2] : (v[m / 2] + v[m / 2 + 1]) / 2
      printf "%-96s %4d %5.2f %6.2f %5.2f %6.2f %6d\n", key, m, v[1], med, v[m], goal[key], miss[key]
    }
  }'
exit $status
