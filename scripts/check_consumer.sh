#!/usr/bin/env bash
# Builds on Pondmark the ways a user does, with the project in tests/consumer/:
#  1. installs a built tree (static libraries) into a temporary prefix and checks that every
#     installed header compiles on its own, and that below C++20 the first error says so, and
#     that the libraries define no global name outside namespace pondmark (check_symbols.py);
#  2. builds the consumer against it with find_package (once with Qt, once with Qt hidden),
#     and once more with a plain compiler command and pkg-config (the standard given by hand);
#  3. the same against a shared build (libpondmark.so.0) installed into a prefix of its own,
#     and checks that the clients load the shared library;
#  4. builds it with this source tree as its FetchContent subproject, static and shared, with
#     GoogleTest and Qt hidden, so that neither may be needed there, and checks that only the
#     libraries were built (no program, no example program, no test);
#  5. configures Pondmark itself with Qt hidden (build/no-qt), builds and tests what is left
#     (platform, router, socket, examples), installs that and builds the consumer against it.
# Each client runs against pondmark-echo on loopback, on the port that the echo server chose.
# Usage: scripts/check_consumer.sh [STATIC_BUILD [SHARED_BUILD]]
#   built trees with Qt: default build/release and build/shared (configured with the shared
#   preset and built here when it is not there yet)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
build=${1:-build/release}
shared_build=${2:-build/shared}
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
step "the installed static libraries define no global name outside namespace pondmark"
scripts/check_symbols.py "$prefix"/lib/*.a

step "every installed header compiles on its own; below C++20 the first error says why"
# Qt as a system library, as CMake gives it: its own headers are not ours to warn about.
qt_flags=$(pkg-config --cflags Qt6Widgets | sed 's/-I/-isystem /g')
export prefix qt_flags strict
find "$prefix/include/pondmark" -name '*.h' -printf '%P\n' | sort |
  xargs -P "$jobs" -I{} sh -c 'printf "#include \"%s\"\n" "$1" |
    c++ -std=c++20 $strict -fPIC -fsyntax-only -I"$prefix/include/pondmark" $qt_flags -x c++ - ||
    { echo "does not compile on its own: $1"; exit 255; }' sh {}
# A user who forgets the standard is told so first, not about std::span inside a header.
first_error=$(printf '#include "socket/clsWinSock.h"\n' |
  c++ -std=c++17 -fsyntax-only -I"$prefix/include/pondmark" -x c++ - 2>&1 | grep -m1 'error' || true)
[[ $first_error == *"need C++20"* ]] || { echo "below C++20 the first error is: $first_error"; exit 1; }

step "consumer with find_package(Pondmark), Qt found"
build_consumer "$work/find-package" -DCMAKE_PREFIX_PATH="$prefix"
[ -x "$work/find-package/qt-loop" ] || { echo "the gui part was not found with Qt present"; exit 1; }
run_against_echo "$prefix" "$work/find-package/echo-client"

step "consumer with find_package(Pondmark), Qt hidden"
build_consumer "$work/find-package-no-qt" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON
run_against_echo "$prefix" "$work/find-package-no-qt/echo-client"

step "consumer with pkg-config"
# The pkg-config files leave the standard to the program (cmake/pondmark.pc.in).
pkg_config_client() {
  local prefix_dir=$1 output=$2
  shift 2
  # shellcheck disable=SC2046,SC2086
  PKG_CONFIG_PATH=$prefix_dir/lib/pkgconfig quietly c++ -std=c++20 -O2 $strict tests/consumer/EchoClient.cpp \
    $(PKG_CONFIG_PATH=$prefix_dir/lib/pkgconfig pkg-config --cflags --libs pondmark-socket) "$@" -o "$output"
}
pkg_config_client "$prefix" "$work/echo-client-pkg-config"
run_against_echo "$prefix" "$work/echo-client-pkg-config"

# loads_shared_library PROGRAM: PROGRAM needs libpondmark.so.0 (the shared library, not a copy).
loads_shared_library() {
  readelf -d "$1" | grep -q 'NEEDED.*\[libpondmark\.so\.0\]' || { echo "FAILED: $1 does not load libpondmark.so.0"; exit 1; }
}
statically_linked() {
  if readelf -d "$1" | grep -q 'NEEDED.*\[libpondmark'; then
    echo "FAILED: $1 loads a shared Pondmark from a static install"; exit 1
  fi
}
statically_linked "$work/find-package/echo-client"
statically_linked "$work/echo-client-pkg-config"

step "the shared libraries: $shared_build installed into a prefix of its own"
if [ ! -f "$shared_build/CMakeCache.txt" ]; then
  quietly cmake --preset shared
fi
quietly cmake --build "$shared_build" -j "$jobs"
shared_prefix=$work/shared-prefix
install_into "$shared_build" "$shared_prefix"
for path in lib/libpondmark.so lib/libpondmark.so.0 lib/libpondmark-gui.so.0 lib/pkgconfig/pondmark-core.pc; do
  [ -e "$shared_prefix/$path" ] || { echo "not installed: $path"; exit 1; }
done
if find "$shared_prefix/lib" -name '*.a' | grep .; then
  echo "static libraries installed from a shared build"; exit 1
fi
scripts/check_symbols.py "$shared_prefix"/lib/libpondmark*.so.0
readelf -d "$shared_prefix/lib/libpondmark.so.0" | grep -q 'SONAME.*\[libpondmark\.so\.0\]' \
  || { echo "libpondmark.so.0 has no SONAME libpondmark.so.0"; exit 1; }
# The installed programs find the library next to them ($ORIGIN/../lib).
loads_shared_library "$shared_prefix/bin/pondmark-echo"

step "consumer with find_package(Pondmark), shared"
build_consumer "$work/find-package-shared" -DCMAKE_PREFIX_PATH="$shared_prefix"
[ -x "$work/find-package-shared/qt-loop" ] || { echo "the shared gui part was not found with Qt present"; exit 1; }
loads_shared_library "$work/find-package-shared/echo-client"
run_against_echo "$shared_prefix" "$work/find-package-shared/echo-client"

step "consumer with pkg-config, shared"
# A prefix of the user's own is not where the loader looks: the program says where it is.
pkg_config_client "$shared_prefix" "$work/echo-client-pkg-config-shared" "-Wl,-rpath,$shared_prefix/lib"
loads_shared_library "$work/echo-client-pkg-config-shared"
run_against_echo "$shared_prefix" "$work/echo-client-pkg-config-shared"

# only_libraries DIR: the subproject in DIR built Pondmark's libraries and nothing else.
only_libraries() {
  local target
  for target in pondmark pondmark-echo pondmark-cat pondmark_layering clsWinSockObjectTest library_two_plugins_test; do
    if cmake --build "$1" --target "$target" >/dev/null 2>&1; then
      echo "FAILED: as a subproject, Pondmark has the target $target"; exit 1
    fi
  done
  if find "$1/_deps" -type f -perm -u+x -name 'pondmark*' ! -name '*.so*' | grep .; then
    echo "FAILED: as a subproject, Pondmark built programs"; exit 1
  fi
}

step "consumer with Pondmark as its FetchContent subproject, GoogleTest and Qt hidden"
# Unoptimised, since it builds Pondmark's libraries too.
build_consumer "$work/subproject" -DPONDMARK_SOURCE="$root" -DCMAKE_BUILD_TYPE= \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON
only_libraries "$work/subproject"
[ -f "$work/subproject/_deps/pondmark-build/socket/libpondmark_socket.a" ] || { echo "FAILED: no static libraries in the subproject"; exit 1; }
statically_linked "$work/subproject/echo-client"
run_against_echo "$prefix" "$work/subproject/echo-client"

step "consumer with Pondmark as its FetchContent subproject, shared"
build_consumer "$work/subproject-shared" -DPONDMARK_SOURCE="$root" -DCMAKE_BUILD_TYPE= -DBUILD_SHARED_LIBS=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON
only_libraries "$work/subproject-shared"
loads_shared_library "$work/subproject-shared/echo-client"
run_against_echo "$prefix" "$work/subproject-shared/echo-client"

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
