#!/usr/bin/env bash
# Runs Windows programs under 64-bit Wine with a private Wine prefix (CMake's emulator for the
# Windows build, see cmake/toolchains/mingw-w64.cmake):
#   wine-run.sh PREFIX PROGRAM.exe [ARGS...]   runs the program
#   wine-run.sh PREFIX --start                 keeps one Wine server with Wine's own services
#                                              running, so each program starts quickly
#   wine-run.sh PREFIX --stop                  ends that server and every program in the prefix
# The prefix is created on first use. Needs no display: the window drivers are switched off, and
# Wine's Mono and Gecko installers are never offered. Several callers may start at once (ctest
# -j): the first one creates the prefix while the others wait.
set -euo pipefail

prefix=$(realpath -m "$1")
shift

export WINEPREFIX=$prefix
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winex11.drv,winewayland.drv="
unset DISPLAY WAYLAND_DISPLAY

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
[ -x "$wine" ] || { wine=$(command -v wine64); wineserver=$(command -v wineserver); }

if [ ! -f "$prefix/.vantrel-ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$prefix/.vantrel-ready" ]; then
      "$wine" wineboot --init </dev/null >/dev/null 2>&1
      "$wineserver" -w  # the prefix's registry is on disk once the server has gone
      touch "$prefix/.vantrel-ready"
    fi
  ) 9>"$prefix.lock"
fi

case "${1:-}" in
  --start)
    # Wine's services (services.exe and the rest) start with the first program and live as long
    # as the server; started here, they hold no caller's output open (ctest waits for it to close).
    # The server goes by itself a minute after the last program ended.
    "$wineserver" -p60 2>/dev/null || true  # fails when a server already runs: use that one
    "$wine" wineboot </dev/null >/dev/null 2>&1
    ;;
  --stop)
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w
    ;;
  *)
    exec "$wine" "$@"
    ;;
esac
