#!/usr/bin/env bash
# The sync analysis of a two-hour audio track beside its floor, in one run:
# decoding the same track alone to the same 8 kHz mono samples (ffmpeg -f null,
# on one thread, then on as many as it likes), each with its time and peak
# memory. The track (AC-3 stereo at 48 kHz, speech of espeak-ng looped with
# pauses, under pink noise) and its subtitle are made once in the build dir.
# A shorter track of the same kind shows whether memory grows with length.
# Usage: bench_sync.sh SYNC_TRACK_BINARY [WORK_DIR]
set -euo pipefail
player=$1
work=${2:-$(dirname "$player")/sync-media}
mkdir -p "$work"
for tool in espeak-ng ffmpeg /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "($tool is missing: skipped)"; exit 0; }
done

# One minute of speech: eight lines at known times; the SRT repeats them every minute.
make_track() { # seconds name
  local seconds=$1 name=$2
  [ -s "$work/$name.mka" ] && return
  local lines=("The train leaves at seven." "Nobody told me the bridge was closed."
    "We waited for hours in the rain." "The letter came too late." "Then we walk, it is not far."
    "Tomorrow we drive back to the city." "Do you think he will come back?" "I would not count on it.")
  local filter="" inputs=() i=0
  for line in "${lines[@]}"; do
    espeak-ng -w "$work/l$i.wav" "$line"
    inputs+=(-i "$work/l$i.wav")
    filter+="[$i:a]adelay=$((i * 7000 + 1000))|$((i * 7000 + 1000))[d$i];"
    i=$((i + 1))
  done
  local mix=""
  for j in $(seq 0 $((i - 1))); do mix+="[d$j]"; done
  ffmpeg -nostdin -loglevel error -y "${inputs[@]}" -filter_complex \
    "${filter}${mix}amix=inputs=$i:normalize=0,apad=whole_dur=60,atrim=0:60[a]" -map '[a]' -ar 22050 "$work/minute.wav"
  ffmpeg -nostdin -loglevel error -y -stream_loop -1 -i "$work/minute.wav" \
    -f lavfi -i "anoisesrc=c=pink:a=0.01:r=22050" \
    -filter_complex "[0:a][1:a]amix=inputs=2:duration=first:normalize=0,atrim=0:$seconds[a]" \
    -map '[a]' -ar 48000 -ac 2 -c:a ac3 -b:a 192k -t "$seconds" "$work/$name.mka"
}
make_srt() { # seconds file (the cues of every minute, shifted by 2.5 s)
  python3 - "$1" "$2" <<'PY'
import subprocess, sys, wave
seconds, out = int(sys.argv[1]), sys.argv[2]
work = out.rsplit("/", 1)[0]
lengths = []
for i in range(8):
    with wave.open(f"{work}/l{i}.wav") as w:
        lengths.append(w.getnframes() * 1000 // w.getframerate())
def stamp(ms):
    return "%02d:%02d:%02d,%03d" % (ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000)
with open(out, "w") as f:
    n = 1
    for minute in range(seconds // 60):
        for i, length in enumerate(lengths):
            start = minute * 60000 + i * 7000 + 1000 + 2500
            f.write(f"{n}\n{stamp(start)} --> {stamp(start + length)}\nline {i}\n\n")
            n += 1
PY
}

measure() { # label command...
  local label=$1
  shift
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >"$work/out.txt" 2>"$work/err.txt" || {
    cat "$work/err.txt"; return 1; }
  read -r seconds kib <"$work/time.txt"
  printf '%-44s %7.2f s  %6d MiB peak  %s\n' "$label" "$seconds" $((kib / 1024)) "$(head -c 120 "$work/out.txt")"
}

for length in 7200 1800; do
  make_track $length "track$length"
  make_srt $length "$work/track$length.srt"
  track="$work/track$length.mka"
  echo "-- $((length / 60)) minutes of AC-3 stereo 48 kHz"
  measure "decode to 8 kHz mono, 1 thread (floor)" \
    ffmpeg -nostdin -loglevel error -threads 1 -i "$track" -vn -ac 1 -ar 8000 -f f32le -y /dev/null
  measure "decode to 8 kHz mono, threads as ffmpeg likes" \
    ffmpeg -nostdin -loglevel error -i "$track" -vn -ac 1 -ar 8000 -f f32le -y /dev/null
  measure "sync_video + sync_fit_bytes" "$player" "$track" "$work/track$length.srt"
done
