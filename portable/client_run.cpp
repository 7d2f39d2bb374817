// File mode: a session package becomes a run of the session engine's tasks.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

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
#include "portable/terminal_code.h"
#include "script/compiler.h"
#include "session/sessionbuiltins.h"
#include "session/tsksea.h"

namespace vorn::portable {

namespace {

using platform::Cp1252ToUtf8;
using platform::Utf8ToCp1252;

constexpr const char* kLastRepFile = "lastrep.txt";

void RemoveInFolder(const std::string& folder, const char* name) {
  if (auto found = platform::FindInFolder(folder, name)) platform::RemoveFile(folder + *found);
}

// Removes `name` from `folder` where it is, in any case; false, with `error` naming the
// file and the system's reason, when it cannot be looked for or removed.
bool RemoveLeftFile(const std::string& folder, const char* name, std::string& error) {
  std::optional<std::string> found;
  const char* failed = "looked at";
  if (platform::LookInFolder(folder, name, found)) {
    if (!found || platform::RemoveFile(folder + *found) || errno == ENOENT) return true;
    failed = "removed";
  }
  const int why = errno;
  error = "\"" + core::ShownText(folder + (found ? *found : name), core::ShownAs::kUtf8) +
          "\" cannot be " + failed + ": " + std::strerror(why);
  return false;
}

// An error built in UTF-8, the names in it in the user's own letters.
void ShowErrorUtf8(const std::string& text) {
  platform::CurrentUserInterface().ShowMessageUtf8(
      platform::MessageKind::kError, platform::MessageButtons::kOk, text, kClientCaption);
}

}  // namespace

void PortableClient::Executer1Click() {
  std::string chosen;
  if (view_.ChoosePackage({}, chosen)) RunSessionPackage(chosen);
}

void PortableClient::RunSessionPackage(const std::string& package) {
  core::SharedState& shared = shared_;
  session::SessionShared& globals = *session_;
  state_.PackagePath.clear();
  globals.AnswersThisRun = 0;
  globals.AnswersTotal = 0;
  state_.ResumeRun = 0;

  // The session folder: made and unpacked the first time, else kept or unpacked again.
  auto folder_name = SessionFolderFor(state_.WorkDir, package);
  if (!folder_name) {
    core::ShowCannotOpen(Utf8ToCp1252(package));
    return;
  }
  const std::string& folder = *folder_name;
  // A package that cannot be unpacked whole starts nothing.
  UnpackResult unpacked;
  bool fresh = false;
  auto unpack = [&] {
    PackageLimits limits;
    limits.max_total_bytes = uint64_t(shared.PortableConfig.MaxPackageBytes);
    unpacked =
        UnpackSessionPackage(state_.UnpackedFiles, folder, package, limits, view_.WorkProgress());
    // Stopped by the user: nothing changed, nothing to report.
    if (unpacked.stopped) return false;
    RemoveInFolder(state_.WorkDir, kLastRepFile);
    if (!unpacked.ok) ShowErrorUtf8(unpacked.error);
    fresh = unpacked.ok;
    return unpacked.ok;
  };
  // One start at a time in a session folder, held until the run ends.
  SessionFolderLock lock;
  std::string lock_error;
  switch (lock.Take(folder, &lock_error)) {
    case SessionFolderLock::Outcome::kTaken:
      break;
    case SessionFolderLock::Outcome::kBusy:
      ShowErrorUtf8(SessionRunningMessage(folder));
      return;
    case SessionFolderLock::Outcome::kFailed:
      ShowErrorUtf8(lock_error);
      return;
  }
  // A first start that is refused leaves no folder behind: the next start is a first
  // start again.
  const bool first_start = lock.FolderEmpty();
  platform::ScopeGuard refused_start([&] {
    if (!first_start) return;
    std::vector<std::string> written = state_.UnpackedFiles;
    written.push_back(folder + kRunOwnerFileName);
    lock.RemoveFolder(written);
  });
  // A run kept in the folder is resumed or replaced only by the package it belongs to:
  // another package of the same file name is told whose run is there, before any question
  // about keeping or erasing answers that are not its own.
  std::string owner_error;
  std::optional<FileRunStart> owned = CheckFileRunOwner(folder, package, &owner_error);
  if (!owned) {
    ShowErrorUtf8(owner_error);
    return;
  }
  if (first_start) {
    if (!unpack()) return;
  } else {
    switch (view_.AskResumeOrRestart()) {
      case ResumeChoice::kCancel:
        return;
      case ResumeChoice::kKeep:
        state_.ResumeRun = 1;
        break;
      case ResumeChoice::kErase:
        // Erasing answers can be taken back here: OK and Cancel.
        if (ConfirmMsgDialog("Confirm deletion of already previously recorded results",
                             kPortableCaption) != platform::kResultOk) {
          return;
        }
        if (!unpack()) return;
        break;
    }
  }
  if (::chdir(folder.c_str()) != 0) {
    core::ShowCannotOpen(Utf8ToCp1252(folder));
    return;
  }
  core::SetDataFolders({folder});
  // The last delivery's run identifier: left, this run would be delivered under it.
  if (std::string error; !RemoveLeftFile(folder, kGuidFileName, error)) {
    ShowErrorUtf8(error);
    return;
  }
  auto record = std::make_shared<core::searec>();

  if (!ReadFileSessionSettings(folder)) return;
  RunParameters params;
  if (!LoadFileSession(folder, *record, unpacked, fresh, params)) return;
  const std::string session_file = Utf8ToCp1252(folder) + params.SessionFile;
  globals.AnswersTotal = core::CountResultRecords(core::StripExtension(session_file) + ".pfr");

  int32_t block = params.FirstBlock, repetition = params.FirstRepetition;
  if (!ChooseRunBlockAndRepetition(params, state_.ResumeRun ? owned->kept : std::nullopt, block,
                                   repetition)) {
    return;
  }
  state_.RunBlock = block;
  state_.RunRepetition = repetition;
  if (!RecordFileRunOwner(folder, fresh, owned->owner, block, repetition)) return;
  state_.SessionPath = Cp1252ToUtf8(session_file);
  auto rtf = platform::FindInFolder(folder, core::StripExtension(params.SessionFile) + ".rtf");
  if (rtf) {
    view_.SetItemVisible(MenuItem::kInstructions, true);
    view_.ShowInstructions(folder + *rtf);
  }

  if (!StartTasks(false, record)) return;
  refused_start.Dismiss();
  run_lock_ = std::move(lock);
  view_.SetItemEnabled(MenuItem::kExecuter1, false);
  SetMenu({MenuItem::kStopsession1, MenuItem::kStopsessionandsendresults1,
           MenuItem::kNumbreofanserscollected1},
          {});
  view_.SetItemEnabled(MenuItem::kInstructions, rtf.has_value());
  state_.PackagePath = package;
  state_.RunInProgress = 1;
}

bool PortableClient::ReadFileSessionSettings(const std::string& folder) {
  // A settings file that cannot be read ends the start, told: the session never runs
  // with the defaults in place of its settings.
  try {
    return ReadFileSessionSettingsOrRaise(folder);
  } catch (const EFileFault& e) {
    ShowErrorUtf8(e.Utf8());
    return false;
  }
}

bool PortableClient::ReadFileSessionSettingsOrRaise(const std::string& folder) {
  core::SharedState& shared = shared_;
  // The session's own settings.
  auto ini = platform::FindInFolder(folder, "RORERIRI.INI");
  core::ReadTerminalIni(folder + (ini ? *ini : std::string("RORERIRI.INI")), 1);
  // What the session's settings do not name keeps the caption the window shows (the
  // terminal's, from its own VORNP.INI).
  auto shown = [this](MenuItem item) { return platform::Utf16ToCp1252(view_.ItemCaption(item)); };
  SessionMenuTexts texts{shown(MenuItem::kExitItem),
                         captions_[MenuItem::kExecuter1],
                         captions_[MenuItem::kStopsession1],
                         captions_[MenuItem::kStopsessionandsendresults1],
                         captions_[MenuItem::kPackSendresults1],
                         shown(MenuItem::kFileMenu),
                         captions_[MenuItem::kNumbreofanserscollected1]};
  std::string error;
  if (!ReadSessionTerminalIni(shared, folder, texts, &error)) {
    platform::CurrentUserInterface().ShowMessageUtf8(platform::MessageKind::kError,
                                                     platform::MessageButtons::kOk, error, "");
    return false;
  }
  SetCaption(MenuItem::kExitItem, texts.quit);
  SetCaption(MenuItem::kExecuter1, texts.run_session);
  SetCaption(MenuItem::kStopsession1, texts.stop_session);
  SetCaption(MenuItem::kStopsessionandsendresults1, texts.stop_send);
  SetCaption(MenuItem::kPackSendresults1, texts.pack_send);
  SetCaption(MenuItem::kFileMenu, texts.action);
  SetCaption(MenuItem::kNumbreofanserscollected1, texts.number_of_answers);
  shared.TerminalIniDir = folder;
  core::ReadUiCaptions();
  return true;
}

bool PortableClient::LoadFileSession(const std::string& folder, core::searec& record,
                                     const UnpackResult& unpacked, bool fresh,
                                     RunParameters& params) {
  core::SharedState& shared = shared_;
  // param.dat and the session file.
  params = ReadRunParameters(folder);
  shared.FirstPanelistPosition = params.FirstPanelist;
  shared.LastPanelistPosition = params.LastPanelist;
  const std::string session_file = Utf8ToCp1252(folder) + params.SessionFile;
  if (!params.read_error.empty()) {
    ShowErrorUtf8(params.read_error);
    return false;
  }
  if (params.SessionFile.empty() || !core::LoadSessionFile(session_file, record)) {
    // A member the unpacking refused (encrypted, damaged) is named with why.
    if (std::string why = RefusedSessionError(params.SessionFile, unpacked.extract.refused);
        !why.empty()) {
      ShowErrorUtf8(why);
    } else {
      core::ShowCannotOpen(session_file);
    }
    return false;
  }
  // Numbers that no session can run with end here, not in a run without pages; so does a
  // session without its script or with a results table no run can use.
  std::string refused = RunParametersError(params);
  if (refused.empty()) {
    if (std::string why = core::SessionCountsError(record); !why.empty()) {
      refused = "The session file " + Cp1252ToUtf8(session_file) + " cannot run: " + why;
    }
  }
  if (refused.empty()) {
    refused = SessionStartError(folder, session_file, fresh, unpacked.extract.refused);
  }
  if (!refused.empty()) {
    ShowErrorUtf8(refused);
    return false;
  }
  return true;
}

bool PortableClient::ChooseRunBlockAndRepetition(const RunParameters& params,
                                                 const std::optional<FileRunOwner>& kept,
                                                 int32_t& block, int32_t& repetition) {
  if (params.FirstRepetition != params.LastRepetition || params.FirstBlock != params.LastBlock) {
    // The run kept goes on under the block and repetition it was started with, whatever
    // another package left in lastrep.txt (or took from it by unpacking): the dialog
    // offers them, and choosing others starts afresh.
    const bool recorded = kept && OffersBlockAndRepetition(params, kept->block, kept->repetition);
    std::string remembered_text;
    const bool remembered =
        recorded || platform::ReadWholeFile(state_.WorkDir + kLastRepFile, remembered_text);
    if (recorded) {
      block = kept->block;
      repetition = kept->repetition;
    } else if (remembered) {
      auto lines = SplitLines(remembered_text);
      lines.resize(2);
      // lastrep.txt is shared by every package: a value outside this package's range
      // was another's, and the dialog, which offers nothing below its start, would
      // offer it alone.
      auto in_range = [](std::optional<int64_t> value, int32_t first, int32_t last) {
        return value && *value >= first && *value <= last ? int32_t(*value) : first;
      };
      repetition = in_range(LineInteger(lines[0]), params.FirstRepetition, params.LastRepetition);
      block = in_range(LineInteger(lines[1]), params.FirstBlock, params.LastBlock);
    }
    BlockRepetition values;
    values.block = int16_t(block);
    values.repetition = int16_t(repetition);
    values.highest_block = int16_t(params.LastBlock);
    values.highest_repetition = int16_t(params.LastRepetition);
    if (!view_.ChooseBlockAndRepetition(values)) return false;
    if (remembered && (values.block != block || values.repetition != repetition)) {
      state_.ResumeRun = 0;
    }
    block = values.block;
    repetition = values.repetition;
    // Only a suggestion for the next run.
    (void)platform::WriteFileAtomic(
        state_.WorkDir + kLastRepFile,
        std::to_string(repetition) + "\r\n" + std::to_string(block) + "\r\n");
  }
  return true;
}

bool PortableClient::RecordFileRunOwner(const std::string& folder, bool fresh, FileRunOwner owner,
                                        int32_t block, int32_t repetition) {
  // A kept run that a run of another block or repetition replaces leaves no checkpoint
  // that a later start would resume under the new ones (an unpacking removed it already).
  if (!state_.ResumeRun && !fresh && !RemoveRunCheckpoint(folder)) {
    ShowErrorUtf8("The checkpoint of the run kept in \"" + folder +
                  "\" cannot be removed: " + std::strerror(errno));
    return false;
  }
  // On the disk before the run's first checkpoint: a checkpoint never stands without the
  // record of what it belongs to.
  owner.block = block;
  owner.repetition = repetition;
  std::string why;
  if (!WriteFileRunOwner(folder, owner, &why)) {
    ShowErrorUtf8(why);
    return false;
  }
  return true;
}

bool PortableClient::StartTasks(bool web, const std::shared_ptr<core::searec>& record,
                                bool order_kept) {
  RunTasks run;
  run.session_file = Utf8ToCp1252(state_.SessionPath);
  run.record = record;
  run.block = state_.RunBlock;
  run.repetition = state_.RunRepetition;
  run.resume = state_.ResumeRun != 0;
  run.web = web;
  run.order = state_.Order;
  run.order_kept = order_kept;
  run.compiler = compiler_.get();
  // A run stopped by an error ends as a stopped run, never as one that ended: a web run
  // as every stopped web run does; a file-mode run with its answers kept in the session
  // folder for "Send results", and no result package made as if it had ended.
  // The message names files in the user's own letters (UTF-8); the debug log keeps it.
  run.on_error_stop = [this, web](script::tskdat2&, const std::string& title,
                                  const std::string& text) {
    core::WriteDebugLogUtf8("run stopped: " + text);
    core::MessageBoxDlgUtf8(text + "\r" + (web ? WebStopNext() : FileStopNext()), title, 0x10);
    if (web) {
      StopWebRun();
    } else {
      Stopsession1Click();
    }
  };
  const bool started = StartRunTasks(shared_, exchange_, *session_, scheduler_, run);
  state_.Order = run.order;
  return started;
}

}  // namespace vorn::portable
