#!/usr/bin/env bash
# Runs bench/mpv_first_subtitle.py (the mpv plugin's path, then the rounds):
# mpv with the plugin in one network namespace, the hub's server and a server
# that never answers in another, across a link that delays each direction by
# LVSF_BENCH_MPV_DELAY_MS (default 13: a new connection's request answers
# after two round trips, about 50 ms). Needs root.
set -euo pipefail
plugin=$(realpath "$1")
rounds=${2:-10}
cd "$(dirname "$0")/.."
delay=${LVSF_BENCH_MPV_DELAY_MS:-13}
source scripts/delayed_link.sh # work, pids and the exit trap
delayed_link_up mpv$$ "$work" "$delay"

# The loopback server in the server namespace; its URL in $served. (Not in a
# subshell: the server stops when its parent does.)
serve() { # name, then server options
  local name=$1
  shift
  ip netns exec "$link_server" python3 tests/support/http_server.py --bind 0.0.0.0 --idle 1800 "$@" \
    >"$work/$name.port" 2>"$work/$name.log" &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$work/$name.port" ] && break; sleep 0.1; done
  served="http://10.199.0.2:$(head -1 "$work/$name.port")"
}
serve hub --routes demo/offline
hub=$served
serve stalled
stalled=$served
echo "-- the mpv plugin's first subtitle across a link delayed ${delay} ms each way"
python3 bench/mpv_first_subtitle.py "$plugin" "$hub" "$stalled" "$rounds" ip netns exec "$link_client"
