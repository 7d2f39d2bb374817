#!/usr/bin/python3
"""Writes a zip archive from a JSON description, with full control over every
field a hostile archive could bend (raw name bytes, flags, attributes, sizes,
CRC), following the zip file format (local headers, central directory, end record).

Usage: zipwriter.py SPEC.json OUT.zip

SPEC: {"entries": [ENTRY, ...]}; ENTRY keys (all optional but "name"/"name_hex"):
  name          text of the stored name
  encoding      "utf-8" (default) or "cp1252": how `name` becomes bytes
  name_hex      the stored name as hex bytes (instead of name/encoding)
  utf8_flag     set general-purpose bit 11 (default: true when the name bytes
                are not ASCII and encoding is utf-8)
  data          text content (utf-8), or data_hex for bytes
  repeat        repeat the content this many times
  method        "deflate" (default) or "store"
  system        "made by" system: 0 MS-DOS, 3 Unix (default 3)
  unicode_path  text of Info-ZIP's Unicode path extra field (0x7075, version 1, the
                CRC-32 of the stored name, the text in UTF-8), in both headers
  mode          Unix mode for the upper external attributes (default 0o100644)
  dos_attr      low byte of the external attributes (default 0)
  encrypted     set general-purpose bit 0 (the data is left as it is)
  declared_size uncompressed size written in the headers instead of the true one
  crc           CRC-32 written in the headers instead of the true one
  packed_hex    the stored bytes as hex, in place of the packed content (a damaged
                stream); the headers keep the content's CRC-32 and size
  zeros         the content is this many zero bytes (deflated piece by piece, so a
                member that unpacks to gigabytes costs little memory)
  alias_of      index of an earlier entry: no data of its own, its directory record
                points at that entry's local header and data (a shared stream)

build(spec) gives the archive's bytes, for other fixture writers.
"""
import json
import struct
import sys
import zlib


def entry_bytes(e):
    if "name_hex" in e:
        name = bytes.fromhex(e["name_hex"])
    else:
        name = e["name"].encode(e.get("encoding", "utf-8"))
    if "data_hex" in e:
        data = bytes.fromhex(e["data_hex"])
    else:
        data = e.get("data", "").encode("utf-8")
    data = data * int(e.get("repeat", 1))
    return name, data


def packed_content(e, data):
    """(packed bytes, method, CRC-32, size) of an entry's content."""
    method = 0 if e.get("method", "deflate") == "store" else 8
    if "zeros" in e:
        left = int(e["zeros"])
        c = zlib.compressobj(6, zlib.DEFLATED, -15)
        piece = bytes(1 << 20)
        parts, crc = [], 0
        while left > 0:
            chunk = piece if left >= len(piece) else bytes(left)
            parts.append(c.compress(chunk))
            crc = zlib.crc32(chunk, crc)
            left -= len(chunk)
        parts.append(c.flush())
        return b"".join(parts), 8, crc & 0xFFFFFFFF, int(e["zeros"])
    if method == 8:
        c = zlib.compressobj(6, zlib.DEFLATED, -15)
        packed = c.compress(data) + c.flush()
    else:
        packed = data
    return packed, method, zlib.crc32(data) & 0xFFFFFFFF, len(data)


def build(spec):
    out = bytearray()
    central = bytearray()
    records = []  # per entry: (flags, method, crc, packed size, size, offset)
    count = 0
    for e in spec["entries"]:
        name, data = entry_bytes(e)
        flags = 0
        default_utf8 = e.get("encoding", "utf-8") == "utf-8" and any(b >= 0x80 for b in name)
        if e.get("utf8_flag", default_utf8):
            flags |= 0x800
        if e.get("encrypted"):
            flags |= 0x1
        system = int(e.get("system", 3))
        mode = int(e.get("mode", 0o100644))
        external = ((mode & 0xFFFF) << 16) | int(e.get("dos_attr", 0))
        dos_time, dos_date = 0, (2020 - 1980) << 9 | 1 << 5 | 1
        extra = b""
        if "unicode_path" in e:
            field = bytes([1]) + struct.pack("<I", zlib.crc32(name) & 0xFFFFFFFF)
            field += e["unicode_path"].encode("utf-8")
            extra = struct.pack("<HH", 0x7075, len(field)) + field
        if "alias_of" in e:
            _, method, crc, packed_size, size, offset = records[int(e["alias_of"])]
        else:
            packed, method, crc, true_size = packed_content(e, data)
            if "packed_hex" in e:
                packed = bytes.fromhex(e["packed_hex"])
            crc = int(e.get("crc", crc))
            size = int(e.get("declared_size", true_size))
            packed_size = len(packed)
            offset = len(out)
            out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, method, dos_time, dos_date,
                               crc, packed_size, size, len(name), len(extra))
            out += name + extra + packed
        records.append((flags, method, crc, packed_size, size, offset))
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, (system << 8) | 20, 20, flags,
                               method, dos_time, dos_date, crc, packed_size, size, len(name),
                               len(extra), 0, 0, 0, external, offset)
        central += name + extra
        count += 1
    cd_offset = len(out)
    out += central
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(central), cd_offset, 0)
    return bytes(out)


def main():
    spec = json.load(open(sys.argv[1], encoding="utf-8"))
    with open(sys.argv[2], "wb") as f:
        f.write(build(spec))


if __name__ == "__main__":
    main()
