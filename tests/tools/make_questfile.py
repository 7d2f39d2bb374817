#!/usr/bin/env python3
"""Writes questionnaire files of any version up to 786 for the tests, with a manifest of
the values a reader must give once it has converted the file to the version-786 record.

Usage: make_questfile.py VERSION OUT [zero]
  zero: the numbers of judges and repetitions are stored as 0.

The layout follows the questionnaire file's documentation: a 48-byte header, 16 count
bytes, then 30 parts in file order, each counted array stored with the record size of
the file's version. The old form of the q_m texts (versions up to 512) is taken as an
87-byte record: row, column, two flag bytes (2 and 3), a byte, a counted text of at most
80 characters at 5 and the page at 86.

Manifest lines (values after reading):
  count A N / elem A N OFFSET V (byte of element N of array A) / byte OFFSET V (record)
  qm I ROW COLUMN SIZE STYLE PAGE HEX / rtf I HEX / name I OFFSET V / judges N
  repetitions N / blocksize B V / blockcount N / product I HEX / version V
"""
import struct
import sys

# Header count byte of the arrays counted in the header.
HEADER_COUNT = {1: 56, 2: 57, 3: 58, 4: 48, 5: 50, 6: 52, 7: 60, 8: 53, 9: 61, 10: 54,
                11: 62, 12: 63, 14: 59}
# Record offset of element 1 and element size in the record.
SLOT = {1: (64, 785), 2: (200239, 784), 3: (278639, 33), 4: (281939, 35),
        5: (285439, 8094), 6: (447319, 32), 7: (450519, 30), 8: (450819, 30),
        9: (453819, 26), 10: (456419, 8066), 11: (1263019, 27), 12: (1263289, 34),
        13: (1263324, 25), 14: (1265825, 24), 16: (1268229, 781), 19: (1424430, 782),
        21: (1502631, 438), 29: (1559017, 718)}


def stored(a, v):
    """Stored record size of array a in version v (0: the old form)."""
    table = {
        1: [(786, 777), (776, 26), (0, 6)],
        2: [(786, 776), (776, 25), (0, 5)],
        3: [(776, 25), (0, 5)],
        4: [(776, 35), (515, 15), (514, 14), (0, 11)],
        5: [(775, 8082), (515, 8062), (514, 8061), (261, 8058), (0, 0)],
        6: [(776, 28), (0, 8)],
        7: [(776, 26), (0, 6)], 8: [(776, 26), (0, 6)], 9: [(776, 26), (0, 6)],
        10: [(776, 8050), (515, 8030), (259, 8029), (0, 0)],
        11: [(776, 23), (0, 3)],
        12: [(776, 26), (0, 6)],
        13: [(776, 25), (0, 5)],
        14: [(776, 24), (0, 4)],
        16: [(786, 781), (776, 26), (0, 6)],
        19: [(786, 778), (776, 27), (0, 6)],
        21: [(776, 434), (771, 414), (768, 413), (0, 6)],
        29: [(776, 718), (774, 698), (0, 697)],
    }[a]
    for since, size in table:
        if v >= since:
            return size
    raise ValueError


def counted(s, width):
    raw = s.encode("cp1252")[:width]
    return bytes([len(raw)]) + raw + bytes(width - len(raw))


def hexs(b):
    if isinstance(b, str):
        b = b.encode("cp1252")
    return b.hex() or "-"


def pattern(a, n, size):
    """The stored bytes of element n of array a: byte i = 10 * a + n + i (mod 256)."""
    return bytearray((10 * a + n + i) % 256 for i in range(size))


class Writer:
    """The file of version v as it is written, and the manifest of what reading it must
    give."""

    def __init__(self, v, out, manifest):
        self.v = v
        self.out = out
        self.e = manifest

    def array(self, a, n_elements, own_count=None):
        if own_count == "byte":
            self.out.append(n_elements)
        elif own_count == "int16":
            self.out += struct.pack("<h", n_elements)
        size = stored(a, self.v)
        for n in range(1, n_elements + 1):
            self.out += pattern(a, n, size)
        self.e.append(f"count {a} {n_elements}")

    def same(self, a, n, offset):
        """The byte at `offset` of the element as stored (no conversion)."""
        self.e.append(f"elem {a} {n} {offset} {pattern(a, n, stored(a, self.v))[offset]}")



def write_elements(w):
    """Arrays 1 to 14."""
    v = w.v
    # 1 to 4, with the entry tables of 1 and 2 made from the old values below 786.
    w.array(1, 2)
    p = pattern(1, 2, stored(1, v))
    if v < 786:
        w.e += [f"elem 1 2 5 0", f"elem 1 2 6 {p[0]}", f"elem 1 2 256 {p[1]}",
              f"elem 1 2 506 {p[4]}"]
    else:
        w.same(1, 2, 5)
        w.same(1, 2, 6)
        w.same(1, 2, 776)
    w.array(2, 1)
    p = pattern(2, 1, stored(2, v))
    if v < 786:
        w.e += ["elem 2 1 4 0", f"elem 2 1 5 {p[0]}", f"elem 2 1 255 {p[1]}", f"elem 2 1 505 {p[2]}"]
    w.array(3, 1)
    w.same(3, 1, stored(3, v) - 1)
    w.array(4, 2)
    w.same(4, 2, stored(4, v) - 1)
    if stored(4, v) < SLOT[4][1]:
        w.e.append(f"elem 4 2 {stored(4, v)} 0")  # beyond the stored size: 0
    # 5: old form below 261; byte 6,051 "N" becomes 0.
    if v < 261:
        el = pattern(5, 1, 8094)
        el[6051] = ord("N")
        parts = [(0, 8), (8, 20), (48, 1000), (2048, 1000), (4048, 1000), (6048, 10), (6058, 1000)]
        for at, n in parts:
            w.out += el[at:at + n]
        w.e.append("count 5 1")
        w.e += [f"elem 5 1 {o} {el[o]}" for o in (0, 27, 48, 1047, 6058, 7057)]
        # The areas at 1,048, 3,048 and 5,048 repeat the 50 bytes before them.
        w.e += [f"elem 5 1 {area + 50 * k + i} {el[area - 50 + i]}"
              for area in (1048, 3048, 5048) for k in (0, 19) for i in (0, 49)]
        w.e.append("elem 5 1 6051 0")
        w.e.append("elem 5 1 28 0")
    else:
        el = pattern(5, 1, stored(5, v))
        el[6051] = ord("N")
        w.out += el
        w.e.append("count 5 1")
        w.e += ["elem 5 1 6051 0", f"elem 5 1 1048 {el[1048]}", f"elem 5 1 {len(el) - 1} {el[-1]}"]
    for a in (6, 7, 8, 9):
        w.array(a, 1)
        w.same(a, 1, stored(a, v) - 1)
    # 10: old form up to 258.
    if v <= 258:
        el = pattern(10, 1, 8066)
        w.out += el[0:27]
        for m in (27, 2027, 4027):
            for row in range(20):
                w.out += el[m + 100 * row:m + 100 * row + 20]
        w.out += el[6027:6028] + el[6028:6029] + el[6029:6429]
        w.e.append("count 10 1")
        w.e += [f"elem 10 1 {o} {el[o]}" for o in (26, 27, 27 + 19, 27 + 1900 + 19, 4027 + 1919,
                                                 6027, 6028, 6428)]
        w.e += ["elem 10 1 47 0", "elem 10 1 6429 0"]
    else:
        w.array(10, 1)
        w.same(10, 1, stored(10, v) - 1)
    w.array(11, 1)
    w.array(12, 1)
    w.same(12, 1, stored(12, v) - 1)
    w.array(13, 3, "byte")
    w.same(13, 3, 0)
    w.out.append(0x77)  # the byte before array 14
    w.e.append(f"byte 1265824 {0x77}")
    w.array(14, 1)
    w.same(14, 1, stored(14, v) - 1)


def write_texts_and_panel(w, zero):
    """The q_m texts (15), arrays 16 to 21, the judges, the name and the repetitions."""
    v = w.v
    # 15: q_m texts.
    texts = [(3, 4, 1, 1, 2, "Question 1"), (5, 6, 1, 0, 0, "Deux"), (7, 8, 0, 0, 9, "")]
    w.out += struct.pack("<b", len(texts)) if v <= 256 else struct.pack("<h", len(texts))
    for i, (row, col, f1, f2, page, text) in enumerate(texts, start=1):
        if v <= 512:
            old = bytearray(87)
            old[0], old[1], old[2], old[3], old[4] = row, col, f1, f2, 0x55
            old[5:86] = counted(text, 80)
            old[86] = page
            w.out += old
            size = 16 if f1 and f2 else 8
            w.e.append(f"qm {i} {row} {col} {size} 0 {page} {hexs(text)}")
        else:
            rec = bytearray(133 if v >= 776 else 113)
            rec[0], rec[1], rec[2], rec[3] = row, col, 24, 2
            rec[30:111] = counted(text, 80)
            rec[111] = page
            w.out += rec
            w.e.append(f"qm {i} {row} {col} 24 2 {page} {hexs(text)}")
    w.e.append(f"count 15 {len(texts)}")
    w.array(16, 2, "byte")
    p = pattern(16, 2, stored(16, v))
    if v < 786:
        w.e += ["elem 16 2 5 0", "elem 16 2 9 0", f"elem 16 2 10 {p[0]}", f"elem 16 2 260 {p[1]}", f"elem 16 2 510 {p[4]}"]
    # 17, 18
    judges = 0 if zero else 15
    w.out += struct.pack("<h", judges)
    w.e.append(f"judges {10 if judges == 0 else judges}")
    w.out += counted("nom du questionnaire", 255 if v >= 769 else 60)
    w.e.append(f"byte 1546539 {len('nom du questionnaire')}")
    w.array(19, 1, "byte")
    p = pattern(19, 1, stored(19, v))
    if v < 786:
        w.e += ["elem 19 1 6 0", f"elem 19 1 7 {p[0]}", f"elem 19 1 257 {p[1]}",
              f"elem 19 1 507 {p[4]}"]
        if v < 770:
            w.e.append("elem 19 1 5 0")
        else:
            w.same(19, 1, 5)
    reps = 0 if zero else 4
    w.out += struct.pack("<h", reps)
    w.e.append(f"repetitions {1 if reps == 0 else reps}")
    w.array(21, 1, "byte")
    p = pattern(21, 1, stored(21, v))
    if v < 768:
        w.e += [f"elem 21 1 8 {p[0]}", f"elem 21 1 108 {p[1]}", f"elem 21 1 208 {p[4]}",
              "elem 21 1 409 0"]
    elif v <= 770:
        w.e.append("elem 21 1 409 0")
    else:
        w.same(21, 1, 409)
    w.out.append(0x22)
    w.out.append(0x23)
    w.e += [f"byte 1546531 {0x22}", f"byte 1546535 {0x23}"]


def write_blocks_and_products(w):
    """The block sizes (24), the product names (25) and what follows them."""
    v = w.v
    # 24: block sizes, 10 below 259.
    nblocks = 10 if v < 259 else 50
    sizes = [0] * nblocks
    sizes[0:3] = [3, 2, 1]
    sizes[-1] = 7
    w.out += struct.pack(f"<{nblocks}h", *sizes)
    for b in (1, 2, 3, 4, nblocks, 50):
        w.e.append(f"blocksize {b} {sizes[b - 1] if b <= nblocks else 0}")
    w.e.append("blockcount 3")
    # 25: product names, 200 below 262.
    nproducts = 200 if v < 262 else 250
    names = {1: "ALPHA", 200: "P200", 250: "P250"}
    for i in range(1, nproducts + 1):
        w.out += counted(names.get(i, ""), 15)
    for i in (1, 2, 200, 250):
        w.e.append(f"product {i} {hexs(names.get(i, '') if i <= nproducts else '')}")
    if v >= 260:
        w.out += counted("texte 26", 80)
        w.out += struct.pack("<h", 2)
        w.out += bytes(range(200, 232))[:16] * 2
        w.out += bytes(range(100, 132))[:16] * 2
        w.out.append(0x26)
        w.e += ["byte 1550876 2", f"byte 1550878 200", f"byte {1550878 + 31} 215",
              "byte 1554942 100", f"byte {1554942 + 31} 115", f"byte {1554942 + 32} 0",
              f"byte 1559006 {0x26}", "byte 1550795 8"]
    else:
        w.e += ["byte 1550795 0", "byte 1559006 0"]
    if v >= 516:
        w.out += b"\x27\x28"
        w.e.append(f"byte 1559011 {0x27}")
    else:
        w.e.append("byte 1559011 0")


def write_rich_texts_and_names(w):
    """The rich-text objects (28), array 29 and the names (30)."""
    v = w.v
    if v >= 772:
        rstored = 1032 if v >= 785 else 776 if v >= 784 else 27 if v >= 776 else 6

        def rtf(b2, b3, keep, text):
            s = bytearray(rstored)
            s[0], s[1], s[2], s[3], s[4], s[5] = 40, 41, b2, b3, 44, 45
            if rstored > 7:
                s[6], s[7] = 1, 200
            if rstored > 759:
                s[759] = keep
            return bytes(s) + struct.pack("<i", len(text)) + text

        objs = [rtf(1, 1, 0, b"{keep}\r\nrest"), rtf(1, 0, 0, b"{dropped}"),
                rtf(1, 1, 0, b""), rtf(2, 3, 1, b"{a}{b}")]
        w.out += struct.pack("<h", len(objs))
        for o in objs:
            w.out += o
        w.e += ["count 28 2", f"rtf 1 {hexs(b'{keep}' + bytes([13, 10]))}",
              f"rtf 2 {hexs(b'{a}' + bytes([13, 10]))}", "byte 1559013 2"]
        if v < 784:
            w.e += ["rtfbyte 1 6 0", "rtfbyte 1 7 40", "rtfbyte 1 257 41", "rtfbyte 1 507 44"]
        else:
            w.e += ["rtfbyte 1 6 1", "rtfbyte 1 7 5"]
        w.array(29, 1, "int16")
        w.same(29, 1, stored(29, v) - 1)
    else:
        w.e += ["count 28 0", "count 29 0"]
    if v >= 777:
        w.out += struct.pack("<i", 2)
        w.out += bytes([1]) + bytes(1027) + bytes([2])
        w.out += bytes([3]) + bytes(1028)
        w.e += ["name 1 0 1", "name 1 1028 2", "name 2 0 3", "count 30 2"]
    else:
        w.e.append("count 30 0")


def build(v, zero):
    out = bytearray(48)
    out[0:5] = bytes([4]) + b"B!!!"
    struct.pack_into("<h", out, 5, v)
    out[7:48] = bytes(range(1, 42))
    counts = {1: 2, 2: 1, 3: 1, 4: 2, 5: 1, 6: 1, 7: 1, 8: 1, 9: 1, 10: 1, 11: 1, 12: 1, 14: 1}
    head = bytearray(16)
    head[49 - 48] = 0x31
    head[51 - 48] = 0x32
    head[55 - 48] = 0x33
    for a, off in HEADER_COUNT.items():
        head[off - 48] = counts[a]
    out += head
    e = []  # the manifest
    e += [f"byte 49 {0x31}", f"byte 55 {0x33}", "byte 7 1", "byte 47 41", f"version 786"]
    w = Writer(v, out, e)
    write_elements(w)
    write_texts_and_panel(w, zero)
    write_blocks_and_products(w)
    write_rich_texts_and_names(w)
    return bytes(out), e


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(f"usage: {sys.argv[0]} VERSION OUT [zero]")
    v = int(sys.argv[1])
    zero = len(sys.argv) == 4 and sys.argv[3] == "zero"
    data, expect = build(min(v, 786), zero)
    if v > 786:
        data = bytearray(data)
        struct.pack_into("<h", data, 5, v)
        expect = []
    with open(sys.argv[2], "wb") as f:
        f.write(data)
    with open(sys.argv[2] + ".expect", "w", encoding="ascii") as f:
        f.write("\n".join(expect + [f"size {len(data)}"]) + "\n")


if __name__ == "__main__":
    main()
