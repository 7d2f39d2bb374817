#!/usr/bin/env python3
"""Writes page files of version 788 for the tests, with a manifest of what was written.

The layout is taken from the documented page file format: a 66-byte header (the
counted string "B!!!", the version, 41 carried bytes, 18 element counts), then each
element array with only its used elements, the 24 page texts, the count bytes of
TimedItems, DelayItems, InfoItems and CodeLists before their arrays, the always
present time-intensity block, the rich texts (int16 count; per object 1,032 stored
bytes, an int32 length and the text), the name entries (int32 count, 1,029 bytes each),
the table of 256 int32 and the code lists.

Usage: make_pagefile.py CASE OUT.pag
Writes OUT.pag and OUT.pag.expect. Each manifest line is one of
  count ARRAY N              the element count the reader must report
  field ARRAY N FIELD VALUE  an integer field of element N after reading
  text ARRAY N FIELD HEX     a text field (Windows-1252 bytes in hexadecimal)
  pagetext I HEX             page text I
  rtf I KEEPWHOLE HEX        rich text I after reading (lines joined with CR LF)
  name I BYTE VALUE          stored byte of name entry I
  int32 I VALUE              entry I (0..255) of the int32 table
  size BYTES                 the file size
Values after reading take the reader's defaults (scale steps from the layout factor 0.1).
"""
import struct
import sys

SIGNATURE = bytes([4]) + b"B!!!"
VERSION = 788

# Header count byte of each array counted in the header.
HEADER_COUNT = {
    "TextItems": 48, "ScaleItems": 49, "ScaleCells": 50, "MediaItems": 51,
    "ScaleBlock": 52, "RetiredItems": 53, "TestItems": 54, "RankItems": 55,
    "CataBlocks": 56, "CataAttributes": 57, "CodeItems": 58, "LabelItems": 59,
    "VariableLabels": 60, "StringLabels": 61, "YesNoItems": 62, "ChronoItem": 63,
    "RoundRobinItem": 64, "TestSettings": 65,
}
SIZE = {
    "TextItems": 127, "MediaItems": 791, "LabelItems": 767, "VariableLabels": 766,
    "StringLabels": 766, "ScaleItems": 25, "ScaleCells": 20, "ScaleBlock": 10631,
    "TestItems": 20, "RoundRobinItem": 15, "RankItems": 15, "CataBlocks": 620,
    "CataAttributes": 31, "CodeItems": 769, "YesNoItems": 14, "ChronoItem": 766,
    "TestSettings": 13, "TimedItems": 115, "DelayItems": 766, "InfoItems": 1058,
    "CodeLists": 783,
}
# Arrays before the page texts, in file order.
HEAD_ORDER = ["TextItems", "MediaItems", "LabelItems", "VariableLabels", "StringLabels",
              "ScaleItems", "ScaleCells", "ScaleBlock", "TestItems", "RoundRobinItem",
              "RankItems", "CataBlocks", "CataAttributes", "CodeItems", "YesNoItems",
              "ChronoItem"]
TI_SIZE = 63265


class Element:
    def __init__(self, size):
        self.b = bytearray(size)

    def u8(self, off, v):
        self.b[off] = v & 0xFF
        return self

    def i16(self, off, v):
        struct.pack_into("<h", self.b, off, v)
        return self

    def i32(self, off, v):
        struct.pack_into("<i", self.b, off, v)
        return self

    def text(self, off, width, s):
        raw = s.encode("cp1252")[:width]
        self.b[off] = len(raw)
        self.b[off + 1:off + 1 + len(raw)] = raw
        return self


class Page:
    def __init__(self):
        self.arrays = {name: [] for name in SIZE}
        self.page_texts = [""] * 24
        self.ti = Element(TI_SIZE)
        self.rtf = []      # (stored Element, text bytes)
        self.names = []    # Element(1029)
        self.int32 = [0] * 256
        self.carried = bytes(41)

    def add(self, name):
        e = Element(SIZE[name])
        self.arrays[name].append(e)
        return e

    def bytes(self):
        head = bytearray(66)
        head[0:5] = SIGNATURE
        struct.pack_into("<h", head, 5, VERSION)
        head[7:48] = self.carried
        for name, off in HEADER_COUNT.items():
            head[off] = len(self.arrays.get(name, []))
        out = bytearray(head)
        for name in HEAD_ORDER:
            for e in self.arrays[name]:
                out += e.b
        for t in self.page_texts:
            out += Element(81).text(0, 80, t).b
        for e in self.arrays["TestSettings"]:
            out += e.b
        for name in ["TimedItems"]:
            out.append(len(self.arrays[name]))
            for e in self.arrays[name]:
                out += e.b
        out += self.ti.b
        out.append(len(self.arrays["DelayItems"]))
        for e in self.arrays["DelayItems"]:
            out += e.b
        out += struct.pack("<h", len(self.rtf))
        for stored, text in self.rtf:
            out += stored.b + struct.pack("<i", len(text)) + text
        out.append(len(self.arrays["InfoItems"]))
        for e in self.arrays["InfoItems"]:
            out += e.b
        out += struct.pack("<i", len(self.names))
        for e in self.names:
            out += e.b
        out += struct.pack("<256i", *self.int32)
        out.append(len(self.arrays["CodeLists"]))
        for e in self.arrays["CodeLists"]:
            out += e.b
        return bytes(out)


def hexs(s):
    return (s.encode("cp1252") if isinstance(s, str) else s).hex() or "-"


def case_empty(page, expect):
    for name in SIZE:
        expect.append(f"count {name} 0")


def case_full(page, expect):
    page.carried = bytes(range(1, 42))
    t = page.add("TextItems").u8(0, 12).u8(1, 3).u8(2, 24).u8(3, 1).i32(4, 0x00FF8040)
    t.text(8, 25, "Arial").text(34, 80, "Goûtez le produit").u8(115, 2)
    expect += ["field TextItems 1 GridColumn 12", "field TextItems 1 GridRow 3",
               "field TextItems 1 TextSize 24", "field TextItems 1 Style 1",
               f"field TextItems 1 Colour {0x00FF8040}", "field TextItems 1 ElementPageNo 2",
               f"text TextItems 1 FontName {hexs('Arial')}",
               f"text TextItems 1 Text {hexs('Goûtez le produit')}"]
    page.add("TextItems").text(34, 80, "second")
    expect.append(f"text TextItems 2 Text {hexs('second')}")

    m = page.add("MediaItems").u8(31, 3).u8(782, 1)
    for k, (c, r, p) in enumerate([(5, 6, 1), (15, 6, 1), (25, 6, 2)], start=1):
        m.u8(31 + k, c).u8(281 + k, r).u8(531 + k, p)
    expect += ["field MediaItems 1 EntryCount 3", "field MediaItems 1 DropLast 1",
               "field MediaItems 1 EntryColumn.2 15", "field MediaItems 1 EntryPage.3 2",
               "field MediaItems 1 EntryRow.1 6"]

    page.add("LabelItems").u8(2, 1).u8(3, 1).u8(5, 1).u8(6, 2).u8(7, 40).u8(258, 9).u8(757, 1)
    expect += ["field LabelItems 1 PanelistLabel 1", "field LabelItems 1 SelectionIndex 1",
               "field LabelItems 1 EntryColumn.1 40", "field LabelItems 1 EntryRow.2 9",
               "field LabelItems 1 DropLast 1"]
    page.add("VariableLabels").u8(3, 1).u8(4, 1).u8(5, 7).u8(755, 1)
    expect += ["field VariableLabels 1 TableText 1", "field VariableLabels 1 EntryColumn.1 7",
               "field VariableLabels 1 DropLast 1"]
    page.add("StringLabels").u8(4, 2).u8(7, 1).u8(8, 1).u8(15, 70).u8(265, 25).u8(515, 1)
    expect += ["field StringLabels 1 LabelKind 2", "field StringLabels 1 DropLast 1",
               "field StringLabels 1 EntryColumn.1 70", "field StringLabels 1 EntryRow.1 25"]

    page.add("ScaleItems").u8(0, 3).u8(1, 10).u8(4, 1).u8(5, 1).i16(6, -5).i16(8, 120)
    page.arrays["ScaleItems"][0].i16(10, 7).u8(12, 5).u8(16, 1).u8(17, 1).u8(18, 0)
    page.add("ScaleItems").u8(18, 33)
    expect += ["field ScaleItems 1 GridColumn 3", "field ScaleItems 1 LowerLimit -5",
               "field ScaleItems 1 UpperLimit 120", "field ScaleItems 1 CategoryCount 7",
               "field ScaleItems 1 ScaleKind 5", "field ScaleItems 1 ScaleStep 10",
               "field ScaleItems 2 ScaleStep 33"]
    page.add("ScaleCells").u8(0, 4).u8(2, 9).u8(4, 2).i16(5, -100).i16(7, 300)
    expect += ["field ScaleCells 1 CategoryCount 9", "field ScaleCells 1 LowerLimit -100",
               "field ScaleCells 1 UpperLimit 300"]

    b = page.add("ScaleBlock").u8(2, 4).u8(6, ord("P")).u8(8, 2).u8(258, 3).u8(509, 6)
    b.i16(511, 0).i16(513, 100).u8(518, ord("2")).u8(525, 11).u8(529, 17).u8(5529 + 4999, 99)
    b.u8(10534, 2).i16(10565, -7).u8(10567, 1).u8(10557, 0)
    expect += ["field ScaleBlock 1 AttributeCount 4", f"field ScaleBlock 1 LayoutStyle {ord('P')}",
               "field ScaleBlock 1 RowTable.1 2", "field ScaleBlock 1 ColumnTable.1 3",
               "field ScaleBlock 1 ProductCount 6", "field ScaleBlock 1 UpperLimit 100",
               "field ScaleBlock 1 BlockKind 11", "field ScaleBlock 1 Cell.1 17",
               "field ScaleBlock 1 SecondCell.5000 99", "field ScaleBlock 1 GroupCount 2",
               "field ScaleBlock 1 DefaultAnswer -7", "field ScaleBlock 1 Step 10"]
    # A scale type above "1" with no default duration takes the time-intensity byte 1.
    page.ti.u8(0, 1).u8(1, 45).u8(2, 3).i16(3, 250).i16(3 + 2 * 249, -2)
    page.ti.text(503, 250, "Sucré").text(503 + 251 * 249, 250, "!W00E9")
    page.ti.i16(63253, 500).i16(63255, 0).u8(63260, 1)
    expect += ["field TimeIntensityBlock 1 DefaultDuration 45",
               "field TimeIntensityBlock 1 SamplingInterval 500",
               "field TimeIntensityBlock 1 AttributeValue.1 250",
               "field TimeIntensityBlock 1 AttributeValue.250 -2",
               "field TimeIntensityBlock 1 IgnoreAttributeDurations 1",
               f"text TimeIntensityBlock 1 AttributeText.1 {hexs('Sucré')}",
               f"text TimeIntensityBlock 1 AttributeText.250 {hexs('!W00E9')}"]

    page.add("TestItems").u8(1, 2).u8(2, 3).u8(3, 30).u8(5, 1).u8(6, 255)
    expect += ["field TestItems 1 SampleCount 3", "field TestItems 1 TestForm 30",
               "field TestItems 1 TestKind 255"]
    page.add("RoundRobinItem").u8(1, 4).u8(3, 2)
    expect += ["field RoundRobinItem 1 SampleCount 4", "field RoundRobinItem 1 ElementPageNo 2"]
    page.add("RankItems").u8(1, 5).u8(2, ord("O")).u8(3, 1)
    expect += ["field RankItems 1 ProductCount 5", "field RankItems 1 ElementPageNo 1"]
    # Byte 14 (classes) set clears byte 9 on reading.
    page.add("CataBlocks").u8(1, 8).u8(5, 2).u8(9, 1).i16(10, 3).u8(13, 2).u8(14, 1)
    page.arrays["CataBlocks"][0].u8(17, 4).u8(19, 11).u8(270, 2).i16(532, 77)
    page.add("CataBlocks").u8(9, 1).i16(532, 12)
    expect += ["field CataBlocks 1 RowCount 8", "field CataBlocks 1 ReverseNumbering 0",
               "field CataBlocks 1 DefaultAnswer 3", "field CataBlocks 1 Mode 2",
               "field CataBlocks 1 EntryColumn.1 11", "field CataBlocks 1 EntryPage.2 2",
               "field CataBlocks 1 AttributeCount 77", "field CataBlocks 2 ReverseNumbering 1",
               "field CataBlocks 2 AttributeCount 12"]
    page.add("CataAttributes").u8(1, 6).u8(2, 10).u8(4, 3).u8(13, 8).u8(16, 2).u8(20, 1)
    expect += ["field CataAttributes 1 ChoiceCount 6", "field CataAttributes 1 ColumnSize.1 3",
               "field CataAttributes 1 ColumnSize.10 8", "field CataAttributes 1 TwoByteAnswers 1"]
    page.add("CodeItems").u8(3, 4).u8(4, 2).u8(6, ord("O")).u8(13, 20).u8(264, 7)
    page.arrays["CodeItems"][0].u8(514, 3).u8(763, 40).u8(764, 1)
    expect += ["field CodeItems 1 EntryCount 2", f"field CodeItems 1 Sent {ord('O')}",
               "field CodeItems 1 EntryColumn.1 20", "field CodeItems 1 EntryRow.2 7",
               "field CodeItems 1 EntryPage.2 3", "field CodeItems 1 AnswerLength 40",
               "field CodeItems 1 AnswerKind 1"]
    page.add("YesNoItems").u8(2, 3)
    expect.append("field YesNoItems 1 ElementPageNo 3")
    page.add("ChronoItem").u8(4, 1).u8(5, 60).u8(755, 1)
    expect += ["field ChronoItem 1 EntryColumn.1 60", "field ChronoItem 1 DropLast 1"]
    page.page_texts[0] = "Titre"
    page.page_texts[23] = "x" * 80
    expect += [f"pagetext 1 {hexs('Titre')}", f"pagetext 24 {hexs('x' * 80)}",
               "pagetext 2 -"]
    page.add("TestSettings").u8(0, 9).u8(2, 1)
    expect += ["field TestSettings 1 FirstTestNumber 9", "field TestSettings 1 Reminder 1"]
    ti = page.add("TimedItems").u8(4, 2).i16(6, 0).i16(8, 10).i16(10, 11).u8(12, 10)
    ti.u8(15, 30).u8(16, 2).u8(17, 5).u8(21, 25).text(22, 15, "début").text(86, 15, "fin")
    ti.i16(102, 250)
    expect += ["field TimedItems 1 Duration 30", "field TimedItems 1 StartOffset 2",
               "field TimedItems 1 StagedStart.1 5", "field TimedItems 1 StagedStart.5 25",
               "field TimedItems 1 SamplingInterval 250", "field TimedItems 1 HighValue 10",
               f"text TimedItems 1 StagedText.1 {hexs('début')}",
               f"text TimedItems 1 StagedText.5 {hexs('fin')}"]
    page.add("DelayItems").i16(3, 90).u8(5, 1).u8(6, 3).u8(761, 1)
    page.add("DelayItems").i16(3, -1)
    expect += ["field DelayItems 1 Delay 90", "field DelayItems 1 EntryColumn.1 3",
               "field DelayItems 1 DropLast 1", "field DelayItems 2 Delay -1"]
    inf = page.add("InfoItems").u8(5, 2).u8(7, 3).text(41, 255, "PRODUIT").u8(308, 12)
    inf.u8(808, 2)
    expect += ["field InfoItems 1 InfoKind 3", "field InfoItems 1 EntryColumn.2 12",
               "field InfoItems 1 EntryPage.2 2", f"text InfoItems 1 ColumnName {hexs('PRODUIT')}"]
    page.add("CodeLists").u8(11, 4).u8(12, 1).u8(512 + 3, 2).u8(762, 1)
    expect += ["field CodeLists 1 EntryCount 4", "field CodeLists 1 EntryPage.4 2",
               "field CodeLists 1 DropLast 1"]
    n = Element(1029)
    n.b[0] = 7
    n.b[1028] = 200
    page.names.append(n)
    page.names.append(Element(1029))
    expect += ["name 1 0 7", "name 1 1028 200", "name 2 0 0"]
    page.int32[0] = 3
    page.int32[255] = -123456
    expect += ["int32 0 3", "int32 255 -123456", "int32 1 0"]
    counts = {"TextItems": 2, "MediaItems": 1, "LabelItems": 1, "VariableLabels": 1,
              "StringLabels": 1, "ScaleItems": 2, "ScaleCells": 1, "ScaleBlock": 1,
              "TestItems": 1, "RoundRobinItem": 1, "RankItems": 1, "CataBlocks": 2,
              "CataAttributes": 1, "CodeItems": 1, "YesNoItems": 1, "ChronoItem": 1,
              "TestSettings": 1, "TimedItems": 1, "DelayItems": 2, "InfoItems": 1,
              "CodeLists": 1, "NameEntries": 2}
    expect += [f"count {k} {v}" for k, v in counts.items()]


def case_rtf(page, expect):
    def rtf(keep, text):
        s = Element(1032).u8(2, 1).u8(3, 1).u8(6, 2).u8(7, 3).u8(259, 4).u8(759, keep)
        s.text(776, 255, "00E9")
        page.rtf.append((s, text))
    rtf(0, b"{\\rtf1 {\\b gras}\\par}\r\nreste apres")
    rtf(1, b"{\\rtf1 a}\r\nsuite")
    rtf(0, b"")                      # dropped: empty text
    rtf(0, b"{\\rtf1 {never closed")  # no balancing brace: all kept
    rtf(0, b"{a\x00}b{c}")            # the zero byte ends the group
    # Kept objects in order; each text as the record gives it (lines ended by CR LF).
    kept = [(0, b"{\\rtf1 {\\b gras}\\par}\r\n"), (1, b"{\\rtf1 a}\r\nsuite\r\n"),
            (0, b"{\\rtf1 {never closed\r\n"), (0, b"{a\x00\r\n")]
    expect.append(f"count RtfObjects {len(kept)}")
    for i, (keep, text) in enumerate(kept, start=1):
        expect.append(f"rtf {i} {keep} {text.hex()}")
    expect.append("field RtfObjects 1 EntryColumn.1 3")
    expect.append("field RtfObjects 1 EntryRow.3 4")
    expect.append(f"text RtfObjects 1 HexText {hexs('00E9')}")


CASES = {"empty": case_empty, "full": case_full, "rtf": case_rtf}


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in CASES:
        sys.exit(f"usage: {sys.argv[0]} {{{','.join(CASES)}}} OUT")
    page = Page()
    expect = []
    CASES[sys.argv[1]](page, expect)
    data = page.bytes()
    expect.append(f"size {len(data)}")
    with open(sys.argv[2], "wb") as f:
        f.write(data)
    with open(sys.argv[2] + ".expect", "w", encoding="ascii") as f:
        f.write("\n".join(expect) + "\n")


if __name__ == "__main__":
    main()
