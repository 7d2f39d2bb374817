#!/usr/bin/python3
"""Builds a session package (a zip archive) from a JSON description: a session
file of version 775, own-format tables, and any other members, as a package made
on another computer ships them (file names stored with Windows folders).

Usage: make_session_package.py SPEC.json OUT.spo

SPEC keys:
  members        list of [name, content] in archive order; a content that is a
                 dict builds that member instead:
                   {"session": {...}}  a session file, keys below
                   {"table": {"columns": [[name, width], ...],
                              "records": [[text, ...], ...]}}
                                       an own-format table of single-byte text columns
Session keys (all optional): pages (list of stored page file names, page 1 first),
design_file, panel_table, ident_session, ident_pages (up to 8 names),
has_ident_pages (0 or 1), judges (default 10), repetitions (default 1),
block_sizes (list, default [3]).
Texts are written in Windows-1252.

Session file (version 775), in this order: the record's bytes 0-47 (counted
signature "B!!!", int16 version), bytes 48-65,222, the judges list (int32 count and
entries), bytes 65,227-80,375, the orders list, bytes 80,380-80,384, bytes
80,385-82,434. Record offsets: page files 48 + 256 x (p - 1); page options 64,048;
block sizes 75,127 (int16 each); byte 75,228 = 1; repetition count 75,229; judge
count 75,232; position mode 75,234; identification session file 75,235; panel table
79,491; a carried file name 79,997; 25 x "R" at 80,351; products per judge 80,382;
identification pages 80,385 + 256 x (i - 1); has identification pages 82,433.
"""
import io
import json
import struct
import sys
import zipfile

RECORD_SIZE = 82435


def counted(text, size=256):
    raw = text.encode("cp1252")
    if len(raw) > size - 1:
        raise ValueError("name too long for its field: %r" % text)
    return bytes([len(raw)]) + raw + bytes(size - 1 - len(raw))


def session_file(spec):
    rec = bytearray(RECORD_SIZE)
    rec[0:5] = counted("B!!!", 5)
    struct.pack_into("<h", rec, 5, 775)
    for p, name in enumerate(spec.get("pages", [])):
        rec[48 + 256 * p:48 + 256 * (p + 1)] = counted(name)
    for p in range(250):
        rec[64048 + p] = ord("N")
    for b, size in enumerate(spec.get("block_sizes", [3])):
        struct.pack_into("<h", rec, 75127 + 2 * b, size)
    rec[75228] = 1
    struct.pack_into("<h", rec, 75229, spec.get("repetitions", 1))
    struct.pack_into("<h", rec, 75232, spec.get("judges", 10))
    rec[75234] = spec.get("position_mode", 0)
    rec[75235:75235 + 256] = counted(spec.get("ident_session", ""))
    rec[79491:79491 + 256] = counted(spec.get("panel_table", ""))
    rec[79997:79997 + 256] = counted(spec.get("design_file", ""))
    rec[80351:80376] = b"R" * 25
    for i, name in enumerate(spec.get("ident_pages", [])):
        rec[80385 + 256 * i:80385 + 256 * (i + 1)] = counted(name)
    rec[82433] = spec.get("has_ident_pages", 0)
    empty_list = struct.pack("<i", 0)
    return (bytes(rec[0:48]) + bytes(rec[48:65223]) + empty_list + bytes(rec[65227:80376]) +
            empty_list + bytes(rec[80380:80385]) + bytes(rec[80385:82435]))


def table_file(spec):
    columns = spec["columns"]
    header = bytearray(256)
    struct.pack_into("<h", header, 48, len(columns))
    descriptors = bytearray()
    offset = 0
    for name, width in columns:
        d = bytearray(21)
        d[0] = width
        struct.pack_into("<H", d, 1, offset)
        d[4] = ord("S")
        d[5:21] = counted(name, 16)
        descriptors += d
        offset += width + 1
    records = bytearray()
    for row in spec.get("records", []):
        for (name, width), text in zip(columns, row):
            raw = text.encode("cp1252")
            if len(raw) > width:
                raise ValueError("text too wide for column %s" % name)
            records += bytes([len(raw)]) + raw + bytes(width - len(raw))
    return bytes(header) + bytes(descriptors) + bytes(records)


def main():
    spec = json.load(open(sys.argv[1], encoding="utf-8"))
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        for name, content in spec["members"]:
            if isinstance(content, dict) and "session" in content:
                data = session_file(content["session"])
            elif isinstance(content, dict) and "table" in content:
                data = table_file(content["table"])
            else:
                data = content.encode("cp1252")
            z.writestr(name, data)
    with open(sys.argv[2], "wb") as f:
        f.write(buffer.getvalue())


if __name__ == "__main__":
    main()
