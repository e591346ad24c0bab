#!/usr/bin/env bash
# Installs the Debian packages that building and testing Varnel need, only those missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  zlib1g-dev libjpeg62-turbo-dev qt6-base-dev qt6-svg-dev
  # WebP through libwebp (its mux and demux libraries come with it)
  libwebp-dev
  # AVIF through libavif (its AV1 codecs, none of them GPL, come with it)
  libavif-dev
  # TIFF through libtiff (4.5 or later: handlers per handle), its tools the tests compare against
  libtiff-dev libtiff-tools
  libgtest-dev libgmock-dev libbenchmark-dev
  # independent decoders and checkers the tests compare against
  libpng-dev libgif-dev libjpeg-turbo-progs pngcheck
  # libwebp's command-line tools (cwebp, dwebp, webpmux), the references of the WebP tests
  webp
  # JPEG XL through its reference library (with its thread runner)
  libjxl-dev
  # colour profiles through lcms2
  liblcms2-dev
  # the system-call filter of the decoding helpers
  libseccomp-dev
  # the font folders the metafile decoding helper keeps in view
  libfontconfig-dev
  # avifdec and avifenc, the AVIF references
  libavif-bin
  # cjxl and djxl, the JPEG XL references
  libjxl-tools
  # memcheck, for the replay of the fuzz corpora that looks for reads of uninitialised memory
  valgrind
  # fonts for metafile text (Liberation: the metrics of the faces metafiles name most), and a
  # virtual display for screenshots
  fonts-dejavu-core fonts-liberation2 xvfb xauth
  # the Debian package: building it (cpack with dpkg-shlibdeps), compressing and checking the
  # manual pages, validating the menu entry and the catalogue description
  dpkg-dev gzip man-db desktop-file-utils appstream
  # GNU parallel, for the test of spreading a batch over several machines
  parallel
  # locale definitions, for the test that file extensions match under a Turkish locale
  locales
  # the stress script: its pictures made by Python, the peak memory of a run measured by time
  python3 time
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The Turkish locale, where 'I' does not lower to 'i': the desktop program's tests check that
# extensions are still found under it.
if ! locale -a 2>/dev/null | grep -qix 'tr_TR\.utf-\?8'; then
  echo "Generating the locale tr_TR.UTF-8"
  "${sudo[@]}" localedef -i tr_TR -f UTF-8 tr_TR.UTF-8
fi
