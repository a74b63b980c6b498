#!/usr/bin/env bash
# check_install.sh BUILD_DIR C_SOURCE CC [CFLAGS]: install into a scratch root
# (DESTDIR) at the build's prefix and, to show the tree is relocatable, at the
# other usual one, and build a C program against each.
set -eu
build=$1; src=$2; cc=$3; extra=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
for prefix in /usr/local /usr; do
  DESTDIR="$root/$prefix" cmake --install "$build" --prefix "$prefix" > /dev/null
  "$here/check_install_tree.sh" "$root/$prefix" "$prefix" "$src" "$cc" "$extra"
done
