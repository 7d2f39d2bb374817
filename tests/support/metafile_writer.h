#pragma once
// Windows metafiles and enhanced metafiles written from their record layouts, for the
// pictures of rich texts in the tests and the demonstration package. One drawing, in
// logical units with y growing downwards, written in either form:
//
//   MetafileWriter w(MetafileWriter::kWindows, 960, 480);  // the picture's frame
//   w.Brush({255, 0, 0}).Rectangle(0, 0, 480, 480).Pen({0, 0, 255}, 10).Line(...);
//   std::string wmf = w.Bytes();
//
// A Windows metafile sets its window to the frame (the mapping mode is the picture's
// own, \wmetafile8); an enhanced metafile draws in device pixels of a 96 dots-per-inch
// reference device and gives the frame in its header.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::testkit {

struct MetaColor {
  uint8_t red = 0, green = 0, blue = 0;
};

class MetafileWriter {
 public:
  enum Kind { kWindows, kEnhanced };
  MetafileWriter(Kind kind, int32_t width, int32_t height);

  // What the next figures are drawn with: a pen `width` units wide, or none; a solid
  // brush, or none.
  MetafileWriter& Pen(MetaColor color, int32_t width);
  MetafileWriter& NoPen();
  MetafileWriter& Brush(MetaColor color);
  MetafileWriter& NoBrush();
  MetafileWriter& Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom);
  MetafileWriter& Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // Text in `face` with cells `height` units high, its top left at (x, y), drawn in
  // `color` on a transparent background (ASCII).
  MetafileWriter& Text(int32_t x, int32_t y, int32_t height, std::string_view face, MetaColor color,
                       std::string_view text);
  // A record of the form's own, as it stands after its size and type.
  MetafileWriter& Raw(uint32_t type, const std::vector<uint8_t>& parameters);

  // The metafile: header, records, end record.
  std::string Bytes() const;
  // The metafile as a rich text's picture group: its format word, \picw and \pich, then
  // `words` (a goal size, a scale, a crop), then its bytes in hexadecimal.
  std::string RtfPicture(std::string_view words = "") const;
  // The frame's size in hundredths of a millimetre, as \picw and \pich give it.
  int32_t FrameWidth() const;
  int32_t FrameHeight() const;

 private:
  // Makes an object and selects it in place of the one of its kind (pen 0, brush 1,
  // font 2) selected before, which goes.
  void Select(int slot_kind, uint32_t create_type, const std::vector<uint8_t>& parameters);
  void Record(uint32_t type, const std::vector<uint8_t>& parameters);

  Kind kind_;
  int32_t width_, height_;
  std::vector<std::string> records_;
  std::vector<bool> used_;  // object table slots in use
  int selected_[3] = {-1, -1, -1};
  size_t max_record_ = 0;
};

}  // namespace vorn::testkit
