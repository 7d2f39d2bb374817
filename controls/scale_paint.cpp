/*
 * Turns the state of a scale into a list of paint operations, in which a later one is meant to lie
 * over an earlier one. PaintScale clears the background, draws zones, body and marks, or buttons,
 * or boxes, according to the type, and ends with the ticks of the captions. Painting also writes
 * to the model: whether the cursor was shown, how far the maximum has moved, and the caption
 * offset. FeedbackLabels is separate, since its texts belong to the form around the scale, but it
 * takes its marks from the same FeedbackMarks.
 */
#include "controls/scale_paint.h"

#include <algorithm>
#include <cmath>

#include "controls/scale_captions.h"
#include "core/convert.h"
#include "core/page_codes.h"
#include "platform/cp1252.h"

namespace vorn::controls {

namespace {

using Type = core::ScaleTypeCode;

int Round(double v) {
  return int(core::RoundToInt64(v));
}

// Pixels along the scale for a percentage a page gives: kept to a range far beyond any
// screen before it becomes an integer (a zone end of 1E68 from a page).
double PixelsOf(double length, double percent) {
  const double pixels = length * percent / 100;
  // NaN is caught first, because clamp's comparisons are false for it and would hand it back. The
  // limits matter since converting a double outside the range of int is undefined.
  return std::isnan(pixels) ? 0.0 : std::clamp(pixels, -1e6, 1e6);
}

// The fields of a zone list, each ended by a backslash, one more backslash read at the end.
std::vector<std::string_view> ZoneFields(std::string_view spec) {
  // An empty list still gives one empty field, and a list that ends in a backslash gives an extra
  // empty one; ParseZoneList ignores such a remainder. The views point into spec.
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (size_t i = 0; i < spec.size(); ++i) {
    if (spec[i] == '\\') {
      fields.push_back(spec.substr(start, i - start));
      start = i + 1;
    }
  }
  fields.push_back(spec.substr(start));
  return fields;
}

int32_t ZoneInteger(std::string_view field) {
  // The whole field has to parse: 12x counts as 0 here, while ZoneNumber takes the parser's value
  // without looking at the error position.
  auto parsed = core::ParseIntPrefix(field);
  return parsed.error_pos == 0 ? parsed.value : 0;
}

double ZoneNumber(std::string_view field) {
  return core::ParseFloatPrefix(field).value;
}

// The drawing of one scale; W, H the client size, m the cell size.
class ScalePainter {
 public:
  ScalePainter(ScaleModel& s, bool focused, double now, const TextMeasure& measure)
      : s_(s),
        focused_(focused),
        now_(now),
        measure_(measure),
        settings_(s.Settings()),
        W_(s.Width),
        H_(s.Height),
        m_(s.CellSize) {}

  PaintList Paint() {
    // Cleared first; Marks, Buttons and Boxes set it again only when the cursor may be drawn in
    // this paint.
    s_.CursorShown = false;
    const int32_t back = s_.BackColor;
    // A single button gets its focus frame inside the button, from Buttons, so the frame round the
    // control is left out.
    const bool one_button = s_.ScaleType == Type::kButtons && s_.CategoryCount == 1;
    focus_frame_ = focused_ && settings_.ControlsFocus && !one_button;
    if (focus_frame_) {
      out_.Rectangle(0, 0, W_, H_, settings_.FocusColor, back, true);
    } else {
      out_.Fill(-1, -1, W_ + 1, H_ + 1, back);
    }
    pen_ = s_.Value == kScaleRecordingEnded ? kColorGray : kColorBlack;

    const Type type = s_.ScaleType;
    if (core::IsHorizontalContinuous(type)) {
      Zones();
      HorizontalBody();
      Marks();
    } else if (core::IsVerticalContinuous(type)) {
      Zones();
      VerticalBody();
      Marks();
    } else if (type == Type::kFromTop) {
      out_.Rectangle(0, 0, W_, H_, pen_, kNoColor);
      auto y_at = [&](int k, int n) { return Round(H_ * double(k) / (n + 1)); };
      VerticalTicks(s_.TickCount, 0, W_ / 2 + 1, y_at);
      VerticalTicks(s_.ShortTickCount, 0, W_ / 4 + 1, y_at);
      Marks();
    } else if (type == Type::kButtons) {
      Buttons();
    } else if (core::HasBoxes(type)) {
      Boxes();
    }
    out_.Append(DrawCaptionTicks(s_, measure_));
    return std::move(out_);
  }

 private:
  // Zones of the list, under everything else.
  void Zones() {
    const bool vertical = core::IsVerticalContinuous(s_.ScaleType);
    const int inset =
        (s_.ScaleType == Type::kFramedBar || s_.ScaleType == Type::kVerticalFramedBar) ? 1 : 0;
    const int i0 = core::HasInsetEnds(s_.ScaleType) ? m_ : 0;
    const int across = vertical ? W_ : H_;
    for (const ScaleZone& z : ParseZoneList(s_.ZoneSpec)) {
      // The band picks a strip across the scale, the full thickness by default. With 40 pixels
      // across, 1 and 2 are the halves 0 to 20 and 20 to 40, 3 is the middle, 10 to 30, and 4 and
      // 5 are the halves of that middle.
      int from = inset, to = across - inset;
      switch (z.band) {
        case 1:
          to = across / 2;
          break;
        case 2:
          from = across / 2;
          break;
        case 3:
          from = Round(across / 4.0);
          to = Round(3 * across / 4.0);
          break;
        case 4:
          from = Round(across / 4.0);
          to = across / 2;
          break;
        case 5:
          from = across / 2;
          to = Round(3 * across / 4.0);
          break;
        default:
          break;
      }
      if (vertical) {
        const double len = H_ - 2 * i0;
        // Percentages climb from the bottom, so y1 is the lower edge and y2 the upper: on 200
        // pixels a zone from 25 to 50 gives 150 and 99.
        const int y1 = H_ - i0 - Round(PixelsOf(len, z.start));
        const int y2 = H_ - i0 - int(std::trunc(PixelsOf(len, z.end))) - 1;
        out_.Rectangle(from, y1, to, y2, z.color, z.color);
      } else {
        const double len = W_ - 2 * i0;
        // The start is rounded, the end cut off and moved on by one pixel, so a zone that starts
        // where this one ends leaves no gap: on 200 pixels 25 to 50 gives 50 and 101, and the next
        // zone starts at 100.
        const int x1 = i0 + Round(PixelsOf(len, z.start));
        const int x2 = i0 + int(std::trunc(PixelsOf(len, z.end))) + 1;
        out_.Rectangle(x1, from, x2, to, z.color, z.color);
      }
    }
  }

  void HorizontalBody() {
    const Type type = s_.ScaleType;
    const int B = H_;
    // Pixel of tick k of n; the two ends are not ticks themselves. For kAnchorBars 400 pixels, an
    // inset of 0.1 and 3 ticks give 120, 200 and 280. CaptionWriter places its numbers by the same
    // sums, so change both together.
    auto x_at = [&](int k, int n) -> int {
      switch (type) {
        case Type::kInsetEnds:
          return m_ + Round((W_ - 2 * m_) * double(k) / (n + 1));
        case Type::kAnchorBars: {
          const int ra = Round(W_ * double(s_.AnchorInset));
          return ra + Round((W_ - 2 * ra) * double(k) / (n + 1));
        }
        default:
          return Round(W_ * double(k) / (n + 1));
      }
    };
    if (type == Type::kFramedBar) {
      // The dotted focus frame from Paint already lies on this outline, and a solid one would
      // cover it.
      if (!focus_frame_) out_.Rectangle(0, 0, W_, H_, pen_, kNoColor);
      out_.Rectangle(1, 1, W_ - 1, H_ - 1, pen_, kNoColor);
      HorizontalTicks(s_.TickCount, B / 2, B, x_at);
      HorizontalTicks(s_.ShortTickCount, 3 * B / 4, B, x_at);
      return;
    }
    out_.Line(0, B / 2, W_, B / 2, pen_);
    if (type == Type::kEndBars) {
      Across(0, pen_);
      Across(W_ - 1, pen_);
    } else if (type == Type::kInsetEnds) {
      Across(m_, pen_);
      Across(W_ - m_, pen_);
    } else if (type == Type::kAnchorBars) {
      const int ra = Round(W_ * double(s_.AnchorInset));
      Across(ra, pen_);
      Across(W_ - ra - 1, pen_);
    }
    HorizontalTicks(s_.TickCount, B / 6 + 1, 5 * B / 6, x_at);
    HorizontalTicks(s_.ShortTickCount, B / 4 + 1, 3 * B / 4, x_at);
  }

  void VerticalBody() {
    const Type type = s_.ScaleType;
    const int R = W_;
    if (type == Type::kVerticalFramedBar) {
      out_.Rectangle(1, 1, W_ - 1, H_ - 1, pen_, kNoColor);
      auto y_at = [&](int k, int n) { return k * H_ / (n + 1); };
      VerticalTicks(s_.TickCount, 0, R / 2 + 1, y_at);
      VerticalTicks(s_.ShortTickCount, 0, R / 4 + 1, y_at);
      return;
    }
    out_.Line(R / 2, 0, R / 2, H_, pen_);
    int ra = 0;
    if (type == Type::kVerticalEndBars) {
      Across(0, pen_);
      Across(H_ - 1, pen_);
    } else if (type == Type::kVerticalInsetEnds) {
      Across(m_, pen_);
      Across(H_ - m_, pen_);
    } else if (type == Type::kVerticalAnchorBars) {
      ra = Round(H_ * double(s_.AnchorInset));
      Across(ra, pen_);
      Across(H_ - ra, pen_);
    }
    auto y_at = [&](int k, int n) -> int {
      switch (type) {
        case Type::kVerticalInsetEnds:
          return m_ + Round((H_ - 2 * m_) * double(k) / (n + 1));
        case Type::kVerticalAnchorBars:
          return ra + Round((H_ - 2 * ra) * double(k) / (n + 1));
        default:
          return Round(H_ * double(k) / (n + 1));
      }
    };
    VerticalTicks(s_.TickCount, R / 6, 5 * R / 6, y_at);
    VerticalTicks(s_.ShortTickCount, R / 4, 3 * R / 4, y_at);
  }

  template <typename At>
  void HorizontalTicks(int n, int from, int to, At at) {
    for (int k = 1; k <= n; ++k) {
      const int x = at(k, n);
      out_.Line(x, from, x, to, pen_);
    }
  }
  template <typename At>
  void VerticalTicks(int n, int from, int to, At at) {
    for (int k = 1; k <= n; ++k) {
      const int y = at(k, n);
      out_.Line(from, y, to, y, pen_);
    }
  }

  // A line across the scale at a position along it.
  void Across(int p, int32_t color) {
    if (core::IsHorizontalContinuous(s_.ScaleType)) {
      out_.Line(p, 0, p, H_, color);
    } else if (s_.ScaleType == Type::kVerticalFramedBar) {
      out_.Line(1, p, W_ - 1, p, color);
    } else {
      out_.Line(0, p, W_, p, color);
    }
  }
  void Triple(int p, int32_t color) {
    for (int d : {-1, 0, 1}) Across(p + d, color);
  }
  // Positions on scales with inset ends count from the inner edge, so this offset turns them into
  // client coordinates.
  int Shift() const { return core::HasInsetEnds(s_.ScaleType) ? m_ : 0; }

  // Reference, feedback, maximum and cursor marks of the continuous types.
  void Marks() {
    const bool horizontal = core::IsHorizontalContinuous(s_.ScaleType);
    if (s_.ScaleType != Type::kFromTop) {
      if (s_.ReferencePos >= 0) {
        for (int d : {-1, 1, 0}) {
          const int p = s_.ReferencePos + d;
          if (s_.ScaleType == Type::kVerticalAnchorBars && d == 0) {
            Across(p, kColorBlue);
          } else if (horizontal) {
            out_.Line(p, H_ / 4, p, 3 * H_ / 4, kColorBlue);
          } else {
            out_.Line(W_ / 4, p, 3 * W_ / 4, p, kColorBlue);
          }
        }
      }
      for (const FeedbackMark& f : FeedbackMarks(s_)) {
        Triple(s_.ValueToPosition(f.answer) + Shift(), settings_.FeedbackColor);
      }
    }
    const int p = s_.Position + Shift();
    if (s_.NoCapture && settings_.ShowMax && s_.CursorRuleWithoutTime()) {
      // The extreme moves on while painting: a position beyond it is stored and no mark is drawn;
      // otherwise the mark is drawn where the extreme was left. With 100 stored, p 120 stores 120,
      // and a later p 90 draws the mark at 120. A reversed scale compares the other way round. The
      // stored value already includes Shift.
      const bool new_extreme = s_.Reversed() ? p < s_.MaximumPos : p > s_.MaximumPos;
      if (new_extreme) {
        s_.MaximumPos = int16_t(p);
      } else {
        Triple(s_.MaximumPos, settings_.ColorMaximum);
      }
    }
    if (s_.CursorVisible(now_)) {
      Triple(p, s_.CursorColor);
      s_.CursorShown = true;
    }
  }

  // Type 5: a row of push buttons.
  void Buttons() {
    const int count = s_.CategoryCount;
    if (count <= 0) return;
    const int R = W_, B = H_;
    const std::vector<int32_t> colors = ZoneButtonColors(s_.ZoneSpec, count, settings_.ButtonColor);
    const std::vector<FeedbackMark> feedback = FeedbackMarks(s_);
    const bool cursor = s_.CursorVisible(now_);
    if (cursor) s_.CursorShown = true;
    const bool ended = s_.Value == kScaleRecordingEnded;
    int pressed_index = 0;
    for (int j = 1; j <= count; ++j) {
      int32_t fill = colors[size_t(j - 1)];
      if (j == s_.ReferencePos) {
        fill = kColorBlue;
      } else {
        for (const FeedbackMark& f : feedback) {
          if (f.answer == j) fill = settings_.FeedbackColor;
        }
      }
      // Each button ends where the next begins, and the integer division spreads leftover pixels
      // over the row: a width of 402 and 4 buttons give edges at 1, 101, 201, 301 and 401.
      const int x1 = (j - 1) * (R - 2) / count + 1;
      const int x2 = j * (R - 2) / count + 1;
      const int y1 = 1, y2 = B - 1;
      out_.Rectangle(x1, y1, x2, y2, kColorBlack, fill);
      // A single button counts as pressed at position 2, while with several the position is the
      // button's own number.
      const bool pressed = cursor && (count == 1 ? s_.Position == 2 : j == s_.Position);
      if (pressed) pressed_index = j;
      // Once the recording has ended a button is only its plain rectangle, without focus frame,
      // pressed frame or raised edge.
      if (ended) continue;
      if (count == 1 && focused_ && settings_.ControlsFocus) {
        out_.Rectangle(x1 + 3, y1 + 3, x2 - 3, y2 - 3, settings_.FocusColor, kNoColor, true);
      }
      if (pressed) {
        if (settings_.NewButtonScales) {
          for (int d = 0; d < 3; ++d)
            out_.Rectangle(x1 + d, y1 + d, x2 - d, y2 - d, kColorBlack, kNoColor);
        } else {
          out_.Rectangle(x1, y1, x2, y2, kColorBlack, kNoColor);
          out_.Rectangle(x1 + 1, y1 + 1, x2 - 1, y2 - 1, kColorGray, kNoColor);
        }
      } else if (!settings_.NewButtonScales) {
        // A raised edge.
        out_.Fill(x1, y1, x2 - 1, y1 + 1, kColorWhite);
        out_.Fill(x1, y1, x1 + 1, y2 - 1, kColorWhite);
        out_.Fill(x1, y2 - 1, x2, y2, kColorGray);
        out_.Fill(x2 - 1, y1, x2, y2, kColorGray);
        out_.Fill(x1 + 1, y1 + 1, x2 - 2, y1 + 2, 14872561);
        out_.Fill(x1 + 1, y1 + 1, x1 + 2, y2 - 2, 14872561);
        out_.Fill(x1 + 1, y2 - 2, x2 - 1, y2 - 1, 10067628);
        out_.Fill(x2 - 2, y1 + 1, x2 - 1, y2 - 1, 10067628);
      }
    }
    ButtonCaptions(pressed_index);
  }

  // DrawButtonCaptions: the attribute caption's comma-separated parts, one per button.
  void ButtonCaptions(int pressed_index) {
    const core::FontRef& font = settings_.Graduations3Font;
    const int count = s_.CategoryCount;
    const int hp = measure_.Extent(u"hp", font).height;
    std::u16string_view rest = s_.AttributeCaption;
    for (int i = 0; i < count; ++i) {
      size_t comma = rest.find(u',');
      // An empty part leaves its button blank but still uses it up: Low,,High names buttons 1 and
      // 3. Parts beyond the last button are not drawn.
      std::u16string_view part = rest.substr(0, comma);
      if (!part.empty()) {
        const TextSize size = measure_.Extent(part, font);
        const int x = Round(W_ * (i + 0.5) / count) - size.width / 2;
        const int y = H_ / 2 - hp / 2 + (i + 1 == pressed_index ? 1 : 0);
        out_.Text(x, y, part, font);
      }
      // Needed before the next line: npos + 1 wraps to 0, so rest would not shrink and the last
      // part would be repeated on the remaining buttons.
      if (comma == std::u16string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }

  // Types 10 (a row) and 40 (a column) of check boxes.
  void Boxes() {
    const bool row = s_.ScaleType == Type::kBoxRow;
    const std::vector<FeedbackMark> feedback = FeedbackMarks(s_);
    const bool time_left = now_ < s_.LastChangeTime + s_.CursorShowTime;
    const bool running = s_.Value != kScaleRecordingEnded;
    // A column looks only at the time left and the recording, while a row follows the full
    // CursorVisible rule.
    const bool selected_rule = row ? s_.CursorVisible(now_) : (time_left && running);
    if (selected_rule) s_.CursorShown = true;
    for (int k = 1; k <= s_.CategoryCount; ++k) {
      const auto [x1, y1, x2, y2] = s_.CategoryBox(k);
      int32_t fill = kColorWhite;
      if (k == s_.ReferencePos) {
        fill = kColorBlue;
      } else {
        for (const FeedbackMark& f : feedback) {
          if (f.answer == k) fill = settings_.FeedbackColor;
        }
      }
      out_.Fill(x1, y1, x2, y2, fill);
      // A sunken edge.
      out_.Fill(x1, y1, x2 - 1, y1 + 1, kColorGray);
      out_.Fill(x1, y1, x1 + 1, y2 - 1, kColorGray);
      out_.Fill(x1, y2 - 1, x2, y2, kColorWhite);
      out_.Fill(x2 - 1, y1, x2, y2, kColorWhite);
      out_.Fill(x1 + 1, y1 + 1, x2 - 2, y1 + 2, kColorBlack);
      out_.Fill(x1 + 1, y1 + 1, x1 + 2, y2 - 2, kColorBlack);
      out_.Fill(x1 + 1, y2 - 2, x2 - 1, y2 - 1, kColorSilver);
      out_.Fill(x2 - 2, y1 + 1, x2 - 1, y2 - 1, kColorSilver);
      if (selected_rule && k == s_.Position) {
        out_.Line(x1 + 2, y1 + 2, x2 - 2, y2 - 2, kColorBlack, 2);
        out_.Line(x2 - 2, y1 + 2, x1 + 2, y2 - 2, kColorBlack, 2);
      }
    }
  }

  ScaleModel& s_;
  bool focused_;
  double now_;
  const TextMeasure& measure_;
  const core::TerminalSettings& settings_;
  const int W_, H_, m_;
  bool focus_frame_ = false;
  int32_t pen_ = kColorBlack;
  PaintList out_;
};

}  // namespace

void PaintList::Line(int x1, int y1, int x2, int y2, int32_t color, int width) {
  PaintOp op;
  op.kind = PaintOp::Kind::kLine;
  op.x1 = x1, op.y1 = y1, op.x2 = x2, op.y2 = y2;
  op.pen = color;
  op.pen_width = width;
  ops_.push_back(std::move(op));
}

// Callers pass kNoColor as the brush for an outline alone, so that what lies beneath, such as the
// zones, stays visible.
void PaintList::Rectangle(int l, int t, int r, int b, int32_t pen, int32_t brush, bool dotted) {
  PaintOp op;
  op.kind = PaintOp::Kind::kRectangle;
  op.x1 = l, op.y1 = t, op.x2 = r, op.y2 = b;
  op.pen = pen;
  op.brush = brush;
  op.dotted = dotted;
  ops_.push_back(std::move(op));
}

void PaintList::Fill(int l, int t, int r, int b, int32_t color) {
  PaintOp op;
  op.kind = PaintOp::Kind::kFill;
  op.x1 = l, op.y1 = t, op.x2 = r, op.y2 = b;
  op.pen = kNoColor;
  op.brush = color;
  ops_.push_back(std::move(op));
}

void PaintList::Text(int x, int y, std::u16string_view text, const core::FontRef& font) {
  PaintOp op;
  op.kind = PaintOp::Kind::kText;
  op.x1 = x, op.y1 = y;
  // The text is copied, because callers pass views into captions or local strings that may be gone
  // when the list is drawn.
  op.text = std::u16string(text);
  op.font = font;
  ops_.push_back(std::move(op));
}

void PaintList::Append(const PaintList& other) {
  // Operations are copied with their coordinates unchanged, so both lists must have the same
  // origin. A list must not be appended to itself, since insert may not read from the vector it
  // grows.
  ops_.insert(ops_.end(), other.ops_.begin(), other.ops_.end());
}

std::vector<ScaleZone> ParseZoneList(std::string_view spec) {
  std::vector<ScaleZone> zones;
  const std::vector<std::string_view> fields = ZoneFields(spec);
  ScaleZone z;  // colour -1, start 0, end 0, band 0 before the first zone
  for (size_t g = 0; g + 4 <= fields.size(); g += 4) {
    // An empty field keeps the value of the zone before. The fields 255, 0, 20, 1, then empty, 20,
    // 40, empty give a second zone from 20 to 40 that still has colour 255 and band 1.
    if (!fields[g].empty()) z.color = ZoneInteger(fields[g]);
    if (!fields[g + 1].empty()) z.start = ZoneNumber(fields[g + 1]);
    if (!fields[g + 2].empty()) z.end = ZoneNumber(fields[g + 2]);
    if (!fields[g + 3].empty()) z.band = ZoneInteger(fields[g + 3]);
    zones.push_back(z);
  }
  return zones;
}

std::vector<int32_t> ZoneButtonColors(std::string_view spec, int count, int32_t button_color) {
  std::vector<int32_t> colors(size_t(std::max(count, 0)), button_color);
  const std::vector<std::string_view> fields = ZoneFields(spec);
  // Until a group gives a colour the buttons keep the normal one: an empty list still
  // reads as one empty field, and the zones' "no colour yet" (-1) would paint black.
  int32_t color = button_color;
  // Group j colours button j, and only its first field is read. An empty one repeats the colour
  // before it, and buttons beyond the last group keep button_color.
  for (size_t g = 0, j = 0; g < fields.size() && j < colors.size(); g += 4, ++j) {
    if (!fields[g].empty()) color = ZoneInteger(fields[g]);
    colors[j] = color;
  }
  return colors;
}

std::vector<FeedbackMark> FeedbackMarks(const ScaleModel& s) {
  std::vector<FeedbackMark> marks;
  const ScaleFeedbackSource* source = s.Page.Feedback;
  if (!source) return marks;
  auto add = [&](int repetition) {
    uint8_t answer = source->FeedbackAnswer(repetition, s.FeedbackItem);
    if (answer != 0) marks.push_back({answer, repetition});
  };
  const int mode = s.FeedbackMode, round = s.FeedbackRound;
  // Mode 1 shows the first repetition, 2 the one before this round, 3 all the earlier ones, and 4
  // both the first and the previous. In round 5 mode 4 adds repetitions 1 and 4; in round 2 it
  // adds repetition 1 twice, which paints the same mark again.
  if ((mode == 1 || mode == 4) && round != 1) add(1);
  if ((mode == 2 || mode == 4) && round > 1) add(round - 1);
  if (mode == 3 && round > 1) {
    for (int r = 1; r <= round - 1; ++r) add(r);
  }
  return marks;
}

PaintList PaintScale(ScaleModel& scale, bool focused, double now, const TextMeasure& measure) {
  return ScalePainter(scale, focused, now, measure).Paint();
}

PaintList FeedbackLabels(const ScaleModel& s, const TextMeasure& measure) {
  PaintList out;
  if (s.FeedbackLabelPlace == 0 || !s.Page.Feedback) return out;
  const Type type = s.ScaleType;
  if (type == Type::kFromTop || type == Type::kBoxColumn) return out;
  const core::FontRef& font = s.Settings().FeedbackCodesFont;
  for (const FeedbackMark& f : FeedbackMarks(s)) {
    int pos;
    if (type == Type::kButtons) {
      if (s.CategoryCount <= 0) continue;
      // Centre of the answer's button, from the same width less 2 that Buttons divides: answer 2
      // of 4 on 402 pixels gives 1.5 * 400 / 4 + 1 = 151, midway between 101 and 201.
      pos = Round((f.answer - 0.5) * (s.Width - 2) / s.CategoryCount) + 1;
    } else if (type == Type::kBoxRow) {
      pos = (f.answer - 1) * s.Pitch() + s.BoxSize / 2;
    } else if (core::IsHorizontalContinuous(type) || core::IsVerticalContinuous(type)) {
      pos = s.ValueToPosition(f.answer) + (core::HasInsetEnds(type) ? s.CellSize : 0);
    } else {
      continue;
    }
    const std::u16string code = platform::Cp1252ToUtf16(s.Page.Feedback->FeedbackCode(f.number));
    const TextSize size = measure.Extent(code, font);
    const int x = s.Left + pos - size.width / 2;
    // Place 1 sets the label's bottom on the scale's top edge; any other non-zero place starts it
    // at the bottom edge.
    const int y = s.FeedbackLabelPlace == 1 ? s.Top - size.height : s.Top + s.Height;
    out.Text(x, y, code, font);
  }
  return out;
}

}  // namespace vorn::controls
