#!/usr/bin/env python3
"""The shared loopback server (http_server.py, same options and routes) with
/files/ and /norange/ read from disk piece by piece instead of whole, so that
multi-GiB sparse files are served in constant memory.

    hash_range_server.py [--root DIR] [--idle SECONDS]
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import http_server  # noqa: E402


class DiskFile:
    """A file's bytes as len() and slices, read on demand."""

    def __init__(self, path):
        self.path = path
        self.size = os.path.getsize(path)

    def __len__(self):
        return self.size

    def __getitem__(self, s):
        start, stop, _ = s.indices(self.size)
        with open(self.path, "rb") as f:
            f.seek(start)
            return f.read(max(0, stop - start))

    def pieces(self, n=1 << 20):
        with open(self.path, "rb") as f:
            while True:
                piece = f.read(n)
                if not piece:
                    return
                yield piece


def local_file(self, rel):
    root = http_server.STATE.root
    if not root:
        return None
    full = os.path.realpath(os.path.join(root, http_server.urllib.parse.unquote(rel)))
    if not full.startswith(root + os.sep) or not os.path.isfile(full):
        return None
    return DiskFile(full)


shared_answer = http_server.Handler.answer


def answer(self, code, body=b"", headers=(), content_type="text/plain"):
    if not isinstance(body, DiskFile):
        return shared_answer(self, code, body, headers, content_type)
    self.send_response(code)
    self.send_header("Content-Type", content_type)
    for name, value in headers:
        self.send_header(name, value)
    self.send_header("Content-Length", str(len(body)))
    self.end_headers()
    if self.command == "HEAD":
        return
    try:
        for piece in body.pieces():
            self.wfile.write(piece)
    except OSError:
        self.close_connection = True  # the client stopped reading


http_server.Handler.local_file = local_file
http_server.Handler.answer = answer

if __name__ == "__main__":
    http_server.main()
