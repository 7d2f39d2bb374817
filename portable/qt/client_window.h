#pragma once
// The terminal program's main form: the main form on screen (TermFormWindow) with the
// session menu, the 50 ms scheduler timer, the scheduler's drive between window
// messages, the file dialogs and the client's dialogs. The client's model
// (PortableClient) decides; this window shows and asks.
#include <QTimer>
#include <string>
#include <vector>

#include "mainform/qt/termform_window.h"
#include "portable/client.h"
#include "portable/qt/work_progress.h"
#include "script/scheduler.h"

class QAction;
class QDialog;

namespace vorn::portable {

class Ttermform1 : public mainform::TermFormWindow,
                   public ClientView,
                   private script::SchedulerDriver {
  Q_OBJECT

 public:
  // `shared`: the process's shared state, and `exchange`: the page exchange, both handed
  // to the client and the form; their owner keeps them while the window lives.
  Ttermform1(core::SharedState& shared, link::Exchange& exchange, ClientPlaces places = {},
             QWidget* parent = nullptr);
  ~Ttermform1() override;

  PortableClient& Client() { return client_; }

  // The form's show: the main form's start, then the client's (settings, terminal
  // code, menu texts) and the command line `args` (without the program name). False
  // when the program must end at once (no terminal code).
  bool StartClient(const std::vector<std::string>& args);
  // The same in two halves: the starts of the form and of the client, which make the
  // idle screen, its colour and the window's title (false: no terminal code), ...
  bool PrepareClient();
  // ... and the command line, which may unpack and start a package.
  void RunCommandLine(const std::vector<std::string>& args);
  // The window shown, asking for the keyboard: on a screen without a window manager
  // nothing gives it, and the panelist's keys would reach the first page only after a
  // touch.
  void ShowTakingKeyboard();
  // The program's start: the window prepared, then shown, and the command line run
  // once its first frame (the idle screen, never an empty window) is painted. False
  // when the program must end at once.
  bool Open(const std::vector<std::string>& args);

  // One tick of the 50 ms timer; the scheduler pass the drive asked for.
  void Timer1Tick();
  void IdleTick();
  // The main form's page timer, then the client's.
  void TimerTick() override;
  // The page timer's arrangement, then the client's: a scheduler pass when one is due
  // (a task that can go on, or that waited for a time or the mailbox that is now there),
  // Timer1 once for the end of a run, and the idle menu while no task runs.
  void ArrangeTimers() override;
  // For tests: whether a timer of the client waits to run.
  bool ClientTimersActive() const {
    return timer1_.isActive() || idle_.isActive() || wake_.isActive();
  }

  QAction* ClientAction(MenuItem item) const;

  // ---- ClientView ----
  void SetItemEnabled(MenuItem item, bool enabled) override;
  void SetItemVisible(MenuItem item, bool visible) override;
  void SetItemCaption(MenuItem item, const std::u16string& caption) override;
  std::u16string ItemCaption(MenuItem item) override;
  bool ChoosePackage(const std::string& folder, std::string& file_name) override;
  bool ChooseResultFile(std::string& path) override;
  DialogAnswer AskSendResults() override;
  DialogAnswer ConfirmQuit() override;
  StopChoice AskStopWebRun() override;
  ResumeChoice AskResumeOrRestart() override;
  bool ChooseBlockAndRepetition(BlockRepetition& values) override;
  void ShowInstructions(const std::string& rtf_path) override;
  void PostJustStopped() override;
  void Close() override;
  void ShowStatus(const std::u16string& text) override;
  void SendCurrentPageAnswers() override;
  int32_t CurrentPageNo() override;
  void SetHtmlMode(bool on) override;
  Progress* WorkProgress() override { return &progress_; }

  // The dialogs the view opens, for tests: called with each one before it runs
  // modally (a test answers it from here).
  std::function<void(QDialog&)> before_dialog;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void PassFinished(const script::PassOutlook& outlook) override;
  // The pass timers for an outlook: at once when a task is ready, at its time when one
  // waits for a time (an earlier time replaces a later one), none for the mailbox.
  void ArrangePasses(const script::PassOutlook& outlook);
  void MakeSessionMenu();
  // Runs a modal dialog (after before_dialog); returns its result.
  int RunDialog(QDialog& dialog);
  // After a menu command or a start that may have made tasks: drive the scheduler.
  void KickScheduler();

  WindowProgress progress_{this};
  PortableClient client_;
  QTimer timer1_;  // the client's 50 ms timer: once, when a run has no task left
  QTimer idle_;    // a pass as soon as the event loop is free
  QTimer wake_;    // a pass once a waiting task's time has come
  QString open_filter_;
  bool destroyed_ = false;
};

}  // namespace vorn::portable
