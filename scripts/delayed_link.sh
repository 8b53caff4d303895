# Sourced by the network benchmarks: a client and a server namespace joined
# through a third that delays each direction, as a long link would:
# client veth - bridge - tap A - vde hub - wirefilter - tap B - bridge - server veth.
#   delayed_link_up TAG WORK DELAY_MS
# makes the namespaces TAG-c (10.199.0.1), TAG-s (10.199.0.2) and TAG-l, with
# the vde socket, pid file and logs in WORK, and sets link_client,
# link_server and link_pids (processes to stop);
#   delayed_link_delay MS    sets another delay, both directions;
#   delayed_link_down        stops it all and removes the namespaces.
# Sourcing it also makes the benchmark's folder, work, and the list pids of
# processes it starts; on exit both are stopped and removed with the link.
# Needs root, vde_switch and wirefilter.

work=$(mktemp -d)
pids=()
delayed_link_cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  delayed_link_down
  rm -rf "$work"
}
trap delayed_link_cleanup EXIT

delayed_link_up() { # tag work delay_ms
  link_tag=$1 link_work=$2
  link_client=$1-c link_server=$1-s link_ns=$1-l
  link_pids=()
  local ns
  for ns in "$link_server" "$link_client" "$link_ns"; do
    ip netns add "$ns"
    ip -n "$ns" link set lo up
  done
  ip link add c0 netns "$link_client" type veth peer name lc netns "$link_ns"
  ip link add s0 netns "$link_server" type veth peer name ls netns "$link_ns"
  ip -n "$link_client" addr add 10.199.0.1/24 dev c0
  ip -n "$link_server" addr add 10.199.0.2/24 dev s0
  ip netns exec "$link_ns" vde_switch --daemon --hub --tap tapa --sock "$link_work/vde" \
    --pidfile "$link_work/vde.pid" </dev/null >"$link_work/vde.log" 2>&1
  mkfifo "$link_work/wirefilter.in"
  ip netns exec "$link_ns" wirefilter -v "$link_work/vde:tap://tapb" -d "$3" <"$link_work/wirefilter.in" \
    >"$link_work/wirefilter.log" 2>&1 &
  link_pids+=($!)
  exec 3>"$link_work/wirefilter.in" # wirefilter runs while its console stays open
  local _ side bridge veth tap dev
  for _ in $(seq 50); do ip -n "$link_ns" link show tapb >/dev/null 2>&1 && break; sleep 0.1; done
  for side in "bc lc tapa" "bs ls tapb"; do
    read -r bridge veth tap <<<"$side"
    ip -n "$link_ns" link add "$bridge" type bridge
    ip -n "$link_ns" link set "$veth" master "$bridge"
    ip -n "$link_ns" link set "$tap" master "$bridge"
    for dev in "$bridge" "$veth" "$tap"; do ip -n "$link_ns" link set "$dev" up; done
  done
  ip -n "$link_client" link set c0 up
  ip -n "$link_server" link set s0 up
}

delayed_link_delay() { # ms
  echo "delay $1" >&3 # wirefilter's console: both directions
  sleep 1
}

delayed_link_down() {
  [ -n "${link_tag:-}" ] || return 0
  exec 3>&- || true
  local p ns
  for p in "${link_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -f "$link_work/vde.pid" ] && kill "$(cat "$link_work/vde.pid")" 2>/dev/null || true
  for ns in "$link_server" "$link_client" "$link_ns"; do ip netns del "$ns" 2>/dev/null || true; done
}
