"""Videos whose speech lies at known times, for the tests written in Python,
made by the support library's maker (speech_media.h) through its tool
tests/tools/speech_video, and subtitles timed from those times. Nothing is
stored; each test makes what it needs.

    speech_media.TOOL = path_of_speech_video
    cues = make_speech_video(path, LINES)      # the speech's own (start, end, text)
    text = srt(shifted(cues, 2.5))             # a subtitle 2.5 s late
"""
import os
import shutil
import subprocess
import tempfile

TOOL = None  # the speech_video tool
SKIP_CODE = 77  # its exit code when espeak-ng or ffmpeg cannot run

# Lines at irregular times, so that only one offset lines them up.
LINES = [
    (1.0, "en", "Who lit the fire in the old lighthouse?"),
    (5.5, "en", "Nobody has climbed those stairs in twenty years."),
    (9.0, "en", "Then we will look tonight."),
    (14.5, "en-us", "Bring the lantern and the long rope."),
    (17.0, "en", "The tide comes in at midnight."),
    (23.0, "de", "Wir gehen zusammen hinauf."),
    (26.5, "en", "Listen. Somebody is singing up there."),
    (33.0, "fr", "Il fait très froid ce soir."),
    (36.0, "en", "The door is open, and the light is moving."),
    (42.5, "en-us", "Stay close to me."),
    (45.0, "en", "It was only the wind in the broken window."),
    (51.5, "en", "Then who rang the bell?"),
]

# Another film: other words at other times.
OTHER_LINES = [
    (2.5, "en", "The train leaves at seven."),
    (4.5, "en", "Have you packed the maps?"),
    (12.0, "en", "All of them, and the spare compass."),
    (19.5, "en", "We cross the border before dawn."),
    (21.5, "en", "Keep your passport in your coat."),
    (30.0, "en", "The guard is asleep."),
    (38.5, "en", "Quietly now, through the gate."),
    (47.5, "en", "We made it."),
]


def why_cannot_make():
    """"" when videos with speech can be made here, else the reason."""
    folder = tempfile.mkdtemp()
    try:
        r = subprocess.run([TOOL, os.path.join(folder, "check.mkv"), "1"], input="", capture_output=True, text=True,
                           timeout=60)
    finally:
        shutil.rmtree(folder)
    return r.stderr.strip() if r.returncode == SKIP_CODE else ""


def make_speech_video(path, lines=LINES, length=56.0, extra_audio=None):
    """A video at path (mkv or mp4 by its extension) with each line of lines
    (start seconds, espeak-ng voice, text) spoken from its start, in silence
    elsewhere; extra_audio is an ffmpeg lavfi source laid under it
    ("anoisesrc=a=0.02"). Returns the cues of its speech: (start, end, text)
    in seconds."""
    spoken = subprocess.run([TOOL, path, "%g" % length] + ([extra_audio] if extra_audio else []),
                            input="".join("%d %s %s\n" % (round(start * 1000), voice, text)
                                          for start, voice, text in lines),
                            capture_output=True, text=True, check=True, timeout=180).stdout
    times = [tuple(int(ms) / 1000 for ms in row.split()) for row in spoken.splitlines()]
    return [(start, end, text) for (start, end), (_, _, text) in zip(times, lines)]


def make_silent_video(path, length=4.0):
    """A video without an audio track."""
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "color=c=black:s=64x48:r=25:d=%g" % length, "-c:v", "libx264", path],
                   check=True, timeout=60)


def shifted(cues, offset, ratio=1.0):
    """The cues with each time t moved to t * ratio + offset; those moved
    before the start are left out, as a subtitle made early lacks them."""
    moved = [(s * ratio + offset, e * ratio + offset, text) for s, e, text in cues]
    return [cue for cue in moved if cue[0] >= 0]


def _stamp(seconds):
    ms = max(0, round(seconds * 1000))
    return "%02d:%02d:%02d,%03d" % (ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000)


def srt(cues):
    """SRT text of the cues, CRLF lines as most subtitles have them."""
    return "".join("%d\r\n%s --> %s\r\n%s\r\n\r\n" % (i + 1, _stamp(s), _stamp(e), text)
                   for i, (s, e, text) in enumerate(cues))


def srt_times(text):
    """The (start, end) seconds of each cue of SRT text."""
    def seconds(stamp):
        h, m, rest = stamp.strip().replace(".", ",").split(":")
        s, ms = rest.split(",")
        return int(h) * 3600 + int(m) * 60 + int(s) + int(ms) / 1000
    return [tuple(seconds(part) for part in line.split("-->")) for line in text.splitlines() if "-->" in line]
