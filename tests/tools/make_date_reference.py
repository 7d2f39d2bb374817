#!/usr/bin/env python3
"""Reference values of the script's date functions.

A date-time value counts days since 30 December 1899; the time of day is the fraction,
which counts forward from midnight on both sides of that date (-1.25 is 29 December
1899 at 06:00). Texts use the terminal's default locale formats: short date
"dd/mm/yyyy", long time "hh:nn:ss", separators "/" and ":", English month and day names,
two-digit years within the 50 years before the current year (2024 here).

Writes tests/script/data/date_reference.txt, tab-separated lines:
  day     year month day value               (calendar date -> value)
  decode  value yyyy-mm-dd hh:nn:ss.zzz dow  (value -> parts, dow 1 = Sunday)
  format  value pattern text                 (pattern letters as the run time has them)
  parse   text value|ERROR                   (DATETOREAL)

Usage: make_date_reference.py [output]
"""
import datetime
import os
import sys

EPOCH = datetime.date(1899, 12, 30)
CURRENT_YEAR = 2024
SHORT_MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct",
                "Nov", "Dec"]
LONG_MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August",
               "September", "October", "November", "December"]
SHORT_DAYS = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"]
LONG_DAYS = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"]


def day_value(y, m, d):
    return (datetime.date(y, m, d) - EPOCH).days


def value_of(y, m, d, hh=0, nn=0, ss=0, ms=0):
    day = day_value(y, m, d)
    frac = (((hh * 60 + nn) * 60 + ss) * 1000 + ms) / 86400000.0
    return day + frac if day >= 0 else day - frac


def parts_of(value):
    """Calendar parts of a value, rounded to the millisecond."""
    total = round(value * 86400000)  # halves to even
    day = total // 86400000 if total >= 0 else -((-total) // 86400000)  # toward zero
    ms = abs(total - day * 86400000)
    date = EPOCH + datetime.timedelta(days=day)
    dow = (date.isoweekday() % 7) + 1  # Sunday 1 .. Saturday 7
    return date, ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000, dow


def format_value(value, pattern):
    date, hh, nn, ss, ms, dow = parts_of(value)
    out = []
    i = 0
    last_letter = ""
    twelve = any(k in pattern.lower() for k in ("am/pm", "a/p"))
    while i < len(pattern):
        c = pattern[i]
        run = 1
        while i + run < len(pattern) and pattern[i + run] == c:
            run += 1
        low = c.lower()
        if c in "'\"":
            end = pattern.find(c, i + 1)
            end = len(pattern) if end < 0 else end
            out.append(pattern[i + 1:end])
            i = end + 1
            continue
        if pattern[i:i + 5].lower() == "am/pm":
            out.append(pattern[i + 3:i + 5] if hh >= 12 else pattern[i:i + 2])
            i += 5
            last_letter = "a"
            continue
        if low == "y":
            out.append("%02d" % (date.year % 100) if run <= 2 else "%04d" % date.year)
        elif low == "m" and last_letter == "h":
            out.append("%0*d" % (min(run, 2), nn))
        elif low == "m":
            out.append(["%d" % date.month, "%02d" % date.month, SHORT_MONTHS[date.month - 1],
                        LONG_MONTHS[date.month - 1]][min(run, 4) - 1])
        elif low == "d":
            out.append(["%d" % date.day, "%02d" % date.day, SHORT_DAYS[dow - 1],
                        LONG_DAYS[dow - 1]][min(run, 4) - 1])
        elif low == "h":
            h = hh
            if twelve:
                h = 12 if hh == 0 else (hh - 12 if hh > 12 else hh)
            out.append("%0*d" % (min(run, 2), h))
        elif low == "n":
            out.append("%0*d" % (min(run, 2), nn))
        elif low == "s":
            out.append("%0*d" % (min(run, 2), ss))
        elif low == "z":
            out.append("%d" % ms if run < 3 else "%03d" % ms)
        else:
            out.append(c * run)
        if low.isalpha():
            last_letter = low
        i += run
    return "".join(out)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        here, "..", "script", "data", "date_reference.txt")
    lines = ["# written by tests/tools/make_date_reference.py"]

    dates = [(1899, 12, 30), (1899, 12, 31), (1899, 12, 29), (1900, 1, 1), (1900, 2, 28),
             (1900, 3, 1), (1800, 1, 1), (1, 1, 1), (9999, 12, 31), (1970, 1, 1),
             (2000, 1, 1), (2000, 2, 29), (2024, 2, 29), (2038, 1, 19), (2100, 3, 1),
             (1582, 10, 15), (1600, 2, 29)]
    for y, m, d in dates:
        lines.append("day\t%d\t%d\t%d\t%d" % (y, m, d, day_value(y, m, d)))

    values = [0.0, 0.25, 0.5, 1.75, -0.5, -1.25, -2.999, 36526.75, 45351.999999,
              45351.9999999999, 2958465.5, -693593.0, 12345.678901, 45000.041666666664,
              0.0000115740740740741]
    for v in values:
        date, hh, nn, ss, ms, dow = parts_of(v)
        lines.append("decode\t%r\t%04d-%02d-%02d %02d:%02d:%02d.%03d\t%d"
                     % (v, date.year, date.month, date.day, hh, nn, ss, ms, dow))

    patterns = ["dd/mm/yyyy", "d/m/yy", "yyyy-mm-dd", "dddd d mmmm yyyy", "ddd dd mmm yy",
                "hh:nn:ss", "h:mm", "hh:mm am/pm", "'le' d 'de' mmmm", "yyyymmddhhnnss",
                "s.zzz", "\"at\" h", "dd.mm.yyyy hh:nn"]
    for v in [45351.604166666664, 0.0, 36525.999988425926, 45658.0416666667, -1.25,
              2958465.75]:
        for p in patterns:
            lines.append("format\t%r\t%s\t%s" % (v, p, format_value(v, p)))

    parses = [
        ("25/12/2023", value_of(2023, 12, 25)),
        ("25/12/2023 13:45", value_of(2023, 12, 25, 13, 45)),
        ("25/12/2023 1:05:09 PM", value_of(2023, 12, 25, 13, 5, 9)),
        ("25/12/2023 12:00 AM", value_of(2023, 12, 25, 0, 0)),
        ("1/2/03", value_of(2003, 2, 1)),
        ("1/2/80", value_of(1980, 2, 1)),
        ("1/2/74", value_of(1974, 2, 1)),
        ("1/2/73", value_of(2073, 2, 1)),
        ("1/2", value_of(CURRENT_YEAR, 2, 1)),
        (" 5 / 6 / 2024 ", value_of(2024, 6, 5)),
        ("29/02/2024", value_of(2024, 2, 29)),
        ("30/12/1899 06:00", value_of(1899, 12, 30, 6)),
        ("29/12/1899 06:00", value_of(1899, 12, 29, 6)),
        ("01/01/1800", value_of(1800, 1, 1)),
        ("12:30", value_of(1899, 12, 30, 12, 30)),
        ("23:59:59", value_of(1899, 12, 30, 23, 59, 59)),
        ("29/02/2023", None),
        ("31/4/2024", None),
        ("0/1/2000", None),
        ("25/13/2024", None),
        ("abc", None),
        ("", None),
        ("25-12-2023", None),
        ("24:00", None),
        ("13:00 PM", None),
    ]
    for text, value in parses:
        lines.append("parse\t%s\t%s" % (text, "ERROR" if value is None else repr(value)))

    with open(out, "w", encoding="ascii", newline="\n") as w:
        w.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
