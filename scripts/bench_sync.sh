#!/usr/bin/env bash
# The sync analysis of a two-hour audio track beside its floor, in one run:
# decoding the same track alone to the same 8 kHz mono samples (ffmpeg -f null,
# on one thread, then on as many as it likes), each with its time and peak
# memory. The track (AC-3 stereo at 48 kHz, espeak-ng lines under pink noise)
# and its subtitle (late by 2.5 s) are made once in the work dir.
# A shorter track of the same kind shows whether memory grows with length.
# Usage: bench_sync.sh SYNC_TRACK_BINARY [WORK_DIR]
set -euo pipefail
player=$1
work=${2:-$(dirname "$player")/sync-media}
mkdir -p "$work"
for tool in espeak-ng ffmpeg /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "($tool is missing: skipped)"; exit 0; }
done

# Speech that does not repeat within the track: three loops of espeak-ng lines,
# 60, 47 and 71 s long, laid over each other; the SRT holds every line's time.
loops="60:0@1000,1@20000,2@40000 47:3@5000,4@21000,5@33000 71:6@11000,7@50000"
make_track() { # seconds name
  local seconds=$1 name=$2
  [ -s "$work/$name.mka" ] && return
  local lines=("The train leaves at seven." "Nobody told me the bridge was closed."
    "We waited for hours in the rain." "The letter came too late." "Then we walk, it is not far."
    "Tomorrow we drive back to the city." "Do you think he will come back?" "I would not count on it.")
  local i=0
  for line in "${lines[@]}"; do
    espeak-ng -w "$work/l$i.wav" "$line"
    i=$((i + 1))
  done
  local inputs=() mixes="" k=0
  for loop in $loops; do
    local period=${loop%%:*} filter="" inputs_here=() mix="" j=0
    for item in $(tr , ' ' <<<"${loop#*:}"); do
      inputs_here+=(-i "$work/l${item%@*}.wav")
      filter+="[$j:a]adelay=${item#*@}|${item#*@}[d$j];"
      mix+="[d$j]"
      j=$((j + 1))
    done
    ffmpeg -nostdin -loglevel error -y "${inputs_here[@]}" -filter_complex \
      "${filter}${mix}amix=inputs=$j:normalize=0,apad=whole_dur=$period,atrim=0:$period[a]" -map '[a]' -ar 22050 \
      "$work/loop$k.wav"
    inputs+=(-stream_loop -1 -i "$work/loop$k.wav")
    mixes+="[$k:a]"
    k=$((k + 1))
  done
  ffmpeg -nostdin -loglevel error -y "${inputs[@]}" -f lavfi -i "anoisesrc=c=pink:a=0.01:r=22050" \
    -filter_complex "${mixes}[$k:a]amix=inputs=$((k + 1)):duration=first:normalize=0,atrim=0:$seconds[a]" \
    -map '[a]' -ar 48000 -ac 2 -c:a ac3 -b:a 192k -t "$seconds" "$work/$name.mka"
}
make_srt() { # seconds file (every line's time, shifted by 2.5 s)
  python3 - "$1" "$2" "$loops" <<'PY'
import sys, wave
seconds, out, loops = int(sys.argv[1]), sys.argv[2], sys.argv[3]
work = out.rsplit("/", 1)[0]
def sound(i):  # where the line's sound lies in its WAV, ms
    with wave.open(f"{work}/l{i}.wav") as w:
        frames = w.readframes(w.getnframes())
    loud = [k for k in range(0, len(frames) // 2) if abs(int.from_bytes(frames[2 * k:2 * k + 2], "little", signed=True)) > 300]
    return loud[0] * 1000 // 22050, loud[-1] * 1000 // 22050
cues = []
for loop in loops.split():
    period, items = loop.split(":")
    for item in items.split(","):
        line, at = (int(x) for x in item.split("@"))
        first, last = sound(line)
        for start in range(0, seconds * 1000, int(period) * 1000):
            if start + at + last < seconds * 1000:
                cues.append((start + at + first + 2500, start + at + last + 2500, line))
def stamp(ms):
    return "%02d:%02d:%02d,%03d" % (ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000)
with open(out, "w") as f:
    for n, (a, b, line) in enumerate(sorted(cues), 1):
        f.write(f"{n}\n{stamp(a)} --> {stamp(b)}\nline {line}\n\n")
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
