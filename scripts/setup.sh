# Sourced by run.sh, test.sh and bench.sh: installs the Debian packages that are missing,
# then configures and builds one preset. Usage: pondmark_setup PRESET
set -euo pipefail

PONDMARK_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev
  qt6-base-dev libgl-dev
  xvfb xauth xclip xdotool x11-utils imagemagick libxdamage-dev libxcb1-dev openbox
  dbus-daemon at-spi2-core
  fonts-ipafont-gothic fonts-noto-cjk
  iproute2
  netcat-openbsd socat python3
  locales
  clang libclang-rt-14-dev valgrind
  dpkg-dev file lintian appstream desktop-file-utils groff-base man-db librsvg2-bin
)

pondmark_install_packages() {
  local missing=()
  local package
  for package in "${PONDMARK_PACKAGES[@]}"; do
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

pondmark_build() {
  local preset=$1
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
}

pondmark_setup() {
  cd "$(dirname "${BASH_SOURCE[0]}")/.."
  pondmark_install_packages
  pondmark_build "$1"
}
