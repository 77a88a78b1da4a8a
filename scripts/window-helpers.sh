# Shell helpers for driving the program's window under Wine; sourced, not run.

# Polls "$@" every 0.1 s until it succeeds; gives up after $WAIT_SECONDS
# (default 30).
wait_until() {
  local tries
  for ((tries = 0; tries < ${WAIT_SECONDS:-30} * 10; tries++)); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}

# Sets $window to the program's visible main window, if there is one.
find_window() {
  window=$(xdotool search --onlyvisible --name '^VRQ Pelmora$' 2>/dev/null | head -n 1)
  [[ -n $window ]]
}

# True once the process $program_pid has ended.
program_ended() {
  ! kill -0 "$program_pid" 2>/dev/null
}
