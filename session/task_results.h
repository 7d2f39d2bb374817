#pragma once
// The session task's results row: the run's row of the results table (the session
// file's name with ".pfr"), where it is, reading it and writing it. The task hands it
// where the run stands (RunPlan) and the record; the record, the header and what the
// columns mean stay with the task and the reply reader.
#include <cstdint>
#include <string>

#include "core/tables.h"
#include "session/task_fields.h"

namespace vorn::session {

class TaskResults {
 public:
  static std::string FileName(const RunPlan& plan);
  // (SessionNumber - 1) × RepetitionCount × JudgesPerRepetition + OrderIndex, or -1
  // before an order index is chosen; a row beyond the table's reach raises.
  static int32_t Row(const RunPlan& plan);
  // Writes `record` at the run's row (nothing before an order index is chosen), read
  // back and, when `sync`, synced; a write that keeps failing raises.
  static void Write(const RunPlan& plan, const core::tablerecord& record, bool sync);
  // Reads the run's row into `record`; false when the row does not exist yet or cannot
  // be read (the record is then left as it was).
  static bool Load(const RunPlan& plan, core::tableheader& header, core::tablerecord& record);

  // Whether the task's record holds the run's row as the table has it: after a restore
  // that could not read it, not until a reply or a later read has.
  bool RowLoaded() const { return row_loaded_; }
  void SetRowLoaded(bool loaded) { row_loaded_ = loaded; }

 private:
  bool row_loaded_ = true;
};

}  // namespace vorn::session
