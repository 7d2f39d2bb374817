// The message dialog with details: folded at first, one click unfolds the memo, Ctrl+C
// copies the dialog with its details.
#include "controls/qt/message_details.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <cstdlib>

#include "controls/qt/dialog_fit.h"
#include "support/qt_app.h"

namespace vorn::controls {
namespace {

// Checks the dialog's geometry, its clipboard text and its answers by clicking and typing on a
// shown form. The first test takes one form through a fixed order: folded, unfolded, folded again,
// copied, answered. The folded height read at the start is the measure for the later ones. The
// other tests build fresh forms to look at the width and at Escape.
TEST(MessageDetailsForm, UnfoldsFoldsAndCopies) {
  testkit::EnsureQtApp();
  // The literals are split after \xE9 because a hex escape takes in all hex digits that follow,
  // and the next letters, e and c, are hex digits.
  TMessageDetailsForm form(
      "Base de donn\xE9"
      "es d'\xE9"
      "change : connexion impossible.",
      {"Login failed", "Server: X"}, "", MsgDlgType::mtError, mbAbort | mbRetry);
  form.show();
  // No title was given, so the error type supplies it.
  EXPECT_EQ(form.windowTitle(), "Error");
  ASSERT_EQ(form.Buttons().size(), 2u);
  EXPECT_FALSE(form.DetailsShown());
  int folded = form.height();
  const auto& l = form.Layout();
  // Equal steps from button to button: the details button stands in the row as a third one.
  EXPECT_EQ(form.DetailsButton()->x() - form.Buttons()[1]->x(),
            form.Buttons()[1]->x() - form.Buttons()[0]->x());
  EXPECT_EQ(form.DetailsButton()->text(), "Plus d'info >>");

  QTest::mouseClick(form.DetailsButton(), Qt::LeftButton);
  EXPECT_TRUE(form.DetailsShown());
  // The form grows by the memo's 100 pixels and one gap. The memo starts right at the old bottom
  // edge, so the gap lies below it.
  EXPECT_EQ(form.height(), folded + 100 + l.gap);
  EXPECT_EQ(form.Memo()->geometry(), QRect(l.margin, folded, l.client_width - 2 * l.margin, 100));
  EXPECT_TRUE(form.Memo()->isReadOnly());
  // Each detail line ends with a line break, the last one too.
  EXPECT_EQ(form.Memo()->toPlainText(), "Login failed\nServer: X\n");
  EXPECT_EQ(form.DetailsButton()->text(), "Plus d'info <<");
  QTest::mouseClick(form.DetailsButton(), Qt::LeftButton);
  EXPECT_FALSE(form.DetailsShown());
  EXPECT_EQ(form.height(), folded);

  // The form is folded at this point, so the copied caption ends in ">>", yet the detail lines are
  // copied all the same.
  QTest::keyClick(&form, Qt::Key_C, Qt::ControlModifier);
  QString dashes(27, '-');
  EXPECT_EQ(QApplication::clipboard()->text(),
            dashes + "\r\nError\r\n" + dashes +
                QString::fromUtf8("\r\nBase de données d'échange : connexion impossible.\r\n") +
                dashes + "\r\nAbort   Retry   Plus d'info >>   \r\n" + dashes +
                "\r\nLogin failed\r\nServer: X\r\n" + dashes);

  QTest::mouseClick(form.Buttons()[1], Qt::LeftButton);
  EXPECT_EQ(form.result(), 4);  // Retry
}

// A short message under a long caption: the dialog is as wide as its title bar needs,
// the button row centred in it, at a fixed size.
TEST(MessageDetailsForm, FitsItsTitle) {
  testkit::EnsureQtApp();
  TMessageDetailsForm form("m", {"d"},
                           "Base de donn\xE9"
                           "es d'\xE9"
                           "change du superviseur : connexion",
                           MsgDlgType::mtError, mbOK);
  form.show();
  EXPECT_GE(form.width(), TitleBarWidth(form));
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  const QRect row = form.Buttons()[0]->geometry().united(form.DetailsButton()->geometry());
  // QRect::right() is left + width - 1, so the form's last column is width - 1. In a form 200
  // wide, a row from 50 to 149 leaves 50 on both sides. An odd remainder may leave one pixel of
  // difference.
  EXPECT_LE(std::abs(row.left() - (form.width() - 1 - row.right())), 1);
}

TEST(MessageDetailsForm, EscapeAnswersAsCancel) {
  testkit::EnsureQtApp();
  struct Case {
    unsigned buttons;
    int escape;
  } cases[] = {{mbOK | mbCancel, 2}, {mbYes | mbNo, 7}, {mbOK, 1}, {mbAbort | mbRetry, 0}};
  for (const auto& c : cases) {
    TMessageDetailsForm form("m", {}, "Title", MsgDlgType::mtWarning, c.buttons);
    form.show();
    EXPECT_EQ(form.windowTitle(), "Title");
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_EQ(form.result(), c.escape) << c.buttons;
  }
}

}  // namespace
}  // namespace vorn::controls
