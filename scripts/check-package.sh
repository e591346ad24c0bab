#!/usr/bin/env bash
# Checks a built Varnel package without installing it: unpacks it into a temporary folder,
# looks for every file it must hold, runs the unpacked varnel-cli, validates the menu entry and
# the catalogue description, checks that the program finds its metafile player, its format
# codecs and its decoding helper, loads neither Qt nor a format library it does not use, reads
# through its decoding helper, and that its dependencies name libjpeg, zlib, Qt, libseccomp and
# the format libraries (which only the codec modules, the helper and the desktop program link).
# Usage: scripts/check-package.sh PACKAGE.deb
set -euo pipefail
deb=${1:?Usage: scripts/check-package.sh PACKAGE.deb}
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"

fail() { echo "check-package: $*" >&2; exit 1; }
for file in usr/bin/varnel usr/bin/varnel-cli usr/lib/varnel/metafile-player.so usr/lib/varnel/varnel-decode \
            usr/lib/varnel/webp-codec.so usr/lib/varnel/tiff-codec.so usr/lib/varnel/jxl-codec.so \
            usr/share/man/man1/varnel.1.gz usr/share/man/man1/varnel-cli.1.gz \
            usr/share/applications/org.example.varnel.desktop \
            usr/share/metainfo/org.example.varnel.metainfo.xml \
            usr/share/icons/hicolor/scalable/apps/varnel.svg \
            usr/share/icons/hicolor/48x48/apps/varnel.png; do
  [[ -f "$unpacked/$file" ]] || fail "$file is missing"
done

version=$("$unpacked/usr/bin/varnel-cli" --version)
[[ "$version" == varnel-cli\ * ]] || fail "unexpected --version output: $version"
"$unpacked/usr/bin/varnel-cli" --help | grep -q -- '--format' || fail "--help names no --format"
for page in "$unpacked"/usr/share/man/man1/*.1.gz; do
  warnings=$(zcat "$page" | LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l - 2>&1 >/dev/null)
  [[ -z "$warnings" ]] || fail "$(basename "$page"): $warnings"
done

# The unpacked program finds its metafile player relative to itself, and loads no Qt for a run
# without metafiles.
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$unpacked" "$work"' EXIT
cp "$root/tests/data/metafile/lo-sdk-fish.wmf" "$root/tests/data/bmp/g/rgb24.bmp" "$work/"
"$unpacked/usr/bin/varnel-cli" -f gif "$work/lo-sdk-fish.wmf" >/dev/null 2>&1 || fail "the packaged program cannot convert a metafile"
[[ -f "$work/lo-sdk-fish.GIF" ]] || fail "the metafile's GIF is missing"
LD_DEBUG=libs "$unpacked/usr/bin/varnel-cli" -f png "$work/rgb24.bmp" 2>"$work/libs" >/dev/null || fail "BMP to PNG failed"
! grep -q libQt "$work/libs" || fail "a run without metafiles loads Qt"
! grep -Eq 'libwebp|libtiff|libjxl' "$work/libs" || fail "a BMP to PNG run loads a format library"
# Each codec module is found relative to the program and loads its library on first use.
for format in webp tif jxl; do
  "$unpacked/usr/bin/varnel-cli" -f "$format" "$work/rgb24.bmp" >/dev/null 2>&1 || fail "BMP to $format failed"
done
for format in WEBP TIF JXL; do
  mv "$work/rgb24.$format" "$work/back-$format.${format,,}"
  "$unpacked/usr/bin/varnel-cli" -f png "$work/back-$format.${format,,}" >/dev/null 2>&1 || fail "$format to PNG failed"
done
# A TIFF is read by the packaged decoding helper, found relative to the program; one that is
# missing fails the file instead.
cp "$root/tests/data/tiff/grey8-none_21x21.tif" "$work/"
env -u VARNEL_DECODE_HELPER "$unpacked/usr/bin/varnel-cli" -f png "$work/grey8-none_21x21.tif" >/dev/null 2>&1 ||
  fail "the packaged program cannot read a TIFF through its decoding helper"

desktop-file-validate "$unpacked"/usr/share/applications/*.desktop
# "Open with" hands the entry's program the chosen files, for every format Varnel reads.
entry="$unpacked/usr/share/applications/org.example.varnel.desktop"
grep -qx 'Exec=varnel %F' "$entry" || fail "the menu entry does not pass files to varnel"
for type in image/bmp image/vnd.microsoft.icon image/wmf image/emf image/jpeg image/gif image/png; do
  grep -q "^MimeType=.*$type;" "$entry" || fail "the menu entry names no $type"
done
appstreamcli validate --no-net "$unpacked"/usr/share/metainfo/*.metainfo.xml

depends=$(dpkg-deb -f "$deb" Depends)
for library in libjpeg zlib1g libqt6 libwebp libtiff libjxl libseccomp; do
  [[ "$depends" == *"$library"* ]] || fail "Depends names no $library package: $depends"
done
# The codec modules are scanned too: the package of every library a module needs is a dependency.
for module in "$unpacked"/usr/lib/varnel/*-codec.so; do
  for needed in $(objdump -p "$module" | awk '/NEEDED/ { print $2 }'); do
    path=$(ldconfig -p | awk -v lib="$needed" '$1 == lib && /x86-64/ { print $NF; exit }')
    [[ -n "$path" ]] || continue
    package=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | head -1 | cut -d: -f1) || true
    [[ -z "$package" || "$package" == libc6 || "$depends" == *"$package"* ]] ||
      fail "$(basename "$module") needs $needed from $package, which Depends does not name: $depends"
  done
done
echo "$(basename "$deb"): $version; Depends: $depends"
