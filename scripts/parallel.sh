# Sourced by the test scripts: run_parallel JOBS FUNCTION ITEM... runs
# "FUNCTION ITEM" for every item, at most JOBS at a time, and waits for all.
run_parallel() {
  local jobs=$1 fn=$2 running=0 item
  shift 2
  for item in "$@"; do
    "$fn" "$item" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
      wait -n
      running=$((running - 1))
    fi
  done
  wait
}
