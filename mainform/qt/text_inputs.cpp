// The text inputs of a page: a one-line edit, a number edit or a memo, typed in the
// terminal's text font, with the button of its on-screen keyboard; or a rich-text
// comment that the Comments dialog edits.
#include "mainform/qt/text_inputs.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <algorithm>
#include <cmath>

#include "controls/qt/buttons_widget.h"
#include "controls/qt/cellfont.h"
#include "controls/qt/control_tag.h"
#include "controls/qt/event_guard.h"
#include "controls/qt/keyboards.h"
#include "controls/qt/rtf_label.h"
#include "controls/qt/small_dialogs.h"
#include "controls/qt/touch_targets.h"
#include "controls/qt/winqt.h"
#include "mainform/qt/page_canvas.h"
#include "mainform/qt/page_records.h"
#include "mainform/qt/page_sections.h"
#include "platform/cp1252.h"

namespace vorn::mainform {

// The canvas, its form and the shared state are held by reference and must outlive this object.
// The signal handlers connected below capture this and reach all three long after the page is
// built.
TextInputs::TextInputs(PageCanvas& canvas, core::SharedState& state)
    : canvas_(canvas), form_(canvas.Form()), state_(state) {}

void TextInputs::Clear() {
  // Rejecting ends the exec() that EditComment is waiting in with a result other than Accepted, so
  // it returns without touching the label or the entry. The pointer is null while no dialog is
  // open.
  if (comment_dialog_) comment_dialog_->reject();
}

void TextInputs::KeepMemosAboveWhatFollows() {
  QWidget* surface = canvas_.Surface();
  for (auto* memo : surface->findChildren<QPlainTextEdit*>(Qt::FindDirectChildrenOnly)) {
    // Widgets with tag 0 are ignored on both sides, as the memo to shorten and as the thing to
    // stop above.
    if (controls::Tag(memo) == 0 || memo->isHidden()) continue;
    const QRect where = memo->geometry();
    int bottom = where.bottom();
    // The bottom shrinks as the loop runs, so the order of the children does not matter. For a
    // memo from 100 to 259 with widgets starting at 220 and 180, the bottom becomes 219 and then
    // 179. In the other order it becomes 179 at once, and 220 is then out of reach.
    for (QWidget* w : surface->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (w == memo || controls::Tag(w) == 0) continue;
      const QRect other = w->geometry();
      // The top must lie strictly below the memo's own top, so a widget that starts on the same
      // row does not shorten it. The two left and right tests ask for a horizontal overlap.
      if (other.top() > where.top() && other.top() <= bottom && other.left() <= where.right() &&
          other.right() >= where.left()) {
        bottom = other.top() - 1;
      }
    }
    // One line of its font inside its frame and margins at least.
    const QMargins margins = memo->contentsMargins();
    const int least = memo->fontMetrics().lineSpacing() + margins.top() + margins.bottom() +
                      2 * int(memo->document()->documentMargin());
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: from 100 to 179 is 80
    // pixels. When less room than one line is left, the minimum wins and the memo overlaps what
    // follows.
    memo->resize(where.width(), std::max(least, bottom - where.top() + 1));
  }
}

void TextInputs::Build(const core::TerminalSettings& fonts) {
  auto& page = form_.Page;
  const int16_t current = page.CurrentPageNo;
  for (size_t k = 0; k < page.en_tx.size(); ++k) {
    auto& entry = page.en_tx[k];
    if (!OnPage(entry.ElementPageNo, current)) continue;
    TextInputArgs args;
    // Add counts cells from 0 and the entry does not: Column 5 and Row 4 become 4 and 2, which Add
    // places at x = 48 and y = 70 with cells of 10 by 24.
    args.column = entry.Column - 1;
    args.row = entry.Row - 2;
    args.max_length = entry.Width;
    args.lines = entry.Lines;
    args.text_kind = entry.TextKind;
    args.numeric = entry.Numeric != 0;
    args.no_keyboard = entry.NoKeyboardButton != 0;
    args.password = entry.Password;
    // A comment gets no initial text here, because AddCommentLabel reads it from the entry itself.
    if (entry.TextKind == core::TextInputKind::kSingleByte) {
      args.initial = platform::Cp1252ToUtf16(entry.Text);
    } else if (entry.TextKind == core::TextInputKind::kWide) {
      args.initial = entry.WideText;
    }
    args.kind = kKindTextInput;
    // Counted from 1, so AddCommentLabel finds the entry again at sub - 1, and a sub of 0 stands
    // for no entry.
    args.sub = int32_t(k + 1);
    Add(args);
    if (entry.PromptShown) {
      // Two cells high: the row above the input and the input's own.
      canvas_.AddTextItem(ElementPlace(entry.Column, entry.Row - 3, false, true),
                          platform::Cp1252ToUtf16(fonts.TextInputPrompt), {kKindListCombo, 0, 0},
                          fonts.TextPromptFont);
    }
  }
}

QWidget* TextInputs::Add(const TextInputArgs& a) {
  const auto& page = form_.Page;
  const auto& settings = state_.Settings;
  const int cw = page.CellWidth, ch = page.CellHeight;
  const QPoint at(a.column * cw + 8, a.row * ch + 22);
  if (a.text_kind == core::TextInputKind::kComment) return AddCommentLabel(a, at);
  // Zero lines count as one. Three lines of 40 allow a memo 120 characters, while five lines of 80
  // would be 400 and are held to 255.
  const int lines = a.lines == 0 ? 1 : a.lines;
  // A memo holds at most this many characters in all.
  const int memo_length = std::min(255, a.max_length * lines);
  // One line is 20 pixels for cells lower than 26 and three quarters of the cell above that, so a
  // cell of 40 gives 30. A non-zero TextInputVSize replaces either result.
  int line_height = ch < 26 ? 20 : RoundEven(ch * 0.75);
  if (settings.TextInputVSize != 0) line_height = settings.TextInputVSize;
  QWidget* input;
  // A numeric input of several lines is not a number edit: it falls through to the memo, and its
  // numeric flag then only chooses the keyboard.
  if (lines == 1 && a.numeric) {
    input = CreateNumberEdit(a, at, line_height);
  } else if (lines == 1) {
    input = CreateLineEdit(a, at, line_height);
  } else {
    // The memo works out its own height for all its lines, so it takes the length limit instead of
    // line_height.
    input = CreateMemo(a, at, memo_length);
  }
  // ClickFocus keeps the input out of the Tab order, StrongFocus puts it in.
  input->setFocusPolicy(settings.ControlsFocus ? Qt::StrongFocus : Qt::ClickFocus);
  input->show();
  canvas_.Register(input, ControlClass::kEdit, ControlTag(a.kind, a.index, a.sub));
  // Connected after the Create methods have set the initial text, so filling an input while the
  // page is built is not taken for a change by the panelist.
  ConnectChanges(input, a.kind);
  if (!a.no_keyboard) AddKeyboardButton(a, input, memo_length);
  return input;
}

// A rich-text comment: it shows the text its page brings, empty on a first showing.
QWidget* TextInputs::AddCommentLabel(const TextInputArgs& a, QPoint at) {
  const int cw = form_.Page.CellWidth, ch = form_.Page.CellHeight;
  auto* label = new controls::TlmbRTFLabel(canvas_.Surface());
  label->SetTransparent(false);
  // With no explicit width, a max_length of 40 and cells of 10 give 41 * 9 = 369 pixels. The
  // explicit width follows the same formula here, unlike in the one-line edits.
  const int width = a.width != 0 ? (a.width + 1) * (cw - 1) : (a.max_length + 1) * (cw - 1);
  label->setGeometry(at.x(), at.y(), width, RoundEven(ch * double(a.lines)));
  if (a.sub >= 1 && size_t(a.sub) <= form_.Page.en_tx.size()) {
    label->SetText(form_.Page.en_tx[size_t(a.sub - 1)].Comment);
  }
  label->SetOutline(true);
  label->show();
  canvas_.Register(label, ControlClass::kOther, ControlTag(a.kind, a.index, a.sub), a.sub);
  // One handler serves click and double click. The cast back to TlmbRTFLabel holds because the
  // handler is only ever set on the label created here.
  auto edit = [this](controls::ClickableLabel* sender) {
    controls::RunControlEvent("RTFLabelDblClick",
                              [&] { EditComment(static_cast<controls::TlmbRTFLabel*>(sender)); });
  };
  label->OnClick = edit;
  label->OnDblClick = edit;
  return label;
}

QWidget* TextInputs::CreateNumberEdit(const TextInputArgs& a, QPoint at, int line_height) {
  const int cw = form_.Page.CellWidth;
  auto* spin = new controls::tspin(canvas_.Surface());
  spin->Minimum = -32767;
  spin->Maximum = 32767;
  ApplyTextInputFont(spin, state_.Settings);
  SetInputTextColour(spin, QColor(0, 0, 0));
  // An explicit width counts whole cells: 6 cells of 10 are 60 pixels. Otherwise a max_length of 5
  // gives 6 * 9 = 54.
  const int width = a.width != 0 ? a.width * cw : (a.max_length + 1) * (cw - 1);
  spin->setGeometry(at.x(), at.y(), width, line_height);
  spin->setText(controls::QStringFrom1252(platform::Utf16ToCp1252(a.initial)));
  spin->setMaxLength(a.max_length);
  // The range is applied on leaving the edit, so a number may be out of range while it is still
  // being typed.
  spin->OnExit = [](controls::tspin* e) { controls::ClampSpinText(e); };
  return spin;
}

QWidget* TextInputs::CreateLineEdit(const TextInputArgs& a, QPoint at, int line_height) {
  const int cw = form_.Page.CellWidth;
  auto* edit = new QLineEdit(canvas_.Surface());
  ApplyTextInputFont(edit, state_.Settings);
  int width;
  // Without an explicit width the edit is kept within 80 columns. With cells of 10 and a
  // max_length of 20, column 10 gives 21 * 9 = 189 pixels, while column 70 has only 10 columns
  // left and gets 90.
  if (a.width != 0) {
    width = a.width * cw;
  } else if (80 - a.column > a.max_length) {
    width = (a.max_length + 1) * (cw - 1);
  } else {
    width = (80 - a.column) * (cw - 1);
  }
  edit->setGeometry(at.x(), at.y(), width, line_height);
  edit->setText(controls::QStringFromUtf16(a.initial));
  // QLineEdit cuts text already set to a new limit, so a longer initial text is shortened here.
  // The lower bound of 1 leaves room for a character when max_length is 0.
  edit->setMaxLength(std::max(1, a.max_length));
  if (a.password == 1) edit->setEchoMode(QLineEdit::Password);
  return edit;
}

QWidget* TextInputs::CreateMemo(const TextInputArgs& a, QPoint at, int memo_length) {
  const auto& settings = state_.Settings;
  const int cw = form_.Page.CellWidth, ch = form_.Page.CellHeight;
  const int lines = a.lines == 0 ? 1 : a.lines;
  auto* memo = new QPlainTextEdit(canvas_.Surface());
  ApplyTextInputFont(memo, state_.Settings);
  const int width = a.max_length > 80 ? 81 * (cw - 1) : (a.max_length + 1) * (cw - 1);
  // The lines are multiplied before rounding: three lines in cells of 27 make 60.75 and so 61,
  // where three lines rounded one by one would make 60.
  int height = ch < 26 ? lines * 20 : RoundEven(ch * 0.75 * lines);
  if (settings.TextInputVSize != 0) height = settings.TextInputVSize * lines;
  memo->setGeometry(at.x(), at.y(), width, height);
  memo->setPlainText(controls::MemoTextToQString(a.initial));
  // A memo has no length limit of its own: what goes beyond is cut. Its text is counted
  // as the answer carries it, a line break as its CR and LF.
  QObject::connect(memo, &QPlainTextEdit::textChanged, memo, [memo, memo_length] {
    const QString text = controls::DocumentText(*memo->document());
    const QString kept = controls::FitMemoText(text, memo_length);
    if (kept.size() == text.size()) return;
    // Without the blocker, setPlainText would enter this handler again. The textChanged already
    // under way still goes on to the slot ConnectChanges connects later, which therefore sees the
    // text after the cut.
    QSignalBlocker block(memo);
    memo->setPlainText(kept);
    // setPlainText puts the cursor at the start, and further typing would land in front of the
    // text.
    memo->moveCursor(QTextCursor::End);
  });
  return memo;
}

// Each change of the text is the record's click; the identification edit is checked
// against the attribute list instead.
void TextInputs::ConnectChanges(QWidget* input, int32_t kind) {
  auto changed = [this, input] { canvas_.Clicked(input, &ttermform::AnswerControlClick); };
  auto* line_edit = qobject_cast<QLineEdit*>(input);
  // Tested before the general line edit case, since an identification edit would match that one
  // too and be handled as an ordinary answer.
  if (line_edit && kind == kKindIdentification) {
    QObject::connect(line_edit, &QLineEdit::textChanged, canvas_.Owner(), [this, line_edit] {
      controls::RunControlEvent("IdentificationChange", [&] {
        // The record is pulled before the request is raised. An edit whose record is not a
        // WidgetControl skips this step but still raises it.
        if (auto* record = dynamic_cast<WidgetControl*>(canvas_.RecordOf(line_edit))) {
          record->Pull();
        }
        canvas_.Requests().IdentificationChanged(line_edit);
      });
    });
  } else if (line_edit) {
    QObject::connect(line_edit, &QLineEdit::textChanged, canvas_.Owner(), changed);
  } else if (auto* memo = qobject_cast<QPlainTextEdit*>(input)) {
    QObject::connect(memo, &QPlainTextEdit::textChanged, canvas_.Owner(), changed);
  }
}

// The "K" button beside the input opens the on-screen keyboard on it.
void TextInputs::AddKeyboardButton(const TextInputArgs& a, QWidget* input, int memo_length) {
  const auto& settings = state_.Settings;
  const int cw = form_.Page.CellWidth;
  auto* key = new QPushButton(QStringLiteral("K"), canvas_.Surface());
  // A click on the button must not take the focus away from the input it types into.
  key->setFocusPolicy(Qt::NoFocus);
  const bool big = settings.DoubleSize != 0;
  // The input starts at column * cw + 8, so 11 leaves 3 pixels after an input of default width.
  // Column 4, cells of 10 and a max_length of 20 put the button at 40 + 189 + 11 = 240.
  controls::PlaceGlyphButton(key, canvas_.GlyphFont(input->font(), big),
                             QRect(a.column * cw + (a.max_length + 1) * (cw - 1) + 11, input->y(),
                                   big ? 4 * cw : 2 * cw, big ? 40 : 20));
  key->show();
  canvas_.Register(key, ControlClass::kOther, ControlTag(kKindKeyboardButton, a.index, a.sub));
  const bool numeric = a.numeric;
  // The pointer turns null if the input is destroyed. The casts below then all fail and the click
  // does nothing.
  QPointer<QWidget> target = input;
  QObject::connect(
      key, &QPushButton::clicked, canvas_.Owner(), [this, target, numeric, memo_length] {
        controls::RunControlEvent("OpenTextKeyboard", [&] {
          controls::KeyboardTarget typed;
          if (auto* spin = qobject_cast<controls::tspin*>(target.data())) {
            typed = controls::KeyboardTarget::ForSpin(spin);
          } else if (auto* edit = qobject_cast<QLineEdit*>(target.data())) {
            typed = controls::KeyboardTarget::ForLineEdit(edit);
          } else if (auto* memo = qobject_cast<QPlainTextEdit*>(target.data())) {
            typed = controls::KeyboardTarget::ForPlainTextEdit(memo, memo_length);
          } else {
            return;
          }
          // Opening the keyboard already counts as a change, even if nothing is typed. In the
          // kOnAnswerChange mode this makes PageShownStep send an intermediate reply.
          form_.AnswerChanged = 1;
          // The flag stands for as long as exec() runs. Timer ticks still arrive in that nested
          // loop, and PageShownStep does not let the page's deadline end it while a keyboard is
          // open.
          uint8_t& open = numeric ? form_.NumberKeyboardOpen : form_.TextKeyboardOpen;
          std::unique_ptr<controls::TargetKeyboard> keyboard;
          if (numeric) {
            keyboard = std::make_unique<controls::Tkeybn>(canvas_.Owner());
          } else {
            keyboard = std::make_unique<controls::Tkeyb>(canvas_.Owner());
          }
          // The title must be read before the next line moves the target away.
          keyboard->setWindowTitle(typed.text());
          keyboard->Target = std::move(typed);
          if (target) controls::PlaceKeyboardBeside(*keyboard, *target, state_.Settings.KbTopLeft);
          open = 1;
          keyboard->exec();
          open = 0;
        });
      });
}

// The Comments dialog of a comment label: what the panelist writes there becomes the
// label's text and the comment of its text input.
void TextInputs::EditComment(controls::TlmbRTFLabel* label) {
  // Read before the dialog opens, because the label may no longer exist once exec() returns.
  const int32_t entry = controls::DesignInfo(label);
  auto& inputs = form_.Page.en_tx;
  controls::Ttermrtfdlg dialog(canvas_.Owner());
  // The dialog is given only a pointer to these lines, so the local copy has to last through
  // exec().
  const link::StringList lines = label->Text();
  dialog.SourceLines = &lines;
  comment_dialog_ = &dialog;
  const int result = dialog.exec();
  comment_dialog_ = nullptr;
  // This return comes before any use of the label: after Clear has rejected the dialog, the page
  // and its label may be gone.
  if (result != QDialog::Accepted) return;
  const link::StringList edited = dialog.EditorLines();
  label->SetText(edited);
  // Checked against the list as it is after the dialog. A label without a matching entry shows the
  // new text but stores it nowhere.
  if (entry >= 1 && size_t(entry) <= inputs.size()) inputs[size_t(entry - 1)].Comment = edited;
}

}  // namespace vorn::mainform
