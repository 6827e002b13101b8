#!/usr/bin/env python3
"""Windows programs of the windows preset under Wine with a display: a private Xvfb for each run
and a Wine prefix whose windows are drawn by Wine itself, frame and caption included, so that an
X window is the whole Windows window. Its Wine server is started for the run, on that display
(Wine's desktop, and with it the clipboard, follows the display of the server's first program),
and ended after it; runs in the same prefix must not overlap (ctest's RESOURCE_LOCK wine_x11).

As a program (the CROSSCOMPILING_EMULATOR of the GUI tests):
    cmake/wine_x11.py PREFIX [--dpi N] PROGRAM.exe [ARGUMENTS...]
runs PROGRAM on a fresh display and ends with its status.

As a module, for the tests that drive a program from Linux as a user would: Xvfb, the prefix, and
waits on X events (a window mapped, the clipboard taken) through Xlib and XFixes, with a timeout
that only turns a hang into a failure. Nothing here sleeps or polls.
"""

import contextlib
import ctypes
import ctypes.util
import fcntl
import os
import select
import subprocess
import sys
import time

WINE = os.environ.get("PONDMARK_WINE", "/usr/lib/wine/wine64")
WINESERVER = os.path.join(os.path.dirname(WINE), "wineserver64")
SCREEN_WIDTH, SCREEN_HEIGHT = 1280, 1024
SAFETY_TIMEOUT = 60.0


def _end_with_this_process():
    """For the servers this starts: they end when the process that started them ends, however it
    ends (a test's timeout kills it)."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, 15)  # PR_SET_PDEATHSIG, SIGTERM


def _stop_on_terminate():
    """SIGTERM ends this process through its finally clauses, so the servers go with it."""
    import signal
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(128 + number))


def wine_environment(prefix, display=None):
    env = dict(os.environ)
    env.update({
        # Wine takes only an absolute prefix (a relative one ends wineboot at once).
        "WINEPREFIX": os.path.abspath(prefix),
        "WINEDEBUG": "-all",
        # No Mono or Gecko installer prompts, no menu entries of Wine's own.
        "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
        # A Japanese Windows, as the program's users have (ANSI code page 932).
        "LC_ALL": "ja_JP.UTF-8",
    })
    env.pop("WAYLAND_DISPLAY", None)
    if display:
        env["DISPLAY"] = display
    else:
        env.pop("DISPLAY", None)
    return env


class Xvfb:
    """A private X server; the display number is the one it reports as free (-displayfd)."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{SCREEN_WIDTH}x{SCREEN_HEIGHT}x24",
             "-nolisten", "tcp"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=_end_with_this_process)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + SAFETY_TIMEOUT
        with os.fdopen(read_end, "rb", buffering=0) as reader:
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([reader], [], [], left)[0]:
                    raise RuntimeError("Xvfb did not report its display")
                chunk = reader.read(16)
                if not chunk:
                    raise RuntimeError("Xvfb ended before it was ready")
                number += chunk
        self.display = ":" + number.decode().strip()

    def close(self):
        self.process.terminate()
        self.process.wait()


class Openbox:
    """A window manager on the display, from the moment it handles requests: it runs its
    --startup command only then, which writes a line to a FIFO that this waits on."""

    def __init__(self, display):
        import tempfile
        self.directory = tempfile.TemporaryDirectory(prefix="pondmark-openbox-")
        fifo = os.path.join(self.directory.name, "started")
        os.mkfifo(fifo)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        # A writer of this process's own, so that the FIFO is not at its end before openbox writes.
        keeper = os.open(fifo, os.O_WRONLY)
        env = dict(os.environ, DISPLAY=display)
        self.process = subprocess.Popen(["openbox", "--sm-disable", "--startup", f"sh -c 'echo > \"{fifo}\"'"],
                                        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        preexec_fn=_end_with_this_process)
        try:
            if not select.select([reader], [], [], SAFETY_TIMEOUT)[0]:
                raise RuntimeError("openbox did not start")
        finally:
            os.close(keeper)
            os.close(reader)

    def close(self):
        self.process.terminate()
        self.process.wait()
        self.directory.cleanup()


def prepare_prefix(prefix):
    """Makes the prefix on first use, once, however many runs start at the same moment."""
    os.makedirs(os.path.dirname(prefix), exist_ok=True)
    with open(prefix + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(os.path.join(prefix, ".pondmark-ready")):
            return
        env = wine_environment(prefix)
        subprocess.run([WINE, "wineboot", "--init"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Wine draws each window's frame and caption itself (no window manager's), so that the X
        # window is the whole window; and the program's windows are managed by nobody else.
        subprocess.run([WINE, "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Decorated", "/d", "N", "/f"],
                       env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        subprocess.run([WINESERVER, "-w"], env=env)
        open(os.path.join(prefix, ".pondmark-ready"), "w").close()


@contextlib.contextmanager
def wine_session(prefix, dpi=96):
    """A display, and the prefix's Wine server on it at `dpi` (100 % is 96, 150 % is 144)."""
    prepare_prefix(prefix)
    env = wine_environment(prefix)
    # A server left over from a run that was stopped would keep its old display.
    subprocess.run([WINESERVER, "-k"], env=env, stderr=subprocess.DEVNULL)
    subprocess.run([WINESERVER, "-w"], env=env, stderr=subprocess.DEVNULL)
    server = Xvfb()
    # Wine's windows are managed windows, which a window manager maps and unmaps (without one,
    # Wine waits for it at each hide); with Wine drawing the frames, openbox adds none.
    manager = None
    try:
        manager = Openbox(server.display)
        env = wine_environment(prefix, server.display)
        # The first program of the server's life starts Wine's desktop on this display.
        subprocess.run([WINE, "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                        "/d", str(dpi), "/f"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       stdin=subprocess.DEVNULL, check=True)
        yield server.display, env
    finally:
        subprocess.run([WINESERVER, "-k"], env=wine_environment(prefix), stderr=subprocess.DEVNULL)
        subprocess.run([WINESERVER, "-w"], env=wine_environment(prefix), stderr=subprocess.DEVNULL)
        if manager:
            manager.close()
        server.close()


# Xlib and XFixes, as much as the waits need.
class _XAnyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong)]


class _XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("any", _XAnyEvent), ("pad", ctypes.c_long * 24)]


SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
XFIXES_SET_SELECTION_OWNER_NOTIFY_MASK = 1


class XWatch:
    """A connection of its own to the display, that sees windows mapped and the clipboard taken."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.xfixes = ctypes.CDLL(ctypes.util.find_library("Xfixes") or "libXfixes.so.3")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XInternAtom.restype = ctypes.c_ulong
        self.x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        self.x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
        self.x11.XPending.argtypes = [ctypes.c_void_p]
        self.x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_XEvent)]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        self.x11.XFree.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                        ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                        ctypes.POINTER(ctypes.c_uint)]
        self.x11.XGetSelectionOwner.restype = ctypes.c_ulong
        self.x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.xfixes.XFixesQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                                     ctypes.POINTER(ctypes.c_int)]
        self.xfixes.XFixesSelectSelectionInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                                           ctypes.c_ulong]
        self.dpy = self.x11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError(f"cannot open display {display}")
        self.root = self.x11.XDefaultRootWindow(self.dpy)
        self.clipboard = self.x11.XInternAtom(self.dpy, b"CLIPBOARD", 0)
        event_base, error_base = ctypes.c_int(), ctypes.c_int()
        if not self.xfixes.XFixesQueryExtension(self.dpy, ctypes.byref(event_base), ctypes.byref(error_base)):
            raise RuntimeError("the X server has no XFIXES")
        self.selection_notify = event_base.value  # XFixesSelectionNotify
        self.x11.XSelectInput(self.dpy, self.root, SUBSTRUCTURE_NOTIFY_MASK)
        self.xfixes.XFixesSelectSelectionInput(self.dpy, self.root, self.clipboard,
                                               XFIXES_SET_SELECTION_OWNER_NOTIFY_MASK)
        self.x11.XFlush(self.dpy)
        self.clipboard_changes = 0

    def close(self):
        self.x11.XCloseDisplay(self.dpy)

    def _name(self, window):
        name = ctypes.c_char_p()
        if not self.x11.XFetchName(self.dpy, window, ctypes.byref(name)) or not name.value:
            return None
        text = name.value.decode("utf-8", "replace")
        self.x11.XFree(name)
        return text

    def _children(self, window=None, depth=3):
        """The windows under `window` (the root), to `depth` levels: a window manager puts each
        top-level window into a frame of its own."""
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x11.XQueryTree(self.dpy, window or self.root, ctypes.byref(root), ctypes.byref(parent),
                                   ctypes.byref(children), ctypes.byref(count)):
            return []
        found = [children[i] for i in range(count.value)]
        if children:
            self.x11.XFree(children)
        if depth > 1:
            for child in list(found):
                found.extend(self._children(child, depth - 1))
        return found

    def _next_event(self, deadline):
        """The next event, or None when the deadline passes first."""
        while not self.x11.XPending(self.dpy):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.x11.XConnectionNumber(self.dpy)], [], [], left)[0]:
                return None
        event = _XEvent()
        self.x11.XNextEvent(self.dpy, ctypes.byref(event))
        if event.type == self.selection_notify:
            self.clipboard_changes += 1
        return event

    def wait_for_window(self, name, timeout=SAFETY_TIMEOUT):
        """The X window named `name` once it is mapped (one mapped already counts)."""
        deadline = time.monotonic() + timeout
        while True:
            # Looked at again after each change of the root's children (Wine names a window
            # before it maps it); a window there before the watch began counts too.
            for window in self._children():
                if self._name(window) == name and self._is_viewable(window):
                    return window
            if self._next_event(deadline) is None:
                return None

    def _is_viewable(self, window):
        class Attributes(ctypes.Structure):
            _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                        ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                        ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                        ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                        ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                        ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                        ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int),
                        ("all_event_masks", ctypes.c_long), ("your_event_mask", ctypes.c_long),
                        ("do_not_propagate_mask", ctypes.c_long), ("override_redirect", ctypes.c_int),
                        ("screen", ctypes.c_void_p)]
        attributes = Attributes()
        self.x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(Attributes)]
        if not self.x11.XGetWindowAttributes(self.dpy, window, ctypes.byref(attributes)):
            return False
        return attributes.map_state == 2  # IsViewable

    def wait_for_clipboard_change(self, seen, timeout=SAFETY_TIMEOUT):
        """Waits until the clipboard has been taken more often than `seen` times; the count."""
        deadline = time.monotonic() + timeout
        while self.clipboard_changes <= seen:
            if self._next_event(deadline) is None:
                break
        return self.clipboard_changes


def main(arguments):
    if len(arguments) < 2:
        print("usage: wine_x11.py PREFIX [--dpi N] PROGRAM.exe [ARGUMENTS...]", file=sys.stderr)
        return 2
    _stop_on_terminate()
    prefix = arguments[0]
    rest = arguments[1:]
    dpi = 96
    if rest[0] == "--dpi":
        dpi = int(rest[1])
        rest = rest[2:]
    with wine_session(prefix, dpi) as (_, env):
        return subprocess.run([WINE] + rest, env=env, stdin=subprocess.DEVNULL).returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
