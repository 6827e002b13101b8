#!/usr/bin/env bash
# Builds the Debian packages and checks them as a distribution would: lintian without an error
# or a warning, the desktop entry, metainfo, manual pages and icons (scripts/check_metadata.sh),
# each package's contents and dependencies, the shared libraries' exported names
# (scripts/check_exports.py: the interface, and no test hook), AppStream's check of the installed
# tree, and a real `dpkg -i` of all the packages, against which the consumer project
# (tests/consumer) is built, with CMake and with pkg-config, and run; the packages are removed
# again at the end (also when a check fails).
# Usage: scripts/check_package.sh   (as root, or with sudo)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$(dirname "${BASH_SOURCE[0]}")/.."
pondmark_install_packages

packages=(pondmark pondmark-examples libpondmark0 libpondmark-gui0 libpondmark-dev libpondmark-gui-dev)
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
# The packages are installed and removed for real below: never touch copies someone installed.
for package in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
    echo "$package is installed on this machine; remove it first (dpkg -r ${packages[*]})." >&2
    exit 1
  fi
done

scripts/package.sh
debs=()
for package in "${packages[@]}"; do
  deb=$(find build/package/packages -maxdepth 1 -name "${package}_*.deb")
  if [ -z "$deb" ]; then
    echo "FAIL: the build made no $package package" >&2
    exit 1
  fi
  debs+=("$deb")
done

echo "=== lintian ==="
lintian --fail-on error,warning --display-level '>=warning' "${debs[@]}"

echo "=== desktop entry, metainfo, manual pages, icons ==="
CI=${CI:-1} scripts/check_metadata.sh

echo "=== contents ==="
failures=0
# expect DEB REGEX...: each regular file the package must hold, as dpkg -c names it.
expect() {
  local deb=$1 listing
  shift
  listing=$(dpkg-deb --contents "$deb" | awk '$1 ~ /^-/ { print $6 }')
  local pattern
  for pattern in "$@"; do
    if ! grep -qE "^\./$pattern\$" <<<"$listing"; then
      echo "FAIL: $(basename "$deb") holds nothing like $pattern" >&2
      failures=$((failures + 1))
    fi
  done
}
icon_files=()
for size in 16 24 32 48 64 128 256; do
  icon_files+=("usr/share/icons/hicolor/${size}x${size}/apps/pondmark\.png")
done
expect "${debs[0]}" usr/bin/pondmark usr/share/applications/pondmark\.desktop \
  'usr/share/metainfo/io\.github\.pondmark\.Pondmark\.metainfo\.xml' "${icon_files[@]}" \
  usr/share/icons/hicolor/scalable/apps/pondmark\.svg usr/share/man/man1/pondmark\.1\.gz \
  usr/share/doc/pondmark/copyright usr/share/doc/pondmark/changelog\.gz
expect "${debs[1]}" usr/bin/pondmark-echo usr/bin/pondmark-cat \
  usr/share/man/man1/pondmark-echo\.1\.gz usr/share/man/man1/pondmark-cat\.1\.gz \
  usr/share/doc/pondmark-examples/copyright
expect "${debs[2]}" 'usr/lib/[^/]+/libpondmark\.so\.0\.[0-9.]+' usr/share/doc/libpondmark0/copyright
expect "${debs[3]}" 'usr/lib/[^/]+/libpondmark-gui\.so\.0\.[0-9.]+' usr/share/doc/libpondmark-gui0/copyright
expect "${debs[4]}" 'usr/include/pondmark/socket/clsWinSock\.h' 'usr/include/pondmark/platform/Export\.h' \
  'usr/lib/[^/]+/cmake/[^/]+/[^/]+Config\.cmake' 'usr/lib/[^/]+/pkgconfig/pondmark-socket\.pc' \
  usr/share/doc/libpondmark-dev/copyright usr/share/doc/libpondmark-dev/guide\.md\.gz \
  usr/share/doc/libpondmark-dev/examples/echo/EchoServer\.cpp usr/share/doc/libpondmark-dev/examples/cat/CatClient\.cpp \
  usr/share/doc/libpondmark-dev/examples/client/EchoClient\.cpp usr/share/doc/libpondmark-dev/examples/client/CMakeLists\.txt
expect "${debs[5]}" 'usr/include/pondmark/platform/gui/MessageQueueHook\.h' 'usr/lib/[^/]+/pkgconfig/pondmark-gui\.pc' \
  'usr/lib/[^/]+/cmake/[^/]+/PondmarkGuiTargets\.cmake' usr/share/doc/libpondmark-gui-dev/copyright
# expect_link DEB REGEX: a symbolic link the package must hold (the development packages' .so).
expect_link() {
  if ! dpkg-deb --contents "$1" | awk '$1 ~ /^l/ { print $6 }' | grep -qE "^\./$2\$"; then
    echo "FAIL: $(basename "$1") holds no link like $2" >&2
    failures=$((failures + 1))
  fi
}
expect_link "${debs[4]}" 'usr/lib/[^/]+/libpondmark\.so'
expect_link "${debs[5]}" 'usr/lib/[^/]+/libpondmark-gui\.so'
# Nothing static, nothing private, and the .so links only in the development packages.
for deb in "${debs[@]}"; do
  if dpkg-deb --contents "$deb" | awk '{ print $6 }' | grep -E '\.a$|_p\.h$'; then
    echo "FAIL: $(basename "$deb") holds a static library or a private header" >&2
    failures=$((failures + 1))
  fi
done
# depends DEB PACKAGE REGEX: the package's Depends names REGEX.
depends() {
  dpkg-deb --field "$1" Depends | grep -qE "$2" \
    || { echo "FAIL: $(basename "$1") does not depend on $2" >&2; failures=$((failures + 1)); }
}
depends "${debs[0]}" 'libpondmark0 \(>= '
depends "${debs[0]}" 'libpondmark-gui0 \(>= '
depends "${debs[1]}" 'libpondmark0 \(>= '
depends "${debs[3]}" 'libpondmark0 \(>= '
depends "${debs[4]}" 'libpondmark0 \(= '
depends "${debs[5]}" 'libpondmark-gui0 \(= '
depends "${debs[5]}" 'qt6-base-dev'
# The libraries' own packages keep Qt out of libpondmark0.
if dpkg-deb --field "${debs[2]}" Depends | grep -q qt6; then
  echo "FAIL: libpondmark0 depends on Qt" >&2
  failures=$((failures + 1))
fi
dpkg-deb --field "${debs[0]}" Depends | grep -qF 'fonts-ipafont-gothic | fonts-noto-cjk' \
  || { echo "FAIL: pondmark does not depend on a Japanese font" >&2; failures=$((failures + 1)); }
dpkg-deb --field "${debs[0]}" Depends | grep -q 'libqt6widgets6' \
  || { echo "FAIL: pondmark does not depend on the Qt libraries it links" >&2; failures=$((failures + 1)); }
[ "$failures" -eq 0 ] || exit 1

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
echo "=== the shared libraries' exported names ==="
libraries=$tree/libraries
dpkg-deb --extract "${debs[2]}" "$libraries"
dpkg-deb --extract "${debs[3]}" "$libraries"
core_folders=(platform/posix platform/runtime platform/win32 platform/winsock message_router socket)
scripts/check_exports.py "$libraries"/usr/lib/*/libpondmark.so.0 "${core_folders[@]}"
scripts/check_exports.py --links "${core_folders[@]}" -- "$libraries"/usr/lib/*/libpondmark-gui.so.0 platform/gui

echo "=== AppStream, on the installed tree ==="
dpkg-deb --extract "${debs[0]}" "$tree/program"
appstreamcli validate-tree --no-net "$tree/program"

echo "=== dpkg -i ==="
remove() {
  "${sudo[@]}" dpkg --purge "${packages[@]}" >/dev/null
}
trap 'remove; rm -rf "$tree"' EXIT
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive dpkg -i "${debs[@]}"
# What dpkg put on the disk is what the packages hold, unchanged.
"${sudo[@]}" dpkg --verify "${packages[@]}"
for page in pondmark pondmark-echo pondmark-cat; do
  man -w "$page" >/dev/null
done
for program in pondmark pondmark-echo pondmark-cat; do
  [ "$(command -v "$program")" = "/usr/bin/$program" ] || { echo "FAIL: $program is not /usr/bin/$program" >&2; exit 1; }
done

# The installed programs start (their libraries are found) and are the packaged version; the
# window needs no display for that.
version=$(dpkg-query -W -f='${Version}' pondmark)
for program in pondmark pondmark-echo pondmark-cat; do
  said=$("/usr/bin/$program" --version)
  [[ "$said" == "$program "* && "$said" == *" $version" ]] || { echo "FAIL: $program --version says '$said', not $version" >&2; exit 1; }
done

echo "=== the component built on from the installed files ==="
# against_installed_echo CLIENT: CLIENT talks to the installed pondmark-echo on loopback, on the
# port that the server chose and announced.
against_installed_echo() {
  local line status=0
  coproc ECHO_SERVER { exec /usr/bin/pondmark-echo --bind 127.0.0.1 0; }
  local server=$ECHO_SERVER_PID
  read -r line <&"${ECHO_SERVER[0]}"
  timeout 60 "$1" 127.0.0.1 "${line##*:}" || status=$?
  kill "$server"
  wait "$server" || true
  [ "$status" -eq 0 ] || { echo "FAIL: $1 against the installed pondmark-echo (status $status)" >&2; exit 1; }
}
consumer=$tree/consumer
config=$(dpkg -L libpondmark-dev | grep '/PondmarkConfig\.cmake$')
cmake -S tests/consumer -B "$consumer" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DPondmark_DIR="$(dirname "$config")" >/dev/null
cmake --build "$consumer" >/dev/null
ctest --test-dir "$consumer" --output-on-failure --no-tests=error
against_installed_echo "$consumer/echo-client"
[ -x "$consumer/qt-loop" ] || { echo "FAIL: the installed gui part was not found" >&2; exit 1; }
# shellcheck disable=SC2046
c++ -std=c++20 -O2 tests/consumer/EchoClient.cpp $(pkg-config --cflags --libs pondmark-socket) \
  -o "$consumer/echo-client-pkg-config"
against_installed_echo "$consumer/echo-client-pkg-config"
# The example sources of the development package are the guide's, and its client builds from
# there as it does from the source tree.
documentation=$(dirname "$(dpkg -L libpondmark-dev | grep '/guide\.md\.gz$')")
cmp "$documentation/examples/client/EchoClient.cpp" tests/consumer/EchoClient.cpp
cmake -S "$documentation/examples/client" -B "$tree/client" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$tree/client" >/dev/null
against_installed_echo "$tree/client/echo-client"

remove
trap 'rm -rf "$tree"' EXIT
for package in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'installed'; then
    echo "FAIL: $package is still installed after dpkg --purge" >&2
    exit 1
  fi
done
echo "packages: all checks pass"
