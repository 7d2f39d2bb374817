#!/usr/bin/env python3
"""An exchange database as the supervisor keeps it, in a SQLite file.

Tables (names as the exchange database has them):
  TB_EF_NETWORK        NET_ID, NET_NAME
  TB_EF_TERMCOM        NET_ID, TERM_NUM, TERM_ON, TERM_STOP, TERM_HELP, TERM_LOCKBY,
                       TERM_PGE, TERM_RES, TERM_PRES, TERM_INFO, TERM_LEVEL, TERM_ACTION,
                       TERM_ACTIONDATA, TERM_STATUS_ID (one row per terminal)
  TB_EF_TERM_DATATYPE  TERM_DATATYPE_ID, TERM_DATATYPE_NAME (1 to 9: Index, Response,
                       Status, IndexId, ResponseId, StatusId, IndexSel, ResponseSel,
                       StatusSel)
  TB_EF_TERM_DATA      NET_ID, TERM_NUM, TERM_DATATYPE_ID, TERM_DATA
  TB_EF_LOG            EFLOG_DATETIME, EFLOG_NETNUM, EFLOG_FROMCOMP, EFLOG_FROMVN,
                       EFLOG_PROC, EFLOG_PARAMS, EFLOG_RESULT, EFLOG_TEXT
  TTK_CONST            CONST_NAME, CONST_VALUE: ExInDB_VMajor, ExInDB_VMinor,
                       ExInDB_VRel, ExInDB_VBuild give the database version

A page for a terminal is a page message followed by its 4-byte sum (the 32-bit
wrap-around sum of its bytes, least significant first).

Usage: make_exchange_db.py DB [--version MAJOR MINOR RELEASE BUILD | --legacy | --bare]
                              [--terminal NET:TERM:STATUS[:PAGEHEX]]...
                              [--data NET:TERM:TYPEID:HEX]...
  --legacy  no TTK_CONST table (a database older than the version rows)
  --bare    an empty database file (no table at all)
  PAGEHEX   the page message without its sum; the sum is appended
"""
import argparse
import sqlite3
import struct
import sys

DATA_TYPES = ["Index", "Response", "Status", "IndexId", "ResponseId", "StatusId",
              "IndexSel", "ResponseSel", "StatusSel"]

SCHEMA = [
    "CREATE TABLE TB_EF_NETWORK (NET_ID INTEGER PRIMARY KEY, NET_NAME TEXT)",
    """CREATE TABLE TB_EF_TERMCOM (
         NET_ID INTEGER, TERM_NUM INTEGER, TERM_ON INTEGER, TERM_STOP INTEGER,
         TERM_HELP INTEGER, TERM_LOCKBY TEXT, TERM_PGE BLOB, TERM_RES BLOB,
         TERM_PRES BLOB, TERM_INFO BLOB, TERM_LEVEL BLOB, TERM_ACTION INTEGER,
         TERM_ACTIONDATA BLOB, TERM_STATUS_ID INTEGER,
         PRIMARY KEY (NET_ID, TERM_NUM))""",
    """CREATE TABLE TB_EF_TERM_DATATYPE (
         TERM_DATATYPE_ID INTEGER PRIMARY KEY, TERM_DATATYPE_NAME TEXT)""",
    """CREATE TABLE TB_EF_TERM_DATA (
         NET_ID INTEGER, TERM_NUM INTEGER, TERM_DATATYPE_ID INTEGER, TERM_DATA BLOB,
         PRIMARY KEY (NET_ID, TERM_NUM, TERM_DATATYPE_ID))""",
    """CREATE TABLE TB_EF_LOG (
         EFLOG_DATETIME TEXT, EFLOG_NETNUM INTEGER, EFLOG_FROMCOMP TEXT,
         EFLOG_FROMVN TEXT, EFLOG_PROC TEXT, EFLOG_PARAMS TEXT, EFLOG_RESULT TEXT,
         EFLOG_TEXT TEXT)""",
]


def with_sum(message):
    return message + struct.pack("<I", sum(message) & 0xFFFFFFFF)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("db")
    parser.add_argument("--version", nargs=4, type=int, default=[1, 0, 0, 8])
    parser.add_argument("--legacy", action="store_true")
    parser.add_argument("--bare", action="store_true")
    parser.add_argument("--terminal", action="append", default=[])
    parser.add_argument("--data", action="append", default=[])
    args = parser.parse_args()

    con = sqlite3.connect(args.db)
    if not args.bare:
        for statement in SCHEMA:
            con.execute(statement)
        for i, name in enumerate(DATA_TYPES, start=1):
            con.execute("INSERT INTO TB_EF_TERM_DATATYPE VALUES (?, ?)", (i, name))
        if not args.legacy:
            con.execute("CREATE TABLE TTK_CONST (CONST_NAME TEXT PRIMARY KEY, CONST_VALUE TEXT)")
            for name, value in zip(["ExInDB_VMajor", "ExInDB_VMinor", "ExInDB_VRel",
                                    "ExInDB_VBuild"], args.version):
                con.execute("INSERT INTO TTK_CONST VALUES (?, ?)", (name, str(value)))
        networks = set()
        for item in args.terminal:
            parts = item.split(":")
            net, term, status = int(parts[0]), int(parts[1]), int(parts[2])
            page = with_sum(bytes.fromhex(parts[3])) if len(parts) > 3 else None
            if net not in networks:
                con.execute("INSERT INTO TB_EF_NETWORK VALUES (?, ?)", (net, "net %d" % net))
                networks.add(net)
            con.execute("INSERT INTO TB_EF_TERMCOM (NET_ID, TERM_NUM, TERM_ON, TERM_HELP, "
                        "TERM_PGE, TERM_STATUS_ID) VALUES (?, ?, 0, 0, ?, ?)",
                        (net, term, page, status))
        for item in args.data:
            net, term, type_id, data = item.split(":")
            con.execute("INSERT INTO TB_EF_TERM_DATA VALUES (?, ?, ?, ?)",
                        (int(net), int(term), int(type_id), bytes.fromhex(data)))
    con.commit()
    con.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
