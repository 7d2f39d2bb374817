#pragma once
// The text inputs of a page: one-line edits, number edits, memos and rich-text
// comments, each with its on-screen keyboard button unless the page says otherwise.
//
//   TextInputs texts(canvas, state);
//   texts.Build(settings);   // the text inputs of the current page
//   texts.Add(args);         // one input (rank edits, identification)
#include <QPoint>
#include <QPointer>
#include <cstdint>
#include <string>

#include "core/page_codes.h"
#include "core/state.h"

class QColor;
class QDialog;
class QWidget;

namespace vorn::controls {
class TlmbRTFLabel;
}

namespace vorn::mainform {

class PageCanvas;
class ttermform;

// Where a text input goes and what it takes: grid column and row, the characters per
// line and the lines, its kind (a comment is a rich-text label); the Tag's kind, index and
// sub.
struct TextInputArgs {
  int32_t column = 0, row = 0, max_length = 0, lines = 0;
  core::TextInputKind text_kind = core::TextInputKind::kSingleByte;
  bool numeric = false, no_keyboard = true;
  int32_t password = 0;
  std::u16string initial;
  int32_t kind = 0, index = 0, sub = 0, width = 0;
};

// The terminal's font for typed text (Courier New 8 unless the settings give one).
void ApplyTextInputFont(QWidget* input, const core::TerminalSettings& settings);
// The colour of a control's text, whatever its kind draws it with.
void SetInputTextColour(QWidget* input, const QColor& colour);

class TextInputs {
 public:
  TextInputs(PageCanvas& canvas, core::SharedState& state);

  void Build(const core::TerminalSettings& settings);
  QWidget* Add(const TextInputArgs& args);
  // The page goes: a comment being edited is dropped.
  void Clear();

 private:
  // At `at`, the input's top left corner on the page; `line_height` a line's height.
  QWidget* AddCommentLabel(const TextInputArgs& args, QPoint at);
  QWidget* CreateNumberEdit(const TextInputArgs& args, QPoint at, int line_height);
  QWidget* CreateLineEdit(const TextInputArgs& args, QPoint at, int line_height);
  QWidget* CreateMemo(const TextInputArgs& args, QPoint at, int memo_length);
  void ConnectChanges(QWidget* input, int32_t kind);
  void AddKeyboardButton(const TextInputArgs& args, QWidget* input, int memo_length);
  // The Comments dialog of a comment label.
  void EditComment(controls::TlmbRTFLabel* label);

  PageCanvas& canvas_;
  ttermform& form_;
  core::SharedState& state_;
  QPointer<QDialog> comment_dialog_;
};

}  // namespace vorn::mainform
