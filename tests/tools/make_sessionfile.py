#!/usr/bin/env python3
"""Writes session files of every documented layout, with a manifest of the values a
reader must give once it has converted the file to the current form (version 775).

Usage: make_sessionfile.py VERSION OUT     (VERSION: a number up to 775, or "raw")

The layouts follow the session file's documentation: version 775 stores the record in
order with the two run lists (int32 count, then number, block, repetition per entry);
older versions store 100 pages with names of 61, 81 or 256 bytes, their run plans as
byte tables (plan A), int16 bit tables (plan B), the old bit set of 200 numbers (plan C)
or the bit set of 250 numbers, and their run counts as bytes. A "raw" file is a record
image without its 48-byte header, as the oldest programs wrote it.

Manifest lines (values after reading; texts in hexadecimal, "-" when empty):
  page P HEX / option P V / limit P V / runcount B R V / blocksize B V / blockcount N
  repetitions N / judgecount N / positionmode N / ident HEX / product I HEX / panel HEX
  design HEX / byte OFFSET V / judge N B R / order N B R (in list order)
  judges N / orders N (list sizes) / perjudge N / identpage I HEX / hasident V
Run counts stored as 500 bytes (versions 512-767) are taken in the order of the
4,950-byte form (99 per block); the 100 counts of versions up to 511 are block-major
(block 1 repetitions 1-10 first).
"""
import struct
import sys

SIZE = 82435


def counted(s, width):
    raw = s.encode("cp1252")[:width]
    return bytes([len(raw)]) + raw + bytes(width - len(raw))


def hexs(s):
    return s.encode("cp1252").hex() or "-"


class Session:
    """What the test session holds, limited to what version v can store."""

    def __init__(self, v):
        self.v = v
        self.pages = {1: "P1.PAG", 2: "C:\\S\\P2.PAG", 100: "LAST.PAG"}
        if v >= 775:
            self.pages[250] = "P250.PAG"
        self.options = {1: ord("O"), 2: ord("N"), 100: ord("O")}
        self.limits = {1: 30, 2: -1, 100: 600}
        self.first_limits = {1: 11, 2: 22}   # the copy that is read first and not kept
        self.blocks = [4, 4, 2]
        self.counts = {(1, 1): 2, (2, 1): 1, (3, 2): 5, (1, 10): 3}
        if v >= 768:
            self.counts[(50, 99)] = 7
        if v >= 772:
            self.counts[(50, 99)] = 300
        self.repetitions = 2
        self.judge_count = 12
        self.position_mode = 1
        self.ident = "IDENT.SEA"
        self.products = {1: "PROD A", 2: "B", 200: "LAST200"}
        if v >= 514:
            self.products[250] = "LAST250"
        self.panel = "PANEL.FCO"
        self.design = "DESIGN.DAT"
        self.per_judge = 3
        self.ident_pages = {1: "ID1.PAG", 8: "ID8.PAG"}
        # Run lists by plan form.
        judges = [(1, 1, 1), (2, 1, 1), (200, 10, 10)]
        orders = [(5, 2, 3)]
        if v >= 512:
            judges += [(150, 50, 10)]
            orders += [(200, 50, 1)]
        if v >= 768:
            judges += [(200, 50, 99)]
        if v >= 769:
            judges += [(250, 50, 98), (246, 50, 99)]
            orders += [(250, 1, 99)]
        if v >= 772:
            # Lists keep their order; equal entries are dropped unless the number is 0 or less.
            judges = [(3, 1, 1), (3, 1, 1), (0, 2, 2), (0, 2, 2), (-5, 1, 1), (1, 1, 1)]
            orders = [(7, 3, 4), (7, 3, 4)]
        self.judges = judges
        self.orders = orders if v >= 516 else []

    # ---- the record image (version 775 offsets)

    def image(self):
        r = bytearray(SIZE)
        r[0:5] = bytes([4]) + b"B!!!"
        struct.pack_into("<h", r, 5, 775)
        r[7] = 0
        r[8:48] = bytes(range(100, 140))
        for p, name in self.pages.items():
            r[48 + 256 * (p - 1):48 + 256 * p] = counted(name, 255)
        for p, o in self.options.items():
            r[64048 + p - 1] = o
        for p, t in self.limits.items():
            struct.pack_into("<h", r, 64298 + 2 * (p - 1), t)
        r[64798:65223] = bytes([0x5A]) * 425
        for (b, rep), c in self.counts.items():
            struct.pack_into("<h", r, 65227 + 2 * (99 * (b - 1) + rep - 1), c)
        for b, size in enumerate(self.blocks, start=1):
            struct.pack_into("<h", r, 75127 + 2 * (b - 1), size)
        r[75227] = 0
        r[75228] = 1
        struct.pack_into("<h", r, 75229, self.repetitions)
        struct.pack_into("<h", r, 75232, self.judge_count)
        r[75234] = self.position_mode
        r[75235:75491] = counted(self.ident, 255)
        for i, name in self.products.items():
            r[75491 + 16 * (i - 1):75491 + 16 * i] = counted(name, 15)
        r[79491:79747] = counted(self.panel, 255)
        r[79747:79997] = bytes([0x33]) * 250
        r[79997:80253] = counted(self.design, 255)
        r[80253:80351] = bytes([0x44]) * 98
        r[80351:80376] = b"Q" * 25
        r[80380:80382] = b"\x01\x02"
        struct.pack_into("<h", r, 80382, self.per_judge)
        r[80384] = 9
        for i, name in self.ident_pages.items():
            r[80385 + 256 * (i - 1):80385 + 256 * i] = counted(name, 255)
        r[82433] = 1
        r[82434] = 5
        return r

    # ---- plans

    def plan_a(self, entries):
        a = bytearray(20000)
        for n, b, rep in entries:
            a[(n - 1) * 100 + (b - 1) * 10 + (rep - 1)] = 1
        return bytes(a)

    def plan_b(self, entries):
        a = bytearray(20000)
        for n, b, rep in entries:
            i = 2 * ((n - 1) * 50 + (b - 1))
            bits = struct.unpack_from("<H", a, i)[0] | (1 << (rep - 1))
            struct.pack_into("<H", a, i, bits)
        return bytes(a)

    def plan_c(self, entries):
        a = bytearray(123750)
        for n, b, rep in entries:
            k = (rep - 1) * 10000 + (b - 1) * 200 + (n - 1)
            a[k // 8] |= 1 << (k % 8)
        return bytes(a)

    def plan_bits(self, entries):
        a = bytearray(154687)
        for n, b, rep in entries:
            k = (rep - 1) * 12500 + (b - 1) * 250 + (n - 1)
            a[k // 8] |= 1 << (k % 8)
        return bytes(a)

    def plan_list(self, entries):
        out = struct.pack("<i", len(entries))
        for n, b, rep in entries:
            out += struct.pack("<iii", n, b, rep)
        return out

    def plan(self, entries, v):
        if v <= 511:
            return self.plan_a(entries)
        if v <= 767:
            return self.plan_b(entries)
        if v == 768:
            return self.plan_c(entries)
        if v <= 771:
            return self.plan_bits(entries)
        return self.plan_list(entries)

    # ---- files

    def file(self):
        v = self.v
        r = self.image()
        if v == "raw":
            return bytes(r[48:])
        if v == 775:
            return (bytes(r[0:65223]) + self.plan_list(self.judges) + bytes(r[65227:80376]) +
                    self.plan_list(self.orders) + bytes(r[80380:82435]))
        out = bytearray(r[0:48])
        struct.pack_into("<h", out, 5, v)
        name_size = 61 if v <= 514 else 81 if v <= 768 else 256
        for p in range(1, 101):
            name = self.pages.get(p, "")
            out += counted(name, name_size - 1)
        out += bytes(r[64048:64148])  # 100 options
        first = bytearray(200)
        for p, t in (self.first_limits if v <= 768 else self.limits).items():
            struct.pack_into("<h", first, 2 * (p - 1), t)
        out += first
        out += bytes(r[64798:65223])
        out += self.plan(self.judges, v)
        if v <= 511:
            counts = bytearray(100)
            for (b, rep), c in self.counts.items():
                counts[(b - 1) * 10 + (rep - 1)] = c
            out += counts
        elif v <= 771:
            counts = bytearray(500 if v <= 767 else 4950)
            for (b, rep), c in self.counts.items():
                i = (b - 1) * 99 + rep - 1
                if i < len(counts):
                    counts[i] = c
            out += counts
        if v <= 511:
            out += bytes(r[75127:75147]) + bytes(r[75227:75316])
        elif v <= 769:
            out += bytes(r[75127:75316])
        elif v == 770:
            out += bytes(r[75127:75491])
        elif v == 771:
            out += bytes(r[75127:79747])
        else:
            out += bytes(r[65227:79747])
        if v <= 770:
            out += bytes(r[75491:75491 + (3200 if v <= 513 else 4000)])
            out += bytes(r[79491:79747])
        if v <= 768:
            second = bytearray(200)
            for p, t in self.limits.items():
                if p <= 100:
                    struct.pack_into("<h", second, 2 * (p - 1), t)
            out += second
        else:
            out += bytes(r[79747:79847])
        out += bytes(r[79997:80376])
        if v >= 516:
            out += self.plan(self.orders, v)
            out += bytes(r[80380:80384])
        if v >= 773:
            out += bytes(r[80384:80385])
        if v >= 774:
            out += bytes(r[80385:82435])
        return bytes(out)

    # ---- what the reader must give

    def expect(self):
        v = self.v
        raw = v == "raw"
        vn = 770 if raw else v
        e = []
        npages = 250 if raw or vn >= 775 else 100
        for p in range(1, npages + 1):
            if p in self.pages or p in (3, 101):
                e.append(f"page {p} {hexs(self.pages.get(p, ''))}")
        for p, o in self.options.items():
            e.append(f"option {p} {o}")
        for p, t in self.limits.items():
            e.append(f"limit {p} {t}")
        for (b, rep), c in self.counts.items():
            stored = True
            if not raw and vn <= 767 and vn >= 512 and (b - 1) * 99 + rep - 1 >= 500:
                stored = False
            e.append(f"runcount {b} {rep} {c if stored else 0}")
        for b, size in enumerate(self.blocks, start=1):
            e.append(f"blocksize {b} {size}")
        e.append(f"blockcount {len(self.blocks)}")
        e.append(f"repetitions {self.repetitions}")
        e.append(f"judgecount {self.judge_count}")
        e.append(f"positionmode {self.position_mode}")
        e.append(f"ident {hexs(self.ident)}")
        for i, name in self.products.items():
            e.append(f"product {i} {hexs(name)}")
        e.append(f"panel {hexs(self.panel)}")
        old = vn < 774
        e.append(f"design {hexs('' if old else self.design)}")
        e.append(f"byte 79747 {0 if old else (0x33 if raw or vn >= 769 else 0)}")
        e.append(f"byte 79998 {ord(self.design[0])}")
        e.append(f"byte 80351 {ord('Q')}")
        e.append(f"byte 82434 {0 if old else 5}")
        e.append(f"byte 64798 {0x5A}")
        if raw:
            judges, orders = [], []
        else:
            judges = self.expected_list(self.judges)
            orders = self.expected_list(self.orders)
        e += [f"judge {n} {b} {rep}" for n, b, rep in judges]
        e += [f"order {n} {b} {rep}" for n, b, rep in orders]
        e.append(f"judges {len(judges)}")
        e.append(f"orders {len(orders)}")
        e.append(f"perjudge {self.per_judge if raw or vn >= 516 else 0}")
        e.append(f"byte 80384 {9 if raw or vn >= 773 else 0}")
        has_ident = raw or vn >= 774
        for i, name in self.ident_pages.items():
            e.append(f"identpage {i} {hexs(name if has_ident else '')}")
        e.append(f"hasident {1 if has_ident else 0}")
        return e

    def expected_list(self, entries):
        if self.v >= 772:
            kept = []
            for x in entries:
                if x[0] > 0 and x in kept:
                    continue
                kept.append(x)
            return kept
        # Plans come out number by number, then block, then repetition.
        return sorted(set(entries))


def main():
    if len(sys.argv) != 3:
        sys.exit(f"usage: {sys.argv[0]} VERSION|raw OUT")
    v = sys.argv[1] if sys.argv[1] == "raw" else int(sys.argv[1])
    if v != "raw" and v > 775:
        s = Session(775)
        data = bytearray(s.file())
        struct.pack_into("<h", data, 5, v)
        expect = []
    else:
        s = Session(775 if v == "raw" else v)
        s.v = v
        data = s.file()
        expect = s.expect()
    with open(sys.argv[2], "wb") as f:
        f.write(data)
    with open(sys.argv[2] + ".expect", "w", encoding="ascii") as f:
        f.write("\n".join(expect + [f"size {len(data)}"]) + "\n")


if __name__ == "__main__":
    main()
