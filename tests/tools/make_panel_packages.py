#!/usr/bin/python3
"""Writes three session packages of three panelists each, independently of the C++
writers, from the documented layouts of session files, page files, own-format tables
and the package's run parameters (own-format tables are named ".F..."): one whose panelists do not identify themselves
(the session task takes the next free row), one with identification pages named by the
session, one with an identification session of its own and its script.

Usage: make_panel_packages.py OUTDIR
Writes OUTDIR/held_none.spo, OUTDIR/held_pages.spo and OUTDIR/held_session.spo and
prints their names, one a line.

Each package (names stored as made on another computer, "D:\\Labo\\Panel\\"):
  HELD.SEA   session file: pages P1.PAG..P5.PAG, three judges, one repetition, block
             size 3, position mode 0; the panel table PANEL.FJU (all but held_none);
             held_pages: identification pages ID1.PAG, ID2.PAG and its flag;
             held_session: identification session IDENT.SEA
  HELD.ord   script: "10 PAGE(1)" .. "50 PAGE(5)"
  HELD.frs   results template: NS NR NO TERMINAL TERMNAME DATE HEURE CJ NJ, then
             P2_EC_1 P2_EC_2 P3_ON_1 P3_TE_1 P4_EC_1
  HELD.fpa   page table: one record (the pages name no table)
  P1.PAG     a text; next-page button
  P2.PAG     two continuous scales, 0..10 and 0..100, required; previous and next
  P3.PAG     a yes/no question, required; a text input of 20 characters; previous, next
  P4.PAG     a category scale of 7 categories, required; previous and next
  P5.PAG     a text; previous and next
  PANEL.FJU  number, code, password, name (UNICODENAME), one record a panelist (password empty for the
             second: any text passes; "aBc" for the others, compared in upper case)
  ID1.PAG    the panel's names (a choice list of 3, one column), a previous-page
             button and a next-page button
  ID2.PAG    the password (a text input), a next-page button
  IDENT.SEA  (held_session) the identification session: pages ID1.PAG and ID2.PAG
  IDENT.ord  (held_session) "10 PAGE(1)", "IF PREVP=1 THEN GOTO 10", "20 PAGE(2)"
  param.dat  positions 1 to 3, repetition 1, block 1, HELD.SEA, delivery mode 0

Page elements (offsets inside an element): string labels (766 bytes) +4 kind (1
previous page, 2 next page), +15/+265/+515 the first entry's column, row and page;
text items (127) +0 column, +1 row, +2 size, +3 style, +8 font name, +34 text, +115
page; scale items (25) +0 column, +1 row, +2 length, +3 "O" required, +5 discrete,
+6/+8 limits (int16), +10 categories (int16), +12 kind; yes/no items (14) +0 row, +1
"O" required; code items (769) +3 width, +7 fewest characters, +9 numeric,
+13/+263/+513 the first entry's column, row and page, +763 lines, +764 kind (0 text);
choice lists (31) +0 row, +1 count, +2 answers, +4 first column's size, +14 screen.
"""
import io
import json
import os
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_pagefile  # noqa: E402
import make_session_package  # noqa: E402
import vorn_table  # noqa: E402

MADE_IN = "D:\\Labo\\Panel\\"
NAV_ROW = 26
PANEL = [("1", "K01", "aBc"), ("2", "K02", ""), ("3", "K03", "aBc")]
NAMES = ["Åsa Lindqvist", "Jörg Weiß", "Zoé Lefèvre"]


def label(page, kind, column, row=NAV_ROW, screen=0):
    page.add("StringLabels").u8(4, kind).u8(15, column).u8(265, row).u8(515, screen)


def text(page, row, words):
    page.add("TextItems").u8(0, 4).u8(1, row).u8(2, 14).u8(3, 1).text(8, 25, "Arial").text(
        34, 80, words)


def scale(page, row, low, high, kind=1, categories=0):
    e = page.add("ScaleItems").u8(0, 10).u8(1, row).u8(2, 50).u8(3, ord("O")).u8(12, kind)
    e.i16(6, low).i16(8, high)
    if categories:
        e.u8(5, 1).i16(10, categories)


def text_input(page, row, width):
    page.add("CodeItems").u8(3, width).u8(7, 1).u8(13, 5).u8(263, row).u8(513, 0).u8(763, 1)


def session_pages():
    pages = []
    p = make_pagefile.Page()
    text(p, 4, "Bienvenue. Welcome.")
    label(p, 2, 66)
    pages.append(p)
    p = make_pagefile.Page()
    text(p, 3, "Sucré ? Sweet?")
    scale(p, 6, 0, 10)
    scale(p, 12, 0, 100)
    label(p, 1, 3)
    label(p, 2, 66)
    pages.append(p)
    p = make_pagefile.Page()
    text(p, 3, "Achèteriez-vous ? Would you buy it?")
    p.add("YesNoItems").u8(0, 8).u8(1, ord("O"))
    text_input(p, 14, 20)
    label(p, 1, 3)
    label(p, 2, 66)
    pages.append(p)
    p = make_pagefile.Page()
    text(p, 3, "Appréciation")
    scale(p, 8, 1, 7, kind=5, categories=7)
    label(p, 1, 3)
    label(p, 2, 66)
    pages.append(p)
    p = make_pagefile.Page()
    text(p, 4, "Merci. Thank you.")
    label(p, 1, 3)
    label(p, 2, 66)
    pages.append(p)
    return pages


def identification_pages():
    names = make_pagefile.Page()
    text(names, 3, "Votre nom ? Your name?")
    names.add("CataAttributes").u8(0, 9).u8(1, 3).u8(2, 1).u8(4, 3).u8(14, 1)
    label(names, 1, 3)
    label(names, 2, 66)
    password = make_pagefile.Page()
    text(password, 3, "Mot de passe ? Password?")
    text_input(password, 8, 12)
    label(password, 2, 66)
    return [names, password]


def table(columns, records):
    with tempfile.TemporaryDirectory() as folder:
        spec = os.path.join(folder, "spec.json")
        out = os.path.join(folder, "table")
        with open(spec, "w", encoding="utf-8") as f:
            json.dump({"columns": columns, "records": records}, f)
        vorn_table.make(spec, out)
        with open(out, "rb") as f:
            return f.read()


def results_template():
    columns = [["NS", "C", 5], ["NR", "C", 5], ["NO", "C", 5], ["TERMINAL", "C", 16],
               ["TERMNAME", "C", 20], ["DATE", "C", 10], ["HEURE", "C", 8], ["CJ", "C", 10],
               ["NJ", "C", 10], ["P2_EC_1", "C", 10], ["P2_EC_2", "C", 10],
               ["P3_ON_1", "C", 10], ["P3_TE_1", "C", 40], ["P4_EC_1", "C", 10]]
    return table(columns, [])


def package(plan):
    members = []
    spec = {"pages": [MADE_IN + "P%d.PAG" % p for p in range(1, 6)], "judges": 3,
            "repetitions": 1, "block_sizes": [3], "position_mode": 0}
    if plan != "none":
        spec["panel_table"] = MADE_IN + "PANEL.FJU"
    if plan == "pages":
        spec["has_ident_pages"] = 1
        spec["ident_pages"] = [MADE_IN + "ID1.PAG", MADE_IN + "ID2.PAG"]
    if plan == "session":
        spec["ident_session"] = MADE_IN + "IDENT.SEA"
    members.append(("HELD.SEA", make_session_package.session_file(spec)))
    members.append(("HELD.ord", b"".join(b"%d PAGE(%d)\r\n" % (10 * p, p) for p in range(1, 6))))
    for n, page in enumerate(session_pages(), start=1):
        members.append(("P%d.PAG" % n, page.bytes()))
    members.append(("HELD.frs", results_template()))
    members.append(("HELD.fpa", table([["NOTE", "C", 20]], [["held-out"]])))
    if plan != "none":
        members.append(("PANEL.FJU", table([["NJ", "C", 5], ["CODE", "C", 10],
                                            ["PASSE", "C", 10], ["UNICODENAME", "U", 30]],
                                           [list(p) + [n] for p, n in zip(PANEL, NAMES)])))
        for n, page in enumerate(identification_pages(), start=1):
            members.append(("ID%d.PAG" % n, page.bytes()))
    if plan == "session":
        ident = {"pages": [MADE_IN + "ID1.PAG", MADE_IN + "ID2.PAG"], "judges": 3}
        members.append(("IDENT.SEA", make_session_package.session_file(ident)))
        members.append(("IDENT.ord", b"10 PAGE(1)\r\nIF PREVP=1 THEN GOTO 10\r\n20 PAGE(2)\r\n"))
    members.append(("param.dat", b"1\r\n3\r\n1\r\n1\r\n1\r\n1\r\nHELD.SEA\r\n\r\n\r\n0\r\n"))
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in members:
            info = zipfile.ZipInfo(name, date_time=(2024, 2, 1, 8, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)
    return buffer.getvalue()


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    os.makedirs(sys.argv[1], exist_ok=True)
    for plan in ("none", "pages", "session"):
        name = os.path.join(sys.argv[1], "held_%s.spo" % plan)
        with open(name, "wb") as f:
            f.write(package(plan))
        print(name)


if __name__ == "__main__":
    main()
