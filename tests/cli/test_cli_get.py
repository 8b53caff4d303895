#!/usr/bin/env python3
"""get as a batch tool: the language asked for, the next result after a
refused download, writes that lose nothing, names people use, remote and
folder inputs, and providers that stall."""
import json
import os
import stat

import cli_support
from cli_support import SRT, VIDEO_NAME, loopback, server_log, srt_url, stremio_host

STEM = VIDEO_NAME[:-4]


class Get(cli_support.ProgramTest):
    def get(self, *args, offline=None, prefix=(), stdout=None):
        return cli_support.run_program(["get", *args, "--offline", offline, "--providers", "subhub"]
                                       if offline else ["get", *args], self.home, text=True,
                                       prefix=prefix, stdout=stdout)

    def languages_offline(self):
        """A hub ranking a result of unknown language first, then English, then French."""
        download = {"base64String": "MQ0KMDA6MDA6MDEsMjAwIC0tPiAwMDowMDowMywwMDANCkhpDQo=",
                    "extension": ".srt"}
        return self.hub_results([{"fileName": "x.srt", "language": ""},
                                 {"fileName": "e.srt", "language": "eng"},
                                 {"fileName": "f.srt", "language": "fre"}], download)

    def test_the_language_asked_for_is_the_language_written(self):
        offline = self.languages_offline()
        cases = [  # --lang, subtitles there before, names written, text in the lines
            ("fr", [], ["fr"], "written as"),
            ("fre", [], ["fr"], "written as"),
            ("de,fr", [], ["fr"], "(de): not found"),
            ("en,fr", [], ["en", "fr"], "(fr): written as"),
            ("en,fr", ["en"], ["en", "fr"], "(en): skipped (has a subtitle in en)"),
            ("de", [], ["und"], "of unknown language: no result in de"),
            (None, [], ["en"], "written as"),
        ]
        for lang, there, written, text in cases:
            with self.subTest(lang=lang, there=there):
                for name in os.listdir(self.dir):
                    if name.endswith(".srt"):
                        os.remove(os.path.join(self.dir, name))
                for code in there:
                    with open(os.path.join(self.dir, f"{STEM}.{code}.srt"), "w") as f:
                        f.write("mine")
                r = self.get(self.video, *(["--lang", lang] if lang else []), offline=offline)
                self.assertIn(text, r.stdout)
                got = sorted(n[len(STEM) + 1:-4] for n in os.listdir(self.dir) if n.endswith(".srt"))
                self.assertEqual(got, sorted(written), r.stdout + r.stderr)
                self.assertEqual(r.returncode, 1 if "not found" in text else 0, r.stderr)
        r = self.get(self.video, "--lang", "fr", "--pick", "0", "--force", offline=offline)
        self.assertIn(f"written as {STEM}.und.srt", r.stdout)

    def test_a_refused_download_moves_to_the_next_result_of_its_language(self):
        with loopback() as base:
            cases = [  # the results' download answers, what is written, lines on stderr
                ([(f"{base}/status/403", "eng"), (f"{base}/status/200?body=", "eng"),
                  (f"{base}/status/404", "fre"), (srt_url(base), "eng")], SRT, 2),
                ([(f"{base}/status/406", "eng"), (f"{base}/status/404", "eng"),
                  (f"{base}/status/200?body=", "eng"), (srt_url(base), "eng")], None, 2),
            ]
            for subtitles, written, skipped in cases:
                with self.subTest(written=written):
                    target = os.path.join(self.dir, f"{STEM}.en.srt")
                    r = self.get(self.video, "--imdb", "tt7654321", "--lang", "en", "--providers",
                                 "stremio-osdb", "--host", stremio_host(base, subtitles))
                    self.assertEqual(r.stderr.count("skipped:"), skipped, r.stderr)
                    self.assertIn("result 0 (stremio-osdb, 0.srt) skipped: stremio-osdb download: HTTP 4",
                                  r.stderr)
                    self.assertIn("; trying the next", r.stderr)
                    if written:
                        self.assertEqual(r.returncode, 0, r.stderr)
                        with open(target, newline="") as f:
                            self.assertEqual(f.read(), written)
                        os.remove(target)
                    else:
                        self.assertEqual(r.returncode, 1, r.stderr)
                        self.assertIn("failed: stremio-osdb download: empty body", r.stderr)
                        self.assertFalse(os.path.exists(target))
            tried = [e["path"] for e in server_log(base) if not e["path"].startswith("/status/200?body=%7B")]
            self.assertEqual(len(tried), 6, tried)  # three downloads a run, a fourth never tried

    def test_a_failed_write_leaves_the_old_subtitle_whole(self):
        big = "".join(f"{i}\r\n00:00:01,000 --> 00:00:02,000\r\nLine {i} of a long subtitle\r\n\r\n"
                      for i in range(1, 400))
        limited = ["bash", "-c", 'ulimit -f 4 && exec "$@"', "limited"]
        target = os.path.join(self.dir, f"{STEM}.en.srt")
        with loopback() as base:
            host = stremio_host(base, [(srt_url(base, big), "eng")])
            for force, before in [(["--force"], "mine"), ([], None)]:
                with self.subTest(force=force):
                    if before:
                        with open(target, "w") as f:
                            f.write(before)
                    elif os.path.exists(target):
                        os.remove(target)
                    r = self.get(self.video, "--imdb", "tt7654321", "--providers", "stremio-osdb",
                                 "--host", host, *force, prefix=limited)
                    self.assertEqual(r.returncode, 4, r.stderr)
                    self.assertIn("File too large", r.stderr)
                    if before:
                        with open(target) as f:
                            self.assertEqual(f.read(), before)
                    else:
                        self.assertFalse(os.path.exists(target))
                    self.assertEqual(sorted(os.listdir(self.dir)),
                                     sorted(["home", VIDEO_NAME] + ([os.path.basename(target)] if before else [])))
            r = self.get(self.video, "--imdb", "tt7654321", "--providers", "stremio-osdb",
                         "--host", host, "--force")
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(target, newline="") as f:
                self.assertEqual(f.read(), big)

    def test_two_videos_of_a_run_never_write_one_name(self):
        self.make_videos(["Season 1/01.mkv", "Season 2/01.mkv"])
        seasons = [os.path.join(self.dir, f"Season {n}") for n in (1, 2)]
        subs = os.path.join(self.dir, "subs")
        os.mkdir(subs)
        r = self.get(*seasons, "--output-dir", subs, offline=cli_support.OFFLINE)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(sorted(os.listdir(subs)), ["Season 1", "Season 2"])
        self.assertEqual(os.listdir(os.path.join(subs, "Season 2")), ["01.en.srt"])

        videos = [os.path.join(s, "01.mkv") for s in seasons]
        for force in [[], ["--force"]]:
            with self.subTest(force=force):
                r = self.get(*videos, "--output-dir", subs, *force, offline=cli_support.OFFLINE)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn("[1/2] 01.mkv: written as 01.en.srt", r.stdout)
                self.assertIn(f"[2/2] 01.mkv: failed: {subs}/01.en.srt was written for {videos[0]} in this run",
                              r.stderr)
                os.remove(os.path.join(subs, "01.en.srt"))

    def test_a_failure_to_write_standard_output_is_exit_4(self):
        with open("/dev/full", "w") as full:
            for args in [["search", "--query", "tide", "--offline", cli_support.OFFLINE, "--providers", "subhub"],
                         ["get", self.video, "--offline", cli_support.OFFLINE, "--providers", "subhub"]]:
                with self.subTest(command=args[0]):
                    r = cli_support.run_program(args, self.home, text=True, stdout=full)
                    self.assertEqual(r.returncode, 4, r.stderr)
                    self.assertIn("cannot write to standard output: No space left on device", r.stderr)

    def test_subtitles_there_under_the_names_people_use(self):
        cases = [  # name part after the stem, --lang, skipped
            ("EN.srt", "en", True), ("ENG.srt", "en", True), ("en.SRT", "en", True),
            ("eng.ass", "eng", True), ("en.vtt", "en", True), ("en.sbv", "en", True),
            ("en-us.srt", "en", True), ("fra.srt", "fr", True), ("fre.srt", "fr", True),
            ("FR.ttml", "fre", True), ("deu.srt", "de", True), ("ger.srt", "de", True),
            ("pt-br.srt", "pt-BR", True), ("pt_BR.srt", "pob", True), ("pt.srt", "pt-BR", False),
            ("pt-br.srt", "pt", False), ("fr.srt", "en", False), ("en.mkv", "en", False),
            ("english.srt", "en", True), ("French.srt", "en", False), ("x.en.srt", "en", False),
            ("br_pt.srt", "pt-BR", True), ("br.srt", "pt-BR", False),
            # as media servers write them
            ("en.sdh.srt", "en", True), ("en.hi.srt", "en", True), ("en.cc.srt", "en", True),
            ("EN.SDH.srt", "eng", True), ("English.srt", "en", True), ("pt-BR.sdh.srt", "pt-BR", True),
            ("French.srt", "fr", True), ("French.default.ass", "fre", True), ("en.forced.srt", "en", False),
            ("forced.en.srt", "en", False), ("en.sdh.forced.srt", "en", False), ("hi.srt", "hi", True),
            ("hi.srt", "en", False), ("en.hi.srt", "hi", False), ("en.sdh.x.srt", "en", False),
            ("und.srt", "fr", True), ("srt", "fr", False),
            # without --lang any subtitle but a forced one
            ("srt", None, True), ("fr.srt", None, True), ("en.forced.srt", None, False),
        ]
        for part, lang, skipped in cases:
            with self.subTest(part=part, lang=lang):
                there = os.path.join(self.dir, f"{STEM}.{part}")
                with open(there, "w") as f:
                    f.write("mine")
                r = self.get(self.video, *(["--lang", lang] if lang else []), "--pick", "0",
                             offline=cli_support.OFFLINE)
                self.assertEqual("skipped (has a subtitle" in r.stdout, skipped, r.stdout + r.stderr)
                for name in os.listdir(self.dir):
                    if name.startswith(STEM + "."):
                        if name != VIDEO_NAME:
                            os.remove(os.path.join(self.dir, name))

    def test_a_remote_video_that_is_not_there_fails_with_its_status(self):
        with loopback(self.dir) as base:
            for url, status in [(f"{base}/files/missing.mkv", 404), (f"{base}/status/403", 403)]:
                with self.subTest(status=status):
                    start = len(server_log(base))
                    r = self.get(url, "--providers", "subhub", "--host", f"subhub={base}/echo")
                    self.assertEqual(r.returncode, 1, r.stderr)
                    searched = cli_support.run_program(["search", url, "--providers", "subhub", "--host",
                                                        f"subhub={base}/echo"], self.home, text=True)
                    self.assertEqual(searched.returncode, 1, searched.stderr)
                    self.assertEqual(searched.stderr, f"lvsubfetch: {url}: the server answered HTTP {status}\n")
                    self.assertIn(f"failed: the server answered HTTP {status}\n", r.stderr)
                    self.assertNotIn("search", r.stderr)
                    asked = [e["path"] for e in server_log(base)[start:]]
                    self.assertFalse([p for p in asked if p.startswith("/echo")], asked)

    def test_folder_walks_name_videos_by_their_path_and_tell_what_was_unreadable(self):
        self.make_videos(["Show/Season 1/01.mkv", "Show/Season 2/01.mkv", "Show/Extras/a.mkv"])
        extras = os.path.join(self.dir, "Show", "Extras")
        os.chmod(extras, 0)
        self.addCleanup(os.chmod, extras, stat.S_IRWXU)
        prefix = []
        if os.geteuid() == 0:
            # Root reads any folder; in a user namespace of its own it reads none it does not map.
            os.chown(extras, 4242, 4242)
            prefix = ["unshare", "--user", "--map-root-user"]
        subs = os.path.join(self.dir, "subs")
        os.mkdir(subs)
        r = self.get(os.path.join(self.dir, "Show"), "--recursive", "--output-dir", subs,
                     offline=cli_support.OFFLINE, prefix=prefix)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn(f"{extras}: Permission denied; the videos in it are left out", r.stderr)
        self.assertIn("[1/2] Season 1/01.mkv: written as 01.en.srt", r.stdout)
        self.assertIn("[2/2] Season 2/01.mkv: written as 01.en.srt", r.stdout)
        self.assertTrue(os.path.isfile(os.path.join(subs, "Show", "Season 2", "01.en.srt")))

    def test_a_provider_that_stalls_is_left_out_after_its_first_stall(self):
        self.make_videos(["batch/a.mkv", "batch/b.mkv", "batch/c.mkv"])
        with loopback(routes=cli_support.OFFLINE) as base:
            r = self.get(os.path.join(self.dir, "batch"), "--imdb", "tt7654321", "--timeout", "3",
                         "--providers", "stremio-osdb,subhub", "--host", f"stremio-osdb={base}/stall/30",
                         "--host", f"subhub={base}/api/hub")
            stalls = [e for e in server_log(base) if e["path"].startswith("/stall/")]
        self.assertEqual(len(stalls), 1, r.stderr)
        self.assertEqual(r.stderr.count("stremio-osdb gave no answer in 3 s; it is left out"), 1, r.stderr)
        for line in ["[2/3] b.mkv: written as b.en.srt", "[3/3] c.mkv: written as c.en.srt"]:
            self.assertIn(line, r.stdout)

    def test_a_stalled_first_provider_leaves_the_others_their_time_in_the_same_search(self):
        # Shooter is asked before the hub in the fixed order; every provider is asked at once.
        self.make_videos(["batch/a.mkv", "batch/b.mkv", "batch/c.mkv"])
        with loopback(routes=cli_support.OFFLINE) as base:
            r = self.get(os.path.join(self.dir, "batch"), "--imdb", "tt7654321", "--timeout", "3",
                         "--providers", "shooter,subhub", "--host", f"shooter={base}/stall/30",
                         "--host", f"subhub={base}/api/hub")
            stalls = [e for e in server_log(base) if e["path"].startswith("/stall/")]
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(len(stalls), 1, r.stderr)
        self.assertEqual(r.stderr.count("shooter gave no answer in 3 s; it is left out for the rest of the run"), 1,
                         r.stderr)
        for line in ["[1/3] a.mkv: written as a.en.srt", "[2/3] b.mkv: written as b.en.srt",
                     "[3/3] c.mkv: written as c.en.srt"]:
            self.assertIn(line, r.stdout)

    def test_when_no_provider_is_left_the_run_says_so_once_and_ends(self):
        self.make_videos([f"batch/{n}.mkv" for n in "abcd"])
        cases = [  # providers, base URL paths, the reason told
            ("subhub", {"subhub": "/status/500"}, "subhub is down (HTTP 500)"),
            ("shooter,stremio-osdb", {"shooter": "/status/500"},
             "shooter is down (HTTP 500); the others asked cannot search by what the videos give"),
        ]
        for providers, hosts, reason in cases:
            with self.subTest(providers=providers), loopback() as base:
                hosted = [w for name, path in hosts.items() for w in ("--host", f"{name}={base}{path}")]
                r = self.get(os.path.join(self.dir, "batch"), "--providers", providers, *hosted)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertEqual(r.stderr.count("lvsubfetch: no provider left for this run: " + reason + "\n"), 1,
                                 r.stderr)
                self.assertNotIn("search_ex:", r.stderr)
                self.assertNotIn("[2/4]", r.stdout + r.stderr)
                self.assertIn("4 videos: 0 written, 0 skipped, 0 not found, 4 failed", r.stdout)
                # The first video's search was the only one sent.
                self.assertEqual(len(server_log(base)), 1)

    def test_a_language_code_means_the_same_to_the_search_and_the_name(self):
        for code in ["br_pt", "pb", "pt-BR", "pob"]:
            with self.subTest(code=code):
                r = self.get(self.video, "--lang", code, "--offline", cli_support.OFFLINE, "--providers",
                             "osdb-rest", "--rest-key", "k", "--verbose")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn("subtitles?languages=pt-br&", r.stderr)  # never Breton's "br"
                self.assertIn(f"written as {STEM}.pt-BR.", r.stdout)
                for name in os.listdir(self.dir):
                    if name.startswith(STEM + ".pt-BR."):
                        os.remove(os.path.join(self.dir, name))

    def test_hearing_impaired_and_match_choices(self):
        keys = ["--rest-key", "demo-rest-key", "--subdl-key", "demo-subdl-key", "--rest-user", "demo-user",
                "--rest-password", "demo pass!"]
        cases = [  # --lang, choices, provider written (None: nothing)
            ("en", [], "osdb-rest"), ("en", ["--hi"], "osdb-rest"), ("en", ["--no-hi"], "osdb-rest"),
            ("fr", [], "stremio-osdb"), ("fr", ["--hi"], "subhub"), ("fr", ["--no-hi"], "stremio-osdb"),
            ("fr", ["--match", "imdb"], "stremio-osdb"), ("fr", ["--match", "hash"], "shooter"),
            ("fr", ["--match", "imdb", "--hi"], "stremio-osdb"), ("fr", ["--match", "any", "--hi"], "subhub"),
            ("pt-BR", ["--hi"], "subdl"), ("pt-BR", ["--match", "imdb", "--no-hi"], "osdb-rest"),
            ("pt-BR", ["--match", "hash"], "osdb-rest"),
        ]
        for lang, choices, provider in cases:
            with self.subTest(lang=lang, choices=choices):
                r = self.get(self.video, "--imdb", "tt7654321", "--lang", lang, *choices, "--force", "--json",
                             "--offline", cli_support.OFFLINE, "--providers",
                             "stremio-osdb,osdb-rest,subdl,shooter,osdb,subhub", *keys)
                line = json.loads(r.stdout.splitlines()[0])
                self.assertEqual(line["provider"], provider, r.stdout + r.stderr)
                self.assertEqual(r.returncode, 0, r.stderr)
        for choices, message in [(["--hi", "--no-hi"], "--hi and --no-hi exclude each other"),
                                 (["--match", "best"], "--match takes hash, imdb or any")]:
            r = self.get(self.video, *choices, "--offline", cli_support.OFFLINE)
            self.assertEqual(r.returncode, 2)
            self.assertIn(message, r.stderr)
        r = cli_support.run_program(["search", "--query", "x", "--hi"], self.home, text=True)
        self.assertEqual(r.returncode, 2)
        self.assertIn("search does not take --hi", r.stderr)


if __name__ == "__main__":
    cli_support.main()
