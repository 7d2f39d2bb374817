#pragma once
// The identification task's end of run: when a panelist has identified himself, the
// identification is accepted (the main task gets the panelist's position and order,
// runs one panelist and the identification task waits held) or refused (the
// identification starts again, or the session ends when every position of the block
// and repetition has run).
//
// The identification task (tsksel, derived from the session task) calls
// IdentificationEndRun from its EndRun; it reaches itself and its main task through
// the two interfaces below, which the session task's TaskHost (tsksea_host.h)
// implements; the fields of each task are its Fields().
#include <cstdint>
#include <string>
#include <vector>

#include "core/sessionfile.h"
#include "script/tskdat2.h"
#include "session/protocol.h"
#include "session/task_fields.h"

namespace vorn::session {

// What the identification hands over to the main task.
class IdentificationMainTask : public TaskFieldsHost {
 public:
  using TaskFieldsHost::TaskFieldsHost;
  virtual ~IdentificationMainTask() = default;
  virtual script::tskdat2& Machine() = 0;  // Running, Held
  virtual void SelectPanelistPosition() = 0;
  virtual void SaveState() = 0;
};

class IdentificationHost : public TaskFieldsHost {
 public:
  using TaskFieldsHost::TaskFieldsHost;
  virtual ~IdentificationHost() = default;
  virtual script::tskdat2& Machine() = 0;
  virtual IdentificationMainTask& MainTask() = 0;
  // The main task's session record (owned by the identification task) and file.
  virtual core::searec& MainSessionRecord() = 0;
  virtual std::string MainSessionFileName() = 0;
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
//
// An acceptance is made durable in this order, so that a run whose process dies at any
// instruction resumes with the panelist accepted or not at all: the main task's
// checkpoint of the panelist's run first (a held identification task always finds it),
// then the identification task's, held (the acceptance counts from here), then the
// session file's record of the position and order taken (RecordAcceptance).
void IdentificationEndRun(IdentificationHost& task);

// Records in the main session file that the panelist the identification task accepted
// has taken his position (JudgesDone, RunCounts) and order (OrdersDone).
void RecordAcceptance(IdentificationHost& task);

// A resumed run whose identification task is held (a panelist accepted): records his
// acceptance when the session file does not hold his position yet, which completes an
// acceptance the process did not live to record. An acceptance without a position
// leaves nothing to tell it by, and is not recorded again.
void CompleteAcceptance(IdentificationHost& task);

}  // namespace vorn::session
