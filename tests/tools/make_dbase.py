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


def main():
    cases = {"judges": judges, "big": big}
    if len(sys.argv) != 3 or sys.argv[1] not in cases:
        sys.exit(f"usage: {sys.argv[0]} {{{','.join(cases)}}} OUT")
    cases[sys.argv[1]](sys.argv[2])


if __name__ == "__main__":
    main()
