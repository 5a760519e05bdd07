#!/usr/bin/env bash
# Runs the Wine that the Windows tests use, without a display:
#   scripts/wine-prefix.sh start   boots a throw-away prefix (made on first
#                                  use) and leaves a warm wineserver running
#   scripts/wine-prefix.sh stop    ends that wineserver
# The prefix is build-windows/wine, the one the `windows` test preset names.
#
# Why the warm-up: Wine's background services inherit the standard output of
# the first program that starts them. Under ctest that is a test's pipe, which
# then never closes, and ctest waits for it forever. A persistent server whose
# services were started by a throw-away `wine cmd /c exit` keeps them off the
# tests' pipes (and saves seconds per test).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=$root/build-windows/wine
export WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="winemenubuilder.exe=d"

case "${1:-}" in
  start)
    mkdir -p "$(dirname "$WINEPREFIX")"
    if [[ ! -e $WINEPREFIX/system.reg ]]; then
      wineboot -i </dev/null >/dev/null 2>&1
      wineserver -w
    fi
    # Status 2: this prefix's server is running already (started by hand).
    wineserver -p || [[ $? -eq 2 ]]
    # Windows 10, which the tool is made for: Wine then also tells a program
    # without a manifest that declares it that it runs on Windows 8, as
    # Windows does. This first program also warms the services up.
    wine reg add 'HKCU\Software\Wine' /v Version /t REG_SZ /d win10 /f </dev/null >/dev/null 2>&1
    wine cmd /c exit </dev/null >/dev/null 2>&1
    echo "wine-prefix: ready in $WINEPREFIX"
    ;;
  stop)
    wineserver -k 2>/dev/null || true
    ;;
  *)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
