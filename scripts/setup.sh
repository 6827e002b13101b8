# Sourced by run.sh, test.sh, bench.sh and the scripts under scripts/: installs the Debian
# packages that are missing, then configures and builds one preset.
#   pondmark_setup PRESET           everything: the suite, the benchmarks, the packaging checks
#   pondmark_setup_program PRESET   only what building and running the program need, and the program
#   pondmark_install_packages [program|windows|PRESET]   the packages alone: what the program needs,
#                                   or all of them (with the cross compiler and Wine for windows)
set -euo pipefail

# What building and running the program need: the compiler and CMake; Qt and libxcb; GoogleTest,
# which configuring the presets asks for; the Japanese fonts of the window; and what run.sh's
# demo on a virtual display uses (Xvfb, a window manager, key presses, the clipboard, a
# screenshot).
PONDMARK_PROGRAM_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev
  qt6-base-dev libgl-dev libxcb1-dev
  fonts-ipafont-gothic fonts-noto-cjk
  xvfb xdotool xclip imagemagick openbox
)

# What the test suite, the benchmarks, the fuzz targets and the packaging checks add: X tools
# and a second window manager for the GUI tests, a session bus and AT-SPI for the accessibility
# test, the peers and locales of the example programs' tests, clang for the fuzz targets,
# valgrind, and the Debian packaging and metadata tools.
PONDMARK_TEST_PACKAGES=(
  xauth x11-utils icewm libxdamage-dev
  dbus-daemon at-spi2-core
  iproute2
  netcat-openbsd socat python3
  locales
  clang libclang-rt-14-dev valgrind
  dpkg-dev file lintian appstream desktop-file-utils groff-base man-db librsvg2-bin
)

# The windows preset's cross compiler (the posix thread model, for std::thread), GoogleTest's
# source to build with it, Wine to run what it builds (with its own fonts, which draw the
# caption buttons of the windows it frames), and NSIS for the installer.
PONDMARK_WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix googletest wine64 fonts-wine nsis
)

pondmark_install_packages() {
  local wanted=("${PONDMARK_PROGRAM_PACKAGES[@]}")
  if [ "${1:-all}" != program ]; then
    wanted+=("${PONDMARK_TEST_PACKAGES[@]}")
  fi
  local missing=()
  local package
  if [ "${1:-}" = windows ]; then
    wanted+=("${PONDMARK_WINDOWS_PACKAGES[@]}")
  fi
  for package in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
      missing+=("$package")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "Installing missing packages: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
  fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# pondmark_build PRESET [TARGET...]: configures PRESET and builds the targets (all without one).
pondmark_build() {
  local preset=$1
  shift
  local targets=()
  if [ $# -gt 0 ]; then
    targets=(--target "$@")
  fi
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" "${targets[@]}"
}

pondmark_setup() {
  cd "$(dirname "${BASH_SOURCE[0]}")/.."
  pondmark_install_packages "$1"
  pondmark_build "$1"
}

pondmark_setup_program() {
  cd "$(dirname "${BASH_SOURCE[0]}")/.."
  pondmark_install_packages program
  pondmark_build "$1" pondmark
}

# For the windows preset: one Wine server for the prefix in the build tree, kept running for
# the whole test run (each test is a Windows process of its own, and a server that had to
# start again for each would cost more than the test), and ended afterwards.
pondmark_wine_server_start() {
  local prefix="$PWD/build/windows/wineprefix"
  # The first program run makes the prefix (cmake/wine-run.sh).
  if [ ! -f "$prefix/system.reg" ]; then
    cmake/wine-run.sh "$prefix" cmd /c exit </dev/null >/dev/null 2>&1 || true
  fi
  # A server left over for this prefix (a run that was stopped) would keep the new one from
  # starting.
  WINEPREFIX="$prefix" /usr/lib/wine/wineserver64 -k 2>/dev/null || true
  WINEPREFIX="$prefix" /usr/lib/wine/wineserver64 -p
  # The first program of a server's life starts Wine's own services, which keep its standard
  # handles for as long as the server runs: let that be a program whose output nobody waits
  # for, not a test whose output ctest reads to the end.
  cmake/wine-run.sh "$prefix" cmd /c exit </dev/null >/dev/null 2>&1 || true
  # The same for the desktop: the first program that makes a window starts Wine's desktop
  # (explorer.exe), which keeps a copy of that program's standard handles, and a test's output
  # then stays open after the test has ended, until the desktop has been idle for a second (with
  # eight tests at a time, perhaps never: ctest took such a test for hung, and ran it again).
  # Started here with nobody's output, it is the desktop of the whole run (Wine's start.exe,
  # which waits for it, keeps it in use between tests); rundll32 makes a window of its own and
  # returns once the desktop is there, so that no test is first.
  cmake/wine-run.sh "$prefix" explorer.exe /desktop </dev/null >/dev/null 2>&1 &
  cmake/wine-run.sh "$prefix" rundll32.exe user32.dll,GetDesktopWindow </dev/null >/dev/null 2>&1 || true
}

pondmark_wine_server_stop() {
  WINEPREFIX="$PWD/build/windows/wineprefix" /usr/lib/wine/wineserver64 -k 2>/dev/null || true
}
