#!/usr/bin/python3
"""Writes a good session package again as other zip programs store a member name beyond
ASCII: its first page file takes an accented name (the session file's first page name
follows), and each case stores that name its own way, through zipwriter.py.

Usage: make_renamed_packages.py GOOD.spo OUTDIR

GOOD.spo is a working package whose session file is DEMO.SEA (version 775, the first
page name a counted string at record offset 48). Cases (OUTDIR/<case>.spo), every entry
made by the system the case names:

  cp1252        Windows-1252 bytes, no UTF-8 flag, made by MS-DOS (0): a Windows packager
  utf8_flag     UTF-8 bytes with the UTF-8 flag (bit 11), made by MS-DOS
  utf8_unix     UTF-8 bytes without the flag, made by Unix (3): Info-ZIP's zip on Linux
  unicode_path  code page 437 bytes without the flag, made by MS-DOS, with Info-ZIP's
                Unicode path extra field (0x7075) holding the name in UTF-8
  utf8_flag_nfd, utf8_unix_nfd, unicode_path_nfd
                the same three ways of UTF-8 (for the last, its Unicode path field),
                the name decomposed (NFD: each accented letter its letter followed by
                the combining accent), as macOS tools write it

OUTDIR/tree/ receives the members as files (the accented name in UTF-8, as a Linux file
system has it), for a zip program to pack. The case names are printed, one a line.
"""
import os
import sys
import unicodedata
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zipwriter  # noqa: E402

SESSION = "DEMO.SEA"
FIRST_PAGE_AT = 48
NEW_NAME = "\u00c9t\u00e9 caf\u00e9.PAG"

CASES = {
    "cp1252": {"encoding": "cp1252", "utf8_flag": False, "system": 0},
    "utf8_flag": {"encoding": "utf-8", "utf8_flag": True, "system": 0},
    "utf8_unix": {"encoding": "utf-8", "utf8_flag": False, "system": 3},
    "unicode_path": {"encoding": "cp437", "utf8_flag": False, "system": 0,
                     "unicode_path": NEW_NAME},
}
DECOMPOSED = unicodedata.normalize("NFD", NEW_NAME)
CASES.update({
    "utf8_flag_nfd": dict(CASES["utf8_flag"], name=DECOMPOSED),
    "utf8_unix_nfd": dict(CASES["utf8_unix"], name=DECOMPOSED),
    "unicode_path_nfd": dict(CASES["unicode_path"], unicode_path=DECOMPOSED),
})


def renamed_first_page(session):
    """The session file with its first page's file name replaced, and that old name."""
    length = session[FIRST_PAGE_AT]
    stored = session[FIRST_PAGE_AT + 1:FIRST_PAGE_AT + 1 + length].decode("cp1252")
    folder = stored[:stored.rfind("\\") + 1]
    name = (folder + NEW_NAME).encode("cp1252")
    data = bytearray(session)
    data[FIRST_PAGE_AT:FIRST_PAGE_AT + 256] = bytes([len(name)]) + name.ljust(255, b"\0")
    return bytes(data), stored[len(folder):]


def main():
    good, out_dir = sys.argv[1], sys.argv[2]
    with zipfile.ZipFile(good) as z:
        members = [(i.filename, z.read(i)) for i in z.infolist()]
    session, old_page = renamed_first_page(dict(members)[SESSION])
    renamed = []
    for name, data in members:
        if name == SESSION:
            data = session
        elif name.upper() == old_page.upper():
            name = NEW_NAME
        renamed.append((name, data))
    if NEW_NAME not in dict(renamed):
        raise SystemExit("no member %s in the good package" % old_page)

    tree = os.path.join(out_dir, "tree")
    os.makedirs(tree, exist_ok=True)
    for name, data in renamed:
        with open(os.path.join(tree, name), "wb") as f:
            f.write(data)
    for case, how in CASES.items():
        entries = []
        for name, data in renamed:
            entry = {"name": name, "data_hex": data.hex(), "system": how["system"]}
            if name == NEW_NAME:
                entry.update(how)
            entries.append(entry)
        with open(os.path.join(out_dir, case + ".spo"), "wb") as f:
            f.write(zipwriter.build({"entries": entries}))
        print(case)


if __name__ == "__main__":
    main()
