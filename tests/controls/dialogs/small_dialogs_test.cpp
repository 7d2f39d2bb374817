// The scale dialog's reset, the Comments editor, the groups dialog and the version
// dialog, opened without a modal loop and driven.
#include "controls/qt/small_dialogs.h"

#include <gtest/gtest.h>

#include <QLayout>
#include <QTest>
#include <QTextBlock>

#include "controls/qt/scale_widget.h"
#include "controls/rtf_document.h"
#include "core/state.h"
#include "platform/cp1252.h"
#include "platform/ui.h"
#include "support/qt_app.h"
#include "support/tempdir.h"
#include "tests/controls/scale/scale_fixture.h"

namespace vorn::controls {
namespace {

// Each test fills a dialog through its public members, shows it, acts on it and reads the outcome
// from bytes, RTF lines, labels or recorded messages. SetUp resets the core state first, because
// the groups and version dialogs are built on parts of it and must not see values left by an
// earlier test. Error boxes go to the recording user interface, so a refusal can be read as text
// and the test runs on.
class SmallDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetStateForTesting();
    platform::SetUserInterface(&ui_);
  }
  void TearDown() override { platform::SetUserInterface(nullptr); }
  QApplication& app_ = testkit::EnsureQtApp();
  platform::RecordingUserInterface ui_;
};

TEST_F(SmallDialogsTest, ScaleDialogResetClearsTheAnswerAndClosesWithOk) {
  TScaleform numeric;
  // A child of the dialog, but on the stack: declared after it, the edit is destroyed first and
  // leaves its parent, so the dialog does not delete it.
  QLineEdit edit(&numeric);
  edit.setText("12");
  // Both bytes start above zero, so the zeros found later prove that the reset wrote the two
  // halves of the answer.
  uint8_t low = 40, high = 1;
  numeric.NumberEdit = &edit;
  numeric.NumberAnswer = {&low, &high};
  numeric.show();
  QTest::mouseClick(numeric.BitBtn3, Qt::LeftButton);
  EXPECT_EQ(edit.text(), "0");
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 0);
  EXPECT_EQ(numeric.result(), QDialog::Accepted);
  EXPECT_EQ(numeric.BitBtn3->text(), "Reset / RAZ");

  TScaleform dialog;
  // Owned by the dialog as its parent, so it is not deleted here.
  auto* scale = new testsc(&dialog);
  uint8_t answer = 0;
  ScaleSetupArgs args = testing::ScaleArgs(1, 201, 12);
  args.AnswerPtr = &answer;
  scale->Setup(args);
  scale->SetValue(60);
  // Set by hand, so the zero checked below comes from the reset whatever SetValue did to the
  // answer.
  answer = 60;
  dialog.Scale = scale;
  dialog.show();
  dialog.grab();                             // paints the scale's captions on the dialog
  QTest::keyClick(&dialog, Qt::Key_Escape);  // the reset button is the Cancel key
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(scale->Value, 0);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);

  // Neither a scale nor a number edit is set: the dialog must also close without them, and this
  // button rejects.
  TScaleform cancelled;
  cancelled.show();
  QTest::mouseClick(cancelled.BitBtn2, Qt::LeftButton);
  EXPECT_EQ(cancelled.result(), QDialog::Rejected);
}

TEST_F(SmallDialogsTest, CommentsGiveBackTheSameRtfWhenNothingChanged) {
  // The text is split over two list entries in mid-sentence. After \b0 the first space ends the
  // control word and only the second belongs to the text.
  link::StringList source = {"{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 Un \\b commentaire",
                             "\\b0  de test\\par}"};
  Ttermrtfdlg dialog;
  dialog.SourceLines = &source;
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Comments");
  EXPECT_EQ(dialog.Editor->toPlainText(), "Un commentaire de test\n");
  // Without an edit the lines must equal the source exactly, not just carry the same text.
  EXPECT_EQ(dialog.EditorLines(), source);

  // Typed text comes back as RTF with the text in it.
  QTextCursor cursor(dialog.Editor->document());
  cursor.movePosition(QTextCursor::End);
  dialog.Editor->setTextCursor(cursor);
  QTest::keyClicks(dialog.Editor, "Tr");
  // The accented letter goes in through the text cursor, not as a key event.
  dialog.Editor->textCursor().insertText(QString::fromUtf8("è"));
  QTest::keyClicks(dialog.Editor, "s bien");
  link::StringList lines = dialog.EditorLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(IsRtfText(lines[0]));
  RtfDocument back = ReadRtf(link::StringListText(lines));
  // The source ends in \par, so the typed words form a second paragraph, and PlainText parts the
  // two with \r\n.
  EXPECT_EQ(platform::Utf16ToUtf8(back.PlainText()), "Un commentaire de test\r\nTr\xC3\xA8s bien");
  bool bold_kept = false;
  // Counts only a bold run holding exactly this word; bold spread over its neighbours would not
  // match.
  for (const auto& r : back.paragraphs[0].runs)
    bold_kept |= r.format.bold && r.text == u"commentaire";
  EXPECT_TRUE(bold_kept);
}

TEST_F(SmallDialogsTest, CommentsToolbarAndLinks) {
  Ttermrtfdlg dialog;
  std::vector<QString> opened;
  // Replaces the opening of links, so the click is recorded and no browser starts.
  dialog.OpenUrl = [&](const QString& url) { opened.push_back(url); };
  dialog.resize(650, 400);
  dialog.show();
  dialog.Editor->setPlainText("voir http://example.org/page ici");
  QTextCursor cursor(dialog.Editor->document());
  // "voir " takes five characters and the address 23, so it covers positions 5 to 27 and 12 lies
  // inside it.
  cursor.setPosition(12);
  QPoint at = dialog.Editor->cursorRect(cursor).center();
  EXPECT_EQ(dialog.UrlAt(at), "http://example.org/page");
  QTest::mouseClick(dialog.Editor->viewport(), Qt::LeftButton, {}, at);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], "http://example.org/page");
  cursor.setPosition(2);
  EXPECT_EQ(dialog.UrlAt(dialog.Editor->cursorRect(cursor).center()), "");
  // "wais:x" starts at position 16, so 17 falls in the second address and the first must not be
  // returned.
  EXPECT_EQ(UrlHighlighter::UrlIn("mailto:a@b.c et wais:x", 17), "wais:x");

  // Bold on a selection, then the toolbar follows the selection.
  cursor.setPosition(0);
  cursor.setPosition(4, QTextCursor::KeepAnchor);
  // The cursor is a separate object: moving it changes nothing in the editor until it is set
  // there.
  dialog.Editor->setTextCursor(cursor);
  QTest::mouseClick(dialog.BoldButton, Qt::LeftButton);
  EXPECT_TRUE(dialog.Editor->currentCharFormat().font().bold());
  dialog.AlignButtonClick(2);
  EXPECT_TRUE(dialog.CenterButton->isChecked());
  EXPECT_FALSE(dialog.LeftButton->isChecked());
  // Position 20 lies beyond the bold "voir", so the Bold button must come up again.
  cursor.setPosition(20);
  dialog.Editor->setTextCursor(cursor);
  EXPECT_FALSE(dialog.BoldButton->isChecked());
  EXPECT_GT(dialog.FontName->count(), 0);

  // A file that cannot be read: an error box, the text stays.
  EXPECT_FALSE(dialog.LoadFile("/nonexistent/comment.rtf"));
  EXPECT_EQ(ui_.messages.size(), 1u);
  EXPECT_TRUE(dialog.Editor->toPlainText().startsWith("voir"));
}

TEST_F(SmallDialogsTest, GroupNamesLongerThan80AreRefused) {
  TGroupdlg dialog(core::State().Settings);
  dialog.SetRowCount(5);
  dialog.SetCell(0, 0, u"GROUP");
  dialog.SetCell(1, 0, u"NAME");
  for (int r = 1; r < 5; ++r) dialog.SetCell(0, r, platform::Utf8ToUtf16(std::to_string(r)));
  dialog.SetCell(1, 1, std::u16string(80, u'a'));
  dialog.SetCell(1, 3, std::u16string(81, u'b'));
  dialog.ColourColumn = true;
  dialog.show();
  QTest::mouseClick(dialog.Ok, Qt::LeftButton);
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text,
            "Input too long (>80) in line 3\rLigne trop longue(>80) en ligne 3");
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.StringGrid1->currentRow(), 3);
  // The grid's item takes row then column, while SetCell takes column then row: this is the number
  // column, locked, and the next line the name column, open to editing.
  EXPECT_FALSE(dialog.StringGrid1->item(1, 0)->flags() & Qt::ItemIsEditable);
  EXPECT_TRUE(dialog.StringGrid1->item(1, 1)->flags() & Qt::ItemIsEditable);

  // The colour column in the group colours.
  QImage shot = dialog.StringGrid1->viewport()->grab().toImage();
  QRect cell = dialog.StringGrid1->visualItemRect(dialog.StringGrid1->item(2, 0));
  // Sampled two pixels in from the corner, away from the row number. The low byte of the colour is
  // red: 16574 is 64 * 256 + 190, so red is 190, green 64 and blue 0.
  EXPECT_EQ(shot.pixelColor(cell.right() - 2, cell.bottom() - 2),
            QColor(16574 & 0xFF, (16574 >> 8) & 0xFF, 0));  // GROUPCOLOR2

  // The refused OK left the dialog open, so the same one can be corrected and accepted.
  dialog.SetCell(1, 3, std::u16string(80, u'b'));
  QTest::mouseClick(dialog.Ok, Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Cell(1, 3).size(), 80u);
}

TEST_F(SmallDialogsTest, VersionDialogShowsTheTerminalsFacts) {
  testkit::TempDir dir;
  std::string file = dir.File("vornp");
  FILE* f = fopen(file.c_str(), "wb");
  fputs("abc", f);
  fclose(f);
  // Set before the dialog is built from this configuration; the value 1 is shown as SMTP below.
  core::State().PortableConfig.MailType = 1;
  Tpverdlg dialog(core::State().PortableConfig);
  dialog.FormShow(file);
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Vuziduzoziza version");
  EXPECT_EQ(dialog.Label2->text().toStdString(), file);
  EXPECT_EQ(dialog.Label5->text(), "3 bytes");
  EXPECT_EQ(dialog.Label13->text(), "SMTP");
  EXPECT_EQ(dialog.Label21->text(), "2.51A");
  EXPECT_EQ(dialog.Label19->text(), "portable");
  EXPECT_FALSE(dialog.Label4->text().isEmpty());
  // Fixed at the size its facts need: no resize handle.
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
  // At a fixed size the user cannot enlarge the dialog, so the layout's minimum has to fit in it.
  EXPECT_LE(dialog.layout()->totalMinimumSize().width(), dialog.width());
  EXPECT_LE(dialog.layout()->totalMinimumSize().height(), dialog.height());
}

}  // namespace
}  // namespace vorn::controls
