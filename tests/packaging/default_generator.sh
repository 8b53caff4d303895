#!/usr/bin/env bash
# Clones the committed tree into a folder with nothing beside it, builds it with
# CMake's default generator, runs every test of that build (so no test reads
# outside the checkout), installs it, and runs both the build-tree and the
# installed program from another directory.
#     default_generator.sh WORK_DIR
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mkdir -p "$1" && cd "$1" && pwd)
rm -rf "$work/alone" "$work/build" "$work/prefix"
mkdir -p "$work/alone"
git clone --quiet --no-hardlinks "$src" "$work/alone/lvsubfetch"
clone="$work/alone/lvsubfetch"
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
cmake -S "$clone" -B "$work/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLVSF_BUILD_TESTS=ON >/dev/null
cmake --build "$work/build" --parallel "$jobs" >/dev/null
if ! ctest --test-dir "$work/build" --output-on-failure --parallel "$jobs" --timeout 300 >"$work/ctest.log" 2>&1; then
  cat "$work/ctest.log" >&2
  exit 1
fi
grep -E 'tests passed|tests failed' "$work/ctest.log"
cmake --install "$work/build" --prefix "$work/prefix" >/dev/null
for program in "$work/build/cli/lvsubfetch" "$work/prefix/bin/lvsubfetch"; do
  needed=$(readelf -d "$program" | sed -n 's/.*NEEDED.*\[\(.*tavrin-lumenoplayer.*\)\]/\1/p')
  if [ "$needed" != libtavrin-lumenoplayer-subtitle-fetch.so ]; then
    echo "$program needs '$needed'" >&2
    exit 1
  fi
  out=$(cd / && "$program" --offline "$clone/demo/offline" search --query "tide keeper" --providers subhub)
  grep -q 'The\.Tide\.Keeper' <<<"$out" || { echo "$program printed: $out" >&2; exit 1; }
done
echo "default generator: a clone alone passes every test; the program starts from any directory, built and installed"
