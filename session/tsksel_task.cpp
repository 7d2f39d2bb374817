/*
 * Prepares a task for one identification run and hands what follows that run to free functions.
 * InitSelection takes its arguments, loads the script and clears the run's values; EndRun and
 * CompleteAcceptance then pass this task, as Host(), to the session functions that decide and
 * record.
 */
#include "session/tsksel_task.h"

#include <unistd.h>

#include <optional>

#include "core/datafolders.h"
#include "core/log.h"
#include "core/state.h"
#include "platform/files.h"
#include "script/codfile.h"
#include "session/tsksea_host.h"
#include "session/tsksel.h"

namespace vorn::session {

void tsksel::InitSelection(const SelectionArguments& a) {
  StartText = a.StartText;
  OrcScript = a.OrcScript;
  // The identification script declares no results-column variables; the main task's
  // next results read fills the header again.
  Session().ResultsHeader.SetColumnCount(0);
  // Without a record from the caller, a fresh one is made, so the task always has one.
  SessionRecord = a.SessionRecord ? a.SessionRecord : std::make_shared<core::searec>();
  // The checkpoint and journal names of an identification task hold from the start.
  MainTask = a.MainTask;
  // These two are assigned again after Load, so they hold both while it runs and afterwards.
  TerminalNumber = a.TerminalNumber;
  SessionFileName = a.SessionFileName;

  const std::string script_name = core::StripExtension(a.SessionFileName) + ".ord";
  Load(false, script_name);
  if (std::optional<std::string> cod =
          core::ResolveDataFileName(script::CompiledFileName(script_name), false)) {
    platform::RemoveFile(*cod);
  }

  StatusText = kNoPassText;
  if (a.MainTask) {
    MainSessionRecord = a.MainTask->SessionRecord;
    MainSessionFileName = a.MainTask->SessionFileName;
  }
  TerminalNumber = a.TerminalNumber;
  SessionFileName = a.SessionFileName;
  UseTestTable = a.UseTestTable;
  SpareInitByte = a.SpareByte;
  Position = a.Position;
  JudgesPerRepetition = a.JudgesPerRepetition;
  Block = a.Block;
  Repetition = a.Repetition;
  IdentPosition = 0;
  IdentOrder = -1;

  // The fill comes before the copy, so both arrays start with kValueArraySize missing values.
  Values.assign(size_t(kValueArraySize), core::kMissingValue);
  ValueArray = Values;
  ResultRecord.Clear();
  ResultRecordCopy.Clear();
  OrderIndex = -1;
  MoveTaskState(script::TaskPhase::kRunning);
  LastPageSent = 0;
  IdentTask = nullptr;
  MainTask = a.MainTask;
  if (a.MainTask) {
    MainSessionNumber = a.MainTask->SessionNumber;
    MainBlockCopy = a.MainTask->Block;
    MainRepetitionCopy = a.MainTask->Repetition;
  }
  JournalCreated = 0;
  CreateProtocol();
}

void tsksel::EndRun() {
  // Zeroed first, because the end of run may save the state or start the identification again.
  PagesSentThisRun = 0;
  IdentificationEndRun(Host());
}

void tsksel::CompleteAcceptance() {
  // The qualifier is needed: the bare name would find this method, not the free function.
  session::CompleteAcceptance(Host());
}

}  // namespace vorn::session
