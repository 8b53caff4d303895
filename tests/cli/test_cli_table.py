#!/usr/bin/env python3
"""The command and option tables: each command takes the options its help
lists and refuses the others, `--` ends the options, and a name a service
gives is never a path."""
import json
import os
import re

import cli_support

COMMANDS = ["hash", "search", "get", "lyrics"]
# A value each option accepts, where any text would not do.
VALUES = {"--match": "hash", "--lang": "en", "-l": "en", "--providers": "subhub", "--header": "X-A: b",
          "--host": "subdl=http://127.0.0.1:9"}


def help_options(text):
    """The options a help text lists, each with whether it takes a value."""
    found = {}
    for line in text.splitlines():
        m = re.match(r"  (?:(-[a-z]), |    )(--[a-z][a-z-]*)( \S+)?", line)
        if m:
            for name in m.group(1, 2):
                if name:
                    found[name] = m.group(3) is not None
    return found


class Table(cli_support.ProgramTest):
    def test_each_command_takes_the_options_of_its_help_and_no_other(self):
        helps = {c: help_options(self.run_program(c, "--help").stdout.decode()) for c in COMMANDS}
        every = {name: value for listed in helps.values() for name, value in listed.items()}
        self.assertIn("--recursive", every)
        self.assertIn("-r", every)
        for command in COMMANDS:
            for name, takes_value in sorted(every.items()):
                given = [name] + ([VALUES.get(name, "1")] if takes_value else [])
                with self.subTest(command=command, option=name):
                    r = self.run_program(command, *given, "--help")
                    if name in helps[command]:
                        self.assertEqual(r.returncode, 0, r.stderr)
                        self.assertTrue(r.stdout.startswith(f"usage: lvsubfetch {command} ".encode()))
                    else:
                        self.assertEqual(r.returncode, 2, r.stdout)
                        self.assertIn(f"lvsubfetch: {command} does not take {name}\n".encode(), r.stderr)
                        self.assertIn(f"usage: lvsubfetch {command} ".encode(), r.stderr)

    def test_the_language_column_shows_the_tags_get_uses(self):
        every = [self.video, "--imdb", "tt0111161", "--query", "tide", "--rest-key", "k", "--subdl-key", "k",
                 "--providers", "shooter,osdb,subhub,osdb-rest,stremio-osdb,subdl", "--offline", cli_support.OFFLINE,
                 "--quiet"]
        r = self.run_program("search", *every, "--json")
        self.assertEqual(r.returncode, 0, r.stderr)
        results = json.loads(r.stdout)
        # The providers' own codes differ from the tags.
        self.assertTrue({"eng", "fre", "pb", "br_pt", ""} <= {x["language"] for x in results})
        r = self.run_program("search", *every)
        rows = r.stdout.decode().split("\n\n")[0].splitlines()[1:]
        self.assertEqual([row.split()[2] for row in rows], [x["language_tag"] for x in results])
        self.assertLessEqual({row.split()[2] for row in rows}, {"en", "fr", "pt-BR", "und"})

    def test_refused_before_anything_runs(self):
        for args in [["hash", self.video, "--recursive"], ["search", "--query", "tide", "--pick", "3"],
                     ["--pick=3", "search", "--query", "tide"], ["lyrics", "Tide", "--json"]]:
            with self.subTest(args=args):
                r = self.run_program(*args, "--offline", cli_support.OFFLINE)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(b"does not take --", r.stderr)
                self.assertEqual(r.stdout, b"")

    def test_double_dash_ends_the_options(self):
        os.rename(self.video, os.path.join(self.dir, "--json"))
        r = cli_support.run_program(["hash", "--", "--json"], self.home, cwd=self.dir)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"size           200000\n", r.stdout)
        r = cli_support.run_program(["get", "--offline", cli_support.OFFLINE, "--providers", "subhub", "--",
                                     "--json"], self.home, cwd=self.dir)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"--json: written as --json.en.srt", r.stdout)

    def test_lyrics_never_writes_to_a_path_the_service_names(self):
        with open(os.path.join(cli_support.OFFLINE, "netease-search.json"), encoding="utf-8") as f:
            search = f.read()
        song = '"name":"海阔天空","artists"'
        self.assertIn(song, search)
        os.mkdir(os.path.join(self.dir, "work"))
        for name in ["../Away", "Back/In/Black", "/tmp/x"]:
            with self.subTest(name=name):
                offline = self.offline_copy({"netease-search.json": search.replace(
                    song, f'"name":"{name}","artists"', 1)})
                work = os.path.join(self.dir, "work")
                r = cli_support.run_program(["lyrics", name, "--offline", offline, "--force"], self.home,
                                            cwd=work)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout.split(b" (")[0], b"wrote lyrics.lrc")
                self.assertEqual(os.listdir(work), ["lyrics.lrc"])
                self.assertNotIn("Away - Beyond.lrc", os.listdir(self.dir))


if __name__ == "__main__":
    cli_support.main()
