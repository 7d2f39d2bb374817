// The scale widget: mouse, keys and focus through Qt, and what it paints.
#include "controls/qt/scale_widget.h"

#include <gtest/gtest.h>
#include <QImage>
#include <QPainter>
#include <QTest>

#include "controls/qt/control_tag.h"
#include "tests/controls/scale/scale_fixture.h"
#include "tests/support/qt_app.h"

namespace vorn::controls::testing {
namespace {

// A form that draws its scales' captions as the main form does.
class CaptionForm : public QWidget {
 public:
  testsc* scale = nullptr;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    DrawScaleCaptions(painter, scale);
  }
};

class ScaleWidgetTest : public ScaleTest {
 protected:
  void SetUp() override {
    ScaleTest::SetUp();
    testkit::EnsureQtApp();
    form_ = std::make_unique<CaptionForm>();
    form_->resize(500, 200);
  }
  testsc* MakeWidget(ScaleSetupArgs args) {
    auto* s = new testsc;  // owned by the form once parented
    answer_ = 0;
    args.AnswerPtr = &answer_;
    args.BackColor = 0xFFFFFF;
    s->Setup(args);
    s->OnChange = [this](testsc* sender) { changes_.push_back(sender); };
    s->OnRightClick = [this](testsc*) { ++right_clicks_; };
    s->setParent(form_.get());
    s->SetValue(0);
    form_->scale = s;
    form_->show();
    return s;
  }

  std::unique_ptr<CaptionForm> form_;
  std::vector<testsc*> changes_;
  int right_clicks_ = 0;
};

TEST_F(ScaleWidgetTest, SetupPlacesTheWidgetAndItsTag) {
  ScaleSetupArgs a = ScaleArgs(1, 201, 12);
  a.Tag = 0x10305;
  testsc* s = MakeWidget(a);
  EXPECT_EQ(s->geometry(), QRect(23, 39, 201, 12));
  EXPECT_EQ(Tag(s), 0x10305);
}

TEST_F(ScaleWidgetTest, ClicksAndKeysWriteTheAnswerByte) {
  testsc* s = MakeWidget(ScaleArgs(1, 201, 12));
  QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(100, 5));
  EXPECT_EQ(answer_, 51);
  ASSERT_EQ(changes_.size(), 2u);  // press and release
  EXPECT_EQ(changes_[0], s);
  EXPECT_EQ(form_->focusWidget(), s);           // the window itself is not active offscreen
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr);  // a plain scale lets the mouse go

  QTest::keyClick(s, Qt::Key_Plus);
  EXPECT_EQ(s->Position, 102);
  QTest::keyClick(s, Qt::Key_Escape);
  EXPECT_EQ(answer_, 0);
  EXPECT_EQ(changes_.size(), 3u);  // Esc calls no OnChange

  QTest::mouseClick(s, Qt::RightButton, {}, QPoint(100, 5));
  EXPECT_EQ(right_clicks_, 1);
  QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(30, 5));
  // A right double click: press, release, double click, release.
  QTest::mouseClick(s, Qt::RightButton, {}, QPoint(30, 5));
  QTest::mouseDClick(s, Qt::RightButton, {}, QPoint(30, 5));
  QTest::mouseRelease(s, Qt::RightButton, {}, QPoint(30, 5));
  EXPECT_EQ(answer_, 0);
  EXPECT_EQ(s->Position, 30);
}

TEST_F(ScaleWidgetTest, TimedScaleKeepsTheMouseAfterTheRelease) {
  testsc* s = MakeWidget(ScaleArgs(1, 201, 12));
  s->Timed = true;
  s->HorizontalTimed = true;
  QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(40, 5));
  QMouseEvent move(QEvent::MouseMove, QPointF(120, 5), s->mapToGlobal(QPointF(120, 5)),
                   Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(s, &move);
  EXPECT_EQ(s->Position, 120);
  s->SetValue(kScaleRecordingEnded);
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
  QMouseEvent later(QEvent::MouseMove, QPointF(60, 5), s->mapToGlobal(QPointF(60, 5)), Qt::NoButton,
                    Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(s, &later);
  EXPECT_EQ(s->Position, 120);  // the recording has ended
}

TEST_F(ScaleWidgetTest, FailingHandlerDoesNotEscapeTheEventLoop) {
  testsc* s = MakeWidget(ScaleArgs(1, 201, 12));
  s->OnChange = [](testsc*) { throw std::runtime_error("handler failed"); };
  QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(100, 5));
  EXPECT_EQ(answer_, 51);
}

TEST_F(ScaleWidgetTest, PaintsZonesAndTheCursor) {
  ScaleSetupArgs a = ScaleArgs(1, 201, 20);
  a.ZoneSpec = "65280\\0\\50\\0";
  testsc* s = MakeWidget(a);
  s->CursorColor = 255;
  QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(150, 5));
  const QImage image = s->grab().toImage();
  EXPECT_EQ(image.pixelColor(20, 3), QColor(0, 255, 0));       // the zone over the left half
  EXPECT_EQ(image.pixelColor(120, 3), QColor(255, 255, 255));  // page background beyond it
  EXPECT_EQ(image.pixelColor(150, 3), QColor(255, 0, 0));      // the cursor
  EXPECT_EQ(image.pixelColor(151, 19), QColor(255, 0, 0));
  EXPECT_EQ(image.pixelColor(152, 19), QColor(255, 255, 255));
  EXPECT_EQ(image.pixelColor(60, 10), QColor(0, 0, 0));  // the axis at B / 2
  EXPECT_EQ(image.pixelColor(60, 9), QColor(0, 255, 0));
  EXPECT_EQ(image.pixelColor(0, 5), QColor(0, 0, 0));  // the end bars
  EXPECT_EQ(image.pixelColor(200, 5), QColor(0, 0, 0));
  EXPECT_TRUE(s->CursorShown);
}

TEST_F(ScaleWidgetTest, FormDrawsTheCaptions) {
  ScaleSetupArgs a = ScaleArgs(1, 201, 12);
  a.Left = 97;
  a.Top = 101;
  a.UpperCaption = u"\\b\\Weak\\e\\Strong";
  a.Page.CellWidth = 14;
  testsc* s = MakeWidget(a);
  const QImage image = form_->grab().toImage();
  EXPECT_EQ(s->CaptionOffset, 28);
  // Some ink of "Weak" above the begin and of "Strong" above the end.
  auto inked = [&](int x0, int x1) {
    for (int y = 100 - 28; y < 100 - 10; ++y) {
      for (int x = x0; x < x1; ++x) {
        if (image.pixelColor(x, y) != QColor(255, 255, 255)) return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(inked(85, 115));
  EXPECT_TRUE(inked(285, 315));
  EXPECT_FALSE(inked(150, 250));
}

}  // namespace
}  // namespace vorn::controls::testing
