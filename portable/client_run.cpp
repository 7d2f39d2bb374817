// File mode: a session package becomes a run of the session engine's tasks.
#include <unistd.h>

#include <memory>

#include "core/datafolders.h"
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
#include "portable/run_params.h"
#include "portable/run_start.h"
#include "portable/session_lock.h"
#include "portable/terminal_code.h"
#include "script/compiler.h"
#include "script/scheduler.h"
#include "script/script_files.h"
#include "script/script_ui.h"
#include "session/protocol.h"
#include "session/sessionbuiltins.h"
#include "session/tsksea.h"
#include "session/tsksel_task.h"

namespace vorn::portable {

namespace {

using platform::Cp1252ToUtf8;
using platform::Utf8ToCp1252;

constexpr const char* kLastRepFile = "lastrep.txt";
constexpr int kCopiedBlockSizes = 182;  // 364 bytes of the session record
constexpr int kIdentificationPageSlots = 6;

void RemoveInFolder(const std::string& folder, const char* name) {
  if (auto found = platform::FindInFolder(folder, name)) platform::RemoveFile(folder + *found);
}

void ShowError(const std::string& text_1252) {
  platform::CurrentUserInterface().ShowMessage(
      platform::MessageKind::kError, platform::MessageButtons::kOk, text_1252, kClientCaption);
}

// A task whose script did not load runs nothing: the start is refused with the reason.
bool ScriptLoaded(const script::tskdat2& task) {
  const std::string why = ScriptLoadError(task.ScriptFileName, task.Running != 0,
                                          task.LastScriptError, task.LastScriptErrorLine);
  if (!why.empty()) ShowError(Utf8ToCp1252(why));
  return why.empty();
}

// The block sizes and the panel table the identification task works with.
void CopyRunTables(const core::searec& from, core::searec& to) {
  const size_t offset = core::searec::kBlockSizes;
  std::copy(from.Data() + offset, from.Data() + offset + 2 * size_t(kCopiedBlockSizes),
            to.Data() + offset);
  to.SetPanelTableName(from.PanelTableName());
}

}  // namespace

void PortableClient::Executer1Click() {
  std::string chosen;
  if (view_.ChoosePackage({}, chosen)) RunSessionPackage(chosen);
}

void PortableClient::RunSessionPackage(const std::string& package) {
  core::SharedState& shared = shared_;
  session::SessionGlobals& globals = session::Globals();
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
  const std::string folder = *folder_name;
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
    if (!unpacked.ok) ShowError(Utf8ToCp1252(unpacked.error));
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
      ShowError(Utf8ToCp1252(SessionRunningMessage(folder)));
      return;
    case SessionFolderLock::Outcome::kFailed:
      ShowError(Utf8ToCp1252(lock_error));
      return;
  }
  // A first start that is refused leaves no folder behind: the next start is a first
  // start again.
  const bool first_start = lock.FolderEmpty();
  platform::ScopeGuard refused_start([&] {
    if (first_start) lock.RemoveFolder(state_.UnpackedFiles);
  });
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
  RemoveInFolder(folder, kGuidFileName);
  auto record = std::make_shared<core::searec>();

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
    platform::CurrentUserInterface().ShowMessage(platform::MessageKind::kError,
                                                 platform::MessageButtons::kOk, error, "");
    return;
  }
  SetCaption(MenuItem::kExitItem, texts.quit);
  SetCaption(MenuItem::kExecuter1, texts.run_session);
  SetCaption(MenuItem::kStopsession1, texts.stop_session);
  SetCaption(MenuItem::kStopsessionandsendresults1, texts.stop_send);
  SetCaption(MenuItem::kPackSendresults1, texts.pack_send);
  SetCaption(MenuItem::kFileMenu, texts.action);
  SetCaption(MenuItem::kNumbreofanserscollected1, texts.number_of_answers);
  shared.TerminalIniDir = Utf8ToCp1252(folder);
  core::ReadUiCaptions();

  // param.dat and the session file.
  const RunParameters params = ReadRunParameters(folder);
  shared.FirstPanelistPosition = params.FirstPanelist;
  shared.LastPanelistPosition = params.LastPanelist;
  const std::string session_file = Utf8ToCp1252(folder) + params.SessionFile;
  if (params.SessionFile.empty() || !core::LoadSessionFile(session_file, *record)) {
    // A member the unpacking refused (encrypted, damaged) is named with why.
    if (std::string why = RefusedSessionError(params.SessionFile, unpacked.extract.refused);
        !why.empty()) {
      ShowError(Utf8ToCp1252(why));
    } else {
      core::ShowCannotOpen(session_file);
    }
    return;
  }
  // Numbers that no session can run with end here, not in a run without pages; so does a
  // session without its script or with a results table no run can use.
  std::string refused = RunParametersError(params);
  if (refused.empty()) {
    if (std::string why = core::SessionCountsError(*record); !why.empty()) {
      refused = "The session file " + Cp1252ToUtf8(session_file) + " cannot run: " + why;
    }
  }
  if (refused.empty()) {
    refused = SessionStartError(folder, session_file, fresh, unpacked.extract.refused);
  }
  if (!refused.empty()) {
    ShowError(Utf8ToCp1252(refused));
    return;
  }
  globals.AnswersTotal = core::CountResultRecords(core::StripExtension(session_file) + ".pfr");

  // Block and repetition.
  int32_t block = params.FirstBlock, repetition = params.FirstRepetition;
  if (params.FirstRepetition != params.LastRepetition || params.FirstBlock != params.LastBlock) {
    std::string remembered_text;
    const bool remembered = platform::ReadWholeFile(state_.WorkDir + kLastRepFile, remembered_text);
    if (remembered) {
      auto lines = SplitLines(remembered_text);
      lines.resize(2);
      repetition = int32_t(LineInteger(lines[0]).value_or(0));
      block = int32_t(LineInteger(lines[1]).value_or(0));
    }
    BlockRepetition values;
    values.block = int16_t(block);
    values.repetition = int16_t(repetition);
    values.highest_block = int16_t(params.LastBlock);
    values.highest_repetition = int16_t(params.LastRepetition);
    if (!view_.ChooseBlockAndRepetition(values)) return;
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
  state_.RunBlock = block;
  state_.RunRepetition = repetition;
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

bool PortableClient::StartTasks(bool web, const std::shared_ptr<core::searec>& record) {
  core::SharedState& shared = shared_;
  // Every run, file or web mode, starts with the whole budget for its scripts' files.
  script::StartScriptFileBudget(shared.PortableConfig.ScriptFileBudget);
  script::SetScriptMailOriginator(shared.PortableConfig);
  const bool resume = state_.ResumeRun != 0;
  const std::string session_file = Utf8ToCp1252(state_.SessionPath);
  auto main = std::make_unique<session::tsksea>(shared);
  main->Compiler = compiler_.get();
  session::tsksea::InitArguments a;
  a.SessionFileName = session_file;
  a.SessionRecord = record;
  a.JudgesPerRepetition = record->JudgeCount();
  a.Block = int16_t(state_.RunBlock);
  a.Repetition = int16_t(state_.RunRepetition);
  a.SessionNumber = 1;
  a.RepetitionCount = record->RepetitionCount();
  a.SingleRun = web ? 1 : 0;
  main->Init(a);
  if (!ScriptLoaded(*main)) return false;
  // A run stopped by an error ends as a stopped run, never as one that ended: a web run
  // as every stopped web run does; a file-mode run with its answers kept in the session
  // folder for "Send results", and no result package made as if it had ended.
  auto error_stop = [this, web](script::tskdat2&, const std::string& title,
                                const std::string& text) {
    core::MessageBoxDlg(text + "\r" + (web ? WebStopNext() : FileStopNext()), title, 0x10);
    if (web) {
      StopWebRun();
    } else {
      Stopsession1Click();
    }
  };
  main->OnErrorStop = error_stop;

  const int32_t first = shared.FirstPanelistPosition, last = shared.LastPanelistPosition;
  RunPlan plan = ChooseRunPlan(*record, first, last, web);
  auto ident_record = std::make_shared<core::searec>();
  if (plan == RunPlan::kIdentificationPages) {
    int n = 0;
    for (int i = 1; i <= kIdentificationPageSlots; ++i) {
      const std::string name = record->IdentificationPages(i);
      if (!name.empty()) ident_record->SetPageFiles(++n, name);
    }
    if (n == 0) plan = RunPlan::kNoIdentification;
  }
  std::string ident_file;
  if (plan == RunPlan::kIdentificationPages) {
    std::string folder, name, extension;
    SplitPath(session_file, folder, name, extension);
    ident_file = folder + "__identification.sea";
    // A script not written leaves the one an earlier start wrote from the same record,
    // or none, which the identification task reports when it compiles it.
    (void)WriteIdentificationScript(*ident_record, Cp1252ToUtf8(folder) + "__identification.ord",
                                    shared.LayoutFactor);
    core::SaveSessionFile(ident_file, *ident_record, false);
  } else if (plan == RunPlan::kIdentificationSession) {
    ident_file = record->IdentificationSessionFile();
    if (!core::LoadSessionFile(ident_file, *ident_record)) {
      if (!web) core::ShowCannotOpen(ident_file);
      return false;
    }
    if (web && record->PositionMode() == 0) {
      const int32_t panel = core::CountTableRecords(record->PanelTableName());
      if (shared.LastPanelistPosition < panel) shared.LastPanelistPosition = panel;
    }
  }

  session::tsksea* main_task = main.get();
  if (plan == RunPlan::kNoIdentification) {
    script::TaskList().push_back(std::move(main));
    if (web) {
      main_task->Position = first == last ? first : state_.Order;
      shared.FirstPanelistPosition = state_.Order;
      shared.LastPanelistPosition = state_.Order;
      core::WriteDebugLog("no juge=" + std::to_string(main_task->Position));
    }
    main_task->SelectPanelistPosition();
    if (!web && first == last && record->PositionMode() == 1) main_task->Position = first;
    if (resume) {
      main_task->RestoreState();
      if (web) state_.Order = main_task->Position;
    }
    return true;
  }

  main_task->Held = 1;
  CopyRunTables(*record, *ident_record);
  auto ident = std::make_unique<session::tsksel>(shared);
  ident->Compiler = compiler_.get();
  session::tsksel::SelectionArguments s;
  s.SessionFileName = ident_file;
  s.SessionRecord = ident_record;
  s.MainTask = main_task;
  ident->InitSelection(s);
  if (!ScriptLoaded(*ident)) return false;
  ident->OnErrorStop = error_stop;
  script::TaskList().push_back(std::move(main));
  session::tsksel* ident_task = ident.get();
  main_task->IdentTask = ident_task;
  if (web && record->PositionMode() == 0) {
    // The results row the identification hands over: the service's order.
    ident_task->IdentOrder = (state_.RunRepetition - 1) * record->JudgeCount() + state_.Order - 1;
  }
  script::TaskList().push_back(std::move(ident));
  if (resume) {
    ident_task->RestoreState();
    if (web) state_.Order = ident_task->Position;
    if (ident_task->Held && plan == RunPlan::kIdentificationPages) {
      main_task->RestoreState();
    } else if (!ident_task->Held) {
      // The identification starts again from its first page.
      ident_task->pc = 1;
      if (ident_task->Protocol) ident_task->Protocol->NoSequenceCheck = 0;
    }
  }
  return true;
}

}  // namespace vorn::portable
