// Chronometer captions and the counter bar.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <QImage>
#include <QTest>

#include "controls/clocks.h"
#include "controls/qt/clocks_widget.h"
#include "core/state.h"
#include "platform/clock.h"
#include "tests/support/qt_app.h"

namespace vorn::controls {
namespace {

TEST(TimeLabelText, ElapsedAndLeft) {
  struct Case {
    bool count_up;
    double start;
    int32_t limit;
    double now;
    const char* text;
  } cases[] = {
      {true, 1000, 0, 8000, "00:07"},     {true, 1000, 0, 91000, "01:30"},
      {true, 1000, 0, 7501000, "125:00"}, {true, 1000, 0, 60500, "01:00"},  // 59.5 s round to 60
      {true, 1000, 0, 59500, "00:58"},                                      // 58.5 s round to 58
      {false, 1000, 90, 101000, "00:00"},                                   // never a negative time
      {false, 0, 90, 500000, "01:30"},  // not started: the full limit
      {false, 1000, 90, 31000, "01:00"},  {false, 0, -5, 0, "00:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TimeLabelText(c.count_up, c.start, c.limit, c.now), c.text) << c.now;
  }
}

// A clock is refreshed when its caption changes: at the half second after the shown
// seconds (half-way values round to even, so "00:58" still shows at 58.5 s), never
// again once a time left shows "00:00" or has not started.
TEST(TimeLabelText, ChangesAtTheHalfSecondsOfItsRoundedValue) {
  struct Case {
    bool count_up;
    double start;
    int32_t limit;
    double now;
    double changes_at;
  } cases[] = {
      {true, 1000, 0, 8000, 8500},     {true, 1000, 0, 8499, 8500},
      {true, 1000, 0, 8501, 9500},     {true, 1000, 0, 60500, 61500},  // 59.5 s show 60
      {true, 1000, 0, 59500, 59500},                                   // 58.5 s show 58
      {false, 1000, 90, 31000, 31500}, {false, 1000, 90, 90400, 90500},
      {false, 1000, 90, 90600, -1},  // "00:00" stays
      {false, 0, 90, 500000, -1},    // not started: the full limit stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count_up << " " << c.start << " " << c.now);
    const double at = TimeLabelChangesAt(c.count_up, c.start, c.limit, c.now);
    EXPECT_EQ(at, c.changes_at);
    const std::string shown = TimeLabelText(c.count_up, c.start, c.limit, c.now);
    if (at < 0) {
      EXPECT_EQ(TimeLabelText(c.count_up, c.start, c.limit, c.now + 1e7), shown);
      continue;
    }
    EXPECT_NE(TimeLabelText(c.count_up, c.start, c.limit, at + 1), shown);
    EXPECT_EQ(TimeLabelText(c.count_up, c.start, c.limit, std::max(c.now, at - 1)), shown);
  }
}

TEST(CounterBarWidth, FillsAsTheLimitPasses) {
  EXPECT_EQ(CounterBarWidth(100, 0, 10, 50000), 0);  // not started
  EXPECT_EQ(CounterBarWidth(100, 1000, 10, 6000), 50);
  EXPECT_EQ(CounterBarWidth(100, 1000, 10, 99000), 100);  // full after its limit
  EXPECT_EQ(CounterBarWidth(100, 1000, 0, 6000), 0);
  EXPECT_EQ(CounterBarWidth(100, 9000, 10, 6000), 0);
}

class ClockWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::EnsureQtApp();
    platform::SetTickSource(&ticks_);
    core::ResetMsClockForTesting();
    ticks_.Set(10000);
  }
  void TearDown() override { platform::SetTickSource(nullptr); }
  platform::FakeTickSource ticks_;
};

// The labels follow the clock and take the size of their caption: a clock is shown on
// the page with its caption still empty, and the page never sizes it afterwards.
TEST_F(ClockWidgetTest, LabelsFollowTheClockAtTheSizeOfTheirCaption) {
  QWidget page;
  page.resize(400, 200);
  page.show();
  QFont font(QStringLiteral("Courier New"));
  font.setPixelSize(17);
  auto fits = [&](const ttim& label) {
    const QSize text = label.fontMetrics().size(0, label.text());
    return label.width() >= text.width() && label.height() >= text.height();
  };
  auto* label = new ttim2(&page);
  label->setFont(font);
  label->show();
  label->LimitSeconds = 90;
  UpdateTimeLabel(label);
  EXPECT_EQ(label->text(), "01:30");
  EXPECT_TRUE(fits(*label)) << label->width() << " x " << label->height();
  label->StartTime = core::MsClock();
  ticks_.Advance(30000);
  UpdateTimeLabel(label);
  EXPECT_EQ(label->text(), "01:00");
  auto* chrono = new ttim(&page);
  chrono->setFont(font);
  chrono->show();
  chrono->CountUp = true;
  chrono->StartTime = 4000;
  ticks_.Advance(7500000 - 30000);
  UpdateTimeLabel(chrono);
  EXPECT_EQ(chrono->text(), "125:06");
  EXPECT_TRUE(fits(*chrono)) << chrono->width() << " x " << chrono->height();
}

// A clock that shows a face kept from an earlier clock shows the pixels it would draw
// itself: large digits (drawn as outlines) and small ones alike, and whatever of its
// caption, font, colours, size and state differs from the earlier clock's gives it a
// face of its own.
TEST_F(ClockWidgetTest, ClocksSharingTheirFacesShowWhatTheyWouldDraw) {
  struct Case {
    const char* name;
    std::function<void(ttim&)> change;
  } const cases[] = {
      {"the same", [](ttim&) {}},
      {"another caption", [](ttim& c) { c.setText(QStringLiteral("00:09")); }},
      {"another font",
       [](ttim& c) {
         QFont font = c.font();
         font.setPixelSize(font.pixelSize() - 3);
         c.setFont(font);
       }},
      {"another text colour",
       [](ttim& c) {
         QPalette palette = c.palette();
         palette.setColor(QPalette::WindowText, QColor(200, 0, 0));
         c.setPalette(palette);
       }},
      {"another background",
       [](ttim& c) {
         QPalette palette = c.palette();
         palette.setColor(QPalette::Window, QColor(0, 120, 0));
         c.setPalette(palette);
       }},
      {"wider", [](ttim& c) { c.resize(c.width() + 7, c.height()); }},
      {"disabled", [](ttim& c) { c.setEnabled(false); }},
  };
  QWidget page;
  page.resize(700, 200);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  auto make = [&](const std::shared_ptr<LabelFaces>& faces, int pixels, int left) {
    auto* clock = new ttim(&page);
    clock->SetFaces(faces);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    clock->setFont(font);
    QPalette palette = clock->palette();
    palette.setColor(QPalette::Window, QColor(255, 255, 200));
    palette.setColor(QPalette::WindowText, QColor(0, 0, 0));
    clock->setPalette(palette);
    clock->setAutoFillBackground(true);
    clock->setText(QStringLiteral("00:10"));
    clock->adjustSize();
    clock->move(left, 10);
    clock->show();
    return clock;
  };
  for (const int pixels : {14, 70}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(pixels) + " pixels");
      auto faces = std::make_shared<LabelFaces>();
      std::unique_ptr<ttim> first(make(faces, pixels, 0));
      first->repaint();  // on the window: its face kept
      ASSERT_EQ(faces->Count(), 1);
      std::unique_ptr<ttim> sharing(make(faces, pixels, 0));
      c.change(*sharing);
      std::unique_ptr<ttim> alone(make(nullptr, pixels, 0));
      c.change(*alone);
      first->hide();
      alone->hide();
      const QImage shown = page.grab().toImage();
      sharing->hide();
      alone->show();
      EXPECT_EQ(shown, page.grab().toImage());
    }
  }
}

TEST_F(ClockWidgetTest, CounterPaintsItsFrameAndBar) {
  tcount counter;
  counter.resize(100, 10);
  counter.LimitSeconds = 10;
  QImage empty = counter.grab().toImage();
  EXPECT_EQ(empty.pixelColor(0, 0), QColor(Qt::black));
  EXPECT_EQ(empty.pixelColor(99, 9), QColor(Qt::black));
  EXPECT_NE(empty.pixelColor(50, 5), QColor(Qt::black));
  counter.StartTime = core::MsClock();
  ticks_.Advance(5000);
  QImage half = counter.grab().toImage();
  EXPECT_EQ(half.pixelColor(49, 5), QColor(Qt::black));
  EXPECT_NE(half.pixelColor(51, 5), QColor(Qt::black));
}

}  // namespace
}  // namespace vorn::controls
