#!/usr/bin/python3
"""Reads a freedesktop MIME package and a desktop entry as the desktop tools do.

Usage: read_association.py PACKAGE.xml ENTRY.desktop
Prints one line per fact:
  type <mime type>          for each <mime-type> of the package
  glob <pattern>            for each of its <glob> patterns
  entry <key>=<value>       for each key of [Desktop Entry], string escapes undone
  arg <argument>            for each argument of Exec, quoting undone, %% made %
Written from the freedesktop.org Shared MIME-info and Desktop Entry standards, not from the
writer under test.
"""
import sys
import xml.etree.ElementTree as ET

NS = "{http://www.freedesktop.org/standards/shared-mime-info}"


def unescape_string(value):
    out, i = [], 0
    table = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}
    while i < len(value):
        c = value[i]
        if c == "\\" and i + 1 < len(value) and value[i + 1] in table:
            out.append(table[value[i + 1]])
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def split_exec(value):
    args, cur, i, quoted, have = [], [], 0, False, False
    while i < len(value):
        c = value[i]
        if quoted:
            if c == "\\" and i + 1 < len(value) and value[i + 1] in '"`$\\':
                cur.append(value[i + 1])
                i += 2
                continue
            if c == '"':
                quoted = False
            else:
                cur.append(c)
        elif c == '"':
            quoted, have = True, True
        elif c == " ":
            if cur or have:
                args.append("".join(cur))
            cur, have = [], False
        else:
            cur.append(c)
        i += 1
    if quoted:
        raise SystemExit("unterminated quote in Exec")
    if cur or have:
        args.append("".join(cur))
    return [a.replace("%%", "%") for a in args]


def main():
    package, entry = sys.argv[1], sys.argv[2]
    root = ET.parse(package).getroot()
    if root.tag != NS + "mime-info":
        raise SystemExit("not a mime-info document")
    for t in root.findall(NS + "mime-type"):
        print("type " + t.get("type"))
        for g in t.findall(NS + "glob"):
            print("glob " + g.get("pattern"))
    section = None
    with open(entry, encoding="utf-8") as f:
        for line in f.read().split("\n"):
            if not line or line.startswith("#"):
                continue
            if line.startswith("["):
                section = line
                continue
            if section != "[Desktop Entry]":
                continue
            key, _, value = line.partition("=")
            value = unescape_string(value)
            print("entry %s=%s" % (key, value))
            if key == "Exec":
                for a in split_exec(value):
                    print("arg " + a)


main()
