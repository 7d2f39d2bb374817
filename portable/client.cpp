#include "portable/client.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "core/appdirs.h"
#include "core/log.h"
#include "core/state.h"
#include "link/exchange.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/settings_store.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "platform/winpath.h"
#include "portable/archive.h"
#include "portable/run_checkpoint.h"
#include "portable/terminal_code.h"
#include "script/compiler.h"
#include "script/scheduler.h"
#include "session/tsksea.h"
#include "session/tsksea_host.h"

namespace vorn::portable {

namespace {

// Every delivery leaves its outcome in the log, besides what the window showed of it.
DeliveryOutcome LogDelivery(DeliveryOutcome outcome) {
  static const char* const kKinds[] = {"nothing delivered", "cancelled", "stored", "mailed",
                                       "failed"};
  std::string line = std::string("delivery: ") + kKinds[size_t(outcome.kind)];
  if (!outcome.package.empty()) line += " " + outcome.package;
  if (!outcome.error.empty()) line += ": " + outcome.error;
  core::WriteDebugLogUtf8(line);
  return outcome;
}

using platform::Cp1252ToUtf16;
using platform::Cp1252ToUtf8;
using platform::SettingsStore;

constexpr size_t kLinkMax = 255;

std::string TextOf(const std::optional<SettingsStore>& key, const char* name) {
  if (!key) return {};
  auto v = key->ReadText(name);
  return v.ok() ? v.value : std::string();
}

std::string SessionExtOf(const std::optional<SettingsStore>& key) {
  return TextOf(key, "SessionExt").substr(0, 15);
}

// A folder setting, read whole in UTF-8: the folders of this computer may be named in
// letters that 1252 lacks (a localized Documents folder, a home folder "/home/Дмитрий").
std::string FolderTextOf(const std::optional<SettingsStore>& key, const char* name) {
  if (!key) return {};
  auto v = key->ReadTextUtf8(name);
  return v.ok() ? v.value : std::string();
}

// A cap given in MB; the default when it is missing or not above 0.
int64_t MegabytesOf(const std::optional<SettingsStore>& key, const char* name, int64_t fallback) {
  if (!key) return fallback;
  auto mb = key->ReadInt32(name);
  return mb.ok() && mb.value > 0 ? int64_t(mb.value) << 20 : fallback;
}

// A folder (UTF-8, this computer's path) as a path with its trailing '/'.
std::string FolderPath(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return platform::WithSlash(path);
}

// The menu texts of the client: the screen text, then VORNP.INI [UI] of the root folder.
struct MenuText {
  MenuItem item;
  int caption;
  const char* key;
};
constexpr MenuText kMenuTexts[] = {
    {MenuItem::kExecuter1, 29, "RUNSESSION"},
    {MenuItem::kStopsession1, 30, "STOPSESSION"},
    {MenuItem::kStopsessionandsendresults1, 32, "STOPSEND"},
    {MenuItem::kPackSendresults1, 31, "PACKSEND"},
    {MenuItem::kNumbreofanserscollected1, 33, "NUMBEROFANSWERS"},
};

// The items of a run, disabled in the idle and ended states.
constexpr std::initializer_list<MenuItem> kRunItems = {
    MenuItem::kStopsession1, MenuItem::kStopsessionandsendresults1,
    MenuItem::kNumbreofanserscollected1, MenuItem::kInstructions};

constexpr int32_t kStopKindPaused = 1;
constexpr int32_t kStopKindStopped = 2;

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& all_args,
                             const std::string& session_ext) {
  CommandLine out;
  std::vector<std::string> args = all_args;
  if (!args.empty() && args.back().rfind("/R=", 0) == 0) args.pop_back();
  if (args.empty()) return out;
  // A name the system cannot look at may be a package or a link file: why is kept, and
  // told unless the argument is a web link itself. A name too long to be a file's names
  // none.
  const std::optional<bool> file =
      args.size() == 1 ? platform::FileThere(args[0]) : std::optional<bool>(false);
  if (!file && errno != ENAMETOOLONG) {
    out.unreadable = "\"" + args[0] + "\" cannot be looked at: " + std::strerror(errno);
  }
  if (file.value_or(false)) {
    std::string folder, name, extension;
    SplitPath(args[0], folder, name, extension);
    extension = platform::AsciiUpperCase(extension);
    if (extension == ".SPO" || extension == "." + platform::AsciiUpperCase(session_ext)) {
      out.kind = CommandLine::Kind::kFile;
      char buffer[4096];
      out.package = args[0];
      if (args[0].front() != '/' && ::getcwd(buffer, sizeof buffer)) {
        out.package = std::string(buffer) + "/" + args[0];
      }
      return out;
    }
    // A link file: its first line is the link. One that cannot be read is told so, never
    // blamed on its contents; one gone since the look is a name nothing has (below).
    std::string text;
    const bool read = platform::ReadWholeFile(args[0], text);
    if (read || !platform::NothingThere(errno)) {
      if (!read) out.unreadable = "\"" + args[0] + "\" cannot be read: " + std::strerror(errno);
      auto lines = SplitLines(text);
      out.kind = CommandLine::Kind::kWeb;
      out.link = lines.empty() ? std::string() : lines[0].substr(0, kLinkMax);
      out.link_file = args[0];
      return out;
    }
  }
  out.kind = CommandLine::Kind::kWeb;
  out.link = args[0];
  if (args.size() > 1) {
    out.html = true;
    out.html_argument = args[1];
  }
  return out;
}

std::optional<std::string> CommandLineProblem(const CommandLine& line) {
  if (line.kind != CommandLine::Kind::kWeb) return std::nullopt;
  const WebLink link = ParseWebLink(line.link);
  if (link.wsdl_location && link.code) return std::nullopt;
  if (!line.unreadable.empty()) return line.unreadable;
  if (!line.link_file.empty()) {
    return "\"" + line.link_file +
           "\" is not a session package (.spo), and its first line is not a web link";
  }
  return "\"" + line.link +
         "\": no such session package or link file, and not a web link (a link to "
         "Dravik.exe or vorn.asp with ID=)";
}

std::optional<std::string> StoredSessionExt(const std::string& store_folder, std::string* error) {
  std::optional<SettingsStore> key;
  if (!SettingsStore::ReadIfPresent(kPortableKey, key, error, store_folder)) return std::nullopt;
  return SessionExtOf(key);
}

std::string PackageFilter(const std::string& session_ext) {
  std::string filter = "Sessions (*.spo)|*.spo";
  if (!session_ext.empty() && platform::AsciiUpperCase(session_ext) != "SPO") {
    filter = "Sessions (*." + session_ext + ")|*." + session_ext + "|" + filter;
  }
  return filter;
}

std::array<std::u16string, 9> StopDialogTexts(const core::SharedState& s) {
  std::array<std::u16string, 9> texts;
  for (size_t i = 0; i < texts.size(); ++i) {
    texts[i] = s.UiCaptions[size_t(core::kCaptionCount - 8) + i];
  }
  return texts;
}

bool ConfirmDropAnswers(const core::SharedState& s) {
  const auto texts = StopDialogTexts(s);
  std::string text = platform::Utf16ToCp1252(texts[7]);
  const std::string second = platform::Utf16ToCp1252(texts[8]);
  if (!second.empty()) text += (text.empty() ? "" : "\r") + second;
  // Our own wording where the screen texts give none.
  if (text.empty()) text = "Your answers will be lost.\rDo you really want to stop the session?";
  std::string title = platform::Utf16ToCp1252(texts[0]);
  if (title.empty()) title = "Warning";
  constexpr uint16_t kOkCancelWarning = 17;
  return core::MessageBoxDlg(text, title, kOkCancelWarning) == platform::kResultOk;
}

void StopTask(script::tskdat2& task, core::PageChannel& mailbox) {
  if (task.TerminalNumber != 0) return;
  task.Running = 0;
  task.Held = 0;
  mailbox.Stop();
}

void PauseTask(script::tskdat2& task, core::PageChannel& mailbox) {
  if (task.TerminalNumber != 0) return;
  auto* session_task = dynamic_cast<session::tsksea*>(&task);
  // Only a reply that is there, and only while the PAGE statement waits for it: a stale
  // buffer would be recorded as the page's answers, and between two pages the reply in
  // the Mailbox was recorded already.
  if (session_task && task.Running && !task.Held &&
      task.TaskState() == script::TaskPhase::kAwaitingReply && mailbox.ReplyReady()) {
    // The reply in the Mailbox belongs to the page the pending PAGE statement sent.
    const double n = std::nearbyint(task.ArgNumbers[1]);
    const int page = n >= 1 && n <= core::searec::kPages ? int(n) : 0;
    const std::string page_file = session_task->SessionRecord && page > 0
                                      ? session_task->SessionRecord->PageFiles(page)
                                      : std::string();
    session_task->Host().ProcessReply(page_file, uint8_t(page), 0);
  }
  StopTask(task, mailbox);
}

PortableClient::PortableClient(core::SharedState& shared, link::Exchange& exchange,
                               ClientView& view, ClientPlaces places)
    : compiler_(std::make_unique<script::Bcomp>()),
      session_(std::make_unique<session::SessionShared>()),
      shared_(shared),
      exchange_(exchange),
      view_(view),
      places_(std::move(places)) {}

PortableClient::~PortableClient() = default;

void PortableClient::SetCaption(MenuItem item, const std::string& caption_1252) {
  captions_[item] = caption_1252;
  view_.SetItemCaption(item, Cp1252ToUtf16(caption_1252));
}

void PortableClient::SetMenu(std::initializer_list<MenuItem> enabled,
                             std::initializer_list<MenuItem> disabled) {
  for (MenuItem item : enabled) view_.SetItemEnabled(item, true);
  for (MenuItem item : disabled) view_.SetItemEnabled(item, false);
}

void PortableClient::SetIdleMenu() {
  SetMenu({MenuItem::kExecuter1, MenuItem::kExitItem, MenuItem::kVersion1}, kRunItems);
}

void PortableClient::SetEndedMenu() {
  SetMenu({MenuItem::kExitItem, MenuItem::kVersion1}, kRunItems);
}

void PortableClient::SetInterruptedMenu() {
  SetMenu({MenuItem::kExitItem, MenuItem::kVersion1},
          {MenuItem::kStopsession1, MenuItem::kPausesession1, MenuItem::kNumbreofanserscollected1,
           MenuItem::kInstructions});
}

bool PortableClient::FormShow() {
  state_.UnpackedFiles.clear();
  core::WriteDebugLog("d\xE9marrage");
  state_.RunInProgress = 0;
  SetMenu({MenuItem::kExecuter1}, kRunItems);
  view_.SetItemVisible(MenuItem::kConnecttovorn1, false);

  core::PortableSettings& config = shared_.PortableConfig;
  // No key gives the built-in values; a key that cannot be read ends the start, told:
  // its folders, destination, name and mail are never replaced by those values unsaid.
  std::optional<SettingsStore> key;
  std::string unreadable;
  if (!SettingsStore::ReadIfPresent(kPortableKey, key, &unreadable, places_.store_folder)) {
    return RefuseStart("The settings store: " + unreadable);
  }

  // Work folder.
  core::WriteDebugLog("registry");
  const std::string work = FolderTextOf(key, "PORTABLEWORKDIR");
  state_.WorkDir = FolderPath(work.empty() ? DefaultWorkFolder() : work);
  core::WriteDebugLog("creation reps");
  // A folder that cannot be made is reported when a run needs it.
  (void)platform::MakeFolders(state_.WorkDir);

  // Destination.
  core::WriteDebugLog("re-registry");
  config.AskForDestination = 0;
  if (key) {
    if (auto ask = key->ReadInt32("ASKFORDESTINATION"); ask.ok()) {
      config.AskForDestination = ask.value == 0 ? 1 : 0;
    }
  }
  const std::string destination = FolderTextOf(key, "PORTABLEDESTDIR");
  config.DestinationFolder =
      destination.empty() ? DefaultDestinationFolder() + "/" : core::ExpandEnvPath(destination);

  // Terminal code and name.
  core::WriteDebugLog("re-re-registry");
  std::string code = TextOf(key, "TERMINALCODE");
  core::WriteDebugLog("gettermcode");
  if (code.empty()) code = MakeTerminalCode();
  if (code.empty()) {
    ShowMsgDialog("Unable to get a valid terminal code", kPortableCaption);
    view_.Close();
    return false;
  }
  config.TerminalCode = code.substr(0, 16);
  core::WriteDebugLog("re-re-re-registry");
  const std::string name = TextOf(key, "TERMINALNAME");
  config.TerminalName = (name.empty() ? config.TerminalCode : name).substr(0, 80);
  if (auto writable = SettingsStore::Open(kPortableKey, SettingsStore::Mode::kReadWrite, nullptr,
                                          places_.store_folder)) {
    // A store that cannot keep it gives a new code next time, as when none was kept.
    (void)writable->WriteText("TERMINALCODE", config.TerminalCode);
  }

  // Mail.
  config.SmtpPort = 25;
  if (key) {
    config.SmtpServer = TextOf(key, "SMTPSERVER");
    auto mail_type = key->ReadInt32("MAILTYPE");
    config.MailType = mail_type.ok() ? mail_type.value : 0;
    auto port = key->ReadInt32("SMTPPORT");
    config.SmtpPort = port.ok() ? port.value : 25;
    config.SmtpId = TextOf(key, "SMTPID");
    config.SmtpEmail = TextOf(key, "SMTPEMAIL");
    config.MapiUser = TextOf(key, "MAPIUSER");
    config.MapiEmail = TextOf(key, "MAPIEMAIL");
    // Kept in its protected form; opened only to send a mail.
    config.OutlookPass = TextOf(key, "Outlookpass");
    config.SessionExt = SessionExtOf(key);
  }

  config.MaxPackageBytes = MegabytesOf(key, "MAXPACKAGEMB", core::kDefaultMaxPackageBytes);
  config.ScriptFileBudget = MegabytesOf(key, "SCRIPTFILEMB", core::kDefaultScriptFileBudget);

  core::WriteDebugLog("fin registry");
  if (config.MailType == 0 && !config.DestinationFolder.empty()) {
    config.DestinationFolder = FolderPath(config.DestinationFolder);
    // A folder that cannot be made is reported when a package is delivered into it.
    (void)platform::MakeFolders(config.DestinationFolder);
  }

  core::WriteDebugLog("etape finale");
  if (std::string why = SetMenuTexts(); !why.empty()) return RefuseStart(why);
  view_.SetItemVisible(MenuItem::kPausesession1, false);
  state_.PackagePath.clear();
  return true;
}

bool PortableClient::RefuseStart(const std::string& why) {
  core::WriteDebugLogUtf8(why);
  ShowMsgDialogUtf8(why, kPortableCaption);
  view_.Close();
  return false;
}

std::string PortableClient::SetMenuTexts() {
  const core::SharedState& s = shared_;
  std::string why;
  const auto ini = platform::ProfileFile::Load(Cp1252ToUtf8(s.RootDir) + "VORNP.INI", &why);
  if (!ini) return "The settings file " + why;
  for (const MenuText& m : kMenuTexts) {
    const std::string current = platform::Utf16ToCp1252(s.UiCaptions[size_t(m.caption)]);
    SetCaption(m.item, ini->GetString("UI", m.key, current, 81));
  }
  return {};
}

bool PortableClient::ProcessCommandLine(const std::vector<std::string>& args) {
  core::WriteDebugLog("traitement parametres");
  CommandLine line = ParseCommandLine(args, shared_.PortableConfig.SessionExt);
  if (line.kind == CommandLine::Kind::kNone) return true;
  if (line.kind == CommandLine::Kind::kFile) {
    char buffer[4096];
    const std::string cwd = ::getcwd(buffer, sizeof buffer) ? buffer : "";
    if (run_session_package) {
      run_session_package(line.package);
    } else {
      RunSessionPackage(line.package);
    }
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) {
      // The folder of the start is gone; the run goes on from the session folder.
    }
    return true;
  }
  state_.WebMode = 1;
  html_mode_ = line.html;
  view_.SetHtmlMode(line.html);
  if (line.html) core::WriteDebugLog("genhtml session:" + line.html_argument);
  WebLink link = ParseWebLink(line.link);
  if (!link.wsdl_location || !link.code) return false;
  core::WriteDebugLog("avant execution");
  if (run_web_session) {
    run_web_session(*link.wsdl_location, *link.code);
  } else {
    RunWebSession(*link.wsdl_location, *link.code);
  }
  for (MenuItem item :
       {MenuItem::kExecuter1, MenuItem::kStopsessionandsendresults1, MenuItem::kPackSendresults1}) {
    view_.SetItemVisible(item, false);
  }
  return true;
}

bool PortableClient::Idle() {
  if (!scheduler_.Tasks().empty()) {
    scheduler_.Run();
    return false;
  }
  SetMenu({}, kRunItems);
  return true;
}

void PortableClient::Timer1Timer() {
  if (!timer_enabled_) return;
  if (!scheduler_.Tasks().empty()) {
    scheduler_.Run();
  } else if (state_.RunInProgress) {
    state_.RunInProgress = 0;
    core::WriteDebugLog("session is finished");
    view_.PostJustStopped();
  }
}

void PortableClient::TimerTimer() {
  if (scheduler_.Tasks().empty()) SetIdleMenu();
}

DeliveryOutcome PortableClient::JustStopped() {
  // The run's folder is free again once its results are delivered.
  const SessionFolderLock ended = std::move(run_lock_);
  if (state_.WebMode) {
    if (pack_and_upload) pack_and_upload(state_.PackagePath);
    return {};
  }
  switch (view_.AskSendResults()) {
    case DialogAnswer::kOk:
      return LogDelivery(DeliverResults(shared_.PortableConfig, state_, view_, state_.PackagePath,
                                        places_.delivery));
    case DialogAnswer::kCancel:
      ShowMsgDialogUtf8("To send results later select Action | send results\rand choose file : \r" +
                            state_.PackagePath,
                        kClientCaption);
      break;
    case DialogAnswer::kOther:
      break;
  }
  return {};
}

void PortableClient::Stopsession1Click() {
  state_.RunInProgress = 0;
  for (auto& task : scheduler_.Tasks()) StopTask(*task, exchange_.Mailbox);
  run_lock_.Release();
  SetIdleMenu();
}

DeliveryOutcome PortableClient::Stopsessionandsendresults1Click() {
  // Held until the results are delivered.
  const SessionFolderLock ended = std::move(run_lock_);
  Stopsession1Click();
  // The stopped tasks leave the list at the scheduler's next pass.
  for (int pass = 0; !scheduler_.Tasks().empty() && pass < 1000; ++pass) scheduler_.Run();
  state_.RunInProgress = 0;
  DeliveryOutcome outcome = LogDelivery(
      DeliverResults(shared_.PortableConfig, state_, view_, state_.PackagePath, places_.delivery));
  SetEndedMenu();
  return outcome;
}

DeliveryOutcome PortableClient::Packsendresults1Click() {
  return LogDelivery(
      portable::Packsendresults1Click(shared_.PortableConfig, state_, view_, places_.delivery));
}

void PortableClient::InterruptWebRun(int32_t kind) {
  state_.StopKind = kind;
  if (!state_.SendPartialAnswer) state_.RunInProgress = 0;
  state_.StopPhase = 0;
  for (auto& t : scheduler_.Tasks()) {
    const bool running = t->Running && !t->Held;
    if (auto* task = dynamic_cast<session::tsksea*>(t.get()); task && running) {
      if (task->MainTask) state_.StopPhase = 1;
      state_.StopPage = task->CurrentPageNumber;
      state_.StopSubPage = view_.CurrentPageNo();
    }
    if (kind == kStopKindPaused) {
      PauseTask(*t, exchange_.Mailbox);
    } else {
      StopTask(*t, exchange_.Mailbox);
    }
  }
  SetInterruptedMenu();
}

void PortableClient::InstructionsClick() {
  std::string folder, name, extension;
  SplitPath(state_.SessionPath, folder, name, extension);
  // Found as the start found them, without case: a package may hold TASTE.RTF.
  std::optional<std::string> rtf;
  if (!platform::LookInFolder(folder, platform::Utf8ToCp1252(name) + ".rtf", rtf)) {
    ShowMsgDialogUtf8("The instructions \"" + folder + name +
                          ".rtf\" cannot be looked at: " + std::strerror(errno),
                      kClientCaption);
    return;
  }
  view_.ShowInstructions(folder + rtf.value_or(name + ".rtf"));
}

void PortableClient::Numbreofanserscollected1Click() {
  const session::SessionShared& g = *session_;
  ShowAnswerCount(platform::Utf8ToCp1252(state_.PackagePath), g.AnswersThisRun, g.AnswersTotal);
}

void PortableClient::StopAllTasks() {
  InterruptWebRun(kStopKindStopped);
  core::WriteDebugLog("session is stopped");
}

std::string PortableClient::FileStopNext() const {
  auto folder = SessionFolderFor(state_.WorkDir, state_.PackagePath);
  return "The session stops. The answers given so far are kept in the session folder:\r" +
         folder.value_or(state_.WorkDir) +
         "\rTo send them select Action | send results and choose file : \r" + state_.PackagePath +
         "\rTo go on, mend what the message names, then start the session again and keep the "
         "previous answers.";
}

std::string PortableClient::WebStopNext() const {
  // A web run stopped is not resumed: its answers go now or never.
  return state_.SendPartialAnswer
             ? "The session is stopped. The answers given so far are sent to the server."
             : "The session is stopped. The server takes no partial answers: the answers given "
               "so far are not sent.";
}

void PortableClient::StopWebRun() {
  StopAllTasks();
  if (!state_.SendPartialAnswer) view_.Close();
}

std::string PortableClient::PausedFlagPath() const {
  auto folder = WebRunFolder(state_);
  return folder ? *folder + kPausedFileName : std::string();
}

void PortableClient::PauseAllTasks() {
  view_.SendCurrentPageAnswers();
  InterruptWebRun(kStopKindPaused);
  const std::string flag = PausedFlagPath();
  if (flag.empty() || !platform::WriteFileAtomic(flag, std::string_view())) {
    core::WriteDebugLog("cannot write paused.txt");
  }
}

void PortableClient::DeleteUnpackedFiles() {
  for (const std::string& file : state_.UnpackedFiles) platform::RemoveFile(file);
}

bool PortableClient::FormCloseQuery() {
  if (!state_.WebMode) {
    return scheduler_.Tasks().empty() || view_.ConfirmQuit() == DialogAnswer::kOk;
  }
  bool can_close = true;
  // A run already stopped or paused has nothing left to ask about.
  if (!scheduler_.Tasks().empty() && state_.StopKind == 0) {
    if (html_mode_) {
      core::WriteDebugLog(state_.SendPartialAnswer ? "send partial" : "do not send partial");
      can_close = !state_.SendPartialAnswer;
      core::WriteDebugLog("stopping session");
      StopAllTasks();
    } else {
      switch (view_.AskStopWebRun()) {
        case StopChoice::kClosed:
        case StopChoice::kReturn:
          can_close = false;
          break;
        case StopChoice::kPause:
          PauseAllTasks();
          can_close = !state_.SendPartialAnswer;
          break;
        case StopChoice::kStop:
          StopAllTasks();
          can_close = !state_.SendPartialAnswer;
          break;
      }
    }
  }
  core::WriteDebugLog("continuing");
  if (!can_close) {
    core::WriteDebugLog("can't close");
    return false;
  }
  core::WriteDebugLog("deleting files");
  // A paused run, and results the server has not confirmed, keep the session folder.
  auto folder = WebRunFolder(state_);
  // A file the system cannot tell of keeps the folder too.
  std::optional<std::string> paused;
  const bool keep = state_.ResultsUnsent ||
                    (folder && (!platform::LookInFolder(*folder, kPausedFileName, paused) ||
                                paused || FindUnsentResults(*folder).value_or(true)));
  if (!keep) {
    // A run this start began is over (stopped, or its results delivered): its checkpoint
    // goes first, so that a folder left half emptied is never resumed; one that stays
    // keeps the whole folder. A start that failed before its run began leaves the
    // folder's checkpoint to the next start.
    if (folder && !state_.PackagePath.empty() && !RemoveRunCheckpoint(*folder)) {
      core::WriteDebugLog("checkpoint not removed, session folder kept");
      return true;
    }
    DeleteUnpackedFiles();
  }
  return true;
}

void PortableClient::FormDestroy() {
  timer_enabled_ = false;
  run_lock_.Release();
  state_.UnpackedFiles.clear();
}

}  // namespace vorn::portable
