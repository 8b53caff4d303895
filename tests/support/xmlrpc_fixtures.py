#!/usr/bin/env python3
"""Writes XML-RPC responses made by Python's xmlrpc.client, each beside the
tree it must parse to.

usage: xmlrpc_fixtures.py OUT_DIR [COUNT [SEED]]

For each i it writes i.xml (the response) and i.expect: "F " or "P " (fault
or params), then the value in the form the reader test prints:
  n<len>:<text>  s..  i..  d..  b..   scalars: nil, string/base64, int, double, boolean
  {<len>:<name><value>...}            struct
  [<value>...]                        array
Lengths count UTF-8 bytes.
"""
import base64
import random
import sys
import xmlrpc.client

ALPHABET = (
    "abcXYZ019 _-./:;=?#%"      # plain
    "<>&\"'"                      # escaped by the writer
    "\t\n\r"                      # kept raw
    "\u00e9\u00fc\u4e2d\u6587\u05d0\U0001F600"  # 2, 3 and 4 byte UTF-8
)


def text(rng, longest=24):
    return "".join(rng.choice(ALPHABET) for _ in range(rng.randint(0, longest)))


def scalar(rng):
    kind = rng.randrange(6)
    if kind == 0:
        return text(rng)
    if kind == 1:
        return rng.randint(-2**31, 2**31 - 1)
    if kind == 2:
        return rng.choice([0.0, -1.5, 7.25, 1e300, 3.141592653589793, rng.uniform(-1e6, 1e6)])
    if kind == 3:
        return rng.random() < 0.5
    if kind == 4:
        return None
    return xmlrpc.client.Binary(bytes(rng.randrange(256) for _ in range(rng.randint(0, 100))))


def value(rng, depth):
    # containers thin out with depth, so trees stay small
    if depth >= 30 or rng.random() < 1 - 0.9 / depth:
        return scalar(rng)
    n = rng.randint(0, 6)
    if rng.random() < 0.5:
        return [value(rng, depth + 1) for _ in range(n)]
    return {text(rng, 12): value(rng, depth + 1) for _ in range(n)}


def field(tag, s):
    b = s.encode("utf-8")
    return tag + str(len(b)) + ":" + s


def expect(v):
    if v is None:
        return field("n", "")
    if isinstance(v, bool):
        return field("b", "1" if v else "0")
    if isinstance(v, int):
        return field("i", str(v))
    if isinstance(v, float):
        return field("d", repr(v))
    if isinstance(v, str):
        return field("s", v)
    if isinstance(v, xmlrpc.client.Binary):
        # the writer puts the encoded lines between a leading newline and the close tag
        return field("s", "\n" + base64.encodebytes(v.data).decode("ascii"))
    if isinstance(v, list):
        return "[" + "".join(expect(x) for x in v) + "]"
    return "{" + "".join(field("", k) + expect(x) for k, x in v.items()) + "}"


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 1)
    cases = []
    # a 32-level nest: the top value and 31 arrays inside it
    deep = "x"
    for _ in range(31):
        deep = [deep]
    cases.append(("P", deep))
    cases.append(("F", xmlrpc.client.Fault(4, "Method SearchSubtitle not found")))
    cases.append(("P", {"": "empty name", "status": "200 OK", "data": [], "e": {}}))
    while len(cases) < count:
        if rng.random() < 0.1:
            cases.append(("F", xmlrpc.client.Fault(rng.randint(-5, 500), text(rng))))
        else:
            cases.append(("P", value(rng, 1)))
    for i, (kind, v) in enumerate(cases):
        if kind == "F":
            doc = xmlrpc.client.dumps(v, methodresponse=True)
            tree = {"faultCode": v.faultCode, "faultString": v.faultString}
        else:
            doc = xmlrpc.client.dumps((v,), methodresponse=True, allow_none=True)
            tree = v
        with open(f"{out}/{i}.xml", "w", encoding="utf-8", newline="") as f:
            f.write(doc)
        with open(f"{out}/{i}.expect", "w", encoding="utf-8", newline="") as f:
            f.write(kind + " " + expect(tree))
    print(len(cases))


if __name__ == "__main__":
    main()
