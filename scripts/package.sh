#!/usr/bin/env bash
# Builds the Debian packages (pondmark, pondmark-examples, libpondmark0, libpondmark-gui0,
# libpondmark-dev, libpondmark-gui-dev) from the install rules: a release build of the shared
# libraries for /usr with Debian's hardening flags, then CPack.
# Usage: scripts/package.sh   (the packages land in build/package/packages/)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$(dirname "${BASH_SOURCE[0]}")/.."
pondmark_install_packages

build=build/package
# Debian's flags with every hardening feature (stack protector, fortify, relro, bindnow, ...),
# without -g: the packages ship no debugging symbols; and without the compiler's name in every
# object (-fno-ident), which nothing reads.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CFLAGS_MAINT_STRIP=-g DEB_CXXFLAGS_MAINT_STRIP=-g
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS) -fno-ident" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DCMAKE_SHARED_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DPONDMARK_BUILD_TESTS=OFF -DPONDMARK_BUILD_BENCH=OFF >/dev/null
cmake --build "$build"
rm -rf "$build/packages"
(cd "$build" && cpack -G DEB)
ls "$build"/packages/*.deb
