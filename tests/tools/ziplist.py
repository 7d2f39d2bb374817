#!/usr/bin/python3
"""Lists a zip archive's members with Python's zipfile, one line each:
the stored name (Windows-1252 when the UTF-8 flag is clear), a tab, the UTF-8 flag,
a tab, and the SHA-256 of the content. Exits 1 when a member fails its CRC check.

Usage: ziplist.py ARCHIVE.zip
"""
import hashlib
import sys
import zipfile


def main():
    with zipfile.ZipFile(sys.argv[1]) as z:
        if z.testzip() is not None:
            sys.exit(1)
        for info in z.infolist():
            name = info.filename
            utf8 = bool(info.flag_bits & 0x800)
            if not utf8:
                # zipfile decodes unflagged names as code page 437; the terminal writes 1252.
                name = name.encode("cp437").decode("cp1252", errors="replace")
            digest = hashlib.sha256(z.read(info)).hexdigest()
            line = "%s\t%d\t%s\n" % (name, int(utf8), digest)
            sys.stdout.buffer.write(line.encode("utf-8"))


if __name__ == "__main__":
    main()
