#!/usr/bin/env bash
# Builds the program with CMake's default generator, installs it, and runs both
# the build-tree and the installed program from another directory.
#     default_generator.sh WORK_DIR
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mkdir -p "$1" && cd "$1" && pwd)
rm -rf "$work/build" "$work/prefix"
cmake -S "$src" -B "$work/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLVSF_BUILD_TESTS=OFF >/dev/null
cmake --build "$work/build" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >/dev/null
cmake --install "$work/build" --prefix "$work/prefix" >/dev/null
for program in "$work/build/cli/lvsubfetch" "$work/prefix/bin/lvsubfetch"; do
  needed=$(readelf -d "$program" | sed -n 's/.*NEEDED.*\[\(.*tavrin-lumenoplayer.*\)\]/\1/p')
  if [ "$needed" != libtavrin-lumenoplayer-subtitle-fetch.so ]; then
    echo "$program needs '$needed'" >&2
    exit 1
  fi
  out=$(cd / && "$program" --offline "$src/demo/offline" search --query "tide keeper" --providers subhub)
  grep -q 'The\.Tide\.Keeper' <<<"$out" || { echo "$program printed: $out" >&2; exit 1; }
done
echo "default generator: the program starts from any directory, built and installed"
