#pragma once
// The input dialog (Tinputq, ShowInputQuery) and the on-screen keyboards: the numeric
// keypad Tkeybn and the text keyboard Tkeyb, which type into a target edit and show
// the text in their caption, and the operator-code keyboard Tkeyb1 with its own edit.
// The rules of the keys are those of controls/keyboard.h.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <string>
#include <vector>

#include "controls/keyboard.h"

class QPlainTextEdit;

namespace vorn::controls {

class tspin;

// A panel of key buttons; every key calls OnKey with its caption.
class KeyPanel : public QWidget {
 public:
  KeyPanel(const std::vector<KeySpec>& keys, const QFont& font, QWidget* parent);
  QPushButton* Key(const std::string& caption) const;
  std::function<void(const std::string& caption)> OnKey;

 private:
  std::vector<std::pair<std::string, QPushButton*>> keys_;
};

// The edit a keyboard types into: its text, its maximum length and, for a numeric
// answer edit, the keys it accepts.
struct KeyboardTarget {
  std::function<QString()> text;
  std::function<void(const QString&)> set_text;
  int max_length = 0;
  AcceptKeyFn accept;
  static KeyboardTarget ForLineEdit(QLineEdit* edit, AcceptKeyFn accept = {});
  // A numeric answer edit: the keyboard refuses the keys the edit refuses
  // (tspin.AcceptKey).
  static KeyboardTarget ForSpin(tspin* edit);
  // A multi-line answer, `max_length` characters in all.
  static KeyboardTarget ForPlainTextEdit(QPlainTextEdit* memo, int max_length);
};

class Tinputq : public QDialog {
 public:
  explicit Tinputq(QWidget* owner = nullptr);
  // Unfolds the keyboard (the default button's click: the first Enter in the edit).
  void BitBtn3Click();
  // Every key of the keyboard.
  void Button1Click(const std::string& caption);

  QLabel* Label1;
  QLineEdit* Edit1;
  QPushButton* BitBtn1;  // OK
  QPushButton* BitBtn2;  // Cancel
  QPushButton* BitBtn3;  // the keyboard
  KeyPanel* Panel1;
};

// ShowInputQuery: True and the new value when the dialog closes with OK; otherwise the
// value is left as it was. `owner` is the main form.
bool ShowInputQuery(const std::u16string& caption, const std::u16string& prompt,
                    std::u16string& value, int max_length, QWidget* owner = nullptr);
// Its two halves around the modal run: the dialog filled (the prompt as 8-bit text),
// and the value taken back when the result is OK.
void PrepareInputQuery(Tinputq& dialog, const std::u16string& caption, const std::u16string& prompt,
                       const std::u16string& value, int max_length);
bool TakeInputQuery(const Tinputq& dialog, int result, std::u16string& value);

// Tkeybn and Tkeyb: the caller sets Target and the caption (the target's text), shows
// the keyboard modally and frees it.
class TargetKeyboard : public QDialog {
 public:
  KeyboardTarget Target;
  void Button1Click(const std::string& caption);
  KeyPanel* Keys() const { return keys_; }

 protected:
  TargetKeyboard(const std::vector<KeySpec>& keys, QSize size, QWidget* owner);

 private:
  KeyPanel* keys_;
};

class Tkeybn : public TargetKeyboard {
 public:
  explicit Tkeybn(QWidget* owner = nullptr);
};

class Tkeyb : public TargetKeyboard {
 public:
  explicit Tkeyb(QWidget* owner = nullptr);
};

// Moves a keyboard where it leaves `field`, the edit it types into, uncovered on the
// field's screen (PlaceKeyboard); `top_left` is [BUTTONS] KBTOPLEFT. Before the keyboard is
// first shown its window frame is not known: room is kept for a title bar above it.
void PlaceKeyboardBeside(QDialog& keyboard, const QWidget& field, bool top_left);

// Tkeyb1: the caller sets the caption (the prompt), shows it modally and reads te.
class Tkeyb1 : public QDialog {
 public:
  explicit Tkeyb1(QWidget* owner = nullptr);
  void Button1Click(const std::string& caption);
  QLineEdit* te;
  KeyPanel* Keys() const { return keys_; }

 private:
  KeyPanel* keys_;
};

}  // namespace vorn::controls
