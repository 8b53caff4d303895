#!/usr/bin/env python3
"""Writes a zip archive with Python's zipfile for the zip reader tests.

usage: make_zip.py OUT [--comment N] [--declare NAME=SIZE] [--rename NAME=NEW]
                   [--alter NAME] MEMBER...

MEMBER is METHOD:NAME:TEXT with METHOD stored, deflated, bzip2 or dir (no
TEXT); a TEXT of the form *N stands for N bytes of subtitle-like lines.
--comment N     gives the archive a comment of N bytes.
--declare NAME=SIZE
                rewrites the uncompressed size that the central directory
                declares for NAME (the data stays as written).
--rename NAME=NEW
                rewrites NAME in both headers to NEW, of the same length and
                in Python's escapes (\x00), for names zipfile cannot write.
--alter NAME    flips bit 1 of the first stored byte of NAME ("Hello" becomes
                "Jello"), leaving its CRC-32 as written.
"""
import codecs
import struct
import sys
import zipfile


def filler(n):
    line = b"1\n00:00:01,000 --> 00:00:02,000\nA line of subtitle text.\n\n"
    return (line * (n // len(line) + 1))[:n]


def main(argv):
    out = argv[1]
    comment = 0
    declare = {}
    rename = {}
    alter = set()
    members = []
    args = iter(argv[2:])
    for arg in args:
        if arg == "--comment":
            comment = int(next(args))
        elif arg == "--declare":
            name, size = next(args).rsplit("=", 1)
            declare[name] = int(size)
        elif arg == "--rename":
            name, new = next(args).split("=", 1)
            rename[name] = codecs.decode(new, "unicode_escape").encode("latin-1")
        elif arg == "--alter":
            alter.add(next(args))
        else:
            method, name, text = (arg.split(":", 2) + [""])[:3]
            data = filler(int(text[1:])) if text.startswith("*") else text.encode()
            members.append((method, name, data))
    with zipfile.ZipFile(out, "w") as zf:
        for method, name, data in members:
            if method == "dir":
                zf.writestr(zipfile.ZipInfo(name), b"")
                continue
            kind = {"stored": zipfile.ZIP_STORED, "deflated": zipfile.ZIP_DEFLATED,
                    "bzip2": zipfile.ZIP_BZIP2}[method]
            zf.writestr(zipfile.ZipInfo(name), data, compress_type=kind)
        zf.comment = b"c" * comment
    if declare or rename or alter:
        patch_headers(out, declare, rename, alter)


def patch_headers(path, declare, rename, alter):
    raw = bytearray(open(path, "rb").read())
    eocd = raw.rfind(b"PK\x05\x06")
    count, = struct.unpack_from("<H", raw, eocd + 10)
    pos, = struct.unpack_from("<I", raw, eocd + 16)
    for _ in range(count):
        nlen, xlen, clen = struct.unpack_from("<HHH", raw, pos + 28)
        name = raw[pos + 46:pos + 46 + nlen].decode()
        if name in declare:
            struct.pack_into("<I", raw, pos + 24, declare[name])
        local, = struct.unpack_from("<I", raw, pos + 42)
        if name in alter:
            local_nlen, local_xlen = struct.unpack_from("<HH", raw, local + 26)
            raw[local + 30 + local_nlen + local_xlen] ^= 0x02
        if name in rename:
            new = rename[name]
            assert len(new) == nlen, "a new name keeps the length"
            raw[pos + 46:pos + 46 + nlen] = new
            raw[local + 30:local + 30 + nlen] = new
        pos += 46 + nlen + xlen + clen
    open(path, "wb").write(raw)


if __name__ == "__main__":
    main(sys.argv)
