#pragma once
// How a scale looks: the drawing of testsc.Paint inside the control's rectangle, and the
// feedback labels beside it, as a list of drawing steps in the Windows drawing rules
// (a line leaves out its end point, a rectangle its right column and bottom row). The Qt
// widget replays the list with a painter; tests read it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "controls/scale.h"
#include "core/terminal_settings.h"

namespace vorn::controls {

// Windows colour numbers the painting uses.
constexpr int32_t kColorBlack = 0x000000;
constexpr int32_t kColorWhite = 0xFFFFFF;
constexpr int32_t kColorGray = 0x808080;
constexpr int32_t kColorSilver = 0xC0C0C0;
constexpr int32_t kColorBlue = 0xFF0000;
constexpr int32_t kColorYellow = 0x00FFFF;
constexpr int32_t kNoColor = 0x1FFFFFFF;  // clNone: no pen or no brush

struct PaintOp {
  enum class Kind : uint8_t { kLine, kRectangle, kFill, kText };
  Kind kind = Kind::kLine;
  // Line: from (x1, y1) to (x2, y2) without the end point. Rectangle and fill: left, top,
  // right, bottom. Text: the top-left corner.
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int32_t pen = kColorBlack;  // line and frame colour (kNoColor: no frame)
  int pen_width = 1;
  bool dotted = false;
  int32_t brush = kNoColor;  // rectangle inside and fill colour (kNoColor: transparent)
  std::u16string text;       // drawn on a transparent background
  core::FontRef font;        // empty: the canvas's own font; the colour is the font's
};

class PaintList {
 public:
  void Line(int x1, int y1, int x2, int y2, int32_t color, int width = 1);
  void Rectangle(int l, int t, int r, int b, int32_t pen, int32_t brush, bool dotted = false);
  void Fill(int l, int t, int r, int b, int32_t color);
  void Text(int x, int y, std::u16string_view text, const core::FontRef& font);
  void Append(const PaintList& other);
  const std::vector<PaintOp>& Ops() const { return ops_; }

 private:
  std::vector<PaintOp> ops_;
};

// Text extents of the canvas that draws (TextExtentW). An empty font is the canvas's own.
struct TextSize {
  int width = 0, height = 0;
};
class TextMeasure {
 public:
  virtual ~TextMeasure() = default;
  virtual TextSize Extent(std::u16string_view text, const core::FontRef& font) const = 0;
};

// One coloured zone of a zone list.
struct ScaleZone {
  int32_t color = -1;
  double start = 0, end = 0;  // percent of the usable length
  int32_t band = 0;           // extent across the scale (0 to 5)
};
// The zones of a zone list: fields separated by backslashes (one more backslash read at
// the end), four to a zone; an empty field repeats the previous zone's value.
std::vector<ScaleZone> ParseZoneList(std::string_view spec);
// The colours of the buttons of a type-5 scale: the first field of each group of four,
// category 1 first; an empty field repeats the previous colour; categories without a
// field keep `button_color`.
std::vector<int32_t> ZoneButtonColors(std::string_view spec, int count, int32_t button_color);

// An earlier answer drawn as a feedback mark, with the repetition number of its label.
struct FeedbackMark {
  uint8_t answer = 0;
  int number = 0;
};
std::vector<FeedbackMark> FeedbackMarks(const ScaleModel& scale);

// testsc.Paint: everything inside the control (client coordinates), the caption tick
// marks included. Sets CursorShown and moves MaximumPos (and CaptionOffset through the
// caption ticks). `now` is the MsClock value of the paint.
PaintList PaintScale(ScaleModel& scale, bool focused, double now, const TextMeasure& measure);

// DrawFeedbackLabel for every feedback mark: the product codes above or below the
// scale, in the form's coordinates (drawn with the scale's captions).
PaintList FeedbackLabels(const ScaleModel& scale, const TextMeasure& measure);

}  // namespace vorn::controls
