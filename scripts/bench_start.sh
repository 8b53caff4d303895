#!/usr/bin/env bash
# Times the program's start beside curl's in one hyperfine run: --help, hash
# of a local video, and search and lyrics answered from the offline demo
# directory, each next to `curl --version`. Takes the program's path; the
# options after it go to hyperfine.
set -euo pipefail
program=$(realpath "$1")
shift
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
video=$work/The.Tide.Keeper.2019.1080p.BluRay.x264-GRP.mkv
head -c 200000 /dev/urandom >"$video"
offline=demo/offline
# An empty home: no settings file changes what runs.
export HOME=$work XDG_CONFIG_HOME=$work/config
hyperfine --warmup 20 -N "${@:---min-runs=200}" \
  -n curl "curl --version" \
  -n help "$program --help" \
  -n hash "$program hash $video" \
  -n search "$program search --query Tide --offline $offline --quiet" \
  -n lyrics "$program lyrics 海阔天空 Beyond --offline $offline -o -"
