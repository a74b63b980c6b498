#!/usr/bin/env bash
# check_install.sh BUILD_DIR C_SOURCE CC: install into a scratch prefix and build
# a C program against it with nothing but pkg-config.
set -eu
build=$1; src=$2; cc=$3; extra=${4:-}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null
pcdir=$(dirname "$(find "$prefix" -name gdk_quoll.pc | head -n1)")
export PKG_CONFIG_PATH="$pcdir"
test -f "$prefix/include/gdk_quoll.h"
# shellcheck disable=SC2046
"$cc" $extra -std=c99 -Wall -Werror -o "$prefix/check" "$src" $(pkg-config --cflags --libs gdk_quoll)
libdir=$(pkg-config --variable=libdir gdk_quoll)
ls "$libdir"/libgdk_quoll.so.* > /dev/null
LD_LIBRARY_PATH="$libdir" "$prefix/check"
