#include "autorun/headless_run.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>

#include "core/datafolders.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/sessionfile.h"
#include "core/settings.h"
#include "core/state.h"
#include "core/tables.h"
#include "link/exchange.h"
#include "link/mailbox.h"
#include "link/page_intake.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ui.h"
#include "platform/winpath.h"
#include "portable/archive.h"
#include "portable/client.h"
#include "portable/run_checkpoint.h"
#include "portable/run_owner.h"
#include "portable/run_params.h"
#include "portable/run_start.h"
#include "portable/run_tasks.h"
#include "portable/session_lock.h"
#include "script/compiler.h"
#include "script/scheduler.h"
#include "script/script_files.h"
#include "session/tsksea.h"
#include "session/tsksea_host.h"
#include "support/scripted_panelist.h"

namespace vorn::autorun {

const char* const kResumeRule =
    "A start resumes the run when the session folder (work folder + package name without\n"
    "its extension) holds the session task's checkpoint (checkpoint.0, or status.0 of an\n"
    "earlier build): the client's \"Keep previous answers and continue the session\".\n"
    "Otherwise the package is unpacked afresh into the folder (the client's first start,\n"
    "or \"Erase previous answers\").\n"
    "A folder whose run_owner.txt names another package (by a digest of its bytes), or a\n"
    "web session, is left as it is and the run fails, as the client refuses the start.\n"
    "A resumed run goes on under the block and repetition run_owner.txt records; any other\n"
    "run takes the first block and repetition param.dat allows. Each start records the\n"
    "package, block and repetition there before its run.\n"
    "paused.txt is removed when a run resumes.\n";

const char* const kDumpRule =
    "--dump FOLDER writes every page message and every reply of the run into FOLDER, as\n"
    "the bytes crossed the Mailbox: NNNN.message (the message as the session task handed\n"
    "it over, its 4-byte sum at the end) and NNNN.reply (the terminal's reply to it, its\n"
    "sum at the end; none for a message the terminal refused). NNNN counts the messages\n"
    "from 0001; a later start of the same run goes on after the highest number there.\n"
    "pages.txt there lists the messages in order, one line each: NNNN and the number of\n"
    "the page the session sent, \"i\" before it for a page of the identification that\n"
    "comes before each panelist's session (so a run with --go-back shows every step\n"
    "back).\n";

namespace {

using platform::Cp1252ToUtf8;
using platform::Utf8ToCp1252;

constexpr uint32_t kStartTick = 1000;

// A message's lines, which the terminal's message boxes separate by a CR alone (or CR LF),
// as the lines of a report: separated by line feeds. A lone CR on a terminal would write
// each line over the one before.
std::string ReportLines(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
    } else if (i + 1 >= text.size() || text[i + 1] != '\n') {
      out += '\n';
    }
  }
  return out;
}

// A headless run has nobody to close a message box: every one is recorded, printed by
// the caller, and ends the run.
class HeadlessUserInterface : public platform::UserInterface {
 public:
  int ShowMessage(platform::MessageKind, platform::MessageButtons, const std::string& text,
                  const std::string& title) override {
    return ShowMessageUtf8(platform::MessageKind::kInformation, platform::MessageButtons::kOk,
                           Cp1252ToUtf8(text), Cp1252ToUtf8(title));
  }
  int ShowMessageUtf8(platform::MessageKind, platform::MessageButtons, const std::string& text,
                      const std::string& title) override {
    shown.push_back(ReportLines(title.empty() ? text : title + ": " + text));
    return platform::kResultOk;
  }
  void Beep(unsigned) override {}
  std::vector<std::string> shown;
};

// The client's window at the end of a run: no dialog is ever answered but by refusal (the
// save dialog is not shown: ASKFORDESTINATION is off).
class NoWindow : public portable::ClientView {
 public:
  void SetItemEnabled(portable::MenuItem, bool) override {}
  void SetItemVisible(portable::MenuItem, bool) override {}
  void SetItemCaption(portable::MenuItem, const std::u16string&) override {}
  std::u16string ItemCaption(portable::MenuItem) override { return {}; }
  bool ChoosePackage(const std::string&, std::string&) override { return false; }
  bool ChooseResultFile(std::string&) override { return false; }
  portable::DialogAnswer AskSendResults() override { return portable::DialogAnswer::kCancel; }
  portable::DialogAnswer ConfirmQuit() override { return portable::DialogAnswer::kCancel; }
  portable::StopChoice AskStopWebRun() override { return portable::StopChoice::kClosed; }
  portable::ResumeChoice AskResumeOrRestart() override { return portable::ResumeChoice::kCancel; }
  bool ChooseBlockAndRepetition(portable::BlockRepetition&) override { return false; }
  void ShowInstructions(const std::string&) override {}
  void PostJustStopped() override {}
  void Close() override {}
  void ShowStatus(const std::u16string&) override {}
  void SendCurrentPageAnswers() override {}
  int32_t CurrentPageNo() override { return 0; }
  void SetHtmlMode(bool) override {}
};

// The clocks, the user interface and the shared state of one run; put back afterwards.
class RunEnvironment {
 public:
  RunEnvironment() : ticks(kStartTick, 1), wall(kRunWallClock) {
    ResetAll();
    platform::SetTickSource(&ticks);
    platform::SetWallClock(&wall);
    platform::SetUserInterface(&ui);
  }
  ~RunEnvironment() {
    ResetAll();
    platform::SetUserInterface(nullptr);
    platform::SetWallClock(nullptr);
    platform::SetTickSource(nullptr);
  }
  RunEnvironment(const RunEnvironment&) = delete;
  RunEnvironment& operator=(const RunEnvironment&) = delete;

  platform::FakeTickSource ticks;
  platform::FakeWallClock wall;
  HeadlessUserInterface ui;

 private:
  static void ResetAll() {
    script::ResetScriptRunTimeForTesting();
    core::ResetStateForTesting();
    core::ResetMsClockForTesting();
    core::SetDataFolders({});
  }
};

void RemoveInFolder(const std::string& folder, const char* name) {
  if (auto found = platform::FindInFolder(folder, name)) ::unlink((folder + *found).c_str());
}

class Run {
 public:
  Run(core::SharedState& shared, const Options& options, Report& report)
      : shared_(shared), o_(options), report_(report) {}

  void Execute() {
    panelist_.ticks = &env_.ticks;
    if (o_.debug_log) core::State().DebugEnabled = 1;
    try {
      const bool started = Prepare() && PrepareDump() && StartTasks();
      // A first start that is refused leaves the work folder as it was.
      if (!started && first_start_) {
        std::vector<std::string> written = unpacked_;
        written.push_back(folder_ + portable::kRunOwnerFileName);
        lock_.RemoveFolder(written);
      }
      if (started && Drive() && report_.outcome != Outcome::kPaused) Deliver();
    } catch (const std::exception& e) {
      Fail(MessageUtf8(e));
    }
    report_.messages = env_.ui.shown;
  }

 private:
  // `why` in UTF-8; the debug log keeps it too, as the terminal's logs a stopped run.
  bool Fail(const std::string& why) {
    report_.outcome = Outcome::kFailed;
    report_.error = why;
    core::WriteDebugLogUtf8("autorun: " + why);
    return false;
  }

  // Start-up of the terminal and the client's file-mode preparation of the folder.
  bool Prepare() {
    core::StartUp({});
    link::InitExchangeState(exchange_);
    script::StartScriptRunTime();
    link::ResetPageIntake(shared_, exchange_, panelist_.form);
    core::SharedState& s = shared_;
    s.PortableConfig.TerminalName = o_.terminal_name.substr(0, 80);
    s.PortableConfig.TerminalCode = o_.terminal_code.substr(0, 16);

    const std::string work = platform::WithSlash(o_.work_dir);
    auto folder = portable::SessionFolderFor(work, o_.package);
    if (!folder) return Fail("No session folder can be named after " + o_.package);
    folder_ = *folder;
    report_.session_folder = folder_;
    std::string error;
    const std::optional<bool> checkpoint = portable::FindRunCheckpoint(folder_, &error);
    if (!checkpoint) return Fail(error);
    if (!*checkpoint && !platform::FileExists(o_.package)) {
      return Fail("The session package " + o_.package + " does not exist");
    }
    // One start at a time in a session folder.
    switch (lock_.Take(folder_, &error)) {
      case portable::SessionFolderLock::Outcome::kTaken:
        break;
      case portable::SessionFolderLock::Outcome::kBusy:
        return Fail(portable::SessionRunningMessage(folder_));
      case portable::SessionFolderLock::Outcome::kFailed:
        return Fail(error);
    }
    first_start_ = lock_.FolderEmpty();
    // As the client's start: a run kept in the folder goes on only for its own package.
    std::optional<portable::FileRunStart> owned =
        portable::CheckFileRunOwner(folder_, o_.package, &error);
    if (!owned) return Fail(error);
    // Looked at again under the lock: another start may have ended meanwhile.
    const std::optional<bool> resumed = portable::FindRunCheckpoint(folder_, &error);
    if (!resumed) return Fail(error);
    report_.resumed = *resumed;
    portable::UnpackResult unpack;
    if (report_.resumed) {
      RemoveInFolder(folder_, "paused.txt");
    } else {
      portable::PackageLimits limits;
      limits.max_total_bytes = uint64_t(o_.max_package_bytes);
      unpack = portable::UnpackSessionPackage(unpacked_, folder_, o_.package, limits);
      if (!unpack.ok) return Fail(unpack.error);
      RemoveInFolder(work, "lastrep.txt");
    }
    if (::chdir(folder_.c_str()) != 0) return Fail("Cannot change into " + folder_);
    core::SetDataFolders({folder_});
    // Every run delivers an identifier of its own.
    RemoveInFolder(folder_, portable::kGuidFileName);

    // The session's own settings.
    auto ini = platform::FindInFolder(folder_, "RORERIRI.INI");
    core::ReadTerminalIni(folder_ + (ini ? *ini : std::string("RORERIRI.INI")), 1);
    s.TerminalIniDir = folder_;
    core::ReadUiCaptions();
    if (o_.debug_log) core::State().DebugEnabled = 1;

    params_ = portable::ReadRunParameters(folder_);
    s.FirstPanelistPosition = params_.FirstPanelist;
    s.LastPanelistPosition = params_.LastPanelist;
    session_file_ = Utf8ToCp1252(folder_) + params_.SessionFile;
    record_ = std::make_shared<core::searec>();
    if (!params_.read_error.empty()) return Fail(params_.read_error);
    if (params_.SessionFile.empty() || !core::LoadSessionFile(session_file_, *record_)) {
      // As the terminal: a member the unpacking refused is named with why.
      const std::string why =
          portable::RefusedSessionError(params_.SessionFile, unpack.extract.refused);
      return Fail(why.empty() ? "The session file " + core::ShownFileName(session_file_) +
                                    " cannot be opened"
                              : why);
    }
    if (std::string why = portable::RunParametersError(params_); !why.empty()) return Fail(why);
    if (std::string why = core::SessionCountsError(*record_); !why.empty()) {
      return Fail("The session file " + core::ShownFileName(session_file_) + " cannot run: " + why);
    }
    if (std::string why = portable::SessionStartError(folder_, session_file_, !report_.resumed,
                                                      unpack.extract.refused);
        !why.empty()) {
      return Fail(why);
    }
    // The terminal's setting, which the start of the tasks gives the run's scripts.
    s.PortableConfig.ScriptFileBudget = o_.script_file_budget;
    // No "Block / Rep" dialog: what the client's offers, taken. A resumed run goes on
    // under the block and repetition it was started with; any other takes the first the
    // package allows.
    block_ = params_.FirstBlock;
    repetition_ = params_.FirstRepetition;
    if (report_.resumed && owned->kept &&
        portable::OffersBlockAndRepetition(params_, owned->kept->block, owned->kept->repetition)) {
      block_ = owned->kept->block;
      repetition_ = owned->kept->repetition;
    }
    // On the disk before the run's first checkpoint, as the client's.
    owned->owner.block = block_;
    owned->owner.repetition = repetition_;
    if (!portable::WriteFileRunOwner(folder_, owned->owner, &error)) return Fail(error);
    session_.AnswersThisRun = 0;
    session_.AnswersTotal = core::CountResultRecords(core::StripExtension(session_file_) + ".pfr");
    return true;
  }

  // Numbered files of the messages and replies, after those an earlier start left, and
  // the list of the pages they showed.
  bool PrepareDump() {
    if (o_.dump_dir.empty()) return true;
    const std::string folder = platform::WithSlash(o_.dump_dir);
    std::string error;
    if (!platform::MakeFolders(folder, &error)) return Fail(error);
    int32_t last = 0;
    std::error_code ec_list;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec_list)) {
      const std::string name = entry.path().filename().string();
      int32_t n = 0;
      auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), n);
      if (ec == std::errc() && (std::string_view(end) == ".message")) last = std::max(last, n);
    }
    std::string pages;
    if (platform::FileExists(folder + "pages.txt") &&
        !platform::ReadWholeFile(folder + "pages.txt", pages)) {
      return Fail("Cannot read " + folder + "pages.txt");
    }
    panelist_.exchanged = [this, folder, last, pages](bool message,
                                                      std::span<const uint8_t> bytes) mutable {
      if (message) ++last;
      char name[32];
      std::snprintf(name, sizeof name, "%04d.%s", last, message ? "message" : "reply");
      if (!platform::WriteFileAtomic(folder + name, bytes.data(), bytes.size())) {
        throw VornError("Cannot write " + folder + name);
      }
      if (!message) return;
      std::snprintf(name, sizeof name, "%04d %s\n", last, SessionPage().c_str());
      pages += name;
      if (!platform::WriteFileAtomic(folder + "pages.txt", pages)) {
        throw VornError("Cannot write " + folder + "pages.txt");
      }
    };
    return true;
  }

  // The task whose page is shown: the one that is not held (the session task, or the
  // identification task while a panelist identifies himself); none once the run is over.
  const session::tsksea* ShowingTask() const {
    for (const auto& task : scheduler_.Tasks()) {
      auto* s = dynamic_cast<const session::tsksea*>(task.get());
      if (s && !s->Held && s->Running) return s;
    }
    return nullptr;
  }

  // The page the showing task sent last, as the dump lists it: "i" before the number of
  // an identification page.
  std::string SessionPage() const {
    const session::tsksea* task = ShowingTask();
    if (!task) return "0";
    return (task->MainTask ? "i" : "") + std::to_string(task->CurrentPageNumber);
  }

  // The client's start of the tasks (file mode, web flag 0).
  bool StartTasks() {
    portable::RunTasks run;
    run.session_file = session_file_;
    run.record = record_;
    run.block = block_;
    run.repetition = repetition_;
    run.resume = report_.resumed;
    run.compiler = &compiler_;
    if (!portable::StartRunTasks(shared_, exchange_, session_, scheduler_, run)) {
      return Fail(env_.ui.shown.empty() ? "The session's tasks did not start" : env_.ui.shown[0]);
    }
    panelist_.go_back = o_.go_back;
    panelist_.page_shown = [this] {
      testkit::ScriptedPanelist::PageShown shown;
      if (const session::tsksea* task = ShowingTask()) {
        const session::tsksea* main = task->MainTask ? task->MainTask : task;
        // The session task counts the runs it has ended: one a panelist.
        shown.panelist = main->RunCount;
        shown.identification = task->MainTask != nullptr;
        shown.page = task->CurrentPageNumber;
      }
      return shown;
    };
    return true;
  }

  // The scheduler's passes, with the panelist answering whenever every task waits.
  bool Drive() {
    bool paused = false;
    const auto started = std::chrono::steady_clock::now();
    for (int64_t passes = 0;; ++passes) {
      if (passes >= o_.max_passes) return Fail("The run did not end");
      if (o_.max_seconds > 0 &&
          std::chrono::steady_clock::now() - started > std::chrono::seconds(o_.max_seconds)) {
        return Fail("The run was stopped after " + std::to_string(o_.max_seconds) +
                    " seconds (--max-seconds): its script neither ended nor waited for a page");
      }
      const script::PassOutlook outlook = scheduler_.RunPass();
      if (!env_.ui.shown.empty()) return Fail("The run showed a message: " + env_.ui.shown[0]);
      if (outlook.task_count == 0) break;
      if (outlook.ready) continue;
      if (!outlook.timed && !outlook.awaiting) {
        return Fail("The session's tasks wait for something that never comes");
      }
      if (panelist_.Serve()) {
        report_.pages = panelist_.pages;
        if (o_.on_answer) o_.on_answer(panelist_.pages);
        if (o_.stop_after > 0 && panelist_.pages >= o_.stop_after) {
          PauseAllTasks();
          paused = true;
          continue;
        }
      }
      const double now = core::MsClock();
      if (outlook.timed) {
        if (outlook.wake_at >= now) env_.ticks.Advance(uint32_t(outlook.wake_at - now) + 1);
      } else if (const script::PassOutlook after = scheduler_.Outlook();
                 !after.ready && !after.timed) {
        // Only the panelist's answer lets a task that waits for its reply go on.
        return Fail("The session's tasks wait for a reply that never comes");
      }
    }
    if (!env_.ui.shown.empty()) return Fail("The run showed a message: " + env_.ui.shown[0]);
    if (paused) {
      if (!platform::WriteFileAtomic(folder_ + "paused.txt", std::string_view())) {
        return Fail("Cannot write " + folder_ + "paused.txt");
      }
      report_.outcome = Outcome::kPaused;
    }
    return true;
  }

  void PauseAllTasks() {
    for (auto& t : scheduler_.Tasks()) {
      portable::PauseTask(*t, exchange_.Mailbox);
    }
  }

  // The end of a file-mode run: the terminal's own delivery (no mail: MAILTYPE 0), its
  // package stored into --out. Its report of a package stored is the run's output, not a
  // message; anything else it shows explains why nothing was delivered.
  void Deliver() {
    portable::ClientState client;
    client.WorkDir = platform::WithSlash(o_.work_dir);
    client.PackagePath = o_.package;
    client.RunBlock = block_;
    client.RunRepetition = repetition_;
    core::PortableSettings& config = shared_.PortableConfig;
    config.MailType = 0;
    config.AskForDestination = 0;
    portable::DeliveryOptions options;
    options.store_folder = o_.out_dir.empty() ? o_.work_dir : o_.out_dir;
    NoWindow view;
    const size_t shown = env_.ui.shown.size();
    const portable::DeliveryOutcome out =
        portable::DeliverResults(config, client, view, o_.package, options);
    if (out.kind != portable::DeliveryOutcome::Kind::kStored) {
      // What the terminal showed says why; a mode that mails stores nothing here.
      std::string why = env_.ui.shown.size() > shown ? env_.ui.shown[shown] : out.error;
      if (why.empty()) {
        why = "delivery mode " + std::to_string(client.DeliveryMode) + " stores no package";
      }
      Fail("The results were not delivered: " + why);
      return;
    }
    env_.ui.shown.resize(shown);
    report_.result_package = out.package;
    report_.outcome = Outcome::kFinished;
  }

  core::SharedState& shared_;
  const Options& o_;
  Report& report_;
  // The tasks refer to the page exchange, the compiler, the values they share and the
  // environment: all outlive the scheduler.
  link::Exchange exchange_;
  script::Bcomp compiler_;
  session::SessionShared session_;
  RunEnvironment env_;
  script::Scheduler scheduler_;
  testkit::ScriptedPanelist panelist_{exchange_};
  std::string folder_;
  portable::SessionFolderLock lock_;   // held while the run lasts
  bool first_start_ = false;           // nothing was in the session folder
  std::vector<std::string> unpacked_;  // what its unpacking wrote there
  portable::RunParameters params_;
  std::string session_file_;
  std::shared_ptr<core::searec> record_;
  int32_t block_ = 0, repetition_ = 0;
};

}  // namespace

Report RunSessionPackage(core::SharedState& shared, const Options& given) {
  Report report;
  const std::string cwd = [] {
    char buffer[4096];
    return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
  }();
  // The run changes into its session folder: folders given relative to the caller's
  // folder are made absolute first.
  Options options = given;
  for (std::string* path :
       {&options.package, &options.work_dir, &options.out_dir, &options.dump_dir}) {
    if (!path->empty() && path->front() != '/' && !cwd.empty()) *path = cwd + "/" + *path;
  }
  {
    Run run(shared, options, report);
    run.Execute();
  }
  if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) {
    // The folder the caller was in is gone; the run's outcome stands.
  }
  return report;
}

}  // namespace vorn::autorun
