#!/usr/bin/env bash
# Builds the program and starts it under Wine. With no X display it runs in a
# virtual screen (1920x1080) instead, saves a screenshot of it to
# build/screenshot.png, prints that path and closes the program again.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset windows >/dev/null
cmake --build --preset windows -j"$(nproc)"

build_dir=$PWD/build
program=$build_dir/app/MachineId.exe
export WINEPREFIX=$build_dir/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='

if [[ -n ${DISPLAY:-} ]]; then
  exec wine "$program"
fi

screenshot=$build_dir/screenshot.png
display_file=$(mktemp)
xvfb_pid=""
program_pid=""
cleanup() {
  if [[ -n $program_pid ]] && kill -0 "$program_pid" 2>/dev/null; then kill "$program_pid"; fi
  if [[ -n $xvfb_pid ]] && kill -0 "$xvfb_pid" 2>/dev/null; then kill "$xvfb_pid"; fi
  rm -f "$display_file"
}
trap cleanup EXIT

source scripts/window-helpers.sh
# The first start of a new prefix takes a while.
WAIT_SECONDS=60
display_ready() { [[ -s $display_file ]]; }

# Xvfb picks a free display number and writes it to descriptor 3.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb_pid=$!
wait_until display_ready || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(<"$display_file")

wine "$program" &
program_pid=$!
wait_until find_window || { echo "the program's window did not appear" >&2; exit 1; }
sleep 1  # let the first paint arrive
import -window root "$screenshot"
echo "$screenshot"

# Close it as a user would, with Alt+F4 over the window.
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove --sync $((X + 5)) $((Y + HEIGHT - 5))
xdotool key alt+F4
status=0
if wait_until program_ended; then
  wait "$program_pid" || status=$?
else
  echo "the program did not close; ending it" >&2
  kill "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
  status=1
fi
program_pid=""
# Let Wine's own processes leave the display before it goes.
wineserver_bin=$(command -v wineserver || echo /usr/lib/wine/wineserver)
timeout 30 "$wineserver_bin" -w 2>/dev/null || true
exit $status
