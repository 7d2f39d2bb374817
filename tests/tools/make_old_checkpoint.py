#!/usr/bin/env python3
"""Writes the checkpoint of a session task in the four-file layout of earlier builds,
for the tests that resume a run such a build paused.

Usage: make_old_checkpoint.py SPEC.json FOLDER

SPEC is a JSON object:
  "terminal"       the terminal number (NNN: its decimal text cut to 3 characters)
  "identification" true for the identification task's names
  "status"         the 24 status fields by name (below); flags are true/false
  "data"           the data file's bytes in hexadecimal
  "journal"        the reply blocks in the order they were answered: [page, hex], ...
                   (a page answered again gets a new block at the journal's end)
  or "journal_image" the journal whole: {"index": 250 offsets (-1 none), "hex": bytes}

Files written in FOLDER:
  status.NNN   24 lines ended by CR LF: a flag is "O" or "N", an integer in decimal,
               a real 23 characters wide (sign or blank, one digit, ".", 14 digits,
               "E", the exponent's sign and 4 digits), the text as it stands
  data.NNN     the data bytes as given
  reponses.NNN the blocks, concatenated
  index.NNN    250 int32 little-endian: the offset of page p's latest block, or -1
(identification task: _status, _data, id_reponses, id_index).
"""
import json
import math
import os
import struct
import sys

LINES = [
    ("Running", "flag"), ("Held", "flag"), ("JournalCreated", "flag"), ("pc", "int"),
    ("Arg1", "real"), ("Arg2", "real"), ("Arg3", "real"), ("Arg4", "real"), ("Arg5", "real"),
    ("Position", "int"), ("JudgesPerRepetition", "int"), ("PreviousPage", "int"),
    ("NextPage", "int"), ("PageSendValue", "int"), ("Judge", "int"),
    ("PlannedOrderIndex", "int"), ("IdentPosition", "int"), ("IdentChoice", "int"),
    ("StatusText", "text"), ("FinishedFlag", "int"), ("OrderIndex", "int"),
    ("SingleRun", "flag"), ("ReplayAnswers", "flag"), ("IdentOrder", "int"),
]


def real_text(value):
    if math.isnan(value):
        return " " * 20 + "Nan"
    if math.isinf(value):
        return " " * 19 + ("-Inf" if value < 0 else "+Inf")
    mantissa, exponent = ("%.14E" % value).split("E")
    sign = "-" if mantissa.startswith("-") else " "
    digits = mantissa.lstrip("-")
    power = int(exponent)
    return "%s%sE%s%04d" % (sign, digits, "-" if power < 0 else "+", abs(power))


def line_text(kind, value):
    if kind == "flag":
        return "O" if value else "N"
    if kind == "int":
        return str(int(value))
    if kind == "real":
        return real_text(float(value))
    return value


def main():
    spec_path, folder = sys.argv[1], sys.argv[2]
    with open(spec_path, encoding="utf-8") as f:
        spec = json.load(f)
    nnn = str(spec["terminal"])[:3]
    ident = spec.get("identification", False)
    names = (("_status.", "_data.", "id_reponses.", "id_index.") if ident else
             ("status.", "data.", "reponses.", "index."))
    status = "".join(line_text(kind, spec["status"][name]) + "\r\n" for name, kind in LINES)
    journal = bytearray()
    index = [-1] * 250
    for page, text in spec.get("journal", []):
        index[page - 1] = len(journal)
        journal += bytes.fromhex(text)
    if "journal_image" in spec:
        index = list(spec["journal_image"]["index"])
        journal = bytearray.fromhex(spec["journal_image"]["hex"])
    contents = (status.encode("cp1252"), bytes.fromhex(spec["data"]), bytes(journal),
                struct.pack("<250i", *index))
    for name, content in zip(names, contents):
        with open(os.path.join(folder, name + nnn), "wb") as f:
            f.write(content)


if __name__ == "__main__":
    main()
