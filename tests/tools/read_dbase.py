#!/usr/bin/python3
"""Prints the records of a dBASE table as Debian's python3-dbfread reads them (deleted
records left out, texts decoded with the table's language driver), one line per
record: the fields in order, separated by "|", each as
  -            blank
  text         the text in UTF-8
  YYYY-MM-DD   a date
  T / F        a logical
  number       as Python prints it

Usage: read_dbase.py TABLE.DBF
"""
import datetime
import sys

import dbfread


def show(v):
    if v is None:
        return "-"
    if isinstance(v, bool):
        return "T" if v else "F"
    if isinstance(v, datetime.date):
        return v.isoformat()
    return str(v)


def main():
    for record in dbfread.DBF(sys.argv[1]):
        print("|".join(show(v) for v in record.values()))


if __name__ == "__main__":
    main()
