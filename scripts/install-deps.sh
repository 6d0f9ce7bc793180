#!/usr/bin/env bash
# Installs the Debian packages Orvella needs, on Debian 12 (bookworm) or 13 (trixie).
#
#   install-deps.sh [GROUP...]
#
#   build     build and run the program (configuring the build also looks for GoogleTest)
#   test      the Linux test suite: window tests under Xvfb, the page tests in Chromium, Firefox ESR and WebKitGTK (its WebDriver and
#             MiniBrowser, under openbox), the preview with Chromium and Firefox ESR
#             as the default browser and confined by bubblewrap as a snap's browser is, the package
#             test, exiftool for comparing the page with the photos
#   windows   cross-building the Windows program and testing it under Wine
#   roots     the bare-system stage of the test command (mmdebstrap in unshare mode)
#   packages  the Debian packages made and tested with Debian's own tools
#             (scripts/debian-packages.sh: sbuild, mmdebstrap, lintian, autopkgtest, piuparts)
#   release   the release files (scripts/release.sh)
#   extra     benchmarks and fuzzing (clang with its sanitizer runtimes, valgrind)
#
# Without a group, all of them. Only calls apt-get when something is missing, so a
# second run is quick.
set -euo pipefail

# The few package names that differ between the releases.
release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
case $release in
  bookworm) clang_runtime=libclang-rt-14-dev webkit_driver=webkit2gtk-driver ;;
  # trixie renamed WebKitGTK's WebDriver; the old name is a transitional package there.
  trixie) clang_runtime=libclang-rt-19-dev webkit_driver=webkitgtk-webdriver ;;
  *)
    echo "install-deps: this is '${release:-an unknown system}'; Orvella is built and tested on" \
      "Debian 12 (bookworm) and Debian 13 (trixie) only" >&2
    exit 1
    ;;
esac

group_build=(
  build-essential cmake pkg-config git ca-certificates
  libexiv2-dev zlib1g-dev tcl-dev tk-dev
  libgtest-dev nodejs npm librsvg2-bin
  xdg-utils
)
group_test=(
  exiv2
  xvfb xdotool x11-utils xclip imagemagick
  chromium firefox-esr "$webkit_driver" libgl1-mesa-dri openbox fonts-dejavu-core
  curl desktop-file-utils appstream dpkg-dev file man-db
  libimage-exiftool-perl shellcheck iproute2 bubblewrap
)
group_windows=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools dpkg-dev
  wine wine64 nsis icoutils python3 fonts-wqy-microhei
)
group_roots=(mmdebstrap uidmap curl)
group_packages=(
  sbuild mmdebstrap uidmap autopkgtest lintian piuparts debhelper dpkg-dev devscripts
  diffoscope-minimal xz-utils openssl appstream desktop-file-utils file man-db
)
group_release=(dpkg-dev file xz-utils openssl)
group_extra=(clang "$clang_runtime" valgrind)

groups=("$@")
((${#groups[@]})) || groups=(build test windows roots packages release extra)

packages=()
for group in "${groups[@]}"; do
  case $group in
    build) packages+=("${group_build[@]}") ;;
    test) packages+=("${group_test[@]}") ;;
    windows) packages+=("${group_windows[@]}") ;;
    roots) packages+=("${group_roots[@]}") ;;
    packages) packages+=("${group_packages[@]}") ;;
    release) packages+=("${group_release[@]}") ;;
    extra) packages+=("${group_extra[@]}") ;;
    *)
      echo "install-deps: unknown group '$group' (build, test, windows, roots, packages, release, extra)" >&2
      exit 1
      ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# nodejs/npm may come from elsewhere than Debian; a working node and npm is enough.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]+"${missing[@]}"}"; do
    [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p")
  done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if ((${#missing[@]})); then
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || {
      echo "install-deps: these packages are missing and installing them needs root: ${missing[*]}" >&2
      exit 1
    }
    sudo="sudo"
  fi
  mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
  echo "Installing: ${missing[*]}"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
