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
| colliding_values N | 40000 | r(X)<-p(X), with one fact of p: a, then N values T=1 whose texts T (before "=") all share one standard-library hash |
| colliding_headers N | 40000 | r(X)<-p(X), with N fact blocks of one fact each, named by N texts that all share one standard-library hash |
| colliding_collation N | 40000 | r(X)<-p(X),X<m; the same with X>m and X=m: one head; N facts of p whose values all share one standard-library hash |
| colliding_names N | 40000 | r(X)<-T1(X),...,TN(X) (N relation names that all share one standard-library hash), with one fact of q |
| samehash N | 20000 | r(X)<-p(X),q(X) with N distinct 24-byte values in p, shuffled in q, that all reach one state of the join index's former fixed hash |
| crowded N | 80000 | r(X)<-p(X),q(X) with N facts a of p and N facts of q whose value shares the low 24 bits of a's former fixed hash |
| named K M | 4000 2000 | r(X)<-p(X),q(X),p(X),p(X),... (p named K times), with M facts of p and one of q |
| chain N W | 30000 150000 | r(X)<-p(X),q0(X),...,qN-1(X): one fact of p with W values a, one fact a per qi |
| layouts N | 80000 | r(X)<-p(X),q(X,Y),s(Y), p facts a and a,Ki=z for N distinct Ki: N partial results, each a variable of its own at the shared position |
| collated K M | 400 50000 | r(X)<-p(X),X<z0,...,X<zK-1 (K distinct comparisons that every fact passes), M facts of p |
| rules_join N M | 10000 20000 | N rules rI(X)<-p(X),q(X), with M facts of p and M of q, none shared |
| rules_bound N M | 10000 200000 | N rules rI(X)<-p(X),X<a, with M facts b of p |
| rules_constant N M | 10000 100000 | N rules rI(X)<-p(X,c), with M facts b,d of p |
| rules_bounds N M | 10000 200000 | N rules rI(X)<-p(X),X<aI (a bound of its own each), with M facts b of p |
| rules_constants N M | 10000 100000 | N rules rI(X)<-p(X,cI) (a constant of its own each), with M facts b,d of p |
| rules_feeding N | 8000 | N rules h(X)<-aI(X), one fact of each aI, then N rules bI(X)<-h(X),X<0 |
| wide_equalities N | 40000 | r(X,Y1,...,YN)<-p(X),Y1=v1,...,YN=vN (N equality comparisons, each naming a head variable), one fact of p |
| wide_head N | 50000 | r(X0,...,XN-1)<-p(X0,...,XN-1), one fact of p with N values |
| wide_extension N | 50000 | r(X0,...,XN-1)<-q(X0),p(X0,...,XN-1), one fact of q and one of p with N values |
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


# The hash that the join's index used while it was fixed, without a key: the inputs below were made to
# crowd one of its buckets.
_M64 = (1 << 64) - 1


def _former_join_hash(data):
    h = 0x9E3779B97F4A7C15 ^ len(data)
    at = 0
    while len(data) - at > 8:
        h = ((h ^ int.from_bytes(data[at:at + 8], "little")) * 0xBF58476D1CE4E5B9) & _M64
        h ^= h >> 31
        at += 8
    rest = data[at:]
    if len(rest) >= 4:
        last = int.from_bytes(rest[:4], "little") | int.from_bytes(rest[-4:], "little") << 32
    elif rest:
        last = rest[0] | rest[len(rest) // 2] << 8 | rest[-1] << 16
    else:
        last = 0
    h = ((h ^ last) * 0x94D049BB133111EB) & _M64
    h ^= h >> 32
    h = (h * 0xBF58476D1CE4E5B9) & _M64
    return (h ^ (h >> 29)) & 0xFFFFFFFF


def _same_state_values(n):
    """n distinct 24-byte ASCII values (no NUL, CR, LF or comma) that reach one state of the former hash,
    and so one hash: the first word is the same for all, which the index's digest of a value's first eight
    bytes then does not tell apart; the second is free; the third is the state that the second gives, so
    that the last mix always starts from 0."""
    h1 = ((0x9E3779B97F4A7C15 ^ 24 ^ 0x4040404040404040) * 0xBF58476D1CE4E5B9) & _M64
    h1 ^= h1 >> 31
    # Two bytes of 0x40..0x7F per 12 bits of a counter: every second word printable and distinct.
    pairs = [(0x40 + (j & 63)) | (0x40 + (j >> 6)) << 8 for j in range(4096)]
    out = []
    i = 0
    while len(out) < n:
        w2 = pairs[i & 4095] | pairs[(i >> 12) & 4095] << 16
        w2 |= pairs[(i >> 24) & 4095] << 32 | pairs[i >> 36] << 48
        i += 1
        h = ((h1 ^ w2) * 0xBF58476D1CE4E5B9) & _M64
        h ^= h >> 31
        if h & 0x8080808080808080:
            continue
        w3 = h.to_bytes(8, "little")
        if 0 in w3 or 10 in w3 or 13 in w3 or 44 in w3:
            continue
        out.append(b"@" * 8 + w2.to_bytes(8, "little") + w3)
    assert len({_former_join_hash(v) for v in out[:100]}) == 1
    return [v.decode("ascii") for v in out]


@kind("samehash", {"C.UTF-8": (20000,)})
def samehash(n):
    import random
    values = _same_state_values(n)
    shuffled = list(values)
    random.Random(1).shuffle(shuffled)
    return ["r(X)<-p(X),q(X)", ""] + _blocks([("p(A)", values), ("q(A)", shuffled)]), n


# Shares the low 24 bits of the former hash with "a".
_BESIDE_A = "2i8Maa"


@kind("crowded", {"C.UTF-8": (80000,)})
def crowded(n):
    assert _former_join_hash(_BESIDE_A.encode()) & 0xFFFFFF == _former_join_hash(b"a") & 0xFFFFFF
    return ["r(X)<-p(X),q(X)", ""] + _blocks([("p(A)", ["a"] * n), ("q(A)", [_BESIDE_A] * n)]), 0


@kind("layouts", {"C.UTF-8": (80000,)})
def layouts(n):
    facts = ["a"] + ["a,K%d=z" % i for i in range(n)]
    blocks = [("p(A)", facts), ("q(A,B)", ["a,z"]), ("s(A)", ["z"])]
    return ["r(X)<-p(X),q(X,Y),s(Y)", ""] + _blocks(blocks), n + 1


@kind("named", {"C.UTF-8": (4000, 2000)})
def named(k, m):
    body = ["p(X)", "q(X)"] + ["p(X)"] * (k - 1)
    facts = _blocks([("p(A)", ["v%d" % i for i in range(m)]), ("q(A)", ["v0"])])
    return ["r(X)<-" + ",".join(body), ""] + facts, 0


@kind("chain", {"C.UTF-8": (30000, 150000)})
def chain(n, w):
    body = ["p(X)"] + ["q%d(X)" % i for i in range(n)]
    facts = _blocks([("p(A)", [",".join(["a"] * w)])] + [("q%d(A)" % i, ["a"]) for i in range(n)])
    return ["r(X)<-" + ",".join(body), ""] + facts, 1


@kind("collated", {"hu_HU.UTF-8": (400, 50000), "C.UTF-8": (400, 50000)})
def collated(k, m):
    body = ["p(X)"] + ["X<z%d" % i for i in range(k)]
    return ["r(X)<-" + ",".join(body), ""] + _blocks([("p(A)", ["v%d" % i for i in range(m)])]), m


@kind("rules_join", {"C.UTF-8": (10000, 20000), "hu_HU.UTF-8": (10000, 20000)})
def rules_join(n, m):
    rules = ["r%d(X)<-p(X),q(X)" % i for i in range(n)]
    facts = _blocks([("p(A)", ["p%d" % i for i in range(m)]), ("q(A)", ["q%d" % i for i in range(m)])])
    return rules + [""] + facts, 0, n


@kind("rules_bound", {"C.UTF-8": (10000, 200000), "hu_HU.UTF-8": (10000, 200000)})
def rules_bound(n, m):
    return ["r%d(X)<-p(X),X<a" % i for i in range(n)] + [""] + _blocks([("p(A)", ["b"] * m)]), 0, n


@kind("rules_constant", {"C.UTF-8": (10000, 100000), "hu_HU.UTF-8": (10000, 100000)})
def rules_constant(n, m):
    return ["r%d(X)<-p(X,c)" % i for i in range(n)] + [""] + _blocks([("p(A,B)", ["b,d"] * m)]), 0, n


@kind("rules_bounds", {"C.UTF-8": (10000, 200000), "hu_HU.UTF-8": (10000, 200000)})
def rules_bounds(n, m):
    return ["r%d(X)<-p(X),X<a%d" % (i, i) for i in range(n)] + [""] + _blocks([("p(A)", ["b"] * m)]), 0, n


@kind("rules_constants", {"C.UTF-8": (10000, 100000), "hu_HU.UTF-8": (10000, 100000)})
def rules_constants(n, m):
    return ["r%d(X)<-p(X,c%d)" % (i, i) for i in range(n)] + [""] + _blocks([("p(A,B)", ["b,d"] * m)]), 0, n


@kind("rules_feeding", {"C.UTF-8": (8000,), "hu_HU.UTF-8": (8000,)})
def rules_feeding(n):
    rules = ["h(X)<-a%d(X)" % i for i in range(n)] + ["b%d(X)<-h(X),X<0" % i for i in range(n)]
    facts = _blocks([("a%d(A)" % i, ["v%d" % i]) for i in range(n)])
    return rules + [""] + facts, n, n + 1


@kind("wide_equalities", {"C.UTF-8": (40000,), "hu_HU.UTF-8": (40000,)})
def wide_equalities(n):
    """Each comparison adds its binding once per head argument naming its variable."""
    head = "r(X," + ",".join("Y%d" % i for i in range(1, n + 1)) + ")"
    body = ["p(X)"] + ["Y%d=v%d" % (i, i) for i in range(1, n + 1)]
    return [head + "<-" + ",".join(body), ""] + _blocks([("p(A)", ["a"])]), 1


@kind("wide_head", {"C.UTF-8": (50000,), "hu_HU.UTF-8": (50000,)})
def wide_head(n):
    """Each binding of the seeding gives its value once per head argument naming its variable."""
    variables = ",".join("X%d" % i for i in range(n))
    return ["r(%s)<-p(%s)" % (variables, variables), ""] + _blocks([("p(A)", [",".join(["a"] * n)])]), 1


@kind("wide_extension", {"C.UTF-8": (50000,), "hu_HU.UTF-8": (50000,)})
def wide_extension(n):
    """The same projection at a match of the extension, where the fact's values follow the partial result."""
    variables = ",".join("X%d" % i for i in range(n))
    blocks = [("q(A)", ["a"]), ("p(A)", [",".join(["a"] * n)])]
    return ["r(%s)<-q(X0),p(%s)" % (variables, variables), ""] + _blocks(blocks), 1


def cases():
    """Every benchmark case: (label, kind, sizes, locale)."""
    out = []
    for name, (by_locale, _) in KINDS.items():
        for locale, sizes in by_locale.items():
            label = "%s %s (%s)" % (name, " ".join(str(s) for s in sizes), locale)
            out.append((label, name, sizes, locale))
    return out


def generate(name, sizes):
    """(input lines, derived fact count, result groups): one group where a kind gives no count of its own."""
    made = KINDS[name][1](*sizes)
    return made if len(made) == 3 else made + (1,)


def main(argv):
    if argv[1:] == ["--list"]:
        for label, _, _, _ in cases():
            print(label)
        return 0
    if len(argv) < 3 or argv[1] not in KINDS or not all(a.isdigit() for a in argv[2:]):
        print(__doc__, file=sys.stderr)
        return 2
    lines, _, _ = generate(argv[1], [int(a) for a in argv[2:]])
    sys.stdout.write("".join(line + "\n" for line in lines))
    return 0


# Texts that all share one hash under the standard library's string hash (libstdc++'s std::hash for
# strings on 64-bit systems: _Hash_bytes, a Murmur-style hash with a fixed seed), which a table keyed by
# input text once used. Every step of that hash can be undone, so the texts are found backwards from the
# target hash: each is an 8-byte word and a 4-byte tail, where the tail is counted up and the word that then
# gives the target is computed; a text is kept when every byte of its word is one the input allows.
_M64 = (1 << 64) - 1
_MUL = 0xC6A4A7935BD1E995
_MUL_INV = pow(_MUL, -1, 1 << 64)
_SEED = 0xC70F6907
# Bytes that may stand in a relation name (of a header or of a rule's atom), an argument, a value and the
# text before the "=" of a value: ASCII but NUL, line ends and what splits one of them (",", "(", ")", "=",
# "<"). Control characters are ASCII text to the reader. A name's first byte is no upper-case letter.
_FREE_BYTES = bytes(b for b in range(1, 128) if b not in b"\n\r,()=<")
_UPPER = frozenset(b"ABCDEFGHIJKLMNOPQRSTUVWXYZ")


def _shift_mix(v):
    return v ^ (v >> 47)


def library_hash(data):
    """The standard library's hash of the bytes `data` (libstdc++ on 64-bit systems)."""
    h = _SEED ^ (len(data) * _MUL & _M64)
    whole = len(data) & ~7
    for i in range(0, whole, 8):
        word = int.from_bytes(data[i:i + 8], "little")
        h = (h ^ (_shift_mix(word * _MUL & _M64) * _MUL & _M64)) * _MUL & _M64
    if len(data) & 7:
        h = (h ^ int.from_bytes(data[whole:], "little")) * _MUL & _M64
    return _shift_mix(_shift_mix(h) * _MUL & _M64)


def _colliding_search():
    """Yields distinct 12-byte texts of _FREE_BYTES, none starting with an upper-case letter, all with the
    library hash of the first, in one order. About 540 tries each."""
    tail_size = 4
    state0 = _SEED ^ ((8 + tail_size) * _MUL & _M64)
    allowed = bytearray(256)
    for b in _FREE_BYTES:
        allowed[b] = 1
    first_allowed = bytearray(allowed)
    for b in _UPPER:
        first_allowed[b] = 0
    first = b"a" * (8 + tail_size)
    yield first
    # The hash's state after the word, xor the tail, that gives the hash of `first`: its last steps undone.
    before_tail = _shift_mix(_shift_mix(library_hash(first)) * _MUL_INV & _M64) * _MUL_INV & _M64
    lows = [a | b << 8 for a in _FREE_BYTES for b in _FREE_BYTES]
    m64, mul_inv, high_bits = _M64, _MUL_INV, 0x8080808080808080  # locals: the loop runs millions of times
    for high in ((a | b << 8) << 16 for a in _FREE_BYTES for b in _FREE_BYTES):
        wanted_high = before_tail ^ high
        for low in lows:
            # The word's mixed value that the tail needs, then the word itself: both multiplications undone.
            # Only the low 64 bits of each product count, so a product is cut to them only where a shift or
            # the result reads the bits above (the test with high_bits reads none).
            mixed = ((wanted_high ^ low) * mul_inv) ^ state0
            word = mixed * mul_inv & m64
            word = (word ^ (word >> 47)) * mul_inv
            if word & high_bits:
                continue
            word_bytes = (word & m64).to_bytes(8, "little")
            if not first_allowed[word_bytes[0]] or not all(allowed[b] for b in word_bytes):
                continue
            text = word_bytes + (high | low).to_bytes(tail_size, "little")
            if text != first:
                yield text


_colliding_found = []
_colliding_stream = _colliding_search()


def colliding_texts(count):
    """The first `count` texts of _colliding_search: found once per process, shared by every kind."""
    while len(_colliding_found) < count:
        text = next(_colliding_stream, None)
        if text is None:
            raise ValueError("fewer than %d colliding texts" % count)
        _colliding_found.append(text)
    return [t.decode("ascii") for t in _colliding_found[:count]]


@kind("colliding_values", {"C.UTF-8": (40000,)})
def colliding_values(n):
    """The text before the "=" of a fact's values beyond the atom's arguments is interned."""
    line = ",".join(["a"] + [t + "=1" for t in colliding_texts(n)])
    return ["r(X)<-p(X)", ""] + _blocks([("p(A)", [line])]), 1


@kind("colliding_headers", {"C.UTF-8": (40000,)})
def colliding_headers(n):
    blocks = [("p(A)", ["a"])] + [(t + "(A)", ["v"]) for t in colliding_texts(n)]
    return ["r(X)<-p(X)", ""] + _blocks(blocks), 1


@kind("colliding_collation", {"hu_HU.UTF-8": (40000,)})
def colliding_collation(n):
    """Each rule's comparison collates every value once and remembers the outcome by the value's text; every
    value is less than, greater than or equal to m, so the three rules derive each once."""
    rules = ["r(X)<-p(X),X<m", "r(X)<-p(X),X>m", "r(X)<-p(X),X=m"]
    return rules + [""] + _blocks([("p(A)", colliding_texts(n))]), n


@kind("colliding_names", {"C.UTF-8": (40000,)})
def colliding_names(n):
    """The symbol table looks each atom's name up among the names before it; a fact of q keeps the run from
    ending without facts."""
    return ["r(X)<-" + ",".join(t + "(X)" for t in colliding_texts(n)), ""] + _blocks([("q(A)", ["a"])]), 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
