#!/usr/bin/env python3
"""Page messages with every element kind, and the page reply the terminal owes each.

Written from the description of the page message (header, body sections in order, wire
forms) and of the page reply (items 1 to 10, the agreements between the page sender and
the reply reader). Standard library only.

    page_messages.py OUTPUT_DIR

writes, for each page NAME, NAME.msg (the message as the page sender writes it, without
the channel's sum) and NAME.reply (the reply for the page shown with the answers the
message brings, page number = the start screen, without the sum FinishSend appends),
given the reply header values of REPLY_HEADER below.
"""
import os
import struct
import sys

VERSION = b"2.51A"
SEQUENCE = 987654321
LAUNCH = -1
MS_ON_PAGE = 2500
TERMINAL_NUMBER = 0


class W:
    """Message or reply bytes, one wire form at a time."""

    def __init__(self):
        self.b = bytearray()

    def byte(self, *values):
        for v in values:
            self.b.append(v & 0xFF)
        return self

    def chars(self, text):
        self.b += text.encode("cp1252")
        return self

    def short(self, text):
        data = text.encode("cp1252")
        self.byte(len(data))
        self.b += data
        return self

    def wide(self, text):
        units = text.encode("utf-16-le")
        n = min(len(units) // 2, 255)
        self.byte(n)
        self.b += units[: 2 * n]
        return self

    def int32(self, v):
        self.b += struct.pack("<i", v)
        return self

    def hi128(self, v):
        return self.byte(v // 128, v % 128)

    def hi256(self, v):
        return self.byte((v >> 8) & 0xFF, v & 0xFF)

    def lo256(self, v):
        return self.byte(v & 0xFF, (v >> 8) & 0xFF)

    def half(self, v):  # count div 2, count mod 2
        return self.byte(v // 2, v % 2)


def count_commas(path):
    return -1 if path == "" else path.count(",")


def hierarchy_order(paths):
    """Present indexes in hierarchy order (the rules of BuildAttributeTree)."""
    placed = [False] * len(paths)
    order = []

    def place(i):
        placed[i] = True
        order.append(i)

    def left():
        return len(order) < len(paths)

    def has_prefix(path, prefix):
        return path.startswith(prefix) and (len(path) == len(prefix) or path[len(prefix)] == ",")

    def build(prefix, level):
        for i, path in enumerate(paths):
            if placed[i] or count_commas(path) != level or not has_prefix(path, prefix):
                continue
            place(i)
            if len(path) > len(prefix):
                for deeper in range(level + 1, 6):
                    if not left():
                        break
                    build(path, deeper)

    for i, path in enumerate(paths):
        if path == "":
            place(i)
    while left():
        first = placed.index(False)
        top = paths[first].split(",")[0]
        for level in range(6):
            if not left():
                break
            build(top, level)
    i = 0
    while i + 1 < len(order):
        here = paths[order[i]]
        if paths[order[i + 1]] != here:
            for j in range(i + 2, len(order)):
                if paths[order[j]] == here:
                    order.insert(i + 1, order.pop(j))
                    break
        i += 1
    return order


def samples(duration, offset, interval):
    if interval == 0:
        return 0
    q = (duration - offset) * 1000 / interval
    n = round(q) + 1  # Python rounds halves to even
    return max(n, 0)


class Page:
    """One page message and the reply to it, built section by section."""

    def __init__(self):
        self.m = W()
        self.large = True
        self.start_page = 1
        # Reply parts, filled as the sections are written.
        self.scale_answers = []
        self.cell_answers = []
        self.block = W()
        self.tests = W()
        self.round_robin = W()
        self.ranks = W()
        self.cata = W()
        self.lists = W()
        self.entries = W()
        self.buttons = []
        self.yes_no = []
        self.order = 0
        self.timed = W()

    def header(self, mode=0):
        m = self.m
        m.int32(SEQUENCE).short("2.51A").int32(LAUNCH).short("C:\\SESSIONS\\TASTE.SEA")
        m.chars("0").byte(0).short("").byte(0).byte(1).hi128(0)
        m.byte(0, 10, 0, 3, 0, 3).byte(0).byte(mode)

    def start(self, texts):
        m = self.m
        for k in range(24):
            m.short(texts[k] if k < len(texts) else "")
        m.byte(self.start_page)
        for text in ["YES ", " NO ", "Certainly yes", "Certainly no", "Maybe yes", "Maybe no",
                     "Same", "Different"]:
            m.wide(text)
        m.byte(0xCD, 0xCC, 0xCC, 0x3D)
        m.int32(0x00FFEEDD)
        for page in range(255):
            m.int32(0x0000FF if page == 0 else 0)
        m.chars("8").byte(0)
        for text in [" WARNING ", "You must answer to all questions", "Axis", "Group",
                     "Groups", "New mark", "Delete mark", "New caption ?", "Reset",
                     "New caption", "Axis name", "Mini", "Maxi", "Name/Comment"]:
            m.wide(text)
        for _ in range(9):
            m.wide("")
        m.byte(3).chars("   ")

    def reply(self):
        r = W()
        r.int32(SEQUENCE).short("2.51A").int32(LAUNCH).int32(MS_ON_PAGE)
        r.byte(self.start_page)
        r.byte(*self.scale_answers).byte(*self.cell_answers)
        r.b += self.block.b
        for part in (self.tests, self.round_robin, self.ranks, self.cata, self.lists,
                     self.entries):
            r.b += part.b
        r.byte(*self.buttons).byte(*self.yes_no).byte(self.order)
        r.b += self.timed.b
        return bytes(r.b)


def items_section(p, scale_answers=(0, 57)):
    m = p.m
    # Text items: font spec, column, row, text, page.
    m.byte(2)
    m.byte(12, 1).int32(0x000080).short("Arial").byte(10, 3).short("Question 1").byte(1)
    m.byte(9, 0).int32(0).short("Tahoma").byte(10, 5).short("Note").byte(0)
    # Product-information items: font, size, placements, kind, fit, one text each.
    m.byte(1).byte(10, 0).int32(0).short("Arial").byte(20, 2)
    m.byte(2).byte(5, 5).byte(8, 9).byte(1, 1).byte(6, 0)
    m.wide("1").wide("2")
    # Product codes: three letters, column, row, code text, page.
    m.byte(2)
    for column in (30, 40):
        m.chars("NON").byte(column, 12).short("R%02d" % column).byte(1)
    # Scales: the second has a range.
    m.byte(2)
    m.byte(10, 14, 5, 9, 10, 0, ord("O"), 1).byte(0, 9, 0).byte(10).byte(scale_answers[0])
    m.byte(10, 16, 30, 0, 1, 0, 0, 1).byte(2, 10, 1).lo256(-10).lo256(10).byte(10)
    m.byte(scale_answers[1])
    p.scale_answers += list(scale_answers)
    # Scale cells.
    m.byte(1).byte(20, 18, 30, 0, 1).byte(44)
    p.cell_answers.append(44)
    # Pair items: never sent.
    m.byte(0)


def tests_section(p):
    m = p.m
    m.byte(3)
    # Two-choice test answered 1.
    m.byte(2, 30, 8, ord("O"), 1).byte(1, 0).byte(0).chars("A01").chars("A02")
    p.tests.byte(1, 0)
    # Choose two of three: the second and third chosen.
    m.byte(3, 2, 9, ord("O"), 1).byte(2)
    for code, chosen in (("B01", 0), ("B02", 1), ("B03", 1)):
        m.chars(code).byte(chosen)
    p.tests.byte(2, 2, 3)
    # Kind sent as a blank (32): a byte per code as well.
    m.byte(2, 32, 10, 0, 2).byte(0).chars("C01").byte(0).chars("C02").byte(1)
    p.tests.byte(1, 2)
    # Round robin of 3 samples: 3 pairs.
    m.byte(1).byte(3, 11, ord("O"), 2)
    for pair, answer in enumerate((1, 2, 0)):
        m.chars("D%02d" % pair).chars("E%02d" % pair).byte(answer)
        p.round_robin.byte(answer)
    # Rankings.
    m.byte(1).byte(3, 13, ord("O"), 2, 0, 0, 0)
    for code, rank in (("F01", 2), ("F02", 3), ("F03", 1)):
        m.chars(code).byte(rank)
        p.ranks.byte(rank)
    # Rich-text blocks: count high first, placements with rows as sent.
    m.hi256(1).byte(1).byte(2, 20, 1).byte(60, 4, 1).wide("Comments").byte(0, 1)
    text = b"{\\rtf1\\ansi hello}\r\n"
    m.int32(len(text))
    m.b += text


def cata_section(p):
    m = p.m
    m.byte(2)
    # Block 1: four items with a hierarchy on tab sheets, two questions with presets.
    paths = ["B", "A", "A,x", "B,y"]
    m.hi256(4).byte(3, 0, 0)
    m.byte(2).byte(6, 16).byte(0).byte(1, 2)
    m.byte(1).byte(0, 1, 0, 0)
    m.byte(ord(" ")).chars("Q01").chars("Q02").byte(1)
    for i, path in enumerate(paths):
        m.byte(0).wide("item %d" % (i + 1)).wide(path).wide("grp").wide("h").wide("").wide("").wide("")
    presets = [[4, 1], [3]]
    for row in presets:
        m.byte(len(row) // 256, len(row) % 256)
        for item in row:
            m.hi256(item)
    order = hierarchy_order(paths)  # message number of the item at each position
    for row in presets:
        codes = [order[k] + 1 for k in range(len(order)) if order[k] + 1 in row]
        p.cata.hi256(len(codes))
        for code in codes:
            p.cata.hi256(code)
    # Block 2: a 2 x 2 table; its items are the cells, presets name cells.
    m.hi256(4).byte(1, 0, 2).byte(2, 0, 0)
    m.byte(1).byte(20).byte(0).byte(2)
    m.byte(0).byte(ord("N")).chars("Q03").byte(2)
    for text in ("row 1", "row 2", "col 1", "col 2"):
        m.byte(0).wide(text).wide("").wide("").wide("").wide("")
    m.byte(0, 2).hi256(4).hi256(2)
    p.cata.hi256(2).hi256(2).hi256(4)


def choice_list_section(p, mode=0, hierarchy=False, presets=((5, 2, 9), ())):
    m = p.m
    names = ["pear", "Apple", "fig", "kiwi", "Date"]
    paths = ["Fruit", "", "Fruit,soft", "", "Fruit"]
    m.byte(1).hi256(len(names)).half(3).byte(22).half(1).byte(2)
    if hierarchy:
        m.byte(1, 0, 0, 3)
    else:
        m.byte(0)
    m.byte(mode)
    for size in (3, 2, 0, 0, 0, 0, 0, 0, 0, 0):
        m.byte(size)
    for name, path in zip(names, paths):
        m.wide(name)
        if hierarchy:
            m.wide(path)
    positions = list(range(len(names)))
    if mode > 1:
        keys = [n.upper() for n in names]
        for i in range(len(keys) - 1):
            for j in range(i + 1, len(keys)):
                if keys[i] > keys[j]:
                    keys[i], keys[j] = keys[j], keys[i]
                    positions[i], positions[j] = positions[j], positions[i]
    if hierarchy:
        order = hierarchy_order([paths[k] for k in positions])
        positions = [positions[k] for k in order]
    item_order = [k + 1 for k in positions]
    products = ["P01", "P02"]
    m.half(len(products)).byte(0).byte(ord(" "))
    for code in products:
        m.chars(code)
    for row in presets:
        m.half(len(row)).byte(*row)
    for row in presets:
        if mode == 0:
            codes = [code for code in item_order if code in row]
            p.lists.half(len(codes)).byte(*codes)
        else:
            p.lists.byte(0, 1).hi256(0)


def entries_section(p):
    m = p.m
    m.hi256(3)
    # Single-byte text of 2 x 4 characters holding "ok".
    m.byte(5, 21, 1, 4, 2, 0).byte(0, 1, 0, 0, 0).byte(2).chars("ok      ")
    p.entries.byte(2).chars("ok      ")
    # Wide text of 3 characters holding "é".
    m.byte(5, 22, 1, 3, 1, 1).byte(0, 0, 0, 1, 0).byte(1).byte(0xE9, 0, 0, 0, 0, 0)
    p.entries.wide("\u00e9").byte(0, 0, 0, 0)
    # Rich-text comment: the text it brings (two lines), the same text object in the reply.
    comment = "first\r\nsecond\r\n"
    m.byte(5, 23, 1, 40, 3, 2).byte(0, 0, 0, 0, 0).int32(len(comment)).chars(comment)
    p.entries.int32(len(comment)).chars(comment)


def labels_section(p):
    m = p.m
    m.byte(1).byte(1).byte(2, 2, 1).wide("\u00e9tiquette")
    m.byte(1).byte(1).byte(78, 2, 0).wide("V")
    # Command buttons: a check box ticked, a next-page button, a go-to-page button.
    m.byte(3)
    m.byte(1).byte(3, 24, 1).byte(0).wide("box").byte(1)
    m.byte(1).byte(70, 25, 0).byte(2).wide("  Next page    ").byte(0)
    m.byte(1).byte(60, 25, 1).byte(8).byte(129, 1, 0).wide("again").byte(0)
    p.buttons += [1, 0, 0]
    # Yes/no items.
    m.byte(2).byte(19, ord("O"), 1, 1).byte(20, 0, 1, 2)
    p.yes_no += [1, 2]
    # Media.
    m.byte(1).byte(1).byte(60, 3, 1).byte(10, 8, 0, 1).short("sound.wav")
    # Answer order: 66 is kept as 2.
    m.byte(66)
    p.order = 2
    # Chronometer: counts, columns, rows, mode, pages.
    m.byte(1).byte(1).byte(75).byte(2).byte(1).byte(1)
    # Minimum display time.
    m.byte(1).byte(1).byte(70, 26, 1).hi128(20).byte(0, 0, 1, 1, 0)


def timed_section(p, items):
    m = p.m
    m.byte(len(items))
    for duration, offset, interval, values in items:
        m.byte(10, 17, 40, 1, 0, ord("O"), 1, 0, duration, offset)
        for stage in range(5):
            m.byte(stage * 2).short("s%d" % stage)
        m.hi128(interval)
        n = samples(duration, offset, interval)
        sent = (values + [0] * n)[:n]
        m.byte(*sent)
        p.timed.byte(*sent)


def code_lists_section(p):
    p.m.byte(1).byte(1).byte(4, 4, 1).byte(20, 5).int32(0x00FF00).int32(-1)


def profile_attribute(m, name, scale, rich=False, path=None, duration=None):
    if rich:
        text = b"{\\rtf1 " + name.encode() + b"}"
        m.byte(1).int32(len(text))
        m.b += text
        m.hi256(12)
    else:
        m.byte(0).wide(name)
    m.short(scale).byte(ord(" ")).wide("low").wide("mid").wide("high").short("").wide("help")
    for line in ("l1", "", "", "l4"):
        m.wide(line)
    m.lo256(0).lo256(0)
    if path is not None:
        m.wide(path)
    if duration is not None:
        m.hi256(duration)


def profile_head(m, kind, type_byte, products, attributes, cells=1, option5=0, option6=0):
    m.byte(1).byte(0)
    m.byte(kind, 1, cells, 20, 0, type_byte, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0)
    m.byte(products, attributes, option5, option6)
    m.byte(products).b += bytes(249)
    m.byte(attributes).b += bytes(249)
    m.byte(ord("P"), 0, ord("O"))
    m.byte(*([1] * cells)).byte(*([6] * cells))


def profile_page():
    """A profile of numeric (type 4) scales, every other section filled."""
    p = Page()
    p.header()
    p.start(["Profile", "of two products"])
    items_section(p)
    m = p.m
    # Scale block: 2 products x 3 attributes; the second has its own rated scale, the
    # third is shown as rich text; answers already given come back.
    profile_head(m, 0, 4, 2, 3, option5=7, option6=8)
    m.byte(2, 1)
    m.chars("P01").chars("P02").byte(0)
    profile_attribute(m, "sweet", "")
    profile_attribute(m, "bitter", "3/0/100")
    profile_attribute(m, "salty", "", rich=True)
    answers = {(0, 0): (0x40, 0x05), (0, 1): (61,), (0, 2): (0, 0), (1, 0): (0, 0), (1, 1): (0,),
               (1, 2): (0x80, 0x11)}
    for product in range(2):
        for attribute in range(3):
            m.byte(*answers[(product, attribute)])
    m.byte(0, 0, 0).lo256(0).lo256(0)
    p.block.byte(7, 8, 2, 1)
    for product in range(2):
        for attribute in range(3):
            p.block.byte(*answers[(product, attribute)])
    tests_section(p)
    cata_section(p)
    choice_list_section(p)
    entries_section(p)
    labels_section(p)
    timed_section(p, [(2, 0, 1000, [5, 6]), (1, 1, 0, [])])
    code_lists_section(p)
    return p


def time_intensity_page():
    """Time-intensity: 2 products x 2 attributes, each with its own duration."""
    p = Page()
    p.header()
    p.start(["Time-intensity"])
    m = p.m
    m.byte(0, 0, 0, 0, 0, 0)  # text, information, code items, scales, cells, pairs
    profile_head(m, 0, 50 + 128, 2, 2)
    m.byte(0, 0).chars("T01").chars("T02").byte(0)
    profile_attribute(m, "intensity", "", duration=12)
    profile_attribute(m, "persistence", "", duration=9)
    m.byte(0, 0, 0).lo256(0).lo256(0)
    m.byte(11).hi256(2).byte(1).hi256(10).byte(0)
    for stage in range(250):
        m.hi128(stage % 3).wide("go" if stage == 0 else "")
    m.hi128(500)
    m.byte(0)  # no recording made before
    p.block.byte(0, 0, 0, 0)
    p.block.byte(*([0] * (4 * samples(10, 0, 500))))
    m.byte(0, 0, 0).hi256(0)  # tests, round robin, rankings, rich texts
    m.byte(0, 0).hi256(0).byte(0, 0)  # blocks, list, inputs, labels
    m.byte(0, 0, 0, 0, 0)  # buttons, yes/no, media, order, chronometer
    m.byte(0)  # minimum display times
    timed_section(p, [(3, 1, 400, [9])])
    m.byte(0)
    return p


def napping_page():
    """A napping sheet with product pictures, groups and names; a choice list in hierarchy order."""
    p = Page()
    p.header()
    p.start(["Napping"])
    m = p.m
    m.byte(0, 0, 0, 0, 0, 0)
    m.byte(1).byte(1).byte(3, 2).byte(1)
    for product, picture in enumerate(("a.jpg", "", "c.png")):
        m.chars("N%02d" % product).short(picture)
    m.byte(1, ord("O"), 1, 0, 2)
    m.byte(1, 1, 1, 1, 1, 1, 0, 0)
    m.hi256(0).hi256(100).hi256(0xFFF6).hi256(10)
    m.byte(0)  # nothing left on the sheet before
    p.block.byte(0, 0, 0, 0).byte(*([0] * 6)).byte(0, 0, 0)
    p.block.hi256(0).hi256(100).wide("Axis 1").hi256(0xFFF6).hi256(10).wide("Axis 2")
    p.block.wide("Group 1").wide("Group 2")
    p.block.wide("").wide("").wide("")
    p.block.byte(0)  # no mark written on the sheet
    m.byte(0, 0, 0).hi256(0)
    m.byte(0)
    choice_list_section(p, mode=0, hierarchy=True, presets=((3, 4), (1,)))
    m.hi256(0).byte(0, 0)
    m.byte(0, 0, 0, 0, 0, 0, 0, 0)
    return p


def intensity_page():
    """Attribute-intensity section on tab sheets: attributes reordered by their paths."""
    p = Page()
    p.header()
    p.start(["Intensity"])
    m = p.m
    m.byte(0, 0, 0, 0, 0, 0)
    attributes = [("crisp", "B", ""), ("soft", "A", "4/0/10"), ("chewy", "A,x", ""),
                  ("plain", "", ""), ("hard", "B,y", "")]
    profile_head(m, 11, 1, 2, len(attributes))
    m.byte(3, 0, 0, 0, 1, 0)
    m.byte(0, 0).chars("I01").chars("I02").byte(0)
    for name, path, scale in attributes:
        profile_attribute(m, name, scale, path=path)
    given = [[10, 0, 20, 0, 0, 30], [0, 0x40, 0x07, 0, 0, 0]]
    for row in given:
        m.byte(*row)
    m.byte(0, 0, 0).lo256(0).lo256(0)
    p.block.byte(0, 0, 0, 0)
    for row in given:
        p.block.byte(*row)  # message order, whatever the positions
    m.byte(0, 0, 0).hi256(0)
    m.byte(0, 0).hi256(0).byte(0, 0)
    m.byte(0, 0, 0, 0, 0, 0, 0, 0)
    return p


PAGES = {
    "profile": profile_page,
    "time_intensity": time_intensity_page,
    "napping": napping_page,
    "intensity": intensity_page,
}


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, make in PAGES.items():
        page = make()
        with open(os.path.join(out, name + ".msg"), "wb") as f:
            f.write(bytes(page.m.b))
        with open(os.path.join(out, name + ".reply"), "wb") as f:
            f.write(page.reply())


if __name__ == "__main__":
    main()
