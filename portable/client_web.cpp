// Web mode: a run whose package comes from the session server for a reference code,
// and whose results go back to it.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "core/appdirs.h"
#include "core/datafolders.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/state.h"
#include "core/tables.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/scope_guard.h"
#include "platform/settings_store.h"
#include "platform/ui.h"
#include "platform/winpath.h"
#include "portable/archive.h"
#include "portable/client.h"
#include "portable/run_checkpoint.h"
#include "portable/run_owner.h"
#include "portable/run_params.h"
#include "portable/run_start.h"
#include "portable/session_lock.h"
#include "portable/terminal_code.h"
#include "session/sessionbuiltins.h"
#include "session/tsksea.h"

namespace vorn::portable {

namespace {

using platform::Cp1252ToUtf8;
using platform::SettingsStore;
using platform::Utf8ToCp1252;

// The portable key for a web setting: true, with `key` empty when the store has none (the
// setting's default stands); false, with `error`, when the key is there but cannot be
// read, which is never taken for a missing one.
bool ReadWebSettingsKey(const std::string& store_folder, std::optional<SettingsStore>& key,
                        std::string* error) {
  std::string why;
  if (SettingsStore::ReadIfPresent(kPortableKey, key, &why, store_folder)) return true;
  if (error) *error = "The settings store: " + why;
  return false;
}

}  // namespace

std::optional<size_t> WebReplyLimit(const std::string& store_folder, int64_t max_package_bytes,
                                    std::string* error) {
  std::optional<SettingsStore> key;
  if (!ReadWebSettingsKey(store_folder, key, error)) return std::nullopt;
  if (key) {
    auto megabytes = key->ReadInt32("WEBREPLYLIMITMB");
    if (megabytes.ok() && megabytes.value > 0) return size_t(megabytes.value) << 20;
  }
  return ReplyLimitFor(uint64_t(std::max<int64_t>(max_package_bytes, 0)));
}

std::optional<long> WebStallSeconds(const std::string& store_folder, std::string* error) {
  std::optional<SettingsStore> key;
  if (!ReadWebSettingsKey(store_folder, key, error)) return std::nullopt;
  if (key) {
    auto seconds = key->ReadInt32("WEBSTALLSECONDS");
    if (seconds.ok() && seconds.value > 0) return seconds.value;
  }
  return 0;
}

const CurlHttpTransport* PortableClient::OpenWebService(const std::string& wsdl_location,
                                                        std::string* error) {
  const std::optional<size_t> reply_limit =
      WebReplyLimit(places_.store_folder, shared_.PortableConfig.MaxPackageBytes, error);
  if (!reply_limit) return nullptr;
  const std::optional<long> stall_seconds = WebStallSeconds(places_.store_folder, error);
  if (!stall_seconds) return nullptr;
  auto transport =
      std::make_unique<CurlHttpTransport>(places_.web_ca_file, *reply_limit, *stall_seconds);
  const CurlHttpTransport& http = *transport;
  transport_ = std::move(transport);
  service_ = std::make_unique<ISpoEx>(*transport_, wsdl_location);
  service_->SetProgress(view_.WorkProgress());
  if (!pack_and_upload) {
    pack_and_upload = [this](const std::string& package) {
      PackAndUploadResults(shared_, state_, view_, *service_, package, GetLocalIpAddress());
    };
  }
  return &http;
}

PortableClient::StartStep PortableClient::EnterWebWorkFolder() {
  if (!html_mode_) {
    state_.WorkDir = platform::WithSlash(core::GetAppDataDir(true, "Vorn Portable", true));
  }
  // The change of folder below reports a folder that cannot be made.
  (void)platform::MakeFolders(state_.WorkDir);
  if (::chdir(state_.WorkDir.c_str()) != 0) {
    return StartEnd{
        false, "The work folder " + state_.WorkDir + " cannot be used: " + std::strerror(errno)};
  }
  // For the operator only.
  (void)platform::WriteFileAtomic(state_.WorkDir + "processid.txt",
                                  std::to_string(::getpid()) + "\r\n");
  core::WriteDebugLogUtf8(core::GetWorkDir());
  core::WriteDebugLogUtf8(GetPortableBaseFolder());
  core::WriteDebugLogUtf8("workdir=" + state_.WorkDir);
  return std::nullopt;
}

PortableClient::StartStep PortableClient::FetchWebPackage(const std::string& code,
                                                          const CurlHttpTransport& http) {
  core::WriteDebugLog("sess=" + code);
  state_.PackagePath.clear();
  const std::string address = GetLocalIpAddress();
  // Results of earlier runs that their server did not confirm go first.
  SendUnsentResults(state_.WorkDir, *transport_, address, view_.WorkProgress());
  core::WriteDebugLog("avant getspoattachment");

  std::string fetch_error;
  if (FetchSessionPackage(state_, *service_, code, address, &fetch_error)) return std::nullopt;
  // Stopped by the user: the window closes without blaming the link. A package larger
  // than the terminal takes is no wrong code: the technician is told which limit it
  // passed and which setting raises it.
  // A server refused for its certificate or name is no wrong code either: the check
  // that failed is named.
  // Only the server's own answer that it has no package for the code blames the
  // link; a server that cannot be reached, fails or does not answer is told as such.
  if (fetch_error == kStoppedByUser) return StartEnd{true, {}};
  if (fetch_error == kNoPackageForCode) {
    return StartEnd{false, "Invalid test number or session already answered"};
  }
  if (http.last_reply_too_large()) {
    return StartEnd{false, "The session package is larger than the " +
                               std::to_string(http.reply_limit() >> 20) +
                               " MB the terminal takes from the server (setting WEBREPLYLIMITMB)"};
  }
  if (http.last_peer_refused()) return StartEnd{false, fetch_error};
  return StartEnd{false, "The session package cannot be obtained from the server: " + fetch_error};
}

PortableClient::StartStep PortableClient::PrepareWebSessionFolder(const std::string& folder,
                                                                  const WebRunOwner& owner,
                                                                  bool first_start,
                                                                  UnpackResult& unpacked,
                                                                  bool& fresh) {
  // What the folder holds decides whether its answers are unpacked over: a file the
  // system cannot tell of stops the start, told, and is never taken for none.
  std::optional<std::string> paused;
  std::optional<bool> checkpoint = false, unsent = false;
  std::string looked;
  if (!first_start) {
    if (!platform::LookInFolder(folder, kPausedFileName, paused)) {
      return StartEnd{false, "\"" + folder + kPausedFileName +
                                 "\" cannot be looked at: " + std::strerror(errno)};
    }
    checkpoint = FindRunCheckpoint(folder, &looked);
    if (checkpoint) unsent = FindUnsentResults(folder, &looked);
    if (!checkpoint || !unsent) return StartEnd{false, looked};
  }
  if (paused || *checkpoint) {
    // A run to go on with is resumed only by the link it belongs to; a folder from
    // before runs recorded their owner was given to this link by its package.
    if (const RunOwnerRecord record = ReadRunOwner(folder);
        record.present && record.owner != owner) {
      return StartEnd{false, RunHeldByAnotherMessage(folder, record.owner)};
    }
  }
  // A first start unpacks, and so does a folder with nothing to go on with.
  bool unpack = first_start;
  if (!first_start) {
    if (paused) {
      state_.ResumeRun = 1;
    } else if (*unsent) {
      // Unpacking again would replace the results the server has not taken yet.
      return StartEnd{
          false,
          "The results of its last run have not been sent yet; they are kept in:\r" + folder};
    } else if (*checkpoint) {
      // A run interrupted without a pause (the process killed, the power cut): its
      // accepted answers are in the folder's results table, and unpacking again would
      // replace it. It goes on where its checkpoint stands, as a paused run does.
      state_.ResumeRun = 1;
      core::WriteDebugLogUtf8("interrupted run resumed from its checkpoint: " + folder);
    } else {
      unpack = true;
    }
  }
  // From here on the folder's run is this link's; a run that goes on keeps the order the
  // service gave it.
  const int32_t order = state_.ResumeRun ? ReadRunOwner(folder).order : 0;
  if (std::string why; !WriteRunOwner(folder, owner, order, &why)) {
    return StartEnd{false, why};
  }
  if (paused) platform::RemoveFile(folder + *paused);
  if (unpack) {
    unpacked = UnpackSessionPackage(state_.UnpackedFiles, folder, state_.WebPackage, {},
                                    view_.WorkProgress());
    fresh = true;
  }
  // The user stopped it: nothing starts, and the folder is as it was.
  if (unpacked.stopped) return StartEnd{true, {}};
  if (unpack && !unpacked.ok) return StartEnd{false, unpacked.error};
  core::WriteDebugLog(
      "d\xE9"
      "comprim\xE9");
  return std::nullopt;
}

PortableClient::StartStep PortableClient::LoadWebSession(const std::string& folder,
                                                         core::searec& record,
                                                         const UnpackResult& unpacked, bool fresh,
                                                         RunParameters& params) {
  core::SharedState& shared = shared_;
  if (::chdir(folder.c_str()) != 0) {
    return StartEnd{false,
                    "The session folder " + folder + " cannot be used: " + std::strerror(errno)};
  }
  core::SetDataFolders({folder});
  if (auto guid = platform::FindInFolder(folder, kGuidFileName)) {
    platform::RemoveFile(folder + *guid);
  }
  core::WriteDebugLog(
      "s\xE9"
      "ance cr\xE9\xE9"
      "e");
  auto ini = platform::FindInFolder(folder, "RORERIRI.INI");
  // A settings file that cannot be read ends the start: the session never runs with the
  // defaults in place of its settings.
  try {
    core::ReadTerminalIni(folder + (ini ? *ini : std::string("RORERIRI.INI")), 1);
    shared.TerminalIniDir = folder;
    core::ReadUiCaptions();
  } catch (const EFileFault& e) {
    return StartEnd{false, e.Utf8()};
  }
  core::WriteDebugLog(
      "polices initialis\xE9"
      "es");
  SessionMenuTexts texts;
  std::string error;
  if (!ReadSessionTerminalIni(shared, folder, texts, &error)) return StartEnd{false, error};
  core::WriteDebugLog("option lues");

  params = ReadRunParameters(folder);
  // A number too large for its field is not taken for 0 (line 1: the service's order).
  if (std::string why = TooLargeNumberError(params, {1, 2, 4, 6}); !why.empty()) {
    return StartEnd{false, why};
  }
  shared.FirstPanelistPosition = params.FirstPanelist;
  state_.Order = params.FirstPanelist;
  shared.LastPanelistPosition = params.LastPanelist;
  state_.RunRepetition = params.LastRepetition;
  state_.RunBlock = params.LastBlock;
  core::WriteDebugLog("param lus");
  const std::string session_file = Utf8ToCp1252(folder) + params.SessionFile;
  if (params.SessionFile.empty() || !core::LoadSessionFile(session_file, record)) {
    // A member the unpacking refused (encrypted, damaged) is named with why.
    const std::string why = RefusedSessionError(params.SessionFile, unpacked.extract.refused);
    return StartEnd{
        false,
        why.empty() ? "The session file " + Cp1252ToUtf8(session_file) + " cannot be opened" : why};
  }
  core::WriteDebugLog(
      "s\xE9"
      "ance lue");
  // A package whose script or results table cannot serve a run is refused before the
  // service gives it an order.
  if (std::string why = SessionStartError(folder, session_file, fresh, unpacked.extract.refused);
      !why.empty()) {
    return StartEnd{false, why};
  }
  return std::nullopt;
}

PortableClient::StartStep PortableClient::TakeWebPanelistOrder(core::searec& record) {
  core::SharedState& shared = shared_;
  int32_t order = 0;
  if (std::string error; !service_->getnextorder(state_.JID, order, error)) {
    core::WriteDebugLogUtf8(error);
    if (error == kStoppedByUser) return StartEnd{true, {}};
    return StartEnd{false, "No panelist order can be obtained from the server: " + error};
  }
  state_.Order = order;
  if (order < 1) {
    return StartEnd{false,
                    "The server gives this session no panelist order (getnextorder answered " +
                        std::to_string(order) + ")"};
  }
  if (shared.FirstPanelistPosition == 0) {
    shared.FirstPanelistPosition = order;
    shared.LastPanelistPosition = order;
  } else if (!record.HasIdentificationPages() && record.IdentificationSessionFile().empty()) {
    record.SetPanelTableName("");
  }
  core::WriteDebugLog("getnextorder obtenu");
  return std::nullopt;
}

// The steps of a web start, in order: the service, the work folder, the package, the
// session folder (held by its lock; unpacked or resumed), the session and its settings,
// the panelist's order, the tasks. A step that ends the start closes the window, saying
// why unless the user stopped it; a first start refused leaves no folder behind.
bool PortableClient::RunWebSession(const std::string& wsdl_location, const std::string& code) {
  // A start that cannot go on says why (UTF-8) before the window closes.
  auto refuse = [this](const std::string& why) {
    ShowMsgDialogUtf8("Unable to start the session\r" + why, kClientCaption);
    view_.Close();
    return false;
  };
  // A store that cannot be read ends the start, told: its limits are never replaced by
  // the defaults unsaid.
  std::string unreadable;
  const CurlHttpTransport* opened = OpenWebService(wsdl_location, &unreadable);
  if (!opened) return refuse(unreadable);
  const CurlHttpTransport& http = *opened;
  auto end = [&](const StartEnd& ended) {
    if (!ended.silent) return refuse(ended.why);
    view_.Close();
    return false;
  };
  try {
    if (StartStep ended = EnterWebWorkFolder()) return end(*ended);
    if (StartStep ended = FetchWebPackage(code, http)) return end(*ended);
    const std::string folder = state_.WebFolder;
    const WebRunOwner owner{wsdl_location, state_.sponame, code};
    state_.ResumeRun = 0;
    // One start at a time in a session folder, held until the run ends.
    SessionFolderLock lock;
    std::string lock_error;
    if (const auto taken = lock.Take(folder, &lock_error);
        taken != SessionFolderLock::Outcome::kTaken) {
      return refuse(taken == SessionFolderLock::Outcome::kBusy ? SessionRunningMessage(folder)
                                                               : lock_error);
    }
    UnpackResult unpacked;
    bool fresh = false;
    // A first start that is refused leaves no folder behind.
    const bool first_start = lock.FolderEmpty();
    platform::ScopeGuard refused_start([&] {
      if (!first_start) return;
      std::vector<std::string> written = state_.UnpackedFiles;
      written.push_back(folder + kRunOwnerFileName);
      lock.RemoveFolder(written);
    });
    if (StartStep ended = PrepareWebSessionFolder(folder, owner, first_start, unpacked, fresh)) {
      return end(*ended);
    }
    auto record = std::make_shared<core::searec>();
    RunParameters params;
    if (StartStep ended = LoadWebSession(folder, *record, unpacked, fresh, params)) {
      return end(*ended);
    }
    // The order the service gives the run is kept with it before it starts: a resume,
    // after a pause or a kill, uploads under that order, as the run's results row has it.
    // A run kept by a build that did not record it goes on under its task's position.
    bool order_kept = false;
    if (!state_.ResumeRun) {
      if (StartStep ended = TakeWebPanelistOrder(*record)) return end(*ended);
      if (std::string why; !WriteRunOwner(folder, owner, state_.Order, &why)) return refuse(why);
    } else if (const int32_t kept = ReadRunOwner(folder).order; kept > 0) {
      state_.Order = kept;
      order_kept = true;
    }
    if (record->PositionMode() == 2) record->SetPositionMode(0);
    state_.SessionPath = Cp1252ToUtf8(Utf8ToCp1252(folder) + params.SessionFile);
    auto rtf = platform::FindInFolder(folder, core::StripExtension(params.SessionFile) + ".rtf");
    if (rtf) {
      view_.SetItemVisible(MenuItem::kInstructions, true);
      view_.ShowInstructions(folder + *rtf);
    }

    if (!StartTasks(true, record, order_kept)) {
      view_.Close();
      return false;
    }
    refused_start.Dismiss();
    run_lock_ = std::move(lock);
    BeginWebRun(*record, rtf.has_value());
    return true;
  } catch (const std::exception& e) {
    // The start ends; the terminal stays idle, and says why.
    core::WriteDebugLogUtf8("web start: " + MessageUtf8(e));
    ShowMsgDialogUtf8("Unable to start the session\r" + MessageUtf8(e), kClientCaption);
    return false;
  }
}

void PortableClient::BeginWebRun(const core::searec& record, bool has_instructions) {
  core::WriteDebugLog(
      "task cr\xE9\xE9"
      "e");
  SetMenu({MenuItem::kStopsession1, MenuItem::kPausesession1, MenuItem::kNumbreofanserscollected1},
          {});
  view_.SetItemEnabled(MenuItem::kInstructions, has_instructions);
  state_.PackagePath = state_.sponame;
  state_.RunInProgress = 1;
  state_.StopKind = 0;
  state_.StopPhase = 2;
  state_.StopPage = 0;
  state_.StopSubPage = 0;
  core::WriteDebugLog(
      "\xE7"
      "a d\xE9"
      "marre");
  // The service's order has no place in the session's panel: the run could only end at
  // once with nothing answered. The technician is told, and the run ends as one stopped
  // before its first page (uploaded as such when the service takes partial answers).
  const int32_t panel = record.JudgeCount();
  if (!state_.ResumeRun && state_.Order > panel) {
    core::WriteDebugLog("order beyond the panel");
    ShowMsgDialog("Panelist order " + std::to_string(state_.Order) +
                      " is beyond the panel of this session (" + std::to_string(panel) +
                      " panelists)\r" + WebStopNext(),
                  kClientCaption);
    StopWebRun();
  }
}

}  // namespace vorn::portable
