#!/usr/bin/python3
"""Independent reader and writer of the own table format and its ".txb" side file.

Written from the format's description, not from the C++ code, so that the tests can
compare the two.

  vorn_table.py dump TABLE         one line per fact (below) on standard output
  vorn_table.py make SPEC TABLE    writes TABLE (and its side file) from a JSON spec

Format: a 256-byte header (column count C: signed 16-bit at offset 48), C column
descriptors of 21 bytes (width W, stored field offset u16, a byte, type character,
name as a length byte and 15 characters), then records of R bytes, R being the sum
of unit * (W + 1) with unit 2 for type "U" and 1 otherwise. Single-byte fields: a
length byte and code page 1252 characters; "U" fields: a u16 length and UTF-16 code
units; "T" fields: a single-byte text holding the decimal offset of a text in the
side file (table name without extension + ".txb"): an int32 length n, n bytes, read
as lines. Stored lengths beyond their field, and side-file lengths beyond the side
file, are kept to what is there.

Dump lines (text values as "x" + hex of their UTF-8 bytes, so "x" is the empty text):
  table COLUMNS RECORD_SIZE RECORDS FLAG144
  column I TYPE_BYTE WIDTH STORED_OFFSET NAME
  field RECORD COLUMN VALUE
  lines RECORD COLUMN COUNT LINE...        ("T" fields with an offset)
A table whose column count lies outside 0..5000 or whose record size is above
65,501 prints "damaged" alone.

Spec (JSON): {"columns": [[name, type, width], ...], "header": {"144": 1},
  "records": [[value, ...], ...], "patch": [[offset, "hex"], ...], "truncate": n,
  "side_patch": [[offset, "hex"], ...]}
Values are text; for "T" columns the text goes into the side file (lines joined by
CR LF) and the field gets its offset; null leaves a "T" field empty.
"""
import json
import os
import struct
import sys

UNDEFINED_1252 = {0x81, 0x8D, 0x8F, 0x90, 0x9D}


def decode_1252(data):
    out = []
    for b in data:
        if b in UNDEFINED_1252:
            out.append(chr(b))
        else:
            out.append(bytes([b]).decode("cp1252"))
    return "".join(out)


def encode_1252(text):
    out = bytearray()
    for ch in text:
        if ord(ch) in UNDEFINED_1252:
            out.append(ord(ch))
        else:
            try:
                out += ch.encode("cp1252")
            except UnicodeEncodeError:
                out += b"?"
    return bytes(out)


def hexed(text):
    return "x" + text.encode("utf-8").hex()


def side_file_name(table):
    folder, base = os.path.split(table)
    stem = base.rsplit(".", 1)[0] if "." in base else base
    return os.path.join(folder, stem + ".txb")


def split_lines(text):
    lines, start, i = [], 0, 0
    while i < len(text):
        c = text[i]
        if c in "\r\n":
            lines.append(text[start:i])
            i += 1
            if c == "\r" and i < len(text) and text[i] == "\n":
                i += 1
            start = i
        else:
            i += 1
    if start < len(text):
        lines.append(text[start:])
    return lines


def read_side_text(table, offset):
    """Lines of the text at `offset` of the side file, or [] when it cannot be read."""
    try:
        with open(side_file_name(table), "rb") as f:
            data = f.read()
    except OSError:
        return []
    if offset < 0 or offset + 4 > len(data):
        return []
    (n,) = struct.unpack_from("<i", data, offset)
    n = max(0, min(n, len(data) - offset - 4))
    return split_lines(decode_1252(data[offset + 4 : offset + 4 + n]))


def whole_int(text):
    t = text.lstrip(" ")
    body = t[1:] if t[:1] in ("-", "+") else t
    if not body or not all("0" <= c <= "9" for c in body):
        return None
    v = int(t)
    return v if -(2 ** 31) <= v < 2 ** 31 else None


def read_table(path):
    with open(path, "rb") as f:
        data = f.read()
    header = data[:256].ljust(256, b"\0")
    (count,) = struct.unpack_from("<h", header, 48)
    if count < 0 or count > 5000:
        return None
    desc = data[256 : 256 + 21 * count].ljust(21 * count, b"\0")
    columns = []
    record_size = 0
    for i in range(count):
        d = desc[21 * i : 21 * i + 21]
        width = d[0]
        (stored,) = struct.unpack_from("<H", d, 1)
        ctype = d[4]
        name = decode_1252(d[6 : 6 + min(d[5], 15)])
        unit = 2 if ctype == 0x55 else 1
        columns.append(
            {"width": width, "stored": stored, "type": ctype, "name": name,
             "offset": record_size, "size": unit * (width + 1)})
        record_size += unit * (width + 1)
    if record_size > 65501:
        return None
    start = 256 + 21 * count
    n = (len(data) - start) // record_size if record_size and len(data) > start else 0
    records = []
    for r in range(n):
        rec = data[start + r * record_size : start + (r + 1) * record_size]
        values = []
        for c in columns:
            field = rec[c["offset"] : c["offset"] + c["size"]]
            if c["type"] == 0x55:
                (length,) = struct.unpack_from("<H", field, 0)
                length = min(length, c["width"])
                units = field[2 : 2 + 2 * length]
                values.append(units.decode("utf-16-le", errors="surrogatepass"))
            else:
                length = min(field[0], c["width"])
                values.append(decode_1252(field[1 : 1 + length]))
        records.append(values)
    return {"columns": columns, "record_size": record_size, "records": records,
            "flag144": header[144]}


def dump(path):
    t = read_table(path)
    if t is None:
        print("damaged")
        return
    print("table", len(t["columns"]), t["record_size"], len(t["records"]), t["flag144"])
    for i, c in enumerate(t["columns"], 1):
        print("column", i, c["type"], c["width"], c["stored"], hexed(c["name"]))
    for r, values in enumerate(t["records"]):
        for i, (c, v) in enumerate(zip(t["columns"], values), 1):
            print("field", r, i, hexed(v.encode("utf-16-le", "surrogatepass").decode(
                "utf-16-le", "replace")))
            if c["type"] == 0x54 and v != "":
                off = whole_int(v)
                lines = read_side_text(path, off) if off is not None else []
                print("lines", r, i, len(lines), *[hexed(x) for x in lines])


def make(spec_path, path):
    with open(spec_path, encoding="utf-8") as f:
        spec = json.load(f)
    columns = spec["columns"]
    header = bytearray(256)
    struct.pack_into("<h", header, 48, len(columns))
    for k, v in spec.get("header", {}).items():
        header[int(k)] = v
    desc = bytearray()
    offset = 0
    sizes = []
    for name, ctype, width in columns:
        raw = encode_1252(name)[:15]
        d = bytearray(21)
        d[0] = width
        struct.pack_into("<H", d, 1, offset & 0xFFFF)
        d[4] = ord(ctype)
        d[5] = len(raw)
        d[6 : 6 + len(raw)] = raw
        desc += d
        size = (2 if ctype == "U" else 1) * (width + 1)
        sizes.append(size)
        offset += size
    side = bytearray()
    body = bytearray()
    for values in spec.get("records", []):
        rec = bytearray()
        for (name, ctype, width), size, v in zip(columns, sizes, values):
            field = bytearray(size)
            if ctype == "U":
                units = v.encode("utf-16-le")[: 2 * width]
                struct.pack_into("<H", field, 0, len(units) // 2)
                field[2 : 2 + len(units)] = units
            else:
                if ctype == "T":
                    if v is None:
                        v = ""
                    else:
                        text = encode_1252(v)
                        at = len(side)
                        side += struct.pack("<i", len(text)) + text
                        v = str(at)
                raw = encode_1252(v)[:width]
                field[0] = len(raw)
                field[1 : 1 + len(raw)] = raw
            rec += field
        body += rec
    data = bytearray(header + desc + body)
    for at, hx in spec.get("patch", []):
        b = bytes.fromhex(hx)
        data[at : at + len(b)] = b
    if "truncate" in spec:
        del data[spec["truncate"] :]
    with open(path, "wb") as f:
        f.write(data)
    for at, hx in spec.get("side_patch", []):
        b = bytes.fromhex(hx)
        side[at : at + len(b)] = b
    if side:
        with open(side_file_name(path), "wb") as f:
            f.write(side)


def main(argv):
    if len(argv) == 3 and argv[1] == "dump":
        dump(argv[2])
    elif len(argv) == 4 and argv[1] == "make":
        make(argv[2], argv[3])
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
