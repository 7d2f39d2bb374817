#include "portable/run_tasks.h"

#include <algorithm>

#include "core/log.h"
#include "core/tables.h"
#include "platform/cp1252.h"
#include "platform/ui.h"
#include "platform/winpath.h"
#include "portable/archive.h"
#include "portable/run_start.h"
#include "portable/terminal_code.h"
#include "script/scheduler.h"
#include "script/script_files.h"
#include "script/script_ui.h"
#include "session/protocol.h"
#include "session/tsksea.h"
#include "session/tsksel_task.h"

namespace vorn::portable {

namespace {

using platform::Cp1252ToUtf8;

constexpr int kCopiedBlockSizes = 182;  // 364 bytes of the session record
constexpr int kIdentificationPageSlots = 6;

// An error built in UTF-8, the names in it in the user's own letters.
void ShowErrorUtf8(const std::string& text) {
  platform::CurrentUserInterface().ShowMessageUtf8(
      platform::MessageKind::kError, platform::MessageButtons::kOk, text, kClientCaption);
}

// A task whose script did not load runs nothing: the start is refused with the reason.
bool ScriptLoaded(const script::tskdat2& task) {
  const std::string why = ScriptLoadError(task.ScriptFileName, task.Running != 0,
                                          task.LastScriptError, task.LastScriptErrorLine);
  if (!why.empty()) ShowErrorUtf8(why);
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

bool StartRunTasks(core::SharedState& shared, core::TerminalLine& line,
                   session::SessionShared& session, script::Scheduler& scheduler, RunTasks& run) {
  const bool web = run.web;
  const bool resume = run.resume;
  const std::shared_ptr<core::searec>& record = run.record;
  // Every run, file or web mode, starts with the whole budget for its scripts' files.
  scheduler.Tables().StartFileBudget(shared.PortableConfig.ScriptFileBudget);
  script::SetScriptMailOriginator(shared.PortableConfig);
  const std::string& session_file = run.session_file;
  auto main = std::make_unique<session::tsksea>(shared, line, session, scheduler);
  main->Compiler = run.compiler;
  session::tsksea::InitArguments a;
  a.SessionFileName = session_file;
  a.SessionRecord = record;
  a.JudgesPerRepetition = record->JudgeCount();
  a.Block = int16_t(run.block);
  a.Repetition = int16_t(run.repetition);
  a.SessionNumber = 1;
  a.RepetitionCount = record->RepetitionCount();
  a.SingleRun = web ? 1 : 0;
  main->Init(a);
  if (!ScriptLoaded(*main)) return false;
  main->OnErrorStop = run.on_error_stop;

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
    // A script that cannot be written stops the start with the write's own failure: the
    // identification task would only find it missing, or an earlier start's in its place.
    std::string why;
    if (!WriteIdentificationScript(*ident_record, Cp1252ToUtf8(folder) + "__identification.ord",
                                   shared.LayoutFactor, &why)) {
      ShowErrorUtf8(why);
      return false;
    }
    if (!core::SaveSessionFile(ident_file, *ident_record, false)) return false;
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
    scheduler.Tasks().push_back(std::move(main));
    if (web) {
      main_task->Position = first == last ? first : run.order;
      shared.FirstPanelistPosition = run.order;
      shared.LastPanelistPosition = run.order;
      core::WriteDebugLog("no juge=" + std::to_string(main_task->Position));
    }
    main_task->SelectPanelistPosition();
    if (!web && first == last && record->PositionMode() == 1) main_task->Position = first;
    if (resume) {
      main_task->RestoreState();
      if (web && !run.order_kept) run.order = main_task->Position;
    }
    return true;
  }

  main_task->Held = 1;
  CopyRunTables(*record, *ident_record);
  auto ident = std::make_unique<session::tsksel>(shared, line, session, scheduler);
  ident->Compiler = run.compiler;
  session::tsksel::SelectionArguments s;
  s.SessionFileName = ident_file;
  s.SessionRecord = ident_record;
  s.MainTask = main_task;
  ident->InitSelection(s);
  if (!ScriptLoaded(*ident)) return false;
  ident->OnErrorStop = run.on_error_stop;
  scheduler.Tasks().push_back(std::move(main));
  session::tsksel* ident_task = ident.get();
  main_task->IdentTask = ident_task;
  if (web && record->PositionMode() == 0) {
    // The results row the identification hands over: the service's order.
    ident_task->IdentOrder = (run.repetition - 1) * record->JudgeCount() + run.order - 1;
  }
  scheduler.Tasks().push_back(std::move(ident));
  if (resume) {
    ident_task->RestoreState();
    if (web && !run.order_kept) run.order = ident_task->Position;
    if (ident_task->Held) {
      // A panelist was accepted: his session goes on, whichever way he identified himself.
      ident_task->CompleteAcceptance();
      main_task->RestoreState();
    } else {
      // The identification starts again from its first page.
      ident_task->pc = 1;
      if (ident_task->Protocol) ident_task->Protocol->NoSequenceCheck = 0;
      // An identification that had stopped ended the session (every position has run):
      // the session task, held for the next panelist, has none to wait for, and the run
      // ends as the one before the restart did.
      if (!ident_task->Running) {
        main_task->Held = 0;
        main_task->Running = 0;
      }
    }
  }
  return true;
}

}  // namespace vorn::portable
