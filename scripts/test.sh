#!/usr/bin/env bash
# Builds the library and runs every test: the test suite, a build with CMake's
# default generator whose program must start from any directory, the same suite
# under AddressSanitizer and UndefinedBehaviorSanitizer and the concurrency
# tests under ThreadSanitizer, the black-box tests under valgrind, and a bounded run of every fuzz target
# (LVSF_FUZZ_SECONDS per target, 20 by default).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${LVSF_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLVSF_BUILD_TESTS=ON >/dev/null
cmake --build "$build" --parallel
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 300
bash tests/packaging/default_generator.sh "$build-default-generator"
bash scripts/sanitize.sh
bash scripts/valgrind.sh
bash scripts/fuzz.sh "${LVSF_FUZZ_SECONDS:-20}"
