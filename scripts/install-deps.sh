#!/usr/bin/env bash
# Installs the system packages Orvella needs to build, run and test.
# Only calls apt-get when something is missing, so a second run is quick.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libexiv2-dev exiv2 zlib1g-dev
  tcl8.6-dev tk8.6-dev
  libgtest-dev
  nodejs npm
  xvfb xdotool x11-utils xclip imagemagick
  chromium
  xdg-utils curl
  desktop-file-utils appstream librsvg2-bin dpkg-dev file
  icoutils nsis python3 curl wine wine64
  libimage-exiftool-perl
  clang libclang-rt-14-dev
  valgrind
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev
  wine wine64 nsis
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# nodejs/npm may come from elsewhere than Debian; a working node and npm is enough.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do
    [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p")
  done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
