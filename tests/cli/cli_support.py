"""What the program's tests share: the program run with an isolated home,
a temporary folder holding a video, and the loopback server.

Each test file is run as  test_cli_X.py PROGRAM OFFLINE_DIR HTTP_SERVER_SCRIPT.
"""
import contextlib
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

PROGRAM = OFFLINE = SERVER = None
VIDEO_NAME = "The.Tide.Keeper.2019.1080p.BluRay.x264-GRP.mkv"


def program_env(home, env=None):
    """The environment without lvsubfetch's variables and with HOME at home."""
    full = {k: v for k, v in os.environ.items()
            if not k.startswith("LVSUBFETCH_") and k != "XDG_CONFIG_HOME"}
    full["HOME"] = home
    full.update(env or {})
    return full


class ProgramTest(unittest.TestCase):
    """A temporary folder with a video and an empty home for each test."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="lvsf-cli-")
        self.addCleanup(shutil.rmtree, self.dir)
        self.home = os.path.join(self.dir, "home")
        os.mkdir(self.home)
        self.video = os.path.join(self.dir, VIDEO_NAME)
        with open(self.video, "wb") as f:
            f.write(random.Random(3).randbytes(200000))

    def run_program(self, *args, env=None):
        return subprocess.run([PROGRAM, *args], capture_output=True, timeout=60,
                              env=program_env(self.home, env))

    def offline_copy(self, files=None, routes=None):
        """A copy of the offline directory, with files (name: bytes) replaced
        and routes.txt replaced when routes (lines) are given."""
        target = os.path.join(tempfile.mkdtemp(dir=self.dir), "offline")
        shutil.copytree(OFFLINE, target)
        if routes is not None:
            files = dict(files or {}, **{"routes.txt": "\n".join(routes).encode() + b"\n"})
        for name, content in (files or {}).items():
            with open(os.path.join(target, name), "wb") as f:
                f.write(content)
        return target

    def written_beside_video(self):
        """The one file the program wrote beside the video."""
        names = [n for n in os.listdir(self.dir)
                 if n.startswith(VIDEO_NAME[:-4] + ".") and n != VIDEO_NAME]
        self.assertEqual(len(names), 1, os.listdir(self.dir))
        with open(os.path.join(self.dir, names[0]), "rb") as f:
            return f.read()


@contextlib.contextmanager
def loopback_server(root=None):
    """The loopback HTTP server's port while it runs."""
    args = [sys.executable, SERVER, "--idle", "20"] + (["--root", root] if root else [])
    server = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
    try:
        yield int(server.stdout.readline())
    finally:
        server.kill()
        server.wait(timeout=10)
        server.stdout.close()


def main():
    global PROGRAM, OFFLINE, SERVER
    PROGRAM, OFFLINE, SERVER = (os.path.abspath(a) for a in sys.argv[1:4])
    unittest.main(module="__main__", argv=sys.argv[:1], verbosity=2)
