#!/usr/bin/python3
"""Writes the seed inputs of the page-sender fuzz target.

A seed is a page file, a design table and an attribute table, the first two preceded
by their little-endian int32 length. The page files come from make_pagefile.py's page
writer and the tables from vorn_table.py's writer (both written from the formats'
descriptions). Element offsets are those of the page file's element records.

Usage: make_sendpage_seeds.py OUT_FOLDER
"""
import json
import os
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_pagefile  # noqa: E402
import vorn_table  # noqa: E402


def table(columns, records):
    with tempfile.TemporaryDirectory() as tmp:
        spec = os.path.join(tmp, "spec.json")
        path = os.path.join(tmp, "t.fco")
        with open(spec, "w", encoding="utf-8") as f:
            json.dump({"columns": columns, "records": records}, f)
        vorn_table.make(spec, path)
        with open(path, "rb") as f:
            return f.read()


DESIGN = table([["C1", "C", 3], ["C2", "C", 3], ["C3", "C", 3], ["C4", "C", 3],
                ["R1", "C", 3], ["P1", "C", 10]],
               [["A12", "B34", "C56", "D78", "1", "abc"]])
ATTRIBUTES = table([["TEXTE", "U", 20], ["ATTRIBUTS", "C", 30], ["ECHELLE", "C", 20],
                    ["CONTROLE", "C", 5], ["INITIAL", "C", 5], ["CLASSE", "U", 10],
                    ["AIDE", "U", 10], ["DUREE", "C", 5]],
                   [["Sweet", "", "4", "2", "3", "x", "h", "10"],
                    ["", "Bitter", "10/9/0/1/9", "", "20", "", "", ""],
                    ["Salt", "", "", "", "", "y", "", "x"]])


def profile():
    page = make_pagefile.Page()
    page.add("TextItems").u8(2, 16).text(34, 80, "Rate the products").u8(115, 1)
    b = page.add("ScaleBlock")
    b.u8(2, 3).u8(6, ord(" ")).u8(8, 1).u8(9, 1).u8(258, 2).u8(509, 4)
    b.i16(513, 10).i16(515, 10).u8(518, 1).u8(529, 3).u8(530, 3).u8(5529, 1).u8(5530, 1)
    page.add("TestItems").u8(2, 2).u8(3, 0).u8(6, 1).u8(5, 1)
    page.add("TestItems").u8(2, 3).u8(3, 30).u8(6, 255).u8(5, 1)
    page.add("TestSettings").u8(0, 1).u8(2, 1)
    page.add("RoundRobinItem").u8(1, 3).u8(3, 1)
    page.add("RankItems").u8(1, 4).u8(3, 1)
    s = page.add("ScaleItems").u8(12, 10).i16(6, 1).i16(10, 9).u8(16, 1).u8(4, 1)
    page.add("ScaleCells").u8(2, 5).u8(4, 1)
    return page


def napping():
    page = make_pagefile.Page()
    b = page.add("ScaleBlock")
    b.u8(525, 10).u8(509, 4).u8(2, 2).u8(10561, 1).u8(5529, 1).u8(10534, 6)
    b.i16(10542, -10).i16(10548, 10).i16(10544, 0).i16(10550, 100)
    return page


def time_intensity():
    page = make_pagefile.Page()
    b = page.add("ScaleBlock")
    b.u8(2, 2).u8(6, ord("A")).u8(8, 2).u8(258, 2).u8(509, 2).i16(513, 100).i16(515, 100)
    b.u8(518, 51).u8(529, 10).u8(530, 10).u8(5529, 1).u8(5530, 1)
    page.ti.u8(0, 1).i16(63255, 30).u8(2, 2).i16(63253, 250)
    page.ti.text(503, 250, "!W0041")
    return page


def lists():
    page = make_pagefile.Page()
    c = page.add("CataBlocks")
    c.u8(2, 2).u8(5, 3).u8(14, 1).i16(532, 5).u8(529, 1)
    for j in range(1, 4):
        c.u8(18 + j, j).u8(268 + j, 1)
    m = page.add("CataBlocks")
    m.u8(13, 2).u8(1, 2).u8(17, 1).u8(536, 1).u8(537, 1)
    a = page.add("CataAttributes")
    a.u8(1, 5).u8(2, 3).u8(4, 2).u8(5, 2).u8(14, 1).u8(16, 2).u8(21, 1)
    code = page.add("CodeItems")
    code.u8(3, 4).u8(4, 3).u8(6, ord("O")).u8(763, 5).u8(764, 0)
    for j in range(1, 4):
        code.u8(12 + j, j).u8(262 + j, 2).u8(512 + j, 1)
    page.add("CodeItems").u8(764, 1).u8(3, 2).u8(763, 3)
    page.add("LabelItems").u8(2, 1)
    page.add("LabelItems").u8(3, 1).u8(6, 4).u8(757, 1)
    page.add("VariableLabels").u8(3, 1).u8(4, 2)
    page.add("StringLabels").u8(4, 0).u8(3, 1)
    page.add("StringLabels").u8(4, 2)
    page.add("StringLabels").u8(4, 8).u8(7, 5).u8(8, 1)
    page.add("YesNoItems").u8(2, 1)
    page.add("MediaItems").u8(31, 4).u8(782, 1)
    page.add("ChronoItem").u8(4, 2)
    page.add("DelayItems").u8(5, 4).u8(761, 1).i16(3, 200)
    page.add("TimedItems").u8(15, 3).u8(16, 1).i16(102, 250)
    page.add("InfoItems").u8(5, 4).u8(7, 0)
    page.add("InfoItems").u8(5, 2).u8(7, 6)
    page.add("CodeLists").u8(11, 3).u8(762, 1)
    stored = make_pagefile.Element(1032).u8(6, 4).u8(757, 1).text(776, 255, "00410042")
    page.rtf.append((stored, b"{\\rtf1 one}\r\n"))
    page.int32[0] = 0x11223344
    return page


def seed(page):
    data = page.bytes()
    return (struct.pack("<i", len(data)) + data + struct.pack("<i", len(DESIGN)) + DESIGN +
            ATTRIBUTES)


def main():
    if len(sys.argv) != 2:
        sys.exit(f"usage: {sys.argv[0]} OUT_FOLDER")
    os.makedirs(sys.argv[1], exist_ok=True)
    for name, make in [("profile", profile), ("napping", napping),
                       ("time_intensity", time_intensity), ("lists", lists)]:
        with open(os.path.join(sys.argv[1], name + ".seed"), "wb") as f:
            f.write(seed(make()))


if __name__ == "__main__":
    main()
