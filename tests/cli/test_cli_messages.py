#!/usr/bin/env python3
"""Messages and codes: usage and file errors, refusals shown by the service's
own words, a remote video the server does not give, the versions, lyrics on
standard output."""
import json
import os
import re
import shutil
import subprocess
import time
import urllib.parse
import urllib.request

import cli_support

ANSWERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "service-answers")


def answer(name):
    with open(os.path.join(ANSWERS, name), encoding="utf-8") as f:
        return f.read()


class Messages(cli_support.ProgramTest):
    def test_an_unreadable_offline_directory_is_a_file_error(self):
        empty = os.path.join(self.dir, "empty")
        os.mkdir(empty)
        for offline, reason in [(os.path.join(self.dir, "nowhere"), "No such file or directory"),
                                (empty, "No such file or directory"), (self.video, "Not a directory")]:
            for command in [["search", "--query", "tide"], ["get", self.video], ["lyrics", "Tide"]]:
                with self.subTest(offline=offline, command=command[0]):
                    r = self.run_program(*command, "--offline", offline)
                    self.assertEqual(r.returncode, 4, r.stderr)
                    self.assertIn(f"--offline {offline}: {reason}".encode(), r.stderr)

    def test_a_quota_or_rate_refusal_is_shown_by_the_services_message(self):
        quota, rate = answer("rest-406-quota.json"), answer("rest-429.json")
        with cli_support.loopback_server() as port:
            base = f"http://127.0.0.1:{port}"
            for status, body, text in [(406, quota, "You have downloaded your allowed 5 subtitles for 24h."),
                                       (429, rate, "API rate limit exceeded")]:
                host = f"osdb-rest={base}/status/{status}?body={urllib.parse.quote(body)}&rest="
                for command in [["search", "--query", "tide"], ["get", self.video]]:
                    with self.subTest(status=status, command=command[0]):
                        r = self.run_program(*command, "--providers", "osdb-rest", "--rest-key", "k",
                                             "--host", host)
                        self.assertEqual(r.returncode, 1, r.stderr)
                        self.assertIn(f"osdb-rest: HTTP {status}: {text}".encode(), r.stderr)
                        self.assertNotIn(b'{"', r.stderr)

    def test_the_search_table_tells_each_failing_provider_by_its_own_message(self):
        rate = urllib.parse.quote(answer("rest-429.json"))
        with cli_support.loopback(routes=cli_support.OFFLINE) as base:
            r = self.run_program("search", "--query", "tide", "--providers", "subhub,osdb-rest,subdl",
                                 "--rest-key", "k", "--subdl-key", "k", "--host", f"subhub={base}/api/hub",
                                 "--host", f"osdb-rest={base}/status/429?body={rate}&rest=",
                                 "--host", f"subdl={base}/status/500?rest=")
        self.assertEqual(r.returncode, 0, r.stderr)
        footer = r.stdout.decode().split("\n\n")[1].splitlines()
        self.assertRegex(footer[0], r"^subhub\s+working\s+HTTP 200$")
        self.assertRegex(footer[1], r"^osdb-rest\s+down\s+HTTP 429  osdb-rest: HTTP 429: API rate limit exceeded$")
        self.assertRegex(footer[2], r"^subdl\s+down\s+HTTP 500  subdl: HTTP 500: status 500$")

    def test_hash_of_a_url_the_server_refuses_names_the_status_alone(self):
        with cli_support.loopback_server(self.dir) as port:
            for path, status in [("files/missing.mkv", 404), ("status/403", 403)]:
                with self.subTest(status=status):
                    url = f"http://127.0.0.1:{port}/{path}"
                    r = self.run_program("hash", url)
                    self.assertEqual(r.returncode, 1, r.stderr)
                    self.assertEqual(r.stderr.decode(), f"lvsubfetch: {url}: the server answered HTTP {status}\n")
                    self.assertEqual(r.stdout, b"")

    def test_get_json_prints_an_object_per_video_and_a_summary(self):
        videos = os.path.join(self.dir, "videos")
        os.mkdir(videos)
        for name in ["a.mkv", "b.mkv"]:
            cli_support.write_video(os.path.join(videos, name))
        with open(os.path.join(videos, "b.en.srt"), "w") as f:
            f.write("1\n")
        nothing = self.offline_copy({"hub-search.json": "[]"})
        missing = os.path.join(self.dir, "missing.mkv")
        cases = [  # offline directory, operands, objects, summary
            (cli_support.OFFLINE, [videos, missing], [
                {"name": "a.mkv", "path": os.path.join(videos, "a.mkv"), "lang": "en", "outcome": "written",
                 "file": os.path.join(videos, "a.en.srt"), "provider": "subhub", "language": "en", "reason": None},
                {"name": "b.mkv", "path": os.path.join(videos, "b.mkv"), "lang": "en", "outcome": "skipped",
                 "file": None, "provider": None, "language": "en", "reason": "has a subtitle in en"},
                {"name": "missing.mkv", "path": missing, "lang": None, "outcome": "failed", "file": None,
                 "provider": None, "language": None, "reason": "No such file or directory"}],
             {"videos": 3, "written": 1, "skipped": 1, "not_found": 0, "failed": 1, "planned": 0,
              "subtitles_written": 1, "stopped": None}),
            (nothing, [self.video], [
                {"name": cli_support.VIDEO_NAME, "path": self.video, "lang": "en", "outcome": "not_found",
                 "file": None, "provider": None, "language": "en", "reason": "not found"}],
             {"videos": 1, "written": 0, "skipped": 0, "not_found": 1, "failed": 0, "planned": 0,
              "subtitles_written": 0, "stopped": None}),
        ]
        for offline, operands, objects, summary in cases:
            with self.subTest(operands=operands):
                r = self.run_program("get", *operands, "--json", "--lang", "en", "--providers", "subhub",
                                     "--offline", offline)
                self.assertEqual(r.returncode, 1, r.stderr)
                lines = [json.loads(line) for line in r.stdout.decode().splitlines()]
                self.assertEqual(lines, objects + [{"summary": summary}])
                self.assertNotIn(b"[1/", r.stderr)
                self.assertTrue(os.path.isfile(os.path.join(videos, "a.en.srt")))

    def test_ctrl_c_stops_the_run_at_the_call_in_progress(self):
        for name in ["a.mkv", "b.mkv"]:
            cli_support.write_video(os.path.join(self.dir, name))
        with cli_support.loopback_server() as port:
            base = f"http://127.0.0.1:{port}"
            subdl = ["--providers", "subdl", "--subdl-key", "k", "--host", f"subdl={base}/stall/30?rest="]
            found = json.dumps({"subtitles": [{"id": "1", "url": f"{base}/stall/30", "lang": "eng"}]})
            # The download stalls, and --timeout keeps the requests without an answer.
            stremio = ["--imdb", "tt7654321", "--providers", "stremio-osdb", "--timeout", "25", "--host",
                       f"stremio-osdb={base}/status/200?body={urllib.parse.quote(found)}&rest="]
            videos = [os.path.join(self.dir, "a.mkv"), os.path.join(self.dir, "b.mkv")]
            cases = [  # arguments, the requests sent
                (["get", *videos, *subdl], 1), (["search", "--query", "tide", *subdl], 1),
                (["get", *videos, *stremio], 2),
            ]
            for args, sent in cases:
                with self.subTest(args=args[:1] + args[-1:]):
                    urllib.request.urlopen(base + "/_log?clear=1", timeout=10).close()
                    code, out, err = cli_support.interrupt_at_stall(args, base, self.home)
                    self.assertEqual(code, 130, err)
                    # No provider is told down or left out for what the cancel cut off.
                    self.assertEqual(err, b"lvsubfetch: interrupted\n")
                    self.assertEqual(out, b"")
                    self.assertEqual(len(cli_support.server_log(base)), sent)
                    self.assertEqual(sorted(n for n in os.listdir(self.dir) if n != "home"),
                                     sorted(["a.mkv", "b.mkv", cli_support.VIDEO_NAME]))

    def test_ctrl_c_before_a_call_begins_stops_that_call(self):
        # The debugger stops the program at the start of a library call, before
        # the call is under way, and the SIGINT comes right there.
        if not shutil.which("gdb"):
            self.skipTest("gdb is not installed")
        for name in ["a.mkv", "b.mkv"]:
            cli_support.write_video(os.path.join(self.dir, name))
        videos = [os.path.join(self.dir, n) for n in ["a.mkv", "b.mkv"]]
        with cli_support.loopback_server() as port:
            base = f"http://127.0.0.1:{port}"
            found = json.dumps({"subtitles": [{"id": "1", "url": f"{base}/stall/30", "lang": "eng"}]})
            stremio = ["--imdb", "tt7654321", "--providers", "stremio-osdb", "--host",
                       f"stremio-osdb={base}/status/200?body={urllib.parse.quote(found)}&rest="]
            subdl = ["--providers", "subdl", "--subdl-key", "k", "--host"]
            cases = [  # arguments, the call stopped at, the calls of it before, the requests sent
                (["get", *videos, *subdl, f"subdl={base}/stall/30"], "lvsubfetch_search_ex", 0, 0),
                (["get", *videos, *subdl, f"subdl={base}/status/404?rest="], "lvsubfetch_search_ex", 1, 1),
                (["get", videos[0], *stremio], "lvsubfetch_download", 0, 1),
                (["search", "--query", "tide", *subdl, f"subdl={base}/stall/30"], "lvsubfetch_search_ex", 0, 0),
            ]
            for args, call, before, sent in cases:
                with self.subTest(args=args[:1], call=call, before=before):
                    urllib.request.urlopen(base + "/_log?clear=1", timeout=10).close()
                    script = os.path.join(self.dir, "gdb.txt")
                    with open(script, "w") as f:
                        # No shell: gdb splits the arguments at spaces, and none holds one.
                        f.write("set startup-with-shell off\nset confirm off\nset pagination off\n"
                                f"file {cli_support.PROGRAM}\n"
                                f"set args {' '.join([*args, '--timeout', '25'])}\n"
                                "handle SIGINT nostop noprint pass\n"
                                f"tbreak {call}\n" + (f"ignore 1 {before}\n" if before else "") +
                                "run\nsignal SIGINT\nquit $_exitcode\n")
                    start = time.monotonic()
                    r = subprocess.run(["gdb", "-batch", "-q", "-nx", "-x", script], capture_output=True, text=True,
                                       timeout=120, env=cli_support.program_env(self.home))
                    if "ptrace" in r.stderr:
                        self.skipTest("the debugger may not trace here")
                    self.assertEqual(r.returncode, 130, r.stdout + r.stderr)
                    self.assertIn("lvsubfetch: interrupted\n", r.stdout + r.stderr)
                    self.assertLess(time.monotonic() - start, 20)  # the stall is 25 s
                    self.assertEqual(len(cli_support.server_log(base)), sent)
                    self.assertEqual(sorted(n for n in os.listdir(self.dir) if n not in ("home", "gdb.txt")),
                                     sorted(["a.mkv", "b.mkv", cli_support.VIDEO_NAME]))

    def test_a_usage_error_is_the_error_a_usage_line_and_where_help_is(self):
        cases = [  # arguments, the error line, the command of the usage line ("" the program's)
            (["gte", self.video], "unknown command gte (did you mean get?)", ""),
            (["frobnicate"], "unknown command frobnicate", ""),
            ([], "no command given", ""),
            (["get", self.dir, "--recursiv"], "unknown option --recursiv (did you mean --recursive?)", "get"),
            (["search", "--langs", "en"], "unknown option --langs (did you mean --lang?)", "search"),
            (["lyrics", "Tide", "--ouptut", "x"], "unknown option --ouptut (did you mean --output?)", "lyrics"),
            (["hash"], "hash takes one FILE or URL", "hash"),
            (["hash", self.video, "-o", "x"], "hash does not take -o", "hash"),
        ]
        for args, error, command in cases:
            with self.subTest(args=args):
                r = self.run_program(*args)
                self.assertEqual(r.returncode, 2, r.stderr)
                words = f"lvsubfetch {command}" if command else "lvsubfetch"
                usage = (f"usage: lvsubfetch {command} " if command else "usage: lvsubfetch COMMAND ")
                lines = r.stderr.decode().splitlines()
                self.assertEqual(len(lines), 3, lines)
                self.assertEqual(lines[0], "lvsubfetch: " + error)
                self.assertTrue(lines[1].startswith(usage), lines)
                self.assertEqual(lines[2], f"try '{words} --help'")
                self.assertEqual(r.stdout, b"")

    def test_short_options_stand_for_the_long_ones(self):
        offline = ["--offline", cli_support.OFFLINE, "--providers", "subhub"]
        folder = os.path.join(self.dir, "shows", "s1")
        os.makedirs(folder)
        os.rename(self.video, os.path.join(folder, cli_support.VIDEO_NAME))
        out = os.path.join(self.dir, "subs")
        os.mkdir(out)
        r = self.run_program("get", os.path.join(self.dir, "shows"), "-r", "-l", "fr", "-o", out, "-j", "-q",
                             *offline)
        self.assertEqual(r.returncode, 0, r.stderr)
        line = json.loads(r.stdout.splitlines()[0])
        self.assertEqual((line["outcome"], line["language"]), ("written", "fr"), line)
        self.assertTrue(line["file"].startswith(out + "/shows/s1/"), line)
        r = self.run_program("get", os.path.join(self.dir, "shows"), "-r", "-l", "fr", "-o", out, "-f", "-v",
                             *offline)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"written as", r.stdout)
        self.assertIn(b"GET ", r.stderr)  # a verbose request line
        lyrics = os.path.join(self.dir, "song.lrc")
        r = self.run_program("lyrics", "海阔天空", "Beyond", "-o", lyrics, "--offline", cli_support.OFFLINE)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(os.path.getsize(lyrics) > 0)

    def test_a_provider_without_an_answer_is_told_as_such_never_with_the_offline_demo(self):
        with cli_support.loopback(routes=cli_support.OFFLINE) as base:
            hub = ["--host", f"subhub={base}/api/hub"]
            stall = ["--host", f"stremio-osdb={base}/stall/30"]
            cases = [  # arguments, exit code, lines expected in standard output or error
                (["--query", "tide", "--providers", "subhub", "--host", "subhub=http://127.0.0.1:9"], 1,
                 ["hint: check the network: the providers' servers could not be reached"]),
                (["--imdb", "tt7654321", "--providers", "stremio-osdb", *stall, "--timeout", "1"], 1,
                 ["lvsubfetch: search failed: --timeout 1 s passed; no answer from: stremio-osdb (ERR_TRANSPORT)",
                  "hint: the providers gave no answer within --timeout 1 s; a larger --timeout gives them longer"]),
                (["--imdb", "tt7654321", "--query", "tide", "--providers", "stremio-osdb,subhub", *stall, *hub,
                  "--timeout", "2"], 0, ["stremio-osdb  gave no answer in 2 s"]),
            ]
            for args, code, lines in cases:
                with self.subTest(args=args):
                    r = cli_support.run_program(["search", *args], self.home, text=True)
                    self.assertEqual(r.returncode, code, r.stderr)
                    for line in lines:
                        self.assertIn(line + "\n", r.stdout + r.stderr)
                    self.assertNotIn("--offline", r.stderr)
                    self.assertNotRegex(r.stdout, r"stremio-osdb +down")

    def test_languages_given_again_join_and_lyrics_takes_the_first_of_a_list(self):
        offline = ["--offline", cli_support.OFFLINE, "--verbose"]
        cases = [  # arguments, the languages the hub is asked in
            (["search", "--query", "tide", "--providers", "subhub", "-l", "en", "-l", "fr"], ["eng", "fre"]),
            (["search", "--query", "tide", "--providers", "subhub", "--lang=en", "--lang", "de,fr"],
             ["eng", "ger", "fre"]),
            (["search", "--query", "tide", "--providers", "subhub", "--lang", "fr"], ["fre"]),
        ]
        for args, asked in cases:
            with self.subTest(args=args):
                r = cli_support.run_program([*args, *offline], self.home, text=True)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(re.findall(r"api/hub\?method=2&name=tide&lang=(\w+)", r.stderr), asked)
        r = cli_support.run_program(["lyrics", "海阔天空", "Beyond", "-o", "-", "--lang", "en,fr", *offline],
                                    self.home, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("lvsubfetch: note: lyrics takes one language; searching in en\n", r.stderr)
        r = cli_support.run_program(["lyrics", "海阔天空", "Beyond", "-o", "-", "--lang", "en", *offline],
                                    self.home, text=True)
        self.assertNotIn("note:", r.stderr)

    def test_version_names_the_program_and_the_library(self):
        r = self.run_program("--version")
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.decode().splitlines()
        self.assertEqual([line.split()[0] for line in lines], ["lvsubfetch", "library"])
        self.assertRegex(lines[1], r"^library \d+\.\d+\.\d+$")

    def test_lyrics_to_standard_output(self):
        out = os.path.join(self.dir, "song.lrc")
        r = self.run_program("lyrics", "Tide Keeper", "--offline", cli_support.OFFLINE, "-o", out)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(out, "rb") as f:
            lyrics = f.read()
        r = self.run_program("lyrics", "Tide Keeper", "--offline", cli_support.OFFLINE, "-o", "-")
        self.assertEqual((r.returncode, r.stdout), (0, lyrics), r.stderr)
        self.assertNotIn(b"-", [n.encode() for n in os.listdir(self.dir)])
        with open("/dev/full", "wb") as full:
            r = subprocess.run([cli_support.PROGRAM, "lyrics", "Tide Keeper", "--offline",
                                            cli_support.OFFLINE, "-o", "-"], stdout=full, capture_output=False,
                                           stderr=subprocess.PIPE, timeout=60,
                                           env=cli_support.program_env(self.home))
        self.assertEqual(r.returncode, 4)
        self.assertIn(b"cannot write to standard output: No space left on device", r.stderr)


if __name__ == "__main__":
    cli_support.main()
