#!/usr/bin/env python3
"""Benchmark data for ruleval: one folder per workload, deterministic.

Each folder holds the ruleval input file(s), one CSV per base relation (the same
data lines, for the SQL peers) and workload.json, which tells the runner what to
load, which SQL derives the same facts and how many facts must come out.

Values are lower-case letters and zero-padded digits, so that every relation
name and value is a constant to ruleval (no leading upper-case letter) and text
order, byte order and collation order agree.

    python3 bench/gen.py [--data DIR] [--workloads w1,w2,...] [--force]
"""

import argparse
import collections
import json
import os
import random
import sys

# Bump when the data or workload.json layout changes: the runner regenerates then.
GENERATOR_VERSION = 3

W2_SCALES = ("0.25", "0.5", "1", "2")
ALL_WORKLOADS = ("w1", "w2", "w3", "w4", "w5", "w6")
# The scale-10 set: these workloads at ten times their facts, each in a folder of its own ("w1_x10", ...).
SCALE10_WORKLOADS = ("w1", "w2", "w4", "w5")


def _write_lines(path, lines):
    with open(path, "w", encoding="ascii", newline="\n") as f:
        for line in lines:
            f.write(line)
            f.write("\n")


def _write_workload(folder, name, title, rules, relations, derived, expected, extra=None):
    """relations: list of (name, header, rows as 'v1,v2' strings).
    derived: list of (table name, SQL SELECT over c0, c1, ... columns), in rule order.
    """
    os.makedirs(folder, exist_ok=True)
    input_lines = list(rules)
    input_lines.append("")  # the separator line
    for i, (rel, header, rows) in enumerate(relations):
        if i:
            input_lines.append("")
        input_lines.append(header)
        input_lines.extend(rows)
    _write_lines(os.path.join(folder, "input.txt"), input_lines)

    tables = []
    for rel, header, rows in relations:
        csv_name = rel + ".csv"
        _write_lines(os.path.join(folder, csv_name), rows)
        columns = rows[0].count(",") + 1 if rows else 1
        tables.append({"name": rel, "csv": csv_name, "columns": columns, "rows": len(rows)})

    manifest = {
        "generator_version": GENERATOR_VERSION,
        "name": name,
        "title": title,
        "inputs": {"main": {"file": "input.txt", "lines": len(input_lines), "heads": len(rules)}},
        "tables": tables,
        "derived": [{"name": n, "sql": sql} for n, sql in derived],
        "expected_derived": expected,
    }
    if extra:
        extra(manifest, input_lines)
    with open(os.path.join(folder, "workload.json"), "w") as f:
        json.dump(manifest, f, indent=1)
        f.write("\n")


def gen_w1(folder, scale=1):
    """Copy: 1,000,000 facts e(A,B) of short random values (times `scale`)."""
    rng = random.Random(101)
    n = 1_000_000 * scale
    rows = ["a%05x,b%05x" % (rng.getrandbits(20), rng.getrandbits(20)) for _ in range(n)]
    _write_workload(
        folder, "w1", "copy: r(X,Y)<-e(X,Y), %s facts" % format(n, ","),
        ["r(X,Y)<-e(X,Y)"], [("e", "e(A,B)", rows)],
        [("r", "SELECT c0, c1 FROM e")], n)


def gen_w2(folder, scale):
    """Chain join: p(X,Y), q(Y,Z), 300,000 facts each at scale 1; the join keys
    are drawn uniformly from as many keys as facts, so a p fact meets one q fact
    on average (zero, one or several in practice)."""
    rng = random.Random(202)
    n = int(300_000 * float(scale))
    p_keys = [rng.randrange(n) for _ in range(n)]
    q_keys = [rng.randrange(n) for _ in range(n)]
    p_rows = ["x%07d,k%07d" % (rng.randrange(10_000_000), k) for k in p_keys]
    q_rows = ["k%07d,z%07d" % (k, rng.randrange(10_000_000)) for k in q_keys]
    q_count = collections.Counter(q_keys)
    expected = sum(q_count[k] for k in p_keys)
    _write_workload(
        folder, "w2", "chain join: r(X,Z)<-p(X,Y),q(Y,Z), %s facts each" % format(n, ","),
        ["r(X,Z)<-p(X,Y),q(Y,Z)"],
        [("p", "p(A,B)", p_rows), ("q", "q(A,B)", q_rows)],
        [("r", "SELECT p.c0 AS c0, q.c1 AS c1 FROM p JOIN q ON p.c1 = q.c0")], expected)


def gen_w3(folder):
    """Pipeline: r1(X,Y)<-e(X,Y), r2(X,Y)<-r1(X,Y), ..., r200 over 20,000 facts."""
    rng = random.Random(303)
    n, depth = 20_000, 200
    rows = ["a%05d,b%05d" % (rng.randrange(100_000), rng.randrange(100_000)) for _ in range(n)]
    rules = ["r1(X,Y)<-e(X,Y)"] + ["r%d(X,Y)<-r%d(X,Y)" % (i, i - 1) for i in range(2, depth + 1)]
    derived = [("r1", "SELECT c0, c1 FROM e")] + [
        ("r%d" % i, "SELECT c0, c1 FROM r%d" % (i - 1)) for i in range(2, depth + 1)]
    _write_workload(
        folder, "w3", "pipeline: 200 chained copy rules over 20,000 facts",
        rules, [("e", "e(A,B)", rows)], derived, n * depth)


def gen_w4(folder, scale=1):
    """Filters: 1,000,000 facts p(A,B,C) (times `scale`); r(X,Y)<-p(X,Y,c1),X<m.
    A is three random lower-case letters (12 of 26 first letters sort before m),
    C is c1 or c2 with equal odds: about 23% of the facts pass both filters."""
    rng = random.Random(404)
    n = 1_000_000 * scale
    letters = "abcdefghijklmnopqrstuvwxyz"
    rows = []
    expected = 0
    for _ in range(n):
        a = letters[rng.randrange(26)] + letters[rng.randrange(26)] + letters[rng.randrange(26)]
        c = "c1" if rng.random() < 0.5 else "c2"
        rows.append("%s,b%06d,%s" % (a, rng.randrange(1_000_000), c))
        if c == "c1" and a < "m":
            expected += 1
    _write_workload(
        folder, "w4", "filters: r(X,Y)<-p(X,Y,c1),X<m, %s facts" % format(n, ","),
        ["r(X,Y)<-p(X,Y,c1),X<m"], [("p", "p(A,B,C)", rows)],
        [("r", "SELECT c0, c1 FROM p WHERE c2 = 'c1' AND c0 < 'm'")], expected)


def gen_w5(folder, scale=1):
    """Three-way join: a(X,Y), b(Y,Z), c(Z,W), 100,000 facts each (times `scale`), uniform keys."""
    rng = random.Random(505)
    n = 100_000 * scale
    a_keys = [rng.randrange(n) for _ in range(n)]
    b_pairs = [(rng.randrange(n), rng.randrange(n)) for _ in range(n)]
    c_keys = [rng.randrange(n) for _ in range(n)]
    a_rows = ["x%06d,y%06d" % (rng.randrange(1_000_000), k) for k in a_keys]
    b_rows = ["y%06d,z%06d" % pair for pair in b_pairs]
    c_rows = ["z%06d,w%06d" % (k, rng.randrange(1_000_000)) for k in c_keys]
    c_count = collections.Counter(c_keys)
    b_fanout = collections.Counter()
    for y, z in b_pairs:
        b_fanout[y] += c_count[z]
    expected = sum(b_fanout[k] for k in a_keys)
    _write_workload(
        folder, "w5", "three-way join: r(X,W)<-a(X,Y),b(Y,Z),c(Z,W), %s facts each" % format(n, ","),
        ["r(X,W)<-a(X,Y),b(Y,Z),c(Z,W)"],
        [("a", "a(A,B)", a_rows), ("b", "b(A,B)", b_rows), ("c", "c(A,B)", c_rows)],
        [("r", "SELECT a.c0 AS c0, c.c1 AS c1 FROM a JOIN b ON a.c1 = b.c0 JOIN c ON b.c1 = c.c0")],
        expected)


def gen_w6(folder):
    """Scheduling: 10,000 chained rules r1(X)<-e(X), ..., r10000(X)<-r9999(X)
    over 10 facts; input.txt lists them in dependency order, input_reverse.txt
    the same lines bottom-up (every scan then finds the one ready rule last)."""
    depth, n = 10_000, 10
    rows = ["v%d" % i for i in range(n)]
    rules = ["r1(X)<-e(X)"] + ["r%d(X)<-r%d(X)" % (i, i - 1) for i in range(2, depth + 1)]
    derived = [("r1", "SELECT c0 FROM e")] + [
        ("r%d" % i, "SELECT c0 FROM r%d" % (i - 1)) for i in range(2, depth + 1)]

    def add_reverse(manifest, input_lines):
        reverse = list(reversed(rules)) + input_lines[len(rules):]
        _write_lines(os.path.join(folder, "input_reverse.txt"), reverse)
        manifest["inputs"]["reverse"] = {
            "file": "input_reverse.txt", "lines": len(reverse), "heads": len(rules)}

    _write_workload(
        folder, "w6", "scheduling: 10,000 chained rules over 10 facts",
        rules, [("e", "e(A)", rows)], derived, n * depth, extra=add_reverse)


def scale10_folder(data_dir, name):
    return os.path.join(data_dir, name + "_x10")


def workload_folders(data_dir, names):
    """(folder, generator) for every requested workload; w2 stands for all its scales, "scale10" for the
    scale-10 set."""
    out = []
    for name in names:
        if name == "scale10":
            for w in SCALE10_WORKLOADS:
                if w == "w2":
                    out.append((scale10_folder(data_dir, w), lambda f: gen_w2(f, "10")))
                else:
                    out.append((scale10_folder(data_dir, w), lambda f, w=w: globals()["gen_" + w](f, 10)))
        elif name == "w2":
            for s in W2_SCALES:
                out.append((os.path.join(data_dir, "w2_x" + s), lambda f, s=s: gen_w2(f, s)))
        else:
            out.append((os.path.join(data_dir, name), globals()["gen_" + name]))
    return out


def is_current(folder):
    try:
        with open(os.path.join(folder, "workload.json")) as f:
            return json.load(f).get("generator_version") == GENERATOR_VERSION
    except (OSError, ValueError):
        return False


def ensure(data_dir, names, force=False, log=sys.stderr):
    for folder, generate in workload_folders(data_dir, names):
        if force or not is_current(folder):
            print("generating %s" % folder, file=log, flush=True)
            generate(folder)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--data", default=os.path.join(here, ".data"), help="output folder")
    ap.add_argument("--workloads", default=",".join(ALL_WORKLOADS),
                    help="comma list of w1..w6 and scale10 (W1, W2, W4, W5 at ten times their facts)")
    ap.add_argument("--force", action="store_true", help="regenerate even if current")
    args = ap.parse_args()
    names = [w.strip() for w in args.workloads.split(",") if w.strip()]
    unknown = [w for w in names if w not in ALL_WORKLOADS + ("scale10",)]
    if unknown:
        ap.error("unknown workload(s): " + ", ".join(unknown))
    ensure(args.data, names, args.force)


if __name__ == "__main__":
    main()
