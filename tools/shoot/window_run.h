#pragma once
// A session package run in the terminal's own window (Ttermform1), page by page, on a
// fake clock: the window's timers are ticked by hand, so that a run takes no real time
// and every screen can be looked at (or grabbed) between two ticks. The package is
// copied into the run's folder first; the results are delivered beside that copy, and
// the settings store and the per-user folders (XDG) live in the same folder, so that a
// run touches nothing of the user's.
//
//   shoot::WindowRun run({package, work_folder, QSize(1280, 1024)});
//   if (!run.Start(&error)) ...;
//   while (run.WaitForPage()) {
//     ... look at run.Form() ...
//     run.AnswerByRule();   // the scripted panelist's answers, shown by the widgets
//     run.Next();           // two seconds on the page, then "Next page"
//   }
//   run.ResultPackage();    // once the run has ended
#include <QImage>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/exchange.h"
#include "platform/clock.h"
#include "platform/ui.h"
#include "portable/qt/client_window.h"

namespace vorn::shoot {

struct RunOptions {
  std::string package;     // the session package (".spo")
  std::string folder;      // the run's own folder (made when missing)
  QSize size{1280, 1024};  // the window's size
};

class WindowRun {
 public:
  explicit WindowRun(RunOptions options);
  ~WindowRun();
  WindowRun(const WindowRun&) = delete;
  WindowRun& operator=(const WindowRun&) = delete;

  // The window shown at its size, the client started on the package; false with
  // `error` when the run cannot start.
  bool Start(std::string* error = nullptr);

  portable::Ttermform1& Form() { return *form_; }
  // The window as it was shown before its command line started the package: the idle
  // screen.
  const QImage& IdleAtStart() const { return idle_at_start_; }
  platform::FakeTickSource& Ticks() { return ticks_; }

  // One round of the window's timers and posted messages, then 50 ms pass.
  void Tick();
  // Ticks until `done` holds (at most `limit` ticks); whether it does.
  bool TickUntil(const std::function<bool()>& done, int limit = 400);

  // Ticks until the next page is on screen (true) or the run has ended (false).
  bool WaitForPage();
  // Pages shown so far (the one on screen included).
  int PagesShown() const { return pages_; }
  // The number of the page the session task sent last (0 when no task runs).
  int32_t SessionPage() const;
  // The page on screen as the task that sent it counts it: a page of the identification
  // before a panelist's session, or of the session; each panelist's runs counted apart
  // (panelist 1, 2, ...).
  struct ShownPage {
    int32_t panelist = 0;
    bool identification = false;
    int32_t page = 0;
  };
  ShownPage Shown() const;
  // The page on screen, answered by the scripted panelist's rule in the page state and
  // built again, so that its widgets show the answers: its check trees open to their
  // ticks, and its recordings running with their marks where the rule has them, half of
  // their time gone, or run to their end (the focus then back where the page put it, as
  // the rule's other answers leave it).
  enum class Recordings { kHalfWay, kToTheirEnd };
  void AnswerByRule(Recordings recordings = Recordings::kHalfWay);
  // A page shown again: what it does not show (a name not chosen, an empty password)
  // answered by the rule and the page built again; what it shows stays.
  void AnswerWhatIsNotShown();
  // The panelist's time on the page so far, in ms; ticks until it is at least `ms`.
  uint32_t TimeOnPage() const;
  void WaitUntilOnPageFor(uint32_t ms);
  // The panelist's time on the page, then the "Next page" command, again a second later
  // while a minimum display time holds the page; false when the page stays (its checks
  // refuse it: see MustAnswerTexts).
  bool Next();

  // "Previous page" after the panelist's time on the page: a click on the page's
  // previous-page button, or the menu command; false when the page stays (it has no such
  // button, or a minimum display time holds it for longer than a run waits).
  enum class Way { kButton, kMenu };
  bool Previous(Way way);

  // The replies the window handed to the session, in order: the session's page they
  // answer and their bytes as they stood in the exchange buffer (the sum at the end).
  struct Reply {
    int32_t page = 0;
    std::vector<uint8_t> bytes;
  };
  const std::vector<Reply>& Replies() const { return replies_; }

  // Dialogs of the run, by title, in order (each is accepted), and the texts of the
  // must-answer warnings.
  const std::vector<QString>& Dialogs() const { return dialogs_; }
  // What the layout check found wrong in those dialogs (CheckDialogLayout).
  const std::vector<std::string>& DialogProblems() const { return dialog_problems_; }
  const std::vector<std::u16string>& MustAnswerTexts() const;
  // The message boxes of the run (recorded, each answered OK).
  const std::vector<platform::RecordingUserInterface::Shown>& Messages() const;
  // The result package the run delivered (empty until the run has ended).
  std::string ResultPackage() const;
  // The copy of the package the run started from.
  const std::string& PackageCopy() const { return package_copy_; }

 private:
  bool OnNewPage() const;
  void TakeReply();
  // `command` (again every second while a minimum display time holds the page) until the
  // page cycle leaves the page.
  bool LeavePage(const std::function<void()>& command);
  void RunRecordings(Recordings recordings);

  RunOptions options_;
  platform::FakeTickSource ticks_{1000, 1};
  platform::FakeWallClock wall_;
  struct Environment;
  std::unique_ptr<Environment> environment_;
  // The page exchange of the run's window, which outlives it.
  link::Exchange exchange_;
  std::unique_ptr<portable::Ttermform1> form_;
  std::string package_copy_;
  std::vector<QString> dialogs_;
  std::vector<Reply> replies_;
  bool reply_taken_ = false;  // the reply waiting in the exchange buffer is in replies_
  std::vector<std::string> dialog_problems_;
  QImage idle_at_start_;
  int pages_ = 0;
  int32_t shown_sequence_ = 0;
  bool on_page_ = false;
};

}  // namespace vorn::shoot
