#include "session/task_results.h"

#include <climits>

#include "core/convert.h"
#include "core/datafolders.h"
#include "core/log.h"
#include "core/state.h"
#include "platform/cp1252.h"
#include "session/checkpoint.h"

namespace vorn::session {

std::string TaskResults::FileName(const RunPlan& plan) {
  return core::StripExtension(plan.SessionFileName) + ".pfr";
}

int32_t TaskResults::Row(const RunPlan& plan) {
  if (plan.OrderIndex < 0) return -1;
  const int64_t row =
      int64_t(plan.SessionNumber - 1) * plan.RepetitionCount * plan.JudgesPerRepetition +
      int64_t(plan.OrderIndex);
  if (row < 0 || row > INT32_MAX) {
    throw VornError(Utf8Text{"Results row " + std::to_string(row) + " of " +
                             core::ShownFileName(FileName(plan)) + " is outside the table"});
  }
  return int32_t(row);
}

void TaskResults::Write(const RunPlan& plan, const core::tablerecord& record, bool sync) {
  const int32_t row = Row(plan);
  if (row < 0) return;
  const std::string file = FileName(plan);
  FaultPoint("results.before_write");
  // Every write is read back and synced (while the page sender defers the syncs, by
  // the next reply's); one that keeps failing is an error of the statement that asked
  // for it, not a message that lets the run go on.
  bool written = false;
  std::string why;
  for (int attempt = 0; attempt < 3 && !written; ++attempt) {
    written = core::WriteTableRecordVerified(file, record, row, sync, &why);
  }
  FaultPoint("results.after_write");
  if (!written) {
    throw VornError(Utf8Text{
        platform::Cp1252ToUtf8(core::TranslateText("Impossible d'ecrire dans le fichier ")) +
        core::ShownFileName(file) + " : " + why});
  }
}

bool TaskResults::Load(const RunPlan& plan, core::tableheader& header, core::tablerecord& record) {
  const int32_t row = Row(plan);
  if (row < 0) return false;
  const std::string file = FileName(plan);
  if (row >= core::CountTableRecords(file)) return false;
  return core::ReadTableRecordRetry(file, header, record, row);
}

}  // namespace vorn::session
