#!/usr/bin/python3
"""Writes damaged and hostile variants of a good session package, one ".spo" per case,
each the good package's members with one thing changed, through zipwriter.py.

Usage: make_hostile_packages.py GOOD.spo OUTDIR CAP

GOOD.spo is a working package whose session file is DEMO.SEA (version 775, the
record of 82,435 bytes), whose script is DEMO.ord and whose param.dat names DEMO.SEA.
CAP is the unpacking cap (bytes) the terminal is run with: the members that unpack to
much are sized from it. Cases (OUTDIR/<case>.spo):

  bomb             a member FILM.AVI that says 1,000 bytes and unpacks to 64 x CAP
  shared_stream    FILM.AVI of CAP / 2 bytes, then 9,000 directory entries
                   FILM0000.AVI ... that all point at its compressed stream
  over_cap         FILM.AVI honestly of CAP + 1 bytes
  cut_session      DEMO.SEA cut to its first 1,000 bytes
  negative_judges  DEMO.SEA with -1 judges (int16 at record offset 75,232)
  negative_reps    DEMO.SEA with -1 repetitions (int16 at 75,229)
  huge_param       param.dat with repetitions 2147483647 and blocks 99999
  negative_param   param.dat with -1 for every number
  dialog_loop      DEMO.ord creating a script dialog in an endless loop
  fwrite_loop      DEMO.ord writing a text file in an endless loop
  endless_loop     DEMO.ord that loops for ever without doing anything
  stream_overrun   DEMO.ord reading 64 bytes of a packaged file into an 8-byte
                   variable, then showing its neighbour's value in a message box
  no_script        DEMO.ord left out
  empty_script     DEMO.ord of no bytes
  blank_script     DEMO.ord of blanks and line ends only
  encrypted_script DEMO.ord marked encrypted (general-purpose bit 0)
  folder_script    DEMO.ord stored as a folder entry "DEMO.ord/"
  bad_script       DEMO.ord with a FOR that has no NEXT
  no_row_column    DEMO.frs whose column NS is named XS
  used_template    DEMO.frs holding 3 records (NS "1" in each)
  wide_template    DEMO.frs of 5,000 columns: NS, then C0002 ... C5000 (width 1)
  encrypted_session DEMO.SEA marked encrypted (general-purpose bit 0)
  long_name        a last member named with 130 x "\u00e9" + ".BMP": 134 characters,
                   a valid Windows name, but 264 bytes in UTF-8
  look_alike       a copy of DEMO.SEA listed first as "DEM\u041e.SEA" (a Cyrillic O)
  control_names    DEMO.SEA whose first page name holds the 255 bytes 01 02 ... 1F
                   01 02 ... and ".PAG"
  byte_order_marks param.dat, DEMO.ord and RORERIRI.INI saved as UTF-8 with the
                   byte-order mark EF BB BF before their text, as Windows editors
                   save them
  compressed_session DEMO.SEA compressed with gzip (as a file made by gzip, no name
                   or date in its header)
  folder_page      the first page file (in archive order) stored as a folder entry
  rtf_hex_text     the first page file with a rich text (found by its "{\rtf1"): the
                   hexadecimal name field of that rich text (the 256 bytes from byte
                   776 of its 1,032 stored bytes, which come before its 4-byte length
                   and its text) all 0xFF

The case names are printed, one a line.
"""
import gzip
import os
import struct
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zipwriter  # noqa: E402

SESSION, SCRIPT, PARAM, TEMPLATE = "DEMO.SEA", "DEMO.ord", "param.dat", "DEMO.frs"
SETTINGS = "RORERIRI.INI"
BOM = b"\xef\xbb\xbf"
JUDGE_COUNT_AT, REPETITION_COUNT_AT = 75232, 75229
# The own table format: a 256-byte header (column count: int16 at 48), then one
# 21-byte descriptor per column (width, stored offset u16, a byte, type, name as a
# length byte and 15 characters), then the records (unit * (width + 1) bytes a column,
# unit 2 for type "U").
TABLE_HEADER, DESCRIPTOR = 256, 21


def control_page_name(data):
    name = bytes(1 + i % 31 for i in range(251)) + b".PAG"
    data = bytearray(data)
    data[48:48 + 256] = bytes([len(name)]) + name  # PageFiles(1), a counted string
    return bytes(data)


def first_rtf_page(members):
    for name, data in members:
        if name.upper().endswith(".PAG") and b"{\\rtf1" in data:
            return name
    raise SystemExit("no page file with a rich text in the good package")


def first_page(members):
    for name, _ in members:
        if name.upper().endswith(".PAG"):
            return name
    raise SystemExit("no page file in the good package")


def ff_hex_text(data):
    text_at = data.index(b"{\\rtf1")
    stored_at = text_at - 4 - 1032
    data = bytearray(data)
    data[stored_at + 776:stored_at + 1032] = b"\xff" * 256
    return bytes(data)


def with_int16(data, offset, value):
    data = bytearray(data)
    struct.pack_into("<h", data, offset, value)
    return bytes(data)


def param(numbers):
    lines = [str(n) for n in numbers] + [SESSION, "", "", "0"]
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def script(lines):
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def descriptors(table):
    (count,) = struct.unpack_from("<h", table, 48)
    return [TABLE_HEADER + DESCRIPTOR * i for i in range(count)]


def renamed_column(table, old, new):
    table = bytearray(table)
    for at in descriptors(table):
        if table[at + 6 : at + 6 + table[at + 5]] == old:
            table[at + 5] = len(new)
            table[at + 6 : at + 21] = new.ljust(15, b"\0")
    return bytes(table)


def with_records(table, count, column, value):
    layout, size = {}, 0
    for at in descriptors(table):
        width, unit = table[at], 2 if table[at + 4] == ord("U") else 1
        layout[table[at + 6 : at + 6 + table[at + 5]]] = size
        size += unit * (width + 1)
    record = bytearray(size)
    record[layout[column]] = len(value)
    record[layout[column] + 1 : layout[column] + 1 + len(value)] = value
    return table + bytes(record) * count


def wide_table(table, count):
    out = bytearray(table[:TABLE_HEADER])
    struct.pack_into("<h", out, 48, count)
    offset = 0
    for i in range(count):
        name, width = (b"NS", 5) if i == 0 else (b"C%04d" % (i + 1), 1)
        out += struct.pack("<BHBB", width, offset, 0, ord("C"))
        out += bytes([len(name)]) + name.ljust(15, b"\0")
        offset += width + 1
    return bytes(out)


def cases(cap, members):
    film = {"name": "FILM.AVI"}
    session = dict(members)[SESSION]
    return {
        "bomb": ({}, [dict(film, zeros=64 * cap, declared_size=1000)]),
        "shared_stream": ({}, [dict(film, zeros=cap // 2)] +
                          [{"name": "FILM%04d.AVI" % i, "alias_of": "FILM.AVI"}
                           for i in range(9000)]),
        "over_cap": ({}, [dict(film, zeros=cap + 1)]),
        "cut_session": ({SESSION: lambda d: d[:1000]}, []),
        "negative_judges": ({SESSION: lambda d: with_int16(d, JUDGE_COUNT_AT, -1)}, []),
        "negative_reps": ({SESSION: lambda d: with_int16(d, REPETITION_COUNT_AT, -1)}, []),
        "huge_param": ({PARAM: lambda d: param([1, 1, 2147483647, 2147483647, 99999, 99999])},
                       []),
        "negative_param": ({PARAM: lambda d: param([-1] * 6)}, []),
        "dialog_loop": ({SCRIPT: lambda d: script(['10 D = CREATEDIALOG(0, 0, 10, 10, "X")',
                                                   "20 GOTO 10"])}, []),
        "fwrite_loop": ({SCRIPT: lambda d: script(['FOPEN("out.txt", "W")',
                                                   '10 FWRITE("0123456789012345678901234567")',
                                                   "20 GOTO 10"])}, []),
        "endless_loop": ({SCRIPT: lambda d: script(["10 GOTO 10"])}, []),
        "stream_overrun": ({SCRIPT: lambda d: script([
            "X = 1", "Y = 2", 'S = CREATESTREAM("P1.PAG", "R")', "STREAMREAD(S, X, 64)",
            "STREAMCLOSE(S)", 'MESSAGEBOX("Y=" + STR(Y), "", 0)'])}, []),
        "no_script": ({SCRIPT: lambda d: None}, []),
        "empty_script": ({SCRIPT: lambda d: b""}, []),
        "blank_script": ({SCRIPT: lambda d: b"  \r\n\t\r\n"}, []),
        "encrypted_script": ({SCRIPT: lambda d: {"data_hex": d.hex(), "encrypted": True}}, []),
        "folder_script": ({SCRIPT: lambda d: {"name": SCRIPT + "/", "mode": 0o40755}}, []),
        "bad_script": ({SCRIPT: lambda d: script(["FOR I = 1 TO 3"])}, []),
        "no_row_column": ({TEMPLATE: lambda d: renamed_column(d, b"NS", b"XS")}, []),
        "used_template": ({TEMPLATE: lambda d: with_records(d, 3, b"NS", b"1")}, []),
        "wide_template": ({TEMPLATE: lambda d: wide_table(d, 5000)}, []),
        "encrypted_session": ({SESSION: lambda d: {"data_hex": d.hex(), "encrypted": True}}, []),
        "long_name": ({}, [{"name": "\u00e9" * 130 + ".BMP", "data": "picture"}]),
        "look_alike": ({}, [{"name": "DEM\u041e.SEA", "data_hex": session.hex(), "first": True}]),
        "control_names": ({SESSION: control_page_name}, []),
        "byte_order_marks": ({name: lambda d: BOM + d for name in (PARAM, SCRIPT, SETTINGS)},
                             []),
        "rtf_hex_text": ({first_rtf_page(members): ff_hex_text}, []),
        "compressed_session": ({SESSION: lambda d: gzip.compress(d, mtime=0)}, []),
        "folder_page": ({first_page(members): lambda d: {"name": first_page(members) + "/",
                                                          "mode": 0o40755}}, []),
    }


def main():
    good, out_dir, cap = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with zipfile.ZipFile(good) as z:
        members = [(i.filename, z.read(i)) for i in z.infolist()]
    os.makedirs(out_dir, exist_ok=True)
    for name, (changes, extra) in cases(cap, members).items():
        entries = []
        for member, data in members:
            # A change gives the member's new bytes, its entry's fields, or None to
            # leave it out.
            changed = changes[member](data) if member in changes else data
            if changed is None:
                continue
            entry = {"name": member}
            entry.update(changed if isinstance(changed, dict) else {"data_hex": changed.hex()})
            entries.append(entry)
        index = {e["name"]: i for i, e in enumerate(entries)}
        for e in extra:
            e = dict(e)
            if e.pop("first", False):
                entries.insert(0, e)
                index = {x["name"]: i for i, x in enumerate(entries)}
                continue
            if "alias_of" in e:
                e["alias_of"] = index[e["alias_of"]]
            index[e["name"]] = len(entries)
            entries.append(e)
        with open(os.path.join(out_dir, name + ".spo"), "wb") as f:
            f.write(zipwriter.build({"entries": entries}))
        print(name)


if __name__ == "__main__":
    main()
