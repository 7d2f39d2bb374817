#pragma once
// The portable client's main form without its widgets: the start-up (settings from the
// settings store, terminal code, menu texts, command line), the scheduler drive of the
// idle handler and the 50 ms timer, the end of a run, and stopping, pausing and
// closing. The Qt form forwards its events here and implements ClientView.
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/page_channel.h"
#include "core/sessionfile.h"
#include "core/state.h"
#include "link/exchange.h"
#include "portable/client_state.h"
#include "portable/delivery.h"
#include "portable/session_lock.h"
#include "portable/web_mode.h"
#include "script/scheduler.h"

namespace vorn::script {
class tskdat2;
class ScriptCompiler;
}  // namespace vorn::script
namespace vorn::session {
class SessionShared;
}  // namespace vorn::session

namespace vorn::portable {

struct RunParameters;
struct UnpackResult;
struct WebRunOwner;
struct FileRunOwner;

constexpr const char* kPortableKey = "\\Software\\Talvenoriks\\Vorn\\Portable";

// What the command line asks for.
struct CommandLine {
  enum class Kind { kNone, kFile, kWeb };
  Kind kind = Kind::kNone;
  std::string package;    // kFile: the package's full path
  std::string link;       // kWeb: the web link (255 characters at most)
  std::string link_file;  // kWeb: the link file it was read from, if any
  // kWeb: why the one argument could not be looked at, or the link file read (the
  // system's reason); empty when it was, or when nothing has that name.
  std::string unreadable;
  bool html = false;  // kWeb: the HTML variant (a second argument)
  std::string html_argument;
};

// `args` without the program name; a last "/R=" argument (the root folder, which the
// start-up takes) is set aside first. `session_ext` the configured session extension.
CommandLine ParseCommandLine(const std::vector<std::string>& args, const std::string& session_ext);

// Why a command line can start nothing (UTF-8): a web link, given or read from a link
// file, that lacks the server page or "ID=", which is what a mistyped package path
// becomes. Nothing for a usable command line, an empty one included.
std::optional<std::string> CommandLineProblem(const CommandLine& line);

// The session extension the settings store keeps (SessionExt, 15 characters at most;
// empty without one); `store_folder` empty: the user's store. Nothing, with `error`, when
// the store cannot be read.
[[nodiscard]] std::optional<std::string> StoredSessionExt(const std::string& store_folder = {},
                                                          std::string* error = nullptr);

// The open dialog's filter: a second one in front for a configured extension other
// than "spo".
std::string PackageFilter(const std::string& session_ext);

struct ClientPlaces {
  std::string store_folder;  // settings store; empty: the user's
  DeliveryOptions delivery;  // mail password key, SMTP certificates
  std::string web_ca_file;   // certificates the web service is checked against; empty: the system's
};

class PortableClient {
 public:
  // `shared`: the process's shared state, which the client's settings and screen texts
  // live in; `exchange`: the page exchange its runs' tasks send their pages along (the
  // Mailbox). Their owners keep both while the client lives.
  PortableClient(core::SharedState& shared, link::Exchange& exchange, ClientView& view,
                 ClientPlaces places = {});

  ClientState& State() { return state_; }
  core::SharedState& Shared() { return shared_; }
  link::Exchange& Exchange() { return exchange_; }
  // The tasks of the run and the passes that step them.
  script::Scheduler& Scheduler() { return scheduler_; }
  // The values the session tasks of the client's runs share (their answer counts).
  session::SessionShared& Session() { return *session_; }

  // Steps 1 to 10 of the form's show: the menu's start state, the settings, the
  // terminal code and the menu texts. False when no terminal code can be had: the
  // message is shown and the window closed.
  bool FormShow();
  // Steps 11 and 12: the command line. Returns false when it named a web link that
  // lacks the server page or "ID=" (the window is then not placed).
  bool ProcessCommandLine(const std::vector<std::string>& args);

  ~PortableClient();

  // File mode: "Run Session", and a package of the command line (unless a caller set
  // run_session_package in its place).
  void Executer1Click();
  void RunSessionPackage(const std::string& package);
  std::function<void(const std::string& package)> run_session_package;
  // Web mode: the package of a reference code from the service of a link. False when
  // the run did not start (the window is closed where the start says so).
  bool RunWebSession(const std::string& wsdl_location, const std::string& code);
  // In place of RunWebSession when set (tests of the command line).
  std::function<void(const std::string& wsdl_location, const std::string& code)> run_web_session;
  // The end of a web run (PackAndUploadResults with the run's service unless set).
  std::function<void(const std::string& package)> pack_and_upload;

  // Scheduler drive. Idle returns `Done`.
  bool Idle();
  void Timer1Timer();
  // After the inherited page timer.
  void TimerTimer();
  // WM_JUSTSTOPPED. The delivery's outcome (nothing when none was asked for).
  DeliveryOutcome JustStopped();

  // Menu and window.
  void Stopsession1Click();
  DeliveryOutcome Stopsessionandsendresults1Click();
  DeliveryOutcome Packsendresults1Click();
  // "Instructions": the run's instructions (the session file's ".rtf" twin).
  void InstructionsClick();
  // "Number of answers collected".
  void Numbreofanserscollected1Click();
  void StopAllTasks();
  void PauseAllTasks();
  // Returns CanClose.
  bool FormCloseQuery();
  void FormDestroy();

  void SetIdleMenu();
  void SetEndedMenu();
  void SetInterruptedMenu();

  bool html_mode() const { return html_mode_; }

 private:
  // The tasks of a run in file mode (web: the web plan); false when none was started.
  // `order_kept`: a resumed web run's Order is the one the service gave it, kept with it.
  [[nodiscard]] bool StartTasks(bool web, const std::shared_ptr<core::searec>& record,
                                bool order_kept = false);
  void SetCaption(MenuItem item, const std::string& caption_1252);
  void SetMenu(std::initializer_list<MenuItem> enabled, std::initializer_list<MenuItem> disabled);
  // The steps of a web start (RunWebSession), in order. A step's end of the start closes
  // the window: silently (the user stopped it) or saying why (UTF-8); none: it goes on.
  struct StartEnd {
    bool silent = false;
    std::string why;
  };
  using StartStep = std::optional<StartEnd>;
  // The transport and the service of the link (and the upload at the run's end), with the
  // store's web limits; nothing, with `error` (UTF-8), when the store cannot be read.
  const CurlHttpTransport* OpenWebService(const std::string& wsdl_location, std::string* error);
  // The terminal's work folder, made and made current.
  StartStep EnterWebWorkFolder();
  // Results of earlier runs sent, then the package of the reference code fetched.
  StartStep FetchWebPackage(const std::string& code, const CurlHttpTransport& http);
  // The session folder (its lock taken): a paused or interrupted run of this link resumed
  // (ResumeRun), else the package unpacked; the folder recorded as this link's.
  StartStep PrepareWebSessionFolder(const std::string& folder, const WebRunOwner& owner,
                                    bool first_start, UnpackResult& unpacked, bool& fresh);
  // The session folder made current, the terminal's settings and the session read, the
  // package checked for a run.
  StartStep LoadWebSession(const std::string& folder, core::searec& record,
                           const UnpackResult& unpacked, bool fresh, RunParameters& params);
  // A new run's panelist order, from the service.
  StartStep TakeWebPanelistOrder(core::searec& record);
  // The run started: its menu and state; an order beyond the panel stops it at once.
  void BeginWebRun(const core::searec& record, bool has_instructions);
  // The steps of a file-mode start (RunSessionPackage) after the session folder is
  // current; false when the start ends (the user told why, unless he chose it).
  // The session's own settings, and the menu captions they name.
  bool ReadFileSessionSettings(const std::string& folder);
  // The same, a settings file that cannot be read raising EFileFault.
  bool ReadFileSessionSettingsOrRaise(const std::string& folder);
  // param.dat and the session file, checked for a run.
  bool LoadFileSession(const std::string& folder, core::searec& record,
                       const UnpackResult& unpacked, bool fresh, RunParameters& params);
  // The block and repetition of the run: asked when the package offers more than one,
  // those of the run `kept` in the folder (when it is resumed and its record names them)
  // or else the last ones chosen (lastrep.txt) suggested.
  bool ChooseRunBlockAndRepetition(const RunParameters& params,
                                   const std::optional<FileRunOwner>& kept, int32_t& block,
                                   int32_t& repetition);
  // The folder's record of the run about to start (`owner`, with its block and
  // repetition), on the disk before the run; a kept run that a fresh one replaces loses
  // its checkpoint first. False, told, when either cannot be done.
  bool RecordFileRunOwner(const std::string& folder, bool fresh, FileRunOwner owner, int32_t block,
                          int32_t repetition);
  // Stops (kind 2) or pauses (kind 1) every task of a web run and records how.
  void InterruptWebRun(int32_t kind);
  // Every stop of a web run before its end goes here once its message is shown: how the
  // run ended is recorded (StopAllTasks), and a run whose server takes no partial answers
  // ends at once, without an upload.
  void StopWebRun();
  // What the message of a web run stopped before its end says happens next (ASCII).
  std::string WebStopNext() const;
  // The same for a file-mode run: where its answers are kept and how they are sent (UTF-8,
  // the folder in the user's own letters).
  std::string FileStopNext() const;
  // The menu texts of VORNP.INI; empty, or why the file cannot be read (UTF-8).
  [[nodiscard]] std::string SetMenuTexts();
  // A start that cannot go on: told, logged, and the window closed; false.
  bool RefuseStart(const std::string& why);
  void DeleteUnpackedFiles();
  std::string PausedFlagPath() const;

  std::map<MenuItem, std::string> captions_;  // 1252, as last set
  std::unique_ptr<script::ScriptCompiler> compiler_;
  std::unique_ptr<session::SessionShared> session_;
  std::unique_ptr<HttpTransport> transport_;
  std::unique_ptr<ISpoEx> service_;
  core::SharedState& shared_;
  link::Exchange& exchange_;
  ClientView& view_;
  ClientPlaces places_;
  ClientState state_;
  // The session folder of the run in progress, held from its start to its end.
  SessionFolderLock run_lock_;
  bool html_mode_ = false;
  bool timer_enabled_ = true;
  // Last: its tasks use the compiler and the rest of the client until they are gone.
  script::Scheduler scheduler_;
};

// The largest web reply the terminal takes: the settings store's WEBREPLYLIMITMB
// (megabytes) when it holds a positive number, else one that carries a package as large
// as the terminal unpacks (`max_package_bytes`, MAXPACKAGEMB). Nothing, with `error`
// (UTF-8, naming the store's file with the system's reason), when the store is there but
// cannot be read: only a missing key or value gives the default.
[[nodiscard]] std::optional<size_t> WebReplyLimit(const std::string& store_folder,
                                                  int64_t max_package_bytes,
                                                  std::string* error = nullptr);
// How long a web call may receive nothing before it fails: the settings store's
// WEBSTALLSECONDS when it holds a positive number, else 0 (the transport's own 60 s).
// Nothing, with `error`, when the store cannot be read (as above).
[[nodiscard]] std::optional<long> WebStallSeconds(const std::string& store_folder,
                                                  std::string* error = nullptr);

// The nine screen texts of the web run's stop dialog (the last nine of the 45 of `s`):
// the caption, three labels, three choices and the two lines of the confirmation. An
// empty one leaves the dialog's own text.
std::array<std::u16string, 9> StopDialogTexts(const core::SharedState& s);
// The stop dialog's OK with "Stop the session and drop your answers" checked asks
// first (OK and Cancel, warning); false keeps the dialog open.
bool ConfirmDropAnswers(const core::SharedState& s);

// The client's stop of one task (terminal number 0 only): it stops, and the page on
// screen is dropped through the Mailbox's stop signal.
void StopTask(script::tskdat2& task, core::PageChannel& mailbox);
// The client's pause: a running session task whose PAGE statement waits for its reply
// first takes the reply waiting in the Mailbox for that page; then as StopTask.
void PauseTask(script::tskdat2& task, core::PageChannel& mailbox);

}  // namespace vorn::portable
