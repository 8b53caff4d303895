#!/usr/bin/env python3
"""sync and get --sync on videos whose speech lies at known times: the offset
found, the shifted copy written, the candidate that fits chosen, and the
failures told. Skipped, saying why, where espeak-ng or ffmpeg is missing or the
library answers that it cannot measure speech."""
import base64
import json
import os
import shutil
import sys
import tempfile
import unittest

import cli_support

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import speech_media  # noqa: E402
from speech_media import LINES, OTHER_LINES, shifted, srt, srt_times  # noqa: E402

SKIP_CODE = 77
TOLERANCE_MS = 100
MEDIA = None  # the videos and their speech's cues, made once for every test


class Media:
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="lvsf-sync-")
        self.mkv = os.path.join(self.dir, "speech.mkv")
        self.cues = speech_media.make_speech_video(self.mkv)
        self.mp4_noise = os.path.join(self.dir, "speech-noise.mp4")
        speech_media.make_speech_video(self.mp4_noise, extra_audio="anoisesrc=a=0.02:c=pink")
        self.other_cues = [(s, s + 1.6, t) for s, _, t in OTHER_LINES]
        self.silent = os.path.join(self.dir, "silent.mkv")
        speech_media.make_silent_video(self.silent)


def why_cannot_measure(program, home):
    """"" when the program measures speech here, else the reason."""
    reason = speech_media.why_cannot_make()
    if reason:
        return "no speech to measure: " + reason
    folder = tempfile.mkdtemp()
    try:
        video, subtitle = os.path.join(folder, "v.mkv"), os.path.join(folder, "v.srt")
        speech_media.make_speech_video(video, LINES[:3], length=12)
        with open(subtitle, "w") as f:
            f.write(srt([(1.0, 2.0, "a")]))
        r = cli_support.run_program(["sync", video, subtitle, "--json"], home, text=True)
        if r.returncode != 0 and "LVSF_ERR_NO_IO" in r.stderr:
            return "the library cannot measure speech (lvsubfetch_sync_video): " + r.stderr.strip()
        return ""
    finally:
        shutil.rmtree(folder)


class SyncTest(cli_support.ProgramTest):
    def subtitle(self, name, text, encoding="utf-8"):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(text.encode(encoding) if isinstance(text, str) else text)
        return path

    def sync(self, video, subtitle, *args):
        return cli_support.run_program(["sync", video, subtitle, *args], self.home, text=True, timeout=120)

    def assertOffset(self, offset_ms, expected_ms):
        self.assertLessEqual(abs(offset_ms - expected_ms), TOLERANCE_MS, (offset_ms, expected_ms))

    def assertLinedUp(self, text, cues):
        """Every cue of SRT text within the tolerance of the speech's own times."""
        times = srt_times(text)
        self.assertEqual(len(times), len(cues))
        for (start, end), (want_start, want_end, _) in zip(times, cues):
            self.assertLessEqual(abs(start - want_start) * 1000, TOLERANCE_MS, (start, want_start))
            self.assertLessEqual(abs(end - want_end) * 1000, TOLERANCE_MS, (end, want_end))


class Sync(SyncTest):
    def test_offset_and_fit_of_subtitles_early_late_and_of_another_film(self):
        cases = [  # video, the subtitle's cues, the offset expected (ms), whether it fits
            (MEDIA.mkv, MEDIA.cues, 0, True),
            (MEDIA.mkv, shifted(MEDIA.cues, 2.5), -2500, True),
            (MEDIA.mkv, shifted(MEDIA.cues, -7), 7000, True),
            (MEDIA.mp4_noise, shifted(MEDIA.cues, 2.5), -2500, True),
            (MEDIA.mkv, MEDIA.other_cues, None, False),
        ]
        for video, cues, offset, fitting in cases:
            with self.subTest(video=os.path.basename(video), first=cues[0][0], offset=offset):
                r = self.sync(video, self.subtitle("s.srt", srt(cues)), "--json")
                self.assertEqual(r.returncode, 0, r.stderr)
                fit = json.loads(r.stdout)
                self.assertEqual(sorted(fit), ["fits", "offset_ms", "ratio", "score"])
                self.assertIs(fit["fits"], fitting, fit)
                self.assertTrue(0 <= fit["score"] <= 1, fit)
                if offset is not None:
                    self.assertOffset(fit["offset_ms"], offset)
                    self.assertEqual(fit["ratio"], 1)

    def test_video_url_is_read_by_ranges(self):
        with cli_support.loopback(root=MEDIA.dir) as base:
            r = self.sync(base + "/files/speech.mkv", self.subtitle("s.srt", srt(shifted(MEDIA.cues, 2.5))),
                          "--json")
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertOffset(json.loads(r.stdout)["offset_ms"], -2500)
            reads = [dict(request["headers"]) for request in cli_support.server_log(base)
                     if "/files/" in request["path"]]
            self.assertTrue(reads)
            self.assertTrue(all(headers.get("Range", "").startswith("bytes=") for headers in reads), reads)

    def test_lines_tell_offset_ratio_and_score(self):
        r = self.sync(MEDIA.mkv, self.subtitle("s.srt", srt(shifted(MEDIA.cues, 2.5))))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, "")  # nothing of FFmpeg's own log
        lines = r.stdout.splitlines()
        self.assertEqual([line.split()[0] for line in lines], ["offset", "ratio", "score"])
        self.assertOffset(round(float(lines[0].split()[1]) * 1000), -2500)
        self.assertIn("(fits: at least", lines[2])

    def test_output_is_the_subtitle_shifted_with_all_else_kept(self):
        cases = [  # the subtitle's cues, what the line says
            (shifted(MEDIA.cues, 2.5), "shifted by -2."),
            (shifted(MEDIA.cues, 1.0, 25 / 23.976), "and scaled by 0.9"),  # timed for 25 fps, played at 23.976
            (shifted(MEDIA.cues, -7, 24 / 25), "and scaled by 1.04"),
        ]
        for cues, says in cases:
            with self.subTest(says=says, first=cues[0][0]):
                subtitle = srt(cues)
                out = os.path.join(self.dir, "fixed.srt")
                r = self.sync(MEDIA.mkv, self.subtitle("off.srt", subtitle), "-o", out, "--force")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn("wrote " + out, r.stdout)
                self.assertIn(says, r.stdout)
                with open(out, newline="") as f:
                    fixed = f.read()
                self.assertLinedUp(fixed, MEDIA.cues[-len(cues):])
                self.assertEqual([line for line in fixed.split("\r\n") if "-->" not in line],
                                 [line for line in subtitle.split("\r\n") if "-->" not in line])

    def test_output_is_written_atomically_and_not_over_a_file_without_force(self):
        subtitle = self.subtitle("late.srt", srt(shifted(MEDIA.cues, 2.5)))
        out = self.subtitle("fixed.srt", "kept")
        r = self.sync(MEDIA.mkv, subtitle, "-o", out)
        self.assertEqual(r.returncode, 3, r.stderr)
        with open(out) as f:
            self.assertEqual(f.read(), "kept")
        r = self.sync(MEDIA.mkv, subtitle, "-o", out, "--force")
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(out) as f:
            self.assertLinedUp(f.read(), MEDIA.cues)
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(["home", "fixed.srt", "late.srt",
                                                              cli_support.VIDEO_NAME]))

    def test_output_to_standard_output_leaves_the_lines_on_standard_error(self):
        r = self.sync(MEDIA.mkv, self.subtitle("late.srt", srt(shifted(MEDIA.cues, 2.5))), "-o", "-")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertLinedUp(r.stdout, MEDIA.cues)
        self.assertIn("offset  -2.", r.stderr)

    def test_subtitle_in_another_encoding_is_read(self):
        text = srt([(s + 2.5, e + 2.5, "Кто зажёг огонь на старом маяке?") for s, e, _ in MEDIA.cues])
        for encoding, note in [("cp1251", "converted from windows-1251"), ("utf-16", "converted from utf-16")]:
            with self.subTest(encoding=encoding):
                out = os.path.join(self.dir, encoding + ".srt")
                r = self.sync(MEDIA.mkv, self.subtitle("s.srt", text, encoding), "-o", out, "--json")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(note, r.stderr)
                self.assertOffset(json.loads(r.stdout)["offset_ms"], -2500)
                with open(out, encoding="utf-8", newline="") as f:
                    fixed = f.read()
                self.assertIn("Кто зажёг огонь", fixed)
                self.assertLinedUp(fixed, MEDIA.cues)

    def test_a_subtitle_that_does_not_fit_is_not_written(self):
        out = os.path.join(self.dir, "fixed.srt")
        r = self.sync(MEDIA.mkv, self.subtitle("other.srt", srt(MEDIA.other_cues)), "-o", out)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("does not fit the speech of", r.stderr)
        self.assertFalse(os.path.exists(out))


class Failures(SyncTest):
    def test_what_cannot_be_measured_is_told_with_its_exit_code(self):
        good = self.subtitle("good.srt", srt(MEDIA.cues))
        cases = [  # video, subtitle, extra options, exit code, on stderr
            (MEDIA.mkv, os.path.join(self.dir, "missing.srt"), [], 4, "missing.srt: No such file or directory"),
            (os.path.join(self.dir, "missing.mkv"), good, [], 4, "missing.mkv: No such file or directory"),
            (MEDIA.silent, good, [], 1, "silent.mkv: cannot measure its speech: "),
            (self.video, good, [], 4, "cannot measure its speech: "),  # random bytes: no container
            (MEDIA.mkv, self.subtitle("empty.srt", "no cues here\n"), [], 1, "empty.srt: cannot measure it: "),
            (MEDIA.mkv, good, ["--json", "-o", "-"], 2, "--json and -o - both want standard output"),
            (MEDIA.mkv, good, ["--pick", "1"], 2, "sync does not take --pick"),
        ]
        for video, subtitle, options, code, message in cases:
            with self.subTest(video=os.path.basename(video), subtitle=os.path.basename(subtitle), options=options):
                r = self.sync(video, subtitle, *options)
                self.assertEqual(r.returncode, code, r.stderr)
                self.assertIn(message, r.stderr)
                self.assertEqual(r.stdout, "")

    def test_ctrl_c_ends_the_reading_of_a_stalled_url(self):
        with cli_support.loopback() as base:
            result = cli_support.interrupt_at_stall(["sync", base + "/stall/60?bytes=2000&status=206",
                                                     self.subtitle("good.srt", srt(MEDIA.cues))],
                                                    base, self.home, timeout=10)
        self.assertEqual(result, (130, b"", b"lvsubfetch: interrupted\n"))

    def test_usage(self):
        r = cli_support.run_program(["sync", MEDIA.mkv], self.home, text=True)
        self.assertEqual(r.returncode, 2)
        self.assertIn("sync takes a VIDEO and a SUBTITLE", r.stderr)
        r = cli_support.run_program(["sync", "--help"], self.home, text=True)
        self.assertEqual(r.returncode, 0)
        self.assertIn("usage: lvsubfetch sync VIDEO|URL SUBTITLE", r.stdout)
        self.assertIn("-o, --output FILE", r.stdout)


class GetSync(SyncTest):
    """get --sync over three results of the hub, each serving its own subtitle."""

    def video_with_speech(self, source=None):
        path = os.path.join(self.dir, "Tide." + cli_support.VIDEO_NAME)
        shutil.copy(source or MEDIA.mkv, path)
        return path

    def three_results(self, subtitles):
        """An offline directory whose hub lists a result for each subtitle text,
        best-ranked first, and serves each its own."""
        search = json.dumps([{"selection": {"id": "hub-%d" % i, "fileName": "Tide.%d.srt" % i, "language": "eng",
                                            "downloadCount": 10 - i}} for i in range(len(subtitles))])
        files = {"hub-search.json": search}
        for i, text in enumerate(subtitles):
            files["hub-download-%d.json" % i] = json.dumps([{"base64String": base64.b64encode(text.encode()).decode(),
                                                              "extension": ".srt", "language": "eng"}])
        return self.offline_copy(files, routes_first=["POST  /api/hub  hub-%d  200  hub-download-%d.json" % (i, i)
                                                      for i in range(len(subtitles))])

    def get(self, video, offline, *args):
        return cli_support.run_program(["get", video, "--offline", offline, "--providers", "subhub", "--lang", "en",
                                        *args], self.home, text=True, timeout=180)

    def written(self, video):
        with open(video[:-4] + ".en.srt", newline="") as f:
            return f.read()

    def test_the_candidate_that_fits_wins_and_is_written_shifted(self):
        video = self.video_with_speech()
        offline = self.three_results([srt(MEDIA.other_cues), srt(shifted(MEDIA.cues, 2.5)),
                                      srt([(s + 30, e + 30, t) for s, e, t in MEDIA.other_cues])])
        r = self.get(video, offline, "--sync")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, "")
        self.assertIn("result 1 fits best of 3 measured", r.stdout)
        self.assertIn("shifted by -2.", r.stdout)
        self.assertLinedUp(self.written(video), MEDIA.cues)

    def test_json_line_carries_the_fit(self):
        video = self.video_with_speech()
        offline = self.three_results([srt(shifted(MEDIA.cues, -7))])
        r = self.get(video, offline, "--sync", "--json")
        self.assertEqual(r.returncode, 0, r.stderr)
        line = json.loads(r.stdout.splitlines()[0])
        self.assertEqual(line["outcome"], "written")
        self.assertTrue(line["sync"]["fits"])
        self.assertTrue(line["sync"]["shifted"])
        self.assertOffset(line["sync"]["offset_ms"], 7000)

    def test_a_subtitle_in_sync_is_written_as_it_came(self):
        video = self.video_with_speech()
        text = srt(MEDIA.cues)
        r = self.get(video, self.three_results([text, srt(MEDIA.other_cues)]), "--sync")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("; fits (score", r.stdout)
        self.assertIn("in sync (off by", r.stdout)
        self.assertEqual(self.written(video), text)

    def test_when_nothing_fits_or_nothing_can_be_measured_the_best_ranked_is_written(self):
        other = srt(MEDIA.other_cues)
        cases = [  # the video, what the line says
            (MEDIA.mkv, "none of 2 measured fits the speech"),
            (MEDIA.silent, "not measured: "),
        ]
        for source, says in cases:
            with self.subTest(video=os.path.basename(source)):
                video = self.video_with_speech(source)
                r = self.get(video, self.three_results([other, srt(shifted(MEDIA.other_cues, 9))]), "--sync",
                             "--force")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(says, r.stdout)
                self.assertIn("written as ranked", r.stdout)
                self.assertEqual(self.written(video), other)

    def test_without_sync_the_best_ranked_is_written_unmeasured(self):
        video = self.video_with_speech()
        late = srt(shifted(MEDIA.cues, 2.5))
        r = self.get(video, self.three_results([late, srt(MEDIA.cues)]))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn("measured", r.stdout)
        self.assertEqual(self.written(video), late)


def main():
    global MEDIA
    program, _, _ = cli_support.configure()
    speech_media.TOOL = os.path.abspath(sys.argv[4])
    home = tempfile.mkdtemp()
    try:
        reason = why_cannot_measure(program, home)
    finally:
        shutil.rmtree(home)
    if reason:
        print("SKIPPED: " + reason)
        sys.exit(SKIP_CODE)
    MEDIA = Media()
    try:
        result = unittest.main(module="__main__", argv=sys.argv[:1], verbosity=2, exit=False).result
    finally:
        shutil.rmtree(MEDIA.dir)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
