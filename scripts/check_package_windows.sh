#!/usr/bin/env bash
# Builds the Windows installer and .zip (scripts/package-windows.sh) and checks them under Wine
# on a private X server (scripts/check_package_windows.py): a silent install, the installed
# program's window and its copy of the address, a silent uninstall that leaves nothing behind.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
scripts/package-windows.sh
exec python3 scripts/check_package_windows.py build/package-windows
