#!/usr/bin/env bash
# Shows Pondmark working on a machine with no display: starts a private X server (Xvfb), opens
# the window there, presses its button with Alt+C, reads the clipboard from another process,
# saves a screenshot, and prints the screenshot's path and the address that the copy gave.
# Usage: headless_demo.sh PROGRAM SCREENSHOT
set -euo pipefail

program=$1
screenshot=$2

for tool in Xvfb xdotool xclip import; do
  if ! command -v "$tool" >/dev/null; then
    echo "The headless demo needs $tool (packages xvfb, xdotool, xclip, imagemagick)." >&2
    exit 1
  fi
done

work=$(mktemp -d)
xvfb_pid=""
pondmark_pid=""
owner_pid=""
openbox_pid=""
cleanup() {
  for pid in "$owner_pid" "$pondmark_pid" "$openbox_pid" "$xvfb_pid"; do
    if [ -n "$pid" ]; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number once it accepts connections.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
if ! read -r number <"$work/display"; then
  echo "Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$number"
unset WAYLAND_DISPLAY
echo "Started a virtual X server on $DISPLAY (1280 x 1024, 96 dpi)."

# A light window manager where there is one, so that the screenshot shows the window framed and
# centred as on a desktop. openbox runs its --startup command once it handles requests.
if command -v openbox >/dev/null; then
  mkfifo "$work/wm"
  exec 5<>"$work/wm"
  openbox --sm-disable --startup "sh -c 'echo > \"$work/wm\"'" >"$work/openbox.log" 2>&1 &
  openbox_pid=$!
  if read -r -t 30 -u 5 _; then
    echo "Started the openbox window manager."
  else
    echo "openbox did not start; going on without a window manager." >&2
  fi
  exec 5<&-
fi

"$program" >"$work/pondmark.log" 2>&1 &
pondmark_pid=$!
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Pondmark$' | head -n 1 || true)
if [ -z "$window" ]; then
  echo "The Pondmark window did not appear:" >&2
  cat "$work/pondmark.log" >&2
  exit 1
fi
timeout 30 xdotool windowfocus --sync "$window"
echo "The Pondmark window is open: $(xdotool getwindowgeometry "$window" | tr -s '\n ' ' ')"

# Something else holds the clipboard first, and lets go (and ends) the moment Pondmark copies:
# that is how this script knows that the copy has happened, without waiting on a clock.
mkfifo "$work/owner"
timeout 60 xclip -i -quiet -selection clipboard <<<"(nothing copied)" 2>"$work/owner" &
owner_pid=$!
exec 4<"$work/owner"
while read -r line <&4; do
  case $line in *Waiting*) break ;; esac
done

echo "Pressing Alt+C (the button's access key)..."
xdotool key alt+c
if ! wait "$owner_pid"; then
  owner_pid=""
  echo "Pondmark did not copy anything." >&2
  exit 1
fi
owner_pid=""
exec 4<&-
address=$(xclip -o -selection clipboard 2>/dev/null || true)

# Taken after the copy: by then the window has long been drawn.
mkdir -p "$(dirname "$screenshot")"
import -window root "$screenshot"
echo "Screenshot: $screenshot"
if [ -n "$address" ]; then
  echo "The clipboard now holds this computer's address: $address"
else
  echo "The clipboard now holds the empty text: this computer's name has no address."
fi
echo "Closing the window and the virtual X server."
