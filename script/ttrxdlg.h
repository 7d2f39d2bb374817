#pragma once
// TtrxDlg: the script dialog of CREATEDIALOG, RUNDIALOG and EXECDIALOG. The window
// itself belongs to the host (ScriptUi::CreateDialogWindow); the dialog's rules live
// here: while it is shown it holds a snapshot of its task's variable area, so that a
// dialog left by Cancel or its close box gives every variable back its value from
// when the dialog was shown, and one left by OK keeps the values of OK time.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "script/handles.h"
#include "script/script_ui.h"

namespace vorn::script {

class tskdat2;

// Room under the client area for the OK / Cancel panel.
constexpr int32_t kDialogButtonPanelHeight = 41;
// The window message whose parameter carries the changed cell (column, row).
constexpr uint32_t kCellChangedMessage = 0x0508;
// The modal result of a dialog whose callback ran past the end of the code.
constexpr int kCallbackEndedResult = 6;

class TtrxDlg : public ScriptObject {
 public:
  // Made for `task` with its window from the current ScriptUi.
  explicit TtrxDlg(tskdat2& task);
  ~TtrxDlg() override;
  TtrxDlg(const TtrxDlg&) = delete;
  TtrxDlg& operator=(const TtrxDlg&) = delete;

  // Handlers the window calls.
  void FormShow();
  void OKBtnClick();
  void FormClose();
  void Timer1Timer();
  void WMCellChanged(int32_t column, int32_t row);

  // Shows the window modally (RUNDIALOG, EXECDIALOG); the modal result.
  int ShowModal();

  tskdat2& Task;
  // The code address of the timer's callback routine (Timer1.Tag); -1: none.
  int32_t TimerTag = -1;
  // While shown: the variable area as it will be after the close.
  std::unique_ptr<std::vector<uint8_t>> Snapshot;
  DialogWindow& Window() { return *window_; }

 private:
  std::unique_ptr<DialogWindow> window_;
  std::vector<uint8_t>* outer_snapshot_ = nullptr;  // a dialog shown from a callback
};

}  // namespace vorn::script
