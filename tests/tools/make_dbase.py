#!/usr/bin/python3
"""Writes dBASE tables for the tests of the database-engine layer.

Usage: make_dbase.py CASE OUT.DBF
  judges  a table in code page 850 (language driver 0x02) written with Debian's
          python3-dbf: NOM C(20), NAISS D, NUM N(9,0), NOTE N(8,3), OK L, and four
          records of which the second is deleted:
            Gérard  2007-03-05  1234567  3.14159  true
            (deleted)
            Zoé     blank       -5       blank    false
            blank   1999-12-31  blank    12.5     blank
  big     70,000 records of one C(1) field, written with the standard library (a
          dBASE III header, 32-byte field descriptors, records led by their deletion
          flag)
  blanks  code page 1252 (language driver 0x57), by the standard library (python3-dbf
          drops leading blanks): CODE C(8) with "    7", "  a  b", eight blanks, "x"
  undeclared  no code page (language driver 0, as LibreOffice writes on a UTF-8
          desktop, and no .cpg file), by the standard library: NOM C(16) and
          "PR\u00c9NOM" C(8), the field name in UTF-8; NOM holds "G\u00e9rard" in UTF-8,
          "Zo\u00e9" in 1252 (not UTF-8), "  \u0152uvre \u20ac" in UTF-8,
          "\u0100-b" in UTF-8 (no 1252 character), "plain"
  cpg_utf8, cpg_65001, cpg_utf8_bom, cpg_1251, cpg_oem866
          no language driver, and a ".cpg" file beside the table (OUT with its
          extension ".cpg") that names its code page as other programs write it:
          "UTF8", "65001", "\ufeffUTF-8" (saved with the byte-order mark), "ANSI 1251",
          "OEM 866"; by the standard library: NOM C(20) holding "Gr\u00f6\u00dfe",
          "\u0416\u0438\u0442\u043e" and "plain", in that code page ("?" for a letter
          it lacks)
  ascii_undeclared  no code page, by the standard library: NOM C(16) holding "plain"
  claims_4194304, claims_one_more, last_cut, no_end_mark
          a dBASE III table of one C(1) field, by the standard library, whose header
          claims more records than the file holds, or as many: no record at all
          (65 bytes) claiming 4,194,304; two records "A", "B" and the end mark
          claiming three; the same claiming two with the last record's byte cut off
          (and no end mark); the same claiming two, whole, with no end mark
  level7  a dBASE 7 table (version byte 0x04: a 68-byte header, 48-byte field
          descriptors), by the standard library: NOM C(10) holding "seven"
"""
import datetime
import struct
import sys


def judges(path):
    import dbf
    t = dbf.Table(path, "NOM C(20); NAISS D; NUM N(9,0); NOTE N(8,3); OK L", codepage="cp850")
    t.open(mode=dbf.READ_WRITE)
    t.append(("Gérard", datetime.date(2007, 3, 5), 1234567, 3.14159, True))
    t.append(("EFFACE", datetime.date(2001, 1, 1), 1, 1.0, True))
    t.append(("Zoé", None, -5, None, False))
    t.append(("", datetime.date(1999, 12, 31), None, 12.5, None))
    dbf.delete(t[1])
    t.close()


def big(path):
    records = 70000
    header = 32 + 32 + 1
    out = bytearray(struct.pack("<BBBBIHH20x", 3, 126, 1, 1, records, header, 2))
    out[29] = 0x57  # ANSI
    out += struct.pack("<11sBIBB14x", b"X", ord("C"), 0, 1, 0)
    out += b"\r"
    out += b" A" * records
    out += b"\x1a"
    with open(path, "wb") as f:
        f.write(out)


def text_table(path, driver, fields, records):
    """A dBASE III table of C fields: fields as (name bytes, width), records as tuples
    of stored bytes (padded with blanks to their width)."""
    header = 32 + 32 * len(fields) + 1
    size = 1 + sum(width for _, width in fields)
    out = bytearray(struct.pack("<BBBBIHH20x", 3, 126, 1, 1, len(records), header, size))
    out[29] = driver
    for name, width in fields:
        out += struct.pack("<11sBIBB14x", name, ord("C"), 0, width, 0)
    out += b"\r"
    for record in records:
        out += b" " + b"".join(v.ljust(w, b" ") for v, (_, w) in zip(record, fields))
    out += b"\x1a"
    with open(path, "wb") as f:
        f.write(out)


def blanks(path):
    text_table(path, 0x57, [(b"CODE", 8)],
               [(b"    7",), (b"  a  b",), (b"",), (b"x",)])


def undeclared(path):
    text_table(path, 0, [(b"NOM", 16), ("PR\u00c9NOM".encode("utf-8"), 8)], [
        ("G\u00e9rard".encode("utf-8"), b"x"),
        ("Zo\u00e9".encode("cp1252"), b""),
        ("  \u0152uvre \u20ac".encode("utf-8"), b""),
        ("\u0100-b".encode("utf-8"), b""),
        (b"plain", b""),
    ])


def coded(cpg, encoding):
    def write(path):
        texts = ["Gr\u00f6\u00dfe", "\u0416\u0438\u0442\u043e", "plain"]
        text_table(path, 0, [(b"NOM", 20)], [(t.encode(encoding, "replace"),) for t in texts])
        with open(path[:path.rfind(".")] + ".cpg", "wb") as f:
            f.write(cpg.encode("utf-8"))
    return write


def claims(claimed, held, end_mark, cut=0):
    def write(path):
        header = 32 + 32 + 1
        out = bytearray(struct.pack("<BBBBIHH20x", 3, 126, 1, 1, claimed, header, 2))
        out[29] = 0x57  # ANSI
        out += struct.pack("<11sBIBB14x", b"X", ord("C"), 0, 1, 0)
        out += b"\r"
        out += b"".join(b" " + bytes([ord("A") + k]) for k in range(held))
        out = out[:len(out) - cut]
        if end_mark:
            out += b"\x1a"
        with open(path, "wb") as f:
            f.write(out)
    return write


def level7(path):
    header = 68 + 48 + 1
    out = bytearray(struct.pack("<BBBBIHH20x", 4, 126, 1, 1, 1, header, 11))
    out += b"\0" * 36  # the language driver's name and reserved bytes
    out += struct.pack("<32sBBB13x", b"NOM", ord("C"), 10, 0)
    out += b"\r"
    out += b" " + b"seven".ljust(10)
    out += b"\x1a"
    with open(path, "wb") as f:
        f.write(out)


def main():
    cases = {"judges": judges, "big": big, "blanks": blanks, "undeclared": undeclared,
             "cpg_utf8": coded("UTF8\r\n", "utf-8"), "cpg_65001": coded("65001", "utf-8"),
             "cpg_utf8_bom": coded("\ufeffUTF-8\n", "utf-8"),
             "cpg_1251": coded("ANSI 1251", "cp1251"), "cpg_oem866": coded("OEM 866", "cp866"),
             "ascii_undeclared": lambda path: text_table(path, 0, [(b"NOM", 16)], [(b"plain",)]),
             "claims_4194304": claims(4194304, 0, False),
             "claims_one_more": claims(3, 2, True),
             "last_cut": claims(2, 2, False, cut=1),
             "no_end_mark": claims(2, 2, False),
             "level7": level7}
    if len(sys.argv) != 3 or sys.argv[1] not in cases:
        sys.exit(f"usage: {sys.argv[0]} {{{','.join(cases)}}} OUT")
    cases[sys.argv[1]](sys.argv[2])


if __name__ == "__main__":
    main()
