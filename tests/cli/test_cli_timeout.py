#!/usr/bin/env python3
"""--timeout reaches every exchange: an answer that comes after 65 s, past
the library's own limit of 60 s a request, is taken with --timeout 120 and
with --timeout 0 (no bound), in a search and in a download, and fails
without --timeout. Long-running (about 65 s, the cases at once): labelled
long."""
import concurrent.futures
import json
import os
import urllib.parse

import cli_support

LATE = 65  # seconds before the loopback server answers
SRT = "1\n00:00:01,000 --> 00:00:02,000\nLate\n\n"


class Timeout(cli_support.ProgramTest):
    def test_an_answer_after_65_seconds_within_the_timeout_is_taken(self):
        with cli_support.loopback(routes=cli_support.OFFLINE) as base:
            late = f"{base}/late/{LATE}"
            hub = ["search", "--query", "tide", "--providers", "subhub", "--host", f"subhub={late}/api/hub"]
            subtitle = json.dumps({"subtitles": [{"id": "1", "url": f"{late}/status/200?body={urllib.parse.quote(SRT)}",
                                                  "lang": "eng"}]})
            stremio = ["get", self.video, "--imdb", "tt7654321", "--providers", "stremio-osdb", "--host",
                       f"stremio-osdb={base}/status/200?body={urllib.parse.quote(subtitle)}&rest="]
            cases = [  # arguments, exit code, text in standard output or error
                (hub + ["--timeout", "120"], 0, "The.Tide.Keeper.2019.1080p.BluRay.x264-GRP.srt"),
                (hub + ["--timeout", "0"], 0, "The.Tide.Keeper.2019.1080p.BluRay.x264-GRP.srt"),
                (stremio + ["--timeout", "120"], 0, "written as"),
                (hub, 1, "ERR_TRANSPORT"),  # the library's 60 s a request
            ]
            with concurrent.futures.ThreadPoolExecutor(len(cases)) as pool:
                runs = [pool.submit(cli_support.run_program, args, self.home, text=True, timeout=LATE + 60)
                        for args, _, _ in cases]
                for (args, code, text), run in zip(cases, runs):
                    with self.subTest(args=args):
                        r = run.result()
                        self.assertEqual(r.returncode, code, r.stderr)
                        self.assertIn(text, r.stdout + r.stderr)
        written = [n for n in os.listdir(self.dir) if n.endswith(".srt")]
        self.assertEqual(len(written), 1, written)
        with open(os.path.join(self.dir, written[0])) as f:
            self.assertEqual(f.read(), SRT)


if __name__ == "__main__":
    cli_support.main()
