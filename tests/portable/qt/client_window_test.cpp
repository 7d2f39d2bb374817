// The terminal's main form on screen: its session menu in the idle state, the
// demonstration package from the command line driven to its first page through the
// window's own timers, and a quit asked while the run goes on. Whole runs answered on
// the page's widgets are the end-to-end tests' (tests/portable/e2e/window_run_test.cpp).
#include "portable/qt/client_window.h"
#include "link/exchange.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include <QAction>
#include <QBackingStore>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QTextEdit>

#include "controls/qt/winqt.h"
#include "core/state.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/settings_store.h"
#include "portable/delivery/delivery_fixture.h"
#include "portable/packages/package_fixtures.h"
#include "shoot/layout_check.h"
#include "support/qt_app.h"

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
    ASSERT_TRUE(key->WriteTextUtf8("PORTABLEWORKDIR", client_.WorkDir));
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

  // Closes the window during a run: "Do you really want to quit ?", yes.
  static bool CloseQuitting(Ttermform1& form) {
    form.before_dialog = [](QDialog& dialog) {
      QMetaObject::invokeMethod(
          &dialog, [&dialog] { dialog.accept(); }, Qt::QueuedConnection);
    };
    return form.close();
  }

  platform::FakeTickSource ticks_{1000, 1};
  platform::FakeWallClock wall_{{2024, 3, 15, 9, 30, 0, 0}};
  test::ScopedEnv documents_{"XDG_DOCUMENTS_DIR", root_.Path() + "/docs/"};
  ClientPlaces places_;
};

TEST_F(ClientWindow, StartsIdleWithItsSessionMenu) {
  Ttermform1 form(core::State(), exchange_, places_);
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

// The menu's answer count names the package as the file system has it (UTF-8), in the
// message's own text.
TEST_F(ClientWindow, TheAnswerCountNamesThePackageAsItIsWritten) {
  Ttermform1 form(core::State(), exchange_, places_);
  ASSERT_TRUE(form.StartClient({}));
  form.Client().State().PackagePath =
      "/p/S\xC3\xA9"
      "ance.spo";
  QAction* count = form.ClientAction(MenuItem::kNumbreofanserscollected1);
  count->setEnabled(true);
  count->trigger();
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text.rfind("Session :/p/S\xE9"
                                       "ance.spo\r",
                                       0),
            0u)
      << ui_.messages[0].text;
  form.Client().State().PackagePath.clear();
}

// Instructions the system cannot open or read are told, naming the file and why, never
// shown as a blank window; those read are shown.
TEST_F(ClientWindow, InstructionsThatCannotBeReadAreToldNotShownBlank) {
  Ttermform1 form(core::State(), exchange_, places_);
  ASSERT_TRUE(form.StartClient({}));
  const std::string rtf = root_.Write("work/T/TASTE.RTF", "{\\rtf1 Taste it slowly.}");
  std::vector<std::string> shown;
  form.before_dialog = [&](QDialog& dialog) {
    auto* editor = dialog.findChild<QTextEdit*>(QStringLiteral("editor"));
    shown.push_back(editor ? editor->toPlainText().toStdString() : "<no editor>");
    QMetaObject::invokeMethod(
        &dialog, [&dialog] { dialog.accept(); }, Qt::QueuedConnection);
  };
  for (const platform::FileCall call : {platform::FileCall::kOpen, platform::FileCall::kRead}) {
    SCOPED_TRACE(platform::FileCallName(call));
    ui_.messages.clear();
    platform::FailFileCallForTesting(call, 1, EIO);
    form.ShowInstructions(rtf);
    platform::FailFileCallForTesting(call, 0, 0);
    EXPECT_TRUE(shown.empty());
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0].text_utf8,
              "The instructions \"" + rtf + "\" cannot be read: " + std::strerror(EIO));
  }
  ui_.messages.clear();
  form.ShowInstructions(rtf);
  EXPECT_EQ(shown, std::vector<std::string>{"Taste it slowly."});
  EXPECT_TRUE(ui_.messages.empty());
}

TEST_F(ClientWindow, RunsThePackageOfTheCommandLineAndAsksBeforeQuitting) {
  Ttermform1 form(core::State(), exchange_, places_);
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
  // The package's own settings name no menu texts: the terminal's stay.
  EXPECT_EQ(form.ClientAction(MenuItem::kExitItem)->text(), "&Quit");
  EXPECT_EQ(form.ClientAction(MenuItem::kFileMenu)->text(), "&Action");

  EXPECT_FALSE(form.close());
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(form.Client().Scheduler().Tasks().empty()) << "the run goes on";
  EXPECT_TRUE(form.close());
  EXPECT_EQ(asked, 2);
}

// The program's start: the window is shown titled and with its idle screen in its colour,
// and its first frame is painted before the command line starts the package, so the
// window is never an empty (black) one while the package is unpacked; the package's
// first page follows.
TEST_F(ClientWindow, TheFirstFrameIsTheIdleScreenAndThePackageStartsAfterIt) {
  Ttermform1 form(core::State(), exchange_, places_);
  struct Seen {
    QString title;
    bool idle_screen = false;
    QColor background;
    bool run_started = false;
  };
  auto look = [&] {
    return Seen{form.windowTitle(), form.IdleLabel()->isVisibleTo(&form),
                form.Surface()->autoFillBackground()
                    ? form.Surface()->palette().color(QPalette::Window)
                    : QColor(),
                form.Client().State().RunInProgress != 0};
  };
  std::optional<Seen> shown, first_frame;
  auto* surface = form.Surface();
  surface->OnPaintDone = [&] {
    if (!first_frame) first_frame = look();
  };
  class ShowSpy : public QObject {
   public:
    std::function<void()> on_show;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Show && on_show) on_show();
      return false;
    }
  } spy;
  spy.on_show = [&] {
    if (!shown) shown = look();
  };
  form.installEventFilter(&spy);
  ASSERT_TRUE(form.Open({demo_}));
  for (int i = 0; i < 100 && !form.Client().State().RunInProgress; ++i) {
    QCoreApplication::processEvents();
  }
  const QColor background = controls::WinColorToQColor(core::State().Settings.ColorBackground);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->title, "Vorn portable");
  EXPECT_TRUE(shown->idle_screen);
  EXPECT_EQ(shown->background, background);
  ASSERT_TRUE(first_frame) << "a frame was painted";
  EXPECT_EQ(first_frame->title, "Vorn portable");
  EXPECT_TRUE(first_frame->idle_screen);
  EXPECT_EQ(first_frame->background, background);
  EXPECT_FALSE(first_frame->run_started) << "the package waited for the first frame";
  EXPECT_TRUE(form.Client().State().RunInProgress) << "and started after it";
  ASSERT_TRUE(
      TickUntil(form, [&] { return form.Form().PageCycleState() == link::PageCycle::kPageShown; }));
  EXPECT_TRUE(CloseQuitting(form));
}

// The idle screen keeps the terminal's colour: a run's pages take the run's background
// (here the default, the package's settings name none), and once the run is over the
// idle screen has the colour of the terminal's own settings again.
TEST_F(ClientWindow, AfterARunTheIdleScreenHasItsStartColourAgain) {
  const std::string program = root_.Path() + "/program/";
  root_.Write("program/VORNP.INI", "[COLORS]\r\nBACKGROUND=16777215\r\n");
  core::State().RootDir = program;
  core::State().ProgramDir = program;
  Ttermform1 form(core::State(), exchange_, places_);
  auto colour = [&] { return form.Surface()->palette().color(QPalette::Window); };
  ASSERT_TRUE(form.StartClient({demo_}));
  ASSERT_TRUE(
      TickUntil(form, [&] { return form.Form().PageCycleState() == link::PageCycle::kPageShown; }));
  EXPECT_EQ(colour(), QColor(192, 192, 192)) << "the run's own background";
  form.ClientAction(MenuItem::kStopsession1)->trigger();
  ASSERT_TRUE(TickUntil(form, [&] {
    return form.Client().Scheduler().Tasks().empty() && form.IdleScreenMode() != 0;
  }));
  form.ArrangeTimers();
  EXPECT_EQ(colour(), QColor(255, 255, 255)) << "the terminal's own, as at its start";
  EXPECT_TRUE(form.close());
}

// A start that asks first (the package's run can be resumed) shows its question over the
// maximised window, which stays maximised.
TEST_F(ClientWindow, AStartThatAsksFirstKeepsTheWindowMaximised) {
  // The package's session folder holds what a run left there: its run was started
  // before (a folder that holds nothing is a first start's).
  std::filesystem::create_directories(client_.WorkDir + "demo/");
  std::ofstream(client_.WorkDir + "demo/DEMO.pfr") << "results";
  Ttermform1 form(core::State(), exchange_, places_);
  std::vector<bool> maximised;
  form.before_dialog = [&](QDialog& dialog) {
    maximised.push_back(form.isMaximized());
    QMetaObject::invokeMethod(
        &dialog, [&dialog] { dialog.reject(); }, Qt::QueuedConnection);
  };
  form.show();
  ASSERT_TRUE(form.StartClient({demo_}));
  EXPECT_EQ(maximised, std::vector<bool>{true}) << "the resume question was asked once";
  EXPECT_TRUE(form.isMaximized());
}

// The end-of-run question stands on one line: its label is as wide as its text, not
// the width the buttons under it would give it.
TEST_F(ClientWindow, TheSendResultsQuestionIsNotWrapped) {
  Ttermform1 form(core::State(), exchange_, places_);
  ASSERT_TRUE(form.StartClient({}));
  bool looked = false;
  form.before_dialog = [&](QDialog& dialog) {
    QMetaObject::invokeMethod(
        &dialog,
        [&dialog, &looked] {
          looked = true;
          auto* label = dialog.findChild<QLabel*>();
          ASSERT_NE(label, nullptr);
          EXPECT_EQ(label->text(), "Do you want to send results now ?");
          EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
          EXPECT_LT(label->height(), 2 * label->fontMetrics().lineSpacing());
          dialog.reject();
        },
        Qt::QueuedConnection);
  };
  EXPECT_EQ(form.AskSendResults(), DialogAnswer::kCancel);
  EXPECT_TRUE(looked);
}

// The client's questions and its progress dialog show their titles and texts whole, on
// lines that hold more than punctuation, in dialogs of a fixed size that hold their
// content (no strip of it clipped, no resize handle along the bottom edge).
TEST_F(ClientWindow, ItsDialogsShowTitlesAndTextsWhole) {
  Ttermform1 form(core::State(), exchange_, places_);
  ASSERT_TRUE(form.StartClient({}));
  std::vector<QString> looked;
  form.before_dialog = [&](QDialog& dialog) {
    QMetaObject::invokeMethod(
        &dialog,
        [&dialog, &looked] {
          looked.push_back(dialog.windowTitle());
          for (const std::string& problem : shoot::CheckDialogLayout(dialog)) {
            ADD_FAILURE() << problem;
          }
          dialog.reject();
        },
        Qt::QueuedConnection);
  };
  form.AskSendResults();
  form.ConfirmQuit();
  form.AskResumeOrRestart();
  form.AskStopWebRun();
  EXPECT_EQ(looked, (std::vector<QString>{"Test ended", "Session in progress", "Vorn portable",
                                          "Warning"}));

  Progress& progress = *form.WorkProgress();
  progress.Begin(LongWork::kUnpack, true);
  ticks_.Advance(WindowProgress::kShowAfterMs);
  progress.Report(1, 2);
  QProgressDialog* shown = form.findChild<QProgressDialog*>();
  ASSERT_NE(shown, nullptr);
  ASSERT_TRUE(shown->isVisible());
  for (const std::string& problem : shoot::CheckDialogLayout(*shown)) ADD_FAILURE() << problem;
  progress.CannotStop();
  for (const std::string& problem : shoot::CheckDialogLayout(*shown)) ADD_FAILURE() << problem;
  progress.End();
}

// On a page that waits for the panelist, with nothing on it that moves, every timer of
// the window is stopped; the move out of the page starts the page timer, and the reply
// it sends, the scheduler's pass that takes it.
TEST_F(ClientWindow, NoTimerRunsWhileAPageWaitsForThePanelist) {
  Ttermform1 form(core::State(), exchange_, places_);
  ASSERT_TRUE(form.StartClient({demo_}));
  ASSERT_TRUE(
      TickUntil(form, [&] { return form.Form().PageCycleState() == link::PageCycle::kPageShown; }));
  form.ArrangeTimers();
  EXPECT_FALSE(form.PageTimerActive());
  EXPECT_FALSE(form.ClientTimersActive());

  form.Action("Suivante")->trigger();
  ASSERT_EQ(form.Form().PageCycleState(), link::PageCycle::kEndOfPages);
  form.ArrangeTimers();
  EXPECT_TRUE(form.PageTimerActive());
  EXPECT_EQ(form.PageTimerInterval(), 100);
  for (int i = 0; i < 10 && !exchange_.Mailbox.ReplyReady(); ++i) form.TimerTick();
  ASSERT_TRUE(exchange_.Mailbox.ReplyReady());
  form.ArrangeTimers();
  EXPECT_TRUE(form.ClientTimersActive()) << "a pass for the reply";
  EXPECT_TRUE(CloseQuitting(form));
}

// A session script that loops for ever keeps the window's event loop going: the
// scheduler's passes, run by the window's own zero-delay timer, each end after a slice
// of the script, and what the operator does meanwhile is handled (here: "Stop session",
// which ends the run).
TEST_F(ClientWindow, StaysResponsiveWhileTheSessionScriptLoops) {
  const std::string packages = root_.Path() + "/hostile/";
  ASSERT_TRUE(test::WriteHostilePackages(demo_, packages, 4 << 20));
  Ttermform1 form(core::State(), exchange_, places_);
  ASSERT_TRUE(form.StartClient({packages + "endless_loop.spo"}));
  ASSERT_EQ(form.Client().Scheduler().Tasks().size(), 1u);
  const script::tskdat2& task = *form.Client().Scheduler().Tasks()[0];
  const uint64_t three_slices = task.InstructionsRun + 3 * uint64_t(script::kSliceInstructions);
  for (int i = 0; i < 100 && task.InstructionsRun < three_slices; ++i) {
    QCoreApplication::processEvents();
  }
  EXPECT_GE(task.InstructionsRun, three_slices) << "passes came back while the script loops";
  bool stopped = false;
  QMetaObject::invokeMethod(
      &form,
      [&] {
        form.ClientAction(MenuItem::kStopsession1)->trigger();
        stopped = true;
      },
      Qt::QueuedConnection);
  for (int i = 0; i < 1000 && !form.Client().Scheduler().Tasks().empty(); ++i) {
    QCoreApplication::processEvents();
  }
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(form.Client().Scheduler().Tasks().empty())
      << "the stopped task left at the next pass";
  EXPECT_TRUE(form.ClientAction(MenuItem::kExecuter1)->isEnabled());
  EXPECT_TRUE(form.close());
}

// The form shown at the size it was given while hidden (no resize follows, as on a
// screen without a window manager) has its backing store's memory mapped before its
// first paint, in one call rather than a fault a page.
TEST_F(ClientWindow, AFormShownAtItsSizeHasItsBackingStoreMappedBeforeItsFirstPaint) {
  Ttermform1 form(core::State(), exchange_, places_);
  form.setGeometry(0, 0, 1000, 700);
  form.show();
  ASSERT_NE(form.backingStore(), nullptr);
  const auto* image = dynamic_cast<const QImage*>(form.backingStore()->paintDevice());
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->size(), form.size());
  const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
  const uintptr_t first = reinterpret_cast<uintptr_t>(image->constBits()) & ~(page - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(image->constBits()) + image->sizeInBytes();
  std::vector<unsigned char> resident((end - first + page - 1) / page);
  // NOLINTNEXTLINE(performance-no-int-to-ptr): a page's address, as mincore takes it
  ASSERT_EQ(::mincore(reinterpret_cast<void*>(first), end - first, resident.data()), 0);
  const auto mapped =
      std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1) != 0; });
  EXPECT_EQ(size_t(mapped), resident.size());
  form.hide();
}

// Long work in the window: a wait cursor from its beginning; after half a second a
// modal progress dialog, with Cancel only while the work may stop; Cancel asks it to
// stop; at its end the dialog and the cursor go.
TEST_F(ClientWindow, LongWorkShowsAWaitCursorThenAProgressDialog) {
  Ttermform1 form(core::State(), exchange_, places_);
  auto& progress = static_cast<WindowProgress&>(*form.WorkProgress());
  const struct {
    const char* name;
    LongWork work;
    bool can_stop;
    const char* label;
  } cases[] = {
      {"unpacking", LongWork::kUnpack, true, "Unpacking the session package..."},
      {"the composer of the desktop", LongWork::kMail, false,
       "Sending the answers file by mail..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    progress.Begin(c.work, c.can_stop);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    ticks_.Advance(400);
    EXPECT_TRUE(progress.Report(100, 1000));
    EXPECT_EQ(progress.Dialog(), nullptr) << "nothing made before it is due";
    EXPECT_EQ(form.findChild<QProgressDialog*>(), nullptr);
    ticks_.Advance(100);
    EXPECT_TRUE(progress.Report(250, 1000));
    QProgressDialog* dialog = progress.Dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(dialog->labelText().toStdString(), c.label);
    EXPECT_EQ(dialog->value(), 250);
    EXPECT_EQ(dialog->findChild<QPushButton*>() != nullptr, c.can_stop);
    // What Cancel (or closing the dialog) does.
    dialog->cancel();
    EXPECT_EQ(progress.Report(300, 1000), !c.can_stop);
    progress.CannotStop();
    EXPECT_EQ(dialog->findChild<QPushButton*>(), nullptr);
    EXPECT_TRUE(progress.Report(1000, 1000));
    progress.End();
    EXPECT_EQ(progress.Dialog(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }
  // Work that ends within the half second shows nothing, and work within it that begins
  // after the dialog shows takes its text and its Cancel button.
  progress.Begin(LongWork::kPack, false);
  ticks_.Advance(WindowProgress::kShowAfterMs - 1);
  EXPECT_TRUE(progress.Report(1, 2));
  progress.End();
  EXPECT_EQ(form.findChild<QProgressDialog*>(), nullptr);
  progress.Begin(LongWork::kPack, false);
  ticks_.Advance(WindowProgress::kShowAfterMs);
  EXPECT_TRUE(progress.Report(1, 2));
  progress.Begin(LongWork::kUpload, true);
  ASSERT_NE(progress.Dialog(), nullptr);
  EXPECT_EQ(progress.Dialog()->labelText(), WindowProgress::Label(LongWork::kUpload));
  EXPECT_NE(progress.Dialog()->findChild<QPushButton*>(), nullptr);
  progress.End();
  progress.End();
  EXPECT_EQ(progress.Dialog(), nullptr);
}

}  // namespace
}  // namespace vorn::portable
