# Sourced by run.sh, test.sh, bench.sh and the scripts under scripts/: installs the Debian
# packages that are missing, then configures and builds one preset.
#   pondmark_setup PRESET           everything: the suite, the benchmarks, the packaging checks
#   pondmark_setup_program PRESET   only what building and running the program need, and the program
#   pondmark_install_packages [program]   the packages alone (without an argument, all of them)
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

pondmark_install_packages() {
  local wanted=("${PONDMARK_PROGRAM_PACKAGES[@]}")
  if [ "${1:-all}" != program ]; then
    wanted+=("${PONDMARK_TEST_PACKAGES[@]}")
  fi
  local missing=()
  local package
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
  pondmark_install_packages
  pondmark_build "$1"
}

pondmark_setup_program() {
  cd "$(dirname "${BASH_SOURCE[0]}")/.."
  pondmark_install_packages program
  pondmark_build "$1" pondmark
}
