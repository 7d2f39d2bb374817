#include "controls/rtf_label.h"

#include <algorithm>
#include <cstdint>

namespace vorn::controls {

void RtfLabelPadding::Set(int side, int value) {
  if (values_[size_t(side)] == value) return;
  values_[size_t(side)] = value;
  Changed();
}

void RtfLabelPadding::SetAll(int value) {
  BeginUpdate();
  for (int side = 0; side < 4; ++side) Set(side, value);
  EndUpdate();
}

void RtfLabelPadding::EndUpdate() {
  if (update_count_ > 0) --update_count_;
  if (update_count_ == 0 && change_pending_) {
    change_pending_ = false;
    if (changed_) changed_();
  }
}

void RtfLabelPadding::Assign(const RtfLabelPadding& other) {
  BeginUpdate();
  for (int side = 0; side < 4; ++side) Set(side, other.Get(side));
  EndUpdate();
}

void RtfLabelPadding::Changed() {
  if (update_count_ > 0) {
    change_pending_ = true;
  } else if (changed_) {
    changed_();
  }
}

std::array<int, 4> RtfLabelPadding::Himetric(int ppi_x, int ppi_y) const {
  auto convert = [](int v, int ppi) { return ppi > 0 ? v * 2540 / ppi : 0; };
  return {convert(Left(), ppi_x), convert(Top(), ppi_y), convert(Right(), ppi_x),
          convert(Bottom(), ppi_y)};
}

int ClampRtfZoom(int zoom) {
  if (zoom == 0) return 100;
  return std::clamp(zoom, 2, 6400);
}

std::optional<RtfLabelSize> ApplyRequestedSize(bool loading, bool auto_size, bool word_wrap,
                                               int zoom, const RtfLabelPadding& padding,
                                               int current_width, int requested_width,
                                               int requested_height) {
  if (loading || !auto_size || requested_height <= 0) return std::nullopt;
  RtfLabelSize size;
  size.height = requested_height + (padding.Top() + padding.Bottom()) * zoom / 100;
  size.width = word_wrap ? current_width : std::max(requested_width, 1);
  return size;
}

int CountRtfPages(const std::vector<RtfLine>& lines, int page_height) {
  if (lines.empty()) return 0;
  int pages = 1;
  int page_top = lines.front().top;
  bool page_empty = true;
  for (const RtfLine& line : lines) {
    if (!page_empty && line.top + line.height - page_top > page_height) {
      ++pages;
      page_top = line.top;
    }
    page_empty = false;
  }
  return pages;
}

int RtfPictureHeight(bool has_text, int pages, int label_height) {
  if (!has_text) return label_height;
  return pages <= 1 ? 2 * label_height : pages * label_height;
}

void RtfScroll::SetActive(bool active) {
  active_ = active;
  if (!active) step_ = 0;
}

bool RtfScroll::Tick(int picture_height) {
  ++step_;
  if (int64_t(step_) * scroll_pixels_ >= picture_height) {
    step_ = 0;
    // Repetitions 0 scrolls without end; the passes are never counted back.
    if (repetitions_ > 0 && ++passes_ == repetitions_ && active_) {
      SetActive(false);
      return true;
    }
  }
  return false;
}

RtfScroll::Placement RtfScroll::Place(int clip_bottom) const {
  Placement p;
  if (active_) {
    p.y = int(std::clamp<int64_t>(int64_t(clip_bottom) - Offset() + 2, INT32_MIN, INT32_MAX));
  } else {
    p.source_top = int(std::clamp<int64_t>(Offset(), INT32_MIN, INT32_MAX));
  }
  return p;
}

}  // namespace vorn::controls
