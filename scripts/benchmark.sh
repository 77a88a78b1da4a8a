#!/usr/bin/env bash
# What the identifier costs: starts the program and a bare window of the same
# make (tests/bench/bare_window.cpp, no disk work) N times each under Wine in
# Xvfb, and prints their median launch-to-window-mapped times and the ratio,
# the stripped size of both executables and the DLLs the program imports.
# Not a test: the times depend on the machine.
#   scripts/benchmark.sh [runs]        runs per program, default 20
#   BUILD_DIR=<dir>                    build tree to use, default build
set -euo pipefail
script=$(realpath "$0")
cd "$(dirname "$script")/.."

runs=${1:-20}
build_dir=$(realpath -m "${BUILD_DIR:-build}")

# An X server of our own, unless one is given.
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$script" "$@"
fi

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DWARNINGS_AS_ERRORS=ON >/dev/null
fi
cmake --build "$build_dir" -j"$(nproc)" --target MachineId bare_window >/dev/null

program=$(find "$build_dir" -name MachineId.exe -type f | head -n 1)
bare=$(find "$build_dir" -name bare_window.exe -type f | head -n 1)

export WINEPREFIX="$build_dir/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
# One wineserver for all runs, as in the tests, so that each launch is a
# process start and not a Wine start.
scripts/wine-session.sh start
trap 'scripts/wine-session.sh stop' EXIT

now_ns() { date +%s%N; }

window_shown() {  # title
  xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1
}

# Milliseconds from the launch until the window is mapped; the process is
# ended and its window gone before it returns.
launch_ms() {  # exe title
  local start end pid
  start=$(now_ns)
  wine "$1" >/dev/null 2>&1 &
  pid=$!
  until window_shown "$2"; do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "$(basename "$1") ended without showing its window" >&2
      return 1
    fi
    if (($(now_ns) - start > 60000000000)); then
      echo "$(basename "$1") showed no window within a minute" >&2
      kill "$pid" 2>/dev/null || true
      return 1
    fi
    sleep 0.005
  done
  end=$(now_ns)
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  while window_shown "$2"; do sleep 0.01; done
  echo $(((end - start) / 1000000))
}

# median, min, max of the numbers on stdin
summary() {
  sort -n | awk '{ v[NR] = $1 }
    END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          printf "%d %d %d\n", m, v[1], v[NR] }'
}

program_title="VRQ Pelmora"
bare_title="Bare Window"

# One untimed start of each: the first start reads everything from disk.
launch_ms "$program" "$program_title" >/dev/null
launch_ms "$bare" "$bare_title" >/dev/null

program_times=()
bare_times=()
for ((i = 0; i < runs; i++)); do
  # Alternate the order so that neither always follows the other.
  if ((i % 2 == 0)); then
    program_times+=("$(launch_ms "$program" "$program_title")")
    bare_times+=("$(launch_ms "$bare" "$bare_title")")
  else
    bare_times+=("$(launch_ms "$bare" "$bare_title")")
    program_times+=("$(launch_ms "$program" "$program_title")")
  fi
done

read -r program_median program_min program_max < <(printf '%s\n' "${program_times[@]}" | summary)
read -r bare_median bare_min bare_max < <(printf '%s\n' "${bare_times[@]}" | summary)
ratio=$(awk -v p="$program_median" -v b="$bare_median" 'BEGIN { printf "%.3f", p / b }')
verdict=$(awk -v r="$ratio" 'BEGIN { print (r <= 1.10) ? "within" : "over" }')

echo "$(wine --version), launch to window mapped, $runs runs each after one warm-up"
printf '  %-16s median %5d ms  (min %d, max %d)\n' "MachineId.exe" "$program_median" "$program_min" "$program_max"
printf '  %-16s median %5d ms  (min %d, max %d)\n' "bare_window.exe" "$bare_median" "$bare_min" "$bare_max"
echo "  ratio program / bare: $ratio ($verdict the 1.10 target)"

strip_tool=x86_64-w64-mingw32-strip
objdump_tool=x86_64-w64-mingw32-objdump
stripped=$(mktemp -d)
trap 'rm -rf "$stripped"; scripts/wine-session.sh stop' EXIT
echo "Stripped size"
for exe in "$program" "$bare"; do
  "$strip_tool" -o "$stripped/$(basename "$exe")" "$exe"
  printf '  %-16s %8d bytes\n' "$(basename "$exe")" "$(stat -c %s "$stripped/$(basename "$exe")")"
done

# A Windows system DLL is one that the Windows directory's system32 holds.
system32="$WINEPREFIX/drive_c/windows/system32"
mapfile -t imports < <("$objdump_tool" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p')
others=()
for dll in "${imports[@]}"; do
  if [ -z "$(find "$system32" -maxdepth 1 -iname "$dll" -print -quit)" ]; then
    others+=("$dll")
  fi
done
echo "MachineId.exe imports: ${imports[*]}"
if ((${#others[@]} == 0)); then
  echo "  all of them Windows system DLLs"
else
  echo "  not Windows system DLLs: ${others[*]}"
fi
