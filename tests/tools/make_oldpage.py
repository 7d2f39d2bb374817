#!/usr/bin/env python3
"""Writes page files of the versions older than 788, and the version-788 file that the
reader must turn each into, for the tests.

Layouts and conversions are taken from the documented older page versions:
- up to 511: fixed record sets whatever the counts; a file under 13,000 bytes has
  48-byte text items, a 61-byte scale block record and a grid half as wide;
- 512 to 769: every array with its used elements only, records 10 bytes shorter than
  770-787; page texts of 41 bytes below 768;
- 770 to 787: the records of 788 except where they gained entry tables later, and
  the sections added by each version (rich texts 773, information items 774, name
  entries 777, int32 table 784, code lists 786).
The expected file applies, on top of the old-version conversions, the steps the
reader takes for every version (classes clear reverse numbering, the time-intensity
default duration, the scale block of kind 10, scale steps defaulted from the layout
factor 0.1, the rich-text cut) and is written in the version-788 layout.

Usage: make_oldpage.py CASE OUT
CASE is a version number, optionally followed by "s" for a file cut to 12,000 bytes
(the small-file rules of the oldest versions). Writes OUT (the old file), OUT.788
(the expected current file) and OUT.expect, whose lines are
  byte ARRAY N OFFSET VALUE   a byte of element N of the array after reading
  text ARRAY N OFFSET HEX     a counted string there (Windows-1252 in hexadecimal)
  rtfbyte I OFFSET VALUE      a stored byte of rich text I after reading
The content is pseudo-random, seeded by the case, with the values of the documented
edge cases placed in it.
"""
import random
import struct
import sys

from make_pagefile import HEADER_COUNT as COUNT_AT, SIGNATURE, SIZE, TI_SIZE

SMALL = 13000
SMALL_SIZE = 12000

MAXIMUM = {
    "TextItems": 250, "MediaItems": 100, "LabelItems": 20, "VariableLabels": 20,
    "StringLabels": 100, "ScaleItems": 20, "ScaleCells": 20, "ScaleBlock": 1,
    "TestItems": 20, "RoundRobinItem": 1, "RankItems": 20, "CataBlocks": 50,
    "CataAttributes": 1, "CodeItems": 50, "YesNoItems": 20, "ChronoItem": 1,
    "TestSettings": 1, "TimedItems": 20, "DelayItems": 100, "InfoItems": 100,
    "CodeLists": 100,
}
# The arrays before the page texts, in file order (the retired records after the
# scale block).
HEAD_ORDER = ["TextItems", "MediaItems", "LabelItems", "VariableLabels", "StringLabels",
              "ScaleItems", "ScaleCells", "ScaleBlock", "RetiredItems", "TestItems",
              "RoundRobinItem", "RankItems", "CataBlocks", "CataAttributes", "CodeItems",
              "YesNoItems", "ChronoItem"]


def u16(b, off):
    return struct.unpack_from("<H", b, off)[0]


def i16(b, off):
    return struct.unpack_from("<h", b, off)[0]


# ---- the old layouts

def counted_sizes(v):
    """Stored record sizes of versions 512 to 787."""
    a = v < 770
    return {
        "TextItems": 117 if a else 127,
        "MediaItems": 30 if a else (40 if v < 786 else 791),
        "LabelItems": 6 if a else (16 if v < 786 else 767),
        "VariableLabels": 5 if a else (15 if v < 786 else 766),
        "StringLabels": 6 if a else (16 if v < 784 else 766),
        "ScaleItems": 15 if a else 25,
        "ScaleCells": 10 if a else 20,
        "ScaleBlock": 521 if a else (531 if v < 776 else 10631),
        "RetiredItems": 11 if a else 21,
        "TestItems": 10 if a else 20,
        "RoundRobinItem": 5 if a else 15,
        "RankItems": 5 if a else 15,
        "CataBlocks": 10 if a else (20 if v < 776 else 620),
        "CataAttributes": 21 if a else 31,
        "CodeItems": 9 if a else (19 if v < 776 else 769),
        "YesNoItems": 4 if a else 14,
        "ChronoItem": 5 if a else (15 if v < 786 else 766),
        "PageTexts": 41 if v < 768 else 81,
        "TestSettings": 3 if a else 13,
        "TimedItems": 105 if a else 115,
        "TimeIntensity": 1445 if a else 1455,
        "DelayItems": 6 if a else (16 if v < 784 else 766),
    }


def fixed_sets(v, small):
    """(records, size) of each array of versions up to 511."""
    return {
        "TextItems": (150, 48 if small else 117),
        "MediaItems": (15, 30),
        "LabelItems": (20, 6),
        "VariableLabels": (20, 756),
        "StringLabels": (100 if v > 258 and not small else 20, 6),
        "ScaleItems": (20, 15),
        "ScaleCells": (20, 10),
        "ScaleBlock": (1, 61 if small else 10621),
        "RetiredItems": (1, 11),
        "TestItems": (20, 10),
        "RoundRobinItem": (1, 5),
        "RankItems": (20, 5),
        "CataBlocks": (5, 610),
        "CataAttributes": (1, 21),
        "CodeItems": (20, 759),
        "YesNoItems": (20, 4),
        "ChronoItem": (1, 756),
    }


def rtf_stored(v):
    if v >= 785:
        return 1032
    if v >= 784:
        return 776
    if v >= 775:
        return 7
    return 6


class Source:
    """Walks a file: takes records and counts in file order."""

    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        part = self.data[self.pos:self.pos + n]
        self.pos += n
        return bytes(part) + bytes(n - len(part))

    def number(self, fmt):
        return struct.unpack("<" + fmt, self.take(struct.calcsize(fmt)))[0]


def parse(data, v):
    """The content of an old file as the reader finds it (zeros past its end)."""
    src = Source(data)
    p = {"head": src.take(66), "arrays": {}, "v": v, "small": len(data) < SMALL}
    counts = {name: p["head"][off] for name, off in COUNT_AT.items()}
    p["counts"] = counts
    arr = p["arrays"]
    if v >= 512:
        sz = counted_sizes(v)
        for name in HEAD_ORDER:
            arr[name] = [src.take(sz[name]) for _ in range(counts[name])]
        p["texts"] = [src.take(sz["PageTexts"]) for _ in range(24)]
        arr["TestSettings"] = [src.take(sz["TestSettings"]) for _ in range(counts["TestSettings"])]
        counts["TimedItems"] = src.number("B")
        arr["TimedItems"] = [src.take(sz["TimedItems"]) for _ in range(counts["TimedItems"])]
        p["ti"] = src.take(sz["TimeIntensity"])
        counts["DelayItems"] = src.number("B")
        arr["DelayItems"] = [src.take(sz["DelayItems"]) for _ in range(counts["DelayItems"])]
    else:
        sets = fixed_sets(v, p["small"])
        for name in HEAD_ORDER:
            n, size = sets[name]
            arr[name] = [src.take(size) for _ in range(n)]
        p["texts"] = [src.take(41) for _ in range(24)]
        arr["TestSettings"] = [src.take(3)]
        counts["TimedItems"] = counts["DelayItems"] = 0
        arr["TimedItems"] = arr["DelayItems"] = []
        p["ti"] = None
        if v >= 259:
            counts["TimedItems"] = src.number("B")
            arr["TimedItems"] = [src.take(105) for _ in range(20)]
        if v == 260:
            p["ti"] = src.take(90)
        if v >= 261:
            p["ti"] = src.take(1445)
            counts["DelayItems"] = src.number("B")
            arr["DelayItems"] = [src.take(6) for _ in range(20)]
    p["rtf"] = []
    if v >= 773:
        for _ in range(src.number("h")):
            stored = src.take(rtf_stored(v))
            length = src.number("i")
            p["rtf"].append((stored, src.take(length) if length > 0 else b""))
    p["info"] = []
    if v >= 774:
        n = src.number("B")
        p["info"] = [src.take(308 if v < 776 else 1058) for _ in range(n)]
    p["names"] = []
    if v >= 777:
        n = struct.unpack("<h", struct.pack("<H", src.number("I") & 0xFFFF))[0]
        p["names"] = [src.take(1029) for _ in range(max(n, 0))]
    p["int32"] = src.take(1024) if v >= 784 else bytes(1024)
    p["codelists"] = []
    if v >= 786:
        n = src.number("B")
        p["codelists"] = [src.take(783) for _ in range(n)]
    return p


# ---- writing an old file

class Builder:
    def __init__(self, v, rng):
        self.v = v
        self.rng = rng
        self.out = bytearray()

    def rand(self, n):
        return bytearray(self.rng.getrandbits(8) for _ in range(n))

    def record(self, name, size):
        b = self.rand(size)
        rng = self.rng

        def put(off, value):
            if off < size:
                b[off] = value & 0xFF

        # Entry counts that the conversions walk stay within a table (0 means one).
        if name == "DelayItems":
            put(5, rng.randint(0, 250))
        elif name == "StringLabels":
            put(7, rng.randint(0, 250))
        elif name in ("CodeItems", "InfoItems"):
            put(5 if name == "InfoItems" else 4, rng.choice([0, 1, 3, 250]))
        elif name == "CataBlocks":
            put(5, rng.choice([0, 2, 250]))
        elif name == "RankItems":
            put(2, rng.choice([ord("O"), ord("N")]))
        elif name == "ScaleBlock" and size in (521, 531):
            # A small grid: r rows and c columns used.
            b[8:508] = bytes(500)
            for k in range(rng.randint(1, 6)):
                b[8 + k] = rng.randint(1, 255)
            for k in range(rng.randint(1, 6)):
                b[258 + k] = rng.randint(1, 255)
            put(7, rng.choice([ord("P"), ord("A")]))
        return b


def build(case, expect):
    small = case.endswith("s")
    v = int(case.rstrip("s"))
    rng = random.Random(case)
    bld = Builder(v, rng)
    head = bytearray(66)
    head[0:5] = SIGNATURE
    struct.pack_into("<h", head, 5, v)
    head[7:48] = bld.rand(41)
    counts = {}
    for name in COUNT_AT:
        cap = MAXIMUM.get(name, 3)
        if v < 512 and name in fixed_sets(v, small):
            cap = min(cap, fixed_sets(v, small)[name][0])
        counts[name] = rng.randint(0, min(cap, 3)) if cap > 1 else rng.choice([0, 1, 1])
    counts["TextItems"] = 2
    counts["CodeItems"] = max(counts["CodeItems"], 1)
    for name, off in COUNT_AT.items():
        head[off] = counts[name]
    out = bytearray(head)

    def emit(name, n, size):
        for i in range(1, n + 1):
            rec = bld.record(name, size)
            place_edge(v, small, name, i, rec, expect)
            out.extend(rec)

    if v >= 512:
        sz = counted_sizes(v)
        for name in HEAD_ORDER:
            emit(name, counts[name], sz[name])
        texts = [bld.rand(sz["PageTexts"]) for _ in range(24)]
        for t in texts:
            out.extend(t)
        emit("TestSettings", counts["TestSettings"], sz["TestSettings"])
        n = rng.randint(0, 3)
        out.append(n)
        emit("TimedItems", n, sz["TimedItems"])
        out.extend(bld.rand(sz["TimeIntensity"]))
        n = rng.randint(0, 3)
        out.append(n)
        emit("DelayItems", n, sz["DelayItems"])
    else:
        sets = fixed_sets(v, small)
        for name in HEAD_ORDER:
            emit(name, *sets[name])
        for _ in range(24):
            out.extend(bld.rand(41))
        emit("TestSettings", 1, 3)
        if v >= 259:
            out.append(rng.randint(0, 3))
            emit("TimedItems", 20, 105)
        if v == 260:
            out.extend(bld.rand(90))
        if v >= 261:
            out.extend(bld.rand(1445))
            out.append(rng.randint(0, 3))
            emit("DelayItems", 20, 6)
        if v in (257, 258):
            out.extend(bld.rand(1500))  # not part of the page: never read
    if v >= 773:
        texts = [b"{\\rtf1 {\\b x}\\par}\r\nreste", b"", b"{\\rtf1 a}\r\nsuite\r\n", b"plain"]
        out.extend(struct.pack("<h", len(texts)))
        for i, t in enumerate(texts):
            stored = bld.record("rtf", rtf_stored(v))
            if len(stored) > 6:
                stored[6] = rng.choice([0, 2, 250])
            if i == 0 and 775 <= v < 784:
                # A stored entry count of 0 still gives one entry.
                stored[0], stored[6] = 33, 0
                expect += ["rtfbyte 1 7 33", "rtfbyte 1 8 0"]
            out.extend(stored + struct.pack("<i", len(t)) + t)
    if v >= 774:
        n = rng.randint(0, 3)
        out.append(n)
        for _ in range(n):
            out.extend(bld.record("InfoItems", 308 if v < 776 else 1058))
    if v >= 777:
        out.extend(struct.pack("<I", 0x30002))  # only the low 16 bits count: 2
        out.extend(bld.rand(2 * 1029))
    if v >= 784:
        out.extend(bld.rand(1024))
    if v >= 786:
        n = rng.randint(0, 2)
        out.append(n)
        out.extend(bld.rand(n * 783))
    return v, small, bytes(out)


# ---- conversion to the current record

def entries(n):
    return min(max(n, 1), 250)


def spread(base, i, s):
    return (base + (i - 1) * (s + 1)) & 0xFF


def move_to_entry_one(e, count, tables, col, row, page):
    c, r, p = e[col], e[row], e[page]
    e[count] = 0
    e[tables], e[tables + 250], e[tables + 500] = c, r, p


def fill_entries(e, n, tables):
    for i in range(1, entries(n) + 1):
        e[tables + i - 1] = e[0]
        e[tables + 249 + i] = e[1]
        e[tables + 499 + i] = e[2]


def text_size(s):
    for limit, value in ((16, 8), (24, 16), (32, 24), (40, 32)):
        if s < limit:
            return value
    return 40


def copy_counted(src, off, width, dst, doff, dwidth):
    n = min(src[off], width, dwidth)
    dst[doff] = n
    dst[doff + 1:doff + 1 + n] = src[off + 1:off + 1 + n]


def rtf_lines(text, cut):
    keep = len(text)
    if cut:
        depth, seen = 0, False
        for i, c in enumerate(text):
            if c == ord("{"):
                depth += 1
                seen = True
            elif c == ord("}"):
                depth -= 1
            elif c == 0:
                depth = 0
            if seen and depth == 0:
                keep = i + 1
                break
    kept = text[:keep]
    lines = kept.split(b"\r\n")
    if kept.endswith(b"\r\n"):
        lines.pop()
    return b"".join(line + b"\r\n" for line in lines)


def read_arrays(p):
    """The arrays as the current layout holds them (each record padded to its size, at
    most the maximum of its array), an empty time-intensity record and the page texts."""
    counts = p["counts"]
    cur = {}
    for name, recs in p["arrays"].items():
        n = min(counts.get(name, 0), MAXIMUM.get(name, 0))
        slots = []
        for rec in recs[:n]:
            e = bytearray(SIZE[name])
            e[:len(rec)] = rec
            slots.append(e)
        while len(slots) < n:
            slots.append(bytearray(SIZE[name]))
        cur[name] = slots
    ti = bytearray(TI_SIZE)
    texts = []
    for t in p["texts"]:
        e = bytearray(81)
        e[:len(t)] = t
        texts.append(e)
    return cur, ti, texts


def convert_recent(p, cur, ti):
    """A file of version 512 or later: entries moved to their first place, the
    time-intensity record widened, sizes and placements filled in."""
    v = p["v"]
    if v < 786:
        for e in cur["MediaItems"]:
            move_to_entry_one(e, 31, 32, 0, 1, 28)
        for e in cur["LabelItems"]:
            move_to_entry_one(e, 6, 7, 0, 1, 4)
        for e in cur["VariableLabels"]:
            move_to_entry_one(e, 4, 5, 0, 1, 2)
        for e in cur["ChronoItem"]:
            move_to_entry_one(e, 4, 5, 0, 1, 3)
    old = p["ti"]
    ti[0:3] = old[0:3]
    for i in range(20):
        struct.pack_into("<h", ti, 3 + 2 * i, old[3 + i])
        copy_counted(old, 23 + 71 * i, 70, ti, 503 + 251 * i, 250)
    tail = old[1443:1445] if v < 770 else old[1443:1455]
    ti[63253:63253 + len(tail)] = tail
    if v < 771:
        for e in cur["TextItems"]:
            e[2] = text_size(e[2])
    for e in cur["CataAttributes"]:
        if e[16]:
            e[20] = 0
    if v < 784:
        for e in cur["DelayItems"]:
            fill_entries(e, e[5], 6)
        for e in cur["StringLabels"]:
            fill_entries(e, e[7], 15)
    if v < 776:
        for e in cur["CodeItems"]:
            s = i16(e, 5)
            b0, b1, b2 = e[0], e[1], e[2]
            for i in range(1, entries(e[4]) + 1):
                e[12 + i], e[262 + i], e[512 + i] = b0, b1, spread(b2, i, s)
        for b in cur["ScaleBlock"]:
            r = max([k for k in range(1, 251) if b[7 + k]], default=0)
            c = max([k for k in range(1, 251) if b[257 + k]], default=0)
            for t in range(1, r + 1):
                for k in range(1, c + 1):
                    cell = (t - 1) * c + k
                    if cell > 5000:
                        continue
                    if b[7] == ord("P"):
                        pos = (c + b[517]) * (t - 1) + k + b[5] - 1
                    else:
                        pos = (r + b[517]) * (k - 1) + t + b[5] - 1
                    b[528 + cell] = b[0]
                    b[5528 + cell] = pos & 0xFF
        for e in cur["CataBlocks"]:
            s = i16(e, 6)
            e[17] = 1
            e[13:17] = bytes(4)
            e[18] = 0
            for i in range(1, entries(e[5]) + 1):
                e[18 + i] = e[0]
                e[268 + i] = spread(e[4], i, s)


def convert_early(p, cur, ti):
    """A file older than version 512, in its small or large form."""
    v, small = p["v"], p["small"]
    counts = p["counts"]
    if small:
        slots = []
        for rec in p["arrays"]["TextItems"][:counts["TextItems"]]:
            e = bytearray(127)
            e[0] = (2 * rec[0] - 1) & 0xFF
            e[1] = rec[1]
            e[2] = 16
            e[8] = 11
            e[9:20] = b"Courier new"
            copy_counted(rec, 5, 42, e, 34, 80)
            e[115] = rec[46]
            slots.append(e)
        cur["TextItems"] = slots
    for e in cur["LabelItems"]:
        move_to_entry_one(e, 6, 7, 0, 1, 4)
    if small and counts["ScaleBlock"]:
        old = p["arrays"]["ScaleBlock"][0]
        b = bytearray(10631)
        b[529] = old[0]
        b[1] = (2 * old[1]) & 0xFF
        b[2:5] = old[2:5]
        b[5529] = old[5]
        b[6:8] = old[6:8]
        b[8:28] = old[8:28]
        b[258:278] = old[28:48]
        b[508:511] = old[48:51]
        b[511:517] = old[51:57]
        b[517:520] = old[57:60]
        cur["ScaleBlock"] = [b]
    if v < 257:
        for e in cur["CodeItems"]:
            e[3] = 15
    if v == 260:
        old = p["ti"]
        ti[0] = old[0]
        ti[2] = old[2]
        struct.pack_into("<h", ti, 63255, old[1])
        ti[63253:63255] = old[88:90]
        for i in range(5):
            struct.pack_into("<h", ti, 3 + 2 * i, old[3 + i])
            copy_counted(old, 8 + 16 * i, 15, ti, 503 + 251 * i, 250)
    if v >= 261:
        old = p["ti"]
        ti[0:3] = old[0:3]
        for i in range(20):
            struct.pack_into("<h", ti, 3 + 2 * i, old[3 + i])
            copy_counted(old, 23 + 71 * i, 70, ti, 503 + 251 * i, 250)
        ti[63253:63255] = old[1443:1445]
    if small:
        for name, off in (("LabelItems", 7), ("VariableLabels", 5), ("StringLabels", 0),
                          ("TimedItems", 0), ("ScaleItems", 0), ("ScaleCells", 0),
                          ("CodeItems", 13), ("ChronoItem", 5)):
            for e in cur[name]:
                e[off] = (2 * e[off] - 1) & 0xFF
        for name in ("TimedItems", "ScaleItems"):
            for e in cur[name]:
                e[2] = (2 * e[2]) & 0xFF
    for e in cur["CodeItems"]:
        e[7] = 0


def fix_every_version(p, cur, ti):
    """What every version gets once its body is read, then the older versions' own fixes;
    returns the rich-text objects and the information items."""
    v = p["v"]
    for e in cur["CataBlocks"]:
        if e[14]:
            e[9] = 0
    sb = cur["ScaleBlock"][0] if cur["ScaleBlock"] else None
    if sb is not None and sb[518] > ord("1") and i16(ti, 63255) == 0:
        struct.pack_into("<h", ti, 63255, ti[1])
    rtf = []
    for stored, text in p["rtf"]:
        s = bytearray(1032)
        s[:len(stored)] = stored
        if s[7] > 80:
            s[7] = 5
        if len(text) < 1:
            continue
        rtf.append([s, rtf_lines(text, s[759] == 0)])
    info = []
    for rec in p["info"]:
        e = bytearray(1058)
        e[:len(rec)] = rec
        if v < 776:
            s = i16(e, 6)
            b0, b1, b2 = e[0], e[1], e[2]
            for i in range(1, entries(e[5]) + 1):
                e[306 + i], e[556 + i], e[806 + i] = b0, b1, spread(b2, i, s)
        info.append(e)
    if sb is not None and sb[525] == 10:
        sb[8] = sb[509]
        sb[258] = sb[2] or 1
        sb[528] = 0
    if sb is not None and sb[10557] == 0:
        sb[10557] = 10
    for e in cur["ScaleItems"]:
        if e[18] == 0:
            e[18] = 10
    if v < 787:
        for e in cur["CataBlocks"]:
            struct.pack_into("<h", e, 532, e[1])
    # Older versions, after all of that.
    if v < 772:
        for e in cur["RankItems"]:
            e[4] = 1 if e[2] != ord("O") else 0
    if 773 <= v <= 774:
        for s, _ in rtf:
            s[5] = 0
    if v < 784:
        for e in cur["CodeItems"]:
            e[763] = 1
        for s, _ in rtf:
            for i in range(1, entries(s[6]) + 1):
                s[6 + i], s[256 + i], s[506 + i] = s[0], s[1], s[4]
    return rtf, info


def write_current(p, cur, ti, texts, rtf, info):
    """The bytes of the current file."""
    head = bytearray(p["head"])
    head[53] = 0
    struct.pack_into("<h", head, 5, 788)
    out = bytearray(head)
    for name in HEAD_ORDER:
        if name == "RetiredItems":
            continue
        for e in cur[name]:
            out += e
    for t in texts:
        out += t
    for e in cur["TestSettings"]:
        out += e
    out.append(len(cur["TimedItems"]))
    for e in cur["TimedItems"]:
        out += e
    out += ti
    out.append(len(cur["DelayItems"]))
    for e in cur["DelayItems"]:
        out += e
    out += struct.pack("<h", len(rtf))
    for s, text in rtf:
        out += s + struct.pack("<i", len(text)) + text
    out.append(len(info))
    for e in info:
        out += e
    out += struct.pack("<i", len(p["names"]))
    for e in p["names"]:
        out += e
    out += p["int32"]
    out.append(len(p["codelists"]))
    for e in p["codelists"]:
        out += e
    return bytes(out)


def convert(p):
    cur, ti, texts = read_arrays(p)
    if p["v"] >= 512:
        convert_recent(p, cur, ti)
    else:
        convert_early(p, cur, ti)
    rtf, info = fix_every_version(p, cur, ti)
    return write_current(p, cur, ti, texts, rtf, info), cur, rtf


# ---- the documented edge cases, placed in the pseudo-random content

def place_edge(v, small, name, n, rec, expect):
    """Puts the values of the documented edge cases into record n (1-based) of an
    array as it is built, and notes what must hold after reading."""
    if name == "TextItems" and v < 512 and small and n <= 2:
        # Two text items of a small file: 127-byte items of size 16 in "Courier new",
        # black, columns 2 x c - 1.
        col, text = [(5, b"Bonjour"), (12, b"Merci")][n - 1]
        rec[0] = col
        rec[5] = len(text)
        rec[6:6 + len(text)] = text
        expect += [f"byte TextItems {n} 0 {2 * col - 1}", f"byte TextItems {n} 2 16",
                   f"text TextItems {n} 8 {b'Courier new'.hex()}",
                   f"text TextItems {n} 34 {text.hex()}"]
        expect += [f"byte TextItems {n} {k} 0" for k in range(3, 8)]
    elif name == "TextItems" and v >= 512 and n == 1:
        # Size 20 reads as 16 below 771 and stays 20 from 771.
        rec[2] = 20
        expect.append(f"byte TextItems 1 2 {16 if v < 771 else 20}")
    elif name == "CodeItems" and 512 <= v < 776 and n == 1:
        # Three products from 10, spacing 4: entries 10, 15, 20.
        rec[2], rec[4] = 10, 3
        struct.pack_into("<h", rec, 5, 4)
        expect += [f"byte CodeItems 1 {513 + i} {10 + 5 * i}" for i in range(3)]


def main():
    if len(sys.argv) != 3:
        sys.exit(f"usage: {sys.argv[0]} VERSION[s] OUT")
    case, path = sys.argv[1], sys.argv[2]
    expect = []
    v, small, data = build(case, expect)
    if small:
        data = data[:SMALL_SIZE]
    current, _, _ = convert(parse(data, v))
    with open(path, "wb") as f:
        f.write(data)
    with open(path + ".788", "wb") as f:
        f.write(current)
    with open(path + ".expect", "w", encoding="ascii") as f:
        f.write("\n".join(expect) + "\n")


if __name__ == "__main__":
    main()
