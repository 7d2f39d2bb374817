#pragma once
// The rules of the two rich-text labels that do not depend on drawing: the padding
// and zoom of the transparent label ToleRtfLabel with its auto-size arithmetic, and
// the picture size and scrolling of the ticker label TlmbRTFLabel.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace vorn::controls {

// TRtfLabelPadding: four pixel values (index 0 Left, 1 Top, 2 Right, 3 Bottom).
// A change calls the change handler at once, or once at the end of an update.
class RtfLabelPadding {
 public:
  enum Side { kLeft = 0, kTop = 1, kRight = 2, kBottom = 3 };
  explicit RtfLabelPadding(std::function<void()> changed = {}) : changed_(std::move(changed)) {}

  int Get(int side) const { return values_[size_t(side)]; }
  void Set(int side, int value);
  int Left() const { return Get(kLeft); }
  int Top() const { return Get(kTop); }
  int Right() const { return Get(kRight); }
  int Bottom() const { return Get(kBottom); }
  void SetLeft(int v) { Set(kLeft, v); }
  void SetTop(int v) { Set(kTop, v); }
  void SetRight(int v) { Set(kRight, v); }
  void SetBottom(int v) { Set(kBottom, v); }
  // All four sides (the page builder's margins).
  void SetAll(int value);

  void BeginUpdate() { ++update_count_; }
  void EndUpdate();
  void Assign(const RtfLabelPadding& other);
  // The four values in HIMETRIC: value × 2540 / pixels per inch (horizontal for Left
  // and Right, vertical for Top and Bottom).
  std::array<int, 4> Himetric(int pixels_per_inch_x, int pixels_per_inch_y) const;

 private:
  void Changed();
  std::array<int, 4> values_{};
  int update_count_ = 0;
  bool change_pending_ = false;
  std::function<void()> changed_;
};

// Zoom: 0 gives 100, below 2 gives 2, above 6400 gives 6400.
int ClampRtfZoom(int zoom);

struct RtfLabelSize {
  int width = 0, height = 0;
};
// TCustomRtfLabel.ApplyRequestedSize: the new size for the size the text asks, or
// nothing when the label keeps its size (while loading, auto size off, a height that
// is not positive).
std::optional<RtfLabelSize> ApplyRequestedSize(bool loading, bool auto_size, bool word_wrap,
                                               int zoom, const RtfLabelPadding& padding,
                                               int current_width, int requested_width,
                                               int requested_height);

// One laid-out line of the text: its top and height in pixels.
struct RtfLine {
  int top = 0, height = 0;
};
// The pages of the text at a page height, as a page-by-page rendering fills them: a
// page takes whole lines while they fit, and at least one.
int CountRtfPages(const std::vector<RtfLine>& lines, int page_height);

// Raised by the ticker label's drawing when its picture would have no height.
class RtfEmptyPicture : public std::runtime_error {
 public:
  RtfEmptyPicture() : std::runtime_error("Cannot draw on empty bitmap") {}
};

// TlmbRTFLabel's text picture height: the label height when it holds no text, else
// pages × label height, but twice the label height for one page.
int RtfPictureHeight(bool has_text, int pages, int label_height);

// TlmbRTFLabel's scrolling: `Active`, `Repetitions`, `ScrollPixels` and the step and
// pass counters. Setters that the label would stop for return whether `Active` was on.
class RtfScroll {
 public:
  bool Active() const { return active_; }
  int Repetitions() const { return repetitions_; }
  int ScrollPixels() const { return scroll_pixels_; }
  int Step() const { return step_; }
  int Passes() const { return passes_; }
  int64_t Offset() const { return int64_t(step_) * scroll_pixels_; }

  // Turning off puts the text back at its top.
  void SetActive(bool active);
  void SetRepetitions(int repetitions) { repetitions_ = repetitions; }
  void SetScrollPixels(int pixels) { scroll_pixels_ = pixels; }
  // TlmbRTFLabel.TimerTick: one step up; after a whole picture height the text starts
  // again from below and a pass is counted (with Repetitions above 0). True when the
  // passes reach Repetitions and the label stops.
  bool Tick(int picture_height);

  // Where the picture goes: active, its top at the clip bottom - offset + 2, whole;
  // still, at (2, 2) from its row `source_top`.
  struct Placement {
    int x = 2, y = 2, source_top = 0;
  };
  Placement Place(int clip_bottom) const;

 private:
  bool active_ = false;
  int repetitions_ = 0;
  int scroll_pixels_ = 1;
  int step_ = 0;
  int passes_ = 0;
};

}  // namespace vorn::controls
