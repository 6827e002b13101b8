#!/usr/bin/env bash
# Builds Pondmark for 64-bit Windows (MinGW-w64, optimised for size, stripped): the program and
# the two example programs, with their manuals as text and the licence, then from the same files
#   build/package-windows/pondmark-VERSION-setup.exe        the installer (NSIS)
#   build/package-windows/pondmark-VERSION-windows-x64.zip  for those who want no installer
# Usage: scripts/package-windows.sh
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/setup.sh
pondmark_install_packages windows

build=build/windows-release
out=build/package-windows
version=$(sed -n 's/^project(Pondmark VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
cmake -S . -B "$build" -G Ninja --toolchain cmake/MinGW-w64.cmake -DCMAKE_BUILD_TYPE=MinSizeRel \
  -DPONDMARK_WARNINGS_AS_ERRORS=ON -DPONDMARK_BUILD_TESTS=OFF -DPONDMARK_BUILD_BENCH=OFF -DPONDMARK_INSTALL=OFF >/dev/null
cmake --build "$build" --target pondmark pondmark-echo pondmark-cat

rm -rf "$out"
stage=$out/pondmark-$version
mkdir -p "$stage/doc"
for program in pondmark pondmark-echo pondmark-cat; do
  built=$(find "$build" -name "$program.exe" -type f | head -n 1)
  [ -n "$built" ] || { echo "the build made no $program.exe" >&2; exit 1; }
  x86_64-w64-mingw32-strip -o "$stage/$program.exe" "$built"
done
# The manual pages as plain text with Windows line ends, readable in Notepad.
for page in main_window/pondmark.1 examples/echo/pondmark-echo.1 examples/cat/pondmark-cat.1; do
  name=$(basename "$page" .1)
  MANWIDTH=80 groff -man -Tutf8 -P-cbou "$page" | sed 's/$/\r/' >"$stage/doc/$name.txt"
done

sed 's/$/\r/' LICENSE >"$stage/LICENSE.txt"

size_kb=$(du -sk "$stage" | cut -f1)
makensis -V2 -DVERSION="$version" -DSTAGE="$(realpath "$stage")" -DICON="$(realpath main_window/icons/pondmark.ico)" \
  -DSIZE_KB="$size_kb" -DOUTFILE="$(realpath "$out")/pondmark-$version-setup.exe" packaging/windows/pondmark.nsi
(cd "$out" && zip -q -r -X "pondmark-$version-windows-x64.zip" "pondmark-$version")

for file in "$out/pondmark-$version-setup.exe" "$out/pondmark-$version-windows-x64.zip"; do
  echo "$file: $(du -k "$file" | cut -f1) KiB"
done
