#!/usr/bin/python3
"""Writes the seed inputs of the rich-text metafile fuzz target: small metafiles written
from the record layouts of the two formats (little-endian throughout).

  emf_rectangle.emf     header, a solid red brush selected, a rectangle, end record
  emf_description.emf   the same with the header's description "Vorn", "Seed" (two
                        texts ended by a zero each, and a zero after them)
  emf_clip_region.emf   a clipping region of one rectangle (EMR_EXTSELECTCLIPRGN, mode
                        RGN_AND), a region copied empty (RGN_COPY, no data), a filled
                        region (EMR_FILLRGN) of one rectangle, a rectangle
  emf_description_at_end.emf
                        emf_rectangle.emf whose header's description has no character
                        and starts at the end of the file
  emf_clip_region_without_data.emf
                        a clipping region joined (RGN_AND) whose record ends before its
                        region's header, then emf_rectangle.emf's records
  wmf_rectangle.wmf     a Windows metafile: brush, selection, rectangle, end record
  wmf_placeable.wmf     the same after the placeable header (a 2 x 1 inch box)

Usage: make_metafile_seeds.py OUT_FOLDER
"""
import os
import struct
import sys


def emf_record(kind, body=b""):
    return struct.pack("<II", kind, 8 + len(body)) + body


def emf(records, description=""):
    text = b""
    if description:
        text = description.encode("utf-16-le")
        text += b"\0" * ((-len(text)) % 4)
    header_size = 108 + len(text)
    body = b"".join(records) + emf_record(14, struct.pack("<III", 0, 16, 20))
    count = len(records) + 2
    header = struct.pack("<II", 1, header_size)
    header += struct.pack("<4i", 0, 0, 95, 47)       # bounds, device pixels
    header += struct.pack("<4i", 0, 0, 2539, 1269)   # frame, 0.01 mm
    header += struct.pack("<II", 0x464D4520, 0x10000)
    header += struct.pack("<II", header_size + len(body), count)
    header += struct.pack("<HH", 2, 0)               # handles, reserved
    chars = len(description)
    header += struct.pack("<III", chars, 108 if chars else 0, 0)
    header += struct.pack("<ii", 1920, 1080)         # reference device, pixels
    header += struct.pack("<ii", 508, 286)           # and millimetres
    header += struct.pack("<III", 0, 0, 0)           # no pixel format, no OpenGL
    header += struct.pack("<ii", 508000, 286000)     # micrometres
    assert len(header) == 108
    return header + text + body


def brush_and_rectangle():
    return [
        emf_record(39, struct.pack("<IIII", 1, 0, 0x0000FF, 0)),  # CREATEBRUSHINDIRECT
        emf_record(37, struct.pack("<I", 1)),                     # SELECTOBJECT
        emf_record(43, struct.pack("<4i", 10, 10, 60, 40)),       # RECTANGLE
    ]


def region(rects):
    data = struct.pack("<IIII", 32, 1, len(rects), 16 * len(rects))
    data += struct.pack("<4i", 0, 0, 95, 47)
    for r in rects:
        data += struct.pack("<4i", *r)
    return data


def clip_region():
    one = region([(5, 5, 50, 30)])
    return [
        emf_record(75, struct.pack("<II", len(one), 1) + one),    # EXTSELECTCLIPRGN, AND
        emf_record(75, struct.pack("<II", 0, 5)),                 # COPY, no region
    ] + brush_and_rectangle()[:2] + [
        emf_record(71, struct.pack("<4iII", 5, 5, 50, 30, len(one), 1) + one),  # FILLRGN
        brush_and_rectangle()[2],
    ]


def description_at_end(metafile):
    out = bytearray(metafile)
    struct.pack_into("<II", out, 60, 0, len(out))
    return bytes(out)


def wmf_record(function, words=b""):
    return struct.pack("<IH", (6 + len(words)) // 2, function) + words


def wmf():
    records = [
        wmf_record(0x02FC, struct.pack("<HIH", 0, 0x0000FF, 0)),  # CreateBrushIndirect
        wmf_record(0x012D, struct.pack("<H", 0)),                 # SelectObject
        wmf_record(0x020B, struct.pack("<hh", 0, 0)),             # SetWindowOrg
        wmf_record(0x020C, struct.pack("<hh", 96, 192)),          # SetWindowExt
        wmf_record(0x041B, struct.pack("<4h", 88, 88, 8, 8)),     # Rectangle
        wmf_record(0x0000),                                       # end
    ]
    body = b"".join(records)
    largest = max(len(r) for r in records) // 2
    header = struct.pack("<HHHIHIH", 1, 9, 0x0300, (18 + len(body)) // 2, 1, largest, 0)
    return header + body


def placeable(metafile):
    head = struct.pack("<IH4hHI", 0x9AC6CDD7, 0, 0, 0, 192, 96, 96, 0)
    checksum = 0
    for (word,) in struct.iter_unpack("<H", head):
        checksum ^= word
    return head + struct.pack("<H", checksum) + metafile


def main():
    if len(sys.argv) != 2:
        sys.exit(f"usage: {sys.argv[0]} OUT_FOLDER")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    seeds = {
        "emf_rectangle.emf": emf(brush_and_rectangle()),
        "emf_description.emf": emf(brush_and_rectangle(), "Vorn\0Seed\0\0"),
        "emf_clip_region.emf": emf(clip_region()),
        "emf_description_at_end.emf": description_at_end(emf(brush_and_rectangle())),
        "emf_clip_region_without_data.emf": emf(
            [emf_record(75, struct.pack("<II", 0, 1))] + brush_and_rectangle()),
        "wmf_rectangle.wmf": wmf(),
        "wmf_placeable.wmf": placeable(wmf()),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
