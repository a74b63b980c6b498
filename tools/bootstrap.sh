#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need.
# Does nothing when all of them are present.
set -eu
packages=(
  build-essential cmake pkg-config git
  libgtk2.0-dev libx11-dev libxext-dev libxres-dev
  libpng-dev libjpeg-dev libtiff-dev libgif-dev
  libgtest-dev libbenchmark-dev
  clang libclang-rt-dev
  xvfb x11-utils xauth
  imagemagick netpbm libjpeg-turbo-progs ghostscript
  locales
  debhelper doxygen
  man-db
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
if [ ${#missing[@]} -gt 0 ]; then
  echo "bootstrap: installing ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" > /dev/null
fi
# A comma-decimal locale for the settings-file tests.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  echo "bootstrap: generating de_DE.UTF-8"
  "${sudo[@]}" sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | "${sudo[@]}" tee -a /etc/locale.gen > /dev/null
  "${sudo[@]}" locale-gen > /dev/null
fi
