#!/usr/bin/python3
"""Writes a session package again with one member's content replaced, every other member
as it was (name, date, flags and content), with Python's zipfile.

Usage: replace_package_member.py SOURCE.spo TARGET.spo MEMBER CONTENT_FILE

MEMBER is the stored name of the member to replace (it must be there); its new content
is the bytes of CONTENT_FILE. Exits 1 when SOURCE holds no member of that name.
"""
import sys
import zipfile


def main():
    source, target, member, content_file = sys.argv[1:5]
    with open(content_file, "rb") as f:
        content = f.read()
    found = False
    with zipfile.ZipFile(source) as zin, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as zout:
        for info in zin.infolist():
            data = zin.read(info)
            if info.filename == member:
                data = content
                found = True
            zout.writestr(info, data)
    if not found:
        sys.exit(1)


if __name__ == "__main__":
    main()
