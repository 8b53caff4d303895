"""Writes gzip-reader fixtures into the directory given as the only argument.

Every member carries the same subtitle text (plain.srt) unless its name says
otherwise. Python's gzip module writes only FNAME, so members with FEXTRA,
FCOMMENT and FHCRC are assembled here around a raw deflate stream from zlib.
"""
import gzip
import io
import os
import struct
import sys
import zipfile
import zlib

out = sys.argv[1]
text = "".join(
    f"{i}\r\n00:00:{i % 60:02d},000 --> 00:00:{i % 60:02d},500\r\n"
    f"Line {i} \u00fcber caf\u00e9\r\n\r\n"
    for i in range(1, 400)
).encode("utf-8")


def put(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


def raw_deflate(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def member(flags, extra=b"", name=b"", comment=b"", payload=text, crc=None, size=None):
    head = struct.pack("<BBBBIBB", 0x1F, 0x8B, 8, flags, 0, 0, 255)
    if flags & 4:
        head += struct.pack("<H", len(extra)) + extra
    if flags & 8:
        head += name + b"\0"
    if flags & 16:
        head += comment + b"\0"
    if flags & 2:
        head += struct.pack("<H", zlib.crc32(head) & 0xFFFF)
    if crc is None:
        crc = zlib.crc32(payload)
    if size is None:
        size = len(payload) & 0xFFFFFFFF
    return head + raw_deflate(payload) + struct.pack("<II", crc, size)


put("plain.srt", text)

# Python's gzip module: without a name, and with FNAME.
put("py-noname.gz", gzip.compress(text, mtime=0))
buf = io.BytesIO()
with gzip.GzipFile(filename="movie.en.srt", mode="wb", fileobj=buf, mtime=0) as g:
    g.write(text)
put("py-fname.gz", buf.getvalue())
put("py-empty.gz", gzip.compress(b"", mtime=0))

# Header fields that neither tool writes.
put("fextra.gz", member(4, extra=b"AP\x04\x00abcd"))
put("fcomment.gz", member(16, comment=b"a comment"))
put("fhcrc.gz", member(2))
put("all-flags.gz", member(1 | 2 | 4 | 8 | 16 | 0xE0, extra=b"xy", name=b"n.srt", comment=b"c"))
put("wrong-trailer.gz", member(8, name=b"x", crc=0xDEADBEEF)[:-4] + b"\xff\xff\xff\xff")
# Several members, read one after another (the gzip tool's own are made by
# the test from plain.srt and second.txt).
put("second.txt", b"second member\n")
put("two-members.gz", member(0) + member(0, payload=b"second member"))
put("empty-then-text.gz", gzip.compress(b"", mtime=0) + member(0))

# Trailers that contradict their member, and what follows a member.
put("wrong-crc.gz", member(0, crc=zlib.crc32(text) ^ 1))
put("wrong-size.gz", member(0, size=len(text) + 1))
# Stored deflate blocks: one payload byte altered still inflates.
stored = gzip.compress(b"1\r\n00:00:01,000 --> 00:00:02,000\r\nHello\r\n", compresslevel=0,
                       mtime=0)
assert stored.count(b"Hello") == 1
put("stored-altered.gz", stored.replace(b"Hello", b"Jello"))
put("second-member-altered.gz", member(0) + stored.replace(b"Hello", b"Jello"))
put("trailing-garbage.gz", member(0) + b"garbage")
put("trailing-zeros.gz", member(0) + b"\0" * 8)
put("second-member-cut.gz", member(0) + member(0)[:-3])

# Broken members.
put("name-to-end.gz", struct.pack("<BBBBIBB", 0x1F, 0x8B, 8, 8, 0, 0, 3) + b"n" * 40)
put("fextra-too-long.gz", struct.pack("<BBBBIBBH", 0x1F, 0x8B, 8, 4, 0, 0, 3, 500) + b"\0" * 40)
good = member(0)
put("truncated.gz", good[: len(good) // 2] + good[-8:])
put("corrupt.gz", good[:10] + b"\xff" * (len(good) - 18) + good[-8:])
put("bad-method.gz", good[:2] + b"\x07" + good[3:])
put("zlib.bin", zlib.compress(text))
put("17-bytes.gz", good[:10] + b"\x03\x00" + b"\0" * 5)
zbuf = io.BytesIO()
with zipfile.ZipFile(zbuf, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("a.srt", text)
put("archive.zip", zbuf.getvalue())

# The 16 MiB ceiling, exactly and one byte over.
put("16mib.gz", gzip.compress(b"\0" * 16777216, mtime=0))
put("8mib.gz", gzip.compress(b"\0" * 8388608, mtime=0))
put("16mib-plus-1.gz", gzip.compress(b"\0" * 16777217, mtime=0))
