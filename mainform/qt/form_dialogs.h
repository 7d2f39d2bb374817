#pragma once
// Tlansimdlg, the "Block / Rep" dialog: the operator picks the product block and the
// repetition to run, from the ones handed in up to the highest.
#include <QDialog>
#include <cstdint>
#include <string>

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

// Tintdlg: one whole number in a spin edit, without limits, and an "Ok" button.
class Tintdlg : public QDialog {
  Q_OBJECT

 public:
  explicit Tintdlg(QWidget* owner = nullptr);
  QSpinBox* Value;
  QPushButton* OkButton;
};

// AskInteger: the value after "Ok", else the value given.
int32_t AskInteger(const std::u16string& caption, int32_t value, QWidget* owner);

}  // namespace vorn::mainform
