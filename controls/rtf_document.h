#pragma once
// Rich text of pages and comment answers, as a neutral model that the widgets turn
// into a Qt text document and back.
//
// The reader takes the RTF that Windows rich edits write and that page files carry
// ("{\rtf..."): groups, the font and colour tables, \b \i \ul \strike \fs \f \cf
// \highlight (\cb), \super \sub, \plain, \pard, \par \line \tab, \ql \qc \qr \qj,
// \li \ri \fi, \uN with its fallback (\ucN), \'hh and 8-bit bytes in the code page of
// the font (RtfTextDecoder below; double-byte pages as well), the named
// characters (\emdash, \lquote, \~ ...), \caps (shown in capitals), hidden text (\v: not
// read, nor its paragraph marks), table cells and rows as tabs and paragraph ends, those
// of nested tables (\nestcell, \nestrow) as well (their \nonesttables fallback skipped),
// field results, and pictures (\pict in PNG,
// JPEG, device-independent bitmap and metafile form, hexadecimal or \bin data; the
// \shppict form is read, its \nonshppict fallback skipped). An OLE object (\object)
// shows its result (\result: the picture Windows keeps of it) in its place; its data and
// every other destination are skipped; \bin data outside a picture is stepped over. Any
// byte string is accepted: what cannot be understood is ignored, and documents beyond
// the limits below are cut (Truncated).
//
// Text that does not start with "{\rtf" is plain text: one paragraph per line.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "link/string_list.h"

namespace vorn::platform {
class CodePageDecoder;
}

namespace vorn::controls {

struct RtfCharFormat {
  int32_t font = -1;        // \f number; -1: the default font (\deff, else the label's)
  int32_t half_points = 0;  // \fs; 0: the default size (the label's)
  int32_t color = 0;        // \cf index into the colour table; 0: automatic
  int32_t highlight = 0;    // \highlight index; 0: none
  int8_t vertical = 0;      // -1 subscript, 1 superscript
  bool bold = false, italic = false, underline = false, strike = false;
  bool caps = false;  // \caps: shown in capitals, the text itself as written
  bool operator==(const RtfCharFormat&) const = default;
};

// Where a picture stands in the text: the n-th mark of the document is its n-th
// picture. The reader drops the character when the text itself carries it.
constexpr char16_t kRtfPictureMark = u'\uFFFC';

enum class RtfPictureFormat : uint8_t {
  kPng,               // \pngblip
  kJpeg,              // \jpegblip
  kBitmap,            // \dibitmap: a BITMAPINFO header, its colours, the rows
  kWindowsMetafile,   // \wmetafileN
  kEnhancedMetafile,  // \emfblip
};

struct RtfPicture {
  RtfPictureFormat format = RtfPictureFormat::kPng;
  int32_t metafile_mapping = 0;  // N of \wmetafileN
  // \picw, \pich: pixels, or hundredths of a millimetre for metafiles; 0: not given.
  int32_t width = 0, height = 0;
  // \picwgoal, \pichgoal: the size shown, in twips; 0: not given.
  int32_t goal_width = 0, goal_height = 0;
  int32_t scale_x = 100, scale_y = 100;  // \picscalex, \picscaley: percent
  std::string data;                      // the picture file's bytes
  // \piccropl, \piccropt, \piccropr, \piccropb: twips of the picture (before the
  // scale) cut off each side; a negative value adds an empty margin there.
  int32_t crop_left = 0, crop_top = 0, crop_right = 0, crop_bottom = 0;
  bool operator==(const RtfPicture&) const = default;
};

struct RtfRun {
  RtfCharFormat format;
  // UTF-16 text; '\t' is a tab, U+2028 a line break inside the paragraph,
  // kRtfPictureMark a picture.
  std::u16string text;
  bool operator==(const RtfRun&) const = default;
};

enum class RtfAlign : uint8_t { kLeft, kRight, kCenter, kJustify };

struct RtfParagraph {
  RtfAlign align = RtfAlign::kLeft;
  int32_t left_indent = 0, right_indent = 0, first_indent = 0;  // twips
  // Adjacent runs always differ in format; no run is empty.
  std::vector<RtfRun> runs;
  bool operator==(const RtfParagraph&) const = default;
};

// A font without \fcharset of its own.
constexpr int32_t kRtfNoCharset = -1;

struct RtfFont {
  int32_t number = 0;
  int32_t charset = kRtfNoCharset;  // \fcharset
  std::string name;                 // Windows-1252
  bool operator==(const RtfFont&) const = default;
};

struct RtfColor {
  bool automatic = true;
  uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const RtfColor&) const = default;
};

struct RtfDocument {
  bool rich = false;  // read as RTF (else plain text)
  int32_t default_font = -1;
  std::vector<RtfFont> fonts;
  std::vector<RtfColor> colors;  // entry 0 is normally the automatic colour
  // At least one paragraph; the last one has no paragraph mark of its own.
  std::vector<RtfParagraph> paragraphs;
  // The pictures, in the order of their marks in the text.
  std::vector<RtfPicture> pictures;
  // What could not be shown: pictures (of another format, or beyond the limits) skipped,
  // OLE objects whose result brought no picture, and whether a limit cut the document.
  int32_t skipped_pictures = 0;
  int32_t skipped_objects = 0;
  bool truncated = false;

  const RtfFont* FindFont(int32_t number) const;
  // The colour of a table index, or nullptr for automatic and unknown entries.
  const RtfColor* FindColor(int32_t index) const;
  // The text, paragraphs joined by CR LF (pictures as their marks).
  std::u16string PlainText() const;
  bool operator==(const RtfDocument&) const = default;
};

// Limits against hostile input; a document that reaches one is cut there.
constexpr int kRtfMaxDepth = 256;
constexpr size_t kRtfMaxCharacters = 4u << 20;
constexpr size_t kRtfMaxParagraphs = 100000;
constexpr size_t kRtfMaxRuns = 200000;
constexpr size_t kRtfMaxTableEntries = 4096;
// Pictures beyond these are skipped and the text read on: their count, and the bytes of
// all of a document's pictures together.
constexpr size_t kRtfMaxPictures = 256;
constexpr size_t kRtfMaxPictureBytes = 32u << 20;

// The code page the text bytes of `font` (-1: the default font) are read in, as Windows
// reads them: the page of the font's charset (1252 for the Western charset 0) when it
// names one; for a font without a charset, with the default charset 1 or a charset of
// no page, `ansi_code_page` (\ansicpg); else 1252. The first of them that the system
// can decode.
const platform::CodePageDecoder& RtfTextDecoder(const RtfDocument& doc, int32_t font,
                                                int32_t ansi_code_page);

// The test of the rich edits: text that starts with "{\rtf" is RTF.
bool IsRtfText(std::string_view bytes);
// RTF or plain text, by IsRtfText.
RtfDocument ReadRichText(std::string_view bytes);
RtfDocument ReadRtf(std::string_view bytes);
RtfDocument ReadPlainText(std::string_view bytes);

// The document as RTF in 7-bit ASCII, \ansicpg1252: characters as \'hh where the
// run's font reads 1252, otherwise as \uN?. Reading it
// back gives the same document (when the document is one the reader can produce).
std::string WriteRtf(const RtfDocument& doc);

// The copy of a string list through a memory stream (lines joined with CR LF, split
// again) of AssignStringsByStream and LoadStringsByStream.
void AssignStringsByStream(const link::StringList& source, link::StringList& destination);

}  // namespace vorn::controls
