#!/usr/bin/env python3
"""get skips a video whose container already holds a subtitle track in the
language asked for, as it skips one with a subtitle beside it; the videos are
made with ffmpeg."""
import ctypes
import ctypes.util
import os
import shutil
import subprocess
import tempfile

import cli_support

CUE = "1\n00:00:00,000 --> 00:00:01,000\nHello\n\n"


def make_video(path, track=None):
    """A one-second video; with track (container codec, language or None) a subtitle track too."""
    folder = os.path.dirname(path)
    args = ["ffmpeg", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "color=c=black:s=16x16:d=1:r=5"]
    if track:
        cue = os.path.join(folder, "cue.srt")
        with open(cue, "w") as f:
            f.write(CUE)
        codec, language = track
        args += ["-i", cue, "-map", "0:v", "-map", "1:s", "-c:s", codec]
        if language:
            args += ["-metadata:s:s:0", f"language={language}"]
    subprocess.run(args + ["-c:v", "mpeg4", path], check=True, timeout=60)


def loaded_file(library):
    """The path of the file the dynamic loader gives for a library name such as "avformat"."""
    soname = ctypes.util.find_library(library)
    ctypes.CDLL(soname)
    with open("/proc/self/maps") as maps:
        for line in maps:
            path = line.split()[-1]
            if os.path.basename(path).startswith(soname):
                return os.path.realpath(path)
    raise AssertionError(f"{soname} is not mapped")


def without_file(path):
    """The command words that run a command in a mount namespace of its own
    where path reads as an empty file; None when no namespace can be made."""
    words = ["unshare", "--mount", "--propagation", "private"] + (["--map-root-user"] if os.geteuid() else [])
    probe = subprocess.run(words + ["true"], capture_output=True, timeout=30)
    if probe.returncode != 0:
        return None
    return words + ["sh", "-c", f'mount --bind /dev/null "$0" && exec "$@"', path]


class Tracks(cli_support.ProgramTest):
    @classmethod
    def setUpClass(cls):
        cls.videos = tempfile.mkdtemp(prefix="lvsf-tracks-")
        for name, track in [("english.mkv", ("srt", "eng")), ("plain.mkv", None),
                            ("french.mp4", ("mov_text", "fre")), ("unnamed.mkv", ("srt", None))]:
            make_video(os.path.join(cls.videos, name), track)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.videos)

    def test_a_track_in_the_language_asked_for_skips_it(self):
        cases = [  # video, options, lines (language asked, what happened)
            ("english.mkv", ["--lang", "en"], {"": "skipped (has a subtitle track in en)"}),
            ("english.mkv", ["--lang", "eng"], {"": "skipped (has a subtitle track in eng)"}),
            ("english.mkv", ["--lang", "en", "--force"], {"": "written as english.en.srt"}),
            ("english.mkv", ["--lang", "en,fr"], {"en": "skipped (has a subtitle track in en)",
                                                  "fr": "written as english.fr.srt"}),
            ("english.mkv", ["--lang", "de"], {"": "not found"}),
            ("plain.mkv", ["--lang", "en"], {"": "written as plain.en.srt"}),
            ("french.mp4", ["--lang", "fr"], {"": "skipped (has a subtitle track in fr)"}),
            ("french.mp4", ["--lang", "en"], {"": "written as french.en.srt"}),
            ("unnamed.mkv", ["--lang", "en"], {"": "written as unnamed.en.srt"}),
        ]
        for name, options, lines in cases:
            with self.subTest(video=name, options=options):
                video = os.path.join(self.dir, name)
                shutil.copy(os.path.join(self.videos, name), video)
                r = self.run_program("get", video, *options, "--offline", cli_support.OFFLINE,
                                     "--providers", "subhub")
                out = r.stdout.decode()
                for language, line in lines.items():
                    label = f" ({language})" if language else ""
                    self.assertIn(f"[1/1] {name}{label}: {line}", out, r.stderr)
                written = sorted(n for n in os.listdir(self.dir) if n.endswith(".srt"))
                self.assertEqual(written, sorted(line.split()[2] for line in lines.values()
                                                 if line.startswith("written")))
                for n in written + [name]:
                    os.remove(os.path.join(self.dir, n))

    def test_without_libavformat_get_says_so_once_and_goes_on(self):
        prefix = without_file(loaded_file("avformat"))
        if prefix is None:
            self.skipTest("no mount namespace can be made here")
        for name in ("english.mkv", "french.mp4"):
            shutil.copy(os.path.join(self.videos, name), self.dir)
        os.remove(self.video)
        r = cli_support.run_program(["get", self.dir, "--lang", "en,fr", "--offline", cli_support.OFFLINE,
                                     "--providers", "subhub"], self.home, text=True, prefix=prefix)
        self.assertEqual(r.returncode, 0, r.stderr)
        notes = [line for line in r.stderr.splitlines() if "subtitle tracks inside videos are not checked" in line]
        self.assertEqual(len(notes), 1, r.stderr)
        self.assertIn("libavformat.so.", notes[0])
        for line in ("english.mkv (en): written as english.en.srt", "french.mp4 (fr): written as french.fr.srt"):
            self.assertIn(line, r.stdout)

    def test_only_a_track_check_loads_libavformat(self):
        offline = ["--offline", cli_support.OFFLINE]
        cases = [  # arguments, whether libavformat is loaded
            (["--help"], False), (["hash", self.video], False), (["search", "--query", "x", *offline], False),
            (["lyrics", "Song", *offline, "-o", "-"], False),
            (["get", self.video, "--lang", "en", *offline, "--providers", "subhub"], True),
        ]
        for args, loaded in cases:
            with self.subTest(args=args):
                # The loader's own trace of the files it maps.
                r = self.run_program(*args, env={"LD_DEBUG": "files"})
                self.assertEqual(b"libavformat" in r.stderr, loaded)


if __name__ == "__main__":
    cli_support.main()
