#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/scripts/setup.sh"
pondmark_setup default
if [ -x build/default/main_window/pondmark ]; then
  exec build/default/main_window/pondmark "$@"
fi
echo "Pondmark's platform layer is built; the window itself is not part of this build yet."
