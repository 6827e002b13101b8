#!/usr/bin/env bash
# Builds on Pondmark the ways a user does, with the project in tests/consumer/:
#  1. installs a built tree into a temporary prefix and checks that every installed header
#     compiles on its own;
#  2. builds the consumer against it with find_package (once with Qt, once with Qt hidden),
#     and once more with a plain compiler command and pkg-config;
#  3. builds it with this source tree as its subproject (add_subdirectory), with GoogleTest
#     and Qt hidden, so that neither may be needed there;
#  4. configures Pondmark itself with Qt hidden (build/no-qt), builds and tests what is left
#     (platform, router, socket, examples), installs that and builds the consumer against it.
# Each client runs against pondmark-echo on loopback, on the port that the echo server chose.
# Usage: scripts/check_consumer.sh [BUILD_DIR]   (a built tree with Qt; default build/release)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
build=${1:-build/release}
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The consumer is held to the warnings that the project holds itself to.
strict="-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast -Werror"

step() { echo "=== $* (at ${SECONDS} s)"; }

# quietly COMMAND...: runs COMMAND, and shows its output only when it fails.
quietly() {
  local log=$work/last.log
  if ! "$@" >"$log" 2>&1; then
    tail -n 80 "$log"
    echo "FAILED: $*"
    exit 1
  fi
}

# run_against_echo PREFIX CLIENT: runs CLIENT against PREFIX's pondmark-echo.
run_against_echo() {
  local echo_program=$1/bin/pondmark-echo client=$2 line port status
  coproc ECHO_SERVER { exec "$echo_program" --bind 127.0.0.1 0; }
  local server_pid=$ECHO_SERVER_PID
  # The server says where it listens once it does; the read waits for that line (a minute at
  # most, should the server hang before it).
  if ! read -r -t 60 line <&"${ECHO_SERVER[0]}" || [[ $line != "listening on "* ]]; then
    echo "FAILED: pondmark-echo did not start listening (${line:-no output})"
    exit 1
  fi
  port=${line##*:}
  status=0
  timeout 60 "$client" 127.0.0.1 "$port" || status=$?
  kill "$server_pid"
  wait "$server_pid" || true
  if [ "$status" -ne 0 ]; then
    echo "FAILED: $client against pondmark-echo on 127.0.0.1:$port (status $status)"
    exit 1
  fi
}

# install_into BUILD PREFIX
install_into() {
  quietly cmake --install "$1" --prefix "$2"
}

# build_consumer DIR [CMAKE ARGUMENTS...]: configures, builds and tests tests/consumer in DIR
# (in a release build unless the arguments say otherwise).
build_consumer() {
  local dir=$1
  shift
  quietly cmake -S tests/consumer -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS=$strict" "$@"
  quietly cmake --build "$dir" -j "$jobs"
  quietly ctest --test-dir "$dir" --output-on-failure --no-tests=error
}

step "install $build into a temporary prefix"
if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "$build is not a configured build tree (build it first, e.g. ./test.sh release)"
  exit 1
fi
quietly cmake --build "$build" -j "$jobs"
prefix=$work/prefix
install_into "$build" "$prefix"
for path in include/pondmark/socket/clsWinSock.h lib/cmake/Pondmark/PondmarkConfig.cmake \
            lib/cmake/Pondmark/PondmarkConfigVersion.cmake lib/pkgconfig/pondmark-socket.pc bin/pondmark-echo; do
  [ -e "$prefix/$path" ] || { echo "not installed: $path"; exit 1; }
done
if find "$prefix/include" -name '*_p.h' | grep -q .; then
  echo "private headers installed:"; find "$prefix/include" -name '*_p.h'; exit 1
fi

step "every installed header compiles on its own"
# Qt as a system library, as CMake gives it: its own headers are not ours to warn about.
qt_flags=$(pkg-config --cflags Qt6Widgets | sed 's/-I/-isystem /g')
export prefix qt_flags strict
find "$prefix/include/pondmark" -name '*.h' -printf '%P\n' | sort |
  xargs -P "$jobs" -I{} sh -c 'printf "#include \"%s\"\n" "$1" |
    c++ -std=c++20 $strict -fPIC -fsyntax-only -I"$prefix/include/pondmark" $qt_flags -x c++ - ||
    { echo "does not compile on its own: $1"; exit 255; }' sh {}

step "consumer with find_package(Pondmark), Qt found"
build_consumer "$work/find-package" -DCMAKE_PREFIX_PATH="$prefix"
[ -x "$work/find-package/qt-loop" ] || { echo "the gui part was not found with Qt present"; exit 1; }
run_against_echo "$prefix" "$work/find-package/echo-client"

step "consumer with find_package(Pondmark), Qt hidden"
build_consumer "$work/find-package-no-qt" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON
run_against_echo "$prefix" "$work/find-package-no-qt/echo-client"

step "consumer with pkg-config"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
# shellcheck disable=SC2046,SC2086
quietly c++ -std=c++20 -O2 $strict tests/consumer/EchoClient.cpp $(pkg-config --cflags --libs pondmark-socket) \
  -o "$work/echo-client-pkg-config"
run_against_echo "$prefix" "$work/echo-client-pkg-config"
unset PKG_CONFIG_PATH

step "consumer with Pondmark as its subproject, GoogleTest and Qt hidden"
# Unoptimised, since it builds Pondmark's libraries too.
build_consumer "$work/subproject" -DPONDMARK_SOURCE="$root" -DCMAKE_BUILD_TYPE= \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON
run_against_echo "$prefix" "$work/subproject/echo-client"

step "Pondmark with Qt hidden: build/no-qt builds and tests the rest"
# No build type: neither optimised nor with debug information, the quickest to build.
quietly cmake -S . -B build/no-qt -G Ninja -DCMAKE_BUILD_TYPE= -DPONDMARK_WARNINGS_AS_ERRORS=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON
quietly cmake --build build/no-qt -j "$jobs"
for target in pondmark_gui pondmark; do
  if cmake --build build/no-qt --target "$target" >/dev/null 2>&1; then
    echo "without Qt, the target $target should not exist"; exit 1
  fi
done
quietly ctest --test-dir build/no-qt -j "$jobs" --output-on-failure --no-tests=error
no_qt_prefix=$work/no-qt-prefix
install_into build/no-qt "$no_qt_prefix"
[ ! -e "$no_qt_prefix/lib/cmake/Pondmark/PondmarkGuiTargets.cmake" ] || { echo "gui installed without Qt"; exit 1; }
build_consumer "$work/find-package-without-gui" -DCMAKE_PREFIX_PATH="$no_qt_prefix"
run_against_echo "$no_qt_prefix" "$work/find-package-without-gui/echo-client"

echo "consumer checks passed (${SECONDS} s)"
