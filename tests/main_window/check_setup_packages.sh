#!/usr/bin/env bash
# What ./run.sh and ./test.sh ask apt-get to install on a machine that has nothing: run.sh what
# building and running the program need (Qt, the fonts, the headless demo's tools) and none of
# the test and packaging tools; test.sh all of it. Both scripts run in a scratch copy of
# themselves and scripts/setup.sh, with apt-get, dpkg-query, id and cmake replaced by stand-ins
# that record what they were asked (nothing is installed or built).
# Usage: check_setup_packages.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/bin" "$work/tree/scripts"
cp "$source_dir/run.sh" "$source_dir/test.sh" "$work/tree/"
cp "$source_dir/scripts/setup.sh" "$work/tree/scripts/"
# Nothing is installed; apt-get and cmake write down what they are asked; root needs no sudo.
cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
exit 1
STUB
cat >"$work/bin/apt-get" <<'STUB'
#!/bin/sh
echo "$*" >>"$PONDMARK_STUB_LOG.apt"
STUB
cat >"$work/bin/cmake" <<'STUB'
#!/bin/sh
echo "$*" >>"$PONDMARK_STUB_LOG.cmake"
STUB
cat >"$work/bin/ctest" <<'STUB'
#!/bin/sh
exit 0
STUB
cat >"$work/bin/id" <<'STUB'
#!/bin/sh
echo 0
STUB
chmod +x "$work/bin/"*

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# installed_by SCRIPT: the packages that SCRIPT asks apt-get to install, one a line.
installed_by() {
  local script=$1 log="$work/$1"
  (cd "$work/tree" && env -u DISPLAY -u WAYLAND_DISPLAY PATH="$work/bin:$PATH" PONDMARK_STUB_LOG="$log" \
    bash "./$script" >/dev/null 2>&1 || true)
  sed -n 's/^.*install -y -qq --no-install-recommends //p' "$log.apt" | tr ' ' '\n' | sed '/^$/d' | sort -u
}

program_packages=$(installed_by run.sh)
all_packages=$(installed_by test.sh)

for package in qt6-base-dev libxcb1-dev cmake fonts-ipafont-gothic fonts-noto-cjk xvfb xdotool xclip imagemagick; do
  grep -qx "$package" <<<"$program_packages" || fail "run.sh does not install $package"
  grep -qx "$package" <<<"$all_packages" || fail "test.sh does not install $package"
done
for package in clang libclang-rt-14-dev valgrind lintian appstream dpkg-dev icewm at-spi2-core socat; do
  if grep -qx "$package" <<<"$program_packages"; then
    fail "run.sh installs $package, which only testing or packaging needs"
  fi
  grep -qx "$package" <<<"$all_packages" || fail "test.sh does not install $package"
done
# run.sh builds the program, not the whole suite.
grep -q -- '--build --preset default --target pondmark' "$work/run.sh.cmake" || fail "run.sh does not build the program alone"

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "run.sh installs $(wc -l <<<"$program_packages") packages, test.sh $(wc -l <<<"$all_packages")"
