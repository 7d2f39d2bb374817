// Whole runs of the demonstration package in the terminal's own window, page by page on
// a fake clock (tools/shoot's WindowRun): the package from the command line, every page
// built, laid out and painted by the page builder, the panelist's answers, "Next page",
// the result package delivered beside the package. At 1280 x 1024 the panelist answers
// the scales, the ranking, the yes/no questions and the typed answers with clicks, drags
// and key presses on the widgets, the other pages by the rule in the page state; at
// 1024 x 768 every page by the rule. Both runs check every page's layout (no text cut
// off, no two answer controls on each other, no frame across a text, nothing outside the
// window) and end with the row the panelist's rule predicts.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "autorun/demo_package.h"
#include "autorun/headless_run.h"
#include "controls/qt/buttons_widget.h"
#include "controls/qt/check_tree_view.h"
#include "controls/qt/classlabel_widget.h"
#include "controls/qt/control_tag.h"
#include "controls/qt/dialog_fit.h"
#include "controls/qt/rtf_label.h"
#include "controls/qt/scale_widget.h"
#include "core/state.h"
#include "core/tables.h"
#include "mainform/control_tag.h"
#include "mainform/qt/termform_window.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "portable/e2e/result_package.h"
#include "shoot/layout_check.h"
#include "shoot/window_run.h"
#include "support/qt_app.h"
#include "support/scripted_panelist.h"
#include "support/tempdir.h"
#include "support/x_server.h"

namespace vorn::portable {
namespace {

using mainform::DecodedTag;

// The page widget of a class whose Tag decodes (as a control's or a ranking item's)
// to what `wanted` accepts.
template <typename W, typename Wanted>
W* PageWidget(shoot::WindowRun& run, Wanted wanted) {
  for (W* w : run.Form().Surface()->findChildren<W*>()) {
    const int32_t tag = controls::Tag(w);
    if (tag != 0 && wanted(mainform::IsRankingItemTag(tag) ? mainform::DecodeRankingTag(tag)
                                                           : mainform::DecodeControlTag(tag))) {
      return w;
    }
  }
  return nullptr;
}

controls::testsc* ScaleItem(shoot::WindowRun& run, int index) {
  return PageWidget<controls::testsc>(run, [&](const DecodedTag& t) {
    return t.kind == mainform::kKindScaleItem && t.index == index;
  });
}

// A click on a scale where the rule answers: the middle of a continuous scale (its
// length from the top on a vertical one), the middle of the third category.
void ClickByRule(controls::testsc* s) {
  ASSERT_NE(s, nullptr);
  QPoint at;
  switch (s->ScaleType) {
    case core::ScaleTypeCode::kButtons:
      at = QPoint(5 * s->Width / (2 * s->CategoryCount), s->height() / 2);
      break;
    case core::ScaleTypeCode::kBoxRow:
      at = QPoint(2 * s->Pitch() + s->BoxSize / 2, s->height() - 2 - s->BoxDepth / 2);
      break;
    case core::ScaleTypeCode::kBoxColumn:
      at = QPoint(s->width() / 2, 2 * s->Pitch() + s->BoxDepth / 2);
      break;
    case core::ScaleTypeCode::kVerticalEndBars:
      at = QPoint(s->width() / 2, (s->height() - 2) / 2);
      break;
    default:
      at = QPoint((s->Width - 2) / 2, s->height() / 2);
  }
  QTest::mouseClick(s, Qt::LeftButton, {}, at);
  const bool discrete = core::IsDiscrete(s->ScaleType);
  EXPECT_EQ(s->Answer(), discrete ? testkit::kCategoryAnswer : testkit::kContinuousAnswer)
      << "scale type " << int(core::CodeByte(s->ScaleType));
}

// What the rule answered, shown by the page's widgets as the panelist leaves them: every
// ticked node of a check tree in sight, every placed napping product on the sheet, every
// recording's mark on its scale.
void ExpectAnswersShown(shoot::WindowRun& run) {
  QWidget* surface = run.Form().Surface();
  for (auto* tree : surface->findChildren<controls::TtkCheckTreeView*>()) {
    std::function<void(const controls::TtkCheckNode&)> visit = [&](const auto& node) {
      if (node.Checked()) {
        EXPECT_FALSE(tree->RowRect(&node).isEmpty())
            << node.Text() << " is ticked inside a closed branch";
      }
      for (const auto& child : node.Children()) visit(*child);
    };
    for (const auto& root : tree->Tree().Roots()) visit(*root);
    EXPECT_GT(tree->CheckCount(), 0) << "a tree without a tick";
  }
  const auto& page = run.Form().Form().Page;
  const QWidget* sheet = run.Form().FindControlByTag(0x90099);
  for (int32_t k = 1; sheet && k <= page.echellem.ProductCount; ++k) {
    const QWidget* product = run.Form().FindControlByTag(0xA0000 + k);
    ASSERT_NE(product, nullptr) << k;
    EXPECT_EQ(product->parentWidget(), sheet) << "product " << k << " is not on the sheet";
  }
  for (auto* scale : surface->findChildren<controls::testsc*>()) {
    const DecodedTag tag = mainform::DecodeControlTag(controls::Tag(scale));
    const bool recording =
        tag.kind == mainform::kKindTimedScale ||
        (tag.kind == mainform::kKindProfileScale && core::IsTimeIntensity(page.echellem.ScaleType));
    if (recording) {
      EXPECT_TRUE(scale->CursorVisible(core::MsClock())) << "a recording without its mark";
    }
  }
}

// The pages the panelist answers with the mouse and the keyboard, by the same rule.
std::map<int, std::function<void(shoot::WindowRun&)>> ClickedPages() {
  using namespace autorun;
  std::map<int, std::function<void(shoot::WindowRun&)>> pages;
  pages[kContinuousPage] = [](shoot::WindowRun& run) {
    for (int i = 1; i <= 3; ++i) ClickByRule(ScaleItem(run, i));
  };
  // The words of the category scales choose their boxes too: the number under a button
  // of the liking row (the first, then the rule's), "not at all" the first box of the
  // crunchy row (then the rule's box, by its box), "medium" the rule's (third) box of the
  // dark column. Each tap goes to the widget under it, as a finger's does.
  pages[kCategoryPage] = [](shoot::WindowRun& run) {
    QWidget* surface = run.Form().Surface();
    controls::testsc* liking = ScaleItem(run, 1);
    ASSERT_NE(liking, nullptr);
    auto tap_number = [&](int k) {
      const QRect row = liking->geometry();
      std::vector<QRect> numbers;
      for (const QRect& r : run.Form().PaintedTextRects()) {
        if (r.top() > row.bottom() && r.top() < row.bottom() + row.height() &&
            r.center().x() > row.left() && r.center().x() < row.right()) {
          numbers.push_back(r);
        }
      }
      std::sort(numbers.begin(), numbers.end(),
                [](const QRect& a, const QRect& b) { return a.left() < b.left(); });
      ASSERT_EQ(numbers.size(), size_t(liking->CategoryCount));
      const QPoint at = numbers[size_t(k - 1)].center();
      QWidget* under = surface->childAt(at);
      QWidget* target = under ? under : surface;
      QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(surface, at));
    };
    tap_number(1);
    EXPECT_EQ(liking->Answer(), 1) << "the number 1 chooses the first button";
    tap_number(testkit::kCategoryAnswer);
    EXPECT_EQ(liking->Answer(), testkit::kCategoryAnswer) << "and the rule's number its button";
    auto tap_word = [&](const char* word) {
      for (auto* label : run.Form().Surface()->findChildren<controls::ToleRtfLabel*>()) {
        if (label->Caption().find(word) == std::string::npos) continue;
        const QTextDocument& doc = label->Document();
        QTextBlock block = doc.begin();
        while (block.isValid() && !block.text().contains(QString::fromLatin1(word))) {
          block = block.next();
        }
        ASSERT_TRUE(block.isValid()) << word;
        const QTextLayout* layout = block.layout();
        ASSERT_NE(layout, nullptr);
        QRectF ink = layout->lineAt(0).naturalTextRect();
        ink.translate(layout->position());
        const double zoom = label->Zoom() / 100.0;
        const QPoint at(label->Padding().Left() + int(ink.center().x() * zoom),
                        label->Padding().Top() + int(ink.center().y() * zoom));
        QTest::mouseClick(label, Qt::LeftButton, {}, at);
        return;
      }
      ADD_FAILURE() << "no word " << word;
    };
    controls::testsc* crunchy = ScaleItem(run, 2);
    controls::testsc* dark = ScaleItem(run, 3);
    ASSERT_NE(crunchy, nullptr);
    ASSERT_NE(dark, nullptr);
    tap_word("not at all");
    EXPECT_EQ(crunchy->Answer(), 1) << "\"not at all\" chooses the first box";
    ClickByRule(crunchy);
    tap_word("medium");
    EXPECT_EQ(dark->Answer(), testkit::kCategoryAnswer) << "\"medium\" chooses the third box";
  };
  pages[kRankingPage] = [](shoot::WindowRun& run) {
    // The k-th sample shown dragged onto the number k; the items are made again after
    // every drop.
    for (int k = 1; k <= 4; ++k) {
      auto item = [&](int sample, int rank) {
        return PageWidget<controls::tclasslabel>(run, [&](const DecodedTag& t) {
          return t.kind == 1 /* the page's ranking */ && t.index == sample && t.sub == rank;
        });
      };
      controls::tclasslabel* sample = item(k, 0);
      controls::tclasslabel* number = item(mainform::kRankNumberItem, k);
      ASSERT_NE(sample, nullptr) << k;
      ASSERT_NE(number, nullptr) << k;
      QWidget* form = &run.Form();
      const QPoint over = number->mapTo(form, number->rect().center());
      QTest::mousePress(sample, Qt::LeftButton, {}, sample->rect().center());
      QTest::mouseMove(sample, sample->mapFrom(form, over));
      QTest::mouseRelease(sample, Qt::LeftButton, {}, sample->mapFrom(form, over));
      QCoreApplication::processEvents();
      ASSERT_NE(item(k, k), nullptr) << "sample " << k << " shown under rank " << k;
    }
  };
  pages[kYesNoPage] = [](shoot::WindowRun& run) {
    for (int i = 1; i <= 2; ++i) {
      auto* yes = PageWidget<QCheckBox>(run, [&](const DecodedTag& t) {
        return t.kind == mainform::kKindYesNo && t.index == i && t.sub == 1;
      });
      ASSERT_NE(yes, nullptr) << i;
      QTest::mouseClick(yes, Qt::LeftButton);
      EXPECT_TRUE(yes->isChecked());
    }
  };
  pages[kTextPage] = [](shoot::WindowRun& run) {
    auto input = [&](int sub) {
      return PageWidget<QWidget>(run, [&](const DecodedTag& t) {
        return t.kind == mainform::kKindTextInput && t.sub == sub;
      });
    };
    auto* line = qobject_cast<QLineEdit*>(input(1));
    auto* memo = qobject_cast<QPlainTextEdit*>(input(2));
    auto* number = qobject_cast<QLineEdit*>(input(3));
    ASSERT_TRUE(line && memo && number);
    EXPECT_EQ(line->maxLength(), 30);
    const QString text = QString::fromLatin1(testkit::kTextAnswer);
    QTest::mouseClick(line, Qt::LeftButton);
    QTest::keyClicks(line, text);
    QTest::mouseClick(memo->viewport(), Qt::LeftButton);
    QTest::keyClicks(memo->viewport(), text);
    QTest::mouseClick(number, Qt::LeftButton);
    QTest::keyClicks(number, QString::fromLatin1(testkit::kNumericTextAnswer));
    EXPECT_EQ(line->text(), text);
    EXPECT_EQ(memo->toPlainText(), text);
    EXPECT_EQ(number->text(), testkit::kNumericTextAnswer);
  };
  return pages;
}

// `w` on the page's surface `page` at `where`, with the Tag `tag`, shown.
QWidget* PlaceOnPage(QWidget* page, QWidget* w, const QRect& where, int32_t tag) {
  w->setParent(page);
  w->setGeometry(where);
  controls::SetTag(w, tag);
  w->show();
  return w;
}

// The checks find what a panelist would find wrong, and only that: a label or a field's
// placeholder cut off, a check box on another one, a button outside the window; a label
// and a field wide enough, two boxes side by side and a decoration anywhere pass.
TEST(ShowcaseWindow, LayoutChecksFindCutTextsOverlapsAndControlsOutside) {
  testkit::EnsureQtApp();
  core::ResetStateForTesting();
  link::Exchange exchange;
  mainform::TermFormWindow window(core::State(), exchange);
  window.resize(640, 480);
  window.show();
  QWidget* page = window.Surface();
  auto place = [&](QWidget* w, const QRect& where, int32_t tag) {
    return PlaceOnPage(page, w, where, tag);
  };
  const int32_t kBox = mainform::ControlTag(mainform::kKindYesNo, 1, 1);
  place(new QLabel(QStringLiteral("Fits in its label")), QRect(10, 10, 300, 30), 1);
  place(new QLabel(QStringLiteral("A text much too long")), QRect(10, 50, 20, 30), 1);
  place(new QCheckBox(QStringLiteral("Yes")), QRect(10, 100, 200, 30), kBox);
  place(new QCheckBox(QStringLiteral("No")), QRect(40, 100, 200, 30), kBox);
  place(new QCheckBox(QStringLiteral("Maybe")), QRect(400, 100, 100, 30), kBox);
  place(new QPushButton(QStringLiteral("Next")), QRect(600, 400, 100, 40), kBox);
  place(new QLabel, QRect(-50, -50, 900, 900), 0);  // the form's own: not the page's
  // A panel's edge through the middle of a label's text, a line through a rich text; a
  // label inside a framed panel, and a frame along a label's bottom row, below its text,
  // cross nothing.
  place(new QLabel(QStringLiteral("Crossed by a panel")), QRect(10, 150, 250, 40), 1);
  auto* panel = new QFrame;
  panel->setFrameShape(QFrame::Box);
  place(panel, QRect(8, 170, 300, 100), -1);
  auto* rich = new controls::ToleRtfLabel;
  rich->SetCaption("{\\rtf1\\ansi \\fs36 Crossed by a line}");
  place(rich, QRect(320, 150, 300, 60), 1);
  const QSizeF text = rich->Document().documentLayout()->documentSize();
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  place(line, QRect(320, 150 + rich->Padding().Top() + int(text.height()) / 2 - 1, 300, 3), 1);
  auto* framed = new QFrame;
  framed->setFrameShape(QFrame::Box);
  place(framed, QRect(320, 300, 300, 60), -1);
  auto* inside = new QLabel(QStringLiteral("Inside its panel"), framed);
  inside->setGeometry(framed->contentsRect().adjusted(4, 4, -4, -4));
  controls::SetTag(inside, 1);
  place(new QLabel(QStringLiteral("Above a line")), QRect(10, 300, 250, 40), 1);
  auto* under = new QFrame;
  under->setFrameShape(QFrame::HLine);
  under->setLineWidth(1);
  place(under, QRect(10, 338, 250, 3), 1);
  // An empty field's placeholder, cut by a narrow field; whole in a wide one.
  for (const QRect where : {QRect(300, 380, 60, 30), QRect(370, 380, 220, 30)}) {
    auto* field = new QLineEdit;
    field->setPlaceholderText(QStringLiteral("Nombre ? / Number ?"));
    place(field, where, kBox);
  }
  const std::vector<std::string> problems = shoot::CheckPageLayout(window);
  ASSERT_EQ(problems.size(), 6u) << ::testing::PrintToString(problems);
  EXPECT_NE(problems[0].find("A text much too long"), std::string::npos) << problems[0];
  EXPECT_NE(problems[0].find("its text needs"), std::string::npos) << problems[0];
  EXPECT_NE(problems[1].find("\"Next\" at 600,400 100x40 leaves the page"), std::string::npos)
      << problems[1];
  EXPECT_NE(problems[2].find("is 300,380 60x30: its text needs"), std::string::npos) << problems[2];
  EXPECT_NE(problems[3].find("\"Yes\""), std::string::npos) << problems[3];
  EXPECT_NE(problems[3].find("overlaps"), std::string::npos) << problems[3];
  EXPECT_NE(problems[3].find("\"No\""), std::string::npos) << problems[3];
  EXPECT_NE(problems[4].find("the frame of QFrame at 8,170 300x1 crosses the text of QLabel "
                             "\"Crossed by a panel\""),
            std::string::npos)
      << problems[4];
  EXPECT_NE(problems[5].find("crosses the text of vorn::controls::ToleRtfLabel"), std::string::npos)
      << problems[5];
}

// A category box that is not square and a control of the page grid, a table's cell or a
// check tree that starts left of its first column are found; square boxes, a tree where
// column 1 begins, and a section's own plain panel at the page's edge (Tag -1, where its
// section places it), pass.
TEST(ShowcaseWindow, LayoutChecksFindBoxesNotSquareAndControlsLeftOfTheTextMargin) {
  testkit::EnsureQtApp();
  core::ResetStateForTesting();
  link::Exchange exchange;
  mainform::TermFormWindow window(core::State(), exchange);
  window.resize(800, 600);
  window.show();
  QWidget* page = window.Surface();
  uint8_t answers[3] = {};
  auto scale = [&](int type, int left, int index) {
    auto* s = new controls::testsc(page);
    controls::ScaleSetupArgs a;
    a.Tag = mainform::ControlTag(mainform::kKindScaleItem, index, 0);
    a.Left = int16_t(left);
    a.Top = 200;
    a.TypeCode = core::ScaleTypeCode(type);
    a.CategoryCount = 4;
    a.CategorySpacing = 1;
    a.CellSize = 20;
    a.Width = type == 10 ? 160 : 20;
    a.Height = type == 10 ? 30 : 160;
    a.AnswerPtr = &answers[index - 1];
    a.TouchSide = 24;
    s->Setup(a);
    s->show();
    return s;
  };
  scale(10, 100, 1);
  scale(40, 400, 2);
  controls::testsc* stretched = scale(10, 100, 3);
  stretched->move(100, 300);
  stretched->BoxDepth = int16_t(stretched->BoxSize + 6);  // a box taller than wide
  auto* panel = new QFrame(page);
  panel->setGeometry(0, 450, 300, 40);
  controls::SetTag(panel, -1);
  panel->show();
  auto* early = new QPushButton(QStringLiteral("Early"), page);
  early->setGeometry(2, 520, 100, 30);
  controls::SetTag(early, mainform::ControlTag(mainform::kKindYesNo, 1, 1));
  early->show();
  // A table's framed cell at the page's edge; check trees on panels from the page's edge,
  // one where column 1 begins and one at the panel's own edge.
  auto* cell = new QFrame(page);
  cell->setFrameShape(QFrame::Box);
  cell->setGeometry(3, 400, 120, 40);
  controls::SetTag(cell, -1);
  cell->show();
  for (const int left : {8, 0}) {
    auto* tree_panel = new QFrame(page);
    tree_panel->setGeometry(0, left == 8 ? 40 : 120, 300, 70);
    controls::SetTag(tree_panel, -1);
    tree_panel->show();
    auto* tree = new controls::TtkCheckTreeView(tree_panel);
    tree->setGeometry(left, 0, 200, 60);
    controls::SetTag(tree, mainform::kDecorationTag);
    tree->show();
  }
  std::string said;
  for (const std::string& problem : shoot::CheckPageLayout(window)) said += problem + "\n";
  EXPECT_NE(said.find("[1/3/0]: its box 1 is 26x32, not square"), std::string::npos) << said;
  EXPECT_EQ(said.find("[1/1/0]"), std::string::npos) << said;
  EXPECT_EQ(said.find("[1/2/0]"), std::string::npos) << said;
  EXPECT_NE(said.find("\"Early\" at 2,520 100x30 starts left of the page's text margin"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("QFrame at 3,400 120x40 starts left of the page's text margin"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("TtkCheckTreeView at 0,120 200x60 starts left"), std::string::npos) << said;
  EXPECT_EQ(said.find("TtkCheckTreeView at 8,40"), std::string::npos) << said;
  EXPECT_EQ(said.find("QFrame at 0,"), std::string::npos) << said;
}

// What a small window does to a page's texts is found: a rich text taller than its box,
// one that breaks a word its box is too narrow for, a word-wrapped label cut at its
// bottom, a focus ring across its button's caption, and a typed answer over a question;
// a rich text its box holds, a button whose ring leaves its caption clear, and a label
// beside the typed answer pass.
TEST(ShowcaseWindow, LayoutChecksFindCutTextsSplitWordsCrossedCaptionsAndCoveredTexts) {
  testkit::EnsureQtApp();
  core::ResetStateForTesting();
  link::Exchange exchange;
  mainform::TermFormWindow window(core::State(), exchange);
  window.resize(800, 600);
  window.show();
  QWidget* page = window.Surface();
  auto place = [&](QWidget* w, const QRect& where, int32_t tag) {
    return PlaceOnPage(page, w, where, tag);
  };
  auto rich = [&](const char* rtf, const QRect& where) {
    auto* label = new controls::ToleRtfLabel;
    label->SetWordWrap(true);
    label->SetAutoSize(false);
    place(label, where, 1);
    label->Padding().SetAll(10);
    label->SetCaption(rtf);
  };
  const char* instruction = "{\\rtf1\\ansi\\fs26 Put the sample in your mouth and tap the line.}";
  rich(instruction, QRect(10, 10, 200, 40));
  rich("{\\rtf1\\ansi\\b\\fs24 Sweetness}", QRect(10, 60, 60, 60));
  rich(instruction, QRect(300, 10, 480, 60));
  auto* wrapped = new QLabel(QStringLiteral("Flash film not shown: tray_of_four_cups.swf"));
  wrapped->setWordWrap(true);
  place(wrapped, QRect(10, 130, 200, 20), 1);
  const int32_t kButton = mainform::ControlTag(mainform::kKindSymbolButton, 1, 0);
  QFont code_font = page->font();
  code_font.setPixelSize(16);
  for (const QRect where : {QRect(10, 200, 50, 13), QRect(100, 200, 60, 22)}) {
    auto* code = new controls::tpb4;
    code->setText(QStringLiteral("582"));
    code->setFont(code_font);
    code->setFocusPolicy(Qt::StrongFocus);
    place(code, where, kButton);
  }
  place(new QLabel(QStringLiteral("Anything else?")), QRect(10, 300, 300, 30), 1);
  place(new QLabel(QStringLiteral("Beside")), QRect(400, 260, 100, 30), 1);
  place(new QPlainTextEdit, QRect(10, 250, 300, 70),
        mainform::ControlTag(mainform::kKindTextInput, 0, 1));
  std::string said;
  for (const std::string& problem : shoot::CheckPageLayout(window)) said += problem + "\n";
  EXPECT_NE(said.find("at 10,10 200x40: its text needs"), std::string::npos) << said;
  EXPECT_NE(said.find("at 10,60 60x60: it splits the word \"Sweetness\""), std::string::npos)
      << said;
  EXPECT_EQ(said.find("at 300,10"), std::string::npos) << said;
  EXPECT_NE(said.find("at 10,130 200x20: its wrapped text needs"), std::string::npos) << said;
  EXPECT_NE(said.find("\"582\" at 10,200 50x13: its focus ring crosses its caption"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("at 100,200 60x22: its focus ring"), std::string::npos) << said;
  EXPECT_NE(said.find("QPlainTextEdit [17/0/1] at 10,250 300x70 covers the text of QLabel "
                      "\"Anything else?\""),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("\"Beside\""), std::string::npos) << said;
}

// A dialog is checked as a panelist sees it: a title its title bar would cut, a question
// whose "?" wraps onto a line of its own, a text cut off by its label, a dialog smaller than its
// content (the button row clipped at its bottom), a dialog the window manager may resize (its
// resize handle along the bottom edge); the same dialog fitted to what it shows passes.
TEST(ShowcaseWindow, LayoutChecksFindCutDialogs) {
  testkit::EnsureQtApp();
  struct Dialog {
    QDialog dialog;
    QLabel* label;
    explicit Dialog(const QString& title, const QString& question) {
      dialog.setWindowTitle(title);
      auto* layout = new QVBoxLayout(&dialog);
      label = new QLabel(question, &dialog);
      label->setWordWrap(true);
      layout->addWidget(label);
      layout->addWidget(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel));
    }
    std::string Problems() {
      dialog.show();
      QApplication::processEvents();
      std::string said;
      for (const std::string& problem : shoot::CheckDialogLayout(dialog)) said += problem + "\n";
      return said;
    }
  };
  const QString question = QStringLiteral("Do you really want to quit ?");
  {
    Dialog fitted(QStringLiteral("Session in progress"), question);
    controls::FitDialog(fitted.dialog);
    EXPECT_EQ(fitted.Problems(), "");
  }
  {
    Dialog cut(QStringLiteral("Session in progress"), question);
    controls::FitDialog(cut.dialog);
    cut.dialog.setFixedSize(cut.label->fontMetrics().horizontalAdvance(question) + 60,
                            cut.dialog.height());
    EXPECT_NE(cut.Problems().find("its title bar needs"), std::string::npos) << cut.Problems();
  }
  {
    Dialog wrapped(QStringLiteral("Quit"), question);
    controls::FitDialog(wrapped.dialog);
    const QFontMetrics metrics = wrapped.label->fontMetrics();
    wrapped.label->setFixedWidth(
        metrics.horizontalAdvance(QStringLiteral("Do you really want to quit")) +
        metrics.horizontalAdvance(QLatin1Char(' ')));
    EXPECT_NE(wrapped.Problems().find("wraps \"?\" onto a line of its own"), std::string::npos)
        << wrapped.Problems();
  }
  {
    Dialog cut_text(QStringLiteral("Test"), question);
    cut_text.label->setWordWrap(false);
    cut_text.label->setFixedWidth(cut_text.label->fontMetrics().horizontalAdvance(question) / 2);
    controls::FitDialog(cut_text.dialog);
    EXPECT_NE(cut_text.Problems().find("its text needs"), std::string::npos) << cut_text.Problems();
  }
  {
    Dialog resizable(QStringLiteral("Test"), question);
    EXPECT_NE(resizable.Problems().find("may be resized"), std::string::npos)
        << resizable.Problems();
  }
  {
    Dialog clipped(QStringLiteral("Test"), question);
    controls::FitDialog(clipped.dialog);
    const QSize fitted = clipped.dialog.size();
    clipped.dialog.setFixedSize(fitted.width(), fitted.height() / 2);
    EXPECT_NE(clipped.Problems().find("its content needs"), std::string::npos)
        << clipped.Problems();
  }
}

// The page of pictures: its rich text carries a chart as a Windows metafile, whose bars
// are drawn on the page (a placeholder has none of their colour).
constexpr int kPicturesPage = 18;
void ExpectChartDrawn(shoot::WindowRun& run) {
  ASSERT_STREQ(autorun::kDemoPageTitles[kPicturesPage - 1], "Pictures and formatted text");
  const QImage shot = run.Form().Surface()->grab().toImage();
  const QColor bar(autorun::kDemoChartColor[0], autorun::kDemoChartColor[1],
                   autorun::kDemoChartColor[2]);
  int seen = 0;
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) seen += shot.pixelColor(x, y) == bar;
  }
  EXPECT_GE(seen, 500) << "the chart's third bar";
}

TEST(ShowcaseWindow, EveryPageLaidOutAtBothSizesAndTheRunEndsWithThePredictedRow) {
  testkit::EnsureQtApp();
  const auto clicked = ClickedPages();
  for (const QSize size : {QSize(1280, 1024), QSize(1024, 768)}) {
    const bool clicks = size.width() == 1280;
    SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
    test::TempDir dir;
    shoot::WindowRun run(
        {std::string(VORN_BINARY_DIR) + "/demo/demo.spo", dir.Path() + "/run/", size});
    std::string error;
    ASSERT_TRUE(run.Start(&error)) << error;
    while (run.WaitForPage()) {
      const int page = run.PagesShown();
      SCOPED_TRACE("page " + std::to_string(page) + ": " + autorun::kDemoPageTitles[page - 1]);
      ASSERT_LE(page, autorun::kDemoPageCount);
      EXPECT_EQ(run.Form().Surface()->size().width(), size.width());
      for (const std::string& problem : shoot::CheckPageLayout(run.Form()))
        ADD_FAILURE() << problem;
      if (page == kPicturesPage) ExpectChartDrawn(run);
      auto by_hand = clicked.find(page);
      if (clicks && by_hand != clicked.end()) {
        by_hand->second(run);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
      } else {
        run.AnswerByRule();
        ExpectAnswersShown(run);
      }
      ASSERT_TRUE(run.Next()) << "the page stays after \"Next page\"";
    }
    EXPECT_EQ(run.PagesShown(), autorun::kDemoPageCount);
    EXPECT_EQ(run.Dialogs(), std::vector<QString>{"Test ended"});
    const std::string package = run.ResultPackage();
    ASSERT_FALSE(package.empty());
    EXPECT_EQ(std::filesystem::path(package).filename(), "demo_1_1_0000a1b2c3d4e5f6.rpo");
    test::ExpectedRow expected = {{"NS", "1"},
                                  {"NR", "1"},
                                  {"NO", "1"},
                                  {"TERMINAL", "0000a1b2c3d4e5f6"},
                                  {"TERMNAME", "0000a1b2c3d4e5f6"},
                                  {"DATE", "15/03/2024"},
                                  {"HEURE", "09:30:00"}};
    expected.insert(expected.end(), test::kDemoAnswers.begin(), test::kDemoAnswers.end());
    test::ExpectPackageRow(test::ReadResultPackage(package), test::kDemoResultMembers, expected,
                           package);
  }
}

// A run in the window, the panelist answering every page by the rule at its first
// showing and leaving it with "Next page", except at the pages `back` names: there, the
// first time the page is shown, with "Previous page" the way it says. A page shown again
// is not answered again: it is left as it comes. The session's pages in the order shown,
// the replies that left them ("Next page" or not), and the result package's row.
struct WalkedRun {
  std::vector<int> pages;
  struct Left {
    int page = 0;
    bool next = false;
    std::vector<uint8_t> answers;  // the reply without its header and sum
  };
  std::vector<Left> left;
  std::map<size_t, size_t> navigation;  // of a left page: where its cell bytes stand
  std::map<std::string, std::string> row;
};
// `retype`, when set, changes the answers of a page after the rule has given them.
WalkedRun Walk(const std::string& package, const std::string& folder,
               const std::function<std::optional<shoot::WindowRun::Way>(int page)>& back,
               QSize size = QSize(1280, 1024),
               const std::function<void(shoot::WindowRun&, int page)>& retype = {}) {
  WalkedRun walked;
  shoot::WindowRun run({package, folder, size});
  std::string error;
  EXPECT_TRUE(run.Start(&error)) << error;
  std::set<int> seen;
  while (run.WaitForPage()) {
    const int page = run.SessionPage();
    walked.pages.push_back(page);
    const bool first = seen.insert(page).second;
    if (first) run.AnswerByRule();
    if (first && retype) retype(run, page);
    const std::optional<shoot::WindowRun::Way> way = back(page);
    if (way && first) {
      EXPECT_TRUE(run.Previous(*way)) << "page " << page << ": \"Previous page\" did nothing";
    } else {
      EXPECT_TRUE(run.Next()) << "page " << page << " stays after \"Next page\"";
    }
    walked.left.push_back({page, !(way && first), {}});
    // Which cell of a profile or recording the panelist touched last is no answer:
    // nothing records it, and a page shown again opens on its first cell.
    const link::PageState& left = run.Form().Form().Page;
    if (left.ScaleBlockCount > 0) {
      size_t at = 1 + left.scaleitem.size() + left.scalecell.size() + 2;
      for (const auto& pair : left.pairitem) {
        at += 2 * std::min<size_t>(pair.Count, pair.FirstAnswer.size()) + 1;
      }
      walked.navigation[walked.left.size() - 1] = at;
    }
    if (::testing::Test::HasFailure()) break;
  }
  // One reply for each page left, in order. The header (sequence and launch numbers,
  // version, time on the page) and the sum say nothing of the answers.
  constexpr size_t kReplyHeader = 18;
  const auto& replies = run.Replies();
  EXPECT_EQ(replies.size(), walked.left.size());
  for (size_t i = 0; i < replies.size() && i < walked.left.size(); ++i) {
    const std::vector<uint8_t>& bytes = replies[i].bytes;
    EXPECT_EQ(replies[i].page, walked.left[i].page);
    if (bytes.size() >= kReplyHeader + 4) {
      std::vector<uint8_t>& answers = walked.left[i].answers;
      answers.assign(bytes.begin() + kReplyHeader, bytes.end() - 4);
      auto cell = walked.navigation.find(i);
      if (cell != walked.navigation.end() && cell->second + 2 <= answers.size()) {
        answers.erase(answers.begin() + std::ptrdiff_t(cell->second),
                      answers.begin() + std::ptrdiff_t(cell->second + 2));
      }
    }
  }
  const std::string result = run.ResultPackage();
  EXPECT_FALSE(result.empty()) << folder;
  if (!result.empty()) {
    const test::ResultPackage t = test::ReadResultPackage(result);
    if (!t.records.empty()) walked.row = t.records[0];
  }
  return walked;
}

// Previous on page k (2 and 3) of a four-page script, by the page's button and by the
// menu, shows page k - 1, and the next Next page k, whatever the script's PAGE statements
// take as their page number; the row is the row of the run straight through.
TEST(ShowcaseWindow, PreviousShowsThePageBeforeAndNextThePageLeft) {
  testkit::EnsureQtApp();
  const std::pair<const char*, const char*> scripts[] = {
      {"literal", "PAGE(1)\r\nPAGE(2)\r\nPAGE(3)\r\nPAGE(4)\r\n"},
      {"variable",
       "P = 1\r\nPAGE(P)\r\nP = P + 1\r\nPAGE(P)\r\nP = P + 1\r\nPAGE(P)\r\nP = P + 1\r\n"
       "PAGE(P)\r\n"},
      {"expression",
       "N = 0\r\nPAGE(N + 1)\r\nN = N + 1\r\nPAGE(N + 1)\r\nN = N + 1\r\nPAGE(N + 1)\r\n"
       "N = N + 1\r\nPAGE(N + 1)\r\n"},
      {"loop", "FOR I = 1 TO 4\r\nPAGE(I)\r\nNEXT\r\n"},
  };
  using Way = shoot::WindowRun::Way;
  test::TempDir dir;
  for (const auto& [name, script] : scripts) {
    SCOPED_TRACE(name);
    const std::string package = dir / (std::string(name) + ".spo");
    std::string error;
    ASSERT_TRUE(autorun::WriteDemoPackage(package, &error, script)) << error;
    const WalkedRun straight =
        Walk(package, dir / (std::string(name) + "/straight/"), [](int) { return std::nullopt; });
    ASSERT_EQ(straight.pages, (std::vector<int>{1, 2, 3, 4}));
    ASSERT_FALSE(straight.row.empty());
    for (const int k : {2, 3}) {
      for (const Way way : {Way::kButton, Way::kMenu}) {
        const std::string by = way == Way::kButton ? "button" : "menu";
        SCOPED_TRACE("back from page " + std::to_string(k) + " by the " + by);
        const WalkedRun walked =
            Walk(package, dir / (std::string(name) + "/" + std::to_string(k) + by + "/"),
                 [&](int page) { return page == k ? std::optional<Way>(way) : std::nullopt; });
        std::vector<int> expected = {1, 2, 3, 4};
        expected.insert(expected.begin() + k, {k - 1, k});
        EXPECT_EQ(walked.pages, expected);
        EXPECT_EQ(walked.row, straight.row);
      }
    }
  }
}

// A comment typed on several lines keeps them: the memo gives its lines separated by CR
// LF, which the results row shows as ";" (an empty line and a last Enter included). The
// memo's 150 characters count a line break as the two the answer carries, so that what
// it shows is all recorded. Shown again once the panelist went back, and left as it
// was, the memo sends its text again byte for byte.
TEST(ShowcaseWindow, AMemoKeepsItsLinesAndSendsThemAgainUntouched) {
  testkit::EnsureQtApp();
  struct Case {
    const char* name;
    std::vector<std::string> lines;  // typed with Enter between them
    std::string recorded;
  } cases[] = {
      {"one line", {"a"}, "a"},
      {"two lines", {"a", "b"}, "a;b"},
      {"an empty middle line", {"a", "", "b"}, "a;;b"},
      {"a last Enter", {"a", ""}, "a;"},
      {"a full memo",
       {std::string(70, 'a'), std::string(70, 'b'), std::string(10, 'c')},
       std::string(70, 'a') + ";" + std::string(70, 'b') + ";" + std::string(6, 'c')},
  };
  test::TempDir dir;
  const std::string package = dir / "text.spo";
  std::string error;
  ASSERT_TRUE(
      autorun::WriteDemoPackageOf(package, {autorun::kTextPage, autorun::kThanksPage}, &error))
      << error;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto type_lines = [&](shoot::WindowRun& run, int page) {
      if (page != 1) return;
      auto* memo = PageWidget<QPlainTextEdit>(run, [](const DecodedTag& t) {
        return t.kind == mainform::kKindTextInput && t.sub == 2;
      });
      ASSERT_NE(memo, nullptr);
      memo->clear();
      QTest::mouseClick(memo->viewport(), Qt::LeftButton);
      for (size_t i = 0; i < c.lines.size(); ++i) {
        if (i > 0) QTest::keyClick(memo->viewport(), Qt::Key_Return);
        QTest::keyClicks(memo->viewport(), QString::fromStdString(c.lines[i]));
      }
      QString shown = memo->toPlainText();
      EXPECT_EQ(shown.replace(QLatin1Char('\n'), QLatin1Char(';')).toStdString(), c.recorded);
    };
    const WalkedRun walked = Walk(
        package, dir / (std::string(c.name) + "/"),
        [](int page) {
          return page == 2 ? std::optional(shoot::WindowRun::Way::kButton) : std::nullopt;
        },
        QSize(1024, 768), type_lines);
    ASSERT_EQ(walked.pages, (std::vector<int>{1, 2, 1, 2}));
    EXPECT_EQ(walked.left[2].answers, walked.left[0].answers) << "the page shown again";
    // The results table's column holds 40 characters.
    EXPECT_EQ(walked.row.at("P1_TE_2"), c.recorded.substr(0, 40));
  }
}

// The showcase in the window at 1024 x 768, the panelist going back once from every
// page after the first (by the button and by the menu in turn) and answering each page
// at its first showing only: every page kind shown again, whether the panelist came back
// to it (Next, Previous) or went back from it and on again (Previous, Next), sends with
// "Next page" the reply it sent in a run straight through; the run ends with the row of
// the headless run that goes back the same way, times and the terminal's name and code
// aside.
TEST(ShowcaseWindow, EveryPageShownAgainRepliesAsAtItsFirstShowing) {
  testkit::EnsureQtApp();
  test::TempDir dir;
  const std::string showcase = std::string(VORN_BINARY_DIR) + "/demo/demo.spo";
  using Way = shoot::WindowRun::Way;
  const WalkedRun straight = Walk(
      showcase, dir / "straight/", [](int) { return std::nullopt; }, QSize(1024, 768));
  std::map<int, std::vector<uint8_t>> first;
  for (const WalkedRun::Left& left : straight.left) first[left.page] = left.answers;
  ASSERT_EQ(first.size(), size_t(autorun::kDemoPageCount));
  const WalkedRun window = Walk(
      showcase, dir / "window/",
      [](int page) {
        return page == 1 ? std::nullopt : std::optional<Way>(page % 2 ? Way::kMenu : Way::kButton);
      },
      QSize(1024, 768));
  std::vector<int> expected = {1};
  for (int page = 2; page <= autorun::kDemoPageCount; ++page) {
    expected.insert(expected.end(), {page, page - 1, page});
  }
  EXPECT_EQ(window.pages, expected);
  int compared = 0;
  for (size_t i = 0; i < window.left.size(); ++i) {
    const WalkedRun::Left& left = window.left[i];
    if (!left.next) continue;
    ++compared;
    const std::vector<uint8_t>& answers = first[left.page];
    if (left.answers == answers) continue;
    const auto at =
        std::mismatch(left.answers.begin(), left.answers.end(), answers.begin(), answers.end());
    ADD_FAILURE() << "page " << left.page << " (" << autorun::kDemoPageTitles[left.page - 1]
                  << "), showing " << i + 1 << ": its reply differs from its first from byte "
                  << (at.first - left.answers.begin()) << " of " << left.answers.size() << " ("
                  << answers.size() << " at its first showing)";
  }
  // Page 1 once, then each page after it and the one before it again.
  EXPECT_EQ(compared, 1 + 2 * (autorun::kDemoPageCount - 1));
  EXPECT_EQ(window.row, straight.row);

  autorun::Options options;
  options.package = showcase;
  options.work_dir = dir / "headless/";
  options.go_back = true;
  const autorun::Report headless = autorun::RunSessionPackage(core::State(), options);
  ASSERT_EQ(headless.outcome, autorun::Outcome::kFinished) << headless.error;
  std::map<std::string, std::string> expected_row =
      test::ReadResultPackage(headless.result_package).records.at(0);
  std::map<std::string, std::string> row = window.row;
  for (auto* r : {&expected_row, &row}) {
    for (auto it = r->begin(); it != r->end();) {
      const std::string& column = it->first;
      const bool time = column == "HEURE" || (column.size() > 3 && column.ends_with("_TR"));
      it = time || column == "TERMINAL" || column == "TERMNAME" ? r->erase(it) : std::next(it);
    }
  }
  EXPECT_EQ(row, expected_row);
  for (const auto& [column, value] : test::kDemoAnswers) {
    if (!column.ends_with("_TR")) {
      EXPECT_EQ(row[column], value) << column;
    }
  }
}

// The shoot tool as a panelist's picture taker would run it: the showcase is clean at
// every size down to 800 x 600 (where the cells are 9 pixels wide and the texts must
// shrink into their boxes), so are both ways of identifying a panel's panelists, and going
// back every page shown again looks as the panelist left it (the tool compares the
// pictures), also in a session of three panelists who identify themselves first (also
// back from the password to the names) and in one whose script shows every page twice
// (its recording shown ended in the second round, answered and shown again alike); a page
// whose sheet frame runs through a line of its instructions is not clean, and the tool
// says where. One test a case: each runs the tool over a whole package, offscreen, or on
// an X display of its own, where a window is active only once it asks to be.
struct ShootCase {
  const char* name;
  // A package built with the tree (its name in demo/), or "looped" (the showcase shown
  // twice by its script) or "crossed" (a sheet frame across a text), written here.
  const char* package;
  const char* size;
  bool go_back;
  int exit_code;
  const char* says;  // in the tool's output, when not empty
  bool x_display = false;
};

class ShootTool : public ::testing::TestWithParam<ShootCase> {};

TEST_P(ShootTool, ExitsCleanOnTheShowcaseAndRefusesAFrameAcrossAText) {
  const ShootCase& c = GetParam();
  test::TempDir dir;
  std::string package = std::string(VORN_BINARY_DIR) + "/demo/" + c.package;
  std::string error;
  if (std::string_view(c.package) == "crossed") {
    package = dir.Path() + "/crossed.spo";
    ASSERT_TRUE(autorun::WriteCrossedTextPackage(package, &error)) << error;
  } else if (std::string_view(c.package) == "looped") {
    package = dir.Path() + "/looped.spo";
    std::string twice;
    for (int k = 0; k < 2 * autorun::kDemoPageCount; ++k) {
      twice += std::to_string(10 * (k + 1)) + " PAGE(" +
               std::to_string(k % autorun::kDemoPageCount + 1) + ")\r\n";
    }
    ASSERT_TRUE(autorun::WriteDemoPackage(package, &error, twice)) << error;
  }
  const std::string out = dir.Path() + "/shots";
  std::optional<testkit::XServer> x;
  std::string on;
  if (c.x_display) {
    x.emplace();
    ASSERT_FALSE(x->Display().empty()) << "Xvfb did not start (the xvfb package)";
    on = "DISPLAY=" + x->Display() + " QT_QPA_PLATFORM=xcb ";
  }
  const std::string command = on + "'" + VORN_BINARY_DIR + "/tools/shoot' '" + package + "' '" +
                              out + "' --size " + c.size + (c.go_back ? " --go-back" : "") +
                              " 2>&1";
  std::string said;
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[4096];
  while (size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) said.append(buffer, got);
  const int status = ::pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status)) << said;
  EXPECT_EQ(WEXITSTATUS(status), c.exit_code) << said;
  EXPECT_NE(said.find(c.says), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShootTool,
    ::testing::Values(
        ShootCase{"showcase_1280", "demo.spo", "1280x1024", false, 0, ""},
        ShootCase{"showcase_1024", "demo.spo", "1024x768", false, 0, ""},
        ShootCase{"showcase_800", "demo.spo", "800x600", false, 0, "page-19-answered.png"},
        ShootCase{"ident_pages_800", "ident_pages.spo", "800x600", false, 0, ""},
        ShootCase{"ident_session_800", "ident_session.spo", "800x600", false, 0, ""},
        ShootCase{"showcase_back", "demo.spo", "1024x768", true, 0, "page-19-again.png"},
        // Three panelists who identify themselves: each one's pages named apart.
        ShootCase{"ident_session_back", "ident_session.spo", "1024x768", true, 0,
                  "page-p3-06-again.png"},
        ShootCase{"looped_back", "looped", "1024x768", true, 0, "page-13-again.png"},
        // The way back on the password's page: the names shown again show the choice, the
        // password is typed again.
        ShootCase{"ident_pages_back", "ident_pages_back.spo", "1024x768", true, 0,
                  "page-p3-i01-again.png"},
        // On a real display the first pages, shown before any dialog, have the focus the
        // same pages shown again have.
        ShootCase{"ident_pages_back_x_800", "ident_pages_back.spo", "800x600", true, 0,
                  "page-p3-i01-again.png", true},
        ShootCase{"crossed_1024", "crossed", "1024x768", false, 1,
                  "crosses the text of vorn::controls::ToleRtfLabel"},
        ShootCase{"crossed_1280", "crossed", "1280x1024", false, 1,
                  "crosses the text of vorn::controls::ToleRtfLabel"}),
    [](const ::testing::TestParamInfo<ShootCase>& shot) { return std::string(shot.param.name); });

// param.dat of a session folder with its line `line` (1-based) made `text`.
void SetParamLine(const std::string& session_folder, size_t line, const std::string& text) {
  std::vector<std::string> lines;
  std::string all;
  ASSERT_TRUE(platform::ReadWholeFile(session_folder + "param.dat", all));
  for (size_t start = 0; start < all.size();) {
    const size_t end = all.find("\r\n", start);
    lines.push_back(all.substr(start, end - start));
    start = end == std::string::npos ? all.size() : end + 2;
  }
  if (lines.size() < line) lines.resize(line);
  lines[line - 1] = text;
  all.clear();
  for (const std::string& l : lines) all += l + "\r\n";
  ASSERT_TRUE(platform::WriteFileAtomic(session_folder + "param.dat", all));
}

// Every early end of a delivery at the end of a run in the window shows its message, with
// what failed, why and where the answers are kept: a delivery mode that mails without a
// mail kind, a mode the terminal does not know, a full disk at guid.txt, a package that
// cannot be written. No result package is stored.
TEST(WindowDelivery, EveryEarlyEndShowsItsMessage) {
  testkit::EnsureQtApp();
  struct Case {
    const char* name;
    const char* mode;         // line 10 of param.dat
    const char* destination;  // line 8
    uint64_t failing_write;   // the write (from the "Test ended" question on) that fails, 0: none
    std::vector<std::string> shown;  // what the message says, among the rest
  };
  const Case cases[] = {
      {"mode 1 without a mail kind",
       "1",
       "lab@example.org",
       0,
       {"delivery mode 1", "no mail kind is set on this terminal (MAILTYPE 0",
        "The answers are kept in:\r"}},
      {"mode 7",
       "7",
       "",
       0,
       {"the delivery mode 7", "does not know (0 to 3)", "The answers are kept in:\r"}},
      {"full disk at guid.txt",
       "0",
       "",
       1,
       {"guid.txt", "No space left on device", "The answers are kept in:\r"}},
      {"the package cannot be written",
       "0",
       "",
       2,
       {"The answers file could not be stored:", "No space left on device"}},
  };
  test::TempDir dir;
  const std::string package = dir / "demo.spo";
  std::string error;
  ASSERT_TRUE(autorun::WriteDemoPackageOf(package, {autorun::kContinuousPage, autorun::kThanksPage},
                                          &error))
      << error;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir / (std::string(c.name) + "/");
    shoot::WindowRun run({package, folder, QSize(1024, 768)});
    ASSERT_TRUE(run.Start(&error)) << error;
    const std::string session_folder = folder + "work/demo/";
    SetParamLine(session_folder, 8, c.destination);
    SetParamLine(session_folder, 10, c.mode);
    // The disk fills once the run has ended, as the question to send comes.
    auto accept = run.Form().before_dialog;
    run.Form().before_dialog = [&](QDialog& dialog) {
      if (c.failing_write > 0 && dialog.windowTitle() == "Test ended") {
        platform::FailFileCallForTesting(platform::FileCall::kWrite, c.failing_write, ENOSPC, 1000);
      }
      accept(dialog);
    };
    while (run.WaitForPage()) {
      run.AnswerByRule();
      ASSERT_TRUE(run.Next());
    }
    platform::FailFileCallForTesting(platform::FileCall::kWrite, 0, 0);
    EXPECT_EQ(run.Dialogs(), std::vector<QString>{"Test ended"});
    ASSERT_EQ(run.Messages().size(), 1u);
    for (const std::string& part : c.shown) {
      EXPECT_NE(run.Messages()[0].text.find(part), std::string::npos)
          << part << " not in: " << run.Messages()[0].text;
    }
    EXPECT_EQ(run.ResultPackage(), "") << "a package stored as if delivered";
    // The answers stay in the session folder for "Send results".
    EXPECT_GT(core::CountTableRecords(platform::Utf8ToCp1252(session_folder) + "DEMO.pfr"), 0);
  }
}

// A file-mode run that a script error ends (a page number without a page file) ends as a
// stopped run: the message names the page and where the answers are kept, no question to
// send is asked and no package is stored, and the answers of the page before stay in the
// session folder.
TEST(WindowDelivery, ARunEndedByAScriptErrorStoresNoPackageAndKeepsItsAnswers) {
  testkit::EnsureQtApp();
  test::TempDir dir;
  const std::string package = dir / "demo.spo";
  std::string error;
  ASSERT_TRUE(autorun::WriteDemoPackageOf(package, {autorun::kContinuousPage, autorun::kThanksPage},
                                          &error, "PAGE(1)\r\nPAGE(99)\r\nPAGE(2)\r\n"))
      << error;
  const std::string folder = dir / "run/";
  shoot::WindowRun run({package, folder, QSize(1024, 768)});
  ASSERT_TRUE(run.Start(&error)) << error;
  ASSERT_TRUE(run.WaitForPage());
  run.AnswerByRule();
  ASSERT_TRUE(run.Next());
  EXPECT_FALSE(run.WaitForPage()) << "a page after the error";
  EXPECT_TRUE(run.Dialogs().empty()) << "asked to send the results of a run that did not end";
  ASSERT_EQ(run.Messages().size(), 1u);
  const std::string& text = run.Messages()[0].text;
  EXPECT_NE(text.find("Page 99 has no page file"), std::string::npos) << text;
  EXPECT_NE(text.find("The answers given so far are kept in the session folder"), std::string::npos)
      << text;
  EXPECT_EQ(run.ResultPackage(), "");
  const std::string results = platform::Utf8ToCp1252(folder + "work/demo/DEMO.pfr");
  ASSERT_EQ(core::CountTableRecords(results), 1);
  EXPECT_EQ(core::ReadTableFieldWide(results, "P1_EC_1", 0, false).empty(), false)
      << "the first page's answer is kept";
  EXPECT_TRUE(run.Form().ClientAction(MenuItem::kPackSendresults1)->isEnabled());
}

}  // namespace
}  // namespace vorn::portable
