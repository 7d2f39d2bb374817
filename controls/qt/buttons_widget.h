#pragma once
// The page's answer buttons and numeric edit: tpb (a speed button for list paging and
// grouped letter buttons), tpb4 (an owner-drawn button that can show a selected state
// of its own), tspin (a one-line edit for numbers).
//
// Clicks come through QAbstractButton::clicked; the main form connects them to its
// AnswerControlClick with the button as sender.
#include <QFont>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "core/terminal_settings.h"

class QPainter;

namespace vorn::controls {

class ButtonPictures;

// tpb: a speed button. GroupIndex 0: a plain button that cannot stay down; otherwise
// the buttons of one parent with the same GroupIndex form a group in which a click
// puts one down and the others up (AllowAllUp: a click on the down one puts it up).
class tpb : public QToolButton {
  Q_OBJECT

 public:
  explicit tpb(QWidget* parent = nullptr);

  uint8_t Selected = 0;  // set by WM_BUTTONSTATE, not drawn

  void SetGroupIndex(int group);
  int GroupIndex() const { return group_; }
  bool AllowAllUp = false;
  // Down: a button of group 0 cannot stay down.
  void SetDown(bool down);
  bool Down() const { return isChecked(); }

  // WM_BUTTONSTATE: Selected := (wparam = 1); repaint.
  void ButtonStateMessage(uintptr_t wparam);

 protected:
  void nextCheckState() override;

 private:
  void ReleaseOthers();
  int group_ = 0;
};

// tpb4: the owner-drawn button of symbol, picture, profile, START/STOP and pop-up
// buttons.
class tpb4 : public QPushButton {
  Q_OBJECT

 public:
  // Everything a button's picture depends on: a repaint in the same state shows the
  // image drawn before instead of drawing it again.
  struct DrawnState {
    QSize size;
    bool down = false, focused = false, enabled = false, mnemonic = false;
    QString text;
    qint64 icon = 0;
    QRgb text_color = 0;
    QSize icon_size;
    QFont font;
    int32_t style = 0, tab_color = 0;
    bool keep_font_style = false;
    qreal pixel_ratio = 1;
    bool operator==(const DrawnState&) const = default;
  };

  explicit tpb4(QWidget* parent = nullptr);

  bool Selected = false;        // shown pressed even when the mouse is not on it
  int32_t ButtonStyle = 0;      // 0 plain; 1 the pressed button inverted; 2 tab look
  int32_t TabColor = 16711680;  // the tab look's frame: [PROFILEBUTTONS] TABCOLOR
  bool KeepFontStyle = true;    // False: the caption is bold exactly while pressed

  // tpb4.Setup: Tag, rectangle and caption; Selected := False, ButtonStyle and TabColor
  // from the terminal's [PROFILEBUTTONS] settings, KeepFontStyle := True.
  void Setup(const core::TerminalSettings& settings, int32_t tag, const std::u16string& caption,
             int height, int width, int top, int left);
  // WM_BUTTONSTATE: Selected := (wparam = 1); repaint.
  void ButtonStateMessage(uintptr_t wparam);
  // Where the focus ring is drawn while the button has the focus (FocusRingAround its
  // caption as then drawn).
  QRect FocusRing() const;
  // Where the button finds and keeps its pictures (none: it draws its own).
  void SetPictures(std::shared_ptr<ButtonPictures> pictures) { pictures_ = std::move(pictures); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void DrawItem(QPainter& painter) const;
  // The caption's font and the rectangle it is drawn in, pressed or not, focused.
  QFont CaptionFont(bool down) const;
  QRect CaptionBox(bool down) const;
  // Where the caption (and its glyph) is inked in `box` with `font`.
  QRect CaptionInk(const QFont& font, const QRect& box) const;
  DrawnState CurrentState() const;
  QImage Draw() const;

  std::optional<DrawnState> drawn_state_;
  QImage drawn_;
  std::shared_ptr<ButtonPictures> pictures_;
};

// The pictures of buttons as drawn: a button in the same state as one drawn before (the
// same caption, glyph, font, colours, size and look; the next page's "Next" button)
// shows that button's pixels instead of drawing its own. It keeps the kMostPictures
// last used and forgets the one used least recently when one more comes.
class ButtonPictures {
 public:
  // The picture kept for `state`, now the most recently used; null when none is.
  const QImage* Find(const tpb4::DrawnState& state);
  void Keep(const tpb4::DrawnState& state, const QImage& picture);
  size_t Count() const { return pictures_.size(); }

 private:
  static constexpr size_t kMostPictures = 64;
  std::list<std::pair<tpb4::DrawnState, QImage>> pictures_;  // most recently used first
};

// tspin: a one-line edit for numbers that refuses the keys that would not give one
// (with a beep) and is held between Minimum and Maximum by ClampSpinText.
class tspin : public QLineEdit {
  Q_OBJECT

 public:
  explicit tspin(QWidget* parent = nullptr);

  int32_t Minimum = 0;
  int32_t Maximum = 0;
  // The places of the low and high byte of the answer's packed value (scale factory).
  uint8_t* LowAnswerPtr = nullptr;
  uint8_t* HighAnswerPtr = nullptr;

  // tspin.AcceptKey: the key may be typed at the end of the text (the on-screen
  // keyboard types there).
  virtual bool AcceptKey(char16_t key) const;
  // The key may be typed where the cursor stands: a key AcceptKey takes, that leaves a
  // text the edit may hold (SpinAcceptsText).
  bool AcceptKeyHere(char16_t key) const;

  // Called when the edit loses the focus (the main form's SpinExit).
  std::function<void(tspin*)> OnExit;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
};

// ClampSpinText: the edit's text held between its Minimum and Maximum.
void ClampSpinText(tspin* edit);
// The focus rectangle of the page's buttons and items: solid, two pixels wide, in `ink`
// (their text's colour), along the inside of `ring`.
void DrawFocusRing(QPainter& painter, const QRect& ring, const QColor& ink);
// Where the focus ring goes on a widget of rectangle `widget` whose caption is inked in
// `caption`: `inset` pixels inside its edge, or as much nearer the edge as it takes to
// leave the caption clear (on the edge itself, over the frame, when nothing less does):
// a small button's ring never crosses its caption.
QRect FocusRingAround(const QRect& widget, const QRect& caption, int inset);
// Where one line of `text` drawn in `box` with `flags` and `metrics` is inked (its line
// box when the text runs over several lines).
QRect InkOfText(const QFontMetrics& metrics, const QRect& box, int flags, const QString& text);
// The width a one-line edit has for its text (or its placeholder) inside its frame.
int LineEditTextRoom(const QLineEdit& edit);

}  // namespace vorn::controls
