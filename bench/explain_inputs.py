#!/usr/bin/env python3
"""The inputs of the explained-run bench (bench/explain.mjs): inputs whose explained runs, picture or share
link once cost the page seconds to minutes or gigabytes. Writes each into bench/.data/explain/ unless it is
there already (--force writes them again), and prints one line per input: name, bytes, path.

    python3 bench/explain_inputs.py [--force] [--out DIR]

| name | input |
|---|---|
| cross | r(X)<-p(X),q(X): 2,000 facts a of p and 2,000 of q, each meeting each: 4,000,000 result lines |
| rules_join | 10,000 rules rI(X)<-p(X),q(X), 15,700 facts of p and 15,700 of q, none shared: no result line |
| rules_apart | 7,750 rules rI(X)<-pI(X),qI(X), over relations of their own, one fact a of each pI and b of each qI |
| wide_rule | r(X)<-p(X),q0(X),...,q39998(X): one rule of 40,000 atoms, one fact a of each relation |
| feeding_8000 | 8,000 rules h(X)<-aI(X), one fact of each aI, then 8,000 rules bI(X)<-h(X),X<0 |
| feeding_2000 | the same with 2,000 rules of each kind |
| link_bomb | the fragment of a share link (#i= and the base64url of raw deflate) whose text inflates to 1 GiB |
| link_large | the fragment of a share link to 60 MiB of text: a rule, then 31 million facts a of p |

The rule-heavy inputs are the kinds of bench/pathological.py at these sizes; W1 comes from bench/gen.py.
"""

import base64
import os
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pathological  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
# Written again when this changes.
FORMAT = "2"


def cross(n):
    rows = ["r(X)<-p(X),q(X)", "", "p(A)"] + ["a"] * n + ["", "q(A)"] + ["a"] * n
    return "".join(line + "\n" for line in rows).encode()


def rules_apart(n):
    rules = ["r%d(X)<-p%d(X),q%d(X)" % (i, i, i) for i in range(n)]
    facts = pathological._blocks([("p%d(A)" % i, ["a"]) for i in range(n)] + [("q%d(A)" % i, ["b"]) for i in range(n)])
    return "".join(line + "\n" for line in rules + [""] + facts).encode()


def kind(name, *sizes):
    lines, _, _ = pathological.generate(name, sizes)
    return "".join(line + "\n" for line in lines).encode()


def link(size, head, period):
    """A share link's fragment: #i= and the base64url (no padding) of the raw deflate of `size` bytes, `head`
    and then `period` repeated (cut at `size`)."""
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    parts = [packer.compress(head)]
    left = size - len(head)
    chunk = period * ((8 << 20) // len(period))
    while left > 0:
        piece = chunk[:left]
        parts.append(packer.compress(piece))
        left -= len(piece)
    parts.append(packer.flush())
    return ("#i=" + base64.urlsafe_b64encode(b"".join(parts)).decode().rstrip("=")).encode()


INPUTS = {
    "cross": lambda: cross(2000),
    "rules_join": lambda: kind("rules_join", 10000, 15700),
    "rules_apart": lambda: rules_apart(7750),
    "wide_rule": lambda: kind("chain", 39999, 1),
    "feeding_8000": lambda: kind("rules_feeding", 8000),
    "feeding_2000": lambda: kind("rules_feeding", 2000),
    "link_bomb": lambda: link(1 << 30, b"", b"a\n"),
    "link_large": lambda: link(60 << 20, b"r(X)<-p(X)\n\np(A)\n", b"a\n"),
}


def main(argv):
    force = "--force" in argv
    out = os.path.join(HERE, ".data", "explain")
    if "--out" in argv:
        out = argv[argv.index("--out") + 1]
    os.makedirs(out, exist_ok=True)
    stamp = os.path.join(out, "format")
    if not os.path.exists(stamp) or open(stamp).read() != FORMAT:
        force = True
    for name, make in INPUTS.items():
        path = os.path.join(out, name + ".txt")
        if force or not os.path.exists(path):
            data = make()
            with open(path + ".part", "wb") as f:
                f.write(data)
            os.replace(path + ".part", path)
        print("%s %d %s" % (name, os.path.getsize(path), path))
    with open(stamp, "w") as f:
        f.write(FORMAT)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
