#!/usr/bin/env python3
"""Writes the checkpoint of a session task as earlier builds wrote it, for the tests that
resume a run such a build paused.

Usage: make_old_checkpoint.py SPEC.json FOLDER

SPEC is a JSON object:
  "layout"         "four files" (the default) or "checkpoint file" (below)
  "terminal"       the terminal number (NNN: its decimal text cut to 3 characters)
  "identification" true for the identification task's names
  "status"         the 24 status fields by name (below); flags are true/false
  "data"           the data file's bytes in hexadecimal
  "journal"        the reply blocks in the order they were answered: [page, hex], ...
                   (a page answered again gets a new block at the journal's end)
  or "journal_image" the journal whole: {"index": 250 offsets (-1 none), "hex": bytes}
  "side_files"     (checkpoint file) [[name, length], ...]; absent: a record of the
                   builds that kept no side files

Four files, written in FOLDER:
  status.NNN   24 lines ended by CR LF: a flag is "O" or "N", an integer in decimal,
               a real 23 characters wide (sign or blank, one digit, ".", 14 digits,
               "E", the exponent's sign and 4 digits), the text as it stands
  data.NNN     the data bytes as given
  reponses.NNN the blocks, concatenated
  index.NNN    250 int32 little-endian: the offset of page p's latest block, or -1
(identification task: _status, _data, id_reponses, id_index).

Checkpoint file, checkpoint.NNN (_checkpoint.NNN), integers little-endian:
  0     "VornCkpt", version 1 (uint32), slot size S (uint32, a multiple of 4096), the
        CRC-32 of these 16 bytes (uint32); zeros up to 4096
  4096  slot 0: "VornSlot", generation 1 (uint64), payload length (uint32), the CRC-32
        of the generation, the length and the payload (uint32), then the payload:
        the status lines and the data bytes (each a uint32 length and the bytes), the
        journal's start 0 and end (uint32 each), the 250 index entries (int32), no
        unsynced block (uint32 0), and the side files when given (a uint32 count, then
        each name as a uint32 length and its bytes, and its length as two uint32, low
        first)
  4096 + S   slot 1: zeros
  4096 + 2S  the journal's bytes
"""
import json
import math
import os
import struct
import sys
import zlib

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


def counted(data):
    return struct.pack("<I", len(data)) + data


def checkpoint_file(status, data, journal, index, side_files):
    payload = counted(status) + counted(data) + struct.pack("<II", 0, len(journal))
    payload += struct.pack("<250i", *index) + struct.pack("<I", 0)
    if side_files is not None:
        payload += struct.pack("<I", len(side_files))
        for name, length in side_files:
            payload += counted(name.encode("cp1252"))
            payload += struct.pack("<II", length & 0xFFFFFFFF, length >> 32)
    fields = struct.pack("<QI", 1, len(payload))
    slot = b"VornSlot" + fields + struct.pack("<I", zlib.crc32(payload, zlib.crc32(fields)))
    slot += payload
    size = (len(slot) + 65536 + 4095) // 4096 * 4096
    head = b"VornCkpt" + struct.pack("<II", 1, size)
    head += struct.pack("<I", zlib.crc32(head))
    return (head.ljust(4096, b"\0") + slot.ljust(size, b"\0") + bytes(size) + journal +
            bytes(256 * 1024))


def main():
    spec_path, folder = sys.argv[1], sys.argv[2]
    with open(spec_path, encoding="utf-8") as f:
        spec = json.load(f)
    nnn = str(spec["terminal"])[:3]
    ident = spec.get("identification", False)
    status = "".join(line_text(kind, spec["status"][name]) + "\r\n" for name, kind in LINES)
    journal = bytearray()
    index = [-1] * 250
    for page, text in spec.get("journal", []):
        index[page - 1] = len(journal)
        journal += bytes.fromhex(text)
    if "journal_image" in spec:
        index = list(spec["journal_image"]["index"])
        journal = bytearray.fromhex(spec["journal_image"]["hex"])
    if spec.get("layout", "four files") == "checkpoint file":
        content = checkpoint_file(status.encode("cp1252"), bytes.fromhex(spec["data"]),
                                  bytes(journal), index, spec.get("side_files"))
        name = ("_checkpoint." if ident else "checkpoint.") + nnn
        with open(os.path.join(folder, name), "wb") as f:
            f.write(content)
        return
    names = (("_status.", "_data.", "id_reponses.", "id_index.") if ident else
             ("status.", "data.", "reponses.", "index."))
    contents = (status.encode("cp1252"), bytes.fromhex(spec["data"]), bytes(journal),
                struct.pack("<250i", *index))
    for name, content in zip(names, contents):
        with open(os.path.join(folder, name + nnn), "wb") as f:
            f.write(content)


if __name__ == "__main__":
    main()
