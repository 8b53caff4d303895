"""What the program's tests share: the program run with an isolated home,
a temporary folder holding a video, and the loopback server.

Each test file is run as  test_cli_X.py PROGRAM OFFLINE_DIR HTTP_SERVER_SCRIPT.
"""
import contextlib
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import urllib.request

PROGRAM = OFFLINE = SERVER = None
VIDEO_NAME = "The.Tide.Keeper.2019.1080p.BluRay.x264-GRP.mkv"
SRT = "1\r\n00:00:01,000 --> 00:00:02,000\r\nHello\r\n"


def srt_url(base, text=SRT):
    """A loopback URL answering text."""
    return f"{base}/status/200?body={urllib.parse.quote(text)}"


def stremio_host(base, subtitles):
    """--host for a Stremio addon at base answering with these subtitles (id, url, lang)."""
    answer = json.dumps({"subtitles": [{"id": str(i), "url": url, "lang": lang}
                                       for i, (url, lang) in enumerate(subtitles)]})
    return f"stremio-osdb={base}/status/200?body={urllib.parse.quote(answer)}&rest="


def program_env(home, env=None):
    """The environment without lvsubfetch's variables and with HOME at home."""
    full = {k: v for k, v in os.environ.items()
            if not k.startswith("LVSUBFETCH_") and k != "XDG_CONFIG_HOME"}
    full["HOME"] = home
    full.update(env or {})
    return full


def run_program(args, home, env=None, text=False, cwd=None, prefix=(), stdout=None, timeout=60):
    """The program run with args in an environment made by program_env, after
    the command words of prefix (a wrapper such as a shell setting a limit);
    stdout, when given, is the file its standard output goes to; it is
    killed after timeout seconds."""
    return subprocess.run([*prefix, PROGRAM, *args], timeout=timeout, cwd=cwd, env=program_env(home, env),
                          text=text, stderr=subprocess.PIPE,
                          stdout=stdout if stdout is not None else subprocess.PIPE)


def write_video(path, size=200000, seed=3):
    """A file of size reproducible random bytes."""
    with open(path, "wb") as f:
        f.write(random.Random(seed).randbytes(size))


class ProgramTest(unittest.TestCase):
    """A temporary folder with a video and an empty home for each test."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="lvsf-cli-")
        self.addCleanup(shutil.rmtree, self.dir)
        self.home = os.path.join(self.dir, "home")
        os.mkdir(self.home)
        self.video = os.path.join(self.dir, VIDEO_NAME)
        write_video(self.video)

    def run_program(self, *args, env=None):
        return run_program(args, self.home, env)

    def hashes(self, path_or_url, *args):
        """The hash command's JSON object for a video."""
        r = self.run_program("hash", path_or_url, "--json", *args)
        self.assertEqual(r.returncode, 0, r.stderr)
        return json.loads(r.stdout)

    def offline_copy(self, files=None, routes=None, routes_first=()):
        """A copy of the offline directory, with files (name: text or bytes)
        replaced, routes.txt replaced when routes (lines) are given, and the
        lines of routes_first put before its routes."""
        target = os.path.join(tempfile.mkdtemp(dir=self.dir), "offline")
        shutil.copytree(OFFLINE, target)
        if routes is not None:
            files = dict(files or {}, **{"routes.txt": "\n".join(routes) + "\n"})
        for name, content in (files or {}).items():
            with open(os.path.join(target, name), "w" if isinstance(content, str) else "wb") as f:
                f.write(content)
        if routes_first:
            with open(os.path.join(target, "routes.txt")) as f:
                rest = f.read()
            with open(os.path.join(target, "routes.txt"), "w") as f:
                f.write("".join(line + "\n" for line in routes_first) + rest)
        return target

    def hub_results(self, selections, download=None):
        """An offline directory whose hub answers these selections and this download."""
        search = json.dumps([{"selection": dict(id=f"hub-{i}", downloadCount=10 - i, **sel)}
                             for i, sel in enumerate(selections)])
        files = {"hub-search.json": search}
        if download is not None:
            files["hub-download.json"] = json.dumps([download])
        return self.offline_copy(files)

    def make_videos(self, names):
        """Small videos at these paths below the test's folder."""
        for name in names:
            path = os.path.join(self.dir, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            write_video(path, 70000)

    def written_beside_video(self):
        """The one file the program wrote beside the video."""
        names = [n for n in os.listdir(self.dir)
                 if n.startswith(VIDEO_NAME[:-4] + ".") and n != VIDEO_NAME]
        self.assertEqual(len(names), 1, os.listdir(self.dir))
        with open(os.path.join(self.dir, names[0]), "rb") as f:
            return f.read()


@contextlib.contextmanager
def loopback_server(root=None, routes=None):
    """The loopback HTTP server's port while it runs, serving files below root
    and answering first from the routes.txt of the directory routes."""
    args = ([sys.executable, SERVER, "--idle", "30"] + (["--root", root] if root else [])
            + (["--routes", routes] if routes else []))
    server = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
    try:
        yield int(server.stdout.readline())
    finally:
        server.kill()
        server.wait(timeout=10)
        server.stdout.close()


@contextlib.contextmanager
def loopback(root=None, routes=None):
    """The loopback server's base URL; the server stops when the block ends."""
    with loopback_server(root, routes) as port:
        yield f"http://127.0.0.1:{port}"


def server_log(base):
    """The requests the loopback server at base has seen."""
    with urllib.request.urlopen(base + "/_log", timeout=10) as answer:
        return json.load(answer)


def interrupt_at_stall(args, base, home, timeout=60):
    """Runs the program until its first request reaches a /stall/ route of the
    loopback server at base (or it ends), sends it SIGINT, and gives back its
    exit code, standard output and standard error (bytes)."""
    program = subprocess.Popen([PROGRAM, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env=program_env(home))
    try:
        while not any(e["path"].startswith("/stall/") for e in server_log(base)) and program.poll() is None:
            time.sleep(0.05)
        program.send_signal(signal.SIGINT)
        out, err = program.communicate(timeout=timeout)
    finally:
        program.kill()
        program.wait()
    return program.returncode, out, err


def configure():
    """PROGRAM, OFFLINE and SERVER from the command line, also returned."""
    global PROGRAM, OFFLINE, SERVER
    PROGRAM, OFFLINE, SERVER = (os.path.abspath(a) for a in sys.argv[1:4])
    return PROGRAM, OFFLINE, SERVER


def main():
    configure()
    unittest.main(module="__main__", argv=sys.argv[:1], verbosity=2)
