#!/usr/bin/python3
"""Seed compiled script files (".cod") for the script machine's fuzz target.

Written from the compiled file layout and the instruction set, independently of the
C++ code: header (int16 0, int32 code size, int16 variable area size, int16 string
pool size), the code (address 0 = 0, address 1 = format byte $82, an entry JUMP at
2 with a 4-byte offset relative to its operand), then the string pool.

Usage: make_vm_seeds.py OUTPUT_FOLDER
"""
import os
import struct
import sys

OPS = {
    "NOP": 0, "LOAD_VAR": 1, "STORE_VAR": 2, "LOAD_ELEM": 3, "STORE_ELEM": 4,
    "LOAD_CONST": 5, "PUSH": 6, "POP": 7, "PUSH_RETURN": 8, "POP_ARG": 9,
    "MOVE_AB": 10, "INC": 11, "DEC": 12, "NEG": 13, "ADD": 14, "SUB": 15,
    "MUL": 16, "DIV": 17, "LN": 18, "SIN": 19, "COS": 20, "TAN": 21, "EXP": 22,
    "ABS": 23, "ATN": 24, "NOT": 25, "OR": 26, "AND": 27, "XOR": 28,
    "CMP_NE": 29, "CMP_GE": 30, "CMP_LE": 31, "CMP_GT": 32, "CMP_LT": 33,
    "CMP_EQ": 34, "CALL_BUILTIN": 35, "JUMP_IF_NOT_POS": 36, "JUMP_IF_ZERO": 37,
    "JUMP": 38, "RETURN": 39, "END": 40, "PRINT_NUM": 41, "PRINT_STR": 42,
    "LOAD_STR_CONST": 43, "STR_TO_ARG": 44, "PUSH_STR": 53, "POP_STR": 54,
    "MOVE_SS2": 55, "CONCAT": 59, "POP_STR_ARG": 60, "STR_NE": 61, "STR_LT": 65,
    "STR_EQ": 66, "INT": 67, "CHECK_INDEX": 68, "LOAD_DYN": 69, "STORE_DYN": 70,
    "SET_ARG_DESC": 71, "LOAD_IND": 73, "STORE_IND": 75, "VAR_ADDR": 77,
    "DYN_ADDR": 78,
}


class Program:
    def __init__(self):
        self.code = bytearray([0, 0x82, OPS["JUMP"], 0, 0, 0, 0])
        self.pool = bytearray()
        self.labels = {}
        self.fixups = []

    def op(self, name, *operands):
        self.code.append(OPS[name])
        self.code += b"".join(operands)
        return self

    def label(self, name):
        self.labels[name] = len(self.code)
        return self

    def jump(self, name, label):
        self.code.append(OPS[name])
        self.fixups.append((len(self.code), label))
        self.code += b"\0\0\0\0"
        return self

    def text(self, s):
        offset = len(self.pool)
        self.pool.append(len(s))
        self.pool += s.encode("cp1252")
        return self.op("LOAD_STR_CONST", w(offset))

    def file(self, variables):
        main = self.labels.get("main", 7)
        struct.pack_into("<i", self.code, 3, main - 3)
        for at, label in self.fixups:
            struct.pack_into("<i", self.code, at, self.labels[label] - at)
        header = struct.pack("<hihh", 0, len(self.code), variables, len(self.pool))
        return header + bytes(self.code) + bytes(self.pool)


def b(v):
    return struct.pack("<B", v & 0xFF)


def w(v):
    return struct.pack("<h", v)


def d(v):
    return struct.pack("<d", v)


def var(t, size, offset):
    return b(t) + b(size) + w(offset)


def block(size):
    return struct.pack("<HH", size & 0xFFFF, size >> 16)


def for_loop(p, at, limit, label):
    p.op("LOAD_CONST", d(1)).op("STORE_VAR", var(0, 8, at))
    p.op("LOAD_CONST", d(limit)).op("PUSH").label(label)


def next_loop(p, at, label):
    p.op("POP").op("PUSH").op("MOVE_AB").op("LOAD_VAR", var(0, 8, at)).op("INC")
    p.op("STORE_VAR", var(0, 8, at)).op("SUB").jump("JUMP_IF_NOT_POS", label).op("POP")


def subscript(p, head, at, delta=0.0):
    """The subscript of an element, in the compiler's shapes: from A (PUSH; POP), from
    the variable at `at`, or that variable plus `delta`; the PUSH of A first for the
    "push" heads (the value an element store takes)."""
    if head.startswith("push"):
        p.op("PUSH")
    if head == "a":
        p.op("PUSH").op("POP")
        return
    p.op("LOAD_VAR", var(0, 8, at)).op("PUSH")
    if head.endswith("sum"):
        p.op("LOAD_CONST", d(abs(delta))).op("MOVE_AB").op("POP")
        p.op("ADD" if delta >= 0 else "SUB").op("PUSH")
    p.op("POP")


def element(p, bound, line, tail, offset, dyn_block=0):
    """CHECK_INDEX, then the access: a static element (LOAD_ELEM, or POP; STORE_ELEM)
    or a DYNAMIC one (the position times 8, then LOAD_DYN or POP; STORE_DYN)."""
    p.op("CHECK_INDEX", d(bound), w(line)).op("DEC").op("MOVE_AB")
    if dyn_block:
        p.op("LOAD_CONST", d(8)).op("MUL").op("MOVE_AB")
        if tail == "store":
            p.op("POP").op("STORE_DYN", var(0, 8, offset) + block(dyn_block))
        else:
            p.op("LOAD_DYN", var(0, 8, offset) + block(dyn_block))
    elif tail == "store":
        p.op("POP").op("STORE_ELEM", var(0, 8, offset))
    else:
        p.op("LOAD_ELEM", var(0, 8, offset))


def seeds():
    out = {}
    out["empty.cod"] = Program().file(0)
    out["assign_one.cod"] = Program().op("LOAD_CONST", d(1)).op("STORE_VAR", var(0, 8, 0)).file(8)

    # Sum over a 2-D array with index checks; X = X + I * 2.
    p = Program()
    for_loop(p, 200, 4, "i")
    for_loop(p, 208, 5, "j")
    p.op("LOAD_VAR", var(0, 8, 200)).op("PUSH").op("LOAD_VAR", var(0, 8, 208))
    p.op("MOVE_AB").op("POP").op("MUL").op("PUSH")
    p.op("LOAD_VAR", var(0, 8, 200)).op("PUSH").op("LOAD_VAR", var(0, 8, 208)).op("PUSH")
    p.op("POP").op("CHECK_INDEX", d(5), w(3)).op("DEC").op("MOVE_AB").op("LOAD_CONST", d(4))
    p.op("MUL").op("MOVE_AB").op("POP").op("CHECK_INDEX", d(4), w(3)).op("ADD")
    p.op("DEC").op("MOVE_AB").op("POP").op("STORE_ELEM", var(0, 8, 0))
    next_loop(p, 208, "j")
    next_loop(p, 200, "i")
    p.op("END")
    out["array.cod"] = p.file(216)

    # Strings, a built-in call with a by-reference argument, DYNAMIC blocks.
    p = Program()
    p.text("abc").op("PUSH_STR").text("de").op("MOVE_SS2").op("POP_STR").op("CONCAT")
    p.op("STORE_VAR", var(1, 10, 0)).op("LOAD_VAR", var(1, 10, 0)).op("MOVE_SS2")
    p.op("STR_LT").op("LOAD_CONST", d(3)).op("MOVE_AB").op("STORE_DYN", var(2, 2, 16) + block(40))
    p.op("LOAD_CONST", d(2)).op("DYN_ADDR", w(16) + block(40)).op("PUSH")
    p.op("LOAD_CONST", d(6)).op("PUSH").op("LOAD_CONST", d(8)).op("PUSH")
    p.op("SET_ARG_DESC", b(1)).op("POP_ARG", b(1)).op("LOAD_CONST", d(12)).op("PUSH")
    p.op("POP_ARG", b(2)).op("CALL_BUILTIN", b(140)).op("LOAD_DYN", var(2, 2, 16) + block(40))
    p.op("LOAD_CONST", d(4)).op("VAR_ADDR").op("LOAD_IND", var(0, 8, 0)[:2])
    p.op("CALL_BUILTIN", b(141)).op("PUSH").op("POP_ARG", b(1)).op("CALL_BUILTIN", b(142))
    p.op("CALL_BUILTIN", b(3)).op("STR_TO_ARG", b(3)).op("CALL_BUILTIN", b(144))
    out["strings_and_calls.cod"] = p.file(24)

    # A routine called by GOSUB, then a return without one.
    p = Program()
    p.label("sub").op("LOAD_VAR", var(2, 2, 0)).op("INC").op("STORE_VAR", var(2, 2, 0))
    p.op("RETURN").label("main")
    for_loop(p, 8, 30, "l")
    p.op("PUSH_RETURN").jump("JUMP", "sub")
    next_loop(p, 8, "l")
    p.op("RETURN")
    out["gosub.cod"] = p.file(16)

    # Elements of a static array A(10) at 0 and a DYNAMIC D(10) (reference at 80) in
    # every subscript shape, I at 88, S at 96; the last subscript leaves the array.
    p = Program()
    for_loop(p, 88, 11, "l")
    p.op("LOAD_VAR", var(0, 8, 88)).op("INC")
    subscript(p, "push_var", 88)
    element(p, 10, 2, "store", 0)
    p.op("LOAD_VAR", var(0, 8, 88))
    subscript(p, "push_var", 88)
    element(p, 10, 3, "store", 80, 80)
    p.op("LOAD_VAR", var(0, 8, 96)).op("PUSH")
    subscript(p, "var", 88)
    element(p, 10, 4, "load", 0)
    p.op("MOVE_AB").op("POP").op("ADD").op("STORE_VAR", var(0, 8, 96))
    subscript(p, "sum", 88, -0.5)
    element(p, 10, 5, "load", 80, 80)
    subscript(p, "push_sum", 88, 0.4)
    element(p, 10, 6, "store", 80, 80)
    p.op("LOAD_VAR", var(0, 8, 88))
    subscript(p, "a", 0)
    element(p, 10, 7, "load", 0)
    p.op("PUSH").op("LOAD_VAR", var(0, 8, 96))
    subscript(p, "a", 0)
    element(p, 10, 8, "load", 80, 80)
    p.op("MOVE_AB").op("POP").op("CMP_GT").jump("JUMP_IF_ZERO", "skip")
    p.op("LOAD_VAR", var(0, 8, 96)).op("INC").op("STORE_VAR", var(0, 8, 96)).label("skip")
    next_loop(p, 88, "l")
    out["elements.cod"] = p.file(104)

    # A FUNCTION with a by-reference argument: the copy-in and copy-back, the result
    # loaded before RETURN, a string stored and read back; M(3, 4) at 40 by two subscripts.
    p = Program()
    p.label("f").jump("JUMP", "body").label("body")
    p.op("LOAD_VAR", var(0, 8, 0)).op("PUSH").op("LOAD_CONST", d(1.5)).op("MOVE_AB").op("POP")
    p.op("ADD").op("STORE_VAR", var(0, 8, 0)).op("LOAD_VAR", var(0, 8, 0))
    p.op("STORE_VAR", var(0, 8, 8)).op("LOAD_VAR", var(0, 8, 8)).op("RETURN").label("main")
    for_loop(p, 16, 12, "l")
    p.op("LOAD_CONST", d(24)).op("PUSH").op("LOAD_IND", var(0, 8, 0)[:2])
    p.op("STORE_VAR", var(0, 8, 0)).op("PUSH_RETURN").jump("JUMP", "f")
    p.op("POP").op("LOAD_VAR", var(0, 8, 0)).op("STORE_VAR", var(0, 8, 24))
    p.text("abcdefgh").op("STORE_VAR", var(1, 5, 140)).op("LOAD_VAR", var(1, 5, 140))
    p.op("PUSH").op("LOAD_VAR", var(0, 8, 16)).op("PUSH").op("LOAD_VAR", var(0, 8, 32))
    p.op("PUSH").op("POP").op("CHECK_INDEX", d(4), w(9)).op("DEC").op("MOVE_AB")
    p.op("LOAD_CONST", d(3)).op("MUL").op("MOVE_AB").op("POP").op("CHECK_INDEX", d(3), w(9))
    p.op("ADD").op("DEC").op("MOVE_AB").op("POP").op("STORE_ELEM", var(0, 8, 40))
    p.op("LOAD_VAR", var(0, 8, 32)).op("INC").op("STORE_VAR", var(0, 8, 32))
    next_loop(p, 16, "l")
    out["calls_by_reference.cod"] = p.file(146)
    return out


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds().items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
