#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each for a
# bounded time: scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
# Prints executions and findings per target; exits 1 on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
bash scripts/setup.sh
build=${LVSF_FUZZ_DIR:-build-fuzz}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DLVSF_FUZZ=ON \
  -DLVSF_BUILD_TESTS=OFF -DLVSF_BUILD_CLI=OFF >/dev/null
cmake --build "$build" --parallel --target lvsf_fuzz

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for f in fuzz/fuzz_*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

jobs=${LVSF_FUZZ_JOBS:-$(nproc)}
runs="$build/fuzz-runs"
rm -rf "$runs"
mkdir -p "$runs"

run_one() {
  local t=$1 dir="$runs/$1"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  local seeds=()
  [ -d "fuzz/corpus/$t" ] && seeds=("fuzz/corpus/$t")
  # Every committed input first, as a regression check, then new inputs.
  local dict=()
  case "$t" in
    fuzz_xmlrpc | fuzz_osdb_*) dict=("-dict=fuzz/dict/xmlrpc.dict") ;;
    fuzz_base64 | fuzz_gzip | fuzz_unzip | fuzz_content_range | fuzz_redact | fuzz_fake_routes | fuzz_release | fuzz_read_double) ;;
    fuzz_release_time) ;;
    fuzz_cues) dict=("-dict=fuzz/dict/cues.dict") ;;
    *) dict=("-dict=fuzz/dict/json.dict") ;;
  esac
  # The reader over 1 MiB names is linear: a second for one is a finding.
  local timeout=10
  [ "$t" = fuzz_release_time ] && timeout=1
  set +e
  "$build/fuzz/$t" "${dict[@]}" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$dir/artifacts/" \
    "$dir/corpus" "${seeds[@]}" >"$dir/log" 2>&1
  echo $? >"$dir/rc"
  set -e
}

source scripts/parallel.sh
run_parallel "$jobs" run_one "${targets[@]}"

status=0
printf '%-28s %12s  %s\n' target executions result
for t in "${targets[@]}"; do
  dir="$runs/$t"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
  rc=$(cat "$dir/rc")
  found=$(find "$dir/artifacts" -type f | head -5 | tr '\n' ' ')
  if [ "$rc" -eq 0 ] && [ -z "$found" ]; then
    result="no findings"
  else
    result="FINDING (exit $rc) ${found}-- see $dir/log"
    status=1
  fi
  printf '%-28s %12s  %s\n' "$t" "${execs:-?}" "$result"
done
exit $status
