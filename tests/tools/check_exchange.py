#!/usr/bin/python3
"""Checks the page messages and replies that "autorun --dump FOLDER" wrote.

Each NNNN.message is a page message as the session task handed it over and each
NNNN.reply the terminal's reply to it, both ending in the 32-bit sum of their other
bytes (least significant byte first). A message starts with its sequence number (int32,
least significant byte first), the protocol version (a length byte and the characters)
and the launch number (int32); the reply starts with the same three, echoed.

Prints "messages N replies M" when every file holds its sum and every reply echoes its
message; otherwise prints what is wrong and exits 1.

Usage: check_exchange.py FOLDER
"""
import os
import struct
import sys


def summed(path):
    data = open(path, "rb").read()
    if len(data) < 4:
        raise ValueError(f"{path}: {len(data)} bytes, no sum")
    body, (total,) = data[:-4], struct.unpack("<I", data[-4:])
    if sum(body) & 0xFFFFFFFF != total:
        raise ValueError(f"{path}: the sum does not match")
    return body


def identity(body, path):
    if len(body) < 5 or len(body) < 5 + body[4] + 4:
        raise ValueError(f"{path}: too short for its header")
    sequence = struct.unpack_from("<i", body, 0)[0]
    n = body[4]
    version = body[5:5 + n]
    launch = struct.unpack_from("<i", body, 5 + n)[0]
    return sequence, version, launch


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    folder = argv[1]
    names = sorted(os.listdir(folder))
    messages = [n for n in names if n.endswith(".message")]
    replies = 0
    try:
        for expected, name in enumerate(messages, start=1):
            number = name[:-len(".message")]
            if number != "%04d" % expected:
                raise ValueError(f"{name}: expected message {expected:04d}")
            message = identity(summed(os.path.join(folder, name)), name)
            reply_path = os.path.join(folder, number + ".reply")
            if not os.path.exists(reply_path):
                continue
            reply = identity(summed(reply_path), number + ".reply")
            if reply != message:
                raise ValueError(f"{number}.reply answers {reply}, not {message}")
            replies += 1
    except ValueError as error:
        print(error)
        return 1
    print(f"messages {len(messages)} replies {replies}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
