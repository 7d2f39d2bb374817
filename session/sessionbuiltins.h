#pragma once
// The session task's own built-ins: PAGE and SYNC (show a page and wait for its reply),
// the page-file message edits DELMES and MES, writes into the results record (SET,
// SETSTRING) and the functions that report the run's position, block, repetition,
// results and session files. Names, codes and signatures are those of the built-in
// table; the session task's ExecBuiltin runs these first:
//
//   void tsksea::ExecBuiltin(uint8_t code) {
//     if (!ExecSessionBuiltin(*this, code)) tskdat2::ExecBuiltin(code);
//   }
//
// The handlers reach the task through SessionBuiltinHost (the machine's registers and
// the session's fields), which the session task's TaskHost (tsksea_host.h) implements.
// Functions with the same signature as those of the page sender's and the reply
// reader's hosts are meant to be the same function of the task.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/sessionfile.h"
#include "core/state.h"
#include "core/tables.h"
#include "script/builtin_dispatch.h"
#include "script/tskdat2.h"
#include "session/protocol.h"
#include "session/task_fields.h"

namespace vorn::session {

// "Le terminal ", " ne va peut-être pas pouvoir continuer",
// "Vous pouvez essayer de redémarrer le terminal par la fenêtre de supervision".
extern const char* const kTerminalText;
extern const char* const kMayNotContinueText;
extern const char* const kRestartTerminalText;
// When a page stops the run: "<text> <page> (<page file>): <reason>", followed by
// kRunStoppedText unless the run's holder tells its own next step (a web run).
extern const char* const kPageRefusedText;
extern const char* const kReplyRefusedText;
extern const char* const kRunStoppedText;

class SessionBuiltinHost : public TaskFieldsHost {
 public:
  using TaskFieldsHost::TaskFieldsHost;
  virtual ~SessionBuiltinHost() = default;

  // The task's machine: pc, TaskState, Running, SyncWaiting, WakeTime, the argument
  // slots, the accumulators, FORMAT, the terminal number and the value array.
  virtual script::tskdat2& Machine() = 0;
  // The terminal's shared state as the task was given it.
  virtual core::SharedState& Shared() = 0;

  // ---- The page cycle ----
  [[nodiscard]] virtual bool SendPage(const std::string& page_file_name, uint8_t page) = 0;
  virtual void ProcessReply(const std::string& page_file_name, uint8_t page,
                            uint8_t acknowledge_flag) = 0;
  virtual Tbaseprotocol& Protocol() = 0;
  // A PAGE or SYNC statement whose call is at `statement_pc` begins: the task keeps its
  // memory as it stands.
  virtual void RememberPageStatement(int32_t statement_pc) = 0;
  // The memory a kept statement began with is put back: the newest statement's
  // (`previous` false) or, going back, the one's before it. Returns that statement's
  // call, or nothing when no statement is kept.
  virtual std::optional<int32_t> ReturnToPageStatement(bool previous) = 0;
  // Module globals of the session task.
  virtual uint8_t& NoReplyMode() = 0;
  virtual uint8_t& SessionFinished() = 0;
  // The SETFLAG values the tasks of the run share (1,000 entries, 1-based: [0] unused).
  virtual std::span<double> RunFlags() = 0;

  // ---- Run (the rest is in Fields()) ----
  virtual bool IsIdentificationTask() = 0;

  // ---- Session, results ----
  virtual core::searec& SessionRecord() = 0;
  virtual std::string ResultsFileName() = 0;
  virtual int32_t ResultRow() = 0;
  virtual const core::tableheader& ResultsHeader() = 0;
  virtual std::string ResultField(std::string_view column) = 0;
  virtual int32_t PutResultText(std::string_view column, std::string_view text) = 0;
  virtual void WriteResults() = 0;
  // The names of the page variables (SessionVariableList), entry i at [i - 1]; its
  // value-array entry is the results table's column count + i.
  virtual std::vector<std::string> SessionVariableNames() = 0;
  // The other tasks of the session that MEAN and STDEV take their values from: every
  // task of the task list with a terminal number above 0 and this task's session record.
  virtual std::vector<SessionBuiltinHost*> SessionTerminalTasks() = 0;
};

// Runs the session built-in of the dispatch code; false when the code is not one of
// them (the generic built-ins then run it).
bool ExecSessionBuiltin(SessionBuiltinHost& task, uint8_t code);

// The handlers, by dispatch code.
const script::BuiltinTable<SessionBuiltinHost>& SessionBuiltinHandlers();

// The operations behind DELMES and MES (page file name as the session record holds it;
// the layout factor the page is loaded with).
void DeletePageMessages(const std::string& page_file_name, float layout_factor);
void AddPageMessage(const std::string& page_file_name, float layout_factor, int32_t x, int32_t y,
                    int32_t screen, std::string_view text);

}  // namespace vorn::session
