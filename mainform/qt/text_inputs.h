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
#include "mainform/qt/section_requests.h"

class QDialog;
class QWidget;

namespace vorn::controls {
class TlmbRTFLabel;
}

namespace vorn::mainform {

class PageCanvas;
class ttermform;

class TextInputs {
 public:
  TextInputs(PageCanvas& canvas, core::SharedState& state);

  void Build(const core::TerminalSettings& settings);
  QWidget* Add(const TextInputArgs& args);
  // The page goes: a comment being edited is dropped.
  void Clear();
  // Once the page is built: a memo as high as its lines ask ([TEXTINPUT] VSIZE) on a
  // small window stops above what the page shows below it (a question, a button), down
  // to one line of its font; what it would cover stays in sight.
  void KeepMemosAboveWhatFollows();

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
