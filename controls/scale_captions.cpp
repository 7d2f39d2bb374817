/*
 * Lays out a scale's numbers, markup captions, side captions and feedback labels as texts in form
 * coordinates, and the markup's ticks as a second list in the scale's client coordinates. A
 * CaptionWriter lives for one call: DrawScaleCaptions takes its texts and DrawCaptionTicks its
 * ticks, and both run the same LayoutCaption, so ticks and texts share their anchors. The caption
 * offset must be set before numbers and captions are placed, since both read it from the model.
 * Each font that is set is stored in the model too, so drawing changes the scale.
 */
#include "controls/scale_captions.h"

#include <algorithm>
#include <utility>

#include "core/convert.h"
#include "core/page_codes.h"
#include "platform/cp1252.h"

namespace vorn::controls {

namespace {

using Type = core::ScaleTypeCode;

int Round(double v) {
  return int(core::RoundToInt64(v));
}

// a / b, or 0 when b is 0 (a one-category scale has no spread).
double Ratio(double a, double b) {
  return b != 0 ? a / b : 0;
}

std::u16string NumberText(int64_t value) {
  return platform::Cp1252ToUtf16(core::IntToStrWidth(1, value));
}

// The lines of a text broken at CR (an LF after a CR is dropped).
std::vector<std::u16string_view> Lines(std::u16string_view text) {
  // The views point into the given text, which must outlive them. An empty text still gives one
  // empty line, and an LF with no CR before it stays inside its line.
  std::vector<std::u16string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r') {
      lines.push_back(text.substr(start, i - start));
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      start = i + 1;
    }
  }
  lines.push_back(text.substr(start));
  return lines;
}

// A caption's texts and commands, in turn (text, command, text, ...): its parts between
// backslashes.
std::vector<std::u16string_view> CaptionTokens(std::u16string_view caption) {
  // Texts land on even indexes and commands on odd ones, which LayoutCaption relies on. A caption
  // that opens with a command gets an empty text first: backslash, b, backslash, Low gives an
  // empty text, b and Low.
  std::vector<std::u16string_view> tokens;
  size_t start = 0;
  for (size_t i = 0; i <= caption.size(); ++i) {
    if (i == caption.size() || caption[i] == u'\\') {
      tokens.push_back(caption.substr(start, i - start));
      start = i + 1;
    }
  }
  return tokens;
}

// Both sides of the caption drawing: the texts on the form and the ticks on the scale.
class CaptionWriter {
 public:
  CaptionWriter(ScaleModel& s, const TextMeasure& measure)
      : s_(s), measure_(measure), settings_(s.Settings()), font_(s.OwnFont) {}

  void SetFont(const core::FontRef& font) {
    SetCaptionFont(s_, font);
    if (font) font_ = font;
  }

  void SetCaptionOffset() {
    // The height is measured in the current font, so the font has to be set before this call.
    // Without NewGradPosition the font plays no part: the default cell width of 14 gives 28.
    if (settings_.NewGradPosition) {
      s_.CaptionOffset = int16_t(measure_.Extent(u"Pq", font_).height);
    } else {
      s_.CaptionOffset = int16_t(2 * s_.Page.CellWidth);
    }
  }

  // Where a caption's next text goes: the form's left or right edge, or the scale.
  enum class Place { kFormLeft, kFormRight, kScale };

  // The ends of the scale the caption's places are measured along, in form
  // coordinates (a vertical scale's begin is its bottom): a scale's whole length, less
  // its inset ends, its buttons' or its boxes' half widths.
  std::pair<int, int> CaptionEnds(Type type, bool horizontal) const {
    int begin, end;
    if (horizontal) {
      begin = s_.Left;
      end = s_.Left + s_.Width;
      if (type == Type::kInsetEnds) {
        begin = s_.Left + s_.CellSize;
        end = s_.Left + s_.Width - s_.CellSize;
      } else if (type == Type::kButtons && s_.CategoryCount > 0) {
        // Half of one button's share, so begin and end are the centres of the first and last
        // button: 400 pixels and 4 buttons give 50, and the captions run from Left + 50 to Left +
        // 350.
        const int half = Round(s_.Width / (2.0 * s_.CategoryCount));
        begin = s_.Left + half;
        end = s_.Left + s_.Width - half;
      } else if (type == Type::kBoxRow) {
        begin = s_.Left + s_.BoxSize / 2;
        end = s_.Left + s_.Width - s_.BoxSize / 2;
      }
    } else {
      // Begin lies below end, so end - begin is negative and a percentage climbs the scale: Top
      // 100 and Height 200 give 300 and 100, and 25 percent lands at 300 - 50 = 250.
      begin = s_.Top + s_.Height;
      end = s_.Top;
      if (type == Type::kVerticalInsetEnds) {
        begin -= s_.CellSize;
        end += s_.CellSize;
      } else if (type == Type::kBoxColumn) {
        begin -= s_.BoxSize / 2;
        end += s_.BoxSize / 2;
      }
    }
    return {begin, end};
  }

  // One text of a caption: on the form's left or right, or at its anchor on the scale
  // (aligned l, r or c), one line under another; up a vertical scale, beside it.
  void DrawCaptionText(std::u16string_view text, Place place, int anchor, char16_t align,
                       bool upper, bool horizontal, int y, int form_width) {
    if (horizontal) {
      const std::vector<std::u16string_view> lines = Lines(text);
      const int hH = measure_.Extent(u"H", font_).height;
      for (size_t i = 0; i < lines.size(); ++i) {
        const int w = measure_.Extent(lines[i], font_).width;
        int x;
        if (place == Place::kFormLeft) {
          x = 0;
        } else if (place == Place::kFormRight) {
          x = form_width - w;
        } else {
          // The letter tells on which side of the anchor the text lies: with the anchor at 200 and
          // a width of 60, r starts at 200, l at 140 and c at 170.
          x = align == u'r' ? anchor : align == u'l' ? anchor - w : anchor - w / 2;
        }
        const int n = int(lines.size());
        // An upper caption grows upwards, its last line on y, and a lower one downwards from y.
        // Three lines of 16 pixels at y 100 start at 68, 84 and 100 above the scale, or at 100,
        // 116 and 132 below it.
        const int line_y = upper ? y - (n - 1 - int(i)) * hH : y + int(i) * hH;
        texts_.Text(x, line_y, lines[i], font_);
      }
    } else {
      if (place != Place::kScale) return;  // "<" and ">" place nothing up a scale
      const bool breaks = !(s_.ScaleType == Type::kFromTop && upper);
      std::vector<std::u16string_view> lines = breaks ? Lines(text) : std::vector{text};
      const int h = measure_.Extent(u"H", font_).height;
      const int y0 = anchor - int(lines.size()) * h / 2;
      for (size_t i = 0; i < lines.size(); ++i) {
        const int w = measure_.Extent(lines[i], font_).width;
        const int x = upper ? s_.Left - s_.Width - w : s_.Left + 2 * s_.Width;
        texts_.Text(x, y0 + int(i) * h, lines[i], font_);
      }
    }
  }

  // LayoutCaption: one caption and its markup.
  void LayoutCaption(std::u16string_view caption, bool upper, int form_width) {
    const Type type = s_.ScaleType;
    const bool horizontal = !core::IsVerticalLook(type);
    const bool ticks_allowed =
        !(type == Type::kBoxColumn ||
          ((type == Type::kButtons || type == Type::kBoxRow) && !settings_.NewGradPosition));
    const int voff = settings_.VerticalOffset;

    // Anchors along the scale, in form coordinates.
    const auto [begin, end] = CaptionEnds(type, horizontal);
    const int middle = (begin + end) / 2;

    int y = 0;  // horizontal layout: the caption's line
    if (horizontal) {
      if (upper) {
        y = s_.Top - s_.CaptionOffset - (settings_.NewGradPosition ? voff : 0);
      } else {
        // The old placing measures from the top edge and the new one from the bottom edge: Top
        // 100, Height 60, CaptionOffset 28 and VerticalOffset 4 give 128 without NewGradPosition
        // and 164 with it.
        y = settings_.NewGradPosition ? s_.Top + s_.Height + voff : s_.Top + s_.CaptionOffset;
      }
    }

    const std::vector<std::u16string_view> tokens = CaptionTokens(caption);
    int spread_count = 0;
    for (size_t t = 1; t < tokens.size(); t += 2) {
      if (!tokens[t].empty() && tokens[t][0] == u'a') ++spread_count;
    }

    // These carry over from token to token: text before the first command goes to the form's left
    // edge, and a command that names no alignment keeps the last one given.
    Place place = Place::kFormLeft;
    int anchor = 0;
    char16_t align = u'c';
    int spread_seen = 0;
    for (size_t t = 0; t < tokens.size(); ++t) {
      if (t % 2 == 1) {
        // A command: where the next text goes.
        std::u16string_view cmd = tokens[t];
        if (cmd.empty()) continue;
        size_t rest = 1;
        switch (cmd[0]) {
          case u'<':
            place = Place::kFormLeft;
            break;
          case u'>':
            place = Place::kFormRight;
            break;
          case u'b':
            place = Place::kScale, anchor = begin;
            break;
          case u'm':
            place = Place::kScale, anchor = middle;
            break;
          case u'e':
            place = Place::kScale, anchor = end;
            break;
          case u'a': {
            ++spread_seen;
            // Spreads the a commands evenly from end to end, which is why they were counted
            // beforehand: three stand at 0, 50 and 100 percent. A single one stands in the middle,
            // which also avoids a division by zero.
            const double pct =
                spread_count < 2 ? 50.0 : (spread_seen - 1) * 100.0 / (spread_count - 1);
            place = Place::kScale, anchor = begin + Round(pct * (end - begin) / 100);
            break;
          }
          default: {
            std::string number;
            rest = 0;
            while (rest < cmd.size() &&
                   ((cmd[rest] >= u'0' && cmd[rest] <= u'9') || cmd[rest] == u'.' ||
                    cmd[rest] == u',' || cmd[rest] == char16_t(core::Separators().decimal))) {
              number.push_back(char(cmd[rest]));
              ++rest;
            }
            // For 25r the number is 25 and rest is left on the r; with begin 100 and end 500 the
            // anchor becomes 200. A rejected command changes neither the place nor the alignment.
            auto parsed = core::ParseFloatPrefix(number);
            if (number.empty() || parsed.error_pos == 1) continue;  // not a command we know
            place = Place::kScale, anchor = begin + Round(parsed.value * (end - begin) / 100);
            break;
          }
        }
        if (rest < cmd.size() && (cmd[rest] == u'l' || cmd[rest] == u'r' || cmd[rest] == u'c')) {
          align = cmd[rest];
        }
        continue;
      }
      // A text.
      std::u16string_view text = tokens[t];
      // A leading bar asks for a tick at the anchor and is not part of the text. A bar alone gives
      // a tick without text.
      bool tick = false;
      if (!text.empty() && text[0] == u'|') {
        tick = true;
        text.remove_prefix(1);
      }
      if (tick && ticks_allowed && place == Place::kScale) Tick(anchor, upper, horizontal);
      if (draw_texts_ && !text.empty()) {
        DrawCaptionText(text, place, anchor, align, upper, horizontal, y, form_width);
      }
    }
  }

  void Numbers() {
    if (s_.NumberPlace == 0) return;
    const Type type = s_.ScaleType;
    const int W = s_.Width, H = s_.Height, m = s_.CellSize;
    const int n = s_.TickCount;
    const int first = s_.FirstNumber, last = s_.LastNumber;
    const int voff = settings_.VerticalOffset;
    const bool place1 = s_.NumberPlace == 1;
    // Offset from the scale's top edge to the numbers: place 1 puts them below and any other
    // non-zero place above. Numbers beside a scale go left for place 1 and right for the others.
    int dy;
    if (settings_.NewGradPosition) {
      dy = place1 ? H + voff : -s_.CaptionOffset - voff;
    } else {
      dy = place1 ? s_.CaptionOffset : -s_.CaptionOffset;
    }
    auto horizontal_at = [&](int center, const std::u16string& text) {
      const TextSize size = measure_.Extent(text, font_);
      texts_.Text(center - size.width / 2, s_.Top + dy, text, font_);
    };
    auto beside_at = [&](int center_y, const std::u16string& text, int gap) {
      const TextSize size = measure_.Extent(text, font_);
      const int x = place1 ? s_.Left - size.width - gap : s_.Left + s_.Width + gap;
      texts_.Text(x, center_y - size.height / 2, text, font_);
    };
    const double a = s_.AnchorInset;
    const int d = last - first;
    // The scale's whole length stands for first to last, so numbers at inset anchors start inside
    // that range: 0 to 100 with an inset of 0.1 and 3 ticks reads 10, 30, 50, 70, 90.
    auto spread_value = [&](int X) {
      return NumberText(Round(first + d * a + (1 - 2 * a) * d * double(X) / (n + 1)));
    };
    // The end categories get the first and last number: 1 to 9 over 5 categories gives category 3
    // the number 1 + 8 * 2 / 4 = 5. A single category gets the first number, through Ratio.
    auto category_value = [&](int i) {
      return NumberText(Round(first + Ratio(double(d) * (i - 1), s_.CategoryCount - 1)));
    };

    switch (type) {
      case Type::kFramedBar:
      case Type::kEndBars:
      case Type::kInsetEnds:
      case Type::kAnchorBars:
      case Type::kBareLine:
        for (int X = 0; X <= n + 1; ++X) {
          if (type == Type::kAnchorBars) {
            const int ra = Round(W * a);
            horizontal_at(s_.Left + ra + Round(X * double(W - 2 * ra) / (n + 1)), spread_value(X));
          } else if (type == Type::kInsetEnds) {
            // Integer division drops the fraction here, unlike spread_value, which rounds: 0 to 10
            // with 2 ticks reads 0, 3, 6, 10.
            horizontal_at(s_.Left + m + Round(X * double(W - 2 * m) / (n + 1)),
                          NumberText(first + d * X / (n + 1)));
          } else {
            horizontal_at(s_.Left + Round(X * double(W) / (n + 1)),
                          NumberText(first + d * X / (n + 1)));
          }
        }
        break;
      case Type::kFromTop:
        for (int X = 0; X <= n + 1; ++X) {
          const std::u16string text = NumberText(first + d * X / (n + 1));
          const TextSize size = measure_.Extent(text, font_);
          const int x = place1 ? s_.Left - size.width : s_.Left + s_.Width;
          texts_.Text(x, s_.Top + Round(X * double(H) / (n + 1)) - size.height / 2, text, font_);
        }
        break;
      case Type::kVerticalFramedBar:
      case Type::kVerticalEndBars:
      case Type::kVerticalInsetEnds:
      case Type::kVerticalAnchorBars:
      case Type::kVerticalBareLine:
        for (int X = 0; X <= n + 1; ++X) {
          int from_bottom;
          std::u16string text = NumberText(first + d * X / (n + 1));
          if (type == Type::kVerticalInsetEnds) {
            from_bottom = m + Round(X * double(H - 2 * m) / (n + 1));
          } else if (type == Type::kVerticalAnchorBars) {
            const int ra = Round(H * a);
            from_bottom = ra + Round(X * double(H - 2 * ra) / (n + 1));
            text = spread_value(X);
          } else {
            from_bottom = Round(X * double(H) / (n + 1));
          }
          beside_at(s_.Top + H - from_bottom, text, 10);
        }
        break;
      case Type::kButtons:
      case Type::kBoxRow: {
        const int count = s_.CategoryCount;
        if (count <= 0) break;
        // For buttons TickCount includes the two end numbers, for a row of boxes only the inner
        // ones, hence ticks - 1 against ticks + 1 steps between them.
        const int ticks = type == Type::kButtons ? std::min<int>(n, count) : n;
        const double step =
            type == Type::kButtons ? Ratio(ticks - 1, count - 1) : Ratio(ticks + 1, count - 1);
        double sum = 0;
        int written = -1;
        for (int i = 1; i <= count; ++i) {
          // sum counts the number steps passed so far, and a category is numbered when a whole
          // step is complete; the two ends are numbered in any case. Nine buttons with 3 ticks
          // give a step of 0.25, so buttons 1, 5 and 9 get a number.
          if (i == 1 || i == count || sum - written >= 1) {
            ++written;
            const int center = type == Type::kButtons
                                   ? s_.Left + Round((i - 0.5) * W / count)
                                   : (i - 1) * s_.Pitch() + s_.Left + s_.BoxSize / 2;
            horizontal_at(center, category_value(i));
          }
          sum += step;
        }
        break;
      }
      case Type::kBoxColumn: {
        const int count = s_.CategoryCount;
        // 9 boxes and 3 ticks give 8 / 4 = 2, so boxes 1, 3, 5, 7 and 9 are numbered. With fewer
        // than n + 1 steps between the boxes it is 0, and then each box is numbered; the test
        // against 0 also guards the remainder.
        const int every = (count - 1) / (n + 1);
        for (int X = 1; X <= count; ++X) {
          if (every != 0 && (X - 1) % every != 0) continue;
          beside_at(s_.Top + H - s_.BoxSize / 2 - (X - 1) * s_.Pitch(), category_value(X), 10);
        }
        break;
      }
      default:
        break;
    }
  }

  // DrawSideCaptions: the attribute caption's two parts left and right of the scale.
  void SideCaptions() {
    const Type type = s_.ScaleType;
    // Buttons are left out because ScalePainter writes the same caption's parts on the buttons
    // themselves.
    if (!(core::IsHorizontalContinuous(type) || type == Type::kBoxRow || type == Type::kFromTop)) {
      return;
    }
    std::u16string_view caption = s_.AttributeCaption;
    const size_t comma = caption.find(u',');
    std::u16string_view left = caption.substr(0, comma);
    std::u16string_view right =
        comma == std::u16string_view::npos ? std::u16string_view() : caption.substr(comma + 1);
    const int mid = s_.Top + s_.Height / 2;
    const int voff = settings_.VerticalOffset;
    auto block = [&](std::u16string_view part, bool before) {
      if (part.empty()) return;
      const std::vector<std::u16string_view> lines = Lines(part);
      const int h = measure_.Extent(u"H", font_).height;
      const int y0 = mid - int(lines.size()) * h / 2;
      for (size_t i = 0; i < lines.size(); ++i) {
        const int w = measure_.Extent(lines[i], font_).width;
        const int x = before ? s_.Left - voff - w : s_.Left + s_.Width + voff;
        texts_.Text(x, y0 + int(i) * h, lines[i], font_);
      }
    };
    block(left, true);
    block(right, false);
  }

  void Tick(int anchor, bool upper, bool horizontal) {
    if (horizontal) {
      const int x = anchor - s_.Left;
      if (upper) {
        ticks_.Line(x, 0, x, s_.Height / 2, kColorBlack);
      } else {
        ticks_.Line(x, s_.Height / 2, x, s_.Height, kColorBlack);
      }
    } else {
      const int y = anchor - s_.Top;
      if (upper && s_.ScaleType == Type::kFromTop) {
        ticks_.Line(0, y, s_.Width / 2, y, kColorBlack);
      } else {
        ticks_.Line(s_.Width / 2, y, s_.Width, y, kColorBlack);
      }
    }
  }

  void SetDrawTexts(bool on) { draw_texts_ = on; }
  PaintList& Texts() { return texts_; }
  PaintList& Ticks() { return ticks_; }

 private:
  ScaleModel& s_;
  const TextMeasure& measure_;
  const core::TerminalSettings& settings_;
  core::FontRef font_;
  bool draw_texts_ = true;
  // Two lists because they have different origins: texts_ counts from the form's corner and ticks_
  // from the scale's.
  PaintList texts_, ticks_;
};

}  // namespace

void SetCaptionFont(ScaleModel& scale, const core::FontRef& font) {
  if (font) scale.OwnFont = font;
}

PaintList DrawScaleCaptions(ScaleModel& scale, int form_width, const TextMeasure& measure) {
  const core::TerminalSettings& settings = scale.Settings();
  CaptionWriter w(scale, measure);
  w.SetFont(settings.GraduationsFont);
  w.SetCaptionOffset();
  w.Numbers();
  w.LayoutCaption(scale.UpperCaption, true, form_width);
  w.SetFont(settings.Graduations2Font);
  w.LayoutCaption(scale.LowerCaption, false, form_width);
  w.SetFont(settings.Graduations3Font);
  w.SideCaptions();
  // Only the texts are taken; the ticks recorded on the way are dropped, as the scale's own
  // painting gets them from DrawCaptionTicks.
  PaintList out = std::move(w.Texts());
  out.Append(FeedbackLabels(scale, measure));
  return out;
}

PaintList DrawCaptionTicks(ScaleModel& scale, const TextMeasure& measure) {
  CaptionWriter w(scale, measure);
  w.SetCaptionOffset();
  w.SetDrawTexts(false);
  w.LayoutCaption(scale.UpperCaption, true, 0);
  w.LayoutCaption(scale.LowerCaption, false, 0);
  return std::move(w.Ticks());
}

}  // namespace vorn::controls
