#!/usr/bin/env bash
# Runs every black-box test executable under valgrind memcheck: any memory
# error or definite/indirect leak fails the run. Reuses the plain build
# directory of scripts/test.sh (configured and brought up to date here).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${LVSF_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLVSF_BUILD_TESTS=ON >/dev/null
targets=()
for f in tests/blackbox/*.cpp; do targets+=("blackbox_$(basename "$f" .cpp)"); done
cmake --build "$build" --parallel --target "${targets[@]}"
logs="$build/valgrind"
rm -rf "$logs"
mkdir -p "$logs"

jobs=${LVSF_VALGRIND_JOBS:-$(nproc)}
tests=()
for t in "${targets[@]}"; do tests+=("$build/tests/$t"); done
run_one() {
  local exe=$1 name
  name=$(basename "$exe")
  set +e
  valgrind --tool=memcheck --error-exitcode=1 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
    --track-origins=yes --child-silent-after-fork=yes --trace-children=no \
    --log-file="$logs/$name.log" "$exe" --gtest_brief=1 >"$logs/$name.out" 2>&1
  echo $? >"$logs/$name.rc"
  set -e
}
source scripts/parallel.sh
runnable=()
for exe in "${tests[@]}"; do
  [ -x "$exe" ] && runnable+=("$exe")
done
run_parallel "$jobs" run_one "${runnable[@]}"

status=0
for exe in "${tests[@]}"; do
  [ -x "$exe" ] || continue
  name=$(basename "$exe")
  rc=$(cat "$logs/$name.rc")
  errors=$(sed -n 's/.*ERROR SUMMARY: \([0-9]*\) errors.*/\1/p' "$logs/$name.log" | tail -1)
  definite=$(sed -n 's/.*definitely lost: \([0-9,]*\) bytes.*/\1/p' "$logs/$name.log" | tail -1)
  if [ "$rc" -eq 0 ]; then
    printf '%-40s ok (errors %s, definitely lost %s bytes)\n' "$name" "${errors:-0}" "${definite:-0}"
  else
    printf '%-40s FAILED (exit %s) -- see %s\n' "$name" "$rc" "$logs/$name.log"
    tail -20 "$logs/$name.out"
    status=1
  fi
done
exit $status
