// The label rules that need no drawing: zoom, padding, auto size, pages, scrolling.
#include "controls/rtf_label.h"

#include <gtest/gtest.h>

namespace vorn::controls {
namespace {

TEST(RtfLabelModel, ZoomIsKeptInItsRange) {
  std::pair<int, int> cases[] = {{0, 100},   {1, 2},       {2, 2},        {-7, 2},
                                 {100, 100}, {6400, 6400}, {10000, 6400}, {250, 250}};
  for (auto [in, out] : cases) EXPECT_EQ(ClampRtfZoom(in), out) << in;
}

TEST(RtfLabelModel, PaddingChangesOnceWhateverIsAssigned) {
  int changes = 0;
  RtfLabelPadding padding([&] { ++changes; });
  padding.SetLeft(0);
  EXPECT_EQ(changes, 0);  // the same value does nothing
  padding.SetLeft(5);
  EXPECT_EQ(changes, 1);

  RtfLabelPadding other;
  other.SetLeft(1);
  other.SetTop(2);
  other.SetRight(3);
  other.SetBottom(4);
  padding.Assign(other);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ((std::array<int, 4>{padding.Left(), padding.Top(), padding.Right(), padding.Bottom()}),
            (std::array<int, 4>{1, 2, 3, 4}));
  padding.Assign(other);  // nothing differs: no change at all
  EXPECT_EQ(changes, 2);

  padding.BeginUpdate();
  padding.BeginUpdate();
  padding.SetAll(10);
  padding.EndUpdate();
  EXPECT_EQ(changes, 2);  // still inside the outer update
  padding.EndUpdate();
  EXPECT_EQ(changes, 3);
  padding.EndUpdate();  // an extra end changes nothing
  EXPECT_EQ(changes, 3);

  EXPECT_EQ(padding.Himetric(96, 120), (std::array<int, 4>{264, 211, 264, 211}));
}

TEST(RtfLabelModel, RequestedSize) {
  RtfLabelPadding padding;
  padding.SetTop(10);
  padding.SetBottom(6);
  struct Case {
    bool loading, auto_size, word_wrap;
    int zoom, requested_width, requested_height;
    std::optional<std::pair<int, int>> size;
  } cases[] = {
      {false, true, true, 100, 300, 40, std::pair{120, 56}},  // wrapped: width kept
      {false, true, false, 100, 300, 40, std::pair{300, 56}},
      {false, true, false, 200, 0, 40, std::pair{1, 72}},  // padding zoomed, width at least 1
      {false, true, false, 50, 30, 40, std::pair{30, 48}},
      {false, false, false, 100, 300, 40, std::nullopt},
      {true, true, false, 100, 300, 40, std::nullopt},
      {false, true, false, 100, 300, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    auto size = ApplyRequestedSize(c.loading, c.auto_size, c.word_wrap, c.zoom, padding, 120,
                                   c.requested_width, c.requested_height);
    ASSERT_EQ(size.has_value(), c.size.has_value());
    if (size) {
      EXPECT_EQ(size->width, c.size->first);
      EXPECT_EQ(size->height, c.size->second);
    }
  }
}

TEST(RtfLabelModel, PagesAndPictureHeight) {
  std::vector<RtfLine> lines;
  for (int i = 0; i < 10; ++i) lines.push_back({i * 15, 15});
  EXPECT_EQ(CountRtfPages({}, 100), 0);
  EXPECT_EQ(CountRtfPages(lines, 150), 1);
  EXPECT_EQ(CountRtfPages(lines, 149), 2);  // the tenth line moves to a page of its own
  EXPECT_EQ(CountRtfPages(lines, 40), 5);   // two whole lines a page
  EXPECT_EQ(CountRtfPages(lines, 10), 10);  // a line taller than a page still takes one
  EXPECT_EQ(CountRtfPages({{5, 300}}, 100), 1);

  EXPECT_EQ(RtfPictureHeight(false, 0, 80), 80);
  EXPECT_EQ(RtfPictureHeight(true, 1, 80), 160);
  EXPECT_EQ(RtfPictureHeight(true, 3, 80), 240);
}

TEST(RtfLabelModel, ScrollingRunsThePictureThroughAndCountsPasses) {
  RtfScroll s;
  s.SetActive(true);
  s.SetScrollPixels(10);
  // A one-page text in a label 50 high: a picture of 100, ten steps a pass.
  for (int i = 1; i < 10; ++i) {
    EXPECT_FALSE(s.Tick(100));
    EXPECT_EQ(s.Offset(), i * 10);
  }
  EXPECT_EQ(s.Place(50).y, 50 - 90 + 2);
  EXPECT_FALSE(s.Tick(100));  // back to the start, endless
  EXPECT_EQ(s.Step(), 0);
  EXPECT_EQ(s.Passes(), 0);

  s.SetRepetitions(3);
  int ticks = 0;
  while (s.Active()) {
    bool stopped = s.Tick(100);
    ++ticks;
    EXPECT_EQ(stopped, !s.Active());
  }
  EXPECT_EQ(ticks, 30);
  EXPECT_EQ(s.Passes(), 3);
  EXPECT_EQ(s.Step(), 0);
  EXPECT_EQ(s.Place(50).y, 2);
  EXPECT_EQ(s.Place(50).source_top, 0);

  // On again: the passes only grow past 3, so it never stops.
  s.SetActive(true);
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(s.Tick(100));
  EXPECT_EQ(s.Passes(), 13);
  s.Tick(100);
  s.Tick(100);
  s.SetActive(false);
  EXPECT_EQ(s.Offset(), 0);
}

}  // namespace
}  // namespace vorn::controls
