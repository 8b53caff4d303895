#!/usr/bin/env bash
# The main job: builds the library and its command-line program, makes a
# sample video and fetches its subtitle from all six providers through the
# offline transport (no network needed).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${LVSF_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel --target lvsubfetch_cli

work="$build/demo"
mkdir -p "$work"
video="$work/The.Tide.Keeper.2019.1080p.BluRay.x264-GRP.mkv"
# A stand-in video: 3 MiB of reproducible bytes.
python3 -c "import random,sys; r=random.Random(7); sys.stdout.buffer.write(r.randbytes(3*1024*1024))" >"$video"

echo "== lvsubfetch hash"
"$build/cli/lvsubfetch" hash "$video"
echo
echo "== lvsubfetch get (offline answers of all six subtitle providers)"
"$build/cli/lvsubfetch" get "$video" --force \
  --offline demo/offline --imdb tt7654321 --lang en,pt-br \
  --providers stremio-osdb,osdb-rest,subdl,shooter,osdb,subhub \
  --rest-key demo-rest-key --subdl-key demo-subdl-key \
  --rest-user demo-user --rest-password 'demo pass!'
subtitle=$(ls -t "$work" | grep -v '\.mkv$' | head -n 1)
echo
echo "== first lines of $subtitle"
head -n 8 "$work/$subtitle"
