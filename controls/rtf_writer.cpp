// The RTF writer: the plain RTF of a comment answer, 7-bit ASCII.
#include <string>

#include "controls/rtf_document.h"
#include "platform/codepage.h"
#include "platform/cp1252.h"

namespace vorn::controls {

namespace {

// No delimiter follows the number, so what the caller appends next must not begin with a digit,
// which a reader would take as part of the value, nor with a space that is meant as text, which it
// would swallow.
void Word(std::string& out, const char* word, int32_t value) {
  out += '\\';
  out += word;
  out += std::to_string(value);
}

// Two digits are written even for small values, because a reader takes exactly two after the
// apostrophe: 0xE9 becomes \'e9.
void Hex(std::string& out, uint8_t b) {
  static const char kDigits[] = "0123456789abcdef";
  out += "\\'";
  out += kDigits[b >> 4];
  out += kDigits[b & 15];
}

// The name goes out byte by byte without conversion. A semicolon is escaped along with the RTF
// specials because a bare one would end the font table entry.
void FontName(std::string& out, const std::string& name) {
  for (char ch : name) {
    auto b = static_cast<uint8_t>(ch);
    if (b < 0x20 || b >= 0x7F || ch == '\\' || ch == '{' || ch == '}' || ch == ';') {
      Hex(out, b);
    } else {
      out += ch;
    }
  }
}

void Picture(std::string& out, const RtfPicture& picture) {
  static const char kDigits[] = "0123456789abcdef";
  out += "{\\pict";
  switch (picture.format) {
    case RtfPictureFormat::kPng:
      out += "\\pngblip";
      break;
    case RtfPictureFormat::kJpeg:
      out += "\\jpegblip";
      break;
    case RtfPictureFormat::kBitmap:
      out += "\\dibitmap0";
      break;
    case RtfPictureFormat::kWindowsMetafile:
      Word(out, "wmetafile", picture.metafile_mapping);
      break;
    case RtfPictureFormat::kEnhancedMetafile:
      out += "\\emfblip";
      break;
  }
  // Sizes and crops are left out at 0 and scales at 100, the values a reader assumes when the word
  // is absent.
  if (picture.width != 0) Word(out, "picw", picture.width);
  if (picture.height != 0) Word(out, "pich", picture.height);
  if (picture.goal_width != 0) Word(out, "picwgoal", picture.goal_width);
  if (picture.goal_height != 0) Word(out, "pichgoal", picture.goal_height);
  if (picture.scale_x != 100) Word(out, "picscalex", picture.scale_x);
  if (picture.scale_y != 100) Word(out, "picscaley", picture.scale_y);
  if (picture.crop_left != 0) Word(out, "piccropl", picture.crop_left);
  if (picture.crop_top != 0) Word(out, "piccropt", picture.crop_top);
  if (picture.crop_right != 0) Word(out, "piccropr", picture.crop_right);
  if (picture.crop_bottom != 0) Word(out, "piccropb", picture.crop_bottom);
  for (size_t i = 0; i < picture.data.size(); ++i) {
    // The break at i == 0 also ends the last control word. Without it, \picw300 followed by the
    // data digits 89 would read as a width of 30089.
    if (i % 64 == 0) out += "\r\n";
    // The cast comes before the shift because a negative char would index outside kDigits.
    const auto b = static_cast<uint8_t>(picture.data[i]);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  out += '}';
}

// `next_picture` counts the pictures written so far; `bytes_1252`: the reader takes \'hh
// of this run as 1252.
void Text(std::string& out, const std::u16string& text, const std::vector<RtfPicture>& pictures,
          size_t& next_picture, bool bytes_1252) {
  for (char16_t c : text) {
    if (c == kRtfPictureMark) {
      // Marks and pictures are paired by order alone; a mark beyond the last picture writes
      // nothing.
      if (next_picture < pictures.size()) Picture(out, pictures[next_picture++]);
    } else if (c == u'\t') {
      // The space ends the control word and is swallowed by the reader, so it adds nothing to the
      // text.
      out += "\\tab ";
    } else if (c == u'\u2028') {
      out += "\\line ";
    } else if (c < 0x20) {
      // Control characters have no place in a paragraph.
    } else if (c == u'\\' || c == u'{' || c == u'}') {
      out += '\\';
      out += char(c);
    } else if (c < 0x7F) {
      out += char(c);
    } else {
      uint8_t b = platform::CharToCp1252(c);
      if (bytes_1252 && platform::Cp1252ToChar(b) == c) {
        Hex(out, b);
      } else {
        Word(out, "u", int16_t(c));
        out += '?';
      }
    }
  }
}

void CharFormat(std::string& out, const RtfCharFormat& f) {
  // \plain drops the formatting of the previous run, so only what differs from the defaults is
  // written and nothing has to be switched off.
  out += "\\plain";
  // Font number 0 is valid and is written, while colour 0 below means the default and is not.
  if (f.font >= 0) Word(out, "f", f.font);
  if (f.half_points > 0) Word(out, "fs", f.half_points);
  if (f.bold) out += "\\b";
  if (f.italic) out += "\\i";
  if (f.underline) out += "\\ul";
  if (f.strike) out += "\\strike";
  if (f.caps) out += "\\caps";
  if (f.color > 0) Word(out, "cf", f.color);
  if (f.highlight > 0) Word(out, "highlight", f.highlight);
  if (f.vertical > 0) out += "\\super";
  if (f.vertical < 0) out += "\\sub";
  // Ends the last control word, so that a run beginning with "5" after \fs24 does not turn into
  // \fs245.
  out += ' ';
}

void ParagraphFormat(std::string& out, const RtfParagraph& p) {
  // \pard clears the previous paragraph's alignment and indents, which is why left alignment and
  // zero indents need no word.
  out += "\\pard";
  switch (p.align) {
    case RtfAlign::kLeft:
      break;
    case RtfAlign::kRight:
      out += "\\qr";
      break;
    case RtfAlign::kCenter:
      out += "\\qc";
      break;
    case RtfAlign::kJustify:
      out += "\\qj";
      break;
  }
  if (p.left_indent != 0) Word(out, "li", p.left_indent);
  if (p.right_indent != 0) Word(out, "ri", p.right_indent);
  if (p.first_indent != 0) Word(out, "fi", p.first_indent);
  out += ' ';
}

}  // namespace

std::string WriteRtf(const RtfDocument& doc) {
  std::string out = "{\\rtf1\\ansi\\ansicpg1252";
  if (doc.default_font >= 0) Word(out, "deff", doc.default_font);
  if (!doc.fonts.empty()) {
    out += "{\\fonttbl";
    for (const auto& f : doc.fonts) {
      out += '{';
      Word(out, "f", f.number);
      if (f.charset != kRtfNoCharset) Word(out, "fcharset", f.charset);
      out += ' ';
      FontName(out, f.name);
      out += ";}";
    }
    out += '}';
  }
  if (!doc.colors.empty()) {
    out += "\r\n{\\colortbl ";
    for (const auto& c : doc.colors) {
      // An automatic colour is an empty entry, but its semicolon must still be written: \cf and
      // \highlight refer to colours by their place in this table.
      if (!c.automatic) {
        Word(out, "red", c.red);
        Word(out, "green", c.green);
        Word(out, "blue", c.blue);
      }
      out += ';';
    }
    out += '}';
  }
  out += "\r\n\\uc1";
  // Lives outside both loops so that the pictures are numbered through the whole document and not
  // anew in each paragraph or run.
  size_t next_picture = 0;
  for (size_t i = 0; i < doc.paragraphs.size(); ++i) {
    const RtfParagraph& p = doc.paragraphs[i];
    ParagraphFormat(out, p);
    for (const auto& r : p.runs) {
      CharFormat(out, r.format);
      // A font with another charset makes the reader decode \'hh by that charset, so the choice is
      // made for each run.
      Text(out, r.text, doc.pictures, next_picture,
           RtfTextDecoder(doc, r.format.font, 1252).CodePage() == 1252);
    }
    // Written between paragraphs only; one after the last would leave an empty paragraph at the
    // end.
    if (i + 1 < doc.paragraphs.size()) out += "\\par\r\n";
  }
  out += "}\r\n";
  return out;
}

}  // namespace vorn::controls
