#!/usr/bin/env bash
# Prepares the Wine prefix that the Windows tests run in, once, and starts
# its server for the run:
#   bash tools/windows/wine-prefix.sh DIR       (DIR: the prefix)
# The prefix is headless (no display driver), plays through PulseAudio
# (the tests' private server, named by PULSE_SERVER in each test), and a
# crashing program ends at once instead of waiting in the debugger. Its
# server stays up (wineserver -p) until `WINEPREFIX=DIR wineserver -k`: a
# server that exits just as a test starts fails that test, and starting
# one for each program is slow.
set -euo pipefail
dir=${1:?usage: wine-prefix.sh DIR}
mkdir -p "$dir"
export WINEPREFIX
WINEPREFIX=$(cd "$dir" && pwd)
export WINEDEBUG=-all
# No Mono or Gecko installers: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
server=/usr/lib/wine/wineserver
if [ ! -f "$WINEPREFIX/.ombrix-ready" ]; then
  "$wine" wineboot --init >/dev/null 2>&1 || true
  "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null
  "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Audio /d pulse /f >/dev/null
  "$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d '' /f >/dev/null
  "$server" -w
  touch "$WINEPREFIX/.ombrix-ready"
fi
# A server of an earlier run that is still up (persistent) serves as well.
"$server" -p 2>/dev/null || true
# Wine's own processes (services, devices, the desktop) start with the first
# program and stay with the server. Started here, with no output to hold:
# started by a test, they would keep its output pipe open, and whoever reads
# it to the end (ctest, CMake's test discovery) would wait for ever.
"$wine" wineboot </dev/null >/dev/null 2>&1 || true
