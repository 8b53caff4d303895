#!/usr/bin/env python3
"""Unpacks the packed subtitles of an offline answer directory with Python's
own readers, as references for the end-to-end download checks.

usage: search_reference.py DIR OUT

Writes OUT/xmlrpc.srt (DownloadSubtitles: base64 of gzip), OUT/subdl.srt
(the .srt member of the SubDL archive) and OUT/subhub.srt (the hub's
base64String).
"""
import base64
import gzip
import json
import os
import sys
import xmlrpc.client
import zipfile


def main(src, out):
    with open(os.path.join(src, "xmlrpc-download.xml"), "rb") as f:
        (answer,), _ = xmlrpc.client.loads(f.read())
    packed = answer["data"][0]["data"]
    write(out, "xmlrpc.srt", gzip.decompress(base64.b64decode(packed)))

    with zipfile.ZipFile(os.path.join(src, "subdl-archive.zip")) as z:
        (name,) = [n for n in z.namelist() if n.lower().endswith(".srt")]
        write(out, "subdl.srt", z.read(name))

    with open(os.path.join(src, "hub-download.json"), encoding="utf-8") as f:
        first = json.load(f)[0]
    write(out, "subhub.srt", base64.b64decode(first["base64String"], validate=True))


def write(out, name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
