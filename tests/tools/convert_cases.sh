#!/usr/bin/env bash
# quoll-convert, a table of cases: single files, batches (with failures),
# bad usage, the options, and the progress line on a terminal.
# convert_cases.sh QUOLL_CONVERT (run under run_with_xvfb.sh)
set -u
conv=$1
work=$(mktemp -d "${QUOLL_TEST_SCRATCH:-/tmp}/cases.XXXXXX")
cd "$work" || exit 1
fail=0
pixels() { convert "$1" -depth 8 rgb:- | md5sum; }
same() { [ "$(pixels "$1")" = "$(pixels "$2")" ]; }
alpha() { convert "$1" -alpha extract -depth 8 gray:- | md5sum; }
bbox() { grep -m1 '^%%BoundingBox:' "$1" | cut -d' ' -f2-; }

convert -size 37x23 gradient:red-blue -depth 8 -swirl 90 a.png
convert -size 20x30 gradient:green-yellow -depth 8 b.ppm
convert -size 16x12 plasma:fractal -seed 3 -depth 8 c.gif
mkdir -p sub && cp b.ppm sub/a.ppm
echo "not an image at all" > bad.png
{
  printf '/* XPM */\nstatic char *s[] = {\n"8 6 2 1",\n"  c None",\n"r c #E03020",\n'
  for y in 0 1 2 3 4 5; do
    row=""; for x in 0 1 2 3 4 5 6 7; do [ $(((x + y) % 3)) = 0 ] && row+=" " || row+="r"; done
    printf '"%s"%s\n' "$row" "$([ $y = 5 ] && echo || echo ,)"
  done
  printf '};\n'
} > shaped.xpm
convert shaped.xpm -background '#00ff00' -flatten -depth 8 flat-want.ppm
convert a.png ppm:- | pamflip -cw > cw.ppm
convert a.png ppm:- | pamflip -r180 > r180.ppm
convert a.png ppm:- | pamflip -ccw > ccw.ppm
convert a.png ppm:- | pamflip -lr > lr.ppm
convert b.ppm ppm:- | pamflip -lr > b-lr.ppm

# name | arguments (word-split) | exit status | check after the run
cases=(
  "single conversion|a.png out.ppm|0|same out.ppm a.png"
  "TAV by extension|a.png out.tav|0|head -c 6 out.tav | grep -q '^TAV 1'"
  "a missing input fails and is named|missing.png x.png|1|[ ! -e x.png ] && grep -q 'missing.png' err"
  "batch into a new folder|-o outa -f png a.png b.ppm c.gif|0|same outa/a.png a.png && same outa/b.png b.ppm && same outa/c.png c.gif"
  "batch with one worker|-j 1 -o outb -f .ppm a.png b.ppm c.gif|0|same outb/a.ppm a.png && same outb/c.ppm c.gif"
  "batch goes on after a failed file|-j 2 -o outc -f ppm a.png bad.png b.ppm|1|same outc/a.ppm a.png && same outc/b.ppm b.ppm && [ ! -e outc/bad.ppm ] && grep -q 'bad.png' err && ! grep -q 'b.ppm' err"
  "batch outputs that would collide|-o outd -f ppm a.png sub/a.ppm|1|same outd/a.ppm a.png && grep -q 'sub/a.ppm' err"
  "batch applies the options to every file|-o oute -f ppm --flip-h a.png b.ppm|0|same oute/a.ppm lr.ppm && same oute/b.ppm b-lr.ppm"
  "rotate 90 turns clockwise|a.png r90.ppm --rotate 90|0|same r90.ppm cw.ppm"
  "rotate 180|a.png r180o.ppm --rotate 180|0|same r180o.ppm r180.ppm"
  "rotate 270 turns anticlockwise|--rotate 270 a.png r270.ppm|0|same r270.ppm ccw.ppm"
  "JPEG quality|--quality 30 a.png q.jpg|0|[ \"\$(identify -format %Q q.jpg)\" = 30 ]"
  "PostScript page, scale and place|--page-size a4 --ps-scale 0.5 --ps-align 0 0 a.png p.ps|0|[ \"\$(bbox p.ps)\" = '35 35 297 197' ]"
  "PostScript in grey|--grey a.png g.ps|0|grep -q '^/pix 37 string' g.ps"
  "PostScript in colour by default|a.png c.ps|0|grep -q '^/pix 111 string' c.ps && [ \"\$(bbox c.ps)\" = '35 228 577 564' ]"
  "background flattens the transparent pixels|--background '#00ff00' shaped.xpm flat.ppm|0|same flat.ppm flat-want.ppm"
  "without background they keep the shape colour|shaped.xpm keep.ppm|0|[ \"\$(convert keep.ppm -format '%[pixel:p{0,0}]' info:)\" = 'srgb(255,0,255)' ]"
  "modifiers keep the transparency|--gamma 0.5 --brightness 1.3 shaped.xpm mod.png|0|[ \"\$(alpha mod.png)\" = \"\$(alpha shaped.xpm)\" ] && ! same mod.png shaped.xpm"
  "a crop outside the image fails|--crop 100 100 5 5 a.png cr.ppm|1|[ ! -e cr.ppm ] && grep -q 'a.png' err"
  "no arguments|   |2|grep -q -- '--help' err"
  "unknown option|--frobnicate a.png x.ppm|2|grep -q frobnicate err && [ ! -e x.ppm ]"
  "missing option argument|a.png x.ppm --crop 1 2|2|[ ! -e x.ppm ]"
  "quality out of range|--quality 101 a.png x.jpg|2|[ ! -e x.jpg ]"
  "a turn by 45 degrees|--rotate 45 a.png x.ppm|2|[ ! -e x.ppm ]"
  "an unknown colour|--background nosuchcolour a.png x.ppm|2|[ ! -e x.ppm ]"
  "a folder without an extension|-o outf a.png|2|[ ! -e outf ]"
  "a batch without files|-o outg -f png|2|[ ! -e outg ]"
  "a batch cannot read standard input|-o outh -f png -|2|[ ! -e outh ]"
  "three files without -o|a.png b.ppm c.ppm|2|[ ! -e c.ppm ]"
  "help|--help|0|grep -q '^Usage: quoll-convert' out && [ ! -s err ]"
  "version|--version|0|grep -q '^quoll-convert (gdk_quoll) [0-9]' out"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name args want check <<< "$row"
  eval "set -- $args"
  "$conv" "$@" > out 2> err
  got=$?
  if [ "$got" != "$want" ]; then
    echo "FAILED: $name: exit $got, want $want" >&2; cat err >&2; fail=1
  elif ! eval "$check"; then
    echo "FAILED: $name" >&2; cat err >&2; fail=1
  fi
done

# Standard input through a pipe (the loader needs a seekable stream).
cat a.png | "$conv" - piped.ppm 2> err
[ $? = 0 ] && same piped.ppm a.png || { echo "FAILED: a piped standard input" >&2; cat err >&2; fail=1; }

# Progress: one updating line on a terminal, nothing when not a terminal.
"$conv" -o outp -f ppm a.png b.ppm c.gif 2> err
[ ! -s err ] || { echo "FAILED: a batch off a terminal is silent" >&2; cat err >&2; fail=1; }
TERM=dumb script -qec "'$conv' -j 2 -o outq -f ppm a.png bad.png b.ppm" /dev/null > tty.txt 2>&1
tr '\r' '\n' < tty.txt | sed 's/\x1b\[K//g' > tty-lines.txt
grep -q '^\[3/3\]' tty-lines.txt && grep -q 'bad.png' tty-lines.txt && grep -q '2 of 3 converted' tty-lines.txt \
  || { echo "FAILED: progress on a terminal" >&2; cat tty-lines.txt >&2; fail=1; }

rm -rf "$work"
exit $fail
