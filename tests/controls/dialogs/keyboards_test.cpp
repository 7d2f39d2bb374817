// The input dialog and the keyboards driven with the mouse and the keys.
#include "controls/qt/keyboards.h"

#include <gtest/gtest.h>

#include <QTest>

#include "platform/ui.h"
#include "support/qt_app.h"

namespace vorn::controls {
namespace {

// Presses keys by caption with real mouse clicks, sends key events to the edit, and reads back the
// text, the dialog result and the beeps. SetUp installs a recording user interface that stays for
// one test and TearDown takes it out, so a refused key shows up as one more entry in ui_. The
// presses in a test build on each other: an expected text or beep count holds only after the steps
// before it.
class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetUserInterface(&ui_); }
  void TearDown() override { platform::SetUserInterface(nullptr); }
  static void Press(KeyPanel* keys, const std::string& caption) {
    QPushButton* key = keys->Key(caption);
    // A failed assertion leaves Press alone, not the test that called it, so the test body goes on
    // with its next line.
    ASSERT_NE(key, nullptr) << caption;
    QTest::mouseClick(key, Qt::LeftButton);
  }
  // Held as a member so that the application exists before a test body builds its widgets.
  QApplication& app_ = testkit::EnsureQtApp();
  platform::RecordingUserInterface ui_;
};

TEST_F(KeyboardTest, InputDialogUnfoldsItsKeyboardOnTheFirstEnter) {
  Tinputq dialog;
  std::u16string value = u"Prod\u65e5";
  PrepareInputQuery(dialog, u"Caption", u"Name \u65e5?", value, 80);
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Caption");
  // The first question mark stands for U+65E5, the second is the caption's own.
  EXPECT_EQ(dialog.Label1->text(), "Name ??");  // shown as 8-bit text
  EXPECT_FALSE(dialog.Panel1->isVisible());
  // Read before Enter, as the height grows once the keyboard unfolds.
  int folded = dialog.height();
  QTest::keyClick(dialog.Edit1, Qt::Key_Return);
  EXPECT_TRUE(dialog.Panel1->isVisible());
  EXPECT_FALSE(dialog.BitBtn3->isVisible());
  EXPECT_GT(dialog.height(), folded);
  EXPECT_TRUE(dialog.isVisible());  // not closed
  QTest::keyClick(dialog.Edit1, Qt::Key_Return);
  EXPECT_TRUE(dialog.isVisible());  // the second Enter does not close it either

  // A key turns the text into 8 bits: the character outside 1252 is lost.
  Press(dialog.Panel1, "A");
  EXPECT_EQ(dialog.Edit1->text(), "Prod?A");
  // Backspace takes the A away again and the space goes in its place; that trailing space must
  // survive as far as the returned value.
  Press(dialog.Panel1, kBackSpaceKey);
  Press(dialog.Panel1, " ");
  EXPECT_EQ(dialog.Edit1->text(), "Prod? ");
  Press(dialog.Panel1, kEnterKey);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(TakeInputQuery(dialog, dialog.result(), value));
  EXPECT_EQ(value, u"Prod? ");
}

TEST_F(KeyboardTest, InputDialogLimitsAndCancel) {
  Tinputq dialog;
  // With a limit of 80, the 79 characters leave room for the "1" and none for the "2".
  std::u16string value = std::u16string(79, u'x');
  PrepareInputQuery(dialog, u"", u"", value, 80);
  dialog.show();
  // Calls the handler that unfolds the keyboard, so no Enter is needed before its keys are
  // pressed.
  dialog.BitBtn3Click();
  Press(dialog.Panel1, "1");
  Press(dialog.Panel1, "2");  // the 81st character only beeps
  EXPECT_EQ(dialog.Edit1->text().size(), 80);
  EXPECT_EQ(ui_.beeps.size(), 1u);
  dialog.Edit1->clear();
  // Backspace on an empty edit must leave it empty.
  Press(dialog.Panel1, kBackSpaceKey);
  EXPECT_EQ(dialog.Edit1->text(), "");
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  // A rejected dialog returns false and must not touch the caller's string.
  std::u16string kept = u"kept";
  EXPECT_FALSE(TakeInputQuery(dialog, dialog.result(), kept));
  EXPECT_EQ(kept, u"kept");

  Tinputq ok;
  PrepareInputQuery(ok, u"", u"", u"typed", 80);
  ok.show();
  QTest::mouseClick(ok.BitBtn1, Qt::LeftButton);
  EXPECT_EQ(ok.result(), QDialog::Accepted);
}

TEST_F(KeyboardTest, NumericKeypadOnANumericEdit) {
  QLineEdit edit;
  edit.setMaxLength(6);
  edit.setText("12345");
  Tkeybn pad;
  // The filter sees the present text and the new key: a minus passes only into an empty edit,
  // digits pass anywhere.
  pad.Target = KeyboardTarget::ForLineEdit(&edit, [](const std::string& text, char key) {
    return key == '-' ? text.empty() : (key >= '0' && key <= '9');
  });
  pad.setWindowTitle(edit.text());
  pad.show();
  Press(pad.Keys(), "6");
  EXPECT_EQ(edit.text(), "123456");
  // The pad's title follows the edit after a key.
  EXPECT_EQ(pad.windowTitle(), "123456");
  Press(pad.Keys(), "7");  // the seventh key beeps
  EXPECT_EQ(edit.text(), "123456");
  EXPECT_EQ(ui_.beeps.size(), 1u);
  // Brings "123456" back to "12345". There is room again, so the minus that follows is refused by
  // the filter and not by the length of six, which gives the second beep.
  Press(pad.Keys(), kBackSpaceKey);
  Press(pad.Keys(), "-");  // refused by the edit
  EXPECT_EQ(edit.text(), "12345");
  EXPECT_EQ(ui_.beeps.size(), 2u);
  EXPECT_NE(pad.Keys()->Key("."), nullptr);  // the decimal separator key
  Press(pad.Keys(), kEnterKey);
  EXPECT_EQ(pad.result(), QDialog::Accepted);
  EXPECT_EQ(edit.text(), "12345");
}

TEST_F(KeyboardTest, TextKeyboardEnterCopiesTheCaption) {
  QLineEdit edit;
  edit.setMaxLength(20);
  edit.setText("abc");
  Tkeyb keyboard;
  keyboard.Target = KeyboardTarget::ForLineEdit(&edit);
  // Differs from the edit's "abc" on purpose, so the text after Enter shows which of the two was
  // used.
  keyboard.setWindowTitle("shown");
  keyboard.show();
  Press(keyboard.Keys(), kEnterKey);  // no key pressed: the caption goes to the target
  EXPECT_EQ(edit.text(), "shown");
  EXPECT_EQ(keyboard.result(), QDialog::Accepted);

  QLineEdit none;  // maximum length 0 takes no key
  none.setMaxLength(0);
  Tkeyb k2;
  k2.Target = KeyboardTarget::ForLineEdit(&none);
  // The target has a limit of its own beside the edit's. Both are zero here, and the single beep
  // counted below also shows that Enter on the first keyboard did not beep.
  k2.Target.max_length = 0;
  k2.show();
  Press(k2.Keys(), "Q");
  EXPECT_EQ(none.text(), "");
  EXPECT_EQ(ui_.beeps.size(), 1u);
}

// No key of a keyboard is cut off by its edge: each stands whole inside the dialog.
TEST_F(KeyboardTest, EveryKeyStandsWholeInItsKeyboard) {
  Tkeybn numbers;
  Tkeyb letters;
  Tkeyb1 code;
  Tinputq query;
  query.BitBtn3Click();  // its keyboard unfolded
  for (QDialog* keyboard : std::initializer_list<QDialog*>{&numbers, &letters, &code, &query}) {
    keyboard->show();
    int keys = 0;
    for (auto* key : keyboard->findChildren<QPushButton*>()) {
      // A button hidden within its dialog is never seen, so its place does not matter.
      if (!key->isVisibleTo(keyboard)) continue;
      ++keys;
      // A key's own position is relative to its parent widget, so it is mapped to the dialog
      // before the comparison.
      const QRect where(key->mapTo(keyboard, QPoint(0, 0)), key->size());
      EXPECT_TRUE(keyboard->rect().contains(where))
          << keyboard->metaObject()->className() << " \"" << key->text().toStdString() << "\" at "
          << where.x() << "," << where.y() << " " << where.width() << "x" << where.height()
          << " in " << keyboard->width() << "x" << keyboard->height();
    }
    // Keeps the loop from passing when it finds no keys to check.
    EXPECT_GT(keys, 10);
  }
}

TEST_F(KeyboardTest, OperatorCodeKeyboard) {
  Tkeyb1 keyboard;
  keyboard.setWindowTitle("Skip : Password ?");
  keyboard.show();
  for (const char* k : {"1", "2", "A", kBackSpaceKey, "B"}) Press(keyboard.Keys(), k);
  EXPECT_EQ(keyboard.te->text(), "12B");
  // "12B" has three characters: seven nines fill the field to ten and the eighth only beeps.
  for (int i = 0; i < 8; ++i) Press(keyboard.Keys(), "9");
  EXPECT_EQ(keyboard.te->text().size(), 10);
  EXPECT_EQ(ui_.beeps.size(), 1u);
  Press(keyboard.Keys(), kEnterKey);
  EXPECT_EQ(keyboard.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace vorn::controls
