#!/usr/bin/env bash
# Builds and runs every benchmark (Release build). bench_download_heap prints
# the peak heap of each download form beside the subtitle's size (counters
# subtitle_MiB, peak_MiB, peak_x).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${LVSF_BENCH_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLVSF_BUILD_TESTS=ON -DLVSF_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --parallel
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  if [ "$(basename "$b")" = bench_reuse ]; then
    # Network namespaces of its own need root.
    if [ "$(id -u)" -eq 0 ]; then bash scripts/bench_network.sh "$b" "$@"; else echo "(needs root: skipped)"; fi
  else
    "$b" "$@"
  fi
done
echo "== sync: two hours of audio analysed beside decoding it alone"
bash scripts/bench_sync.sh "$build/bench/sync_track"
echo "== program start beside curl"
bash scripts/bench_start.sh "$build/cli/lvsubfetch"
echo "== the mpv plugin's first subtitle"
if [ ! -e "$build/mpv/lvsubfetch.so" ]; then
  echo "(no mpv headers: the plugin is not built)"
elif [ "$(id -u)" -eq 0 ]; then
  bash scripts/bench_mpv.sh "$build/mpv/lvsubfetch.so"
else
  echo "(needs root: skipped)"
fi
echo "== lvsubfetch get over 200 videos"
if [ -x "$build/cli/lvsubfetch" ] && command -v hyperfine >/dev/null && unshare --user --map-root-user --mount true 2>/dev/null; then
  bash scripts/bench_cli_batch.sh "$build/cli/lvsubfetch"
else
  echo "(needs the program, hyperfine, and user and mount namespaces: skipped)"
fi
