#!/usr/bin/python3
"""Reads a result package (".rpo", a zip archive) with Python's zipfile.

Prints "member NAME" for each member in archive order (the name as code page 1252 when
the UTF-8 flag is clear), then "blob NAME xHEX" for each time-intensity side file (a
member whose name ends in ".blb", any case) with its bytes, then, for each member whose
name ends in ".pfr" (any case), "results NAME" followed by the dump of that results
table by vorn_table.py (its side file ".txb" is taken from the package too when
present). Exits 1 when a member fails its CRC check.

Usage: result_package.py PACKAGE
"""
import os
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vorn_table  # noqa: E402


def member_name(info):
    if info.flag_bits & 0x800:
        return info.filename
    # zipfile decodes unflagged names as code page 437; the terminal writes 1252.
    return info.filename.encode("cp437").decode("cp1252", errors="replace")


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    with zipfile.ZipFile(argv[1]) as z:
        if z.testzip() is not None:
            return 1
        infos = z.infolist()
        names = [member_name(i) for i in infos]
        for name in names:
            print("member", name)
        with tempfile.TemporaryDirectory() as scratch:
            for info, name in zip(infos, names):
                with open(os.path.join(scratch, name), "wb") as f:
                    f.write(z.read(info))
            for info, name in zip(infos, names):
                if name.lower().endswith(".blb"):
                    print("blob", name, "x" + z.read(info).hex())
            for name in names:
                if name.lower().endswith(".pfr"):
                    print("results", name)
                    sys.stdout.flush()
                    vorn_table.dump(os.path.join(scratch, name))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
