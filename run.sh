#!/usr/bin/env bash
# Installs what building and running the program need where it is missing (./test.sh adds the
# test and packaging tools), builds the program and starts it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/scripts/setup.sh"
pondmark_setup_program default

program=build/default/main_window/pondmark
if [ ! -x "$program" ]; then
  echo "The build made no $program." >&2
  exit 1
fi
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$program" "$@"
fi
# No display here: show the program working on a virtual one instead.
exec scripts/demo/headless_demo.sh "$program" build/default/pondmark-screenshot.png
