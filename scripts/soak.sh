#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs the soak: 100,000 offline searches
# and downloads in one process, failing when resident memory grew.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${LVSF_BENCH_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLVSF_BUILD_TESTS=ON -DLVSF_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --parallel --target soak
out=$("$build/bench/soak" "$@" 2>&1) || { echo "$out"; exit 1; }
echo "$out"
if echo "$out" | grep -q "ERROR OCCURRED"; then
  exit 1
fi
