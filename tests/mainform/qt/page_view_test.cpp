// The main form on screen: a page message received through the Mailbox is laid out on
// the grid with its controls tagged, the panelist's clicks and keys on them go into the
// page state, and the reply is the one the form without widgets sends for the same
// answers.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QAudioDevice>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "controls/qt/buttons_widget.h"
#include "controls/qt/check_tree_view.h"
#include "controls/qt/classlabel_widget.h"
#include "controls/qt/clocks_widget.h"
#include "controls/qt/control_tag.h"
#include "controls/qt/itemdrag.h"
#include "controls/qt/keyboards.h"
#include "controls/qt/media_player.h"
#include "controls/qt/rtf_label.h"
#include "controls/qt/scale_widget.h"
#include "controls/qt/small_dialogs.h"
#include "controls/qt/touch_targets.h"
#include "controls/qt/turned_label.h"
#include "core/datafolders.h"
#include "core/errors.h"
#include "core/log.h"
#include "link/exchange.h"
#include "mainform/cycle/form_fixture.h"
#include "mainform/qt/form_dialogs.h"
#include "mainform/qt/media_section.h"
#include "mainform/qt/page_records.h"
#include "mainform/qt/termform_window.h"
#include "platform/cp1252.h"
#include "platform/file_changes.h"
#include "platform/files.h"
#include "support/qt_app.h"
#include "support/scale_block_builder.h"
#include "support/tempdir.h"
#include "testutil.h"

namespace vorn::mainform::testing {
namespace {

// A text input of the large set: one line of `width` characters with its initial text.
Section TextInputs(int column, int row, int width, const std::string& text) {
  return [=](Bytes& b) {
    b.Byte(0).Byte(1);
    b.Byte(column).Byte(row).Byte(0).Byte(width).Byte(1).Byte(0);
    b.Byte(0).Byte(0).Byte(0).Byte(1).Byte(0);  // prompt, minimum, numeric, no "K", password
    b.Byte(int(text.size())).Chars(text).Repeat(' ', size_t(width) - text.size());
  };
}

// Typed inputs of the large set, each with its "K" button and an empty text.
struct TypedInput {
  int column, row, width, lines, numeric;
};
Section TypedInputs(std::vector<TypedInput> inputs) {
  return [=](Bytes& b) {
    b.Byte(0).Byte(int(inputs.size()));
    for (const TypedInput& in : inputs) {
      b.Byte(in.column).Byte(in.row).Byte(0).Byte(in.width).Byte(in.lines).Byte(0);
      b.Byte(0).Byte(0).Byte(in.numeric).Byte(0).Byte(0);
      b.Byte(0).Repeat(' ', size_t(in.width * in.lines));
    }
  };
}

// Tests of the four layouts: kind, row byte, answer byte (kinds 30, 31) or per-code bytes.
Section Tests(int count, int kind, int option1, int answer) {
  return [=](Bytes& b) {
    b.Byte(1).Byte(count).Byte(kind).Byte(12).Byte(0).Byte(0);
    if (kind == 30) b.Byte(answer).Byte(option1);
    if (kind == 31) b.Byte(answer);
    b.Byte(0);
    for (int j = 0; j < count; ++j) {
      b.Chars("C" + std::to_string(10 + j));
      if (kind != 30 && kind != 31) b.Byte(j == 1 ? 1 : 0);
    }
  };
}

// One ranking of four samples at row byte 20, ranked 2, -, 2, -.
Section Ranking(int edit_mode) {
  return [=](Bytes& b) {
    b.Byte(1).Byte(4).Byte(20).Byte(0).Byte(0).Byte(1).Byte(edit_mode).Byte(0);
    const int ranks[] = {2, 0, 2, 0};
    for (int j = 0; j < 4; ++j) b.Chars(std::to_string(101 + j)).Byte(ranks[j]);
  };
}

// Media items, one placement each on every page: the cells, the player's buttons
// (controls) and the picture fit.
struct MediaSpec {
  int column, row_byte, width, height, controls, fit;
  std::string name;
};
Section MediaItems(const std::vector<MediaSpec>& media) {
  return [=](Bytes& b) {
    b.Byte(int(media.size()));
    for (const auto& m : media) {
      b.Byte(1).Byte(m.column).Byte(m.row_byte).Byte(0);
      b.Byte(m.width).Byte(m.height).Byte(m.controls).Byte(m.fit).Short(m.name);
    }
  };
}

class QtFormTest : public ::testing::Test {
 protected:
  QtFormTest() {
    testkit::EnsureQtApp();
    core::ResetStateForTesting();
    exchange_.Transport = std::make_unique<link::MailboxTransport>(exchange_);
    exchange_.Buffer.Allocate(1 << 20);
    platform::SetTickSource(&ticks_);
    core::ResetMsClockForTesting();
    platform::SetUserInterface(&ui_);
  }
  ~QtFormTest() override {
    window_.reset();
    // A press the test left without its release would be held into the next test's
    // clicks.
    QTestPrivate::qtestMouseButtons = Qt::NoButton;
    platform::SetUserInterface(nullptr);
    platform::SetTickSource(nullptr);
  }

  TermFormWindow& Window() {
    if (!window_) {
      window_ =
          make_window ? make_window() : std::make_unique<TermFormWindow>(core::State(), exchange_);
      window_->Form().MustAnswer = &dialog_;
      window_->show();
    }
    return *window_;
  }
  ttermform& Form() { return Window().Form(); }
  link::PageState& P() { return Form().Page; }

  void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      Window().TimerTick();
      ticks_.Advance(100);
    }
  }
  void Receive(const testkit::BodySpec& body) {
    testkit::HandOverPageMessage(testkit::FullPage(body), exchange_);
    Tick();
  }
  // A napping section's message, moved on to its second page, where the sheet stands.
  void ReceiveNappingSheet(const testkit::NappingSpec& spec) {
    testkit::BodySpec body;
    body.scale_block = testkit::NappingBlock(spec);
    Receive(body);
    Form().NextPage();
    Window().DispatchPosted();
  }
  // The page is left for the next message as a stop leaves it: cleared, the cycle idle and
  // the Mailbox empty.
  void LeaveThePage() {
    Form().ClearPage();
    Form().MovePageCycle(PageCycle::kIdle);
    exchange_.Mailbox.Restart();
  }
  bool TickUntilReply() {
    for (int i = 0; i < 10 && !exchange_.Mailbox.ReplyReady(); ++i) Tick();
    return exchange_.Mailbox.ReplyReady();
  }
  std::vector<uint8_t> ReplyAnswers() const {
    const uint8_t* data = exchange_.Data();
    return std::vector<uint8_t>(data + 18, data + exchange_.Length - 4);
  }

  template <typename W = QWidget>
  W* Control(int32_t kind, int32_t index, int32_t sub) {
    QWidget* w = Window().FindControlByTag(ControlTag(kind, index, sub));
    EXPECT_NE(w, nullptr) << "kind " << kind << " index " << index << " sub " << sub;
    return qobject_cast<W*>(w);
  }
  // The grid cell (column, row) of a label-placed control.
  std::pair<int, int> CellOf(const QWidget* w) const {
    const auto& p = window_->Form().Page;
    return {(w->x() - 8) / p.CellWidth + 1, (w->y() - 22) / p.CellHeight};
  }
  QPoint GridPoint(int column, int row, int left_offset, int top_offset) const {
    const auto& p = window_->Form().Page;
    return {(column - 1) * p.CellWidth + left_offset, row * p.CellHeight + top_offset};
  }

  platform::FakeTickSource ticks_{100000};
  platform::RecordingUserInterface ui_;
  RecordingMustAnswer dialog_;
  link::Exchange exchange_;
  std::unique_ptr<TermFormWindow> window_;
  std::function<std::unique_ptr<TermFormWindow>()> make_window;
};

// The intensity dialog answered without showing it.
class AnsweringWindow : public TermFormWindow {
 public:
  explicit AnsweringWindow(link::Exchange& exchange) : TermFormWindow(core::State(), exchange) {}
  uint8_t AskAttributeIntensity(int32_t product, int32_t attribute) override {
    ++asked;
    return Form().Page.Answer1(product - 1, attribute - 1) = answer;
  }
  uint8_t answer = 0;
  int asked = 0;
};

testkit::BodySpec AnswerPage() {
  testkit::BodySpec body;
  body.scales = Scales({{0, 'O', 0}});
  body.yes_no = YesNoItems({{10, 'O', 0, 2}});
  body.buttons = Buttons({{2, 0, 0}});
  body.text_inputs = TextInputs(10, 15, 12, "hi");
  return body;
}

TEST_F(QtFormTest, PageControlsStandOnTheGridWithTheirTags) {
  Receive(AnswerPage());
  ASSERT_EQ(Form().PageCycleState(), PageCycle::kPageShown);
  const auto& p = P();
  EXPECT_EQ(p.CellWidth, Form().ClientWidth / 81);
  EXPECT_EQ(p.CellHeight, Form().ClientHeight / 27);
  EXPECT_TRUE(Window().IdleLabel()->isHidden());

  // Yes/no at the thirds of the page, double height over the row above.
  auto* yes = Control<QCheckBox>(kKindYesNo, 1, 1);
  auto* no = Control<QCheckBox>(kKindYesNo, 1, 0);
  ASSERT_TRUE(yes && no);
  const int row = p.yesnoitem[0].Row - 2;
  EXPECT_EQ(yes->pos(), GridPoint(80 / 3 - 4, row, 8, 22));
  EXPECT_EQ(no->pos(), GridPoint(2 * (80 / 3) + 3, row, 8, 22));
  EXPECT_EQ(yes->height(), 2 * p.CellHeight);
  EXPECT_EQ(yes->text(), QStringLiteral("YES "));
  EXPECT_FALSE(yes->isChecked());

  // The scale: Setup's rectangle moved by 3 right and 1 up.
  auto* scale = Control<controls::testsc>(kKindScaleItem, 1, 0);
  ASSERT_TRUE(scale);
  EXPECT_EQ(scale->pos(), GridPoint(p.scaleitem[0].Column, p.scaleitem[0].Row - 2, 11, 19));
  EXPECT_EQ(scale->AnswerPtr, &P().scaleitem[0].Answer);

  // The text input one cell right of a label of its column, with its initial text.
  auto* edit = Control<QLineEdit>(kKindTextInput, 0, 1);
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->pos(), GridPoint(p.en_tx[0].Column, p.en_tx[0].Row - 2, 8, 22));
  EXPECT_EQ(edit->text(), QStringLiteral("hi"));
  EXPECT_EQ(edit->maxLength(), 12);

  // The next-page button and its record.
  auto* next = Control<controls::tpb4>(kKindSymbolButton, 1, 0);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->pos(), GridPoint(p.etis[0].PlaceColumn[0], p.etis[0].PlaceRow[0] - 2, 8, 20));
  ASSERT_NE(Window().RecordOf(next), nullptr);
  EXPECT_EQ(Form().Controls.Find(ControlTag(kKindSymbolButton, 1, 0)), Window().RecordOf(next));
  EXPECT_TRUE(Window().Action("Suivante")->isEnabled());
  EXPECT_FALSE(Window().Action("Preced")->isEnabled());
}

TEST_F(QtFormTest, ClicksAndKeysAnswerAndTheReplyIsTheHeadlessOne) {
  Receive(AnswerPage());
  auto* yes = Control<QCheckBox>(kKindYesNo, 1, 1);
  auto* no = Control<QCheckBox>(kKindYesNo, 1, 0);
  auto* edit = Control<QLineEdit>(kKindTextInput, 0, 1);
  auto* scale = Control<controls::testsc>(kKindScaleItem, 1, 0);
  auto* next = Control<controls::tpb4>(kKindSymbolButton, 1, 0);
  ASSERT_TRUE(yes && no && edit && scale && next);

  // A click anywhere on a box, not only on its glyph and text.
  QTest::mouseClick(no, Qt::LeftButton, {}, QPoint(no->width() - 2, no->height() / 2));
  EXPECT_EQ(P().yesnoitem[0].Answer, 0);
  QTest::mouseClick(yes, Qt::LeftButton);
  EXPECT_EQ(P().yesnoitem[0].Answer, 1);
  EXPECT_TRUE(yes->isChecked());
  EXPECT_FALSE(no->isChecked()) << "the model unticks the other box";

  edit->selectAll();
  QTest::keyClicks(edit, "abc");
  EXPECT_EQ(P().en_tx[0].Text, "abc");

  QTest::mouseClick(scale, Qt::LeftButton, {}, QPoint(scale->width() / 2, scale->height() / 2));
  const uint8_t scale_answer = P().scaleitem[0].Answer;
  EXPECT_NE(scale_answer, 0);

  ticks_.Advance(2500);
  QTest::mouseClick(next, Qt::LeftButton);
  Window().DispatchPosted();
  ASSERT_TRUE(TickUntilReply());
  const std::vector<uint8_t> shown = ReplyAnswers();
  EXPECT_TRUE(Window().FindControlByTag(ControlTag(kKindYesNo, 1, 1)) == nullptr)
      << "the page is cleared once answered";
  EXPECT_EQ(Window().IdleScreenMode(), ' ');

  // The same answers given to the form without widgets.
  window_.reset();
  core::ResetStateForTesting();
  exchange_.Mailbox.Restart();  // a new terminal: its Mailbox starts empty
  core::ResetMsClockForTesting();
  MessageQueue queue;
  HeadlessPageView view;
  ttermform form(core::State(), exchange_, view, queue);
  view.Attach(form);
  testkit::HandOverPageMessage(testkit::FullPage(AnswerPage()), exchange_);
  form.TimerTimer();
  ticks_.Advance(100);
  form.Page.yesnoitem[0].Answer = 1;
  form.Page.en_tx[0].Text = "abc";
  form.Page.scaleitem[0].Answer = scale_answer;
  form.Page.etis[0].Answer = 1;  // the next-page button pressed
  ticks_.Advance(2500);
  form.NextPage();
  for (int i = 0; i < 10 && !exchange_.Mailbox.ReplyReady(); ++i) {
    form.TimerTimer();
    DispatchPostedMessages(form, queue);
    ticks_.Advance(100);
  }
  ASSERT_TRUE(exchange_.Mailbox.ReplyReady());
  EXPECT_EQ(ReplyAnswers(), shown);
}

// A rich-text comment shown again (its page brings the text it was given) shows that
// text, and the page left untouched sends it back as it came.
TEST_F(QtFormTest, ACommentShownAgainShowsItsTextAndSendsItBack) {
  const std::string text = "{\\rtf1 first}\r\nsecond\r\n";
  testkit::BodySpec body;
  body.buttons = Buttons({{2, 0, 0}});
  body.text_inputs = [=](Bytes& b) {
    b.Byte(0).Byte(1);
    b.Byte(10).Byte(15).Byte(0).Byte(40).Byte(3).Byte(2);  // a comment of three lines
    b.Byte(0).Byte(0).Byte(0).Byte(1).Byte(0);
    b.Byte(int(text.size())).Byte(0).Byte(0).Byte(0).Chars(text);
  };
  Receive(body);
  auto* label = dynamic_cast<controls::TlmbRTFLabel*>(
      Window().FindControlByTag(ControlTag(kKindTextInput, 0, 1)));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->Text(), (link::StringList{"{\\rtf1 first}", "second"}));
  ticks_.Advance(2500);
  QTest::mouseClick(Control<controls::tpb4>(kKindSymbolButton, 1, 0), Qt::LeftButton);
  Window().DispatchPosted();
  ASSERT_TRUE(TickUntilReply());
  const std::vector<uint8_t> answers = ReplyAnswers();
  std::vector<uint8_t> object = {uint8_t(text.size()), 0, 0, 0};
  object.insert(object.end(), text.begin(), text.end());
  EXPECT_NE(std::search(answers.begin(), answers.end(), object.begin(), object.end()),
            answers.end());
}

// A file another program puts in place while the window waits (the panelist reading a
// dialog before pressing OK) is seen at the next stamp, though this process made no call
// of the way to the disk in between.
TEST_F(QtFormTest, WhatChangedWhileTheWindowWaitedIsNews) {
  Window();
  testkit::TempDir dir;
  const std::optional<uint64_t> entries = platform::FolderEntriesStamp(dir.Path());
  ASSERT_TRUE(entries) << "the kernel watches nothing here (no inotify, or its limits reached)";
  std::ofstream(dir.File("placed.fdb")) << "x";  // beside the way to the disk
  EXPECT_EQ(platform::FolderEntriesStamp(dir.Path()), entries) << "no call made since";
  // The event loop runs until the stamp has moved: the wake from its wait is what makes
  // the news due, so without it the stamp stays put until the wait gives up.
  EXPECT_TRUE(QTest::qWaitFor([&] { return platform::FolderEntriesStamp(dir.Path()) != entries; }));
}

TEST_F(QtFormTest, TestLayoutsAndTheirBoxes) {
  struct Case {
    const char* name;
    int count, kind, option1, answer;
    int first_kind, checked_kind;  // the first box's kind; the kind shown ticked (0: none)
    int first_column;              // the first box's column
  };
  // Middle column 40 on the large set.
  const Case cases[] = {
      {"choose 3 of 3, double width", 3, 3, 0, 0, kKindChooseSamples, kKindChooseSamples, 27},
      {"R-index, maybe no", 1, 30, 1, 2, kKindRIndexCertainlyYes, kKindRIndexMaybeNo, 11},
      {"yes/no pair, yes", 2, 30, 0, 1, kKindPairFirst, kKindPairFirst, 40 + 1 - 10 + 10 + 1},
      {"same/different, neither", 2, 31, 0, 7, kKindPairFirst, 0, 20 + 10 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::BodySpec body;
    body.tests = Tests(c.count, c.kind, c.option1, c.answer);
    Receive(body);
    ASSERT_EQ(Form().PageCycleState(), PageCycle::kPageShown);
    const int sub = c.first_kind == kKindChooseSamples ? 1 : 0;
    auto* first = Control<QCheckBox>(c.first_kind, 1, sub);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->x(), (c.first_column - 1) * P().CellWidth + 8);
    for (QCheckBox* box : Window().Surface()->findChildren<QCheckBox*>()) {
      const DecodedTag tag = DecodeControlTag(controls::Tag(box));
      const bool ticked = c.kind == 3 ? tag.sub == 2 : tag.kind == c.checked_kind;
      EXPECT_EQ(box->isChecked(), ticked) << box->text().toStdString();
    }
    // A click on an unticked exclusive box makes it the answer.
    if (c.kind == 30 || c.kind == 31) {
      auto* last =
          Control<QCheckBox>(c.option1 == 1 ? kKindRIndexCertainlyNo : kKindPairSecond, 1, 0);
      ASSERT_TRUE(last);
      QTest::mouseClick(last, Qt::LeftButton);
      EXPECT_EQ(P().testitem[0].Answer, c.option1 == 1 ? 3 : 0);
      EXPECT_FALSE(first->isChecked());
    } else {
      QTest::mouseClick(first, Qt::LeftButton);
      EXPECT_EQ(P().testitem[0].CodeAnswers[0], 1);
    }
    // The next message replaces the page.
    LeaveThePage();
  }
}

TEST_F(QtFormTest, ClearingThePageFreesItsControlsAndShowsTheIdleScreen) {
  Receive(AnswerPage());
  ASSERT_GT(Form().Controls.Size(), 0u);
  Form().ClearPage();
  EXPECT_EQ(Form().Controls.Size(), 0u);
  EXPECT_EQ(Window().FindControlByTag(ControlTag(kKindYesNo, 1, 1)), nullptr);
  EXPECT_FALSE(Window().IdleLabel()->isHidden());
  EXPECT_FALSE(Window().StatusLine()->isHidden());
  EXPECT_EQ(Window().IdleScreenMode(), ' ');
  // The form's own components stay.
  EXPECT_EQ(Window().IdleLabel()->parentWidget(), Window().Surface());
}

// Between two pages the window keeps the last page's pixels: a page that follows at once
// is painted once, with no idle screen flashing between; with no page following, the
// idle screen is painted soon after.
TEST_F(QtFormTest, AClearedPageIsPaintedAgainWithTheNextPageOrSoonAfterAsTheIdleScreen) {
  struct Paints : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++count;
      return false;
    }
  } surface, idle;
  Receive(AnswerPage());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window()));
  QCoreApplication::sendPostedEvents();
  Window().Surface()->installEventFilter(&surface);
  Window().IdleLabel()->installEventFilter(&idle);
  Window().StatusLine()->installEventFilter(&idle);

  // Posted events only: no timer can run out in between.
  LeaveThePage();
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(surface.count, 0) << "the cleared page is not painted on its own";
  Receive(AnswerPage());
  ASSERT_EQ(Form().PageCycleState(), PageCycle::kPageShown);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(surface.count, 1) << "the next page is painted once";
  EXPECT_EQ(idle.count, 0);
  EXPECT_EQ(Form().PagePainted, 1);

  LeaveThePage();
  QTRY_VERIFY(idle.count > 0);
  EXPECT_FALSE(Window().IdleLabel()->isHidden());
}

TEST_F(QtFormTest, IdleScreenShowsTheReadyOrWaitTextByTheLockFile) {
  testkit::TempDir dir;
  auto write = [&](const std::string& name, const std::string& text) {
    std::FILE* f = std::fopen(dir.File(name).c_str(), "wb");
    ASSERT_TRUE(f);
    std::fputs(text.c_str(), f);
    std::fclose(f);
  };
  write("ready.rtf", "{\\rtf1\\ansi ready}");
  write("wait.rtf", "{\\rtf1\\ansi wait}");
  auto& s = core::State();
  s.ExchangeDir = dir.Path();
  s.TerminalNumber = 7;
  Window().ShowIdleScreen(true);
  EXPECT_EQ(Window().IdleScreenMode(), ' ') << "no file configured: the label and picture";
  EXPECT_FALSE(Window().IdleLabel()->isHidden());

  s.Settings.IdleReadyRtfFile = dir.File("ready.rtf");
  s.Settings.IdleWaitRtfFile = dir.File("wait.rtf");
  Window().ShowIdleScreen(true);
  EXPECT_EQ(Window().IdleScreenMode(), 'R');
  EXPECT_TRUE(Window().IdleLabel()->isHidden());
  EXPECT_FALSE(Window().IdleRichText()->isHidden());
  ASSERT_FALSE(Window().IdleRichText()->Text().empty());
  EXPECT_NE(Window().IdleRichText()->Text()[0].find("ready"), std::string::npos);

  write("7.lck", "");
  Window().ShowIdleScreen(true);
  EXPECT_EQ(Window().IdleScreenMode(), 'W');
  EXPECT_NE(Window().IdleRichText()->Text()[0].find("wait"), std::string::npos);
  // Shown again in the same state, the file is not read again.
  write("wait.rtf", "{\\rtf1\\ansi changed}");
  Window().ShowIdleScreen(true);
  EXPECT_NE(Window().IdleRichText()->Text()[0].find("wait"), std::string::npos);

  std::remove(dir.File("7.lck").c_str());
  Window().ShowIdleScreen(true);
  EXPECT_EQ(Window().IdleScreenMode(), 'R');
  Window().ShowIdleScreen(false);
  EXPECT_EQ(Window().IdleScreenMode(), 0);
  EXPECT_TRUE(Window().IdleRichText()->isHidden());
  EXPECT_TRUE(Window().StatusLine()->isHidden());
}

TEST_F(QtFormTest, MinimumTimeHidesTheNextButtonUntilItHasRun) {
  testkit::BodySpec body;
  body.delays = Delays({{0, 2, 0, 0, 0, 1, 0}});
  body.buttons = Buttons({{2, 0, 0}});
  Receive(body);
  auto* clock = Control<controls::ttim2>(kKindMinimumTime, 0, 1);
  auto* next = Control<controls::tpb4>(kKindSymbolButton, 1, 0);
  ASSERT_TRUE(clock && next);
  EXPECT_TRUE(next->isHidden());
  EXPECT_EQ(clock->LimitSeconds, 2);
  Tick(3);
  // The countdown is made with an empty caption and sized to it when it is refreshed.
  EXPECT_EQ(clock->text(), "00:02");
  EXPECT_GE(clock->width(), clock->fontMetrics().horizontalAdvance(clock->text()));
  EXPECT_GE(clock->height(), clock->fontMetrics().height());
  Tick(22);
  EXPECT_FALSE(next->isHidden()) << "the page timer shows it once the time has run";
}

// The page's chronometer is drawn in characters two cells high and two wide, as the
// minimum display time's countdown beside it: not tall and narrow.
TEST_F(QtFormTest, TheChronometersCharactersAreTwoCellsEachWay) {
  testkit::BodySpec body;
  body.chrono = [](Bytes& b) { b.Byte(1).Byte(1).Byte(20).Byte(10).Byte(1).Byte(0); };
  body.delays = Delays({{0, 5}});
  Receive(body);
  auto* countdown = Control<controls::ttim2>(kKindMinimumTime, 0, 1);
  controls::ttim* chronometer = nullptr;
  for (auto* clock : Window().Surface()->findChildren<controls::ttim*>()) {
    if (!qobject_cast<controls::ttim2*>(clock)) chronometer = clock;
  }
  ASSERT_TRUE(countdown && chronometer);
  EXPECT_EQ(chronometer->font(), countdown->font());
}

// A window whose profile scales cannot be set up: the build stops at the profile.
class FailingProfileWindow : public TermFormWindow {
 public:
  explicit FailingProfileWindow(link::Exchange& exchange)
      : TermFormWindow(core::State(), exchange) {}
  AttributeScaleSettings ApplyAttributeScale(int32_t) override {
    throw std::runtime_error("no scale");
  }
};

// A window whose profile scales cannot be set up for a reason that names a file.
class UnreadableScaleWindow : public TermFormWindow {
 public:
  UnreadableScaleWindow(link::Exchange& exchange, std::string why)
      : TermFormWindow(core::State(), exchange), why_(std::move(why)) {}
  AttributeScaleSettings ApplyAttributeScale(int32_t) override { throw VornError(Utf8Text{why_}); }

 private:
  std::string why_;
};

// A build that fails is logged with the failure's own text: a file it names in letters
// 1252 lacks is named in them, not with "?".
TEST_F(QtFormTest, AFailedBuildIsLoggedInTheUsersLetters) {
  test::TempDir dir;
  test::ScopedEnv state_home("XDG_STATE_HOME", dir.Path());
  core::State().DebugEnabled = 1;
  const std::string why =
      "Cannot read \"/media/\xD0\xA0\xD0\xB0\xD0\xB1\xD0\xBE\xD1\x82\xD0\xB0/scale.ini\"";  // Работа
  make_window = [&] { return std::make_unique<UnreadableScaleWindow>(exchange_, why); };
  testkit::ProfileSpec spec;
  spec.products = 2;
  spec.attributes = {{u"sweet"}, {u"salty"}};
  spec.mode = ' ';
  spec.answers = {{0, 0}, {0, 0}};
  testkit::BodySpec profile;
  profile.scale_block = testkit::ProfileBlock(spec);
  Receive(profile);
  ASSERT_EQ(Form().LayoutReady, 0) << "the build stopped at the profile";
  const std::string log = test::ReadFile(core::DebugLogPath());
  EXPECT_NE(log.find("BuildPage : " + why + "\n"), std::string::npos) << log;
}

// PagePainted waits for the first paint after the build, so that a session that moves
// on by itself (.orc) shows each page once; LayoutReady waits for a whole build.
TEST_F(QtFormTest, PagePaintedAfterThePaintAndLayoutReadyAfterAWholeBuild) {
  testkit::HeaderSpec orc;
  orc.orc = 1;
  testkit::BodySpec body;
  body.buttons = Buttons({{2, 0, 0}});
  testkit::HandOverPageMessage(testkit::FullPage(body, orc), exchange_);
  Window().hide();
  Tick();
  ASSERT_EQ(Form().PageCycleState(), PageCycle::kPageShown);
  EXPECT_EQ(Form().LayoutReady, 1);
  EXPECT_EQ(Form().PagePainted, 0) << "nothing painted yet";
  Tick(3);
  EXPECT_EQ(Form().PageCycleState(), PageCycle::kPageShown)
      << "an .orc page stays until it was painted";
  Window().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window()));
  Window().Surface()->repaint();
  EXPECT_EQ(Form().PagePainted, 1);
  Tick();
  EXPECT_NE(Form().PageCycleState(), PageCycle::kPageShown) << "then it moves on";

  window_.reset();
  make_window = [this] { return std::make_unique<FailingProfileWindow>(exchange_); };
  testkit::ProfileSpec spec;
  spec.products = 2;
  spec.attributes = {{u"sweet"}, {u"salty"}};
  spec.mode = ' ';
  spec.answers = {{0, 0}, {0, 0}};
  testkit::BodySpec profile;
  profile.scale_block = testkit::ProfileBlock(spec);
  exchange_.Mailbox.Restart();  // a new terminal: its Mailbox starts empty
  Receive(profile);
  ASSERT_EQ(Form().PageCycleState(), PageCycle::kPageShown);
  EXPECT_EQ(Form().LayoutReady, 0) << "the build stopped at the profile";
}

// The "K" buttons of typed answers: the numeric keypad refuses the keys the numeric edit
// refuses (a second "-", a value above 32767), and the keyboard of a multi-line answer
// types into it; what they type is the answer.
TEST_F(QtFormTest, KeyboardButtonsTypeWhatTheirAnswersAccept) {
  testkit::BodySpec body;
  body.text_inputs = TypedInputs({{10, 5, 6, 1, 1}, {10, 9, 20, 3, 0}});
  Receive(body);
  const std::string kBack = controls::kBackSpaceKey;
  struct Case {
    int sub;
    std::vector<std::string> keys;
    const char* typed;
    int beeps;
  } cases[] = {
      {1, {"-", "-", "9", "9", "9", "9"}, "-9999", 1},
      {1, {kBack, kBack, kBack, kBack, kBack, "3", "2", "7", "6", "8"}, "3276", 1},
      {2, {"A", "B", "C"}, "ABC", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const size_t beeps = ui_.beeps.size();
    QTimer::singleShot(0, [&] {
      auto* keyboard = dynamic_cast<controls::TargetKeyboard*>(QApplication::activeModalWidget());
      ASSERT_NE(keyboard, nullptr);
      for (const std::string& key : c.keys) {
        QPushButton* button = keyboard->Keys()->Key(key);
        ASSERT_NE(button, nullptr) << key;
        button->click();
      }
      keyboard->reject();
    });
    auto* k = Control<QPushButton>(kKindKeyboardButton, 0, c.sub);
    ASSERT_NE(k, nullptr);
    k->click();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(ui_.beeps.size() - beeps, size_t(c.beeps));
    QWidget* input = Window().FindControlByTag(ControlTag(kKindTextInput, 0, c.sub));
    if (auto* edit = qobject_cast<QLineEdit*>(input)) {
      EXPECT_EQ(edit->text(), c.typed);
    } else {
      auto* memo = qobject_cast<QPlainTextEdit*>(input);
      ASSERT_NE(memo, nullptr);
      EXPECT_EQ(memo->toPlainText(), c.typed);
    }
  }
  const auto& entries = P().en_tx;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Text, "3276");
}

// A multi-line answer keeps every character 1252 holds, the non-breaking space (A0)
// included, also once what goes beyond its length is cut; the cut counts a line break
// (Enter's, or Shift+Enter's) as its CR and LF and any other character as the one byte
// it becomes, and falls between whole characters: a character outside the BMP (one "?"
// in the answer) is kept or cut whole, never left half in the memo.
TEST_F(QtFormTest, AMemoAnswersWhatItShowsAndCutsBetweenWholeCharacters) {
  testkit::BodySpec body;
  body.text_inputs = TypedInputs({{10, 9, 4, 2, 0}});  // 4 x 2: 8 characters
  Receive(body);
  auto* memo = Control<QPlainTextEdit>(kKindTextInput, 0, 1);
  ASSERT_NE(memo, nullptr);
  const QString kSmile = QString::fromUtf8("\xF0\x9F\x98\x80");  // U+1F600, two UTF-16 units
  const QString kNbsp(QChar(0xA0));
  const QString kBreak(QChar::ParagraphSeparator), kShiftBreak(QChar::LineSeparator);
  struct Case {
    const char* name;
    QString typed;  // pasted at once
    QString shown;  // the memo's text as its document holds it
    std::string answer;
  } cases[] = {
      {"non-breaking space", "a" + kNbsp + "b", "a" + kNbsp + "b",
       "a\xA0"
       "b"},
      {"non-breaking space in a cut text", kNbsp + "abcdefgh", kNbsp + "abcdefg",
       "\xA0"
       "abcdefg"},
      {"a character outside the BMP counts one", "abcdef" + kSmile + "xy", "abcdef" + kSmile + "x",
       "abcdef?x"},
      {"the cut after a whole character", "abcdefg" + kSmile + "z", "abcdefg" + kSmile, "abcdefg?"},
      {"a line break counts two", "ab\ncdefgh", "ab" + kBreak + "cdef", "ab\r\ncdef"},
      {"Shift+Enter's break counts two", "ab" + kShiftBreak + "cdefgh", "ab" + kBreak + "cdef",
       "ab\r\ncdef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    memo->clear();
    memo->insertPlainText(c.typed);
    EXPECT_EQ(memo->document()->toRawText().toStdString(), c.shown.toStdString());
    EXPECT_EQ(P().en_tx[0].Text, c.answer);
  }
}

// Keyboard buttons and keyboards for a finger: the "K" as high as the answer's text
// (twice with doubled buttons) and inside its button; the keyboard it opens leaves the
// answer it types into uncovered, also when it is asked to open at the top left corner
// and the answer stands there.
TEST_F(QtFormTest, KeyboardGlyphsFollowTheTextAndKeyboardsLeaveTheirAnswerSeen) {
  struct Case {
    bool doubled, top_left;
    TypedInput memo;  // the answer whose keyboard opens
  } cases[] = {
      {false, false, {10, 12, 40, 4, 0}},
      {true, false, {10, 12, 40, 4, 0}},
      {true, true, {1, 2, 40, 4, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.doubled ? "doubled" : "plain") + (c.top_left ? ", top left" : ""));
    core::State().Settings.DoubleSize = c.doubled ? 1 : 0;
    core::State().Settings.KbTopLeft = c.top_left ? 1 : 0;
    testkit::BodySpec body;
    body.text_inputs = TypedInputs({{50, 5, 6, 1, 1}, c.memo});
    Receive(body);
    ASSERT_EQ(Form().PageCycleState(), PageCycle::kPageShown);
    for (int sub = 1; sub <= 2; ++sub) {
      auto* key = Control<QPushButton>(kKindKeyboardButton, 0, sub);
      QWidget* input = Window().FindControlByTag(ControlTag(kKindTextInput, 0, sub));
      ASSERT_TRUE(key && input) << sub;
      const QFontMetrics glyph(key->font());
      const int text = QFontMetrics(input->font()).height();
      EXPECT_GE(glyph.height(), c.doubled ? 2 * text : text) << sub;
      EXPECT_GE(key->height(), glyph.height()) << sub;
      EXPECT_GT(key->width(), glyph.horizontalAdvance(key->text())) << sub;
    }
    QWidget* memo = Window().FindControlByTag(ControlTag(kKindTextInput, 0, 2));
    const QRect field(memo->mapToGlobal(QPoint(0, 0)), memo->size());
    QRect opened;
    QTimer::singleShot(0, [&] {
      auto* keyboard = dynamic_cast<controls::TargetKeyboard*>(QApplication::activeModalWidget());
      ASSERT_NE(keyboard, nullptr);
      opened = keyboard->frameGeometry();
      keyboard->reject();
    });
    Control<QPushButton>(kKindKeyboardButton, 0, 2)->click();
    ASSERT_FALSE(opened.isEmpty());
    EXPECT_FALSE(opened.intersects(field))
        << opened.x() << "," << opened.y() << " " << opened.width() << "x" << opened.height();
    LeaveThePage();
  }
}

TEST_F(QtFormTest, RankingLayoutsFollowTheRankBytes) {
  struct Item {
    int sample, rank, column, row;  // sample 11: a rank number
  };
  struct Case {
    const char* name;
    bool vertical;
    std::vector<Item> items;
  };
  // Row 19; middle column 40; four samples: wide slots 8 columns apart.
  const Case cases[] = {
      {"horizontal: the second sample of rank 2 goes to the pool",
       false,
       {{1, 2, 34, 16},
        {2, 0, 26, 14},
        {3, 0, 34, 14},
        {4, 0, 42, 14},
        {11, 1, 26, 16},
        {11, 3, 42, 16},
        {11, 4, 50, 16}}},
      {"vertical: rank 2 stacked upwards, the unranked in the last slot",
       true,
       {{1, 2, 30, 14},
        {3, 2, 30, 12},
        {2, 0, 54, 12},
        {4, 0, 54, 14},
        {11, 1, 22, 16},
        {11, 2, 30, 16},
        {11, 3, 38, 16},
        {11, 4, 46, 16}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::State().Settings.RankingVertical = c.vertical ? 1 : 0;
    testkit::BodySpec body;
    body.rankings = Ranking(0);
    Receive(body);
    ASSERT_EQ(Form().PageCycleState(), PageCycle::kPageShown);
    size_t items = 0;
    for (const Item& item : c.items) {
      QWidget* w = Window().FindControlByTag(RankingItemTag(1, item.sample, item.rank));
      ASSERT_NE(w, nullptr) << item.sample << "/" << item.rank;
      EXPECT_EQ(CellOf(w), std::make_pair(item.column, item.row))
          << item.sample << "/" << item.rank;
      ++items;
    }
    int made = 0;
    for (QWidget* w : Window().Surface()->findChildren<controls::tclasslabel*>()) {
      made += IsRankingItemTag(controls::Tag(w)) ? 1 : 0;
    }
    EXPECT_EQ(size_t(made), items);

    // A key gives the second sample rank 1; the section is rebuilt from the rank bytes.
    QWidget* second = Window().FindControlByTag(RankingItemTag(1, 2, 0));
    ASSERT_TRUE(second);
    QTest::keyClick(second, Qt::Key_1);
    Window().DispatchPosted();
    EXPECT_EQ(P().rankitem[0].Ranks[1], 1);
    EXPECT_NE(Window().FindControlByTag(RankingItemTag(1, 2, 1)), nullptr);
    EXPECT_EQ(Window().FindControlByTag(RankingItemTag(1, 2, 0)), nullptr);

    // The fourth sample dropped on the rank number 3 takes rank 3.
    QWidget* fourth = Window().FindControlByTag(RankingItemTag(1, 4, 0));
    QWidget* three = Window().FindControlByTag(RankingItemTag(1, kRankNumberItem, 3));
    ASSERT_TRUE(fourth && three);
    controls::ItemDrag drag(fourth);
    EXPECT_TRUE(drag.Drop(three->mapToGlobal(QPoint(3, 3))));
    Window().DispatchPosted();
    EXPECT_EQ(P().rankitem[0].Ranks[3], 3);
    // A rank number cannot be dragged.
    QWidget* number = Window().FindControlByTag(RankingItemTag(1, kRankNumberItem, 4));
    QWidget* first = Window().FindControlByTag(RankingItemTag(1, 1, 2));
    ASSERT_TRUE(number && first);
    controls::ItemDrag refused(number);
    EXPECT_FALSE(refused.Drop(first->mapToGlobal(QPoint(3, 3))));
    LeaveThePage();
  }
}

TEST_F(QtFormTest, RankEditsRecordTheTypedCodes) {
  testkit::BodySpec body;
  body.rankings = Ranking(1);
  Receive(body);
  // Slots 8 columns apart from 40 + 2 - 16; the edits hold the code of their rank.
  auto* two = Control<QLineEdit>(kKindRankEdit, 1, 2);
  auto* one = Control<QLineEdit>(kKindRankEdit, 1, 1);
  ASSERT_TRUE(one && two);
  EXPECT_EQ(two->text(), QStringLiteral("103")) << "the last sample of that rank";
  EXPECT_EQ(one->text(), QString());
  EXPECT_EQ(one->x(), 26 * P().CellWidth + 8);
  EXPECT_NE(Window().FindControlByTag(RankingItemTag(1, kRankNumberItem, 1)), nullptr);
  QTest::keyClicks(one, "102");
  EXPECT_EQ(P().rankitem[0].Ranks[1], 1);
  EXPECT_EQ(one->palette().color(QPalette::Text), QColor(0, 0, 0));
  one->clear();
  QTest::keyClicks(one, "9");
  EXPECT_EQ(one->palette().color(QPalette::Text), QColor(255, 0, 0)) << "no sample of that code";
  EXPECT_EQ(P().rankitem[0].Ranks[1], 0);
}

TEST_F(QtFormTest, TabOrderFollowsTheReadingOrder) {
  testkit::BodySpec body;
  body.yes_no = YesNoItems({{10, 'O', 0, 2}});
  body.buttons = Buttons({{2, 0, 0}});
  body.text_inputs = TextInputs(10, 15, 12, "");
  Receive(body);
  auto* yes = Control<QCheckBox>(kKindYesNo, 1, 1);
  auto* no = Control<QCheckBox>(kKindYesNo, 1, 0);
  auto* edit = Control<QLineEdit>(kKindTextInput, 0, 1);
  auto* next = Control<controls::tpb4>(kKindSymbolButton, 1, 0);
  ASSERT_TRUE(yes && no && edit && next);
  EXPECT_EQ(yes->nextInFocusChain(), no);
  EXPECT_EQ(no->nextInFocusChain(), edit);
  EXPECT_EQ(edit->nextInFocusChain(), next);
}

// On a page without answers the focus starts on "Next page", never on the "Previous
// page" before it in reading order: Enter and Space go on.
TEST_F(QtFormTest, TheFocusStartsOnNextPageRatherThanOnPreviousPage) {
  core::State().Settings.ControlsFocus = 1;
  testkit::BodySpec body;
  ButtonSpec previous, next;
  previous.kind = 1;
  previous.column = 10;
  body.buttons = Buttons({previous, next});
  Receive(body);
  auto* back = Control<controls::tpb4>(kKindSymbolButton, 1, 0);
  auto* on = Control<controls::tpb4>(kKindSymbolButton, 2, 0);
  ASSERT_TRUE(back && on);
  EXPECT_EQ(back->nextInFocusChain(), on);  // the reading order stays
  EXPECT_EQ(Window().Surface()->focusWidget(), on);
}

// Rich-text blocks two cells by three at row 5: transparent at column 10, opaque at 30,
// HTML at 50.
Section RichTexts() {
  return [](Bytes& b) {
    b.Byte(0).Byte(3);
    const int kinds[][2] = {{0, 1}, {0, 0}, {1, 0}};  // html, transparent
    const std::string texts[] = {"{\\rtf1\\ansi one}", "plain",
                                 "<p style='background-color:#000000'>XX</p>"};
    for (int k = 0; k < 3; ++k) {
      b.Byte(1).Byte(10 + 20 * k).Byte(5).Byte(0);
      b.Byte(2).Byte(3).Byte(0).Wide(u"").Byte(kinds[k][0]).Byte(kinds[k][1]);
      b.Int32(int32_t(texts[k].size())).Chars(texts[k]);
    }
  };
}

TEST_F(QtFormTest, LargeSetPagesPaintTheirBoxesTextsAndHtmlBlocks) {
  testkit::BodySpec body;
  // A red box of 4 x 2 cells at column 5, row byte 8; a text item in its own font.
  body.code_lists = [](Bytes& b) {
    b.Byte(1).Byte(1).Byte(5).Byte(8).Byte(0).Byte(4).Byte(2).Int32(0).Int32(0x0000FF);
  };
  body.text_items = TextItemsOnPages({0});
  body.rich_texts = RichTexts();
  Receive(body);
  ASSERT_EQ(Form().PageCycleState(), PageCycle::kPageShown);
  const auto& p = P();
  const int cw = p.CellWidth, ch = p.CellHeight;
  EXPECT_EQ(Window().Surface()->findChildren<QLabel*>().size(), 3u)
      << "the texts are painted, not labels (the form's own two labels and picture only)";

  const QImage shot = Window().Surface()->grab().toImage();

  const int box_column = p.codelist[0].PlaceColumn[0], box_row = p.codelist[0].PlaceRow[0];
  EXPECT_EQ(shot.pixelColor((box_column + 2) * cw, (box_row + 1) * ch), QColor(255, 0, 0));
  // The sides the layout checks look for are where its black outline is drawn.
  const std::vector<QRect> sides = Window().PaintedBoxSides();
  ASSERT_EQ(sides.size(), 4u);
  for (const QRect& side : sides) {
    EXPECT_EQ(shot.pixelColor(side.topLeft()), QColor(0, 0, 0)) << side.x() << "," << side.y();
    EXPECT_EQ(shot.pixelColor(side.bottomRight()), QColor(0, 0, 0)) << side.x() << "," << side.y();
  }
  // The HTML block is drawn inside its rectangle.
  const QRect html(50 * cw + 12, 4 * ch + 4, cw, 3 * ch);
  bool dark = false;
  for (int y = html.top(); y < html.bottom() && !dark; ++y) {
    for (int x = html.left(); x < html.right() && !dark; ++x)
      dark = shot.pixelColor(x, y) == Qt::black;
  }
  EXPECT_TRUE(dark);

  // The other blocks are labels over their rectangle: transparent ones ToleRtfLabel.
  const QRect first(10 * cw + 4, 4 * ch + 4, cw - 1, 3 * ch - 1);
  const auto labels = Window().Surface()->findChildren<controls::ToleRtfLabel*>();
  ASSERT_EQ(labels.size(), 1);
  EXPECT_EQ(labels[0]->geometry(), first);
  EXPECT_EQ(controls::Tag(labels[0]), kDecorationTag);
  const auto opaque = Window().Surface()->findChildren<controls::TlmbRTFLabel*>();
  ASSERT_EQ(opaque.size(), 2) << "the idle screen's and the block's";
  EXPECT_EQ(opaque[1]->geometry(), first.translated(20 * cw, 0));

  Form().ClearPage();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(Window().Surface()->findChildren<controls::ToleRtfLabel*>().empty());
}

// A time-intensity cell recorded by START and STOP: the two buttons share their place,
// each with its caption, the STOP one padded to START's seven characters.
TEST_F(QtFormTest, StartAndStopButtonsShareTheirPlace) {
  testkit::ProfileSpec spec;
  spec.type_byte = 50;
  spec.start_stop = 1;
  spec.answers = {{0}};
  testkit::BodySpec body;
  body.scale_block = testkit::ProfileBlock(spec);
  Receive(body);
  ASSERT_EQ(Form().PageCycleState(), PageCycle::kPageShown);
  auto button = [&](int32_t kind) {
    return qobject_cast<controls::tpb4*>(Window().FindControlByTag(ControlTag(kind, 1, 1), 1));
  };
  controls::tpb4* start = button(kKindTiStart);
  controls::tpb4* stop = button(kKindTiStop);
  ASSERT_TRUE(start && stop);
  EXPECT_EQ(start->text(), QStringLiteral(" START "));
  EXPECT_EQ(stop->text(), QStringLiteral(" STOP  "));
  EXPECT_EQ(stop->pos(), start->pos());
}

TEST_F(QtFormTest, ProfileCellsFollowTheirButtons) {
  testkit::ProfileSpec spec;
  spec.products = 2;
  spec.attributes = {{u"sweet"}, {u"salty"}};
  spec.mode = ' ';  // both modes offered, the cell starts in mode 'A'
  spec.answers = {{0, 0}, {0, 0}};
  testkit::BodySpec body;
  body.scale_block = testkit::ProfileBlock(spec);
  Receive(body);
  ASSERT_EQ(Form().PageCycleState(), PageCycle::kPageShown);
  ASSERT_EQ(P().echellem.CellMode[0], 'A');
  auto scale_of = [&](int sub) {
    return qobject_cast<controls::testsc*>(
        Window().FindControlByTag(ControlTag(kKindProfileScale, 1, sub), 1));
  };
  auto button_of = [&](int sub) {
    return qobject_cast<controls::tpb4*>(
        Window().FindControlByTag(ControlTag(kKindProfileButton, 1, sub), 1));
  };

  // Mode 'A': a scale per attribute for the first product, a button per product.
  ASSERT_TRUE(scale_of(1) && scale_of(2) && button_of(1) && button_of(2));
  EXPECT_EQ(scale_of(2)->AnswerPtr, &P().Answer1(0, 1));
  EXPECT_TRUE(button_of(1)->Selected);
  QTest::mouseClick(button_of(2), Qt::LeftButton);
  EXPECT_EQ(scale_of(2)->AnswerPtr, &P().Answer1(1, 1)) << "the same scales, the second product";
  EXPECT_TRUE(button_of(2)->Selected);
  EXPECT_FALSE(button_of(1)->Selected);
  QTest::mouseClick(scale_of(1), Qt::LeftButton, {}, QPoint(scale_of(1)->width() / 2, 4));
  const uint8_t answer = P().Answer1(1, 0);
  EXPECT_NE(answer, 0);

  // The A/P button rebuilds the cell in mode 'P': a scale per product, attribute buttons.
  QWidget* switch_button = Window().FindControlByTag(ControlTag(kKindProfileSwitch, 1, 1));
  ASSERT_TRUE(switch_button);
  QTest::mouseClick(switch_button, Qt::LeftButton);
  Window().DispatchPosted();
  EXPECT_EQ(P().echellem.CellMode[0], 'P');
  ASSERT_TRUE(scale_of(1) && scale_of(2) && button_of(1) && button_of(2));
  EXPECT_EQ(button_of(1)->text(), QStringLiteral("sweet"));
  EXPECT_EQ(scale_of(2)->AnswerPtr, &P().Answer1(1, 0));
  EXPECT_EQ(scale_of(2)->ScaleModel::Value, answer) << "the answer given in mode 'A' shows again";
  EXPECT_NE(Window().FindControlByTag(ControlTag(kKindProfileLabel, 1, 2), 1), nullptr);

  // An attribute button makes its attribute current: the scales now answer it.
  QTest::mouseClick(button_of(2), Qt::LeftButton);
  Window().DispatchPosted();
  ASSERT_TRUE(scale_of(1) && button_of(2));
  EXPECT_EQ(scale_of(1)->AnswerPtr, &P().Answer1(0, 1));
  EXPECT_TRUE(button_of(2)->Selected);
  int scales = 0;
  for (auto* scale : Window().Surface()->findChildren<controls::testsc*>()) {
    scales += scale->parentWidget() == Window().Surface() ? 1 : 0;
  }
  EXPECT_EQ(scales, 2) << "the rebuilt cell replaces its controls";
}

// One check-all-that-apply block of three items on one screen (row byte 8, code P01),
// at most two ticked, the second item ticked before.
Section CataBlock(int layout) {
  return [=](Bytes& b) {
    b.Byte(1).HighFirst(3).Byte(2).Byte(0).Byte(layout);
    b.Byte(1).Byte(8).Byte(0).Byte(1).Byte(0).Byte(' ').Chars("P01").Byte(1);
    for (const char16_t* name : {u"a", u"b", u"c"}) {
      b.Byte(0).Wide(name).Wide(u"").Wide(u"").Wide(u"").Wide(u"");
    }
    b.HighFirst(1).HighFirst(2);
  };
}

// The attribute list in a mode, row byte 6, on page 1, one product coded L00.
Section AttributeList(int mode, std::vector<std::u16string> items, std::vector<int> presets) {
  return [=](Bytes& b) {
    b.Byte(1).HighFirst(int(items.size())).Byte(3).Byte(1).Byte(6).Byte(0).Byte(0);
    b.Byte(1).Byte(0).Byte(mode);
    b.Byte(int(items.size())).Repeat(0, 9);
    for (const auto& item : items) b.Wide(item);
    b.Byte(0).Byte(1).Byte(0).Byte(' ').Chars("L00");
    b.Byte(int(presets.size()) / 2).Byte(int(presets.size()) % 2);
    for (int v : presets) b.Byte(v);
  };
}

TEST_F(QtFormTest, CataBlocksAsBoxesOrADropDownList) {
  testkit::BodySpec body;
  body.cata_blocks = CataBlock(0);
  Receive(body);
  ASSERT_EQ(Form().PageCycleState(), PageCycle::kPageShown);
  std::vector<QCheckBox*> boxes;
  for (int l = 1; l <= 3; ++l) {
    QWidget* w = Window().FindControlByTag(ControlTag(kKindCataBox, 1, 0), 256 + l);
    boxes.push_back(qobject_cast<QCheckBox*>(w));
    ASSERT_TRUE(boxes.back()) << l;
    // Centred on the page's 30 columns, one row apart below the product code.
    EXPECT_EQ(CellOf(boxes.back()), std::make_pair(28, 7 + l - 3 + 3)) << l;
  }
  EXPECT_TRUE(boxes[1]->isChecked());
  QTest::mouseClick(boxes[0], Qt::LeftButton);
  QTest::mouseClick(boxes[2], Qt::LeftButton);
  EXPECT_EQ(P().catablock[0].Answers[0], (std::vector<uint8_t>{1, 1, 0}));
  EXPECT_FALSE(boxes[2]->isChecked()) << "a third tick passes the block's maximum";
  LeaveThePage();

  body.cata_blocks = CataBlock(1);
  Receive(body);
  auto* list = Control<QComboBox>(kKindCataBox, 1, 0);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->count(), 3);
  EXPECT_EQ(list->currentIndex(), 1);
  QTest::keyClick(list, Qt::Key_Down);
  EXPECT_EQ(P().catablock[0].Answers[0], (std::vector<uint8_t>{0, 0, 1}));
  QTest::keyClick(list, Qt::Key_Escape);
  EXPECT_EQ(list->currentIndex(), -1);
  EXPECT_EQ(P().catablock[0].Answers[0], (std::vector<uint8_t>{0, 0, 0}));
}

// Tick boxes a finger finds: the square at least as high as the caption's text, twice
// as high with doubled buttons where the box's row leaves the room; boxes in consecutive
// rows never cover each other. The fonts are sized from the grid's rows, and every
// height is measured on the font the box really uses.
TEST_F(QtFormTest, TickBoxSquaresFollowTheirTextAndDoubledButtons) {
  Window().resize(1280, 1024);
  struct Case {
    bool doubled;
    double font_in_rows;  // the caption font's pixel size, in rows of the grid
  } cases[] = {{false, 0.3}, {false, 0.7}, {true, 0.3}, {true, 0.7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.doubled ? "doubled" : "plain") + " buttons, a font of " +
                 std::to_string(c.font_in_rows) + " rows");
    const int ch = Window().Surface()->height() / 27;
    auto font = std::make_shared<core::FontSpec>();
    font->face = "Arial";
    font->size = int(std::lround(c.font_in_rows * ch * 72 / 96));
    core::State().Settings.AttributesFont = font;
    core::State().Settings.DoubleSize = c.doubled ? 1 : 0;
    testkit::BodySpec body;
    body.cata_blocks = CataBlock(0);
    Receive(body);
    ASSERT_EQ(Form().PageCycleState(), PageCycle::kPageShown);
    ASSERT_EQ(P().CellHeight, ch);
    std::vector<QCheckBox*> boxes;
    for (int l = 1; l <= 3; ++l) {
      auto* box = qobject_cast<QCheckBox*>(
          Window().FindControlByTag(ControlTag(kKindCataBox, 1, 0), 256 + l));
      ASSERT_TRUE(box) << l;
      boxes.push_back(box);
      const int text = QFontMetrics(box->font()).height();
      const int square = controls::IndicatorSide(box);
      EXPECT_GE(square, text) << l;
      if (c.doubled && 2 * text <= ch) {
        EXPECT_GE(square, 2 * text) << l;
      }
      QStyleOptionButton option;
      option.initFrom(box);
      const QRect drawn = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
      EXPECT_EQ(drawn.height(), square) << l;
      EXPECT_TRUE(box->rect().contains(drawn)) << l;
      if (l > 1) {
        EXPECT_LT(boxes[size_t(l - 2)]->geometry().bottom(), box->y()) << l;
      }
    }
    LeaveThePage();
  }
}

TEST_F(QtFormTest, CataTablesAndCheckTrees) {
  // A table of 3 row items by 4 column items: 12 cells, each a box.
  testkit::BodySpec body;
  body.cata_blocks = [](Bytes& b) {
    b.Byte(1).HighFirst(7).Byte(4).Byte(0).Byte(2).Many({3, 3, 0});
    b.Byte(1).Byte(8).Byte(0).Byte(1).Byte(0).Byte('N').Chars("Q01").Byte(4);
    for (int i = 0; i < 7; ++i) {
      b.Byte(0).Wide(std::u16string(1, char16_t(u'a' + i)));
      b.Wide(u"").Wide(u"").Wide(u"").Wide(u"");
    }
    b.HighFirst(0);
  };
  Receive(body);
  ASSERT_EQ(Form().PageCycleState(), PageCycle::kPageShown);
  int boxes = 0;
  for (QCheckBox* box : Window().Surface()->findChildren<QCheckBox*>()) {
    boxes += DecodeControlTag(controls::Tag(box)).kind == kKindCataBox ? 1 : 0;
  }
  EXPECT_EQ(boxes, 12);
  // Row 2, column 1 answers position 5.
  auto* cell = qobject_cast<QCheckBox*>(
      Window().FindControlByTag(ControlTag(kKindCataBox, 1, 0), 1 * 256 + 5));
  ASSERT_TRUE(cell);
  QTest::mouseClick(cell, Qt::LeftButton);
  EXPECT_EQ(P().catablock[0].Answers[0][4], 1);
  EXPECT_TRUE(cell->isChecked());
  // A tap anywhere in the table's cell, far from its small box, unticks and ticks it.
  QWidget* frame = cell->parentWidget();
  ASSERT_TRUE(frame);
  for (const bool ticked : {false, true}) {
    QTest::mouseClick(frame, Qt::LeftButton, {}, QPoint(frame->width() - 3, frame->height() - 3));
    EXPECT_EQ(P().catablock[0].Answers[0][4], ticked ? 1 : 0);
    EXPECT_EQ(cell->isChecked(), ticked);
  }
  LeaveThePage();

  // A hierarchy shown as a check tree: levels are nodes that cannot be checked.
  body.cata_blocks = [](Bytes& b) {
    b.Byte(1).HighFirst(2).Byte(5).Byte(0).Byte(0);
    b.Byte(1).Byte(8).Byte(0).Byte(1).Byte(1).Byte(1).Byte(0).Byte(0).Byte(0);
    b.Byte('N').Chars("Q01").Byte(1);
    b.Byte(0).Wide(u"sweet").Wide(u"Taste").Wide(u"").Wide(u"").Wide(u"").Wide(u"").Wide(u"");
    b.Byte(0).Wide(u"sour").Wide(u"Taste").Wide(u"").Wide(u"").Wide(u"").Wide(u"").Wide(u"");
    b.HighFirst(1).HighFirst(2);
  };
  Receive(body);
  ASSERT_EQ(Form().PageCycleState(), PageCycle::kPageShown);
  auto trees = Window().Surface()->findChildren<controls::TtkCheckTreeView*>();
  ASSERT_EQ(trees.size(), 1);
  auto& roots = trees[0]->Tree().Roots();
  ASSERT_EQ(roots.size(), 1u);
  controls::TtkCheckNode& level = *roots[0];
  EXPECT_FALSE(level.Checkable());
  ASSERT_EQ(level.Children().size(), 2u);
  controls::TtkCheckNode& sweet = *level.Children()[0];
  EXPECT_FALSE(sweet.Checked());
  EXPECT_TRUE(level.Children()[1]->Checked()) << "answered before";
  sweet.SetChecked(true);
  EXPECT_EQ(P().catablock[0].Answers[0], (std::vector<uint8_t>{1, 1}));
  level.Children()[1]->SetChecked(false);
  EXPECT_EQ(P().catablock[0].Answers[0], (std::vector<uint8_t>{1, 0}));
}

TEST_F(QtFormTest, TabSheetsLinkGeneralAndPreciseTerms) {
  testkit::BodySpec body;
  body.cata_blocks = [](Bytes& b) {
    b.Byte(1).HighFirst(5).Byte(5).Byte(0).Byte(0);
    b.Byte(1).Byte(8).Byte(0).Byte(1).Byte(1).Byte(0).Byte(1).Byte(0).Byte(0);  // summary
    b.Byte('N').Chars("Q01").Byte(1);
    const std::pair<const char16_t*, const char16_t*> items[] = {
        {u"x", u"A"}, {u"B", u"A"}, {u"b1", u"A,B"}, {u"b2", u"A,B"}, {u"c", u"C"}};
    for (const auto& [name, path] : items) {
      b.Byte(0).Wide(name).Wide(path).Wide(u"").Wide(u"").Wide(u"").Wide(u"").Wide(u"");
    }
    b.HighFirst(0);
  };
  Receive(body);
  ASSERT_EQ(Form().PageCycleState(), PageCycle::kPageShown);
  auto box = [&](int item) {
    return qobject_cast<QCheckBox*>(
        Window().FindControlByTag(ControlTag(kKindCataBox, 1, 0), 256 + item));
  };
  for (int item = 1; item <= 5; ++item) ASSERT_TRUE(box(item)) << item;
  auto tabs = Window().Surface()->findChildren<QTabWidget*>();
  ASSERT_EQ(tabs.size(), 2) << "the root tabs and the tabs of sheet A";
  QTabWidget* root = tabs[0]->isAncestorOf(tabs[1]) ? tabs[0] : tabs[1];
  ASSERT_EQ(root->count(), 2);
  EXPECT_EQ(root->tabText(0), QStringLiteral("A"));
  EXPECT_EQ(root->tabText(1), QStringLiteral("C"));

  // A precise term checked holds its general term until no precise term is left.
  QTest::mouseClick(box(3), Qt::LeftButton);
  QTest::mouseClick(box(4), Qt::LeftButton);
  EXPECT_EQ(P().catablock[0].Answers[0], (std::vector<uint8_t>{0, 0, 1, 1, 0}));
  EXPECT_FALSE(box(2)->isEnabled());
  bool listed = false;
  for (QLabel* label : Window().Surface()->findChildren<QLabel*>()) {
    listed = listed || label->text() == QStringLiteral("b1\nb2");
  }
  EXPECT_TRUE(listed) << "the summary lists the checked items";
  QTest::mouseClick(box(3), Qt::LeftButton);
  EXPECT_FALSE(box(2)->isEnabled());
  QTest::mouseClick(box(4), Qt::LeftButton);
  EXPECT_TRUE(box(2)->isEnabled());
  // A general term checked holds its precise terms.
  QTest::mouseClick(box(2), Qt::LeftButton);
  EXPECT_FALSE(box(3)->isEnabled());
  EXPECT_FALSE(box(4)->isEnabled());
  EXPECT_TRUE(box(1)->isEnabled());
}

TEST_F(QtFormTest, AttributeListModes) {
  testkit::BodySpec body;
  body.choice_list = AttributeList(0, {u"sweet", u"sour", u"bitter"}, {2});
  Receive(body);
  // Two per row from row 5 - 3 + 2, the product's code above.
  auto* second = Control<QCheckBox>(kKindListBox, 1, 2);
  auto* first = Control<QCheckBox>(kKindListBox, 1, 1);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(CellOf(first), std::make_pair(5, 4));
  EXPECT_EQ(CellOf(second), std::make_pair(45, 4));
  EXPECT_TRUE(second->isChecked());
  QTest::mouseClick(first, Qt::LeftButton);
  EXPECT_EQ(P().ListPresets[0], (std::vector<uint8_t>{1, 1, 0}));
  LeaveThePage();

  // Identification: Enter moves on only for a listed name, whatever its case.
  body.choice_list = AttributeList(3, {u" Alice ", u"Bob"}, {});
  Receive(body);
  auto* edit = Control<QLineEdit>(kKindIdentification, 0, 0);
  ASSERT_TRUE(edit);
  QTest::keyClicks(edit, "bobby");
  EXPECT_EQ(edit->palette().color(QPalette::Text), QColor(255, 0, 0));
  QTest::keyClick(edit, Qt::Key_Return);
  Window().DispatchPosted();
  EXPECT_EQ(Form().PageCycleState(), PageCycle::kPageShown);
  edit->clear();
  QTest::keyClicks(edit, "alice");
  EXPECT_EQ(edit->palette().color(QPalette::Text), QColor(0, 0, 0));
  QTest::keyClick(edit, Qt::Key_Return);
  Window().DispatchPosted();
  EXPECT_NE(Form().PageCycleState(), PageCycle::kPageShown) << "the page was left";
  LeaveThePage();

  // Letter index: a letter shows the entries that begin with it.
  body.choice_list = AttributeList(4, {u"apple", u"banana", u"avocado"}, {});
  Receive(body);
  auto* letter_a = Control<QToolButton>(kKindLetterButton, 1, 0);
  ASSERT_TRUE(letter_a);
  EXPECT_EQ(Window().FindControlByTag(ControlTag(kKindListBox, 0, 1)), nullptr);
  QTest::mouseClick(letter_a, Qt::LeftButton);
  EXPECT_NE(Window().FindControlByTag(ControlTag(kKindListBox, 0, 1)), nullptr);
  EXPECT_NE(Window().FindControlByTag(ControlTag(kKindListBox, 0, 2)), nullptr);
  EXPECT_EQ(Window().FindControlByTag(ControlTag(kKindListBox, 0, 3)), nullptr) << "banana";
  EXPECT_TRUE(letter_a->isChecked());
}

TEST_F(QtFormTest, MediaItemsBecomePicturesAndPlayButtons) {
  testkit::TempDir dir;
  QImage wide(400, 100, QImage::Format_RGB32);
  wide.fill(Qt::red);
  ASSERT_TRUE(wide.save(QString::fromStdString(dir.File("wide.bmp"))));
  for (const char* name : {"sound.mp3", "data.dat"}) {
    std::FILE* f = std::fopen(dir.File(name).c_str(), "wb");
    ASSERT_TRUE(f);
    std::fputs("x", f);
    std::fclose(f);
  }
  core::SetDataFolders({dir.Path()});
  testkit::BodySpec body;
  body.media = MediaItems({{2, 3, 20, 10, 0, 1, "WIDE.BMP"},
                           {30, 3, 6, 3, 0, 0, "sound.mp3"},
                           {40, 3, 6, 3, 0, 0, "data.dat"},
                           {50, 3, 6, 3, 0, 0, "http://example.org/a.mp3"}});
  std::vector<QString> opened;
  Window().Media().opener = [&](const QString& file, const QStringList&) {
    opened.push_back(file);
  };
  Receive(body);
  ASSERT_EQ(Form().PageCycleState(), PageCycle::kPageShown);
  const int cw = P().CellWidth, ch = P().CellHeight;

  // The picture keeps its proportions: it fills the box's width, centred down it.
  const int W = 19 * cw, H = 9 * ch;
  const int h = int(std::nearbyint(100.0 * W / 400));
  QLabel* picture = nullptr;
  for (QLabel* label : Window().Surface()->findChildren<QLabel*>()) {
    if (!label->pixmap().isNull()) picture = label;
  }
  ASSERT_TRUE(picture) << "the file name is found whatever its case";
  EXPECT_EQ(picture->geometry(),
            QRect(2 * cw, 2 * ch + int(std::nearbyint((H - 100.0 * W / 400) / 2)), W, h));

  auto* play = Control<QPushButton>(0, 0, 2);
  auto* data = Control<QPushButton>(0, 0, 3);
  ASSERT_TRUE(play && data);
  EXPECT_EQ(play->text(), QStringLiteral("Lecture"));
  EXPECT_EQ(play->geometry(), QRect(30 * cw, 2 * ch, 5 * cw, 2 * ch));
  EXPECT_EQ(Window().FindControlByTag(4), nullptr) << "a web address makes no control";
  QTest::mouseClick(play, Qt::LeftButton);
  QTest::mouseClick(data, Qt::LeftButton);
  ASSERT_EQ(opened.size(), 1u) << "a data file's button does nothing";
  EXPECT_EQ(opened[0].toStdString(), dir.File("sound.mp3"));
  core::SetDataFolders({});
}

// A sound of `ms` milliseconds: 8000 samples of 8 bits a second, one channel.
std::string TinyWave(int ms) {
  const int samples = 8 * ms;
  Bytes b;
  b.Chars("RIFF").Int32(36 + samples).Chars("WAVEfmt ").Int32(16).LowFirst(1).LowFirst(1);
  b.Int32(8000).Int32(8000).LowFirst(1).LowFirst(8).Chars("data").Int32(samples);
  for (int i = 0; i < samples; ++i) b.Byte(i % 16 < 8 ? 0x60 : 0xA0);
  return std::string(b.Data().begin(), b.Data().end());
}

// A film of `frames` frames of one colour, ten a second: an AVI file of uncompressed
// 24-bit frames with its index.
std::string TinyFilm(int width, int height, int frames, QColor colour) {
  const int row = (width * 3 + 3) & ~3, size = row * height;
  auto chunk = [](const char* id, const Bytes& data) {
    Bytes c;
    c.Chars(id).Int32(int32_t(data.Size())).Append(data);
    if (data.Size() % 2) c.Byte(0);
    return c;
  };
  auto list = [](const char* kind, const Bytes& data) {
    Bytes c;
    c.Chars("LIST").Int32(int32_t(data.Size() + 4)).Chars(kind).Append(data);
    return c;
  };
  Bytes avih, strh, strf, frame, movi, index;
  avih.Int32(100000).Int32(size * 10).Int32(0).Int32(0x10).Int32(frames).Int32(0).Int32(1);
  avih.Int32(size).Int32(width).Int32(height).Int32(0).Int32(0).Int32(0).Int32(0);
  strh.Chars("vidsDIB ").Int32(0).LowFirst(0).LowFirst(0).Int32(0).Int32(1).Int32(10).Int32(0);
  strh.Int32(frames).Int32(size).Int32(-1).Int32(0).LowFirst(0).LowFirst(0).LowFirst(width);
  strh.LowFirst(height);
  strf.Int32(40).Int32(width).Int32(height).LowFirst(1).LowFirst(24).Int32(0).Int32(size);
  strf.Int32(0).Int32(0).Int32(0).Int32(0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      frame.Byte(colour.blue()).Byte(colour.green()).Byte(colour.red());
    frame.Repeat(0, size_t(row - width * 3));
  }
  for (int i = 0; i < frames; ++i) {
    index.Chars("00db").Int32(0x10).Int32(int32_t(4 + movi.Size())).Int32(size);
    movi.Append(chunk("00db", frame));
  }
  Bytes header = chunk("avih", avih);
  header.Append(list("strl", chunk("strh", strh).Append(chunk("strf", strf))));
  Bytes body;
  body.Chars("AVI ").Append(list("hdrl", header)).Append(list("movi", movi));
  body.Append(chunk("idx1", index));
  Bytes file;
  file.Chars("RIFF").Int32(int32_t(body.Size())).Append(body);
  return std::string(file.Data().begin(), file.Data().end());
}

// Lets the media framework work until `done` or a generous deadline.
bool ProcessEventsUntil(const std::function<bool()>& done) {
  QElapsedTimer waited;
  waited.start();
  while (!done() && waited.elapsed() < 20000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return done();
}

TEST_F(QtFormTest, FilmsAndSoundsPlayInsideThePage) {
  test::TempDir dir;
  test::ScopedEnv state_home("XDG_STATE_HOME", dir.Path());
  core::State().DebugEnabled = 1;
  const QColor red(255, 0, 0);
  dir.Write("film.avi", TinyFilm(32, 24, 10, red));
  dir.Write("sound.wav", TinyWave(2000));
  dir.Write("clip.swf", "FWS");
  core::SetDataFolders({dir.Path()});
  testkit::BodySpec body;
  body.media = MediaItems({{2, 3, 20, 10, 1, 0, "film.avi"},
                           {30, 3, 20, 10, 0, 0, "FILM.AVI"},
                           {55, 3, 10, 6, 0, 0, "clip.swf"},
                           {55, 12, 6, 3, 0, 0, "sound.wav"}});
  // Product information: the film at row byte 16 (20 x 8 cells), a film that is missing.
  body.info_items = [](Bytes& b) {
    b.Byte(1).Byte(10).Byte(0).Int32(0).Short("Arial").Byte(20).Byte(8);
    b.Byte(2).Many({2, 30}).Many({16, 16}).Many({1, 1}).Byte(1).Byte(1);
    b.Wide(u"film.avi").Wide(u"missing.avi");
  };
  Receive(body);
  ASSERT_EQ(Form().PageCycleState(), PageCycle::kPageShown);
  const int cw = P().CellWidth, ch = P().CellHeight;

  std::map<std::pair<int, int>, controls::MediaPanel*> panels;
  for (auto* panel : Window().Surface()->findChildren<controls::MediaPanel*>()) {
    panels[{panel->x(), panel->y()}] = panel;
  }
  ASSERT_EQ(panels.size(), 3u) << "two media items and one product-information film";
  std::vector<QRect> bars;
  for (auto* bar : Window().Surface()->findChildren<controls::MediaPlayerBar*>()) {
    if (bar->isVisible()) bars.push_back(bar->geometry());
  }
  std::sort(bars.begin(), bars.end(), [](QRect a, QRect b) { return a.y() < b.y(); });
  // The player's buttons above the picture where the item asks for them and for every
  // product-information film; without them the picture takes the whole box.
  EXPECT_EQ(bars, (std::vector<QRect>{QRect(2 * cw, 2 * ch, 19 * cw, 2 * ch),
                                      QRect(2 * cw, 16 * ch, 19 * cw, 2 * ch)}));
  struct Expected {
    QRect picture;
    bool playing;
  };
  for (const Expected& e : {Expected{QRect(2 * cw, 4 * ch, 19 * cw, 7 * ch), false},
                            Expected{QRect(30 * cw, 2 * ch, 19 * cw, 9 * ch), true},
                            Expected{QRect(2 * cw, 18 * ch, 19 * cw, 5 * ch), false}}) {
    controls::MediaPanel* panel = panels[{e.picture.x(), e.picture.y()}];
    ASSERT_TRUE(panel) << e.picture.x() << "," << e.picture.y();
    EXPECT_EQ(panel->geometry(), e.picture);
    EXPECT_EQ(panel->Player()->source(),
              QUrl::fromLocalFile(QString::fromStdString(dir / "film.avi")));
    EXPECT_EQ(panel->Player()->playbackState() == QMediaPlayer::PlayingState, e.playing);
  }

  // The film that plays at once shows its frames in the page.
  controls::MediaPanel* playing = panels[{30 * cw, 2 * ch}];
  ASSERT_TRUE(ProcessEventsUntil([&] { return !playing->Frame().isNull(); }));
  const QImage shot = Window().grab().toImage();
  testkit::KeepShot(shot, "film-page");
  const QColor middle = shot.pixelColor(playing->geometry().center() + Window().Surface()->pos());
  EXPECT_GT(middle.red(), 200);
  EXPECT_LT(middle.green() + middle.blue(), 80);
  // A click on a picture plays its film again; the buttons play a film that waits.
  controls::MediaPanel* waiting = panels[{2 * cw, 4 * ch}];
  QTest::mouseClick(waiting, Qt::LeftButton);
  EXPECT_EQ(waiting->Player()->playbackState(), QMediaPlayer::PlayingState);
  controls::MediaPanel* informing = panels[{2 * cw, 18 * ch}];
  QWidget* bar = Window().Surface()->childAt(QPoint(2 * cw + 2, 16 * ch + 2));
  auto* play_button = qobject_cast<QToolButton*>(bar);
  ASSERT_TRUE(play_button);
  EXPECT_EQ(play_button->objectName(), "Play");
  QTest::mouseClick(play_button, Qt::LeftButton);
  EXPECT_EQ(informing->Player()->playbackState(), QMediaPlayer::PlayingState);

  // Flash: a placeholder that names the file.
  QLabel* flash = nullptr;
  for (QLabel* label : Window().Surface()->findChildren<QLabel*>()) {
    if (label->text().contains("clip.swf")) flash = label;
  }
  ASSERT_TRUE(flash);
  EXPECT_EQ(flash->geometry(), QRect(55 * cw, 2 * ch, 9 * cw, 5 * ch));

  // The sound plays without holding the page: the click is back while it sounds, and
  // the button can be pressed again meanwhile.
  auto* sound_button = Control<QPushButton>(0, 0, 4);
  ASSERT_TRUE(sound_button);
  QTest::mouseClick(sound_button, Qt::LeftButton);
  ASSERT_TRUE(Window().Media().SoundPlayer());
  QMediaPlayer* sound = Window().Media().SoundPlayer()->Player();
  EXPECT_EQ(sound->source(), QUrl::fromLocalFile(QString::fromStdString(dir / "sound.wav")));
  EXPECT_EQ(sound->playbackState(), QMediaPlayer::PlayingState);
  QTest::mouseClick(sound_button, Qt::LeftButton);
  EXPECT_EQ(sound->playbackState(), QMediaPlayer::PlayingState);
  EXPECT_EQ(Form().PageCycleState(), PageCycle::kPageShown);

  const std::string log = test::ReadFile(core::DebugLogPath());
  EXPECT_NE(log.find("missing.avi : do not exists"), std::string::npos);
  // Each product-information text of the page is logged as the page is built, and
  // painted as a text only when it names no file of the session.
  EXPECT_NE(log.find("infopord 1 typ 1 v= film.avi\n"), std::string::npos) << log;
  EXPECT_NE(log.find("infopord 2 typ 1 v= missing.avi\n"), std::string::npos);
  EXPECT_NE(log.find("INFP: missing.avi"), std::string::npos);
  EXPECT_EQ(log.find("INFP: film.avi"), std::string::npos);
  if (QMediaDevices::audioOutputs().isEmpty()) {
    EXPECT_NE(log.find("sound.wav : no audio device"), std::string::npos) << log;
  }
  core::SetDataFolders({});
}

TEST_F(QtFormTest, TheMediaPlayerSettingShowsEveryPlayersButtons) {
  test::TempDir dir;
  test::ScopedEnv state_home("XDG_STATE_HOME", dir.Path());
  core::State().DebugEnabled = 1;
  dir.Write("film.avi", TinyFilm(8, 8, 2, Qt::blue));
  dir.Write("broken.avi", "RIFF\x10\0\0\0AVI LIST");
  core::SetDataFolders({dir.Path()});
  core::State().ShowMediaPlayer = 1;  // [UI] SHOWMEDIAPLAYER=1
  testkit::BodySpec body;
  body.media = MediaItems({{30, 3, 20, 10, 0, 0, "film.avi"}, {2, 15, 10, 6, 0, 0, "broken.avi"}});
  Receive(body);
  const int cw = P().CellWidth, ch = P().CellHeight;
  auto* panel =
      qobject_cast<controls::MediaPanel*>(Window().Surface()->childAt(30 * cw + 2, 4 * ch + 2));
  auto* bar = qobject_cast<controls::MediaPlayerBar*>(
      Window().Surface()->childAt(30 * cw + 2, 2 * ch + 2)->parentWidget());
  ASSERT_TRUE(panel && bar);
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->geometry(), QRect(30 * cw, 2 * ch, 19 * cw, 2 * ch));
  EXPECT_EQ(panel->geometry(), QRect(30 * cw, 4 * ch, 19 * cw, 7 * ch));
  EXPECT_EQ(panel->Player()->playbackState(), QMediaPlayer::PlayingState)
      << "an item without its own buttons still plays at once";
  // A file that cannot be played is logged; the page goes on.
  EXPECT_TRUE(ProcessEventsUntil([] {
    return test::ReadFile(core::DebugLogPath()).find("broken.avi : cannot be played") !=
           std::string::npos;
  }));
  EXPECT_EQ(Form().PageCycleState(), PageCycle::kPageShown);
  core::SetDataFolders({});
}

// A page's stimulus (a picture, a product-information rich text, a napping sheet's
// product picture) that the system fails to look at or read is told as a failed build
// is, naming the file in the user's letters with the system's reason: the panelist
// would answer the page without it, unseen. One that is not there leaves the page as it
// was.
TEST_F(QtFormTest, AStimulusTheSystemFailsToReadIsToldNeverLeftOut) {
  enum class Stimulus { kPicture, kRichText, kNappingPicture };
  struct Case {
    Stimulus stimulus;
    std::string name;                           // as the page names it
    bool written;                               // the file is in the session's folder
    std::optional<platform::FileCall> failing;  // every call of this kind fails with EIO
    bool told;
  };
  const std::string eio = std::strerror(EIO);
  const std::vector<Case> cases = {
      {Stimulus::kPicture, "pic.bmp", true, platform::FileCall::kRead, true},
      {Stimulus::kPicture, "pic.bmp", true, platform::FileCall::kLook, true},
      {Stimulus::kPicture, "pic.bmp", false, std::nullopt, false},
      {Stimulus::kRichText, "info.rtf", true, platform::FileCall::kRead, true},
      {Stimulus::kRichText, "info.rtf", true, platform::FileCall::kLook, true},
      {Stimulus::kNappingPicture, "prod.bmp", true, platform::FileCall::kRead, true},
      {Stimulus::kNappingPicture, "prod.bmp", true, platform::FileCall::kLook, true},
      {Stimulus::kNappingPicture, "prod.bmp", false, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (c.failing ? std::string(" ") + platform::FileCallName(*c.failing)
                                     : std::string(c.written ? "" : " not there")));
    test::TempDir dir;
    test::ScopedEnv state_home("XDG_STATE_HOME", dir.Path());
    core::State().DebugEnabled = 1;
    const std::string work = "\xD0\xA0\xD0\xB0\xD0\xB1\xD0\xBE\xD1\x82\xD0\xB0";  // Работа
    const std::string folder = dir / work;
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/" + c.name;
    if (c.written && c.stimulus == Stimulus::kRichText) {
      dir.Write(work + "/" + c.name, "{\\rtf1 sweet}");
    } else if (c.written) {
      QImage red(40, 20, QImage::Format_RGB32);
      red.fill(Qt::red);
      ASSERT_TRUE(red.save(QString::fromStdString(path)));
    }
    core::SetDataFolders({folder});
    testkit::BodySpec body;
    testkit::NappingSpec napping;
    if (c.stimulus == Stimulus::kPicture) {
      body.media = MediaItems({{2, 3, 20, 10, 0, 1, c.name}});
    } else if (c.stimulus == Stimulus::kRichText) {
      body.info_items = [name = c.name](Bytes& b) {
        b.Byte(1).Byte(10).Byte(0).Int32(0).Short("Arial").Byte(20).Byte(8);
        b.Byte(1).Many({2}).Many({16}).Many({1}).Byte(1).Byte(1);
        b.Wide(platform::Cp1252ToUtf16(name));
      };
    } else {
      napping.pictures = true;
      napping.pictures_names = {c.name, c.name};
      body.scale_block = testkit::NappingBlock(napping);
    }
    if (c.failing) platform::FailFileCallForTesting(*c.failing, 1, EIO, 1000000);
    Receive(body);
    if (c.stimulus == Stimulus::kNappingPicture) {
      Form().NextPage();
      Window().DispatchPosted();
    }
    if (c.failing) platform::FailFileCallForTesting(*c.failing, 0, 0);
    ASSERT_EQ(Form().PageCycleState(), PageCycle::kPageShown);
    const std::string log = test::ReadFile(core::DebugLogPath());
    if (c.told) {
      EXPECT_EQ(Form().LayoutReady, 0) << "the build stopped at the stimulus";
      const std::string told =
          *c.failing == platform::FileCall::kRead
              ? "BuildPage : Cannot read file \"" + path + "\". " + eio + "\n"
              : "BuildPage : Cannot open file \"" + c.name + "\". " + eio + "\n";
      EXPECT_NE(log.find(told), std::string::npos) << log;
    } else {
      EXPECT_EQ(Form().LayoutReady, 1);
      EXPECT_EQ(log.find("BuildPage : "), std::string::npos) << log;
    }
    LeaveThePage();
    core::SetDataFolders({});
  }
}

TEST_F(QtFormTest, NappingSheetPlacesAndGroupsTheProducts) {
  testkit::NappingSpec spec;  // 2 products, 2 axes, 2 groups, the sheet on page 2
  spec.graduated = 1;
  testkit::BodySpec body;
  body.scale_block = testkit::NappingBlock(spec);
  Receive(body);
  ASSERT_EQ(Form().PageCycleState(), PageCycle::kPageShown);
  EXPECT_EQ(Window().FindControlByTag(0x90099), nullptr) << "not on page 1";
  Form().NextPage();
  Window().DispatchPosted();
  ASSERT_EQ(P().CurrentPageNo, 2);
  QWidget* sheet = Window().FindControlByTag(0x90099);
  QWidget* box = Window().FindControlByTag(0x90098);
  QWidget* first = Window().FindControlByTag(0xA0001);
  QWidget* second = Window().FindControlByTag(0xA0002);
  ASSERT_TRUE(sheet && box && first && second);
  EXPECT_EQ(first->parentWidget(), box);
  const auto& e = P().echellem;

  // Dropped on the sheet: coordinates from the point, the middle of the hidden axis,
  // the first free group.
  const QPoint at(sheet->width() / 2, sheet->height() / 3);
  ASSERT_TRUE(controls::ItemDrag(first).Drop(sheet->mapToGlobal(at)));
  EXPECT_EQ(first->parentWidget(), sheet);
  EXPECT_EQ(P().Answer1(0, 0), NappingSheetX(at.x(), sheet->width(), true));
  EXPECT_EQ(P().Answer1(0, 1), NappingY(at.y(), sheet->height(), true));
  EXPECT_EQ(P().Answer1(0, 2), 51);
  EXPECT_EQ(e.ProductPlaced[0], 1);
  EXPECT_EQ(e.ProductGroup[0], 1);
  EXPECT_FALSE(first->toolTip().isEmpty());

  // Dropped on the first product: its group.
  ASSERT_TRUE(controls::ItemDrag(second).Drop(first->mapToGlobal(QPoint(2, 2))));
  EXPECT_EQ(e.ProductGroup[1], 1);
  EXPECT_EQ(e.ProductPlaced[1], 1);

  // Back into the box: no coordinates, no group.
  ASSERT_TRUE(controls::ItemDrag(first).Drop(box->mapToGlobal(QPoint(2, 2))));
  EXPECT_EQ(first->parentWidget(), box);
  EXPECT_EQ(P().Answer1(0, 0), 0);
  EXPECT_EQ(P().Answer1(0, 2), 0);
  EXPECT_EQ(e.ProductPlaced[0], 0);
  EXPECT_EQ(e.ProductGroup[0], 0);
}

// A right press turns the page only on the form itself: on the napping sheet (or any
// control that lets it through) it leaves the page where it is.
TEST_F(QtFormTest, ARightPressOnTheSheetIsNotOneOnTheForm) {
  core::State().Settings.RightClick = 1;
  testkit::NappingSpec spec;
  ReceiveNappingSheet(spec);
  ASSERT_EQ(P().CurrentPageNo, 2);
  QWidget* sheet = Window().FindControlByTag(0x90099);
  ASSERT_NE(sheet, nullptr);
  QTest::mousePress(sheet, Qt::RightButton, {}, sheet->rect().center());
  Window().DispatchPosted();
  EXPECT_EQ(P().CurrentPageNo, 2);
  EXPECT_EQ(Form().PageCycleState(), link::PageCycle::kPageShown);
  EXPECT_TRUE(dialog_.shown.empty()) << "no next page was asked for";
  // On the form: next page, which the sheet's required placements refuse.
  QWidget* surface = Window().Surface();
  const QPoint empty(surface->width() - 3, 3);
  ASSERT_EQ(surface->childAt(empty), nullptr);
  QTest::mousePress(surface, Qt::RightButton, {}, empty);
  Window().DispatchPosted();
  EXPECT_EQ(dialog_.shown.size(), 1u);
}

// A page of the message shown again (the panelist went to another page and came back)
// shows its placed products on the sheet where their recorded coordinates put them, and
// the others in the box; building it changes no answer.
TEST_F(QtFormTest, NappingProductsPlacedBeforeStandOnTheSheetWhenThePageIsShownAgain) {
  for (const int axes : {1, 2}) {
    SCOPED_TRACE(std::to_string(axes) + " axes");
    testkit::NappingSpec spec;
    spec.axes = axes;
    spec.graduated = 1;
    ReceiveNappingSheet(spec);
    ASSERT_EQ(P().CurrentPageNo, 2);
    QWidget* sheet = Window().FindControlByTag(0x90099);
    QWidget* first = Window().FindControlByTag(0xA0001);
    ASSERT_TRUE(sheet && first);
    const QPoint at(sheet->width() / 3, sheet->height() / 2);
    ASSERT_TRUE(controls::ItemDrag(first).Drop(sheet->mapToGlobal(at)));
    const QPoint dropped = first->geometry().center();
    const std::vector<uint8_t> answers = {P().Answer1(0, 0), P().Answer1(0, 1), P().Answer1(0, 2),
                                          P().Answer1(1, 0), P().Answer1(1, 1)};

    Form().ShowPage(1);
    Form().ShowPage(2);
    sheet = Window().FindControlByTag(0x90099);
    QWidget* box = Window().FindControlByTag(0x90098);
    first = Window().FindControlByTag(0xA0001);
    QWidget* second = Window().FindControlByTag(0xA0002);
    ASSERT_TRUE(sheet && box && first && second);
    EXPECT_EQ(first->parentWidget(), sheet);
    EXPECT_EQ(second->parentWidget(), box);
    EXPECT_EQ(P().echellem.ProductPlaced[0], 1);
    EXPECT_EQ(P().echellem.ProductPlaced[1], 0);
    // Within the rounding of the recorded percentages: half a step of the scale.
    EXPECT_LE(std::abs(first->geometry().center().x() - dropped.x()),
              (sheet->width() - 20) / 200 + 2);
    if (axes >= 2) {
      EXPECT_LE(std::abs(first->geometry().center().y() - dropped.y()),
                (sheet->height() - 20) / 200 + 2);
    }
    EXPECT_EQ(answers,
              (std::vector<uint8_t>{P().Answer1(0, 0), P().Answer1(0, 1), P().Answer1(0, 2),
                                    P().Answer1(1, 0), P().Answer1(1, 1)}));
    LeaveThePage();
  }
}

TEST_F(QtFormTest, NappingLeftBandLabelsAreTurned) {
  testkit::NappingSpec spec;  // 2 axes, the sheet on page 2
  spec.graduated = 1;
  spec.axis_names = 1;
  ReceiveNappingSheet(spec);
  QWidget* sheet = Window().FindControlByTag(0x90099);
  ASSERT_TRUE(sheet);
  const QImage shot = sheet->grab().toImage();
  testkit::KeepShot(shot, "napping-turned-labels");
  std::map<int32_t, QLabel*> labels;
  for (QLabel* label : sheet->findChildren<QLabel*>()) labels[controls::Tag(label)] = label;
  // The bottom band's labels lie flat; the left band's (minimum, maximum, name of the
  // vertical axis) are turned and stay inside the band, 20 pixels wide.
  for (int32_t tag : {-1, -2, -5}) {
    ASSERT_TRUE(labels[tag]) << tag;
    EXPECT_EQ(qobject_cast<controls::TurnedLabel*>(labels[tag]), nullptr) << tag;
  }
  struct Turned {
    int32_t tag;
    const char* text;
  };
  for (const Turned& t : {Turned{-3, "-5"}, Turned{-4, "5"}, Turned{-6, "Axis 2"}}) {
    QLabel* label = labels[t.tag];
    ASSERT_TRUE(qobject_cast<controls::TurnedLabel*>(label)) << t.tag;
    EXPECT_EQ(label->text(), t.text);
    EXPECT_EQ(label->parentWidget()->width(), 20);
    EXPECT_LE(label->geometry().right(), 19) << t.tag;
    QLabel flat(label->text());
    flat.setFont(label->font());
    EXPECT_EQ(label->size(), flat.sizeHint().transposed()) << t.tag;
  }
  // The name's ink on screen runs up the band: taller than wide.
  const QRect name = labels[-6]->geometry().translated(labels[-6]->parentWidget()->pos());
  QRect ink;
  for (int y = name.top(); y <= name.bottom(); ++y) {
    for (int x = name.left(); x <= name.right(); ++x) {
      if (qGray(shot.pixel(x, y)) < 96) ink |= QRect(x, y, 1, 1);
    }
  }
  ASSERT_FALSE(ink.isEmpty());
  EXPECT_GT(ink.height(), 2 * ink.width());
}

TEST(NappingRules, CoordinatesGroupsAndStacking) {
  // A graduated sheet of 420 pixels: 20 pixels from the left edge is 1.
  EXPECT_EQ(NappingSheetX(20, 420, true), 1);
  EXPECT_EQ(NappingSheetX(420, 420, true), 101);
  EXPECT_EQ(NappingSheetX(0, 420, true), 1) << "held to the scale on the band";
  EXPECT_EQ(NappingSheetX(2, 400, false), 2);  // round(1.5) = 2
  EXPECT_EQ(NappingItemX(2, 400, false), 1);   // round(0.5) + 1 = 1
  EXPECT_EQ(NappingY(0, 320, true), 101);
  EXPECT_EQ(NappingY(300, 320, true), 1);

  EXPECT_EQ(FirstFreeGroup({1, 0, 3}, 3), 2);
  EXPECT_EQ(FirstFreeGroup({1, 2}, 2), -1);
  EXPECT_EQ(FirstFreeGroup({}, 0), -1);

  link::PageState page;
  page.AnswerMatrix.assign(250 * 250, 0);
  page.AnswerMatrix2.assign(250 * 250, 0);
  page.echellem.ProductCount = 3;
  page.echellem.MaxGroups = 2;
  page.echellem.ProductGroup = {1, 2, 2};
  page.Answer1(0, 0) = 10;
  page.Answer1(1, 0) = 80;
  page.Answer1(2, 0) = 90;
  EXPECT_EQ(NearestGroup(page, {30}, 1), 1);
  EXPECT_EQ(NearestGroup(page, {60}, 1), 2);
  page.echellem.ProductGroup = {0, 0, 0};
  EXPECT_EQ(NearestGroup(page, {60}, 1), -1);

  std::vector<StackedItem> placed{{0, 40, 0}, {50, 40, 0}};
  EXPECT_EQ(StackLevel(placed, 100, 40), 0);
  EXPECT_EQ(StackLevel(placed, 20, 40), 1);
  placed.push_back({20, 40, 1});
  EXPECT_EQ(StackLevel(placed, 30, 40), 2);
}

// Two products, each with its tree of two "Taste" attributes whose intensity is asked.
testkit::BodySpec IntensityTreePage() {
  testkit::ProfileSpec spec;
  spec.section_kind = 11;
  spec.blocks = 2;  // one cell per product
  spec.products = 2;
  spec.intensity_as_tree = 1;
  spec.attributes = {{u"sweet", "", u"Taste"}, {u"sour", "", u"Taste"}};
  spec.answers = {{0, 0}, {0, 0}};
  testkit::BodySpec body;
  body.scale_block = testkit::ProfileBlock(spec);
  return body;
}

TEST_F(QtFormTest, IntensityTreeAsksTheIntensityOfACheckedAttribute) {
  AnsweringWindow* answering = nullptr;
  make_window = [&] {
    auto window = std::make_unique<AnsweringWindow>(exchange_);
    answering = window.get();
    return std::unique_ptr<TermFormWindow>(std::move(window));
  };
  Receive(IntensityTreePage());
  ASSERT_EQ(Form().PageCycleState(), PageCycle::kPageShown);
  auto trees = Window().Surface()->findChildren<controls::TtkCheckTreeView*>();
  ASSERT_EQ(trees.size(), 2) << "one tree per product on the page";
  controls::TtkCheckNode& taste = *trees[0]->Tree().Roots()[0];
  ASSERT_EQ(taste.Children().size(), 2u);
  controls::TtkCheckNode& sour = *taste.Children()[1];
  answering->answer = 40;
  sour.SetChecked(true);
  EXPECT_EQ(answering->asked, 1);
  EXPECT_EQ(P().Answer1(0, 1), 40);
  EXPECT_TRUE(sour.Checked());
  EXPECT_NE(sour.Text().find(" ("), std::string::npos) << "the intensity is shown";
  EXPECT_EQ(P().echellem.ProductCheckedCount[0], 1);
  // The dialog ended without an answer: the attribute is unchecked again.
  answering->answer = 0;
  sour.SetChecked(false);
  sour.SetChecked(true);
  EXPECT_FALSE(sour.Checked());
  EXPECT_EQ(P().echellem.ProductCheckedCount[0], 0);
}

// The intensity dialog stands at the form's left edge, as wide as the form, and halfway
// down it, so that it covers neither the page's title nor the bottom buttons; its size is
// fixed.
TEST_F(QtFormTest, TheIntensityDialogStandsAcrossTheMiddleOfTheForm) {
  Receive(IntensityTreePage());
  ASSERT_EQ(Form().PageCycleState(), PageCycle::kPageShown);
  auto trees = Window().Surface()->findChildren<controls::TtkCheckTreeView*>();
  ASSERT_FALSE(trees.empty());
  controls::TtkCheckNode& sweet = *trees[0]->Tree().Roots()[0]->Children()[0];
  QRect shown;
  bool fixed = false;
  QTimer::singleShot(0, [&] {
    if (auto* dialog = dynamic_cast<controls::TScaleform*>(QApplication::activeModalWidget())) {
      shown = dialog->geometry();
      fixed = dialog->minimumSize() == dialog->maximumSize();
      dialog->reject();
    }
  });
  sweet.SetChecked(true);
  ASSERT_TRUE(shown.isValid()) << "the dialog was shown";
  const QRect form(Window().mapToGlobal(QPoint(0, 0)), Window().size());
  EXPECT_EQ(shown.left(), form.left());
  EXPECT_EQ(shown.width(), form.width());
  EXPECT_LE(std::abs(shown.center().y() - form.center().y()), 1);
  EXPECT_TRUE(fixed) << "a dialog's border: no resize handle along its bottom edge";
  EXPECT_FALSE(sweet.Checked()) << "no answer, no tick";
}

TEST(BlockRepetitionDialog, OffersNothingBelowTheValuesHandedIn) {
  testkit::EnsureQtApp();
  Tlansimdlg dialog;
  dialog.Record = {2, 3, 0, 5, 4};
  dialog.show();
  EXPECT_EQ(dialog.nb->minimum(), 2);
  EXPECT_EQ(dialog.nb->maximum(), 5);
  EXPECT_EQ(dialog.nr->minimum(), 3);
  EXPECT_EQ(dialog.nr->maximum(), 4);
  dialog.nb->setValue(1);
  dialog.nr->setValue(4);
  dialog.CancelBtn->click();
  EXPECT_EQ(dialog.Record.Block, 2) << "Cancel leaves the record";
  dialog.show();
  dialog.nb->setValue(4);
  dialog.OKBtn->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Record.Block, 4);
  EXPECT_EQ(dialog.Record.Repetition, 3);
}

TEST(IntegerDialog, HasNoLimits) {
  testkit::EnsureQtApp();
  Tintdlg dialog;
  dialog.Value->setValue(-40000);
  EXPECT_EQ(dialog.Value->value(), -40000);
  dialog.Value->setValue(2000000);
  EXPECT_EQ(dialog.Value->value(), 2000000);
}

TEST(SplitCommandLine, ProgramAndArguments) {
  struct Case {
    const char* text;
    const char* program;
    const char* arguments;
  };
  const Case cases[] = {
      {"  \"C:\\Prog\\view.exe\" pic.bmp ", "\"C:\\Prog\\view.exe\"", " pic.bmp"},
      {"viewer pic.bmp", "viewer", "pic.bmp"},
      {"clip.avi", "clip.avi", ""},
      {"\"unclosed name", "", ""},
      {"run\"x\"", "run", "\"x\""},
  };
  for (const Case& c : cases) {
    const CommandLineParts parts = SplitCommandLine(c.text);
    EXPECT_EQ(parts.program, c.program) << c.text;
    EXPECT_EQ(parts.arguments, c.arguments) << c.text;
  }
}

}  // namespace
}  // namespace vorn::mainform::testing
