#!/usr/bin/env bash
# check_install.sh BUILD_DIR C_SOURCE CC [CFLAGS]: install into a scratch root
# (DESTDIR) at the build's prefix and, to show the tree is relocatable, at the
# other usual one, and build a C program against each; the README's C example
# must build against the installed tree too.
set -eu
build=$1; src=$2; cc=$3; extra=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
for prefix in /usr/local /usr; do
  DESTDIR="$root/$prefix" cmake --install "$build" --prefix "$prefix" > /dev/null
  "$here/check_install_tree.sh" "$root/$prefix" "$prefix" "$src" "$cc" "$extra"
done
awk '/^```c$/ {n++; if (n == 1) { p = 1; next }} /^```$/ {p = 0} p' "$here/../../README.md" > "$root/example.c"
grep -q gdk_quoll_load_image "$root/example.c"
pcdir=$(dirname "$(find "$root/usr/local" -name gdk_quoll.pc | head -n1)")
# shellcheck disable=SC2046,SC2086
"$cc" $extra -std=c99 -Wall -Werror -o "$root/example" "$root/example.c" \
  $(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs gdk_quoll)
