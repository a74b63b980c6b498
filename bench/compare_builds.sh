#!/usr/bin/env bash
# Runs two builds' render_bench and palette_bench alternately and prints, for
# every timing the benches report, the median of each build and new/old.
#
#   bench/compare_builds.sh [-n ROUNDS] [-k] [-f] OLD_BUILD NEW_BUILD
#   bench/compare_builds.sh -r DIR
#
# Rounds alternate which build goes first, so a drift of the machine's load
# falls on both. Timings are matched by their label (line text without the
# numbers); the same figure reported again on another line counts once.
# Peers (GdkRGB, gdk-pixbuf, the bare transfer) are marked "peer": they are
# the same code in both builds and show how noisy the run was. Lines more
# than 5 % slower (by the medians) are marked "SLOWER". -k keeps the raw
# outputs; -r DIR prints the table of such kept outputs again without running
# anything. -f adds fill_bench (the fills alone, many runs each): its "fastest"
# lines tell a change of a few per cent from the machine's noise, which the
# other benches' lines cannot. On a shared machine, run it under taskset on
# cores nobody else uses.
set -eu

rounds=5
keep=0
again=
fills=0
while getopts n:kr:f opt; do
  case $opt in
    n) rounds=$OPTARG ;;
    k) keep=1 ;;
    f) fills=1 ;;
    r) again=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [ -n "$again" ]; then
  [ $# -eq 0 ] && [ -d "$again" ] || { echo "usage: $0 -r DIR" >&2; exit 2; }
  out=$again rounds=0
elif [ $# -ne 2 ]; then
  echo "usage: $0 [-n ROUNDS] [-k] [-f] OLD_BUILD NEW_BUILD" >&2
  exit 2
fi
benches=(render_bench palette_bench)
[ $fills = 1 ] && benches+=(fill_bench)
if [ -z "$again" ]; then
  old=$1 new=$2
  for b in "$old" "$new"; do
    for bench in "${benches[@]}"; do
      [ -x "$b/bench/$bench" ] || { echo "$0: no $b/bench/$bench" >&2; exit 2; }
    done
  done
  out=$(mktemp -d /tmp/compare_builds.XXXXXX)
  if [ $keep = 1 ]; then echo "raw outputs in $out" >&2; else trap 'rm -rf "$out"' EXIT; fi
fi

# A bench that could not start its X server prints no figures: once more.
run() {  # side build bench round
  local file=$out/$1.$3.$4
  for attempt in 1 2; do
    if "$2/bench/$3" > "$file" 2>&1 && grep -q '[0-9]\.[0-9]* *[mu]s' "$file"; then return; fi
    echo "$0: $2/bench/$3 failed (attempt $attempt): $(tail -n 1 "$file")" >&2
  done
  rm -f "$file"
}
# Each bench of the two builds back to back, so the two runs of a line are
# seconds apart, not a whole round.
for ((r = 1; r <= rounds; r++)); do
  echo "round $r of $rounds" >&2
  if ((r % 2)); then order=(old new); else order=(new old); fi
  for bench in "${benches[@]}"; do
    for side in "${order[@]}"; do
      [ $side = old ] && dir=$old || dir=$new
      run $side "$dir" $bench $r
    done
  done
done

# One "side <tab> order <tab> label <tab> ms" line per figure. A label is the
# line's text before its first figure (with the server's depth or the palette
# bench's section in front), plus " | name" for the later figures.
parse() {  # side bench file
  local base
  case $2 in render_bench) base=0 ;; palette_bench) base=100000 ;; *) base=200000 ;; esac
  awk -v side="$1" -v bench="$2" -v base=$base '
    function clean(s) {
      gsub(/ +/, " ", s)
      sub(/^[ (,:]+/, "", s)
      sub(/[ (,:]+$/, "", s)
      return s
    }
    /^== [0-9]+ bits/ { ctx = $2 "-bit "; next }
    bench == "palette_bench" && /^FastRender o/ { ctx = "[" $1 " " $2 "] "; next }
    /^ *\(/ { next }
    {
      line = $0
      # Derived figures: ratios, targets, multiples.
      gsub(/\(target <= [0-9.]+( met| MISSED)?\)/, "", line)
      gsub(/target <= [0-9.]+( met| MISSED)?/, "", line)
      gsub(/ratio +[0-9.]+/, "", line)
      gsub(/= [0-9.]+ x/, "", line)
      gsub(/[0-9.]+ x,?/, "", line)
      tag = ""
      if (match(line, /\[FastRender o[nf]+\]/)) tag = " " substr(line, RSTART, RLENGTH)
      n = 0
      while (match(line, /[0-9]+\.[0-9]+ *(ms|us|,|\))/)) {
        name = clean(substr(line, 1, RSTART - 1))
        fig = substr(line, RSTART, RLENGTH)
        line = substr(line, RSTART + RLENGTH)
        ms = fig + 0
        if (fig ~ /us$/) ms /= 1000
        if (++n == 1) label = name
        if (name ~ /^(GdkRGB|gdk-pixbuf|transfer limit)/) key = ctx "peer: " name tag
        else key = ctx label (n > 1 ? " | " name : "")
        # A figure printed again is the same measurement; another figure
        # under the same label is a further one.
        for (i = 1; (key, i) in seen; i++)
          if (seen[key, i] == ms) break
        if ((key, i) in seen) continue
        seen[key, i] = ms
        printf "%s\t%d\t%s\t%s\n", side, base + NR * 10 + n, key (i > 1 ? " #" i : ""), ms
      }
    }' "$3"
}

# Labels of aba1007 benches that another label measures now.
renames() {
  local t='(\[FastRender o[nf]+\])'
  sed -E \
    -e "s/\t([0-9]+-bit )fill alone 1024x768 $t quoll\t/\t\11024x768 own size \2 default | fill alone\t/" \
    -e "s/\t([0-9]+-bit )fill alone 1600x1200 $t quoll\t/\t\1scaled to 1600x1200 \2 default | fill alone\t/" \
    -e "s/\t([0-9]+-bit )fill alone shaped 1024x768 $t quoll\t/\t\1shaped 1024x768 \2 default | fill alone\t/" \
    -e "s/\t([0-9]+-bit )fill alone shaped 1600x1200 $t quoll\t/\t\1shaped, scaled to 1600x1200 \2 default | fill alone\t/" \
    -e "s/\t([0-9]+-bit )fresh segment, no fill, 1024x768 $t quoll\t/\t\11024x768 own size \2 default | fresh segment\t/" \
    -e "s/\t([0-9]+-bit )fresh segment, no fill, 1600x1200 $t quoll\t/\t\1scaled to 1600x1200 \2 default | fresh segment\t/" \
    -e "s/\t([0-9]+-bit )(1024x768 own size|scaled to 1600x1200|shaped 1024x768|64x64 icon, per call|16-bit dithered, ordered|16-bit dithered, error diffusion) $t quoll\t/\t\1\2 \3 default\t/" \
    -e "s/\t$t (type [13] \((dithered )?table\))\t/\t\1 default \2\t/"
}

for side in old new; do
  for f in "$out"/$side.*; do
    [ -e "$f" ] || continue
    bench=${f#"$out/$side."}
    parse $side "${bench%.*}" "$f"
  done
done | renames > "$out/figures.tsv"

# Medians; the rows in the order the new benches print them, then the rest.
# "best" is the ratio of the two builds' fastest rounds: where the median's
# ratio is over 1.05 and this one is not, a noisy round is the likelier cause.
awk -F '\t' '
  function median(list,   a, c, i, j, t) {
    c = split(list, a, " ")
    if (c == 0) return ""
    for (i = 2; i <= c; i++)
      for (j = i; j > 1 && a[j - 1] + 0 > a[j] + 0; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return c % 2 ? a[(c + 1) / 2] : (a[c / 2] + a[c / 2 + 1]) / 2
  }
  {
    vals[$3, $1] = vals[$3, $1] " " $4
    if (!(($3, $1) in best) || $4 + 0 < best[$3, $1]) best[$3, $1] = $4 + 0
    pos = $2 + ($1 == "old" ? 10000000 : 0)
    if (!($3 in first) || pos < first[$3]) first[$3] = pos
  }
  END {
    for (k in first) {
      o = median(vals[k, "old"]); w = median(vals[k, "new"])
      if (o == "") row = sprintf("2\t%s\t  %-70s %10.4g", first[k], k, w)
      else if (w == "") row = sprintf("3\t%s\t  %-70s %10.4g", first[k], k, o)
      else {
        r = o > 0 ? w / o : 0
        b = best[k, "old"] > 0 ? best[k, "new"] / best[k, "old"] : 0
        mark = k ~ /peer: / ? "peer" : (r > 1.05 ? "SLOWER" : "")
        row = sprintf("1\t%s\t%-72s %10.4g %10.4g %7.3f %6.3f%s", first[k], k, o, w, r, b,
                      mark ? " " mark : "")
      }
      print row
    }
  }' "$out/figures.tsv" | sort -t "$(printf '\t')" -k1,1n -k2,2n | awk -F '\t' '
  BEGIN { printf "%-72s %10s %10s %7s %6s\n", "label", "old ms", "new ms", "new/old", "best" }
  $1 != part && $1 == 2 { print ""; print "only in the new build (ms):" }
  $1 != part && $1 == 3 { print ""; print "only in the old build (ms):" }
  { part = $1; print $3; if ($3 ~ / SLOWER$/) slower++ }
  END { printf "\n%d line(s) more than 5 %% slower\n", slower }'
