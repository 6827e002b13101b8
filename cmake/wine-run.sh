#!/bin/sh
# Runs a Windows program of the windows preset under Wine, headless, in the given prefix:
#   cmake/wine-run.sh PREFIX PROGRAM.exe [ARGUMENTS...]
# The prefix is made on first use, once, however many tests start at the same moment (ctest
# runs them in parallel). Wine's own messages are silenced so that a test's output is its own.
set -eu
prefix=$1
shift
wine=${PONDMARK_WINE:-/usr/lib/wine/wine64}
export WINEPREFIX="$prefix"
export WINEDEBUG=-all
# No Mono or Gecko installer prompts, and no window of Wine's own: the tests need neither.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
# A Japanese Windows, as the program's users have: Wine takes the ANSI code page (932) from
# the locale's name, whether or not the machine has that locale installed.
export LC_ALL=ja_JP.UTF-8
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$prefix/system.reg" ]; then
      "$wine" wineboot --init >/dev/null 2>&1 || true
      # wineboot returns before the registry is written; the wineserver's end writes it.
      "${wine%/*}/wineserver64" -w || true
    fi
  ) 9>"$prefix.lock"
fi
exec "$wine" "$@"
