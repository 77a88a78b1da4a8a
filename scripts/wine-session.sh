#!/usr/bin/env bash
# Starts or stops the persistent wineserver of the test prefix ($WINEPREFIX).
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must name the test prefix}"
export WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

wineserver_bin=$(command -v wineserver || echo /usr/lib/wine/wineserver)
wine_bin=$(command -v wine)

case "${1:-}" in
  start)
    mkdir -p "$WINEPREFIX"
    # Detached from our output, or the caller would wait for it to exit.
    # One may already be running for this prefix; that one serves as well.
    # It outlives gaps between tests, and ends on its own a minute after the
    # last Wine process should the stop step never run.
    "$wineserver_bin" -p60 </dev/null >/dev/null 2>&1 || true
    # Creates or updates the prefix; the first start takes a few seconds.
    "$wine_bin" wineboot -u </dev/null >/dev/null 2>&1
    ;;
  stop)
    "$wineserver_bin" -k 2>/dev/null || true
    ;;
  *)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
