#!/usr/bin/env python3
"""Small inputs that once cost ruleval minutes or gigabytes: each makes little output, and each must run
within a bound (under one second and 200 MB at the sizes below) however the rule repeats itself.

    python3 bench/pathological.py KIND SIZE...      writes the input to standard output
    python3 bench/pathological.py --list            the kinds with their sizes

Kinds, with the sizes that the benchmark runs:

| kind | sizes | input |
|---|---|---|
| comparisons N | 2000 | N relation atoms p0(X)..pN-1(X), all naming X, and N comparisons X<z; one fact per relation |
| equalities E R | 1000 1000 | r(X)<-p(X),X=1,... (E equality comparisons),q(X), with R facts of p |
| repeated K M | 3000 2000 | r(X)<-p(X),p(X),... (one relation named K times), with M facts of p |
| constants K | 190000 | r(X)<-p(a),p(a),... (one constant atom K times), with two facts of p |
| relations N | 5000 | r(X)<-p0(X,c),p1(X,c),... (N relations with a constant), one fact per relation |
| passes K M | 3000 300000 | r(X)<-p(X),X<a0,X<a1,... (K distinct comparisons, the first drops every fact), M facts of p |
| collated K M | 400 50000 | r(X)<-p(X),X<z0,...,X<zK-1 (K distinct comparisons that every fact passes), M facts of p |
"""

import sys

# kind: ({locale: sizes} that the benchmark runs, generator)
KINDS = {}


def kind(name, by_locale):
    def register(fn):
        KINDS[name] = (by_locale, fn)
        return fn
    return register


def _blocks(blocks):
    """Fact section: (header, data lines) blocks separated by an empty line."""
    lines = []
    for i, (header, rows) in enumerate(blocks):
        if i:
            lines.append("")
        lines.append(header)
        lines.extend(rows)
    return lines


@kind("comparisons", {"C.UTF-8": (2000,), "hu_HU.UTF-8": (500,)})
def comparisons(n):
    body = ["p%d(X)" % i for i in range(n)] + ["X<z"] * n
    facts = _blocks([("p%d(A)" % i, ["a"]) for i in range(n)])
    return ["r(X)<-" + ",".join(body), ""] + facts, 1


@kind("equalities", {"C.UTF-8": (1000, 1000)})
def equalities(e, r):
    body = ["p(X)"] + ["X=1"] * e + ["q(X)"]
    return ["r(X)<-" + ",".join(body), ""] + _blocks([("p(A)", ["1"] * r)]), 0


@kind("repeated", {"C.UTF-8": (3000, 2000)})
def repeated(k, m):
    body = ["p(X)"] * k
    return ["r(X)<-" + ",".join(body), ""] + _blocks([("p(A)", ["v%d" % i for i in range(m)])]), 0


@kind("constants", {"C.UTF-8": (190000,)})
def constants(k):
    body = ["p(a)"] * k
    return ["r(X)<-" + ",".join(body), ""] + _blocks([("p(A)", ["a", "b"])]), 0


@kind("relations", {"C.UTF-8": (5000,), "hu_HU.UTF-8": (5000,)})
def relations(n):
    body = ["p%d(X,c)" % i for i in range(n)]
    facts = _blocks([("p%d(A,B)" % i, ["a,c"]) for i in range(n)])
    return ["r(X)<-" + ",".join(body), ""] + facts, 1


@kind("passes", {"C.UTF-8": (3000, 300000)})
def passes(k, m):
    body = ["p(X)"] + ["X<a%d" % i for i in range(k)]
    return ["r(X)<-" + ",".join(body), ""] + _blocks([("p(A)", ["v%d" % i for i in range(m)])]), 0


@kind("collated", {"hu_HU.UTF-8": (400, 50000), "C.UTF-8": (400, 50000)})
def collated(k, m):
    body = ["p(X)"] + ["X<z%d" % i for i in range(k)]
    return ["r(X)<-" + ",".join(body), ""] + _blocks([("p(A)", ["v%d" % i for i in range(m)])]), m


def cases():
    """Every benchmark case: (label, kind, sizes, locale)."""
    out = []
    for name, (by_locale, _) in KINDS.items():
        for locale, sizes in by_locale.items():
            label = "%s %s (%s)" % (name, " ".join(str(s) for s in sizes), locale)
            out.append((label, name, sizes, locale))
    return out


def generate(name, sizes):
    """(input lines, derived fact count)."""
    return KINDS[name][1](*sizes)


def main(argv):
    if argv[1:] == ["--list"]:
        for label, _, _, _ in cases():
            print(label)
        return 0
    if len(argv) < 3 or argv[1] not in KINDS or not all(a.isdigit() for a in argv[2:]):
        print(__doc__, file=sys.stderr)
        return 2
    lines, _ = generate(argv[1], [int(a) for a in argv[2:]])
    sys.stdout.write("".join(line + "\n" for line in lines))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
