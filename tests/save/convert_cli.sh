#!/usr/bin/env bash
# quoll-convert: load, bake the modifiers, save by extension.
# convert_cli.sh QUOLL_CONVERT (run under run_with_xvfb.sh)
set -u
conv=$1
work=$(mktemp -d "${QUOLL_TEST_SCRATCH:-/tmp}/demo.XXXXXX")
cd "$work" || exit 1
fail=0
check() { if ! eval "$2"; then echo "FAILED: $1" >&2; fail=1; fi; }
mean() { convert "$1" -format '%[fx:mean]' info:; }

convert -size 32x24 gradient:red-blue -depth 8 in.png
"$conv" -v in.png out.ppm > log 2>&1
check "plain conversion succeeds" '[ $? -eq 0 ]'
check "the pixels survive" '[ "$(convert out.ppm rgb:- | md5sum)" = "$(convert in.png -depth 8 rgb:- | md5sum)" ]'
check "it says what it did" 'grep -q "^converted: in.png -> out.ppm, 32 x 24" log'

"$conv" in.png out.jpg > /dev/null 2>&1
check "JPEG by extension" '[ "$(identify -format %m out.jpg)" = JPEG ]'
"$conv" in.png out.bmp > /dev/null 2>&1
check "BMP through the converter" '[ "$(identify -format %m out.bmp)" = BMP ]'

"$conv" in.png bright.ppm --brightness 1.5 > /dev/null 2>&1
check "brightness is baked in" 'awk "BEGIN { exit !($(mean bright.ppm) > $(mean out.ppm) + 0.05) }"'
"$conv" in.png dark.png --gamma 0.5 --contrast 1.2 > /dev/null 2>&1
check "gamma and contrast change the pixels" '[ "$(convert dark.png rgb:- | md5sum)" != "$(convert out.ppm rgb:- | md5sum)" ]'

"$conv" missing.png x.png > /dev/null 2>&1
check "a missing input fails" '[ $? -eq 1 ] && [ ! -e x.png ]'
"$conv" in.png no/such/dir/x.png > /dev/null 2>&1
check "an unwritable output fails" '[ $? -eq 1 ]'
"$conv" in.png y.png --gamma zero > /dev/null 2>&1
check "a bad factor is refused" '[ $? -eq 2 ] && [ ! -e y.png ]'

rm -rf "$work"
exit $fail
