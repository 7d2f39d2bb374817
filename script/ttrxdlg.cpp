/*
 * Cancelling needs no code of its own: closing copies the snapshot back over the task's variables,
 * and OK merely refreshes that snapshot first, so OKBtnClick must run before FormClose. Nested
 * dialogs chain through Task.DialogSnapshot, each remembering the one it displaced.
 */
#include "script/ttrxdlg.h"

#include "script/scheduler.h"
#include "script/tskdat2.h"

namespace vorn::script {

TtrxDlg::TtrxDlg(tskdat2& task)
    : Task(task), window_(CurrentScriptUi().CreateDialogWindow(*this)) {}

TtrxDlg::~TtrxDlg() {
  // Covers destruction while still shown: the task must not keep a pointer to the vector about to
  // be freed.
  if (Snapshot && Task.DialogSnapshot == Snapshot.get()) Task.DialogSnapshot = outer_snapshot_;
  window_.reset();
}

void TtrxDlg::FormShow() {
  Snapshot = std::make_unique<std::vector<uint8_t>>(Task.VariableArea);
  outer_snapshot_ = Task.DialogSnapshot;
  // DYNAMIC blocks allocated while the dialog is shown go into the snapshot too.
  Task.DialogSnapshot = Snapshot.get();
}

void TtrxDlg::OKBtnClick() {
  if (Snapshot) *Snapshot = Task.VariableArea;
}

void TtrxDlg::FormClose() {
  if (!Snapshot) return;
  // If the area changed size since the snapshot, the variables keep their current values.
  if (Snapshot->size() == Task.VariableArea.size()) Task.VariableArea = *Snapshot;
  if (Task.DialogSnapshot == Snapshot.get()) Task.DialogSnapshot = outer_snapshot_;
  outer_snapshot_ = nullptr;
  Snapshot.reset();
}

void TtrxDlg::Timer1Timer() {
  const CallbackEnd end = RunCallback(Task, TimerTag);
  // Without room for the callback, both the modal result and the cursor stay untouched.
  if (end == CallbackEnd::kNoRoom) return;
  if (end == CallbackEnd::kRanPastEnd) window_->SetModalResult(kCallbackEndedResult);
  CurrentScriptUi().SetCursor(kCursorDefault);
}

void TtrxDlg::WMCellChanged(int32_t column, int32_t row) {
  Task.ChangedColumn = column;
  Task.ChangedRow = row;
}

int TtrxDlg::ShowModal() {
  return window_->ShowModal();
}

}  // namespace vorn::script
