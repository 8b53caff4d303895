#!/usr/bin/env bash
# Times lvsubfetch get over a library of 200 videos against the loopback
# server (the demo's canned answers, over real HTTP), each case beside its
# reference in one hyperfine run, and counts the requests of one run of each:
#   a repeated run over what the first wrote, beside the first;
#   a full disk (a 64 KiB tmpfs, filled) beside a disk with room;
#   videos with nothing found, remembered, beside --no-cache.
# Usage: bench_cli_batch.sh PROGRAM [hyperfine options]
set -euo pipefail
program=$(realpath "$1")
shift
cd "$(dirname "$0")/.."
work=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/home" "$work/lib" "$work/full"
# Videos as ffmpeg makes them (the skip check reads their containers), each
# with bytes of its own after the clip so that every one has a hash of its own.
ffmpeg -v error -f lavfi -i testsrc=duration=2:size=64x64:rate=10 -c:v mpeg4 "$work/clip.mkv"
python3 - "$work/clip.mkv" "$work/lib" <<'PY'
import random, sys
clip = open(sys.argv[1], "rb").read()
for i in range(200):
    with open(f"{sys.argv[2]}/Show.S01E{i:03}.mkv", "wb") as f:
        f.write(clip + random.Random(i).randbytes(70000))
PY
coproc SERVER { exec python3 tests/support/http_server.py --idle 600 --routes demo/offline; }
server_pid=$SERVER_PID
read -r port <&"${SERVER[0]}"
base=http://127.0.0.1:$port
empty=$(python3 -c 'import urllib.parse; print(urllib.parse.quote("{\"subtitles\":[]}"))')

export HOME=$work/home XDG_CACHE_HOME=$work/cache
get=("$program" get "$work/lib" --imdb tt7654321 --lang en --quiet)
found=("${get[@]}" --providers subhub --host "subhub=$base/api/hub")
nothing=("${get[@]}" --providers stremio-osdb --host "stremio-osdb=$base/status/200?body=$empty&rest=")
# Each run gets a fresh tmpfs in namespaces of its own, filled but for a few bytes or left with room.
mounted=$work/mounted.sh
cat > "$mounted" <<'SH'
#!/bin/sh
# mounted.sh SIZE FILL DIR COMMAND...
exec unshare --user --map-root-user --mount sh -c \
  'mount -t tmpfs -o size=$1 tmpfs "$3" && head -c "$2" /dev/zero > "$3/filler"; shift 3; exec "$@"' \
  mounted "$@"
SH
chmod +x "$mounted"
q() { printf '%q ' "$@"; }

requests() { # the requests the server saw while COMMAND... ran
  local before after
  before=$(curl -s "$base/_log" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)))')
  "$@" >/dev/null 2>&1 || true
  after=$(curl -s "$base/_log" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)))')
  echo $((after - before))
}

echo "requests of one run of each case (200 videos):"
rm -f "$work/lib"/*.srt
echo "  first run:                 $(requests "${found[@]}")"
echo "  repeated run:              $(requests "${found[@]}")"
echo "  full disk:                 $(requests "$mounted" 64k 65000 "$work/full" "${found[@]}" --output-dir "$work/full")"
echo "  disk with room:            $(requests "$mounted" 64m 0 "$work/full" "${found[@]}" --output-dir "$work/full")"
rm -rf "$work/cache" "$work/lib"/*.srt
echo "  nothing found:             $(requests "${nothing[@]}")"
echo "  nothing found, remembered: $(requests "${nothing[@]}")"
echo "  nothing found, --no-cache: $(requests "${nothing[@]}" --no-cache)"

hyperfine --style basic -N --warmup 1 -i "$@" \
  --prepare "sh -c 'rm -f $work/lib/*.srt'" -n "first run" "$(q "${found[@]}")" \
  --prepare "true" -n "repeated run" "$(q "${found[@]}")"
hyperfine --style basic -N --warmup 1 -i "$@" \
  -n "disk with room" "$(q "$mounted" 64m 0 "$work/full" "${found[@]}" --output-dir "$work/full")" \
  -n "full disk" "$(q "$mounted" 64k 65000 "$work/full" "${found[@]}" --output-dir "$work/full")"
rm -f "$work/lib"/*.srt
"${nothing[@]}" >/dev/null 2>&1 || true
hyperfine --style basic -N --warmup 1 -i "$@" \
  -n "nothing found, --no-cache" "$(q "${nothing[@]}" --no-cache)" \
  -n "nothing found, remembered" "$(q "${nothing[@]}")"
