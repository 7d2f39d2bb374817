#include "session/tsksel.h"

#include <array>

#include "core/convert.h"
#include "core/tables.h"
#include "platform/cp1252.h"

namespace vorn::session {

const char* const kNoPassText = "NOPASS";

namespace {

bool InRunTable(int32_t block, int32_t repetition) {
  return block >= 1 && block <= core::searec::kBlocks && repetition >= 1 &&
         repetition <= core::searec::kRepetitions;
}

int32_t RunCount(const core::searec& s, int32_t block, int32_t repetition) {
  return InRunTable(block, repetition) ? s.RunCounts(block, repetition) : 0;
}

// Field 3 of the panel table's record for position p: the text the panelist must type.
std::string PanelPassword(const std::string& panel_table, int32_t position) {
  std::array<uint8_t, 256> field{};
  core::ReadTableFieldByNumber(panel_table, 3, field, 1, position - 1, false);
  return core::CountedText(field);
}

std::string Upper(const std::string& text) {
  return platform::Cp1252UpperCase(core::TrimShortStr(text));
}

}  // namespace

void IdentificationEndRun(IdentificationHost& task) {
  script::tskdat2& m = task.Machine();
  IdentificationMainTask& main = task.MainTask();
  core::searec& session = task.MainSessionRecord();
  const std::string panel = session.PanelTableName();
  const int32_t judges = session.JudgeCount();
  const int32_t block = main.Fields().Block, repetition = main.Fields().Repetition;
  const int32_t order = task.Fields().IdentOrder;

  // The name chosen in the list; a choice outside the list is refused, and so is a reply
  // that chooses no one from a list of names (the page is asked again). Only pages
  // without a name list leave the position to the main task (0).
  const std::vector<int32_t> positions = task.Fields().SendState.PanelChoices.Positions;
  const int32_t choice = task.Fields().IdentChoice;
  const bool chosen = choice >= 1 && size_t(choice) <= positions.size();
  const int32_t position = chosen ? positions[size_t(choice - 1)] : 0;

  bool refused = choice != 0 ? !chosen : !positions.empty();
  if (task.Fields().StatusText != kNoPassText) {
    if (choice == 0) {
      refused = true;
    } else if (chosen) {
      std::string expected = PanelPassword(panel, position);
      if (!core::TrimShortStr(expected).empty() &&
          Upper(expected) != Upper(task.Fields().StatusText)) {
        refused = true;
      }
    }
  }

  bool accept = task.Fields().OrcScript;
  if (!accept && !refused) {
    // Refused: the position has had this run, or the run has all its panelists, or an
    // order number was given (not -1) that is not one of this repetition's or has had it.
    refused = core::HasPresrec(session.JudgesDone, position, block, panel, repetition) ||
              RunCount(session, block, repetition) >= judges ||
              (order != -1 &&
               (judges <= 0 || order < (repetition - 1) * judges || order >= repetition * judges ||
                core::HasPresrec(session.OrdersDone, order % judges + 1, block, "", repetition)));
    accept = !refused;
  }

  m.ResetMachine();
  task.Fields().LastPageSent = 0;
  // The next identification starts with no name chosen.
  task.Fields().IdentChoice = 0;
  if (!accept) {
    task.Fields().IdentPosition = 0;
    if (RunCount(session, block, repetition) >= judges) {
      // Every position of this block and repetition has run: the session is over.
      m.Running = 0;
      main.Machine().Running = 0;
      main.Machine().Held = 0;
      task.SessionOver();
      m.pc = 0;
      task.Protocol().SessionEnd();
    } else {
      m.Running = 1;
    }
    m.Held = 0;
    task.Fields().IdentOrder = -1;
    task.SaveState();
    return;
  }

  m.Held = 1;
  m.Running = 1;
  task.ClearJournalCreated();
  main.Fields().Position = position;
  task.Fields().IdentPosition = position;
  if (order != -1) {
    main.Fields().OrderIndex = order;
    main.Fields().PlannedOrderIndex = order;
  } else {
    main.Fields().OrderIndex = -1;
  }
  main.Machine().Held = 0;
  main.SelectPanelistPosition();
  if (order != -1) main.Fields().PlannedOrderIndex = order;
  main.SaveState();
  task.SaveState();
  RecordAcceptance(task);
  task.SaveState();
}

void RecordAcceptance(IdentificationHost& task) {
  IdentificationMainTask& main = task.MainTask();
  core::searec& session = task.MainSessionRecord();
  const int32_t judges = session.JudgeCount();
  const int32_t block = main.Fields().Block, repetition = main.Fields().Repetition;
  const int32_t position = task.Fields().IdentPosition;
  const int32_t order = task.Fields().IdentOrder;
  if (position > 0) {
    core::AddPresrec(session.JudgesDone, position, block, session.PanelTableName(), repetition);
  }
  if (InRunTable(block, repetition)) {
    session.SetRunCounts(block, repetition, int16_t(session.RunCounts(block, repetition) + 1));
  }
  if (order != -1 && judges > 0) {
    core::AddPresrec(session.OrdersDone, order % judges + 1, block, "", repetition);
  }
  core::SaveSessionFile(task.MainSessionFileName(), session, false);
}

void CompleteAcceptance(IdentificationHost& task) {
  const int32_t position = task.Fields().IdentPosition;
  if (!task.Machine().Held || position <= 0) return;
  const core::searec& session = task.MainSessionRecord();
  const IdentificationMainTask& main = task.MainTask();
  if (!core::HasPresrec(session.JudgesDone, position, main.Fields().Block, session.PanelTableName(),
                        main.Fields().Repetition)) {
    RecordAcceptance(task);
  }
}

}  // namespace vorn::session
