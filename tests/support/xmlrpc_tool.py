#!/usr/bin/env python3
"""XML-RPC helpers for the provider tests, on Python's xmlrpc.client.

  xmlrpc_tool.py loads FILE          prints [method, params] of a methodCall as JSON
  xmlrpc_tool.py download OUT KIND   writes a DownloadSubtitles answer whose file is
                                     base64 of a gzip stream (KIND below)
"""
import base64
import gzip
import json
import sys
import xmlrpc.client

PAYLOADS = {
    # the placeholder in other letter cases
    "vip-mixed-case": b"1\r\n00:00:01,000 --> 00:00:10,000\r\nBecome OPENSUBTITLES.ORG vip Member\r\n",
    # a real subtitle that happens to mention the marker
    "vip-large": b"".join(b"%d\r\n00:00:%02d,000 --> 00:00:%02d,500\r\nline %d\r\n\r\n" % (i, i % 60, i % 60, i)
                          for i in range(1, 200)) + b"see osdb.link/vip\r\n",
    "over-16mib": b"\0" * (16 * 1024 * 1024 + 1),
}
# Streams whose bytes were altered after packing: stored deflate blocks whose
# "Hello" reads "Jello", its trailer left as written.
ALTERED = {
    "stored-altered": b"1\r\n00:00:01,000 --> 00:00:02,000\r\nHello\r\n",
}


def pack(kind):
    if kind in ALTERED:
        return gzip.compress(ALTERED[kind], compresslevel=0).replace(b"Hello", b"Jello")
    return gzip.compress(PAYLOADS[kind])


def main():
    if sys.argv[1] == "loads":
        with open(sys.argv[2], encoding="utf-8") as f:
            params, method = xmlrpc.client.loads(f.read())
        print(json.dumps([method, list(params)], ensure_ascii=False))
        return
    out, kind = sys.argv[2], sys.argv[3]
    packed = base64.b64encode(pack(kind)).decode("ascii")
    answer = {"status": "200 OK", "data": [{"idsubtitlefile": "1", "data": packed}], "seconds": 0.1}
    with open(out, "w", encoding="utf-8") as f:
        f.write(xmlrpc.client.dumps((answer,), methodresponse=True))
    print(len(PAYLOADS.get(kind, ALTERED.get(kind))))


if __name__ == "__main__":
    main()
