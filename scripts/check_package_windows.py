#!/usr/bin/env python3
"""Checks the Windows packages that scripts/package-windows.sh made, under Wine on a private X
server, in a Wine prefix of their own made afresh: the installer installs silently (/S) what it
says (the programs, their manuals, a Start-menu entry, an uninstaller, an entry in the list of
installed programs); the installed program shows its window centred, without a minimise or maximise box,
and copies the address on a click, Enter and Alt+C, read back by xclip (and a screenshot of it
is saved beside the packages); the silent uninstall leaves nothing behind, file or registry key; and
the .zip holds the same files.

    scripts/check_package_windows.py [PACKAGE_DIRECTORY]   (default build/package-windows)
"""

import os
import shutil
import subprocess
import sys
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "cmake"))
sys.path.insert(0, os.path.join(ROOT, "tests", "main_window", "windows"))
import wine_x11  # noqa: E402
import ProgramUnderWine  # noqa: E402

UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Pondmark"
PROGRAM_FILES = os.path.join("drive_c", "Program Files", "Pondmark")
SHORTCUT = os.path.join("drive_c", "ProgramData", "Microsoft", "Windows", "Start Menu", "Programs", "Pondmark.lnk")
INSTALLED = ["pondmark.exe", "pondmark-echo.exe", "pondmark-cat.exe", "uninstall.exe", "LICENSE.txt",
             "doc/pondmark.txt", "doc/pondmark-echo.txt", "doc/pondmark-cat.txt"]


class Failure(Exception):
    pass


def expect(condition, what):
    if not condition:
        raise Failure(what)


def files_of(prefix):
    """Every file and folder that a program may leave in the prefix: all of drive C but Wine's
    own Windows folder and the temporary folders, which the system tidies itself."""
    found = set()
    drive = os.path.join(prefix, "drive_c")
    for folder, folders, files in os.walk(drive):
        relative = os.path.relpath(folder, prefix)
        if relative.startswith(os.path.join("drive_c", "windows")):
            folders[:] = []
            continue
        folders[:] = [name for name in folders if name.lower() != "temp"]
        for name in folders + files:
            found.add(os.path.join(relative, name))
    return found


def registry_has(key, env):
    # Wine writes in the ANSI code page of the prefix's Japanese Windows.
    query = subprocess.run([wine_x11.WINE, "reg", "query", key], env=env, capture_output=True, encoding="cp932", errors="replace",
                           stdin=subprocess.DEVNULL, timeout=wine_x11.SAFETY_TIMEOUT)
    return query.returncode == 0, query.stdout


def wait_for_wine(env):
    """Until every program of the session's Wine server has ended (an NSIS uninstaller runs on
    from a copy of itself after the one started has returned); the server then ends too."""
    subprocess.run([wine_x11.WINESERVER, "-w"], env=env, timeout=wine_x11.SAFETY_TIMEOUT)


def check(package_directory):
    setups = sorted(name for name in os.listdir(package_directory) if name.endswith("-setup.exe"))
    zips = sorted(name for name in os.listdir(package_directory) if name.endswith("-windows-x64.zip"))
    expect(len(setups) == 1 and len(zips) == 1, f"no single installer and .zip in {package_directory}")
    setup = os.path.join(package_directory, setups[0])
    print(f"{setups[0]}: {os.path.getsize(setup) // 1024} KiB; {zips[0]}: "
          f"{os.path.getsize(os.path.join(package_directory, zips[0])) // 1024} KiB")

    with zipfile.ZipFile(os.path.join(package_directory, zips[0])) as archive:
        names = {name.split("/", 1)[1] for name in archive.namelist() if "/" in name and not name.endswith("/")}
    expect(names == set(INSTALLED) - {"uninstall.exe"}, f"the .zip holds {sorted(names)}")

    prefix = os.path.join(package_directory, "wineprefix")
    shutil.rmtree(prefix, ignore_errors=True)
    with wine_x11.wine_session(prefix) as (display, env):
        before = files_of(prefix)
        installed = subprocess.run([wine_x11.WINE, setup, "/S"], env=env, stdin=subprocess.DEVNULL,
                                   capture_output=True, encoding="cp932", errors="replace", timeout=wine_x11.SAFETY_TIMEOUT)
        expect(installed.returncode == 0, f"the silent install ended with {installed.returncode}: {installed.stderr}")
        for name in INSTALLED:
            expect(os.path.isfile(os.path.join(prefix, PROGRAM_FILES, name)), f"{name} was not installed")
        expect(os.path.isfile(os.path.join(prefix, SHORTCUT)), "no Start-menu entry")
        listed, entry = registry_has(UNINSTALL_KEY, env)
        expect(listed and "Pondmark" in entry and "uninstall.exe" in entry,
               f"not in the list of installed programs: {entry}")
        print("installed:", ", ".join(INSTALLED), "; the Start-menu entry; the uninstall entry")

        program = os.path.join(prefix, PROGRAM_FILES, "pondmark.exe")
        for case in ("Window", "Click", "Enter", "AltC", "Screenshot"):
            ProgramUnderWine.check_program(display, env, program, case,
                                           os.path.join(package_directory, "installed-screenshot.png"))

        uninstalled = subprocess.run([wine_x11.WINE, os.path.join(prefix, PROGRAM_FILES, "uninstall.exe"), "/S"],
                                     env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                     timeout=wine_x11.SAFETY_TIMEOUT)
        expect(uninstalled.returncode == 0, f"the silent uninstall ended with {uninstalled.returncode}")
        wait_for_wine(env)
        left = files_of(prefix) - before
        expect(not left, f"the uninstall left {sorted(left)}")
        listed, entry = registry_has(UNINSTALL_KEY, env)
        expect(not listed, f"the uninstall left its registry entry: {entry}")
        print("uninstalled: no file and no registry entry left behind")


def main():
    wine_x11._stop_on_terminate()
    package_directory = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "package-windows")
    try:
        check(package_directory)
    except (Failure, ProgramUnderWine.Failure) as failure:
        print(f"FAILED: {failure}")
        return 1
    print("the Windows packages: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
