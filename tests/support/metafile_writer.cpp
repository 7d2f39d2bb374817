/*
 * Builds small Windows (WMF) and enhanced (EMF) metafiles byte by byte, so that tests have
 * pictures without a drawing system. Each drawing call packs its parameters little-endian and
 * hands them to Record, which adds the record's size and type and appends it, so the order of
 * calls is the order of drawing. Pens, brushes and fonts go through Select, which keeps the table
 * of object slots that a player would build. Bytes puts the header before the records and the end
 * record after them, and RtfPicture wraps that result as hexadecimal text. Neither changes the
 * writer, so drawing can go on afterwards.
 */
#include "support/metafile_writer.h"

#include <algorithm>

namespace vorn::testkit {

namespace {

// Record types of the Windows form (a function number) and of the enhanced form.
enum : uint32_t {
  kWmfEof = 0x0000,
  kWmfSetBkMode = 0x0102,
  kWmfSetMapMode = 0x0103,
  kWmfSelectObject = 0x012D,
  kWmfSetTextAlign = 0x012E,
  kWmfDeleteObject = 0x01F0,
  kWmfSetTextColor = 0x0209,
  kWmfSetWindowOrg = 0x020B,
  kWmfSetWindowExt = 0x020C,
  kWmfLineTo = 0x0213,
  kWmfMoveTo = 0x0214,
  kWmfCreatePen = 0x02FA,
  kWmfCreateFont = 0x02FB,
  kWmfCreateBrush = 0x02FC,
  kWmfRectangle = 0x041B,
  kWmfTextOut = 0x0521,
};
enum : uint32_t {
  kEmfHeader = 1,
  kEmfEof = 14,
  kEmfSetBkMode = 18,
  kEmfSetTextAlign = 22,
  kEmfSetTextColor = 24,
  kEmfMoveTo = 27,
  kEmfSelectObject = 37,
  kEmfCreatePen = 38,
  kEmfCreateBrush = 39,
  kEmfDeleteObject = 40,
  kEmfRectangle = 43,
  kEmfLineTo = 54,
  kEmfCreateFont = 82,
  kEmfTextOut = 84,
};
constexpr uint32_t kNullStyle = 5;       // PS_NULL
constexpr uint32_t kNullBrushStyle = 1;  // BS_NULL
constexpr int32_t kUnitsPerInch = 96;

// A byte buffer with chained calls, least significant byte first whatever the host's order:
// U16(0x020C) appends 0C 02. Record and Select copy what they are given, so callers may pass the
// `out_` of a temporary.
class LeBytes {
 public:
  LeBytes& U8(uint32_t v) {
    // Keeps only the low byte, which lets U16 and U32 pass shifted values unmasked and gives
    // negative coordinates their two's complement form: -5 through U16 is FB FF.
    out_.push_back(uint8_t(v));
    return *this;
  }
  LeBytes& U16(uint32_t v) { return U8(v).U8(v >> 8); }
  LeBytes& U32(uint32_t v) { return U16(v).U16(v >> 16); }
  LeBytes& Color(MetaColor c) { return U8(c.red).U8(c.green).U8(c.blue).U8(0); }
  // Adds zeros up to the next multiple, and none when the size already is one.
  LeBytes& Pad(size_t multiple) {
    while (out_.size() % multiple != 0) out_.push_back(0);
    return *this;
  }
  std::vector<uint8_t> out_;
};

}  // namespace

MetafileWriter::MetafileWriter(Kind kind, int32_t width, int32_t height)
    : kind_(kind), width_(width), height_(height) {
  // The Windows header written by Bytes has no picture size, so the first records set the drawing
  // area. The enhanced header carries the size itself.
  if (kind_ == kWindows) {
    Record(kWmfSetMapMode, LeBytes().U16(8).out_);  // MM_ANISOTROPIC
    Record(kWmfSetWindowOrg, LeBytes().U16(0).U16(0).out_);
    // Windows records hold their parameters in reverse order, so height comes before width, and y
    // before x in the calls below.
    Record(kWmfSetWindowExt, LeBytes().U16(uint32_t(height)).U16(uint32_t(width)).out_);
  }
}

MetafileWriter& MetafileWriter::Pen(MetaColor color, int32_t width) {
  if (kind_ == kWindows) {
    // Slot kind 0 is the pen, 1 the brush and 2 the font. The Windows form gives the pen's width
    // as a point, whose y is the second zero.
    Select(0, kWmfCreatePen, LeBytes().U16(0).U16(uint32_t(width)).U16(0).Color(color).out_);
  } else {
    Select(0, kEmfCreatePen, LeBytes().U32(0).U32(uint32_t(width)).U32(0).Color(color).out_);
  }
  return *this;
}

// An explicit empty pen is needed for shapes without an outline, because a player starts with a
// black pen selected.
MetafileWriter& MetafileWriter::NoPen() {
  if (kind_ == kWindows) {
    Select(0, kWmfCreatePen, LeBytes().U16(kNullStyle).U16(0).U16(0).U32(0).out_);
  } else {
    Select(0, kEmfCreatePen, LeBytes().U32(kNullStyle).U32(0).U32(0).U32(0).out_);
  }
  return *this;
}

MetafileWriter& MetafileWriter::Brush(MetaColor color) {
  if (kind_ == kWindows) {
    Select(1, kWmfCreateBrush, LeBytes().U16(0).Color(color).U16(0).out_);
  } else {
    Select(1, kEmfCreateBrush, LeBytes().U32(0).Color(color).U32(0).out_);
  }
  return *this;
}

// As with NoPen, the empty brush has to be selected: a player's default brush fills shapes with
// white.
MetafileWriter& MetafileWriter::NoBrush() {
  if (kind_ == kWindows) {
    Select(1, kWmfCreateBrush, LeBytes().U16(kNullBrushStyle).U32(0).U16(0).out_);
  } else {
    Select(1, kEmfCreateBrush, LeBytes().U32(kNullBrushStyle).U32(0).U32(0).out_);
  }
  return *this;
}

MetafileWriter& MetafileWriter::Rectangle(int32_t left, int32_t top, int32_t right,
                                          int32_t bottom) {
  if (kind_ == kWindows) {
    // The corners are reversed here as well: bottom, right, top, left, against left, top, right,
    // bottom in the enhanced form.
    Record(kWmfRectangle, LeBytes()
                              .U16(uint32_t(bottom))
                              .U16(uint32_t(right))
                              .U16(uint32_t(top))
                              .U16(uint32_t(left))
                              .out_);
  } else {
    Record(kEmfRectangle, LeBytes()
                              .U32(uint32_t(left))
                              .U32(uint32_t(top))
                              .U32(uint32_t(right))
                              .U32(uint32_t(bottom))
                              .out_);
  }
  return *this;
}

// A line takes two records: the first sets the current position, the second draws from there with
// the selected pen.
MetafileWriter& MetafileWriter::Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (kind_ == kWindows) {
    Record(kWmfMoveTo, LeBytes().U16(uint32_t(y1)).U16(uint32_t(x1)).out_);
    Record(kWmfLineTo, LeBytes().U16(uint32_t(y2)).U16(uint32_t(x2)).out_);
  } else {
    Record(kEmfMoveTo, LeBytes().U32(uint32_t(x1)).U32(uint32_t(y1)).out_);
    Record(kEmfLineTo, LeBytes().U32(uint32_t(x2)).U32(uint32_t(y2)).out_);
  }
  return *this;
}

MetafileWriter& MetafileWriter::Text(int32_t x, int32_t y, int32_t height, std::string_view face,
                                     MetaColor color, std::string_view text) {
  const bool wmf = kind_ == kWindows;
  // The font: height, width 0 (the face's own), no escapement, weight 400, no italic,
  // underline or strike-out, the ANSI charset, default precisions, quality and pitch.
  // Its numbers are 16-bit in the Windows form, 32-bit in the enhanced one, and so are
  // the characters of its face's name.
  LeBytes font;
  auto number = [&](uint32_t v) { wmf ? font.U16(v) : font.U32(v); };
  for (uint32_t v : {uint32_t(height), 0u, 0u, 0u, 400u}) number(v);
  for (int i = 0; i < 8; ++i) font.U8(0);
  // The name field has a fixed 32 characters. At most 31 come from `face`, so a closing zero
  // always remains and a longer name is cut.
  for (size_t i = 0; i < 32; ++i) {
    const uint32_t c = i < face.size() && i < 31 ? uint8_t(face[i]) : 0;
    wmf ? font.U8(c) : font.U16(c);
  }
  Select(2, wmf ? uint32_t(kWmfCreateFont) : uint32_t(kEmfCreateFont), font.out_);
  if (wmf) {
    Record(kWmfSetTextColor, LeBytes().Color(color).out_);
    Record(kWmfSetBkMode, LeBytes().U16(1).out_);     // TRANSPARENT
    Record(kWmfSetTextAlign, LeBytes().U16(0).out_);  // TA_TOP | TA_LEFT
    LeBytes out;
    out.U16(uint32_t(text.size()));
    for (char c : text) out.U8(uint8_t(c));
    // The string is padded to a whole word before the coordinates, while the count written above
    // stays unpadded. Three letters give 2 + 3 bytes, padded to 6, then 4 for y and x.
    out.Pad(2).U16(uint32_t(y)).U16(uint32_t(x));
    Record(kWmfTextOut, out.out_);
    return *this;
  }
  Record(kEmfSetTextColor, LeBytes().Color(color).out_);
  Record(kEmfSetBkMode, LeBytes().U32(1).out_);
  Record(kEmfSetTextAlign, LeBytes().U32(0).out_);
  // Bounds, compatible graphics mode, no scaling; the text's reference point, length,
  // place, options, no clipping rectangle, the place of its advances. Each character
  // advances by half the cell height.
  const uint32_t n = uint32_t(text.size());
  // Offsets count from the start of the record, including the 8 bytes that Record puts in front: 8
  // + 68 bytes of fixed fields make 76. The advances follow the 16-bit characters, rounded up to 4
  // bytes: three letters take 6, rounded to 8, so dx_at is 84.
  const uint32_t string_at = 76, dx_at = string_at + (n * 2 + 3) / 4 * 4;
  LeBytes out;
  // The bounds are worked out from the half-height advance, not measured: three letters at height
  // 20 are 30 units wide.
  out.U32(uint32_t(x))
      .U32(uint32_t(y))
      .U32(uint32_t(x + height * int32_t(n) / 2))
      .U32(uint32_t(y + height));
  out.U32(1).U32(0x3F800000).U32(0x3F800000);
  out.U32(uint32_t(x)).U32(uint32_t(y)).U32(n).U32(string_at).U32(0);
  out.U32(0).U32(0).U32(0).U32(0).U32(dx_at);
  for (char c : text) out.U16(uint8_t(c));
  // The fixed fields before the string take 68 bytes, a multiple of 4, so this padding ends
  // exactly where dx_at points.
  out.Pad(4);
  for (uint32_t i = 0; i < n; ++i) out.U32(uint32_t(height / 2));
  Record(kEmfTextOut, out.out_);
  return *this;
}

// Goes straight to Record and past the slot table: an object created or deleted by a raw record is
// not counted in `used_`, so later slot numbers would not allow for it.
MetafileWriter& MetafileWriter::Raw(uint32_t type, const std::vector<uint8_t>& parameters) {
  Record(type, parameters);
  return *this;
}

// Creates an object, selects it and only then deletes the one it replaces, so an object is never
// deleted while selected. The old slot is still taken when the new one is chosen: a pen in slot 0
// and a brush in 1 put the next pen in 2, and slot 0 is then free for the next object.
void MetafileWriter::Select(int slot_kind, uint32_t create_type,
                            const std::vector<uint8_t>& parameters) {
  // The lowest free slot must be taken, because a Windows create record names no slot and the
  // player picks the first free one itself. With none free, find gives the end and the table grows
  // by one.
  const size_t slot = size_t(std::find(used_.begin(), used_.end(), false) - used_.begin());
  if (slot == used_.size()) used_.push_back(false);
  used_[slot] = true;
  const int old = selected_[slot_kind];
  selected_[slot_kind] = int(slot);
  if (kind_ == kWindows) {
    Record(create_type, parameters);
    Record(kWmfSelectObject, LeBytes().U16(uint32_t(slot)).out_);
    // A negative `old` means that nothing of this kind was selected before, so there is nothing to
    // delete.
    if (old >= 0) Record(kWmfDeleteObject, LeBytes().U16(uint32_t(old)).out_);
  } else {
    LeBytes create;
    // Enhanced records name their slot, counted from 1, since handle 0 is reserved for the
    // metafile itself.
    create.U32(uint32_t(slot + 1));
    create.out_.insert(create.out_.end(), parameters.begin(), parameters.end());
    Record(create_type, create.out_);
    Record(kEmfSelectObject, LeBytes().U32(uint32_t(slot + 1)).out_);
    if (old >= 0) Record(kEmfDeleteObject, LeBytes().U32(uint32_t(old + 1)).out_);
  }
  if (old >= 0) used_[size_t(old)] = false;
}

// The size field counts the record's own header and its padding, so it must agree with the Pad
// below or a reader loses its place. Five parameter bytes give 3 + 3 = 6 words in the Windows
// form, and 8 + 8 = 16 bytes in the enhanced one.
void MetafileWriter::Record(uint32_t type, const std::vector<uint8_t>& parameters) {
  LeBytes out;
  if (kind_ == kWindows) {
    // The size in 16-bit words, the function, the parameters.
    out.U32(uint32_t(3 + (parameters.size() + 1) / 2)).U16(type);
  } else {
    out.U32(type).U32(uint32_t(8 + (parameters.size() + 3) / 4 * 4));
  }
  out.out_.insert(out.out_.end(), parameters.begin(), parameters.end());
  out.Pad(kind_ == kWindows ? 2 : 4);
  records_.emplace_back(out.out_.begin(), out.out_.end());
  max_record_ = std::max(max_record_, records_.back().size());
}

int32_t MetafileWriter::FrameWidth() const {
  // Hundredths of a millimetre, 2540 to the inch: 96 units give 2540. Multiplying first keeps the
  // fraction until the division drops it, so 100 units give 2645.
  return width_ * 2540 / kUnitsPerInch;
}

int32_t MetafileWriter::FrameHeight() const {
  return height_ * 2540 / kUnitsPerInch;
}

std::string MetafileWriter::Bytes() const {
  std::string body;
  for (const std::string& r : records_) body += r;
  LeBytes head;
  if (kind_ == kWindows) {
    // The length is given because the bytes contain zeros, at which a plain C string would end.
    body += std::string("\x03\x00\x00\x00\x00\x00", 6);  // the end record
    // In memory, a 9-word header, version 3; the size and largest record in words.
    head.U16(1).U16(9).U16(0x0300).U32(uint32_t((18 + body.size()) / 2));
    // `used_` never shrinks, so its size is the most slots in use at once. The end record did not
    // pass through Record, so its 6 bytes are the least the maximum can be.
    head.U16(uint32_t(used_.size())).U32(uint32_t(std::max<size_t>(max_record_, 6) / 2)).U16(0);
  } else {
    // The end record: no palette.
    body += std::string(reinterpret_cast<const char*>(
                            LeBytes().U32(kEmfEof).U32(20).U32(0).U32(16).U32(20).out_.data()),
                        20);
    // The sum of all the header fields below; a field added or removed must change it too.
    constexpr uint32_t kHeaderSize = 108;
    head.U32(kEmfHeader).U32(kHeaderSize);
    // Bounds and frame include their last unit, hence the - 1.
    head.U32(0).U32(0).U32(uint32_t(width_ - 1)).U32(uint32_t(height_ - 1));
    head.U32(0).U32(0).U32(uint32_t(FrameWidth() - 1)).U32(uint32_t(FrameHeight() - 1));
    head.U32(0x464D4520).U32(0x00010000);
    // The two extra records are the header and the end record, which are not in `records_`.
    head.U32(uint32_t(kHeaderSize + body.size())).U32(uint32_t(records_.size() + 2));
    // One more than the slots in use, for the reserved handle 0.
    head.U16(uint32_t(used_.size() + 1)).U16(0);
    head.U32(0).U32(0).U32(0);  // no description, no palette
    // A 96 dots-per-inch reference device of 960 pixels a side; no pixel format, no
    // OpenGL.
    head.U32(960).U32(960).U32(254).U32(254);
    head.U32(0).U32(0).U32(0);
    head.U32(254000).U32(254000);
  }
  return std::string(head.out_.begin(), head.out_.end()) + body;
}

}  // namespace vorn::testkit

namespace vorn::testkit {

// `words` goes in unchanged right after the number of \pich, so it must start with a backslash or
// a space, or be empty.
std::string MetafileWriter::RtfPicture(std::string_view words) const {
  static const char kDigits[] = "0123456789abcdef";
  std::string group = kind_ == kWindows ? "{\\pict\\wmetafile8" : "{\\pict\\emfblip";
  group += "\\picw" + std::to_string(FrameWidth()) + "\\pich" + std::to_string(FrameHeight());
  group += words;
  const std::string bytes = Bytes();
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The break at i = 0 is needed too: it ends the last control word, whose number would
    // otherwise run on into the first hexadecimal digits. Later breaks come after every 64 bytes,
    // or 128 digits.
    if (i % 64 == 0) group += "\r\n";
    // Without the cast a byte above 127 could be negative as a char and index outside the digits.
    group += kDigits[uint8_t(bytes[i]) >> 4];
    group += kDigits[uint8_t(bytes[i]) & 15];
  }
  return group + "}";
}

}  // namespace vorn::testkit
