#!/usr/bin/env python3
"""Rich texts written on Windows systems of other languages, for the rich-text reader.

Each case is a small RTF document whose text is stored as bytes of a Windows code page,
encoded here with Python's own codecs: \\'hh escapes for every byte from 0x80 (and, for a
double-byte page, some second bytes written as they stand), under a font table whose
\\fcharset and a header whose \\ansicpg decide the page:

  fcharset      the font's charset names the page (\\ansicpg says 1252)
  ansicpg       the font has no charset, or the default one (\\fcharset1): \\ansicpg
                names the page
  default       no \\ansicpg and no charset of its own: 1252
  unknown       \\ansicpg and \\fcharset that name no page: 1252
  mix_*         every document code page (none, 1250, 1251, 1252, 932) against every font
                charset (none, 0, 1, 128, 204, 238), as WordPad writes on Central European,
                Cyrillic and Japanese systems: the text of the font under test in the
                page that Windows reads it in (the charset's own page; 1252 for the
                Western charset 0; \\ansicpg, else 1252, for none and 1), and a last
                paragraph that goes on in a Western font (\\fcharset0), read in 1252
                whatever the document's page

For every case NAME, writes NAME.rtf and NAME.txt, the text expected on screen (UTF-8,
paragraphs joined by CR LF).

Usage: make_rtf_codepages.py FOLDER
"""
import os
import sys

# (name, \ansicpg or None, the font's \fcharset or None, Python codec, paragraphs)
CASES = [
    ("cyrillic_fcharset", 1252, 204, "cp1251", ["Привет мир", "Ёлка, щука, ЭЮЯ"]),
    ("cyrillic_ansicpg", 1251, 1, "cp1251", ["Съешь же ещё этих мягких булок"]),
    ("central_fcharset", 1252, 238, "cp1250", ["Příliš žluťoučký kůň úpěl ďábelské ódy"]),
    ("central_ansicpg", 1250, None, "cp1250", ["Zażółć gęślą jaźń"]),
    ("greek_fcharset", 1252, 161, "cp1253", ["Καλημέρα κόσμε"]),
    ("turkish_fcharset", 1252, 162, "cp1254", ["Işık ğüşöç İĞÜŞÖÇ"]),
    ("hebrew_fcharset", 1252, 177, "cp1255", ["שלום עולם"]),
    ("arabic_fcharset", 1252, 178, "cp1256", ["مرحبا بالعالم"]),
    ("baltic_fcharset", 1252, 186, "cp1257", ["Ąžuolas ėjo į šilą"]),
    ("thai_fcharset", 1252, 222, "cp874", ["ภาษาไทย สวัสดี"]),
    ("japanese_fcharset", 1252, 128, "cp932", ["日本語のテキスト", "ソフト表示、アイウ"]),
    ("japanese_ansicpg", 932, None, "cp932", ["漢字とかな、カナ"]),
    ("chinese_simplified", 936, 134, "gbk", ["简体中文，你好世界"]),
    ("korean", 949, 129, "cp949", ["한국어 텍스트, 안녕하세요"]),
    ("chinese_traditional", 950, 136, "cp950", ["繁體中文，歡迎光臨"]),
    ("western_default", None, None, "cp1252", ["Café crème à l'œuf, 20 €"]),
    ("unknown_pages", 99999, 99, "cp1252", ["Déjà vu"]),
]


def escape(data, double_byte):
    """RTF text for bytes: ASCII as it stands (\\, { and } escaped), every byte from 0x80
    as \\'hh; in a double-byte page the second byte of a pair is written as it stands
    when it is a letter, as Windows' own writers do."""
    out = []
    i = 0
    while i < len(data):
        b = data[i]
        if b >= 0x80:
            out.append("\\'%02x" % b)
            if double_byte and i + 1 < len(data):
                t = data[i + 1]
                if chr(t).isalpha() and t < 0x80:
                    out.append(chr(t))
                elif t in (0x5C, 0x7B, 0x7D):
                    out.append("\\" + chr(t))
                else:
                    out.append("\\'%02x" % t)
                i += 2
                continue
        elif b in (0x5C, 0x7B, 0x7D):
            out.append("\\" + chr(b))
        else:
            out.append(chr(b))
        i += 1
    return "".join(out)


def header(ansicpg, charset, fonts):
    """The document's start up to its font table: font 0 with `charset`, then `fonts`."""
    head = "{\\rtf1\\ansi"
    if ansicpg is not None:
        head += "\\ansicpg%d" % ansicpg
    head += "\\deff0{\\fonttbl{\\f0\\fnil"
    if charset is not None:
        head += "\\fcharset%d" % charset
    return head + fonts + "}\r\n\\uc1\\pard"


def document(ansicpg, charset, codec, paragraphs):
    double_byte = codec in ("cp932", "gbk", "cp949", "cp950")
    head = header(ansicpg, charset, " Body;}") + "\\f0\\fs20 "
    body = "\\par\r\n".join(escape(p.encode(codec), double_byte) for p in paragraphs)
    return (head + body + "}\r\n").encode("ascii")


# The page Windows reads a font's text in: the charset's own page, 1252 for the Western
# charset 0, the document's page for a font without one or with the default charset 1.
CHARSET_CODECS = {0: "cp1252", 128: "cp932", 204: "cp1251", 238: "cp1250"}
MIX_PAGES = [None, 1250, 1251, 1252, 932]
MIX_CHARSETS = [None, 0, 1, 128, 204, 238]
MIX_SAMPLES = ["Привет café", "Привет", "żółw naïve", "żółw", "naïve", "Järvi",
               "“curly” ‘quotes’", "日本語"]
MIX_WESTERN = "café naïve Järvi “curly” ‘quotes’"


def font_codec(ansicpg, charset):
    if charset in CHARSET_CODECS:
        return CHARSET_CODECS[charset]
    return "cp%d" % (ansicpg if ansicpg is not None else 1252)


def encodes(text, codec):
    try:
        text.encode(codec)
        return True
    except UnicodeEncodeError:
        return False


def mix_document(ansicpg, charset):
    """The document and its text: the samples that the font's page can hold, then the
    first of them again followed by the Western text in the Western font."""
    codec = font_codec(ansicpg, charset)
    head = header(ansicpg, charset, " Test;}{\\f1\\fswiss\\fcharset0 Western;}")
    paragraphs = [t for t in MIX_SAMPLES if encodes(t, codec)]
    double_byte = codec == "cp932"
    body = ["\\f0\\fs20 " + escape(t.encode(codec), double_byte) for t in paragraphs]
    # The last paragraph mixes the two fonts, as "Привет café" is written.
    body.append(body[0] + "\\f1  " + escape(MIX_WESTERN.encode("cp1252"), False))
    paragraphs.append(paragraphs[0] + " " + MIX_WESTERN)
    rtf = (head + "\\par\r\n".join(body) + "}\r\n").encode("ascii")
    return rtf, paragraphs


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    folder = argv[1]
    for name, ansicpg, charset, codec, paragraphs in CASES:
        with open(os.path.join(folder, name + ".rtf"), "wb") as f:
            f.write(document(ansicpg, charset, codec, paragraphs))
        with open(os.path.join(folder, name + ".txt"), "wb") as f:
            f.write("\r\n".join(paragraphs).encode("utf-8"))
    for ansicpg in MIX_PAGES:
        for charset in MIX_CHARSETS:
            name = "mix_cp%s_charset%s" % (ansicpg or "none", "none" if charset is None else charset)
            rtf, paragraphs = mix_document(ansicpg, charset)
            with open(os.path.join(folder, name + ".rtf"), "wb") as f:
                f.write(rtf)
            with open(os.path.join(folder, name + ".txt"), "wb") as f:
                f.write("\r\n".join(paragraphs).encode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
