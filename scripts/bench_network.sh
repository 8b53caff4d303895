#!/usr/bin/env bash
# Runs bench_reuse (its path, then benchmark options) over HTTPS in network
# namespaces of its own: first with client and server on one loopback, then
# the search with its downloads across a link that delays each direction by
# LVSF_BENCH_DELAY_MS (default 20), then a player's search, every provider at
# once and in the fixed order, across links delayed by each of
# LVSF_BENCH_SEARCH_DELAYS_MS (default "25 100": round trips of 50 and 200 ms),
# with servers speaking TLS 1.3, then servers speaking TLS 1.2 at most; each
# beside the network's floor and curl processes sending the same requests at
# once. The machine's load is shown before each part. Namespace names start
# with LVSF_BENCH_TAG (default lvsfb).
# Each host name has a server process of its own, as each service has its
# own servers: the names resolve through a private /etc/hosts to addresses of
# the server namespace (10.199.0.2, .3, ...), each served by one
# tests/support/http_server.py; they share one request log, which the floor
# counts. A private system CA store adds the servers' fresh certificate, so
# the library runs with its own hosts and full verification. The servers'
# connections use cubic: with BBR (some machines' default) an answer of a few
# KB is paced out at several ms per 3 KB at these round trips, time that no
# round trip accounts for. Needs root.
set -euo pipefail
bench=$(realpath "$1")
shift
cd "$(dirname "$0")/.."
delay=${LVSF_BENCH_DELAY_MS:-20}
search_delays=${LVSF_BENCH_SEARCH_DELAYS_MS:-25 100}
system_ca=/etc/ssl/certs/ca-certificates.crt
hosts=(opensubtitles-v3.strem.io subs5.strem.io api.opensubtitles.com www.opensubtitles.com
       api.subdl.com dl.subdl.com www.shooter.cn api.opensubtitles.org subtitles.lumenoplayer.com
       files.test bench.test)

source scripts/delayed_link.sh # work, pids and the exit trap

# The certificate for every host name, the store that trusts it, the file to hash.
san=$(printf 'DNS:%s,' "${hosts[@]}")
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=lvsf-bench -addext "subjectAltName=${san%,}" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
cat "$system_ca" "$work/cert.pem" >"$work/ca.pem"
mkdir "$work/root"
truncate -s 1G "$work/root/video.bin"
addresses=()
for i in "${!hosts[@]}"; do addresses+=("10.199.0.$((i + 2))"); done
{
  echo "127.0.0.1 localhost"
  for i in "${!hosts[@]}"; do echo "${addresses[i]} ${hosts[i]}"; done
} >"$work/hosts"

delayed_link_up "${LVSF_BENCH_TAG:-lvsfb}$$" "$work" "$delay"
server=$link_server client=$link_client
for address in "${addresses[@]:1}"; do ip -n "$server" addr add "$address/24" dev s0; done

server_pids=() server_tls=
start_servers() { # the highest TLS version they speak
  [ "$server_tls" = "$1" ] && return
  local p address
  for p in "${server_pids[@]}"; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  server_pids=()
  : >"$work/records"
  for address in "${addresses[@]}"; do
    for _ in $(seq 50); do # until the old one's port is free
      rm -f "$work/port"
      ip netns exec "$server" python3 tests/support/http_server.py --tls "$work/cert.pem" "$work/key.pem" \
        --tls-max "$1" --routes demo/offline --root "$work/root" --bind "$address" --port 443 --idle 1800 \
        --records "$work/records" --congestion cubic >"$work/port" 2>>"$work/server.log" &
      p=$!
      for _ in $(seq 100); do [ -s "$work/port" ] || ! kill -0 "$p" 2>/dev/null && break; sleep 0.1; done
      [ -s "$work/port" ] && break
      sleep 0.2
    done
    server_pids+=("$p")
    pids+=("$p")
  done
  server_tls=$1
}
start_servers 1.3

in_namespace() { # namespace, then the command
  local ns=$1
  shift
  ip netns exec "$ns" sh -c 'mount --bind "$1" /etc/hosts && mount --bind "$2" "$3" && shift 3 && exec "$@"' \
    sh "$work/hosts" "$work/ca.pem" "$system_ca" env LVSF_BENCH_NETWORK=1 LVSF_BENCH_TLS="$tls" "$@"
}
load() { echo "   (load: $(uptime | sed 's/.*load average: //'))"; }
tls=1.3

echo "-- HTTPS on loopback"; load
in_namespace "$server" "$bench" --benchmark_filter=-SearchAtOnce "$@"
echo "-- HTTPS across a link delayed ${delay} ms each way"; load
in_namespace "$client" "$bench" --benchmark_filter=SearchAndDownloads "$@"
for tls in 1.3 1.2; do
  start_servers "$tls"
  for d in $search_delays; do
    delayed_link_delay "$d"
    echo "-- a player's search over TLS $tls across a link delayed ${d} ms each way"; load
    in_namespace "$client" "$bench" --benchmark_filter=SearchAtOnce "$@"
  done
done
