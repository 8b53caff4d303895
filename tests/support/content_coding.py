#!/usr/bin/env python3
"""Bytes compressed as an HTTP content coding, by Python's gzip and zlib.

    content_coding.py CODING IN OUT

CODING is "gzip", "deflate" (a zlib stream, what the HTTP coding means),
"raw-deflate" (bare deflate data, which some servers send as "deflate") or
"identity" (the bytes as they are); "gzip-stored" is gzip of stored deflate
blocks, the bytes readable inside.
The HTTP server imports encode() from here.
"""
import gzip
import sys
import zlib


def encode(data, coding):
    """(compressed bytes, Content-Encoding value) for data."""
    if coding == "gzip":
        return gzip.compress(data), "gzip"
    if coding == "deflate":
        return zlib.compress(data), "deflate"
    if coding == "gzip-stored":
        return gzip.compress(data, compresslevel=0), "gzip"
    if coding == "identity":
        return data, "identity"
    if coding == "raw-deflate":
        packer = zlib.compressobj(wbits=-15)
        return packer.compress(data) + packer.flush(), "deflate"
    raise ValueError(coding)


if __name__ == "__main__":
    with open(sys.argv[2], "rb") as f:
        body, _ = encode(f.read(), sys.argv[1])
    with open(sys.argv[3], "wb") as f:
        f.write(body)
