#!/usr/bin/env python3
"""Times ruleval against SQLite and DuckDB on the workloads of gen.py.

Every program runs as a whole process in a fresh working directory of its own
(ruleval puts its scratch files there), under /usr/bin/time -v for the peak
resident set size, with LC_ALL=C.UTF-8. Per workload, each program first makes
one untimed run whose output is checked: the number of derived facts must equal
the count the generator computed, and an order-independent checksum of the
derived facts must agree between ruleval and the peers. Then come --pairs timed
rounds, each running ruleval and every peer once, so that the programs alternate
and a slow drift of the machine touches all of them alike. Reported: median wall
time, median peak RSS, ratios. The report is Markdown on standard output;
progress goes to standard error.

Usually started through run.sh, which installs the peers first.
"""

import argparse
import datetime
import json
import os
import platform
import re
import shlex
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import gen  # noqa: E402
import pathological  # noqa: E402

MAIN_WORKLOADS = ("w1", "w2", "w3", "w4", "w5")
GOAL_TIME_RATIO = 0.5      # ruleval median / peer median, on W1-W5
GOAL_DOUBLING = 2.2        # W2: time ratio between successive doublings
GOAL_REVERSE = 2.0         # W6: reverse order time / forward order time
GOAL_PATHOLOGICAL_SECONDS = 1.0   # every pathological input: wall time below this
GOAL_PATHOLOGICAL_MIB = 200       # and peak resident set below this
GOAL_SCALE10_DUCK = 1.0    # scale 10: ruleval median / DuckDB (all cores) median
GOAL_LINEAR = 10.5         # scale 10 time / scale 1 time
GOAL_FLOOR = 4.0           # W1 at scale 10: ruleval median / I/O floor median


def log(msg):
    print(msg, file=sys.stderr, flush=True)


# ---------------------------------------------------------------------------
# Running one process


class Run:
    """One finished (or killed) process: wall seconds, peak RSS in KiB, exit code."""

    def __init__(self, seconds, rss_kib, exit_code, timed_out, workdir):
        self.seconds = seconds
        self.rss_kib = rss_kib
        self.exit_code = exit_code
        self.timed_out = timed_out
        self.workdir = workdir

    @property
    def ok(self):
        return not self.timed_out and self.exit_code == 0

    def failure_text(self, timeout):
        if self.timed_out:
            return "timeout > %d s" % timeout
        return "exit %d" % self.exit_code


def run_process(argv, workdir, stdin_path, timeout, env):
    """Runs argv in workdir under /usr/bin/time -v; standard output goes to
    workdir/console.txt, standard error to workdir/stderr.txt."""
    time_file = os.path.join(workdir, "time.txt")
    cmd = ["/usr/bin/time", "-v", "-o", time_file] + argv
    with open(os.path.join(workdir, "console.txt"), "wb") as out, \
            open(os.path.join(workdir, "stderr.txt"), "wb") as err, \
            open(stdin_path or os.devnull, "rb") as inp:
        start = time.perf_counter()
        proc = subprocess.Popen(cmd, cwd=workdir, stdin=inp, stdout=out, stderr=err, env=env,
                                start_new_session=True)
        # A blocking wait: wait(timeout=...) polls with sleeps of up to 50 ms, which would round every time
        # up to the next poll. A timer kills the process group instead when time runs out.
        expired = threading.Event()

        def kill():
            expired.set()
            os.killpg(proc.pid, signal.SIGKILL)  # the group of the process started here

        timer = threading.Timer(timeout, kill)
        timer.start()
        try:
            proc.wait()
        finally:
            timer.cancel()
        seconds = time.perf_counter() - start
        timed_out = expired.is_set()
    rss = None
    exit_code = proc.returncode
    try:
        with open(time_file) as f:
            text = f.read()
        m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", text)
        rss = int(m.group(1)) if m else None
        m = re.search(r"Exit status: (\d+)", text)
        if m:
            exit_code = int(m.group(1))
    except OSError:
        pass
    return Run(seconds, rss, exit_code, timed_out, workdir)


# ---------------------------------------------------------------------------
# Contenders: how each program is started and how its output is read


def fact_checksum(relation, line):
    return zlib.crc32(relation + b":" + line)


class Product:
    """ruleval INPUT OUTPUT; derived facts are read back from the result section,
    which follows the echo of the input (as many lines as the input has)."""

    def __init__(self, binary, input_key="main", label="ruleval"):
        self.binary = binary
        self.input_key = input_key
        self.label = label
        # From the checked run: the output file's size, and the size of the fact snapshot that holds the
        # input's facts (for the I/O floor).
        self.output_bytes = None
        self.snapshot_bytes = None

    def prepare(self, workload, folder, workdir):
        entry = workload["inputs"][self.input_key]
        return [self.binary, os.path.join(folder, entry["file"]), "out.txt"], None

    def read_result(self, workload, folder, workdir):
        """Returns (derived fact count, checksum, problem or None)."""
        entry = workload["inputs"][self.input_key]
        path = os.path.join(workdir, "out.txt")
        if not os.path.exists(path):
            return None, None, "no output file"
        groups, count, checksum = 0, 0, 0
        problem = None
        self.output_bytes = os.path.getsize(path)
        # A snapshot entry: the name's length byte and bytes, a 4-byte value count, per value a length byte
        # and its bytes (every name and value here is shorter than 128 bytes).
        snapshot, in_facts, fact_name = 0, False, None
        with open(os.path.join(folder, entry["file"]), "rb") as src, open(path, "rb") as out:
            for n, expected in enumerate(src, 1):
                line = out.readline()
                if not line.endswith(b"\r\n"):
                    return None, None, "echo line %d not ended by CR LF" % n
                text = expected.rstrip(b"\n")
                if line[:-2] != text:
                    return None, None, "echo differs at line %d" % n
                if not in_facts:
                    in_facts = b"<-" not in text
                elif not text:
                    fact_name = None
                elif fact_name is None:
                    fact_name = text.split(b"(", 1)[0]
                else:
                    values = text.split(b",")
                    snapshot += 1 + len(fact_name) + 4 + sum(1 + len(v) for v in values)
            self.snapshot_bytes = snapshot
            relation, want_header = None, True
            for line in out:
                line = line[:-2] if line.endswith(b"\r\n") else line.rstrip(b"\r\n")
                if want_header:
                    relation = line.split(b"(", 1)[0]
                    groups += 1
                    want_header = False
                elif not line:
                    want_header = True
                else:
                    count += 1
                    checksum += fact_checksum(relation, line)
        if groups != entry["heads"]:
            problem = "%d result groups, %d rule heads" % (groups, entry["heads"])
        return count, checksum & 0xFFFFFFFFFFFFFFFF, problem


class PeerBase:
    def read_result(self, workload, folder, workdir):
        with open(os.path.join(workdir, "console.txt"), "rb") as f:
            reported = sum(int(m.group(1)) for m in re.finditer(rb"^count \S+ (\d+)$", f.read(), re.M))
        count, checksum = 0, 0
        for d in workload["derived"]:
            name = d["name"].encode()
            with open(os.path.join(workdir, d["name"] + ".csv"), "rb") as f:
                for line in f:
                    count += 1
                    checksum += fact_checksum(name, line.rstrip(b"\r\n"))
        problem = None
        if reported != count:
            problem = "reported %d rows, wrote %d" % (reported, count)
        return count, checksum & 0xFFFFFFFFFFFFFFFF, problem


class SQLite(PeerBase):
    """sqlite3 CLI on an in-memory database, fed a script on standard input."""

    label = "SQLite"

    def prepare(self, workload, folder, workdir):
        lines = [".bail on", ".mode csv"]
        for t in workload["tables"]:
            cols = ", ".join("c%d TEXT" % i for i in range(t["columns"]))
            lines.append("CREATE TABLE %s(%s);" % (t["name"], cols))
            lines.append(".import %s %s" % (_dot_arg(os.path.join(folder, t["csv"])), t["name"]))
        for d in workload["derived"]:
            lines.append("CREATE TABLE %s AS %s;" % (d["name"], d["sql"]))
            lines.append(".once %s" % _dot_arg(os.path.join(workdir, d["name"] + ".csv")))
            lines.append("SELECT * FROM %s;" % d["name"])
        lines += [".mode list", ".separator ' '"]
        for d in workload["derived"]:
            lines.append("SELECT 'count', '%s', count(*) FROM %s;" % (d["name"], d["name"]))
        script = os.path.join(workdir, "peer.sql")
        with open(script, "w") as f:
            f.write("\n".join(lines) + "\n")
        return ["sqlite3", "-batch", ":memory:"], script


def _dot_arg(path):
    return '"%s"' % path.replace("\\", "\\\\").replace('"', '\\"')


class DuckDB(PeerBase):
    """@duckdb/node-api on the machine's Node.js: bench/peers/duckdb_peer.cjs."""

    def __init__(self, threads):
        self.threads = threads
        self.label = "DuckDB" if threads == "default" else "DuckDB %st" % threads

    def prepare(self, workload, folder, workdir):
        script = os.path.join(HERE, "peers", "duckdb_peer.cjs")
        return ["node", script, folder, workdir, self.threads], None


class IOFloor:
    """What the work of a copy cannot go below: read the input once, and write as many bytes as ruleval's
    output file and fact snapshot hold (dd with 1 MiB blocks). Takes the sizes from `product`'s checked
    run, so it must come after it."""

    label = "I/O floor"
    unchecked = True

    def __init__(self, product):
        self.product = product

    def prepare(self, workload, folder, workdir):
        src = os.path.join(folder, workload["inputs"]["main"]["file"])
        script = ('dd if="$1" of=/dev/null bs=1M status=none'
                  ' && dd if=/dev/zero of=out.txt bs=1M count="$2" iflag=count_bytes status=none'
                  ' && dd if=/dev/zero of=adatok.tmp bs=1M count="$3" iflag=count_bytes status=none')
        return ["sh", "-c", script, "floor", src, str(self.product.output_bytes or 0),
                str(self.product.snapshot_bytes or 0)], None

    def read_result(self, workload, folder, workdir):
        return None, None, None


# ---------------------------------------------------------------------------
# Measuring a group of contenders on one workload


class Measured:
    def __init__(self, label):
        self.label = label
        self.times = []
        self.rss = []
        self.derived = None
        self.checksum = None
        self.failure = None   # text when the check run failed: no timed runs then
        self.problem = None   # text when the output did not check out

    def median_time(self):
        return statistics.median(self.times) if self.times else None

    def median_rss(self):
        return statistics.median(self.rss) if self.rss else None


class Bench:
    def __init__(self, args):
        self.args = args
        self.env = dict(os.environ, LC_ALL="C.UTF-8")
        self.tmp_root = os.path.join(args.data, "runs")
        os.makedirs(self.tmp_root, exist_ok=True)
        self.versions = {}

    def one_run(self, contender, workload, folder, check):
        workdir = tempfile.mkdtemp(prefix="run-", dir=self.tmp_root)
        try:
            argv, stdin_path = contender.prepare(workload, folder, workdir)
            run = run_process(argv, workdir, stdin_path, self.args.timeout, self.env)
            result = None
            if check and run.ok:
                result = contender.read_result(workload, folder, workdir)
                with open(os.path.join(workdir, "console.txt"), "rb") as f:
                    m = re.search(rb"^version (\S+)$", f.read(), re.M)
                    if m:
                        self.versions["duckdb"] = m.group(1).decode()
            elif check:
                with open(os.path.join(workdir, "stderr.txt"), "rb") as f:
                    tail = f.read()[-400:].decode("utf-8", "replace").strip()
                if tail:
                    log("  %s stderr: %s" % (contender.label, tail))
            return run, result
        finally:
            shutil.rmtree(workdir, ignore_errors=True)

    def measure(self, contenders, workloads):
        """contenders[i] runs on workloads[i] = (manifest, folder). Returns Measured per contender."""
        results = [Measured(c.label) for c in contenders]
        for c, (wl, folder), m in zip(contenders, workloads, results):
            log("  check run: %s on %s" % (c.label, os.path.basename(folder)))
            run, result = self.one_run(c, wl, folder, check=True)
            if not run.ok:
                m.failure = run.failure_text(self.args.timeout)
                log("    failed: %s" % m.failure)
                continue
            count, checksum, problem = result
            m.derived, m.checksum = count, checksum
            if getattr(c, "unchecked", False):
                log("    %.2f s" % run.seconds)
                continue
            if problem is None and count != wl["expected_derived"]:
                problem = "derived %s facts, expected %s" % (_num(count), _num(wl["expected_derived"]))
            m.problem = problem
            log("    %.2f s, derived %s%s" % (run.seconds, _num(count), ", " + problem if problem else ""))
        live = [i for i, m in enumerate(results) if m.failure is None]
        for r in range(self.args.pairs):
            for i in live:
                run, _ = self.one_run(contenders[i], *workloads[i], check=False)
                if not run.ok:
                    results[i].failure = "round %d: %s" % (r + 1, run.failure_text(self.args.timeout))
                    continue
                results[i].times.append(run.seconds)
                if run.rss_kib:
                    results[i].rss.append(run.rss_kib)
            live = [i for i in live if results[i].failure is None]
            log("  round %d/%d done" % (r + 1, self.args.pairs))
        for m in results:
            if m.times:
                log("  %s: %s s" % (m.label, " ".join("%.3f" % t for t in m.times)))
        return results


def _num(n):
    return format(n, ",") if isinstance(n, int) else "?"


def _secs(m):
    if m.failure and not m.times:
        return m.failure
    t = m.median_time()
    return "%.3f s" % t if t is not None else "n/a"


def _mib(m):
    r = m.median_rss()
    return "%.0f MiB" % (r / 1024) if r is not None else "n/a"


def _ratio(a, b):
    if a is None or b is None or b == 0:
        return None
    return a / b


def _fmt_ratio(x):
    return "%.2fx" % x if x is not None else "n/a"


def _yes_no(ok):
    return "n/a" if ok is None else ("yes" if ok else "**no**")


# ---------------------------------------------------------------------------
# The report


def load_manifest(folder):
    with open(os.path.join(folder, "workload.json")) as f:
        return json.load(f)


def check_text(product, peers):
    """Agreement of derived facts between ruleval and the peers."""
    notes = []
    for m in [product] + peers:
        if m.failure and m.derived is None:
            notes.append("%s: %s" % (m.label, m.failure))
        elif m.problem:
            notes.append("%s: %s" % (m.label, m.problem))
    if product.checksum is not None:
        differing = [p.label for p in peers if p.checksum is not None and p.checksum != product.checksum]
        if differing:
            notes.append("facts differ from " + ", ".join(differing))
    return "; ".join(notes) if notes else "ok"


def main_table(bench, product_bin, peers_enabled, names, medians=None):
    """The scale-1 tables; `medians` (a dict) receives ruleval's median time per workload."""
    rows = []
    for name in names:
        folder = os.path.join(bench.args.data, "w2_x1" if name == "w2" else name)
        wl = load_manifest(folder)
        log("%s: %s" % (name.upper(), wl["title"]))
        contenders = [Product(product_bin)] + peers_enabled
        measured = bench.measure(contenders, [(wl, folder)] * len(contenders))
        rows.append((name, wl, measured))
        if medians is not None:
            medians[name] = measured[0].median_time()

    out = []
    labels = [m.label for m in rows[0][2]] if rows else []
    peer_labels = labels[1:]
    out.append("### Time (median wall time of the timed rounds)")
    out.append("")
    head = ["Workload", "Derived facts"] + labels
    head += ["ruleval / %s" % l for l in peer_labels if not l.startswith("DuckDB")]
    if any(l.startswith("DuckDB") for l in peer_labels):
        head.append("ruleval / best DuckDB")
    out.append("| " + " | ".join(head) + " |")
    out.append("|" + "---|" * len(head))
    goal_rows = []
    for name, wl, measured in rows:
        product, peers = measured[0], measured[1:]
        cells = [name.upper() + " " + wl["title"].split(":")[0], _num(wl["expected_derived"])]
        cells += [_secs(m) for m in measured]
        pt = product.median_time()
        sqlite_ratio = best_duck_ratio = None
        for p in peers:
            if not p.label.startswith("DuckDB"):
                sqlite_ratio = _ratio(pt, p.median_time())
                cells.append(_fmt_ratio(sqlite_ratio))
        ducks = [p.median_time() for p in peers if p.label.startswith("DuckDB") and p.median_time()]
        if any(p.label.startswith("DuckDB") for p in peers):
            best_duck_ratio = _ratio(pt, min(ducks)) if ducks else None
            cells.append(_fmt_ratio(best_duck_ratio))
        out.append("| " + " | ".join(cells) + " |")
        duck1 = next((p for p in peers if p.label == "DuckDB 1t"), None)
        mem_ok = None
        if product.median_rss() is not None and duck1 is not None and duck1.median_rss() is not None:
            mem_ok = product.median_rss() <= duck1.median_rss()
        goal_rows.append((name, sqlite_ratio, best_duck_ratio, mem_ok, check_text(product, peers)))

    out.append("")
    out.append("### Peak memory (median maximum resident set size)")
    out.append("")
    head = ["Workload"] + labels
    out.append("| " + " | ".join(head) + " |")
    out.append("|" + "---|" * len(head))
    for name, wl, measured in rows:
        out.append("| " + " | ".join([name.upper()] + [_mib(m) for m in measured]) + " |")

    out.append("")
    out.append("### Goals and checks")
    out.append("")
    out.append("| Workload | time <= %.1fx SQLite | time <= %.1fx best DuckDB | memory <= DuckDB 1t "
               "| derived facts checked |" % (GOAL_TIME_RATIO, GOAL_TIME_RATIO))
    out.append("|---|---|---|---|---|")
    for name, sr, dr, mem_ok, check in goal_rows:
        out.append("| %s | %s | %s | %s | %s |" % (
            name.upper(),
            _yes_no(None if sr is None else sr <= GOAL_TIME_RATIO),
            _yes_no(None if dr is None else dr <= GOAL_TIME_RATIO),
            _yes_no(mem_ok), check))
    return out


def scale10_table(bench, product_bin, peers_enabled, scale1):
    """The scale-10 set: W1, W2, W4, W5 at ten times their facts against the DuckDB peers (SQLite, many
    times slower, is left out here), the I/O floor on W1, and time against scale 1 where it ran too. With
    --baseline, that build runs in the same rounds, right after ruleval, and its row follows."""
    ducks = [p for p in peers_enabled if p.label.startswith("DuckDB")]
    rows = []
    baseline_rows = []
    for name in gen.SCALE10_WORKLOADS:
        folder = gen.scale10_folder(bench.args.data, name)
        wl = load_manifest(folder)
        log("%s x10: %s" % (name.upper(), wl["title"]))
        product = Product(product_bin)
        baseline = [Product(bench.args.baseline, label="baseline")] if bench.args.baseline else []
        contenders = [product] + baseline + ducks + ([IOFloor(product)] if name == "w1" else [])
        measured = bench.measure(contenders, [(wl, folder)] * len(contenders))
        if baseline:
            baseline_rows.append((name, measured[0], measured[1]))
            del measured[1]
        rows.append((name, wl, measured, product))

    out = ["### Scale 10: W1, W2, W4, W5 at ten times their facts", ""]
    head = ["Workload", "Derived facts", "ruleval"] + [d.label for d in ducks]
    head += ["ruleval / DuckDB", "ruleval peak", "DuckDB 1t peak", "x10 / x1 time"]
    out.append("| " + " | ".join(head) + " |")
    out.append("|" + "---|" * len(head))
    goals = []
    floor_note = None
    for name, wl, measured, contender in rows:
        product = measured[0]
        duck_all = next((m for m in measured if m.label == "DuckDB"), None)
        duck1 = next((m for m in measured if m.label == "DuckDB 1t"), None)
        floor = next((m for m in measured if m.label == IOFloor.label), None)
        pt = product.median_time()
        r_duck = _ratio(pt, duck_all.median_time()) if duck_all else None
        r_lin = _ratio(pt, (scale1 or {}).get(name))
        mem_ok = None
        if duck1 is not None and product.median_rss() is not None and duck1.median_rss() is not None:
            mem_ok = product.median_rss() <= duck1.median_rss()
        cells = [name.upper() + " " + wl["title"].split(":")[0], _num(wl["expected_derived"]), _secs(product)]
        cells += [_secs(m) for m in measured[1:1 + len(ducks)]]
        cells += [_fmt_ratio(r_duck), _mib(product), _mib(duck1) if duck1 else "n/a", _fmt_ratio(r_lin)]
        out.append("| " + " | ".join(cells) + " |")
        r_floor = _ratio(pt, floor.median_time()) if floor else None
        if floor is not None:
            floor_note = ("I/O floor, W1 x10 (`dd` reads the input and writes %s bytes of output and %s bytes of "
                          "fact snapshot, 1 MiB blocks): %s; ruleval / floor %s" % (
                              _num(contender.output_bytes), _num(contender.snapshot_bytes), _secs(floor),
                              _fmt_ratio(r_floor)))
        goals.append((name, r_duck, mem_ok, r_lin, r_floor, check_text(product, measured[1:1 + len(ducks)])))
    out.append("")
    out.append("| Workload | time <= %.1fx DuckDB | memory <= DuckDB 1t | x10 time <= %.1fx x1 "
               "| W1 <= %.0fx I/O floor | derived facts checked |" % (GOAL_SCALE10_DUCK, GOAL_LINEAR, GOAL_FLOOR))
    out.append("|---|---|---|---|---|---|")
    for name, r_duck, mem_ok, r_lin, r_floor, check in goals:
        out.append("| %s | %s | %s | %s | %s | %s |" % (
            name.upper(), _yes_no(None if r_duck is None else r_duck <= GOAL_SCALE10_DUCK), _yes_no(mem_ok),
            _yes_no(None if r_lin is None else r_lin <= GOAL_LINEAR),
            _yes_no(None if r_floor is None else r_floor <= GOAL_FLOOR) if name == "w1" else "", check))
    if floor_note:
        out += ["", floor_note]
    if baseline_rows:
        out += ["", "Against the baseline build `%s`, timed in the same rounds:" % bench.args.baseline, "",
                "| Workload | ruleval | baseline | ruleval / baseline (median of the rounds' ratios) |",
                "|---|---|---|---|"]
        for name, product, base in baseline_rows:
            ratios = sorted(a / b for a, b in zip(product.times, base.times) if b > 0)
            middle = ratios[len(ratios) // 2] if ratios else None
            out.append("| %s | %s | %s | %s |" % (name.upper(), _secs(product), _secs(base), _fmt_ratio(middle)))
    return out


def scaling_table(bench, product_bin):
    log("W2 scaling")
    folders = [os.path.join(bench.args.data, "w2_x" + s) for s in gen.W2_SCALES]
    wls = [load_manifest(f) for f in folders]
    contenders = [Product(product_bin, label="ruleval x" + s) for s in gen.W2_SCALES]
    measured = bench.measure(contenders, list(zip(wls, folders)))
    out = ["### Scaling: W2 chain join at 0.25x, 0.5x, 1x, 2x (ruleval)", ""]
    out.append("| Scale | Facts per relation | Derived facts | ruleval | Peak memory | Time vs previous size "
               "| <= %.1fx |" % GOAL_DOUBLING)
    out.append("|---|---|---|---|---|---|---|")
    prev = None
    for s, wl, m in zip(gen.W2_SCALES, wls, measured):
        t = m.median_time()
        r = _ratio(t, prev)
        note = "" if not m.problem else " (" + m.problem + ")"
        out.append("| %sx | %s | %s | %s%s | %s | %s | %s |" % (
            s, _num(wl["tables"][0]["rows"]), _num(wl["expected_derived"]), _secs(m), note, _mib(m),
            _fmt_ratio(r) if prev is not None else "", _yes_no(None if r is None else r <= GOAL_DOUBLING)
            if prev is not None else ""))
        prev = t
    return out


def scheduling_table(bench, product_bin):
    log("W6: scheduling")
    folder = os.path.join(bench.args.data, "w6")
    wl = load_manifest(folder)
    contenders = [Product(product_bin, "main", "forward"), Product(product_bin, "reverse", "reverse")]
    fwd, rev = bench.measure(contenders, [(wl, folder)] * 2)
    r = _ratio(rev.median_time(), fwd.median_time())
    out = ["### Scheduling: W6, 10,000 chained rules over 10 facts (ruleval)", ""]
    out.append("| Rule order | Derived facts | ruleval | Peak memory | Checked |")
    out.append("|---|---|---|---|---|")
    for m in (fwd, rev):
        check = m.failure if (m.failure and m.derived is None) else (m.problem or "ok")
        out.append("| %s | %s | %s | %s | %s |" % (m.label, _num(wl["expected_derived"]), _secs(m), _mib(m), check))
    out.append("")
    out.append("Reverse / forward: %s (goal <= %.1fx: %s)" % (
        _fmt_ratio(r), GOAL_REVERSE, _yes_no(None if r is None else r <= GOAL_REVERSE)))
    return out


def pathological_table(bench, product_bin):
    """The small inputs of pathological.py, ruleval alone, each under the locale its case names."""
    log("Pathological inputs")
    folder = os.path.join(bench.args.data, "pathological")
    os.makedirs(folder, exist_ok=True)
    out = ["### Pathological inputs (ruleval alone)", ""]
    out.append("| Input | Locale | Input bytes | Derived facts | ruleval | Peak memory | under %.0f s | under %d MB "
               "| Checked |" % (GOAL_PATHOLOGICAL_SECONDS, GOAL_PATHOLOGICAL_MIB))
    out.append("|---|---|---|---|---|---|---|---|---|")
    for label, kind, sizes, locale in pathological.cases():
        name = "%s_%s.txt" % (kind, "_".join(str(s) for s in sizes))
        path = os.path.join(folder, name)
        lines, expected, groups = pathological.generate(kind, sizes)
        text = "".join(line + "\n" for line in lines)
        if not os.path.exists(path) or open(path).read() != text:
            with open(path, "w", encoding="ascii", newline="\n") as f:
                f.write(text)
        manifest = {"inputs": {"main": {"file": name, "heads": groups}}, "expected_derived": expected}
        env = dict(bench.env, LC_ALL=locale)
        m = Measured(label)
        product = Product(product_bin)
        log("  %s" % label)
        for r in range(bench.args.pairs + 1):
            workdir = tempfile.mkdtemp(prefix="run-", dir=bench.tmp_root)
            try:
                argv, _ = product.prepare(manifest, folder, workdir)
                run = run_process(argv, workdir, None, bench.args.timeout, env)
                if not run.ok:
                    m.failure = run.failure_text(bench.args.timeout)
                    break
                if r == 0:  # the check run
                    count, _, problem = product.read_result(manifest, folder, workdir)
                    if problem is None and count != expected:
                        problem = "derived %s facts, expected %s" % (_num(count), _num(expected))
                    m.derived, m.problem = count, problem
                else:
                    m.times.append(run.seconds)
                    if run.rss_kib:
                        m.rss.append(run.rss_kib)
                log("    %.3f s, %s KiB" % (run.seconds, run.rss_kib))
            finally:
                shutil.rmtree(workdir, ignore_errors=True)
        t, rss = m.median_time(), m.median_rss()
        check = m.failure or m.problem or "ok"
        out.append("| %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
            "%s %s" % (kind, " ".join(str(s) for s in sizes)), locale, _num(len(text)), _num(expected),
            _secs(m), _mib(m),
            _yes_no(None if t is None or m.failure else t < GOAL_PATHOLOGICAL_SECONDS),
            _yes_no(None if rss is None or m.failure else rss / 1024 < GOAL_PATHOLOGICAL_MIB), check))
    return out


def tool_version(argv):
    try:
        return subprocess.run(argv, capture_output=True, text=True, timeout=30).stdout.strip()
    except (OSError, subprocess.SubprocessError):
        return None


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.machine()


def default_binary():
    for rel in ("build-release/ruleval", "build/ruleval"):
        path = os.path.join(REPO, rel)
        if os.path.exists(path):
            return path
    return os.path.join(REPO, "build-release", "ruleval")


def main():
    ap = argparse.ArgumentParser(description="Benchmark ruleval against SQLite and DuckDB.")
    ap.add_argument("--pairs", type=int, default=5, help="timed rounds per workload (default 5)")
    ap.add_argument("--workloads", default="w1,w2,w3,w4,w5,scaling,w6,scale10,pathological",
                    help="comma list of w1..w6, scaling, scale10 and pathological (default: all)")
    ap.add_argument("--bin", default=None,
                    help="ruleval binary (default: build-release/ruleval, else build/ruleval)")
    ap.add_argument("--no-peers", action="store_true", help="time ruleval alone")
    ap.add_argument("--baseline", default=None,
                    help="another ruleval build, timed in the same rounds as --bin at scale 10")
    ap.add_argument("--timeout", type=int, default=600, help="seconds allowed per run (default 600)")
    ap.add_argument("--data", default=os.path.join(HERE, ".data"), help="data folder (default bench/.data)")
    ap.add_argument("--out", help="also write the Markdown report to this file")
    args = ap.parse_args()

    names = [w.strip().lower() for w in args.workloads.split(",") if w.strip()]
    known = set(gen.ALL_WORKLOADS) | {"scaling", "scale10", "pathological"}
    if any(n not in known for n in names) or args.pairs < 1:
        ap.error("workloads are w1..w6, scaling, scale10 and pathological; --pairs is at least 1")
    binary = os.path.abspath(args.bin or default_binary())
    if not os.access(binary, os.X_OK):
        sys.exit("no ruleval binary at %s (build it, or pass --bin)" % binary)
    if args.baseline:
        args.baseline = os.path.abspath(args.baseline)
        if not os.access(args.baseline, os.X_OK):
            sys.exit("no baseline binary at %s" % args.baseline)
    if not os.access("/usr/bin/time", os.X_OK):
        sys.exit("/usr/bin/time is missing (Debian package 'time'; run.sh installs it)")

    gen_names = sorted({"w2" if n == "scaling" else n for n in names} - {"pathological"})
    gen.ensure(args.data, gen_names, log=sys.stderr)

    peers = []
    if not args.no_peers:
        if shutil.which("sqlite3"):
            peers.append(SQLite())
        else:
            log("sqlite3 not found: SQLite peer skipped")
        duck_api = os.path.join(os.environ.get("BENCH_PEERS_DIR", os.path.join(HERE, ".peers")),
                                "node_modules", "@duckdb", "node-api")
        if shutil.which("node") and os.path.isdir(duck_api):
            peers += [DuckDB("default"), DuckDB("1")]
        else:
            log("node or @duckdb/node-api not found: DuckDB peers skipped")

    bench = Bench(args)
    started = time.time()
    report = []
    scale1 = {}
    main_names = [n for n in MAIN_WORKLOADS if n in names]
    if main_names:
        report += main_table(bench, binary, peers, main_names, scale1) + [""]
    if "scale10" in names:
        report += scale10_table(bench, binary, peers, scale1) + [""]
    if "scaling" in names:
        report += scaling_table(bench, binary) + [""]
    if "w6" in names:
        report += scheduling_table(bench, binary) + [""]
    if "pathological" in names:
        report += pathological_table(bench, binary) + [""]

    command = os.environ.get("BENCH_COMMAND") or " ".join(
        shlex.quote(a) for a in [os.path.relpath(sys.argv[0])] + sys.argv[1:])
    shown_binary = os.path.relpath(binary, REPO) if binary.startswith(REPO + os.sep) else binary
    git = tool_version(["git", "-C", REPO, "rev-parse", "--short", "HEAD"]) or "no commit"
    sqlite_v = (tool_version(["sqlite3", "--version"]) or "").split(" ")[0] or "n/a"
    header = [
        "Command: `%s`" % command,
        "",
        "- Date: %s; wall time of the whole benchmark %.0f s" % (
            datetime.datetime.now().strftime("%Y-%m-%d %H:%M"), time.time() - started),
        "- Machine: %s, %d cores, %s" % (cpu_model(), os.cpu_count(), platform.platform()),
        "- ruleval: `%s` (repository at %s)" % (shown_binary, git),
        "- Peers: SQLite %s (sqlite3 CLI, in-memory database); DuckDB %s (@duckdb/node-api on Node.js %s)" % (
            sqlite_v, bench.versions.get("duckdb", "n/a"), tool_version(["node", "--version"]) or "n/a"),
        "- Timed rounds per workload: %d, after one checked, untimed run of each program; LC_ALL=C.UTF-8"
        % args.pairs,
        "",
    ]
    text = "\n".join(header + report)
    print(text)
    if args.out:
        with open(args.out, "w") as f:
            f.write(text + "\n")


if __name__ == "__main__":
    main()
