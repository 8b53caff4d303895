#!/usr/bin/env python3
"""The lvsubfetch program's commands against the bundled offline directory.

    test_cli.py PROGRAM OFFLINE_DIR HTTP_SERVER_SCRIPT
"""
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

PROGRAM = OFFLINE = SERVER = None
VIDEO_NAME = "The.Tide.Keeper.2019.1080p.BluRay.x264-GRP.mkv"
ALL_SIX = "stremio-osdb,osdb-rest,subdl,shooter,osdb,subhub"
KEYS = ["--rest-key", "demo-rest-key", "--subdl-key", "demo-subdl-key",
        "--rest-user", "demo-user", "--rest-password", "demo pass!"]


def run(*args, cwd=None, env=None):
    full_env = {k: v for k, v in os.environ.items() if not k.startswith("LVSUBFETCH_")}
    full_env.update(env or {})
    return subprocess.run([PROGRAM, *args], capture_output=True, text=True, timeout=60,
                          cwd=cwd, env=full_env)


class Cli(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="lvsf-cli-")
        self.video = os.path.join(self.dir, VIDEO_NAME)
        with open(self.video, "wb") as f:
            f.write(random.Random(3).randbytes(200000))

    def tearDown(self):
        shutil.rmtree(self.dir)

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
        matches = [row[3] if row[1] != "shooter" else row[2] for row in rows]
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

    def test_get_writes_beside_the_video_and_refuses_to_overwrite(self):
        args = ["get", self.video, "--offline", OFFLINE, "--providers", "subhub"]
        r = run(*args)
        self.assertEqual(r.returncode, 0, r.stderr)
        path = os.path.join(self.dir, "The.Tide.Keeper.2019.1080p.BluRay.x264-GRP.en.srt")
        with open(path, "rb") as f:
            self.assertTrue(f.read().startswith(b"1\r\n00:00:01,200 --> "))
        with open(path, "wb") as f:
            f.write(b"mine")
        r = run(*args)
        self.assertEqual(r.returncode, 3)
        self.assertIn("exists; use --force", r.stderr)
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
        r = run("get", self.video, "--offline", OFFLINE, "--providers", "subhub", "--pick", "9")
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
                     ["search", "--host", "nowhere=http://x"], ["get"]]:
            r = run(*args)
            self.assertEqual(r.returncode, 2, args)
            self.assertIn("usage:", r.stderr)
        r = run("search", "--offline", OFFLINE)
        self.assertEqual(r.returncode, 1)
        self.assertIn("search_ex: needs imdb_id", r.stderr)

    def test_verbose_masks_keys(self):
        server = subprocess.Popen([sys.executable, SERVER, "--idle", "20"], stdout=subprocess.PIPE,
                                  text=True)
        try:
            port = int(server.stdout.readline())
            key = "s3cret/key+1"
            r = run("search", "--query", "tide", "--providers", "subdl", "--verbose",
                    "--host", f"subdl=http://127.0.0.1:{port}/status/500", "--subdl-key", key)
            self.assertEqual(r.returncode, 1)
            self.assertIn(f"> GET http://127.0.0.1:{port}/status/500/subtitles?api_key=***", r.stderr)
            self.assertRegex(r.stderr, r"-> \d+, \d+ bytes, \d+ ms")
            self.assertNotIn(key, r.stderr + r.stdout)
            self.assertNotIn("s3cret%2Fkey%2B1", r.stderr + r.stdout)
        finally:
            server.kill()
            server.wait(timeout=10)


if __name__ == "__main__":
    PROGRAM, OFFLINE, SERVER = (os.path.abspath(a) for a in sys.argv[1:4])
    unittest.main(argv=sys.argv[:1], verbosity=2)
