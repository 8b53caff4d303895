#!/usr/bin/env python3
"""On a terminal stderr shows the provider asked, for how long, and each
download's bytes; --quiet and a stderr that is no terminal show nothing."""
import fcntl
import json
import os
import select
import signal
import struct
import subprocess
import termios
import time

import cli_support

IMDB = "tt7654321"


class Progress(cli_support.ProgramTest):
    def on_terminal(self, *args, columns=0, interrupt_at=None):
        """Exit code and what reached the terminal, with stderr on a pseudo-terminal
        (columns wide, when given); SIGINT is sent once interrupt_at has been shown."""
        master, slave = os.openpty()
        if columns:
            fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
        try:
            program = subprocess.Popen([cli_support.PROGRAM, *args], stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=slave,
                                       env=cli_support.program_env(self.home))
        finally:
            os.close(slave)
        shown = b""
        deadline = time.monotonic() + 60
        try:
            while select.select([master], [], [], max(0.0, deadline - time.monotonic()))[0]:
                try:
                    piece = os.read(master, 4096)
                except OSError:  # EIO: the program closed the terminal
                    break
                if not piece:
                    break
                shown += piece
                if interrupt_at and interrupt_at.encode() in shown:
                    program.send_signal(signal.SIGINT)
                    interrupt_at = None
        finally:
            os.close(master)
        return program.wait(timeout=60), shown.decode()

    def get_args(self, port, download):
        """get with a stremio answer from the server whose link is download."""
        osdb = self.hashes(self.video)["osdb"]
        answer = os.path.join(self.dir, "root", "subtitles", "movie", IMDB,
                              f"videoHash={osdb}&videoSize={os.path.getsize(self.video)}.json")
        os.makedirs(os.path.dirname(answer), exist_ok=True)
        with open(answer, "w") as f:
            json.dump({"subtitles": [{"id": "1", "url": f"http://127.0.0.1:{port}{download}",
                                      "lang": "eng"}]}, f)
        return ["get", self.video, "--imdb", IMDB, "--providers", "stremio-osdb",
                "--host", f"stremio-osdb=http://127.0.0.1:{port}/files"]

    def test_line_while_waiting_and_downloading(self):
        cases = [
            # the link, what the line shows while it stalls
            ("/stall/1", "asking stremio-osdb... "),
            ("/stall/1?bytes=500", "stremio-osdb: 500 B of 1.5 KiB, "),
        ]
        with cli_support.loopback_server(os.path.join(self.dir, "root")) as port:
            for link, shown in cases:
                with self.subTest(link=link):
                    code, out = self.on_terminal(*self.get_args(port, link))
                    self.assertEqual(code, 1, out)  # the stalled link ends in a cut body
                    self.assertIn("\r\x1b[K" + shown, out)
                    drawn, after = out.rsplit("\r\x1b[K", 1)
                    self.assertNotIn(shown, after)  # cleared before the messages
                    self.assertIn("failed: stremio-osdb: transport:", after)

    def test_one_line_names_the_providers_a_search_asks_at_once(self):
        with cli_support.loopback_server() as port:
            base = f"http://127.0.0.1:{port}"
            code, out = self.on_terminal("search", "--query", "tide", "--providers", "subdl,osdb-rest",
                                         "--subdl-key", "k", "--rest-key", "k",
                                         "--host", f"subdl={base}/stall/1?rest=",
                                         "--host", f"osdb-rest={base}/stall/1.2?rest=")
        self.assertEqual(code, 1, out)
        drawn = out.split("\r\x1b[K")[1:-1]
        self.assertTrue({"asking subdl, osdb-rest... ", "asking osdb-rest, subdl... "}
                        & {d[:len("asking subdl, osdb-rest... ")] for d in drawn}, drawn)
        self.assertNotIn("\n", "".join(drawn))  # one row, redrawn in place
        self.assertFalse(out.split("\r\x1b[K")[-1].startswith("asking"), out)  # cleared before the messages

    def test_line_cut_to_the_terminals_width(self):
        with cli_support.loopback_server(os.path.join(self.dir, "root")) as port:
            for columns in [12, 30]:
                with self.subTest(columns=columns):
                    code, out = self.on_terminal(*self.get_args(port, "/stall/1?bytes=500"), columns=columns)
                    self.assertEqual(code, 1, out)
                    drawn = out.split("\r\x1b[K")[1:-1]
                    self.assertTrue(drawn, out)
                    self.assertIn("stremio-osdb: 500 B of 1.5 KiB, "[:columns - 1], drawn)
                    self.assertEqual(max(len(d) for d in drawn), columns - 1, drawn)

    def test_ctrl_c_cancels_clears_the_line_and_exits_130(self):
        with cli_support.loopback_server(os.path.join(self.dir, "root")) as port:
            for link, shown in [("/stall/30", "asking stremio-osdb... "),
                                ("/stall/30?bytes=500", "stremio-osdb: 500 B")]:
                with self.subTest(link=link):
                    code, out = self.on_terminal(*self.get_args(port, link), interrupt_at=shown)
                    self.assertEqual(code, 130, out)
                    drawn, after = out.rsplit("\r\x1b[K", 1)
                    self.assertIn(shown, drawn)
                    self.assertEqual(after, "lvsubfetch: interrupted\r\n")
                    self.assertEqual(sorted(os.listdir(self.dir)), sorted(["home", "root", cli_support.VIDEO_NAME]))

    def test_nothing_when_quiet_or_off_a_terminal(self):
        with cli_support.loopback_server(os.path.join(self.dir, "root")) as port:
            args = self.get_args(port, "/stall/1?bytes=500")
            code, out = self.on_terminal(*args, "--quiet")
            self.assertEqual(code, 1, out)
            self.assertNotIn("\x1b", out)
            self.assertIn("failed: stremio-osdb: transport:", out)
            r = self.run_program(*args)
            self.assertEqual(r.returncode, 1, r.stderr)
            self.assertNotIn(b"\x1b", r.stderr)


if __name__ == "__main__":
    cli_support.main()
