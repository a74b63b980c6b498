#!/usr/bin/env bash
# quoll-convert's geometric operations, checked against netpbm's own.
# convert_geometry.sh QUOLL_CONVERT (run under run_with_xvfb.sh)
set -u
conv=$1
work=$(mktemp -d "${QUOLL_TEST_SCRATCH:-/tmp}/geometry.XXXXXX")
cd "$work" || exit 1
fail=0
check() { if ! eval "$2"; then echo "FAILED: $1" >&2; fail=1; fi; }
pixels() { convert "$1" -depth 8 rgb:- | md5sum; }
same() { [ "$(pixels "$1")" = "$(pixels "$2")" ]; }

convert -size 37x23 gradient:red-blue -depth 8 -swirl 90 in.ppm

"$conv" in.ppm crop.ppm --crop 5 3 20 11 > /dev/null 2>&1
pamcut -left 5 -top 3 -width 20 -height 11 in.ppm > want.ppm
check "crop as pamcut" 'same crop.ppm want.ppm'

"$conv" in.ppm crop2.ppm --crop -10 -10 20 20 > /dev/null 2>&1
pamcut -left 0 -top 0 -width 10 -height 10 in.ppm > want.ppm
check "a crop from outside keeps the part inside" 'same crop2.ppm want.ppm'

"$conv" in.ppm flip.ppm --flip-h > /dev/null 2>&1
pamflip -lr in.ppm > want.ppm
check "horizontal flip as pamflip -lr" 'same flip.ppm want.ppm'

"$conv" in.ppm flip.ppm --flip-v > /dev/null 2>&1
pamflip -tb in.ppm > want.ppm
check "vertical flip as pamflip -tb" 'same flip.ppm want.ppm'

"$conv" in.ppm t.ppm --transpose > /dev/null 2>&1
pamflip -xy in.ppm > want.ppm
check "transposition as pamflip -xy" 'same t.ppm want.ppm'

"$conv" in.ppm back.ppm --flip-h --transpose --transpose --flip-h > /dev/null 2>&1
check "each undone gives the image back" 'same back.ppm in.ppm'

"$conv" in.ppm big.ppm --scale 74 46 > /dev/null 2>&1
convert in.ppm -sample 200% want.ppm
check "doubling as sampling" 'same big.ppm want.ppm'

"$conv" in.ppm x.ppm --scale 0 5 > log 2>&1
check "an empty scale is refused" '[ $? -eq 2 ] && [ ! -e x.ppm ]'

rm -rf "$work"
exit $fail
