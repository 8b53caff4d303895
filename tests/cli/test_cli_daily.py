#!/usr/bin/env python3
"""get as a media library's daily job runs it: repeated runs over what they
wrote, trees with a NAS's and a desktop's leftovers, folders it cannot write,
full disks, one video reached twice, empty files, JSON lines for jq, dry runs,
the memory of searches that found nothing and language alternatives.

Run as  test_cli_daily.py PROGRAM OFFLINE_DIR HTTP_SERVER_SCRIPT APPEAR_SHIM."""
import json
import os
import shutil
import stat
import subprocess
import sys

import cli_support
from cli_support import SRT, VIDEO_NAME, loopback, server_log, srt_url, stremio_host

STEM = VIDEO_NAME[:-4]
SHIM = None
# A download of a subtitle that names no language, so the result's own stays.
DOWNLOAD = {"base64String": "MQ0KMDA6MDA6MDEsMjAwIC0tPiAwMDowMDowMywwMDANCkhpDQo=", "extension": ".srt"}


class Daily(cli_support.ProgramTest):
    def get(self, *args, offline=None, prefix=(), env=None):
        extra = ["--offline", offline, "--providers", "subhub"] if offline else []
        return cli_support.run_program(["get", *args, *extra], self.home, env=env, text=True, prefix=prefix)

    def hub(self, *languages):
        """An offline hub with a result in each language, in that order ("" unknown)."""
        return self.hub_results([{"fileName": f"{code or 'x'}.srt", "language": code} for code in languages],
                                DOWNLOAD)

    def subtitles(self, folder=None):
        folder = folder or self.dir
        return sorted(n for n in os.listdir(folder) if n.endswith(".srt"))

    def clear_subtitles(self):
        for name in self.subtitles():
            os.remove(os.path.join(self.dir, name))

    def test_a_repeated_run_writes_nothing_new_and_fails_nothing(self):
        cases = [  # --lang, the hub's results, what the first run writes, exit code of every run
            (None, ["eng"], [f"{STEM}.en.srt"], 0),
            (None, [""], [f"{STEM}.und.srt"], 0),
            ("zh-TW", ["", "eng"], [f"{STEM}.und.srt"], 0),
            ("pt-BR,en", ["", "eng"], [f"{STEM}.en.srt"], 1),
            ("pt-BR,en", [""], [f"{STEM}.und.srt"], 0),
            ("fr,en", ["eng", "fre"], [f"{STEM}.en.srt", f"{STEM}.fr.srt"], 0),
        ]
        for lang, results, written, code in cases:
            with self.subTest(lang=lang, results=results):
                self.clear_subtitles()
                offline = self.hub(*results)
                args = [self.video, *(["--lang", lang] if lang else [])]
                first = self.get(*args, offline=offline)
                self.assertEqual(first.returncode, code, first.stdout + first.stderr)
                self.assertEqual(self.subtitles(), written, first.stdout)
                for again in range(2):
                    r = self.get(*args, offline=offline)
                    self.assertEqual(r.returncode, code, r.stdout + r.stderr)
                    self.assertEqual(self.subtitles(), written, r.stdout)
                    self.assertNotIn("written", r.stdout)
                    self.assertNotIn("failed", r.stderr)
                    self.assertIn("skipped", r.stdout)

    def test_a_repeated_run_over_a_folder_skips_every_video(self):
        self.make_videos(["Show/Season 1/01.mkv", "Show/Season 1/02.mkv", "Show/Movie (2019) [1080p]/M.mkv"])
        show = os.path.join(self.dir, "Show")
        first = self.get(show, "--recursive", offline=cli_support.OFFLINE)
        self.assertEqual(first.returncode, 0, first.stderr)
        self.assertIn("3 videos: 3 written, 0 skipped", first.stdout)
        again = self.get(show, "--recursive", offline=cli_support.OFFLINE)
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertIn("3 videos: 0 written, 3 skipped, 0 not found, 0 failed", again.stdout)

    def test_a_walk_leaves_out_hidden_system_and_sample_files(self):
        taken = ["Movie.mkv", "Show/01.mkv", "Sampler.mkv", "Samples.Of.Life.mkv", "Show/Extras/making-of.mkv"]
        junk = ["._Movie.mkv", ".@__thumb/a.mkv", ".Trash-1000/files/b.mkv", "@eaDir/c.mkv",
                "$RECYCLE.BIN/d.mkv", "lost+found/e.mkv", "Sample/f.mkv", "Show/sample/g.mkv",
                "Movie-sample.mkv", "sample.mkv", "Show/01.Sample.mkv", "sample-01.mkv"]
        lib = os.path.join(self.dir, "lib")
        self.make_videos([os.path.join("lib", n) for n in taken + junk])
        r = self.get(lib, "--recursive", "--dry-run", "--verbose", "--json", offline=cli_support.OFFLINE)
        self.assertEqual(r.returncode, 0, r.stderr)
        names = [json.loads(line).get("name") for line in r.stdout.splitlines()[:-1]]
        self.assertEqual(names, sorted(taken), r.stdout)
        self.assertIn(f"{lib}: left out 3 hidden, 3 system folders, 6 samples", r.stderr)
        # Named on the command line, a video is taken whatever its name.
        for name in ["._Movie.mkv", "sample.mkv", ".@__thumb/a.mkv"]:
            with self.subTest(name=name):
                r = self.get(os.path.join(lib, name), "--dry-run", offline=cli_support.OFFLINE)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn("would search and write", r.stdout)

    def test_nothing_is_fetched_that_cannot_be_written(self):
        if shutil.which("unshare") is None:
            self.skipTest("unshare is missing")
        shelf = os.path.join(self.dir, "shelf")
        self.make_videos(["shelf/a.mkv", "shelf/b.mkv"])
        os.chmod(shelf, 0o555)
        self.addCleanup(os.chmod, shelf, stat.S_IRWXU)
        prefix = []
        if os.geteuid() == 0:
            # Root writes any folder; in a user namespace of its own it writes none it does not map.
            os.chown(shelf, 4242, 4242)
            prefix = ["unshare", "--user", "--map-root-user"]
        with loopback() as base:
            host = stremio_host(base, [(srt_url(base), "eng")])
            r = self.get(shelf, "--imdb", "tt7654321", "--providers", "stremio-osdb", "--host", host,
                         prefix=prefix)
            asked = server_log(base)
        self.assertEqual(asked, [])
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn(f"[1/2] a.mkv: failed: cannot write in {shelf}: Permission denied; "
                      "--output-dir DIR writes the subtitles elsewhere", r.stderr)
        # A read-only file system (a share mounted so, here a read-only bind) likewise.
        os.chmod(shelf, stat.S_IRWXU)
        if os.geteuid() == 0:
            os.chown(shelf, 0, 0)
        read_only = ["unshare", "--user", "--map-root-user", "--mount", "sh", "-c",
                     'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec "$@"', shelf]
        if subprocess.run(read_only + ["true"], capture_output=True).returncode == 0:
            with loopback() as base:
                r = self.get(shelf, "--imdb", "tt7654321", "--providers", "stremio-osdb", "--host",
                             stremio_host(base, [(srt_url(base), "eng")]), prefix=read_only)
                asked = server_log(base)
            self.assertEqual(asked, [])
            self.assertIn(f"[2/2] b.mkv: failed: cannot write in {shelf}: Read-only file system; "
                          "--output-dir DIR writes the subtitles elsewhere", r.stderr)
            subs = os.path.join(self.dir, "subs")
            os.mkdir(subs)
            with loopback() as base:
                r = self.get(shelf, "--imdb", "tt7654321", "--providers", "stremio-osdb", "--host",
                             stremio_host(base, [(srt_url(base), "eng")]), "--output-dir", subs, prefix=read_only)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(sorted(os.listdir(os.path.join(subs, "shelf"))), ["a.en.srt", "b.en.srt"])
        # A name taken by something that is no subtitle fails before the search too.
        os.mkdir(os.path.join(self.dir, f"{STEM}.en.srt"))
        with loopback() as base:
            r = self.get(self.video, "--lang", "en", "--imdb", "tt7654321", "--providers", "stremio-osdb",
                         "--host", stremio_host(base, [(srt_url(base), "eng")]))
            asked = server_log(base)
        self.assertEqual(asked, [])
        self.assertEqual(r.returncode, 3, r.stderr)
        self.assertIn(f"{STEM}.en.srt exists and is not a regular file", r.stderr)

    def test_a_full_disk_stops_the_run(self):
        if shutil.which("unshare") is None or subprocess.run(
                ["unshare", "--user", "--map-root-user", "--mount", "true"], capture_output=True).returncode:
            self.skipTest("no user and mount namespaces to mount a small tmpfs in")
        self.make_videos([f"batch/{n:02}.mkv" for n in range(1, 6)])
        full = os.path.join(self.dir, "full")
        os.mkdir(full)
        # A 64 KiB tmpfs filled up but for a few bytes, mounted over full for the run alone.
        fill = ('mount -t tmpfs -o size=64k tmpfs "$0" && '
                'head -c 65000 /dev/zero > "$0/filler" 2>/dev/null; exec "$@"')
        prefix = ["unshare", "--user", "--map-root-user", "--mount", "sh", "-c", fill, full]
        with loopback() as base:
            big = srt_url(base, SRT * 400)
            for json_lines in [[], ["--json"]]:
                with self.subTest(json=json_lines):
                    start = len(server_log(base))
                    r = self.get(os.path.join(self.dir, "batch"), "--imdb", "tt7654321", "--providers",
                                 "stremio-osdb", "--host", stremio_host(base, [(big, "eng")]), "--output-dir",
                                 full, *json_lines, prefix=prefix)
                    asked = server_log(base)[start:]
                    self.assertEqual(r.returncode, 4, r.stdout + r.stderr)
                    self.assertEqual(len(asked), 2, asked)  # one search, one download
                    self.assertIn("No space left on device", r.stdout + r.stderr)
                    self.assertIn("stopped: no space left to write; the other 4 videos are not searched",
                                  r.stderr)
                    if json_lines:
                        summary = json.loads(r.stdout.splitlines()[-1])["summary"]
                        self.assertEqual((summary["failed"], summary["stopped"]),
                                         (1, "no space left to write; the other 4 videos are not searched"))
                    else:
                        self.assertIn("5 videos: 0 written, 0 skipped, 0 not found, 1 failed; "
                                      "stopped: no space left to write", r.stdout)

    def test_one_video_is_searched_once_however_it_is_reached(self):
        self.make_videos(["a/M.mkv", "a/N.mkv"])
        os.symlink(os.path.join(self.dir, "a", "M.mkv"), os.path.join(self.dir, "link.mkv"))
        folder = os.path.join(self.dir, "a")
        cases = [  # operands, searched, lines saying so
            ([folder, os.path.join(folder, "M.mkv")], 2, ["[3/3] M.mkv: skipped (already done in this run, as [1/3])"]),
            (["a/M.mkv", "./a/M.mkv", "a//M.mkv"], 1, ["[2/3] M.mkv: skipped (already done in this run, as [1/3])",
                                                      "[3/3] M.mkv: skipped (already done in this run, as [1/3])"]),
            (["link.mkv", "a/M.mkv"], 1, ["[2/2] M.mkv: skipped (already done in this run, as [1/2])"]),
        ]
        for operands, searched, lines in cases:
            with self.subTest(operands=operands):
                for name in os.listdir(folder):
                    if name.endswith(".srt"):
                        os.remove(os.path.join(folder, name))
                for name in self.subtitles():
                    os.remove(os.path.join(self.dir, name))
                r = cli_support.run_program(["get", *operands, "--offline", cli_support.OFFLINE, "--providers",
                                             "subhub"], self.home, text=True, cwd=self.dir)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertEqual(r.stdout.count("written as"), searched, r.stdout)
                for line in lines:
                    self.assertIn(line, r.stdout)

    def test_json_lines_name_the_video_and_the_language(self):
        self.make_videos(["s1/Movie.mkv", "s2/Movie.mkv"])
        paths = [os.path.join(self.dir, s, "Movie.mkv") for s in ("s1", "s2")]
        offline = self.hub("eng", "fre")
        for lang, per_video in [("en", ["en"]), ("fr,en", ["fr", "en"]), (None, [None])]:
            with self.subTest(lang=lang):
                r = self.get(*paths, *(["--lang", lang] if lang else []), "--json", "--force", offline=offline)
                self.assertEqual(r.returncode, 0, r.stderr)
                lines = [json.loads(line) for line in r.stdout.splitlines()]
                self.assertEqual([(e["path"], e["lang"]) for e in lines[:-1]],
                                 [(p, code) for p in paths for code in per_video])
                self.assertEqual({e["name"] for e in lines[:-1]}, {"Movie.mkv"})
                summary = lines[-1]["summary"]
                self.assertEqual((summary["videos"], summary["written"], summary["subtitles_written"]),
                                 (2, 2, 2 * len(per_video)))

    def test_a_file_too_short_for_a_hash_is_searched_by_name(self):
        empty = os.path.join(self.dir, "Empty.Movie.mkv")
        open(empty, "wb").close()
        short = os.path.join(self.dir, "Short.Movie.mkv")
        cli_support.write_video(short, 1000)
        with loopback() as base:
            for video, hashed in [(empty, False), (short, False), (self.video, True)]:
                with self.subTest(video=os.path.basename(video)):
                    start = len(server_log(base))
                    r = self.get(video, "--providers", "osdb-rest", "--rest-key", "k", "--host",
                                 f"osdb-rest={base}/echo")
                    asked = json.dumps(server_log(base)[start:])
                    self.assertEqual(hashed, self.hashes(video)["osdb"] in asked, asked)
                    self.assertNotIn("0000000000000000", asked)
                    self.assertIn("query=" if not hashed else "moviehash=", asked)
                    self.assertEqual("too short for a video's hash; searching by name" in r.stderr, not hashed)
                    # search goes by the same rule
                    start = len(server_log(base))
                    r = cli_support.run_program(["search", video, "--providers", "osdb-rest", "--rest-key", "k",
                                                 "--host", f"osdb-rest={base}/echo"], self.home, text=True)
                    self.assertEqual(hashed, self.hashes(video)["osdb"] in json.dumps(server_log(base)[start:]))

    def test_a_dry_run_searches_downloads_and_writes_nothing(self):
        self.make_videos(["dry/a.mkv", "dry/b.mkv"])
        folder = os.path.join(self.dir, "dry")
        with open(os.path.join(folder, "b.en.srt"), "w") as f:
            f.write("mine")
        with loopback() as base:
            r = self.get(folder, "--lang", "en,pt-BR|pt", "--dry-run", "--imdb", "tt7654321", "--providers",
                         "stremio-osdb", "--host", stremio_host(base, [(srt_url(base), "eng")]))
            asked = server_log(base)
        self.assertEqual(asked, [])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(sorted(os.listdir(folder)), ["a.mkv", "b.en.srt", "b.mkv"])
        for line in ["[1/2] a.mkv (en): would search and write a.en.srt",
                     "[1/2] a.mkv (pt-BR|pt): would search and write a.pt-BR.srt, else a.pt.srt",
                     "[2/2] b.mkv (en): skipped (has a subtitle in en)",
                     "[2/2] b.mkv (pt-BR|pt): would search and write b.pt-BR.srt, else b.pt.srt",
                     "2 videos: 0 written, 0 skipped, 0 not found, 0 failed, 2 to search"]:
            self.assertIn(line, r.stdout)

    def test_a_search_that_found_nothing_is_not_asked_again_too_soon(self):
        cache = os.path.join(self.dir, "cache")
        env = {"XDG_CACHE_HOME": cache}
        memory = os.path.join(cache, "lvsubfetch", "nothing-found")
        with loopback() as base:
            host = stremio_host(base, [])
            def run(*extra):
                start = len(server_log(base))
                r = self.get(self.video, "--lang", "en", "--imdb", "tt7654321", "--providers", "stremio-osdb",
                             "--host", host, *extra, env=env)
                return r, len(server_log(base)) - start
            cases = [  # options, searches asked, exit code, text in the line
                ([], 1, 1, "not found"),
                ([], 0, 0, "skipped (nothing found on "),
                (["--retry-after", "12h"], 0, 0, "searched again after --retry-after"),
                (["--no-cache"], 1, 1, "not found"),
                (["--retry-after", "0"], 1, 1, "not found"),
                (["--lang", "fr"], 1, 1, "not found"),
                (["--lang", "fr"], 0, 0, "skipped (nothing found on "),
            ]
            for extra, searches, code, text in cases:
                with self.subTest(extra=extra):
                    r, asked = run(*extra)
                    self.assertEqual((asked, r.returncode), (searches, code), r.stdout + r.stderr)
                    self.assertIn(text, r.stdout)
                    self.assertEqual(os.listdir(os.path.dirname(memory)), ["nothing-found"])
            for broken in ["garbage\n", "lvsubfetch nothing-found 1\nnot a line\n", "\x00\xff"]:
                with self.subTest(broken=broken):
                    with open(memory, "w", encoding="latin-1") as f:
                        f.write(broken)
                    r, asked = run()
                    self.assertEqual((asked, r.returncode), (1, 1), r.stderr)
                    self.assertIn(f"lvsubfetch: warning: {memory}: line ", r.stderr)
                    self.assertIn("the file is ignored", r.stderr)
                    r, asked = run()
                    self.assertEqual((asked, r.returncode), (0, 0), r.stderr)
                    self.assertNotIn("warning", r.stderr)
            # A memory it cannot keep is a warning, not a failure.
            shutil.rmtree(cache)
            with open(cache, "w") as f:
                f.write("a file where the folder would be")
            r, asked = run()
            self.assertEqual((asked, r.returncode), (1, 1), r.stderr)
            self.assertIn("the searches that found nothing are not kept", r.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.home, ".cache")))
        for args, message in [(["get", self.video, "--retry-after", "1w"], "--retry-after takes a time such as"),
                              (["search", "--query", "x", "--dry-run"], "search does not take --dry-run"),
                              (["search", "--query", "x", "--no-cache"], "search does not take --no-cache")]:
            with self.subTest(args=args):
                r = cli_support.run_program(args, self.home, text=True)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(message, r.stderr)

    def test_language_alternatives_take_the_first_that_has_a_result(self):
        cases = [  # the hub's results, written
            (["por", "eng"], ["pt", "en"]),
            (["por", "pob", "eng"], ["pt-BR", "en"]),
            (["eng"], ["en"]),
        ]
        for results, written in cases:
            with self.subTest(results=results):
                self.clear_subtitles()
                offline = self.hub(*results)
                r = self.get(self.video, "--lang", "pt-BR|pt,en", offline=offline)
                self.assertEqual(self.subtitles(), sorted(f"{STEM}.{code}.srt" for code in written), r.stdout)
                again = self.get(self.video, "--lang", "pt-BR|pt,en", offline=offline)
                self.assertEqual(again.returncode, r.returncode, again.stderr)
                self.assertNotIn("written", again.stdout)
        r = cli_support.run_program(["search", self.video, "--lang", "pt-BR|pt,en", "--offline", cli_support.OFFLINE,
                                     "--providers", "subhub"], self.home, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        r = self.get(self.video, "--lang", "pt-BR|xx", offline=cli_support.OFFLINE)
        self.assertEqual(r.returncode, 2)
        self.assertIn("--lang: the language table has no code xx", r.stderr)

    def test_repeated_languages_count_once_in_the_order_given(self):
        offline = self.hub("eng", "fre", "ger")
        cases = [  # --lang, the labels of the lines in order
            ("en,eng,EN", []),
            ("fr,en,fre", ["fr", "en"]),
            ("de,fr", ["de", "fr"]),
            ("fr,de", ["fr", "de"]),
        ]
        for lang, labels in cases:
            with self.subTest(lang=lang):
                r = self.get(self.video, "--lang", lang, "--force", offline=offline)
                self.assertEqual(r.returncode, 0, r.stderr)
                lines = r.stdout.splitlines()
                self.assertEqual(len(lines), max(1, len(labels)), r.stdout)
                for line, label in zip(lines, labels):
                    self.assertIn(f"{VIDEO_NAME} ({label}): written as {STEM}.{label}.srt", line)

    def test_lines_follow_the_order_of_the_languages_when_some_are_skipped(self):
        offline = self.hub("eng", "fre", "ger")
        with open(os.path.join(self.dir, f"{STEM}.fr.srt"), "w") as f:
            f.write("mine")
        r = self.get(self.video, "--lang", "de,fr,en", "--json", offline=offline)
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = [json.loads(line) for line in r.stdout.splitlines()[:-1]]
        self.assertEqual([(e["lang"], e["outcome"]) for e in lines],
                         [("de", "written"), ("fr", "skipped"), ("en", "written")])

    def test_trying_the_next_is_never_said_of_the_last_candidate(self):
        with loopback() as base:
            cases = [  # download answers, "trying the next" lines
                ([f"{base}/status/404"], 0),
                ([f"{base}/status/404", f"{base}/status/403"], 1),
                ([f"{base}/status/404", f"{base}/status/403", f"{base}/status/410", f"{base}/status/404"], 2),
            ]
            for urls, told in cases:
                with self.subTest(results=len(urls)):
                    r = self.get(self.video, "--imdb", "tt7654321", "--lang", "en", "--providers", "stremio-osdb",
                                 "--host", stremio_host(base, [(u, "eng") for u in urls]))
                    self.assertEqual(r.returncode, 1, r.stderr)
                    self.assertEqual(r.stderr.count("; trying the next"), told, r.stderr)
                    self.assertIn("failed: stremio-osdb download: HTTP 4", r.stderr)

    def test_the_final_rename_never_replaces_a_file_that_appeared_meanwhile(self):
        target = os.path.join(self.dir, f"{STEM}.en.srt")
        # The shim makes target, as another program would, once the subtitle's bytes are on disk.
        env = {"LD_PRELOAD": SHIM, "LVSF_TEST_APPEAR": target}
        if "ASAN_OPTIONS" in os.environ:
            # The sanitizer's runtime need not come first for a shim that only makes a file.
            env["ASAN_OPTIONS"] = os.environ["ASAN_OPTIONS"] + ":verify_asan_link_order=0"
        r = self.get(self.video, offline=cli_support.OFFLINE, env=env)
        self.assertEqual(r.returncode, 3, r.stderr)
        self.assertIn(f"{target} appeared while writing; it is left alone", r.stderr)
        with open(target) as f:
            self.assertEqual(f.read(), "theirs")
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(["home", VIDEO_NAME, os.path.basename(target)]))


if __name__ == "__main__":
    SHIM = os.path.abspath(sys.argv.pop(4))
    cli_support.main()
