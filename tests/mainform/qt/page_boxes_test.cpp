// The page's check boxes and radio buttons sharing the faces they drew.
#include <gtest/gtest.h>

#include <QTest>
#include <functional>
#include <memory>
#include <string>

#include "controls/qt/face_label.h"
#include "controls/qt/touch_targets.h"
#include "mainform/qt/page_records.h"
#include "support/qt_app.h"

namespace vorn::mainform {
namespace {

// A box that shows a face kept from an earlier box shows the pixels it would draw
// itself; whatever of its caption, font, colours, size, tick, state and indicator
// differs from the earlier box's gives it a face of its own.
TEST(PageBoxFacesTest, BoxesSharingTheirFacesShowWhatTheyWouldDraw) {
  testkit::EnsureQtApp();
  using Change = std::function<void(QAbstractButton&)>;
  const std::pair<const char*, Change> cases[] = {
      {"the same", [](QAbstractButton&) {}},
      {"ticked", [](QAbstractButton& b) { b.setChecked(true); }},
      {"another caption", [](QAbstractButton& b) { b.setText(QStringLiteral("Sweet")); }},
      {"another font",
       [](QAbstractButton& b) {
         QFont font = b.font();
         font.setPixelSize(font.pixelSize() - 3);
         b.setFont(font);
       }},
      {"another text colour",
       [](QAbstractButton& b) {
         QPalette palette = b.palette();
         palette.setColor(QPalette::WindowText, QColor(200, 0, 0));
         b.setPalette(palette);
       }},
      {"another page colour",
       [](QAbstractButton& b) {
         QPalette palette = b.palette();
         palette.setColor(QPalette::Window, QColor(0, 120, 0));
         b.setPalette(palette);
       }},
      {"wider", [](QAbstractButton& b) { b.resize(b.width() + 7, b.height()); }},
      {"disabled", [](QAbstractButton& b) { b.setEnabled(false); }},
      {"a larger indicator", [](QAbstractButton& b) { controls::SetIndicatorSide(&b, 24); }},
  };
  QWidget page;
  page.resize(400, 100);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  for (const bool radio : {false, true}) {
    auto make = [&](const std::shared_ptr<controls::LabelFaces>& faces) {
      QAbstractButton* box;
      if (radio) {
        auto* button = new PageRadioButton(&page);
        button->SetFaces(faces);
        button->setAutoExclusive(false);  // as the page's radio buttons
        box = button;
      } else {
        auto* check_box = new PageCheckBox(&page);
        check_box->SetFaces(faces);
        box = check_box;
      }
      QFont font(QStringLiteral("DejaVu Sans"));
      font.setPixelSize(16);
      box->setFont(font);
      controls::SetIndicatorSide(box, 18);
      QPalette palette = box->palette();
      palette.setColor(QPalette::Window, QColor(255, 255, 200));
      box->setPalette(palette);
      box->setAutoFillBackground(true);
      box->setText(QStringLiteral("Salty"));
      box->setGeometry(10, 10, 150, 30);
      box->show();
      return std::unique_ptr<QAbstractButton>(box);
    };
    for (const auto& [name, change] : cases) {
      SCOPED_TRACE(std::string(name) + (radio ? " radio" : " check box"));
      auto faces = std::make_shared<controls::LabelFaces>();
      const std::unique_ptr<QAbstractButton> first = make(faces);
      first->repaint();  // on the window: its face kept
      ASSERT_EQ(faces->Count(), 1);
      const std::unique_ptr<QAbstractButton> sharing = make(faces);
      change(*sharing);
      const std::unique_ptr<QAbstractButton> alone = make(nullptr);
      change(*alone);
      first->hide();
      alone->hide();
      const QImage shown = page.grab().toImage();
      sharing->hide();
      alone->show();
      EXPECT_EQ(shown, page.grab().toImage());
    }
  }
}

}  // namespace
}  // namespace vorn::mainform
