#!/usr/bin/env bash
# check_debs.sh SOURCE_DIR C_SOURCE CC: builds the Debian packages from a copy
# of the source tree with dpkg-buildpackage, checks what each holds and that
# the shlibs dependencies came through, unpacks them into a scratch root
# (dpkg -x) and builds a C program against the -dev package there.
set -eu
src=$(realpath "$1"); csrc=$(realpath "$2"); cc=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_debs: $*" >&2; exit 1; }

mkdir "$work/src"
tar -C "$src" --exclude-vcs --exclude='./build*' --exclude='./obj-*' -cf - . | tar -C "$work/src" -xf -
jobs=$(( $(nproc) > 6 ? 6 : $(nproc) ))
(cd "$work/src" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs" dpkg-buildpackage -us -uc -b) \
  > "$work/build.log" 2>&1 || { tail -n 60 "$work/build.log"; fail "dpkg-buildpackage failed"; }

deb() { ls "$work"/"$1"_*.deb 2>/dev/null | head -n1; }
holds() { dpkg-deb -c "$(deb "$1")" | awk '{print $6}' | grep -q -E "$2" || fail "$1 lacks $2"; }
depends_on() { dpkg-deb -f "$(deb "$1")" Depends | grep -q -E "$2" || fail "$1 does not depend on $2"; }
for p in libgdk-quoll0 libgdk-quoll-dev quoll-tools; do [ -n "$(deb $p)" ] || fail "no $p package"; done
holds libgdk-quoll0 '/usr/lib/[^/]+/libgdk_quoll\.so\.0$'
holds libgdk-quoll0 '/usr/share/gdk_quoll/quoll\.pal$'
holds libgdk-quoll0 '/usr/share/gdk_quoll/quollrc\.sample$'
holds libgdk-quoll-dev '/usr/include/gdk_quoll\.h$'
holds libgdk-quoll-dev '/usr/lib/[^/]+/libgdk_quoll\.so$'
holds libgdk-quoll-dev '/usr/lib/[^/]+/pkgconfig/gdk_quoll\.pc$'
holds libgdk-quoll-dev '/usr/lib/[^/]+/cmake/gdk_quoll/gdk_quoll-config\.cmake$'
holds libgdk-quoll-dev '/usr/share/doc/libgdk-quoll-dev/html/index\.html$'
holds quoll-tools '/usr/bin/quoll-view$'
holds quoll-tools '/usr/bin/quoll-convert$'
holds quoll-tools '/usr/share/man/man1/quoll-view\.1\.gz$'
holds quoll-tools '/usr/share/man/man1/quoll-convert\.1\.gz$'
# shlibs: the tools on the library (at least the version built), the library on
# the codec and X libraries it links.
depends_on quoll-tools 'libgdk-quoll0 \(>= '
depends_on libgdk-quoll0 'libpng16-16'
depends_on libgdk-quoll0 'libgtk2\.0-0|libgdk'
depends_on libgdk-quoll-dev 'libgdk-quoll0 \(= '
for p in libgdk-quoll0 libgdk-quoll-dev quoll-tools; do echo "$p depends on: $(dpkg-deb -f "$(deb $p)" Depends)"; done

root="$work/root"
for p in libgdk-quoll0 libgdk-quoll-dev quoll-tools; do dpkg -x "$(deb $p)" "$root"; done
"$(dirname "$0")/../api/check_install_tree.sh" "$root" /usr "$csrc" "$cc"
libdir=$(dirname "$(find "$root/usr/lib" -name 'libgdk_quoll.so.0' | head -n1)")
for tool in quoll-view quoll-convert; do
  LD_LIBRARY_PATH="$libdir" "$root/usr/bin/$tool" --version > /dev/null || fail "the packaged $tool does not run"
done
echo "Debian packages: built, unpacked and used"
