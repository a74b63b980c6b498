#!/usr/bin/env bash
# check_install_tree.sh ROOT PREFIX C_SOURCE CC [CFLAGS]: an installed tree for
# PREFIX, unpacked under ROOT (DESTDIR, dpkg -x), is found through
# PKG_CONFIG_PATH and through CMAKE_PREFIX_PATH alone: a C program builds and
# runs both ways, and pkg-config's datadir holds the palette that the installed
# quollrc.sample names.
set -eu
root=$1; prefix=$2; src=$(realpath "$3"); cc=$4; extra=${5:-}
here=$(cd "$(dirname "$0")" && pwd)
tree=$root$prefix
fail() { echo "check_install_tree: $*" >&2; exit 1; }

pc=$(find "$tree" -name gdk_quoll.pc | head -n1)
[ -n "$pc" ] || fail "no gdk_quoll.pc under $tree"
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$pc")
test -f "$(pkg-config --variable=includedir gdk_quoll)/gdk_quoll.h" || fail "includedir has no header"
libdir=$(pkg-config --variable=libdir gdk_quoll)
ls "$libdir"/libgdk_quoll.so.* > /dev/null || fail "libdir $libdir has no library"
datadir=$(pkg-config --variable=datadir gdk_quoll)
test -f "$datadir/quoll.pal" || fail "datadir $datadir has no quoll.pal"
named=$(awk '$1 == "PaletteFile" {print $2}' "$datadir/quollrc.sample")
[ "$named" = "$prefix/share/gdk_quoll/quoll.pal" ] || fail "quollrc.sample names $named"
test -f "$root$named" || fail "the palette quollrc.sample names is not installed"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2046,SC2086
"$cc" $extra -std=c99 -Wall -Werror -o "$work/pc_caller" "$src" $(pkg-config --cflags --libs gdk_quoll)
LD_LIBRARY_PATH="$libdir" "$work/pc_caller" > /dev/null || fail "the pkg-config build does not run"

unset PKG_CONFIG_PATH
cmake -S "$here/consumer" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$tree" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_C_FLAGS="$extra" -DQUOLL_CONSUMER_SOURCE="$src" > "$work/cmake.log" 2>&1 \
  || { cat "$work/cmake.log"; fail "find_package(gdk_quoll) failed"; }
cmake --build "$work/cmake" > "$work/build.log" 2>&1 || { cat "$work/build.log"; fail "the CMake build failed"; }
LD_LIBRARY_PATH="$libdir" "$work/cmake/consumer" > /dev/null || fail "the CMake build does not run"
echo "installed tree for $prefix: pkg-config and CMake callers built"
