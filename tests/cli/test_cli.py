#!/usr/bin/env python3
"""The lvsubfetch program's commands against the bundled offline directory,
directories made from it, and the loopback server.

    test_cli.py PROGRAM OFFLINE_DIR HTTP_SERVER_SCRIPT
"""
import json
import os
import re
import shutil
import sys
import tempfile
import time
import unittest
import urllib.parse

import cli_support

OFFLINE = None
VIDEO_NAME = cli_support.VIDEO_NAME
write_video = cli_support.write_video
ALL_SIX = "stremio-osdb,osdb-rest,subdl,shooter,osdb,subhub"
KEYS = ["--rest-key", "demo-rest-key", "--subdl-key", "demo-subdl-key",
        "--rest-user", "demo-user", "--rest-password", "demo pass!"]


# A home without a settings file, so the developer's own never changes a result.
EMPTY_HOME = tempfile.mkdtemp(prefix="lvsubfetch-home-")


def run(*args, cwd=None, env=None):
    return cli_support.run_program(args, EMPTY_HOME, env, text=True, cwd=cwd)


REPLACEMENT = "\ufffd"


loopback = cli_support.loopback
server_log = cli_support.server_log


class Cli(cli_support.ProgramTest):
    def rows(self, out):
        """The result table's rows as lists of columns (header excluded)."""
        lines = out.split("\n\n")[0].splitlines()
        self.assertTrue(lines[0].startswith("#"), out)
        return [line.split() for line in lines[1:]]

    def test_hash(self):
        r = run("hash", self.video)
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = dict(line.split(None, 1) for line in r.stdout.splitlines())
        self.assertEqual(lines["size"], "200000")
        self.assertRegex(lines["opensubtitles"], r"^[0-9a-f]{16}$")
        self.assertRegex(lines["shooter"], r"^([0-9a-f]{32};){3}[0-9a-f]{32}$")

    def test_search_prints_ranked_table_and_statuses(self):
        r = run("search", self.video, "--offline", OFFLINE, "--imdb", "tt7654321",
                "--providers", ALL_SIX, *KEYS)
        self.assertEqual(r.returncode, 0, r.stderr)
        rows = self.rows(r.stdout)
        self.assertEqual([row[0] for row in rows], [str(i) for i in range(len(rows))])
        providers = {row[1] for row in rows}
        self.assertEqual(providers, set(ALL_SIX.split(",")))
        matches = [row[3] for row in rows]
        rank = {"hash": 0, "imdb": 1, "fulltext": 2, "unknown": 3}
        self.assertEqual(matches, sorted(matches, key=rank.get), r.stdout)
        statuses = r.stdout.split("\n\n")[1].splitlines()
        self.assertEqual(len(statuses), 6)
        for line in statuses:
            self.assertRegex(line, r"^\S+\s+working\s+HTTP 200$")

    def test_json_prints_the_results_document(self):
        r = run("search", "--query", "tide keeper", "--offline", OFFLINE, "--json")
        self.assertEqual(r.returncode, 0, r.stderr)
        doc = json.loads(r.stdout)
        self.assertEqual([e["index"] for e in doc], list(range(len(doc))))
        self.assertIn("hub-7f3a", [e["id"] for e in doc])

    def test_get_writes_beside_the_video_and_leaves_what_is_there(self):
        args = ["get", self.video, "--offline", OFFLINE, "--providers", "subhub"]
        r = run(*args)
        self.assertEqual(r.returncode, 0, r.stderr)
        path = os.path.join(self.dir, "The.Tide.Keeper.2019.1080p.BluRay.x264-GRP.en.srt")
        with open(path, "rb") as f:
            self.assertTrue(f.read().startswith(b"1\r\n00:00:01,200 --> "))
        with open(path, "wb") as f:
            f.write(b"mine")
        r = run(*args)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("skipped (has a subtitle: The.Tide.Keeper.2019.1080p.BluRay.x264-GRP.en.srt)", r.stdout)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"mine")
        r = run(*args, "--force")
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(path, "rb") as f:
            self.assertNotEqual(f.read(), b"mine")

    def test_get_pick(self):
        r = run("get", self.video, "--offline", OFFLINE, "--providers", "subhub", "--pick", "1")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(os.path.exists(os.path.join(
            self.dir, "The.Tide.Keeper.2019.1080p.BluRay.x264-GRP.fr.srt")))
        r = run("get", self.video, "--offline", OFFLINE, "--providers", "subhub", "--pick", "9", "--force")
        self.assertEqual(r.returncode, 1)
        self.assertIn("--pick 9 but there are 2 results", r.stderr)
        self.assertNotIn("usage:", r.stderr)

    def test_missing_key_names_the_option(self):
        for provider, option, variable in [("osdb-rest", "--rest-key", "LVSUBFETCH_REST_KEY"),
                                           ("subdl", "--subdl-key", "LVSUBFETCH_SUBDL_KEY")]:
            r = run("search", self.video, "--offline", OFFLINE, "--providers", provider)
            self.assertEqual(r.returncode, 1)
            self.assertIn("ERR_RESTRICTED", r.stderr)
            self.assertIn(f"hint: ", r.stderr)
            self.assertIn(option, r.stderr)
            self.assertIn(variable, r.stderr)

    def test_keys_from_the_environment(self):
        r = run("search", self.video, "--offline", OFFLINE, "--providers", "osdb-rest",
                env={"LVSUBFETCH_REST_KEY": "from-env"})
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(all(row[1] == "osdb-rest" for row in self.rows(r.stdout)))

    def test_lyrics(self):
        r = run("lyrics", "Tide Keeper", "Harbour Lights", "--offline", OFFLINE, cwd=self.dir)
        self.assertEqual(r.returncode, 0, r.stderr)
        written = [n for n in os.listdir(self.dir) if n.endswith(".lrc")]
        self.assertEqual(len(written), 1)
        with open(os.path.join(self.dir, written[0]), encoding="utf-8") as f:
            self.assertIn("[", f.read())
        out = os.path.join(self.dir, "song.lrc")
        r = run("lyrics", "Tide Keeper", "--offline", OFFLINE, "-o", out)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(os.path.getsize(out) > 0)

    def test_usage_errors(self):
        for args in [[], ["frobnicate"], ["hash"], ["search", "--season"], ["search", "--bogus"],
                     ["search", "--host", "nowhere=http://x"], ["get"], ["search", "--offline", OFFLINE],
                     ["search", "--season", "1", "--episode", "2", "--offline", OFFLINE]]:
            r = run(*args)
            self.assertEqual(r.returncode, 2, args)
            self.assertIn("usage:", r.stderr)

    def get(self, *args, offline=None):
        return run("get", *args, "--offline", offline or OFFLINE, "--providers", "subhub")

    def test_get_names_the_file_from_the_result_after_the_download(self):
        srt64 = "MQ0KMDA6MDA6MDEsMjAwIC0tPiAwMDowMDowMywwMDANCkhpDQo="
        cases = [  # result language, download answer, expected name part
            ("eng", {"base64String": srt64, "extension": ".ass", "language": "eng"}, ".en.ass"),
            ("", {"base64String": srt64, "extension": "ssa", "language": "pb"}, ".pt-BR.ssa"),
            ("eng", {"base64String": srt64, "extension": "../../x"}, ".en.srt"),
        ]
        for language, download, suffix in cases:
            with self.subTest(download=download):
                offline = self.hub_results([{"fileName": "a.srt", "language": language}], download)
                r = self.get(self.video, offline=offline)
                self.assertEqual(r.returncode, 0, r.stderr)
                name = VIDEO_NAME[:-4] + suffix
                self.assertIn(f"written as {name}", r.stdout)
                self.assertTrue(os.path.isfile(os.path.join(self.dir, name)))
                os.remove(os.path.join(self.dir, name))

    def test_language_part_is_one_tag_per_language(self):
        languages = [("pb", "pt-BR"), ("pt-BR", "pt-BR"), ("br_pt", "pt-BR"), ("eng", "en"),
                     ("en", "en"), ("chi", "zh-CN"), ("zh-TW", "zh-TW"), ("por", "pt"),
                     ("BR_PT", "pt-BR"), ("zh_bg", "ze"), ("pt-pt", "pt"),
                     ("xx", "und"), ("", "und"), ("../x", "und"),
                     ("abcdefghijklmnop", "und"), ("abcdefghijklmnopq", "und")]
        offline = self.hub_results([{"fileName": f"{i}.srt", "language": code}
                                    for i, (code, _) in enumerate(languages)],
                                   {"base64String": "MQ0K", "extension": ".srt"})
        for pick, (code, tag) in enumerate(languages):
            with self.subTest(code=code):
                r = self.get(self.video, "--pick", str(pick), "--force", offline=offline)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(f"written as {VIDEO_NAME[:-4]}.{tag}.srt", r.stdout)

    def test_output_dir(self):
        share = os.path.join(self.dir, "share")
        os.mkdir(share)
        video = os.path.join(share, VIDEO_NAME)
        write_video(video)
        os.chmod(share, 0o555)
        try:
            if os.geteuid() != 0:  # root writes anyway
                r = self.get(video)
                self.assertEqual(r.returncode, 4, r.stderr)
                self.assertIn("Permission denied", r.stderr)
            out = os.path.join(self.dir, "subs")
            os.mkdir(out)
            r = self.get(video, "--output-dir", out)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(os.listdir(out), [VIDEO_NAME[:-4] + ".en.srt"])
            self.assertEqual(os.listdir(share), [VIDEO_NAME])
        finally:
            os.chmod(share, 0o755)
        r = self.get(video, "--output-dir", os.path.join(self.dir, "nowhere"))
        self.assertEqual(r.returncode, 4)
        self.assertIn("nowhere: No such file or directory", r.stderr)

    def test_file_names_that_broke_it(self):
        long_video = os.path.join(self.dir, "v" * 251 + ".mkv")
        write_video(long_video)
        r = self.get(long_video)
        self.assertEqual(r.returncode, 4, r.stderr)
        self.assertIn("File name too long", r.stderr)

        latin1 = os.path.join(os.fsencode(self.dir), b"Caf\xe9.Noir.mkv")
        write_video(latin1)
        r = run("search", latin1, "--imdb", "tt7654321", "--offline", OFFLINE,
                "--providers", "stremio-osdb,subhub")
        self.assertEqual(r.returncode, 0, r.stderr)
        want = self.hashes(latin1)
        with loopback() as base:
            r = run("search", latin1, "--providers", "shooter", "--host", f"shooter={base}/echo")
            posted = urllib.parse.parse_qs(server_log(base)[-1]["body"])
        self.assertEqual(posted["filehash"], [want["shooter"]])

    def test_a_link_in_place_of_the_subtitle_is_not_followed(self):
        target = os.path.join(self.dir, "elsewhere.srt")
        link = os.path.join(self.dir, VIDEO_NAME[:-4] + ".en.srt")
        os.symlink(target, link)
        for force in [[], ["--force"]]:
            r = self.get(self.video, *force)
            self.assertEqual(r.returncode, 3, r.stderr)
            self.assertIn("symbolic link", r.stderr)
            self.assertFalse(os.path.exists(target))

    def test_remote_texts_are_printed_without_control_bytes(self):
        offline = self.hub_results([{"fileName": "evil\x1b[2J\x07\u009b.srt", "language": "eng"}])
        r = run("search", "--query", "tide", "--offline", offline, "--providers", "subhub")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotRegex(r.stdout, "[\x00-\x08\x0b-\x1f\x7f\x80-\x9f]")
        self.assertIn(f"evil{REPLACEMENT}[2J{REPLACEMENT}{REPLACEMENT}.srt", r.stdout)

    def test_html_error_page_is_shown_by_its_title_or_first_text(self):
        pages = [("<!DOCTYPE html><html><head><title>Service\x1b Paused</title></head>"
                  "<body><h1>Big</h1></body></html>", f"Service{REPLACEMENT} Paused (an HTML page)"),
                 ("<html><body>\n<p>  Gone fishing </p></body></html>", "Gone fishing (an HTML page)")]
        with loopback() as base:
            for page, shown in pages:
                with self.subTest(shown=shown):
                    host = f"subdl={base}/status/503?body={urllib.parse.quote(page)}&rest="
                    r = run("search", "--query", "tide", "--providers", "subdl", "--subdl-key", "k",
                            "--host", host)
                    self.assertEqual(r.returncode, 1)
                    self.assertIn(shown, r.stderr)
                    self.assertNotIn("<", r.stderr)

    def test_remote_video_hash_search_and_get(self):
        served = os.path.join(self.dir, "served")
        os.mkdir(served)
        write_video(os.path.join(served, "My Movie.mkv"))
        local = self.hashes(os.path.join(served, "My Movie.mkv"))
        with loopback(served) as base:
            url = f"{base}/files/My%20Movie.mkv"
            remote = self.hashes(url, "--header", "Cookie: seen=1")
            log = server_log(base)
            r = run("search", url, "--providers", "shooter,subhub",
                    "--host", f"shooter={base}/echo", "--host", f"subhub={base}/echo")
            search_log = server_log(base)[len(log):]
            r = run("search", f"{base}/norange/My%20Movie.mkv", "--providers", "subhub",
                    "--host", f"subhub={base}/echo")
            by_name = server_log(base)[-1]["path"]
        self.assertIn("the server ignored Range (HTTP 200); transfer stopped after the first chunk; "
                      "searching by name", r.stderr)
        self.assertIn("name=My%20Movie.mkv", by_name)
        self.assertEqual({k: remote[k] for k in local}, local)
        self.assertTrue(log and all(["Cookie", "seen=1"] in e["headers"] for e in log))
        posted = [urllib.parse.parse_qs(e["body"]) for e in search_log if e["method"] == "POST"]
        self.assertEqual([p["filehash"] for p in posted], [[local["shooter"]]])
        self.assertTrue(any("name=My%20Movie.mkv" in e["path"] for e in search_log), search_log)

        offline = self.offline_copy(routes_first=["GET  /videos/My%20Movie.mkv  -  range  movie.bin"])
        write_video(os.path.join(offline, "movie.bin"))
        out = os.path.join(self.dir, "out")
        os.mkdir(out)
        r = run("get", "http://videos.example/videos/My%20Movie.mkv?t=1", "--output-dir", out,
                "--offline", offline, "--providers", "subhub")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(os.listdir(out), ["My Movie.en.srt"])

    def test_get_over_folders(self):
        self.make_videos(["a.mkv", "b.MP4", "notes.txt", "deep/c.avi", "deep/d.srt"])
        with open(os.path.join(self.dir, "a.en.srt"), "w") as f:
            f.write("mine")
        cases = [  # extra arguments, videos in order with their outcome, exit code
            ([], [(VIDEO_NAME, "written"), ("a.mkv", "skipped"), ("b.MP4", "written")], 0),
            (["--recursive"], [(VIDEO_NAME, "skipped"), ("a.mkv", "skipped"), ("b.MP4", "skipped"),
                               ("deep/c.avi", "written")], 0),
            (["--force"], [(VIDEO_NAME, "written"), ("a.mkv", "written"), ("b.MP4", "written")], 0),
        ]
        for extra, expected, code in cases:
            with self.subTest(extra=extra):
                r = self.get(self.dir, "--lang", "en", *extra)
                self.assertEqual(r.returncode, code, r.stdout + r.stderr)
                lines = r.stdout.splitlines()
                n = len(expected)
                for i, (name, outcome) in enumerate(expected):
                    self.assertRegex(lines[i], rf"^\[{i + 1}/{n}\] {name}: {outcome}")
                written = sum(outcome == "written" for _, outcome in expected)
                self.assertEqual(lines[n], f"{n} videos: {written} written, {n - written} skipped, "
                                           "0 not found, 0 failed")
        with open(os.path.join(self.dir, "a.en.srt")) as f:
            self.assertNotEqual(f.read(), "mine")

    def test_get_over_several_videos_counts_what_failed(self):
        self.make_videos(["a.mkv", "b.mkv"])
        offline = self.hub_results([])
        missing = os.path.join(self.dir, "missing.mkv")
        r = run("get", os.path.join(self.dir, "a.mkv"), missing, os.path.join(self.dir, "b.mkv"),
                "--offline", offline, "--providers", "subhub")
        self.assertEqual(r.returncode, 1)
        self.assertIn("[1/3] a.mkv: not found", r.stdout)
        self.assertIn("[2/3] missing.mkv: failed: No such file or directory", r.stderr)
        self.assertIn("3 videos: 0 written, 0 skipped, 2 not found, 1 failed", r.stdout)
        self.assertNotIn("usage:", r.stderr)

    def test_a_provider_refusing_for_quota_is_left_out(self):
        self.make_videos(["a.mkv", "b.mkv", "c.mkv"])
        for status in [429, 406]:
            with self.subTest(status=status), loopback() as base:
                r = run("get", self.dir, "--imdb", "tt7654321", "--providers", "subdl,subhub", "--subdl-key", "k",
                        "--host", f"subdl={base}/status/{status}?rest=", "--host", f"subhub={base}/status/404")
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr.count("subdl refused"), 1, r.stderr)
                paths = [e["path"] for e in server_log(base)]
                self.assertEqual(sum(p.startswith(f"/status/{status}") for p in paths), 1, paths)
                self.assertEqual(sum(p.startswith("/status/404") for p in paths), 4, paths)

    def test_timeout_bounds_the_search_and_the_download(self):
        with loopback() as base:
            stall = f"{base}/stall/30"
            answer = json.dumps({"subtitles": [{"id": "1", "url": stall, "lang": "eng"}]})
            cases = [
                ["search", "--query", "tide", "--providers", "subdl", "--subdl-key", "k",
                 "--host", f"subdl={stall}?rest="],
                ["get", self.video, "--imdb", "tt7654321", "--providers", "stremio-osdb", "--host",
                 f"stremio-osdb={base}/status/200?body={urllib.parse.quote(answer)}&rest="],
            ]
            for args in cases:
                with self.subTest(command=args[0]):
                    start = time.monotonic()
                    r = run(*args, "--timeout", "1")
                    self.assertEqual(r.returncode, 1, r.stderr)
                    self.assertLess(time.monotonic() - start, 20)
                    self.assertIn("ERR_TRANSPORT", r.stderr)

    def test_messages_a_person_can_act_on(self):
        fifo = os.path.join(self.dir, "pipe.mkv")
        os.mkfifo(fifo)
        missing = os.path.join(self.dir, "missing.mkv")
        cases = [  # arguments, exit code, text in stderr
            (["hash", missing], 4, "missing.mkv: No such file or directory"),
            (["search", self.dir, "--offline", OFFLINE], 4, ": Is a directory"),
            (["hash", fifo], 4, "pipe.mkv: not a regular file"),
            (["get", missing, "--offline", OFFLINE], 4, "missing.mkv: failed: No such file or directory"),
            (["search", "--query", "x", "--providers", "subhub", "--lang", "en,xx"], 2,
             "the language table has no code xx"),
            (["search", "--query", "x", "--providers", "nope"], 2, "--providers takes names"),
            (["search", "--query", "x", "--offline", OFFLINE, "--providers", "netease"], 1,
             "hint: search asks shooter"),
        ]
        for args, code, text in cases:
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.returncode, code, r.stderr)
                self.assertIn(text, r.stderr)
                self.assertEqual("usage:" in r.stderr, code == 2, r.stderr)
                self.assertNotIn("give a video FILE", r.stderr)

    def test_search_that_never_ran_prints_no_table(self):
        r = run("search", "--offline", OFFLINE)
        self.assertEqual(r.returncode, 2)
        self.assertEqual(r.stdout, "")
        self.assertIn("search needs a video FILE or URL, --imdb or --query", r.stderr)
        r = run("search", "--imdb", "tt7654321", "--offline", OFFLINE, "--providers", "shooter")
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, "")
        self.assertIn("hint: give a video FILE", r.stderr)

    def test_option_forms_and_command_help(self):
        r = run("search", "--query=tide keeper", "--offline=" + OFFLINE, "--providers=subhub", "--json",
                "--timeout=30")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(len(json.loads(r.stdout)), 2)
        for command, only_there in [("get", "--output-dir"), ("hash", "--header"), ("lyrics", "-o, --output FILE")]:
            with self.subTest(command=command):
                r = run(command, "--help")
                self.assertEqual(r.returncode, 0)
                self.assertTrue(r.stdout.startswith(f"usage: lvsubfetch {command} "), r.stdout)
                self.assertIn(only_there, r.stdout)
        r = run("--json=yes", "hash", self.video)
        self.assertEqual(r.returncode, 2)
        self.assertIn("--json takes no value", r.stderr)

    def test_hash_json(self):
        doc = self.hashes(self.video)
        self.assertEqual(doc["file_size"], 200000)
        r = run("hash", self.video)
        lines = dict(line.split(None, 1) for line in r.stdout.splitlines())
        self.assertEqual([doc["osdb"], doc["shooter"]], [lines["opensubtitles"], lines["shooter"]])

    def test_a_dead_proxy_is_named(self):
        env = {"https_proxy": "http://user:secret@127.0.0.1:9", "http_proxy": "http://127.0.0.1:9",
               "no_proxy": "", "NO_PROXY": ""}
        r = run("search", "--imdb", "tt7654321", "--providers", "stremio-osdb", env=env)
        self.assertEqual(r.returncode, 1)
        self.assertIn("hint: the proxy 127.0.0.1:9 (from https_proxy) cannot be reached", r.stderr)
        self.assertNotIn("secret", r.stderr)

    def test_manual_page_covers_every_command_and_option(self):
        page = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cli", "lvsubfetch.1")
        with open(page) as f:
            text = f.read().replace("\\-", "-")
        helps = [run("--help").stdout] + [run(c, "--help").stdout for c in ["hash", "search", "get", "lyrics"]]
        options = set(re.findall(r"(?<![\w-])--?[a-z][a-z-]*", "".join(helps))) - {"--opt"}
        self.assertIn("--output-dir", options)
        for name in sorted(options) + ["hash", "search", "get", "lyrics", "LVSUBFETCH_SUBDL_KEY",
                                       "XDG_CONFIG_HOME", "rest-password", "providers"]:
            self.assertTrue(re.search(rf"(?<![\w-]){re.escape(name)}(?![\w-])", text), name)
        for code in range(5):
            self.assertIn(f".B {code}\n", text)

    def test_verbose_masks_keys(self):
        with loopback() as base:
            key = "s3cret/key+1"
            r = run("search", "--query", "tide", "--providers", "subdl", "--verbose",
                    "--host", f"subdl={base}/status/500", "--subdl-key", key)
            self.assertEqual(r.returncode, 1)
            self.assertIn(f"> GET {base}/status/500/subtitles?api_key=***", r.stderr)
            self.assertRegex(r.stderr, r"-> \d+, \d+ bytes, \d+ ms")
            self.assertNotIn(key, r.stderr + r.stdout)
            self.assertNotIn("s3cret%2Fkey%2B1", r.stderr + r.stdout)

    def test_verbose_offline_prints_each_request(self):
        key = "s3cret/key+1"
        offline = self.offline_copy(routes_first=["POST  www.shooter.cn/api/subapi.php  -  200  !transport"])
        found = os.path.getsize(os.path.join(offline, "subdl-search.json"))
        args = ["search", self.video, "--offline", offline, "--providers", "shooter,subdl", "--subdl-key", key]
        r = run(*args, "--verbose")
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = [line for line in r.stderr.splitlines() if line.startswith("> ")]
        expected = [
            r"> GET https://api\.subdl\.com/api/v1/subtitles\?api_key=\*\*\*&film_name=[^ ]+ -> 200, %d bytes, \d+ ms"
            % found,
            r"> POST https://www\.shooter\.cn/api/subapi\.php -> failed \(fake: simulated transport failure\), \d+ ms",
        ]
        self.assertEqual(len(lines), len(expected), r.stderr)
        for line, pattern in zip(sorted(lines), expected):
            self.assertRegex(line, "^" + pattern + "$")
        self.assertNotIn(key, r.stderr + r.stdout)
        self.assertNotIn("s3cret%2Fkey%2B1", r.stderr + r.stdout)
        quiet = run(*args)
        self.assertEqual(quiet.stdout, r.stdout)
        self.assertNotIn("> ", quiet.stderr)


    def test_verbose_prints_one_whole_line_per_request_of_providers_asked_at_once(self):
        with loopback() as base:
            r = run("search", "--query", "tide", "--providers", "subdl,osdb-rest,stremio-osdb", "--verbose",
                    "--imdb", "tt7654321", "--subdl-key", "k", "--rest-key", "k",
                    "--host", f"subdl={base}/status/500", "--host", f"osdb-rest={base}/stall/0.5",
                    "--host", f"stremio-osdb={base}/status/404")
        requests = [line for line in r.stderr.splitlines() if line.startswith("> ")]
        self.assertEqual(len(requests), 3, r.stderr)
        for line in requests:
            self.assertRegex(line, rf"^> GET {re.escape(base)}/\S+ -> (\d+, \d+ bytes|failed \(.*\)), \d+ ms$")
        self.assertEqual(r.stderr.count("->"), 3, r.stderr)  # no line cut into another

if __name__ == "__main__":
    OFFLINE = cli_support.configure()[1]
    try:
        unittest.main(argv=sys.argv[:1], verbosity=2)
    finally:
        shutil.rmtree(EMPTY_HOME, ignore_errors=True)
