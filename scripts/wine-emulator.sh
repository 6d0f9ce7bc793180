#!/usr/bin/env bash
# CTest's emulator for the cross-built tests: runs a Windows program under Wine in the
# prefix and wineserver that scripts/test-windows.sh prepared.
set -euo pipefail
: "${WINEPREFIX:?run the Windows tests through scripts/test-windows.sh}"
exec wine "$@"
