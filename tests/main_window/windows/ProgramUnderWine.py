#!/usr/bin/env python3
"""pondmark.exe started by Wine as a user starts it, on a private X server, seen and driven
from Linux: where its X window is, what it tells the window manager, a click, Enter and Alt+C
by xdotool, the clipboard read back by xclip, and a screenshot.

    ProgramUnderWine.py --prefix PREFIX --program pondmark.exe --case CASE [--screenshot PNG]

CASE is one of Window, Window150 (at 150 %, 144 dpi), Click, Enter, AltC, Screenshot. Exit
status 0 when the case holds; what was seen is printed either way. As a module,
check_program() runs a case in a Wine session that the caller has (the installer's check).
"""

import argparse
import fcntl
import os
import re
import socket
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "cmake"))
import wine_x11  # noqa: E402

SIOCGIFADDR = 0x8915
TIMEOUT = wine_x11.SAFETY_TIMEOUT


class Failure(Exception):
    pass


def expect(condition, what):
    if not condition:
        raise Failure(what)


def interface_address(name):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        try:
            answer = fcntl.ioctl(probe.fileno(), SIOCGIFADDR, struct.pack("256s", name.encode()[:15]))
        except OSError:
            return None
    return socket.inet_ntoa(answer[20:24])


def expected_address():
    """The address a user means, as Linux itself says it: the one of the interface that carries
    the default route with the lowest metric (no packet is sent anywhere)."""
    best = None
    with open("/proc/net/route") as routes:
        next(routes)
        for line in routes:
            fields = line.split()
            interface, destination, flags, metric, mask = fields[0], fields[1], int(fields[3], 16), int(fields[6]), fields[7]
            if destination == "00000000" and mask == "00000000" and flags & 0x1 and (best is None or metric < best[1]):
                best = (interface, metric)
    if best:
        return interface_address(best[0])
    return None


def run(arguments, env, **options):
    return subprocess.run(arguments, env=env, capture_output=True, text=True, timeout=TIMEOUT, **options)


def window_geometry(window, env):
    info = run(["xwininfo", "-id", str(window)], env).stdout
    numbers = {}
    for label in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
        found = re.search(re.escape(label) + r":\s*(-?\d+)", info)
        expect(found, f"xwininfo says no {label}: {info}")
        numbers[label] = int(found.group(1))
    return (numbers["Absolute upper-left X"], numbers["Absolute upper-left Y"], numbers["Width"], numbers["Height"])


def motif_functions(window, env):
    """The functions that the window offers the window manager (_MOTIF_WM_HINTS), as Wine
    writes them from the window's styles: 2 resize, 4 move, 8 minimise, 16 maximise, 32 close."""
    hints = run(["xprop", "-id", str(window), "_MOTIF_WM_HINTS"], env).stdout
    values = [int(value, 0) for value in re.findall(r"0x[0-9a-fA-F]+|\d+", hints.split("=", 1)[-1])]
    expect(len(values) >= 2 and values[0] & 1, f"no Motif functions: {hints.strip()}")
    return values[1]


def start_program(program, env):
    return subprocess.Popen([wine_x11.WINE, program], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)


def press(window, geometry, case, env):
    x, y, width, height = geometry
    if case == "Click":
        # The button's middle: the client area (201 x 65 at 96 dpi) lies at the bottom of the
        # window, inside borders as wide on each side; the button fills the container's inside.
        border = (width - 201) // 2
        left = border + 100
        top = height - border - 65 + 48
        arguments = ["mousemove", "--window", str(window), str(left), str(top), "click", "1"]
    else:
        arguments = ["windowfocus", str(window), "key", "Return" if case == "Enter" else "alt+c"]
    pressed = run(["xdotool"] + arguments, env)
    expect(pressed.returncode == 0, f"xdotool {' '.join(arguments)}: {pressed.stderr}")


def close_and_wait(process, window, env):
    """Alt+F4, as a user closes it: the program ends by itself, with status 0."""
    run(["xdotool", "windowfocus", str(window), "key", "alt+F4"], env)
    try:
        status = process.wait(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        process.kill()
        raise Failure("the program did not end when its window was closed")
    expect(status == 0, f"the program ended with status {status}: {process.stderr.read()}")


def check_program(display, env, program, case, screenshot=None, dpi=96):
    watch = wine_x11.XWatch(display)
    holder = None
    process = None
    try:
        if case in ("Click", "Enter", "AltC", "Screenshot"):
            # The clipboard is this side's first, so that the program is seen to take it.
            holder = subprocess.Popen(["xclip", "-i", "-selection", "clipboard", "-quiet"], env=env,
                                      stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                      text=True)
            holder.stdin.write("(before the copy)")
            holder.stdin.close()
            expect(watch.wait_for_clipboard_change(0) >= 1, "xclip did not take the clipboard")
        seen = watch.clipboard_changes
        process = start_program(program, env)
        window = watch.wait_for_window("Pondmark")
        expect(window, "the program's window did not appear")
        geometry = window_geometry(window, env)
        x, y, width, height = geometry
        print(f"window {width} x {height} at {x}, {y} on a screen of {wine_x11.SCREEN_WIDTH} x {wine_x11.SCREEN_HEIGHT}")

        if case in ("Window", "Window150"):
            # The whole window, the frame that Wine draws included, centred to within a pixel.
            expect(abs(2 * x + width - wine_x11.SCREEN_WIDTH) <= 1, f"not centred across: {geometry}")
            expect(abs(2 * y + height - wine_x11.SCREEN_HEIGHT) <= 1, f"not centred down: {geometry}")
            client_width = 201 if dpi == 96 else 302
            expect(width > client_width and height > (65 if dpi == 96 else 98), f"no frame around the client area: {geometry}")
            name = run(["xprop", "-id", str(window), "_NET_WM_NAME"], env).stdout.strip()
            expect(name == '_NET_WM_NAME(UTF8_STRING) = "Pondmark"', f"caption: {name}")
            functions = motif_functions(window, env)
            print(f"functions offered: {functions:#x}")
            expect(functions & 8 == 0, "the window offers to minimise")
            expect(functions & 16 == 0, "the window offers to maximise")
            expect(functions & 2 == 0, "the window offers to resize")
            expect(functions & 32 != 0, "the window cannot be closed")
            close_and_wait(process, window, env)
            process = None
        elif case in ("Click", "Enter", "AltC"):
            press(window, geometry, case, env)
            expect(watch.wait_for_clipboard_change(seen) > seen, f"{case} did not copy")
            read = run(["xclip", "-o", "-selection", "clipboard"], env)
            expect(read.returncode == 0, f"xclip: {read.stderr}")
            address = read.stdout
            print(f"the clipboard after {case}: {address!r}")
            wanted = expected_address()
            expect(re.fullmatch(r"(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}", address),
                   f"{address!r} is not a dotted IPv4 address")
            if wanted:
                expect(address == wanted, f"{address} is not the default route's interface's address {wanted}")
            expect(not address.startswith("127."), f"{address} is a loopback address")
            expect(process.poll() is None, "the program ended by itself")
        elif case == "Screenshot":
            expect(screenshot, "--screenshot names no file")
            # The window's pixels as the X server holds them, once it has drawn itself: a copy
            # by Alt+C has been handled, so the program has been idle since it was shown, and has
            # painted everything.
            press(window, geometry, "AltC", env)
            expect(watch.wait_for_clipboard_change(seen) > seen, "Alt+C did not copy")
            shot = run(["import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}", "+repage", screenshot], env)
            expect(shot.returncode == 0, f"import: {shot.stderr}")
            expect(os.path.getsize(screenshot) > 0, "an empty screenshot")
            colours = run(["convert", screenshot, "-format", "%k", "info:"], env).stdout.strip()
            print(f"screenshot {screenshot}: {width} x {height}, {colours} colours")
            expect(int(colours or 0) > 2, "the screenshot is blank")
        else:
            raise Failure(f"no case {case}")
    finally:
        if process and process.poll() is None:
            process.kill()
            process.wait()
        if holder and holder.poll() is None:
            holder.terminate()
            holder.wait()
        watch.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--case", required=True)
    parser.add_argument("--screenshot")
    arguments = parser.parse_args()
    wine_x11._stop_on_terminate()
    dpi = 144 if arguments.case == "Window150" else 96
    try:
        with wine_x11.wine_session(arguments.prefix, dpi) as (display, env):
            check_program(display, env, arguments.program, arguments.case, arguments.screenshot, dpi)
    except Failure as failure:
        print(f"FAILED: {failure}")
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
