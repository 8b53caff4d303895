#!/usr/bin/env python3
"""Reference media hashes, written independently of the library.

  hash_reference.py osdb PATH      OpenSubtitles hash of a file
  hash_reference.py shooter PATH   Shooter hash of a file ("" at 8192 bytes or less)
  hash_reference.py stable HEX     stable hash of the UTF-8 text given as hex bytes
  hash_reference.py md5 HEX        MD5 of the bytes given as hex
"""
import hashlib
import os
import struct
import sys


def word_sum(data):
    data += b"\0" * (-len(data) % 8)
    return sum(struct.unpack("<%dQ" % (len(data) // 8), data))


def osdb(path):
    size = os.path.getsize(path)
    with open(path, "rb") as f:
        total = size + word_sum(f.read(65536))
        f.seek(max(0, size - 65536))
        total += word_sum(f.read(65536))
    return "%016x" % (total % 2**64)


def shooter(path):
    size = os.path.getsize(path)
    if size <= 8192:
        return ""
    digests = []
    with open(path, "rb") as f:
        for offset in (4096, 2 * (size // 3), size // 3, size - 8192):
            f.seek(offset)
            block = f.read(4096)
            if len(block) < 4096:
                block = bytes(4096)
            digests.append(hashlib.md5(block).hexdigest())
    return ";".join(digests)


def stable(text):
    units = struct.unpack("<%dH" % (len(text.encode("utf-16-le")) // 2), text.encode("utf-16-le"))
    h1 = h2 = 5381
    for i, unit in enumerate(units):
        if i % 2 == 0:
            h1 = ((h1 * 33) ^ unit) % 2**32
        else:
            h2 = ((h2 * 33) ^ unit) % 2**32
    h = (h1 + h2 * 1566083941) % 2**32
    if h >= 2**31:
        h -= 2**32
    return str(0 if h == -2**31 else abs(h))


def main():
    kind, arg = sys.argv[1], sys.argv[2]
    if kind == "osdb":
        print(osdb(arg))
    elif kind == "shooter":
        print(shooter(arg))
    elif kind == "stable":
        print(stable(bytes.fromhex(arg).decode("utf-8")))
    elif kind == "md5":
        print(hashlib.md5(bytes.fromhex(arg)).hexdigest())
    else:
        sys.exit("unknown kind " + kind)


if __name__ == "__main__":
    main()
