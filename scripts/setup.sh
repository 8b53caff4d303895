#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when missing.
set -euo pipefail
packages=(cmake ninja-build g++ clang pkg-config python3 zip gzip binutils
          libcurl4-openssl-dev rapidjson-dev zlib1g-dev libuchardet-dev
          libgtest-dev libgmock-dev libbenchmark-dev libssl-dev valgrind libclang-rt-dev
          openssl iproute2 vde-switch vde-wirefilter locales libavformat-dev libavcodec-dev libswresample-dev ffmpeg
          libc-ares-dev mpv libmpv-dev espeak-ng hyperfine python3-cryptography time)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
