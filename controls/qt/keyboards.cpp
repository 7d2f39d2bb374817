/*
 * Turns clicks on on-screen keys into text in an edit. A click goes from a KeyPanel button through
 * OnKey to the dialog's Button1Click, which passes the key's caption and the current 8-bit text to
 * a key rule function and carries out the KeyResult: a beep, a new text or a close. Tinputq and
 * Tkeyb1 own the edit they change. TargetKeyboard reaches an edit elsewhere through the closures
 * in Target and mirrors the text in its window title, so the caller fills both before showing it.
 */
#include "controls/qt/keyboards.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>

#include "controls/qt/buttons_widget.h"

#include "controls/qt/winqt.h"
#include "core/convert.h"
#include "core/log.h"

namespace vorn::controls {

namespace {

// Dialog frame without border icons.
constexpr Qt::WindowFlags kKeyboardFlags =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;

// Sized in pixels, as the key rectangles are, so that captions keep their proportion to the keys
// at any screen resolution.
QFont KeyFont(const char* face, int pixels) {
  QFont font(face);
  font.setPixelSize(pixels);
  font.setBold(true);
  return font;
}

// The 8-bit text of an edit (characters outside 1252 are lost here).
std::string EightBit(const QString& text) {
  return QStringTo1252(text);
}

// A key of a keyboard with an edit of its own: a beep, the dialog closed with OK, or
// the edit's new text.
void ApplyEditKey(QDialog& dialog, QLineEdit& edit, const KeyResult& r) {
  switch (r.outcome) {
    case KeyOutcome::kBeep:
      core::MessageBeep(0);
      break;
    case KeyOutcome::kClose:
      // The edit keeps the text it has: r.text is not written here, unlike in
      // TargetKeyboard::Button1Click.
      dialog.accept();
      break;
    case KeyOutcome::kText:
      edit.setText(QStringFrom1252(r.text));
      break;
  }
}

}  // namespace

KeyPanel::KeyPanel(const std::vector<KeySpec>& keys, const QFont& font, QWidget* parent)
    : QWidget(parent) {
  for (const KeySpec& k : keys) {
    auto* button = new QPushButton(QStringFrom1252(k.caption), this);
    button->setGeometry(k.left, k.top, k.width, k.height);
    button->setFont(font);
    button->setAutoDefault(false);
    // A click must not take the focus from the edit, or typing on a real keyboard would stop
    // reaching it. With auto-default off, Enter does not press a key of the panel either.
    button->setFocusPolicy(Qt::NoFocus);
    // A copy for the lambda, which outlives the key list. It holds the 8-bit caption, the form in
    // which the key rules compare it.
    std::string caption = k.caption;
    connect(button, &QPushButton::clicked, this, [this, caption] {
      if (OnKey) OnKey(caption);
    });
    keys_.emplace_back(k.caption, button);
  }
}

QPushButton* KeyPanel::Key(const std::string& caption) const {
  for (const auto& [c, b] : keys_) {
    if (c == caption) return b;
  }
  return nullptr;
}

// The closures keep the bare pointer, so the edit must outlive the target. The maximum length is
// read once, here; a later change of the edit's limit does not reach the keyboard.
KeyboardTarget KeyboardTarget::ForLineEdit(QLineEdit* edit, AcceptKeyFn accept) {
  KeyboardTarget t;
  t.text = [edit] { return edit->text(); };
  t.set_text = [edit](const QString& s) { edit->setText(s); };
  t.max_length = edit->maxLength();
  t.accept = std::move(accept);
  return t;
}

KeyboardTarget KeyboardTarget::ForSpin(tspin* edit) {
  return ForLineEdit(edit, [edit](const std::string&, char key) {
    // The key is a 1252 byte but AcceptKey takes a UTF-16 unit: byte 0x80, the euro sign, is asked
    // about as 0x20AC.
    const QString typed = QStringFrom1252(std::string(1, key));
    return !typed.isEmpty() && edit->AcceptKey(typed.at(0).unicode());
  });
}

KeyboardTarget KeyboardTarget::ForPlainTextEdit(QPlainTextEdit* memo, int max_length) {
  KeyboardTarget t;
  t.text = [memo] { return DocumentText(*memo->document()); };
  t.set_text = [memo](const QString& s) {
    memo->setPlainText(s);
    // setPlainText leaves the cursor at the start; at the end, the text just typed stays in view
    // and further typing continues it.
    memo->moveCursor(QTextCursor::End);
  };
  t.max_length = max_length;
  return t;
}

// Tinputq ---------------------------------------------------------------------------------

namespace {
// Folded, the dialog ends 4 pixels below the keyboard button (46 + 25 = 71); unfolded, 2 pixels
// below the panel (46 + 145 = 191).
constexpr int kFoldedHeight = 75;
constexpr int kUnfoldedHeight = 193;
}  // namespace

Tinputq::Tinputq(QWidget* owner) : QDialog(owner, kKeyboardFlags) {
  setObjectName("inputq");
  QFont font("MS Sans Serif");
  font.setPixelSize(11);
  setFont(font);
  setFixedSize(577, kFoldedHeight);
  Label1 = new QLabel(this);
  Label1->move(4, 2);
  Edit1 = new QLineEdit(this);
  Edit1->setGeometry(4, 21, 397, 21);
  BitBtn1 = new QPushButton("OK", this);
  BitBtn1->setGeometry(417, 19, 75, 25);
  BitBtn2 = new QPushButton("Cancel", this);
  BitBtn2->setGeometry(498, 19, 75, 25);
  BitBtn3 = new QPushButton(QString::fromUtf8("\u2328"), this);  // a keyboard glyph
  BitBtn3->setGeometry(417, 46, 156, 25);
  // Only the keyboard button takes Enter; once it is hidden Enter does nothing.
  BitBtn1->setAutoDefault(false);
  BitBtn2->setAutoDefault(false);
  BitBtn3->setDefault(true);
  Panel1 = new KeyPanel(LetterKeyboardKeys(), KeyFont("MS Sans Serif", 13), this);
  // The panel starts at the same height as BitBtn3 and would overlap it, so BitBtn3Click hides the
  // button when it shows the panel.
  Panel1->setGeometry(0, 46, 573, 145);
  Panel1->hide();
  Panel1->OnKey = [this](const std::string& caption) { Button1Click(caption); };
  connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
  connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
}

void Tinputq::BitBtn3Click() {
  setFixedSize(577, kUnfoldedHeight);
  Panel1->show();
  BitBtn3->hide();
  BitBtn3->setDefault(false);
}

// The rule gets the whole text without a cursor position and gives a whole text back; setText then
// leaves the cursor at the end, wherever it stood before.
void Tinputq::Button1Click(const std::string& caption) {
  ApplyEditKey(*this, *Edit1,
               PressInputQueryKey(caption, EightBit(Edit1->text()), Edit1->maxLength()));
}

void PrepareInputQuery(Tinputq& dialog, const std::u16string& caption, const std::u16string& prompt,
                       const std::u16string& value, int max_length) {
  dialog.setWindowTitle(QStringFromUtf16(caption));
  dialog.Label1->setText(QStringFrom1252(QStringTo1252(QStringFromUtf16(prompt))));
  dialog.Label1->adjustSize();
  // Zero or less means no limit of the caller's: 32767 is QLineEdit's own default. The limit comes
  // before the text, so a longer value is cut as it is set: with 3, "abcd" becomes "abc".
  dialog.Edit1->setMaxLength(max_length > 0 ? max_length : 32767);
  dialog.Edit1->setText(QStringFromUtf16(value));
}

bool TakeInputQuery(const Tinputq& dialog, int result, std::u16string& value) {
  if (result != QDialog::Accepted) return false;
  // An empty edit closed with OK counts as an answer too: value becomes empty and the result is
  // true.
  value = QStringToUtf16(dialog.Edit1->text());
  return true;
}

bool ShowInputQuery(const std::u16string& caption, const std::u16string& prompt,
                    std::u16string& value, int max_length, QWidget* owner) {
  Tinputq dialog(owner);
  PrepareInputQuery(dialog, caption, prompt, value, max_length);
  return TakeInputQuery(dialog, dialog.exec(), value);
}

// Tkeybn and Tkeyb ------------------------------------------------------------------------

TargetKeyboard::TargetKeyboard(const std::vector<KeySpec>& keys, QSize size, QWidget* owner)
    : QDialog(owner, kKeyboardFlags) {
  QFont font("System");
  font.setPixelSize(13);
  setFont(font);
  // The keys stand 2 pixels in from the top left corner; the keyboard is at least as
  // large as they need, so that no key's edge is cut off.
  constexpr int kInset = 2;
  for (const KeySpec& k : keys) {
    // Grows the size, never shrinks it: a key at left 560 and 20 wide needs 2 + 560 + 20 = 582, so
    // a width of 571 becomes 582.
    size = size.expandedTo(QSize(kInset + k.left + k.width, kInset + k.top + k.height));
  }
  setFixedSize(size);
  keys_ = new KeyPanel(keys, KeyFont("System", 13), this);
  keys_->setGeometry(kInset, kInset, size.width() - kInset, size.height() - kInset);
  keys_->OnKey = [this](const std::string& caption) { Button1Click(caption); };
}

void TargetKeyboard::Button1Click(const std::string& caption) {
  std::string text = Target.text ? EightBit(Target.text()) : std::string();
  KeyResult r =
      PressKeyboardKey(caption, text, EightBit(windowTitle()), Target.max_length, Target.accept);
  if (r.outcome == KeyOutcome::kBeep) {
    core::MessageBeep(0);
    return;
  }
  // Written before the close is handled, so a closing key also leaves its text in the target. A
  // beep has returned by now, with target and title untouched.
  if (Target.set_text) Target.set_text(QStringFrom1252(r.text));
  if (r.outcome == KeyOutcome::kClose) {
    accept();
    return;
  }
  setWindowTitle(QStringFrom1252(r.text));
}

// The decimal separator is read when the keypad is made; an existing keypad does not follow a
// later change.
Tkeybn::Tkeybn(QWidget* owner)
    : TargetKeyboard(NumericKeypadKeys(core::Separators().decimal), QSize(245, 162), owner) {}

Tkeyb::Tkeyb(QWidget* owner) : TargetKeyboard(LetterKeyboardKeys(), QSize(571, 144), owner) {}

void PlaceKeyboardBeside(QDialog& keyboard, const QWidget& field, bool top_left) {
  const QScreen* screen = field.screen();
  const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), field.size());
  const QRect target(field.mapToGlobal(QPoint(0, 0)), field.size());
  const QRect frame = keyboard.frameGeometry(), client = keyboard.geometry();
  // The frame's thickness on each side: a frame at 100, 100 around a client area at 101, 130 gives
  // 1 on the left and 30 on top.
  QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                   frame.right() - client.right(), frame.bottom() - client.bottom());
  if (frame.size() == client.size()) {
    margins.setTop(keyboard.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &keyboard));
  }
  // The size PlaceKeyboard has to find room for: 571 by 144 with a title bar of 30 and no other
  // border counts as 571 by 174.
  const QSize outer = keyboard.size().grownBy(margins);
  const ScreenRect at = PlaceKeyboard({area.x(), area.y(), area.width(), area.height()},
                                      {target.x(), target.y(), target.width(), target.height()},
                                      outer.width(), outer.height(), top_left);
  // A window's position is that of its frame.
  keyboard.move(at.left, at.top);
}

// Tkeyb1 ---------------------------------------------------------------------------------

Tkeyb1::Tkeyb1(QWidget* owner) : QDialog(owner, kKeyboardFlags) {
  QFont font("System");
  font.setPixelSize(13);
  setFont(font);
  setFixedSize(575, 182);
  te = new QLineEdit(this);
  te->setGeometry(4, 4, 200, 24);
  // Also the limit for the on-screen keys, since Button1Click passes te->maxLength() to the rule.
  te->setMaxLength(10);
  keys_ = new KeyPanel(LetterKeyboardKeys(), KeyFont("System", 13), this);
  keys_->setGeometry(0, 34, 575, 148);
  keys_->OnKey = [this](const std::string& caption) { Button1Click(caption); };
}

void Tkeyb1::Button1Click(const std::string& caption) {
  ApplyEditKey(*this, *te, PressCodeKeyboardKey(caption, EightBit(te->text()), te->maxLength()));
}

}  // namespace vorn::controls
