#!/usr/bin/env bash
# Builds the Windows binaries and runs every test under Wine, in an X server
# of its own.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset windows >/dev/null
cmake --build --preset windows -j"$(nproc)"
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --preset windows
# The pure modules again, natively under sanitizers, and their fuzz targets.
scripts/host-tests.sh
