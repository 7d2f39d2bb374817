// The terminal's main form on screen: its session menu in the idle state, the
// demonstration package from the command line driven to its first page through the
// window's own timers, a quit asked while the run goes on, and a whole run answered by
// clicks and key presses on the page's widgets, checked in its result package.
#include "portable/qt/client_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <filesystem>
#include <functional>
#include <vector>

#include "controls/qt/classlabel_widget.h"
#include "controls/qt/control_tag.h"
#include "controls/qt/scale_widget.h"
#include "mainform/control_tag.h"
#include "platform/clock.h"
#include "platform/settings_store.h"
#include "portable/delivery/delivery_fixture.h"
#include "portable/e2e/result_package.h"
#include "support/qt_app.h"
#include "support/scripted_panelist.h"

namespace vorn::portable {
namespace {

using platform::SettingsStore;

class ClientWindow : public test::RunFixture {
 protected:
  void SetUp() override {
    testkit::EnsureQtApp();
    RunFixture::SetUp();
    platform::SetTickSource(&ticks_);
    platform::SetWallClock(&wall_);
    places_.store_folder = root_.Path() + "/store/";
    auto key = SettingsStore::Open(kPortableKey, SettingsStore::Mode::kReadWrite, nullptr,
                                   places_.store_folder);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->WriteText("PORTABLEWORKDIR", client_.WorkDir));
    ASSERT_TRUE(key->WriteText("TERMINALCODE", "0000a1b2c3d4e5f6"));
  }
  void TearDown() override {
    platform::SetWallClock(nullptr);
    platform::SetTickSource(nullptr);
    RunFixture::TearDown();
  }

  // The window's timers, run by hand with the clock moved on.
  void Tick(Ttermform1& form) {
    form.IdleTick();
    form.Timer1Tick();
    form.TimerTick();
    form.DispatchPosted();
    QCoreApplication::processEvents();
    ticks_.Advance(50);
  }

  // Ticks until `done` holds (at most 400 ticks); whether it does.
  template <typename Done>
  bool TickUntil(Ttermform1& form, Done done) {
    for (int i = 0; i < 400 && !done(); ++i) Tick(form);
    return done();
  }

  platform::FakeTickSource ticks_{1000, 1};
  platform::FakeWallClock wall_{{2024, 3, 15, 9, 30, 0, 0}};
  test::ScopedEnv documents_{"XDG_DOCUMENTS_DIR", root_.Path() + "/docs/"};
  ClientPlaces places_;
};

TEST_F(ClientWindow, StartsIdleWithItsSessionMenu) {
  Ttermform1 form(places_);
  ASSERT_TRUE(form.StartClient({}));
  EXPECT_EQ(form.windowTitle(), "Vorn portable");
  EXPECT_TRUE(form.ClientAction(MenuItem::kExecuter1)->isEnabled());
  for (MenuItem item : {MenuItem::kStopsession1, MenuItem::kStopsessionandsendresults1,
                        MenuItem::kNumbreofanserscollected1, MenuItem::kInstructions}) {
    EXPECT_FALSE(form.ClientAction(item)->isEnabled());
  }
  EXPECT_FALSE(form.ClientAction(MenuItem::kPausesession1)->isVisible());
  EXPECT_FALSE(form.ClientAction(MenuItem::kConnecttovorn1)->isVisible());
  // The session items close the main form's menu, in their order.
  const QList<QAction*> items = form.ClientAction(MenuItem::kFileMenu)->menu()->actions();
  const char* const names[] = {"Instructions",
                               "N1",
                               "Executer1",
                               "Pausesession1",
                               "Stopsessionandsendresults1",
                               "Stopsession1",
                               "PackSendresults1",
                               "Numbreofanserscollected1"};
  ASSERT_GE(items.size(), qsizetype(std::size(names)));
  for (size_t i = 0; i < std::size(names); ++i) {
    EXPECT_EQ(items[items.size() - qsizetype(std::size(names)) + qsizetype(i)]->objectName(),
              names[i]);
  }
  EXPECT_TRUE(form.close()) << "nothing runs: the window closes without asking";
}

TEST_F(ClientWindow, RunsThePackageOfTheCommandLineAndAsksBeforeQuitting) {
  Ttermform1 form(places_);
  int asked = 0;
  form.before_dialog = [&](QDialog& dialog) {
    ++asked;
    EXPECT_EQ(dialog.windowTitle(), "Session in progress");
    // The first time the operator goes back to the run; the second time, quits.
    QMetaObject::invokeMethod(
        &dialog, [&dialog, asked] { asked == 1 ? dialog.reject() : dialog.accept(); },
        Qt::QueuedConnection);
  };
  ASSERT_TRUE(form.StartClient({demo_}));
  EXPECT_FALSE(form.ClientAction(MenuItem::kExecuter1)->isEnabled());
  EXPECT_TRUE(form.ClientAction(MenuItem::kStopsession1)->isEnabled());
  for (int i = 0; i < 400 && form.Form().Page.CurrentPageNo == 0; ++i) Tick(form);
  ASSERT_EQ(form.Form().Page.CurrentPageNo, 1) << "the first page is on screen";
  EXPECT_FALSE(form.Surface()->findChildren<QWidget*>().isEmpty());
  EXPECT_FALSE(form.IdleLabel()->isVisible());

  EXPECT_FALSE(form.close());
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(script::TaskList().empty()) << "the run goes on";
  EXPECT_TRUE(form.close());
  EXPECT_EQ(asked, 2);
}

// The page widget of a class whose Tag decodes (as a control's or a ranking item's)
// to what `wanted` accepts.
template <typename W, typename Wanted>
W* PageWidget(Ttermform1& form, Wanted wanted) {
  for (W* w : form.Surface()->findChildren<W*>()) {
    const int32_t tag = controls::Tag(w);
    if (tag != 0 && wanted(mainform::IsRankingItemTag(tag) ? mainform::DecodeRankingTag(tag)
                                                           : mainform::DecodeControlTag(tag))) {
      return w;
    }
  }
  return nullptr;
}

// Whether the page on screen begins with a text line (the page paints its texts).
bool Shows(Ttermform1& form, const char* text) {
  const link::PageState& page = form.Form().Page;
  return page.CurrentPageNo == 1 && !form.IdleLabel()->isVisible() && !page.textitem.empty() &&
         page.textitem[0].Text == text;
}

// A whole run of the demonstration package as a panelist makes it on the window: each
// page answered by the scripted panelist's rule with the mouse and the keyboard on the
// widgets the page builder made, two seconds spent on it, then the "Next page" item.
// At the end the operator sends the results: the package's param.dat stores them beside
// the package (a copy of the demonstration package in the test's folder), and the
// result package's row holds what was clicked.
TEST_F(ClientWindow, AnswersTheWholeDemonstrationRunWithClicksAndKeys) {
  using mainform::DecodedTag;
  Ttermform1 form(places_);
  std::vector<QString> dialogs;
  form.before_dialog = [&](QDialog& dialog) {
    dialogs.push_back(dialog.windowTitle());
    QMetaObject::invokeMethod(
        &dialog, [&dialog] { dialog.accept(); }, Qt::QueuedConnection);
  };
  const std::string folder = root_.Path() + "/pkgs/";
  std::filesystem::copy_file(demo_, folder + "demo.spo");
  form.show();
  ASSERT_TRUE(form.StartClient({folder + "demo.spo"}));

  auto scale = [&] {
    return PageWidget<controls::testsc>(
        form, [](const DecodedTag& t) { return t.kind == mainform::kKindScaleItem; });
  };
  struct Page {
    const char* text;              // the page's first line
    std::function<void()> answer;  // the panelist's clicks
  };
  const Page pages[] = {
      {"Welcome to this tasting session.", [] {}},
      {"How sweet is the sample?",
       [&] {
         // The middle of the line: 51 of 1..101.
         controls::testsc* s = scale();
         ASSERT_NE(s, nullptr);
         QTest::mouseClick(s, Qt::LeftButton, {}, QPoint((s->Width - 2) / 2, s->height() / 2));
         EXPECT_EQ(s->Answer(), testkit::kContinuousAnswer);
       }},
      {"How much do you like the sample?",
       [&] {
         // The third of seven categories, in the middle of its third.
         controls::testsc* s = scale();
         ASSERT_NE(s, nullptr);
         ASSERT_EQ(s->CategoryCount, 7);
         QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(5 * s->Width / 14, s->height() / 2));
         EXPECT_EQ(s->Answer(), testkit::kCategoryAnswer);
       }},
      {"Rank the three samples from the sweetest (1) to the least sweet (3).",
       [&] {
         // The k-th sample shown dragged onto the number k; the items are made again
         // after every drop.
         for (int k = 1; k <= 3; ++k) {
           auto item = [&](int sample, int rank) {
             return PageWidget<controls::tclasslabel>(form, [&](const DecodedTag& t) {
               return t.kind == 1 /* the page's ranking */ && t.index == sample && t.sub == rank;
             });
           };
           controls::tclasslabel* sample = item(k, 0);
           controls::tclasslabel* number = item(mainform::kRankNumberItem, k);
           ASSERT_NE(sample, nullptr) << k;
           ASSERT_NE(number, nullptr) << k;
           const QPoint over = number->mapTo(&form, number->rect().center());
           QTest::mousePress(sample, Qt::LeftButton, {}, sample->rect().center());
           QTest::mouseMove(sample, sample->mapFrom(&form, over));
           QTest::mouseRelease(sample, Qt::LeftButton, {}, sample->mapFrom(&form, over));
           QCoreApplication::processEvents();
           ASSERT_NE(item(k, k), nullptr) << "sample " << k << " shown under rank " << k;
         }
       }},
      {"Would you buy this product?",
       [&] {
         auto* yes = PageWidget<QCheckBox>(form, [](const DecodedTag& t) {
           return t.kind == mainform::kKindYesNo && t.index == 1 && t.sub == 1;
         });
         ASSERT_NE(yes, nullptr);
         QTest::mouseClick(yes, Qt::LeftButton);
         EXPECT_TRUE(yes->isChecked());
       }},
      {"Describe the sample in one word:",
       [&] {
         // The text input: one line of ten characters.
         auto* line = PageWidget<QLineEdit>(
             form, [](const DecodedTag& t) { return t.kind == mainform::kKindTextInput; });
         ASSERT_NE(line, nullptr);
         EXPECT_EQ(line->maxLength(), 10);
         QTest::mouseClick(line, Qt::LeftButton);
         QTest::keyClicks(line, QString::fromLatin1(testkit::kTextAnswer));
         EXPECT_EQ(line->text(), QString::fromLatin1(testkit::kTextAnswer));
       }},
  };
  QAction* next = form.Action("Suivante");
  for (const Page& page : pages) {
    SCOPED_TRACE(page.text);
    ASSERT_TRUE(TickUntil(form, [&] { return Shows(form, page.text); }));
    page.answer();
    ASSERT_FALSE(HasFatalFailure());
    ticks_.Advance(testkit::kThinkMilliseconds);
    ASSERT_TRUE(next->isEnabled());
    next->trigger();
  }

  // The run ends; the operator sends the results.
  ASSERT_TRUE(TickUntil(form, [&] { return !dialogs.empty(); }));
  EXPECT_EQ(dialogs, std::vector<QString>{"Test ended"});
  EXPECT_TRUE(script::TaskList().empty());
  const std::string package = folder + "demo_1_1_0000a1b2c3d4e5f6.rpo";
  ASSERT_TRUE(std::filesystem::exists(package)) << Message(0);
  test::ExpectedRow expected = {{"NS", "1"},
                                {"NR", "1"},
                                {"NO", "1"},
                                {"TERMINAL", "0000a1b2c3d4e5f6"},
                                {"TERMNAME", "0000a1b2c3d4e5f6"},
                                {"DATE", "15/03/2024"},
                                {"HEURE", "09:30:00"}};
  expected.insert(expected.end(), test::kDemoAnswers.begin(), test::kDemoAnswers.end());
  test::ExpectPackageRow(test::ReadResultPackage(package), {"param.dat", "guid.txt", "DEMO.pfr"},
                         expected, package);
  EXPECT_TRUE(form.close()) << "nothing runs any more";
}

}  // namespace
}  // namespace vorn::portable
