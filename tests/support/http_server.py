#!/usr/bin/env python3
"""Loopback HTTP server for the tests.

    http_server.py [--root DIR] [--idle SECONDS] [--routes DIR]
                   [--tls CERT KEY] [--tls-max 1.2] [--bind ADDRESS] [--port PORT]
                   [--records FILE] [--congestion NAME]

Listens on 127.0.0.1 (or --bind) on an ephemeral port (or --port) and prints
that port, alone on the first line of stdout, before anything else. With --tls
it speaks HTTPS with that certificate and key (TLS 1.2 at most with --tls-max
1.2). It stops by itself after --idle seconds (default 60) without a request
in progress, or as soon as its parent process is gone. Nothing else is written to stdout; errors are silent.
With --records, the request log and counts below are kept in FILE instead of
in memory: servers given the same FILE (one per address, say) each add theirs
to it, and /_log and /_stats of any of them answer for all. With --congestion, its
connections use that TCP congestion control (cubic, say, where the machine's
default paces small answers out; needs root for one the system does not allow).

Routes, chosen by path (query parameters are URL-encoded):

  GET|HEAD /files/REL[?validator=last-modified|none][&bare=A-B][&replace=REL2]
                               file REL below --root with real byte ranges:
                               one range "bytes=a-b", "bytes=a-" or "bytes=-n"
                               gives 206 and Content-Range "bytes a-b/size";
                               an unsatisfiable one gives 416 with
                               "bytes */size"; several or malformed ranges are
                               ignored (200). Accept-Ranges: bytes, an ETag of
                               the file's inode, mtime and size (left out with
                               validator=last-modified) and Last-Modified
                               (with validator=none neither); an answer to a
                               range starting from byte A to byte B carries
                               neither, as from a cache that strips them.
                               replace=REL2 moves file REL2 over REL once the
                               answer's bytes are read. 404 when the file is
                               missing.
  *    /files/REL?to=LOC[&code=CODE]
                               answers CODE (302) with "Location: LOC" exactly
                               as given, from a URL below /files/.
  GET|HEAD /gzip/REL[?coding=LIST][&lines=each][&packed=1]
                               file REL compressed by content_coding.py with
                               each coding of the comma-separated LIST in turn
                               (gzip, deflate, raw-deflate sent as "deflate",
                               identity; gzip by default), with Content-Encoding
                               naming them in that order (on a line each with
                               lines=each) and byte ranges of the compressed
                               bytes, as nginx's gzip_static always does
                               whatever Accept-Encoding says. packed=1 sends
                               REL as it is, already compressed.
  GET|HEAD /norange/REL        the same file, always 200 with the whole body.
  *    /redirect/CODE?to=LOC   answers CODE with "Location: LOC" exactly as
                               given (relative or absolute).
  *    /chain/N[?abs=1]        N > 0: 302 to /chain/N-1 (a relative Location,
                               or absolute with abs=1); N = 0: 200 "chain end".
  *    /status/CODE[?body=TEXT][&header=NAME:%20VALUE]...
                               answers CODE with TEXT as body (default
                               "status CODE"; body= gives an empty body) and
                               each given header line.
  GET  /stall/SECONDS[/MORE][?bytes=N][&status=CODE]
                               CODE (200) with Content-Length N+1000, sends N
                               bytes ("x"), then nothing for SECONDS, then
                               closes.
                               MORE is ignored, so a provider's base URL can
                               point here.
  *    /late/SECONDS/REST      waits SECONDS, then answers as /REST would
                               (the offline routes see the whole path).
  *    /auth/USER/PASS         200 "authorized" when the request carries
                               "Authorization: Basic" for USER:PASS, else 401
                               with 'WWW-Authenticate: Basic realm="lvsf"'.
  *    /echo...                200 application/json: {"method", "path" (with
                               query), "headers": [[name, value], ...] in
                               arrival order, "body" (UTF-8, invalid bytes
                               replaced), "body_len"}.
  GET  /large/N                200 with N bytes; byte i is i % 256.
  *    /hangup-post/REST       a POST is read, body and all, and its connection
                               closed without an answer; any other request is
                               answered as /REST would be.
  *    /hangup-once/REST       the same for the first request to each such
                               path, whatever its method; later ones are
                               answered as /REST would be.
  POST [PREFIX]/api/KeyValue/Set
                               body {"Key": string, "Value": string}: stores
                               Value under Key; without "Value" (or null) the
                               key is removed. 200 "{}"; 400 for another shape.
  GET  [PREFIX]/api/KeyValue/StartsWith?k=P
                               200 with a JSON array of {"key", "value"} for
                               every stored key beginning with P, by key; 400
                               without k.
  POST [PREFIX]/api/fs/cf      accepts a JSON object (the upload is kept only
                               in the request log), 200 "{}"; 400 for non-JSON.
  GET  /_log[?clear=1]         the requests seen so far (not /_log itself) as a
                               JSON array of {"method", "path", "headers",
                               "body", "connection"}; "connection" numbers the
                               TCP connection the request came on (1, 2, ... in
                               the order they were accepted; with --records
                               numbered anew in each answer, over all its
                               servers); clear=1 also empties the log.

  GET  /_stats[?clear=1]       per host name (TLS SNI, else the Host header of
                               the connection's first request) since the last
                               clear: {"HOST": {"connections", "tls_full",
                               "tls_resumed", "requests"}}.

Each PREFIX (the path before "/api/") is a separate key-value store, so tests
sharing one server can use distinct base URLs. With --routes, the routes.txt of
DIR (the offline transport's format: METHOD URL-PART BODY-PART STATUS FILE
[HEADER-FILE]) are tried before all of these, URL-PART matched within
"https://HOST/PATH" (HOST without its port) and BODY-PART ("-" for any) within the body. Anything else
answers 404.
"""

import argparse
import base64
import email.utils
import fcntl
import json
import os
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import content_coding


def new_stats_entry():
    return {"connections": 0, "tls_full": 0, "tls_resumed": 0, "requests": 0}


class KeptRecords:
    """The request log and per-host counts of this server, in memory."""

    def __init__(self):
        self.lock = threading.Lock()
        self.log = []
        self.stats = {}

    def count(self, host, what):
        with self.lock:
            self.stats.setdefault(host, new_stats_entry())[what] += 1

    def add(self, entry, connection):
        """connection: (accept time in ns, its number in this process)."""
        with self.lock:
            self.log.append(dict(entry, connection=connection[1]))

    def take_log(self, clear):
        with self.lock:
            log = list(self.log)
            if clear:
                self.log.clear()
        return log

    def take_stats(self, clear):
        with self.lock:
            stats = dict(self.stats)
            if clear:
                self.stats = {}
        return stats


class SharedRecords:
    """The request log and per-host counts of every server given the same
    file: a JSON line per request or count, appended under a lock."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_CREAT | os.O_APPEND, 0o600)

    def write(self, record):
        line = (json.dumps(record, separators=(",", ":")) + "\n").encode()
        fcntl.flock(self.fd, fcntl.LOCK_EX)
        try:
            os.write(self.fd, line)
        finally:
            fcntl.flock(self.fd, fcntl.LOCK_UN)

    def records(self, kind, clear):
        """The records holding kind ("request" or "count"); clear drops them
        from the file."""
        fcntl.flock(self.fd, fcntl.LOCK_EX)
        try:
            lines = os.pread(self.fd, os.fstat(self.fd).st_size, 0).splitlines(keepends=True)
            records = [json.loads(line) for line in lines]
            if clear:
                os.ftruncate(self.fd, 0)
                os.write(self.fd, b"".join(line for line, r in zip(lines, records) if kind not in r))
        finally:
            fcntl.flock(self.fd, fcntl.LOCK_UN)
        return [r for r in records if kind in r]

    def count(self, host, what):
        self.write({"host": host, "count": what})

    def add(self, entry, connection):
        self.write({"request": entry, "connection": [connection[0], os.getpid(), connection[1]]})

    def take_log(self, clear):
        requests = self.records("request", clear)
        # Connections numbered in the order accepted, over every process.
        order = sorted({tuple(r["connection"]) for r in requests})
        number = {c: i + 1 for i, c in enumerate(order)}
        return [dict(r["request"], connection=number[tuple(r["connection"])]) for r in requests]

    def take_stats(self, clear):
        stats = {}
        for r in self.records("count", clear):
            stats.setdefault(r["host"], new_stats_entry())[r["count"]] += 1
        return stats


class State:
    def __init__(self, root, idle, routes, tls, records):
        self.root = os.path.realpath(root) if root else None
        self.idle = idle
        self.routes = routes
        self.tls = tls
        self.records = records
        self.lock = threading.Lock()
        self.active = 0
        self.last = time.monotonic()
        self.stores = {}
        self.connections = 0
        self.hung_up = set()

    def begin(self):
        with self.lock:
            self.active += 1
            self.last = time.monotonic()

    def end(self):
        with self.lock:
            self.active -= 1
            self.last = time.monotonic()

    def idle_for(self):
        with self.lock:
            return 0.0 if self.active else time.monotonic() - self.last


STATE = None


class DiskFile:
    """A file's bytes as len() and slices, read from disk on demand, so that
    multi-GiB sparse files are served in constant memory."""

    def __init__(self, path):
        self.path = path
        self.stat = os.stat(path)
        self.size = self.stat.st_size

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


def parse_range(value, size):
    """(first, last) for one satisfiable range, "unsatisfiable", or None to ignore."""
    if not value or not value.startswith("bytes=") or "," in value:
        return None
    wanted = value[6:].strip()
    first, dash, last = wanted.partition("-")
    if not dash:
        return None
    try:
        if first == "":
            n = int(last)
            if n < 0:
                return None
            if n == 0 or size == 0:
                return "unsatisfiable"
            return (max(0, size - n), size - 1)
        a = int(first)
        b = int(last) if last != "" else max(a, size - 1)
    except ValueError:
        return None
    if a < 0 or b < a:
        return None
    if a >= size:
        return "unsatisfiable"
    return (a, min(b, size - 1))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = 30
    # Headers and body go out in separate writes: without this, a kept-alive
    # connection waits for the client's delayed ACK before each body.
    disable_nagle_algorithm = True

    def version_string(self):
        return "lvsf-test"

    def log_message(self, *args):
        pass

    def setup(self):
        self.host = None
        if STATE.tls:
            self.request = STATE.tls.wrap_socket(self.request, server_side=True)
            self.host = getattr(self.request, "sni", None) or "-"
            STATE.records.count(self.host, "connections")
            STATE.records.count(self.host, "tls_resumed" if self.request.session_reused else "tls_full")
        super().setup()
        with STATE.lock:
            STATE.connections += 1
            self.connection = (time.monotonic_ns(), STATE.connections)

    # ---- plumbing ----

    def __getattr__(self, name):
        if name.startswith("do_"):
            return self.dispatch
        raise AttributeError(name)

    def read_body(self):
        if "chunked" in (self.headers.get("Transfer-Encoding") or "").lower():
            parts = []
            while True:
                line = self.rfile.readline()
                n = int(line.split(b";")[0].strip() or b"0", 16)
                if n == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    break
                parts.append(self.rfile.read(n))
                self.rfile.readline()
            return b"".join(parts)
        n = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(n) if n > 0 else b""

    def answer(self, code, body=b"", headers=(), content_type="text/plain"):
        if isinstance(body, str):
            body = body.encode()
        self.send_response(code)
        if content_type:
            self.send_header("Content-Type", content_type)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command == "HEAD" or not body:
            return
        if not isinstance(body, DiskFile):
            self.wfile.write(body)
            return
        try:
            for piece in body.pieces():
                self.wfile.write(piece)
        except OSError:
            self.close_connection = True  # the client stopped reading

    def answer_json(self, code, value):
        self.answer(code, json.dumps(value, separators=(",", ":")), content_type="application/json")

    def dispatch(self):
        STATE.begin()
        try:
            self.route()
        finally:
            STATE.end()

    def route(self):
        url = urllib.parse.urlsplit(self.path)
        self.query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        self.body = self.read_body()
        path = url.path
        if self.host is None:
            self.host = (self.headers.get("Host") or "-").split(":")[0]
            STATE.records.count(self.host, "connections")
        if path not in ("/_log", "/_stats"):
            STATE.records.count(self.host, "requests")
            STATE.records.add({
                "method": self.command,
                "path": self.path,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body": self.body.decode("utf-8", "replace"),
            }, self.connection)
        if path.startswith("/late/"):
            seconds, _, rest = path[len("/late/"):].partition("/")
            time.sleep(float(seconds))
            path = "/" + rest
        for prefix in ("/hangup-post", "/hangup-once"):
            if path.startswith(prefix + "/"):
                if self.hangs_up(prefix, path):
                    self.close_connection = True
                    return
                path = path[len(prefix):]
        routes = [
            ("/files/", self.files),
            ("/gzip/", self.compressed),
            ("/norange/", self.norange),
            ("/redirect/", self.redirect),
            ("/chain/", self.chain),
            ("/status/", self.status),
            ("/stall/", self.stall),
            ("/auth/", self.auth),
            ("/echo", self.echo),
            ("/large/", self.large),
        ]
        try:
            if path == "/_log":
                return self.show_log()
            if path == "/_stats":
                return self.show_stats()
            if STATE.routes and self.offline_route():
                return
            for prefix, route in routes:
                if path.startswith(prefix):
                    return route(path[len(prefix):])
            if "/api/" in path:
                store, _, api = path.partition("/api/")
                if api == "KeyValue/Set" and self.command == "POST":
                    return self.kv_set(store)
                if api == "KeyValue/StartsWith" and self.command == "GET":
                    return self.kv_starts_with(store)
                if api == "fs/cf" and self.command == "POST":
                    return self.fs_upload()
            self.answer(404, "not found")
        except ValueError:
            self.answer(400, "bad request")

    def hangs_up(self, prefix, path):
        if prefix == "/hangup-post":
            return self.command == "POST"
        with STATE.lock:
            first = path not in STATE.hung_up
            STATE.hung_up.add(path)
        return first

    def arg(self, name, default=None):
        values = self.query.get(name)
        return values[0] if values else default

    # ---- routes ----

    def local_file(self, rel):
        if not STATE.root:
            return None
        full = os.path.realpath(os.path.join(STATE.root, urllib.parse.unquote(rel)))
        if not full.startswith(STATE.root + os.sep) or not os.path.isfile(full):
            return None
        return DiskFile(full)

    def ranged(self, data, headers, before_send=None):
        """data, or the one range of it asked for; before_send runs once the
        bytes to send are read."""
        size = len(data)
        r = parse_range(self.headers.get("Range"), size)
        headers = [("Accept-Ranges", "bytes")] + headers
        if r == "unsatisfiable":
            code, body = 416, b""
            headers.append(("Content-Range", "bytes */%d" % size))
        elif r is None:
            code, body = 200, data
        else:
            first, last = r
            code, body = 206, data[first:last + 1]
            headers.append(("Content-Range", "bytes %d-%d/%d" % (first, last, size)))
        if before_send:
            before_send()
        self.answer(code, body, headers, "application/octet-stream")

    def files(self, rel):
        if self.arg("to") is not None:
            return self.answer(int(self.arg("code", "302")), "redirect",
                               [("Location", self.arg("to"))])
        data = self.local_file(rel)
        if data is None:
            return self.answer(404, "no such file")
        st = data.stat
        validator = self.arg("validator")
        headers = []
        if validator != "none":
            headers.append(("Last-Modified", email.utils.formatdate(st.st_mtime, usegmt=True)))
        if validator not in ("last-modified", "none"):
            headers.append(("ETag", '"%x-%x-%x"' % (st.st_ino, st.st_mtime_ns, st.st_size)))
        bare_first, _, bare_last = self.arg("bare", "").partition("-")
        r = parse_range(self.headers.get("Range"), len(data))
        if bare_first and isinstance(r, tuple) and int(bare_first) <= r[0] <= int(bare_last):
            headers = []
        replacement = self.local_file(self.arg("replace", ""))
        replace = None
        if replacement is not None:
            replace = lambda: os.replace(replacement.path, data.path)
        self.ranged(data, headers, replace)

    def compressed(self, rel):
        data = self.local_file(rel)
        if data is None:
            return self.answer(404, "no such file")
        body = data[0:len(data)]
        sent = []
        for coding in self.arg("coding", "gzip").split(","):
            coded, name = content_coding.encode(body, coding)
            if self.arg("packed") != "1":
                body = coded
            sent.append(name)
        if self.arg("lines") == "each":
            headers = [("Content-Encoding", name) for name in sent]
        else:
            headers = [("Content-Encoding", ", ".join(sent))]
        self.ranged(body, headers)

    def norange(self, rel):
        data = self.local_file(rel)
        if data is None:
            return self.answer(404, "no such file")
        self.answer(200, data, content_type="application/octet-stream")

    def redirect(self, rest):
        code = int(rest)
        self.answer(code, "redirect", [("Location", self.arg("to", "/"))])

    def chain(self, rest):
        n = int(rest)
        if n <= 0:
            return self.answer(200, "chain end")
        location = "/chain/%d" % (n - 1)
        if self.arg("abs") == "1":
            location = "http://127.0.0.1:%d%s?abs=1" % (self.server.server_address[1], location)
        self.answer(302, "redirect", [("Location", location)])

    def status(self, rest):
        code = int(rest)
        body = self.arg("body", "status %d" % code)
        headers = []
        for line in self.query.get("header", []):
            name, _, value = line.partition(":")
            headers.append((name.strip(), value.strip()))
        has_type = any(n.lower() == "content-type" for n, _ in headers)
        self.answer(code, body, headers, None if has_type else "text/plain")

    def stall(self, rest):
        seconds = float(rest.partition("/")[0])
        sent = int(self.arg("bytes", "0"))
        self.send_response(int(self.arg("status", "200")))
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(sent + 1000))
        self.end_headers()
        try:
            self.wfile.write(b"x" * sent)
            self.wfile.flush()
        except OSError:
            pass
        time.sleep(seconds)
        self.close_connection = True

    def auth(self, rest):
        user, _, password = rest.partition("/")
        expected = "Basic " + base64.b64encode(
            ("%s:%s" % (urllib.parse.unquote(user), urllib.parse.unquote(password))).encode()).decode()
        if self.headers.get("Authorization") == expected:
            return self.answer(200, "authorized")
        self.answer(401, "unauthorized", [("WWW-Authenticate", 'Basic realm="lvsf"')])

    def echo(self, _rest):
        self.answer_json(200, {
            "method": self.command,
            "path": self.path,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": self.body.decode("utf-8", "replace"),
            "body_len": len(self.body),
        })

    def large(self, rest):
        n = int(rest)
        block = bytes(range(256)) * 256
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(n))
        self.end_headers()
        if self.command == "HEAD":
            return
        while n > 0:
            piece = block[:min(n, len(block))]
            self.wfile.write(piece)
            n -= len(piece)

    def json_body(self):
        try:
            return json.loads(self.body.decode("utf-8"))
        except (UnicodeDecodeError, json.JSONDecodeError):
            return None

    def kv_set(self, store):
        doc = self.json_body()
        if not isinstance(doc, dict) or not isinstance(doc.get("Key"), str):
            return self.answer_json(400, {"error": "expected {\"Key\": string, \"Value\": string}"})
        value = doc.get("Value")
        if value is not None and not isinstance(value, str):
            return self.answer_json(400, {"error": "Value must be a string"})
        with STATE.lock:
            entries = STATE.stores.setdefault(store, {})
            if value is None:
                entries.pop(doc["Key"], None)
            else:
                entries[doc["Key"]] = value
        self.answer_json(200, {})

    def kv_starts_with(self, store):
        prefix = self.arg("k")
        if prefix is None:
            return self.answer_json(400, {"error": "k is required"})
        with STATE.lock:
            entries = STATE.stores.get(store, {})
            found = [{"key": k, "value": entries[k]} for k in sorted(entries) if k.startswith(prefix)]
        self.answer_json(200, found)

    def fs_upload(self):
        if not isinstance(self.json_body(), dict):
            return self.answer_json(400, {"error": "expected a JSON object"})
        self.answer_json(200, {})

    def offline_route(self):
        """Answers from the --routes directory; False when no route matches."""
        url = "https://%s%s" % ((self.headers.get("Host") or "").split(":")[0], self.path)
        body = self.body.decode("utf-8", "replace")
        for method, url_part, body_part, status, name, header_file in STATE.routes.lines:
            if method not in ("ANY", self.command) or url_part not in url:
                continue
            if body_part != "-" and body_part not in body:
                continue
            content = b"" if name == "-" else STATE.routes.read(name)
            headers = []
            if header_file:
                for line in STATE.routes.read(header_file).decode().splitlines():
                    n, _, v = line.partition(":")
                    if n.strip():
                        headers.append((n.strip(), v.strip()))
            self.answer(int(status), content, headers, "application/octet-stream")
            return True
        return False

    def show_stats(self):
        self.answer_json(200, STATE.records.take_stats(self.arg("clear") == "1"))

    def show_log(self):
        self.answer_json(200, STATE.records.take_log(self.arg("clear") == "1"))


class Server(ThreadingHTTPServer):
    daemon_threads = True
    # A fixed --port is taken again at once after a restart (its old
    # connections may linger in TIME_WAIT); a port in use still fails.
    allow_reuse_address = True

    congestion = ""

    def server_bind(self):
        if self.congestion:  # accepted connections inherit it
            self.socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_CONGESTION, self.congestion.encode())
        super().server_bind()

    def handle_error(self, request, client_address):
        pass


class Routes:
    """The lines of a routes.txt and the answer files beside it."""

    def __init__(self, directory):
        self.directory = directory
        self.lines = []
        with open(os.path.join(directory, "routes.txt")) as f:
            for line in f:
                fields = line.split()
                if len(fields) >= 5 and not fields[0].startswith("#"):
                    self.lines.append(fields[:5] + [fields[5] if len(fields) > 5 else None])

    def read(self, name):
        with open(os.path.join(self.directory, name), "rb") as f:
            return f.read()


def tls_context(cert, key, tls_max):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    if tls_max == "1.2":
        context.maximum_version = ssl.TLSVersion.TLSv1_2

    def remember_name(sock, name, _context):
        sock.sni = name

    context.sni_callback = remember_name
    return context


def watchdog(parent):
    while True:
        time.sleep(0.2)
        if os.getppid() != parent or STATE.idle_for() > STATE.idle:
            os._exit(0)


def main():
    global STATE
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default="")
    parser.add_argument("--idle", type=float, default=60.0)
    parser.add_argument("--routes", default="")
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--tls-max", choices=["1.2", "1.3"], default="1.3")
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--records", default="")
    parser.add_argument("--congestion", default="")
    args = parser.parse_args()
    # Requests answered at once hand the interpreter over sooner than every
    # 5 ms, closer to a service's servers answering in parallel.
    sys.setswitchinterval(0.0002)
    STATE = State(args.root, args.idle, Routes(args.routes) if args.routes else None,
                  tls_context(*args.tls, args.tls_max) if args.tls else None,
                  SharedRecords(args.records) if args.records else KeptRecords())
    Server.congestion = args.congestion
    server = Server((args.bind, args.port), Handler)
    sys.stdout.write("%d\n" % server.server_address[1])
    sys.stdout.flush()
    devnull = open(os.devnull, "w")
    os.dup2(devnull.fileno(), 1)
    sys.stdout = devnull
    threading.Thread(target=watchdog, args=(os.getppid(),), daemon=True).start()
    server.serve_forever(poll_interval=0.2)


if __name__ == "__main__":
    main()
