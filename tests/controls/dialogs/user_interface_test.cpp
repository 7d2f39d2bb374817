// The engine's message box on screen: each button set shows its buttons, the pressed
// one answers with its Windows result, and the 1252 text arrives as Unicode.
#include "controls/qt/user_interface.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLayout>
#include <QMessageBox>
#include <QTimer>

#include "controls/qt/dialog_fit.h"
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

// Every box, a short error as much as a long question, is as wide as its title bar needs
// to show its title whole, holds its text, and keeps its size: no resize handle.
TEST(QtUserInterface, EveryBoxFitsItsTitleAndTextAtAFixedSize) {
  testkit::EnsureQtApp();
  const struct {
    platform::MessageKind kind;
    MessageButtons buttons;
    const char* text;
    const char* title;
  } cases[] = {
      {platform::MessageKind::kError, MessageButtons::kOk, "x", "Vorn portable client"},
      {platform::MessageKind::kWarning, MessageButtons::kYesNo, "Quitter ?",
       "Utilitaire de configuration Vorn portable"},
      {platform::MessageKind::kInformation, MessageButtons::kOkCancel,
       "The results of this session have not been sent.\rSend them now, before the "
       "program ends? Those not sent stay in the work folder until the next start.",
       "T"},
  };
  QtUserInterface ui;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    bool seen = false;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      seen = true;
      EXPECT_GE(box->width(), TitleBarWidth(*box));
      EXPECT_EQ(box->minimumSize(), box->maximumSize());
      const QSize needs = box->layout()->totalMinimumSize();
      EXPECT_LE(needs.width(), box->width());
      EXPECT_LE(needs.height(), box->height());
      box->reject();
    });
    ui.ShowMessage(c.kind, c.buttons, c.text, c.title);
    EXPECT_TRUE(seen);
  }
}

}  // namespace
}  // namespace vorn::controls
