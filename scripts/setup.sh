#!/usr/bin/env bash
# Installs what building and testing need on a Debian machine, quietly, and
# only what is missing.
set -euo pipefail

packages=(
  cmake make
  g++-mingw-w64-x86-64-posix
  wine wine64
  xvfb xauth xdotool xclip imagemagick
  googletest
  clang libclang-rt-14-dev
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}" >&2
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi
