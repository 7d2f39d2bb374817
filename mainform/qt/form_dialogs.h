#pragma once
// Tlansimdlg, the "Block / Rep" dialog: the operator picks the product block and the
// repetition to run, from the ones handed in up to the highest.
#include <QDialog>
#include <cstdint>

class QPushButton;
class QSpinBox;

namespace vorn::mainform {

class Tlansimdlg : public QDialog {
  Q_OBJECT

 public:
  // The caller's record; Block and Repetition come back when the dialog ends with OK.
  struct Values {
    int16_t Block = 0, Repetition = 0, Unused = 0, HighestBlock = 0, HighestRepetition = 0;
  };

  explicit Tlansimdlg(QWidget* owner = nullptr);

  Values Record;

  void FormShow();
  void OKBtnClick();

  QSpinBox* nb;
  QSpinBox* nr;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace vorn::mainform
