#!/usr/bin/env bash
# On a palette display the installed programs find the palette installed with
# the library, also when the installed tree was moved elsewhere (DESTDIR,
# dpkg -x): never a path into the source tree.
# installed_palette.sh BUILD_DIR (run under run_with_xvfb.sh 8)
set -u
build=$1
work=$(mktemp -d "${QUOLL_TEST_SCRATCH:-/tmp}/installed.XXXXXX")
cmake --install "$build" --prefix "$work/moved/here" > /dev/null || exit 1
libdir=$(dirname "$(find "$work/moved/here" -name 'libgdk_quoll.so.*' | head -n1)")
convert -size 20x10 gradient:red-blue -depth 8 "$work/in.ppm"
# Without X11ROOT, under which the library would look for absolute palette names.
env -u X11ROOT LD_LIBRARY_PATH="$libdir" "$work/moved/here/bin/quoll-convert" "$work/in.ppm" "$work/out.png" 2> "$work/err"
status=$?
if [ $status != 0 ] || [ "$(identify -format %wx%h "$work/out.png")" != 20x10 ]; then
  echo "FAILED: the installed quoll-convert on an 8-bit display (exit $status)" >&2
  cat "$work/err" >&2
  exit 1
fi
rm -rf "$work"
