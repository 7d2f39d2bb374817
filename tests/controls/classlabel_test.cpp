// Class labels, napping images and the dragging of items.
#include <gtest/gtest.h>
#include <QApplication>
#include <QImage>
#include <QTest>

#include "controls/qt/classlabel_widget.h"
#include "controls/qt/winqt.h"
#include "tests/support/qt_app.h"

namespace vorn::controls {
namespace {

// Counts the paints a widget gets.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  // Returning false passes the event on, so counting a paint does not stop the widget from
  // painting.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

class ClassLabelTest : public ::testing::Test {
 protected:
  // Qt needs its application object before the first widget is built, so EnsureQtApp comes first.
  // The form stays hidden here; a test that depends on focus, drops or real paint events shows it
  // itself.
  void SetUp() override {
    testkit::EnsureQtApp();
    form_ = std::make_unique<QWidget>();
    form_->setGeometry(0, 0, 400, 300);
  }
  // Parent and owner of the widgets that the tests create with new: destroying the form deletes
  // them, so a test must not delete them too.
  std::unique_ptr<QWidget> form_;
};

TEST_F(ClassLabelTest, RightPressGoesToOnrclickOnly) {
  auto* item = new tclasslabel(form_.get());
  item->resize(60, 30);
  QTest::mouseClick(item, Qt::RightButton);  // nothing assigned: nothing at all
  int rclicks = 0;
  tclasslabel* sender = nullptr;
  item->Onrclick = [&](tclasslabel* s) {
    ++rclicks;
    sender = s;
  };
  QTest::mouseClick(item, Qt::RightButton);
  EXPECT_EQ(rclicks, 1);
  EXPECT_EQ(sender, item);
}

TEST_F(ClassLabelTest, KeysGoToOnkeypress) {
  auto* item = new tclasslabel(form_.get());
  std::u16string keys;
  // The handler gets characters, not key codes, so Escape arrives as 0x1b.
  item->onkeypress = [&](tclasslabel*, char16_t& key) { keys.push_back(key); };
  QTest::keyClick(item, Qt::Key_7);
  QTest::keyClick(item, Qt::Key_Escape);
  EXPECT_EQ(keys, std::u16string(u"7\x1b"));
}

// A tapped item takes the keys typed next (a rank for a ranking's sample), and shows it:
// a ring in its text's colour, two pixels wide, 3 pixels inside its edge.
TEST_F(ClassLabelTest, ATappedItemTakesTheKeysAndShowsIt) {
  form_->show();
  // A widget has focus only inside the active window; without this call the hasFocus check below
  // could fail whatever the label does.
  QApplication::setActiveWindow(form_.get());
  auto item = [&](int left, const char16_t* caption) {
    auto* label = new tclasslabel(form_.get());
    label->setGeometry(left, 10, 80, 40);
    label->SetCaption(caption);
    label->Drag = DragMode::kAutomatic;
    label->show();
    return label;
  };
  tclasslabel* first = item(10, u"147");
  tclasslabel* second = item(110, u"316");
  // The focus starts on the other label, so the image taken before the tap shows the second one
  // without its ring.
  first->setFocus();
  QApplication::processEvents();
  const QImage before = second->grab().toImage();
  QTest::mouseClick(second, Qt::LeftButton);
  ASSERT_TRUE(second->hasFocus());
  std::u16string keys;
  second->onkeypress = [&](tclasslabel*, char16_t& key) { keys.push_back(key); };
  // The key goes to whichever widget has the focus, not straight to the second label, so a tap
  // that failed to move the focus would leave keys empty.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_4);
  EXPECT_EQ(keys, u"4");
  const QImage after = second->grab().toImage();
  const QColor ink = second->palette().color(QPalette::WindowText);
  // On an 80 by 40 label the left side of the ring fills columns 3 and 4, and the right side
  // columns 75 and 76 (80 - 3 = 77 is the first column past it). The points lie at the middle of
  // the sides, and each must differ from the ink beforehand, so that neither caption nor bevel can
  // pass for the ring.
  for (const QPoint at : {QPoint(3, 20), QPoint(4, 20), QPoint(40, 3), QPoint(76, 20)}) {
    EXPECT_EQ(after.pixelColor(at), ink) << at.x() << "," << at.y();
    EXPECT_NE(before.pixelColor(at), ink) << at.x() << "," << at.y();
  }
}

TEST_F(ClassLabelTest, PanelLookAndCaption) {
  auto* item = new tclasslabel(form_.get());
  item->resize(60, 30);
  // The three channels are equal, so the expected colour does not depend on their byte order.
  item->Color = 0xD0D0D0;
  item->SetCaption(u"123");
  EXPECT_EQ(item->Caption(), u"123");
  QImage image = item->grab().toImage();
  EXPECT_EQ(image.pixelColor(0, 0), SystemColor(20));    // raised: highlight at the top left
  EXPECT_EQ(image.pixelColor(59, 29), SystemColor(16));  // shadow at the bottom right
  EXPECT_EQ(image.pixelColor(3, 3), QColor(0xD0, 0xD0, 0xD0));
  item->BevelOuter = PanelBevel::kLowered;
  image = item->grab().toImage();
  EXPECT_EQ(image.pixelColor(0, 0), SystemColor(16));
}

TEST_F(ClassLabelTest, NappingImageStretchesItsPictureInsideTheBevels) {
  auto* item = new tNappImage(form_.get());
  item->setGeometry(10, 10, 100, 60);
  item->BevelOuter = PanelBevel::kNone;
  item->Color = 0xFFFFFF;
  QImage picture(4, 4, QImage::Format_RGB32);
  picture.fill(Qt::red);
  item->SetBitmap(picture);
  // The stored picture keeps its own size; the stretching shows only in what is painted.
  EXPECT_EQ(item->Bitmap().size(), QSize(4, 4));
  const QImage image = item->grab().toImage();
  // The five points pin the picture's edges: red from (2, 2) to (95, 55) in an item of 100 by 60,
  // which leaves two pixels of background at the left and top and four at the right and bottom.
  EXPECT_EQ(image.pixelColor(2, 2), QColor(Qt::red));
  EXPECT_EQ(image.pixelColor(95, 55), QColor(Qt::red));
  EXPECT_EQ(image.pixelColor(1, 1), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(96, 30), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(50, 56), QColor(Qt::white));
}

TEST_F(ClassLabelTest, OnlyAPictureWithAnAreaRepaints) {
  auto* item = new tNappImage(form_.get());
  item->resize(50, 50);
  form_->show();
  // Handles the paints caused by showing the form before the counter is installed, so that they
  // are not counted as the work of SetBitmap.
  QApplication::processEvents();
  PaintCounter counter;
  item->installEventFilter(&counter);
  item->SetBitmap(QImage());
  QApplication::processEvents();
  EXPECT_EQ(counter.paints, 0);
  QImage one(1, 1, QImage::Format_RGB32);
  one.fill(Qt::blue);
  item->SetBitmap(one);
  QApplication::processEvents();
  // At least one, since the window system may ask for further paints of its own.
  EXPECT_GE(counter.paints, 1);
}

TEST_F(ClassLabelTest, AutomaticItemsAreDroppedOnTargetsThatAccept) {
  auto* source = new tclasslabel(form_.get());
  source->setGeometry(10, 10, 60, 30);
  source->Drag = DragMode::kAutomatic;
  auto* target = new tclasslabel(form_.get());
  target->setGeometry(200, 100, 60, 30);
  auto* bare = new QWidget(form_.get());
  bare->setGeometry(200, 200, 60, 30);
  form_->show();
  QWidget* dropped_on = nullptr;
  QWidget* dropped = nullptr;
  QPoint at;
  bool accept = true;
  // The first handler answers whether a drop is accepted, the second receives it. Both capture by
  // reference, so changing accept later changes the answer without setting the handlers again.
  SetDragHandlers(target, {[&](QWidget*, QWidget*, QPoint) { return accept; },
                           [&](QWidget* t, QWidget* s, QPoint p) {
                             dropped_on = t;
                             dropped = s;
                             at = p;
                           }});
  int clicks = 0;
  source->OnClick = [&](tclasslabel*) { ++clicks; };

  // Over the target: (200 + 5, 100 + 7) in the form is (195, 97) from the source's corner.
  QTest::mousePress(source, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseMove(source, QPoint(100, 50));
  QTest::mouseRelease(source, Qt::LeftButton, {}, QPoint(195, 97));
  EXPECT_EQ(dropped_on, target);
  EXPECT_EQ(dropped, source);
  EXPECT_EQ(at, QPoint(5, 7));
  EXPECT_EQ(clicks, 0);  // a drag, not a click

  // Cleared so that the target left by the first drop cannot be taken for a new one.
  dropped_on = nullptr;
  accept = false;
  QTest::mousePress(source, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseRelease(source, Qt::LeftButton, {}, QPoint(195, 97));
  EXPECT_EQ(dropped_on, nullptr);  // refused
  QTest::mousePress(source, Qt::LeftButton, {}, QPoint(5, 5));
  // The release is at (205, 207) in the form, which is inside the bare widget.
  QTest::mouseRelease(source, Qt::LeftButton, {}, QPoint(195, 197));
  EXPECT_EQ(dropped_on, nullptr);  // a control without handlers refuses

  source->Drag = DragMode::kManual;
  QTest::mouseClick(source, Qt::LeftButton, {}, QPoint(5, 5));
  // Exactly one click also shows that the two refused drags were not counted as clicks.
  EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace vorn::controls
