#!/usr/bin/env python3
"""A Windows bitmap file written from the documented layout, for the bitmap tests.

The file: "BM", file size, two zero words, the offset of the rows; the 40-byte
information header (size 40, width, height, planes 1, bit count, compression 0, image
size, 16 zero bytes); the colour table (4 bytes per entry, 2^bits entries below 24 bits,
one entry at 32 bits, none at 24); 4 zero bytes; the rows, bottom row first, each padded
to a multiple of 4 bytes. Pixel bytes are (row * 7 + column * 3 + 1) mod 256 within each
row's used bytes, padding 0; palette entry i is (i, 255 - i, i * 3 mod 256, 0).

Usage: make_bmp.py bits width height offset side_file bmp_file
Writes bmp_file, and side_file holding `offset` bytes of 0xEE followed by the same bitmap.
"""
import struct
import sys


def bitmap(bits, width, height):
    line = (bits * width + 31) // 32 * 4
    used = (bits * width + 7) // 8
    table_entries = 0 if bits == 24 else (1 << (bits % 32))
    table = b"".join(struct.pack("<4B", i % 256, (255 - i) % 256, (i * 3) % 256, 0)
                     for i in range(table_entries))
    rows = bytearray()
    for r in range(height):
        row = bytes((r * 7 + c * 3 + 1) % 256 for c in range(used))
        rows += row + bytes(line - used)
    image = len(rows)
    offset = len(table) + 58
    header = struct.pack("<2sIHHI", b"BM", offset + image, 0, 0, offset)
    info = struct.pack("<IiiHHII16x", 40, width, height, 1, bits, 0, image)
    return header + info + table + bytes(4) + bytes(rows)


def main():
    bits, width, height, offset = (int(a) for a in sys.argv[1:5])
    data = bitmap(bits, width, height)
    with open(sys.argv[6], "wb") as f:
        f.write(data)
    with open(sys.argv[5], "wb") as f:
        f.write(b"\xee" * offset + data)


if __name__ == "__main__":
    main()
