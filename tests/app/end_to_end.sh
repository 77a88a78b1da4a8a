#!/usr/bin/env bash
# The built program under Wine, driven as a user drives it: its window is
# found by title and checked for size and place, "Copy" puts the identifier
# on the X clipboard, "Exit" ends the program with code 0; a second run ends
# with code 0 when the window is closed with Alt+F4.
set -euo pipefail
program=${1:?path to MachineId.exe}
: "${DISPLAY:?needs an X display}"
: "${WINEPREFIX:?needs the test prefix}"

# Wine's disks report neither a serial number nor a product identification:
# the identity is " ", and FormatMachineId(HashIdentity(" ")) is this.
expected_id=HTK-NHZ-HBQ-MTH-MQN

# Outer window 336x119, centred (each half taken before subtracting).
read -r screen_width screen_height < <(xdotool getdisplaygeometry)
outer_x=$((screen_width / 2 - 336 / 2))
outer_y=$((screen_height / 2 - 119 / 2))
# With no window manager Wine maps only the client area as the X window: the
# outer rectangle less the fixed frame (3 px each side) and the caption (19 px).
client_x=$((outer_x + 3))
client_y=$((outer_y + 3 + 19))
client_width=$((336 - 2 * 3))
client_height=$((119 - 2 * 3 - 19))

program_pid=""
seed_pid=""
cleanup() {
  if [[ -n $program_pid ]] && kill -0 "$program_pid" 2>/dev/null; then kill "$program_pid"; fi
  if [[ -n $seed_pid ]] && kill -0 "$seed_pid" 2>/dev/null; then kill "$seed_pid"; fi
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

source "$(dirname "$0")/../../scripts/window-helpers.sh"

clipboard_is() {
  # The trailing "." keeps a trailing newline from being stripped unseen.
  [[ "$(xclip -selection clipboard -o 2>/dev/null; echo .)" == "$1." ]]
}

# Waits for the program to end and checks its exit code.
expect_exit_code_zero() {
  wait_until program_ended || fail "the program did not end"
  local code=0
  wait "$program_pid" || code=$?
  program_pid=""
  [[ $code -eq 0 ]] || fail "exit code $code, expected 0"
}

start_program() {
  wine "$program" &
  program_pid=$!
  wait_until find_window || fail "no visible window titled 'VRQ Pelmora'"
}

click_client() {
  xdotool mousemove --sync $((client_x + $1)) $((client_y + $2)) click 1
}

# --- first run: geometry, Copy, Exit ---------------------------------------

# Something else on the clipboard first, so that only Copy can put the
# identifier there.
printf 'before' | xclip -selection clipboard -i -quiet >/dev/null 2>&1 &
seed_pid=$!
wait_until clipboard_is before || fail "could not seed the clipboard"

start_program
eval "$(xdotool getwindowgeometry --shell "$window")"
[[ "$X,$Y ${WIDTH}x$HEIGHT" == "$client_x,$client_y ${client_width}x$client_height" ]] ||
  fail "client area at $X,$Y ${WIDTH}x$HEIGHT, expected $client_x,$client_y ${client_width}x$client_height"

# Centres of the buttons: Copy at (10,40), Exit at (165,40), both 145x30.
click_client $((10 + 145 / 2)) $((40 + 30 / 2))
wait_until clipboard_is "$expected_id" ||
  fail "clipboard holds '$(xclip -selection clipboard -o 2>/dev/null)', expected '$expected_id'"

click_client $((165 + 145 / 2)) $((40 + 30 / 2))
expect_exit_code_zero

# --- second run: closed from the keyboard ----------------------------------

start_program
# Keys go to the window under the pointer: rest it on the background.
xdotool mousemove --sync $((client_x + 5)) $((client_y + client_height - 5))
xdotool key alt+F4
expect_exit_code_zero

echo "window at $X,$Y ${WIDTH}x$HEIGHT (client area), copied $expected_id, both runs ended with 0"
