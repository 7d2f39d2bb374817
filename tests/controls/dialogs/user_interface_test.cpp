// The engine's message box on screen: each button set shows its buttons, the pressed
// one answers with its Windows result, and the 1252 text arrives as Unicode.
#include "controls/qt/user_interface.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "support/qt_app.h"

namespace vorn::controls {
namespace {

using platform::MessageButtons;

TEST(QtUserInterface, ButtonsAndResults) {
  testkit::EnsureQtApp();
  struct Case {
    MessageButtons buttons;
    QMessageBox::StandardButton press;
    int result;
    int shown;
  } cases[] = {
      {MessageButtons::kOk, QMessageBox::Ok, platform::kResultOk, 1},
      {MessageButtons::kOkCancel, QMessageBox::Cancel, platform::kResultCancel, 2},
      {MessageButtons::kYesNo, QMessageBox::No, platform::kResultNo, 2},
      {MessageButtons::kYesNoCancel, QMessageBox::Yes, platform::kResultYes, 3},
      {MessageButtons::kRetryCancel, QMessageBox::Retry, platform::kResultRetry, 2},
      {MessageButtons::kYesNoAll, QMessageBox::YesToAll, platform::kResultAll, 3},
      {MessageButtons::kCancelIgnore, QMessageBox::Ignore, platform::kResultIgnore, 2},
  };
  QtUserInterface ui;
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.buttons));
    QString text;
    int shown = 0;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      text = box->text();
      shown = int(box->buttons().size());
      box->button(c.press)->click();
    });
    EXPECT_EQ(ui.ShowMessage(platform::MessageKind::kWarning, c.buttons, "D\xE9j\xE0 fait", "T"),
              c.result);
    EXPECT_EQ(text, QString::fromUtf8("Déjà fait"));
    EXPECT_EQ(shown, c.shown);
  }
}

}  // namespace
}  // namespace vorn::controls
