#!/usr/bin/env bash
# Builds the whole test suite with AddressSanitizer and UndefinedBehaviorSanitizer
# in its own build directory and runs every test; then, in another build
# directory, runs the tests labelled concurrency (several threads in the
# library at once, a cancel from another thread, the program's transport
# layers entered from several threads) under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${LVSF_SANITIZE_DIR:-build-sanitize}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLVSF_BUILD_TESTS=ON \
  -DLVSF_BUILD_CLI=ON -DLVSF_SANITIZE=address,undefined >/dev/null
cmake --build "$build" --parallel
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# packaging_install runs an outside program against the installed library,
# which the sanitizer runtime would have to be preloaded into; it checks the
# install tree, not memory safety, and runs in the plain build.
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 600 \
  -E '^packaging_install$'

tsan_build=${LVSF_TSAN_DIR:-build-tsan}
cmake -S . -B "$tsan_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLVSF_BUILD_TESTS=ON \
  -DLVSF_BUILD_CLI=ON -DLVSF_SANITIZE=thread >/dev/null
cmake --build "$tsan_build" --parallel
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
ctest --test-dir "$tsan_build" --output-on-failure --parallel "$(nproc)" --timeout 600 -L concurrency
