#!/usr/bin/python3
"""Prints what a result package (".rpo", a zip archive) holds, for comparing two packages
byte for byte but for their run identifier: one line per member in archive order, with
its name, method, flags, attributes and bytes in hexadecimal. The identifier member
(guid.txt, any case), which every run makes anew, is printed with its length in place of
its bytes; the members' dates, their files' times of change, are left out. Exits 1 when
a member fails its CRC check.

Usage: package_bytes.py PACKAGE
"""
import sys
import zipfile


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    with zipfile.ZipFile(argv[1]) as z:
        if z.testzip() is not None:
            return 1
        for info in z.infolist():
            data = z.read(info)
            shown = data.hex()
            if info.filename.lower() == "guid.txt":
                shown = "identifier of %d bytes" % len(data)
            print(info.filename, info.compress_type, info.flag_bits,
                  info.external_attr, info.create_system, shown)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
