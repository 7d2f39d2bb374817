#pragma once
// The identification task's end of run: when a panelist has identified himself, the
// identification is accepted (the main task gets the panelist's position and order,
// runs one panelist and the identification task waits held) or refused (the
// identification starts again, or the session ends when every position of the block
// and repetition has run).
//
// The identification task (tsksel, derived from the session task) calls
// IdentificationEndRun from its EndRun; it reaches itself and its main task through
// the two interfaces below, which the session task implements.
#include <cstdint>
#include <string>
#include <vector>

#include "core/sessionfile.h"
#include "script/tskdat2.h"
#include "session/protocol.h"

namespace vorn::session {

// What the identification hands over to the main task.
class IdentificationMainTask {
 public:
  virtual ~IdentificationMainTask() = default;
  virtual script::tskdat2& Machine() = 0;  // Running, Held
  virtual int32_t& Position() = 0;
  virtual void SetOrderIndex(int32_t order_index) = 0;
  virtual int32_t& PlannedOrderIndex() = 0;
  virtual int32_t Block() = 0;
  virtual int32_t Repetition() = 0;
  virtual void SelectPanelistPosition() = 0;
};

class IdentificationHost {
 public:
  virtual ~IdentificationHost() = default;
  virtual script::tskdat2& Machine() = 0;
  virtual IdentificationMainTask& MainTask() = 0;
  // The main task's session record (owned by the identification task) and file.
  virtual core::searec& MainSessionRecord() = 0;
  virtual std::string MainSessionFileName() = 0;

  virtual std::string& StatusText() = 0;
  virtual int32_t& IdentChoice() = 0;
  virtual int32_t& IdentOrder() = 0;
  virtual int32_t& IdentPosition() = 0;
  virtual bool OrcScript() = 0;
  // The panel position of each name of the identification page's list, entry k at
  // [k - 1] (what the page sender prepared for the last page).
  virtual std::vector<int32_t> PanelChoicePositions() = 0;
  virtual int32_t& LastPageSent() = 0;
  // JournalCreated := 0 (the main task's run starts a journal of its own).
  virtual void ClearJournalCreated() = 0;
  virtual void SaveState() = 0;
  virtual Tbaseprotocol& Protocol() = 0;
  // The session is over: the task's finished flag and the page sender's state of the
  // run are cleared, so that nothing more is sent.
  virtual void SessionOver() = 0;
};

// "NOPASS": the status text before anything was typed.
extern const char* const kNoPassText;

// tsksel.EndRun: accepts or refuses the identification just made.
void IdentificationEndRun(IdentificationHost& task);

}  // namespace vorn::session
