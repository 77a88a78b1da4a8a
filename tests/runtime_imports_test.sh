#!/usr/bin/env bash
# Every executable and DLL we build must stand alone: no MinGW runtime DLL
# (libstdc++, libgcc, libwinpthread) among its imports.
set -euo pipefail
build_dir=${1:?build directory}
objdump=${2:?objdump}

mapfile -t binaries < <(find "$build_dir" -path "$build_dir/wineprefix" -prune -o \
  \( -name '*.exe' -o -name '*.dll' \) -type f -print | sort)
if ((${#binaries[@]} == 0)); then
  echo "no binaries found under $build_dir" >&2
  exit 1
fi

status=0
for binary in "${binaries[@]}"; do
  if "$objdump" -p "$binary" | grep -iE 'DLL Name: *(libstdc\+\+|libgcc|libwinpthread)'; then
    echo "FAIL: $binary imports a MinGW runtime DLL" >&2
    status=1
  fi
done
echo "${#binaries[@]} binaries checked"
exit $status
