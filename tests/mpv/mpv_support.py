"""What the plugin's tests share: headless mpv with the plugin, driven over
its JSON IPC socket, videos made with ffmpeg, and the loopback server.

Each test file is run as  test_mpv_X.py PLUGIN OFFLINE_DIR HTTP_SERVER_SCRIPT.
Where mpv or ffmpeg cannot run, it exits with SKIP_CODE and says why.
"""
import json
import os
import queue
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
import cli_support  # noqa: E402  (the loopback server and its log)

PLUGIN = OFFLINE = SERVER = None
SKIP_CODE = 77
VIDEO_NAME = "The.Tide.Keeper.2019.1080p.BluRay.x264-GRP.mkv"
WAIT = 20  # seconds a test waits for what it expects before failing


def make_video(path, subtitle_lang=None):
    """A two-second black video at path; with an embedded subtitle track in
    subtitle_lang when given."""
    args = ["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=c=black:s=64x48:d=2"]
    if subtitle_lang:
        srt = path + ".embedded.srt"
        with open(srt, "w") as f:
            f.write("1\n00:00:00,000 --> 00:00:01,000\nembedded\n")
        args += ["-i", srt, "-map", "0", "-map", "1", "-c:s", "srt",
                 "-metadata:s:s:0", "language=" + subtitle_lang]
    subprocess.run(args + ["-c:v", "libx264", path], check=True, timeout=60)


def why_mpv_cannot_run():
    """"" when mpv and ffmpeg run here, else the reason."""
    for tool in ("mpv", "ffmpeg"):
        if not shutil.which(tool):
            return tool + " is not installed"
    r = subprocess.run(["mpv", "--no-config", "--version"], capture_output=True, timeout=30)
    if r.returncode != 0:
        return "mpv --version fails: " + r.stderr.decode(errors="replace")
    return ""


def sanitizer_env():
    """In a sanitizer build: the runtimes preloaded into mpv, which is not
    built with them, and no leak report of mpv's own allocations."""
    preload = os.environ.get("LVSF_MPV_PRELOAD")
    if not preload:
        return {}
    return {"LD_PRELOAD": preload, "ASAN_OPTIONS": "detect_leaks=0:abort_on_error=1",
            "UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1"}


class Mpv:
    """mpv with the plugin and its IPC connection, paused on its files."""

    def __init__(self, folder, home, script_opts=(), files=(), env=None, prefix=(), args=()):
        own = tempfile.mkdtemp(dir=folder)  # socket and TMPDIR of this mpv alone
        self.socket_path = os.path.join(own, "ipc.sock")
        self.tmp = os.path.join(own, "tmp")
        os.mkdir(self.tmp)
        extra = args
        args = [*prefix, "mpv", "--no-config", "--vo=null", "--ao=null", "--idle=yes", "--pause",
                "--input-ipc-server=" + self.socket_path, "--script=" + PLUGIN, "--msg-level=all=error"]
        # One option each: a value may hold commas.
        args += ["--script-opts-append=lvsubfetch-" + o for o in script_opts]
        self.process = subprocess.Popen(args + list(extra), env=cli_support.program_env(home, dict(
            env or {}, TMPDIR=self.tmp, **sanitizer_env())), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE)
        self.events = queue.Queue()
        self.replies = {}
        # The plugin's script messages by name, each a list of texts in order.
        self.broadcasts = {"lvsubfetch-message": [], "lvsubfetch-progress": [], "lvsubfetch-list": []}
        self.messages = self.broadcasts["lvsubfetch-message"]
        self.progress = self.broadcasts["lvsubfetch-progress"]
        self.lists = self.broadcasts["lvsubfetch-list"]
        self.lock = threading.Condition()
        self.next_id = 1
        deadline = time.monotonic() + WAIT
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX)
                self.sock.connect(self.socket_path)
                break
            except OSError:
                self.sock.close()
                if time.monotonic() > deadline or self.process.poll() is not None:
                    self.process.kill()
                    raise AssertionError("mpv did not open its IPC socket: " +
                                         self.process.communicate()[1].decode(errors="replace"))
                time.sleep(0.05)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        # Loaded once connected, so that no message of the plugin goes unseen.
        for i, path in enumerate(files):
            self.command("loadfile", path, "append-play" if i else "replace")

    def _read(self):
        buffer = b""
        while True:
            try:
                piece = self.sock.recv(65536)
            except OSError:
                piece = b""
            if not piece:
                with self.lock:
                    self.lock.notify_all()
                return
            buffer += piece
            while b"\n" in buffer:
                line, buffer = buffer.split(b"\n", 1)
                message = json.loads(line)
                message["arrived"] = time.monotonic()
                with self.lock:
                    if "request_id" in message and "event" not in message:
                        self.replies[message["request_id"]] = message
                    elif message.get("event") == "client-message" and \
                            message.get("args", [""])[0] in self.broadcasts:
                        self.broadcasts[message["args"][0]].append(message["args"][1])
                    else:
                        self.events.put(message)
                    self.lock.notify_all()

    def command(self, *args):
        """mpv's answer to a command: its "data", or AssertionError."""
        with self.lock:
            request_id = self.next_id
            self.next_id += 1
        self.sock.sendall(json.dumps({"command": list(args), "request_id": request_id}).encode() + b"\n")
        with self.lock:
            if not self.lock.wait_for(lambda: request_id in self.replies or self.process.poll() is not None,
                                      timeout=WAIT):
                raise AssertionError("no answer to %r" % (args,))
            reply = self.replies.pop(request_id, {"error": "mpv ended"})
        if reply["error"] != "success":
            raise AssertionError("%r: %s" % (args, reply["error"]))
        return reply.get("data")

    def get(self, name):
        return self.command("get_property", name)

    def subtitle_tracks(self):
        return [t for t in self.get("track-list") if t["type"] == "sub"]

    def external_tracks(self):
        return [t for t in self.subtitle_tracks() if t.get("external")]

    def wait_for(self, what, timeout=WAIT, step=0.05):
        """Polls what() until it is true; its value."""
        deadline = time.monotonic() + timeout
        while True:
            value = what()
            if value or time.monotonic() > deadline:
                return value
            time.sleep(step)

    def wait_broadcast(self, texts, part, start=0, timeout=WAIT):
        """The first text of texts (one of self.broadcasts), from start on,
        that holds part, or None."""
        with self.lock:
            self.lock.wait_for(lambda: any(part in m for m in texts[start:]), timeout=timeout)
            return next((m for m in texts[start:] if part in m), None)

    def wait_message(self, part, timeout=WAIT):
        return self.wait_broadcast(self.messages, part, timeout=timeout)

    def wait_progress(self, part, timeout=WAIT):
        return self.wait_broadcast(self.progress, part, timeout=timeout)

    def message_to_plugin(self, *args):
        self.command("script-message-to", "lvsubfetch", *args)

    def wait_event(self, name, timeout=WAIT):
        deadline = time.monotonic() + timeout
        while True:
            try:
                event = self.events.get(timeout=max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                return None
            if event.get("event") == name:
                return event

    def quit(self):
        """Sends quit; the seconds until mpv ended."""
        started = time.monotonic()
        try:
            self.sock.sendall(b'{"command": ["quit"]}\n')
        except OSError:
            pass
        self.process.wait(timeout=WAIT)
        return time.monotonic() - started

    def close(self):
        if self.process.poll() is None:
            self.quit()
        self.sock.close()
        self.process.stderr.close()


class PluginTest(unittest.TestCase):
    """A temporary folder with a video and an empty home for each test."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="lvsf-mpv-")
        self.addCleanup(shutil.rmtree, self.dir)
        self.home = os.path.join(self.dir, "home")
        os.mkdir(self.home)
        self.video = os.path.join(self.dir, VIDEO_NAME)
        make_video(self.video)

    def mpv(self, script_opts=(), files=None, **kwargs):
        """mpv on files (the test's video by default), stopped when the test ends."""
        player = Mpv(self.dir, self.home, script_opts, [self.video] if files is None else files, **kwargs)
        self.addCleanup(lambda: self.assertEqual(os.listdir(player.tmp), [], "files left behind"))
        self.addCleanup(player.close)
        return player

    def settings(self, text, mode=0o600):
        """Writes the program's settings file in the test's home."""
        folder = os.path.join(self.home, ".config", "lvsubfetch")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "config"), "w") as f:
            f.write(text)
        os.chmod(os.path.join(folder, "config"), mode)

    def offline_copy(self, routes_first=(), files=None):
        """A copy of the offline directory with routes put first and files replaced."""
        return cli_support.ProgramTest.offline_copy(self, files, routes_first=routes_first)


def main():
    global PLUGIN, OFFLINE, SERVER
    PLUGIN, OFFLINE, SERVER = (os.path.abspath(a) for a in sys.argv[1:4])
    cli_support.OFFLINE, cli_support.SERVER = OFFLINE, SERVER
    reason = why_mpv_cannot_run()
    if reason:
        print("SKIPPED: mpv cannot run here: " + reason)
        sys.exit(SKIP_CODE)
    unittest.main(module="__main__", argv=sys.argv[:1], verbosity=2)
