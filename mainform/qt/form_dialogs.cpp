// The main form's modal dialogs: the operator code keyboard, the intensity scale
// dialog of an attribute, and the block and repetition dialog.
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <limits>

#include "controls/qt/buttons_widget.h"
#include "controls/qt/event_guard.h"
#include "controls/qt/keyboards.h"
#include "controls/qt/scale_widget.h"
#include "controls/qt/small_dialogs.h"
#include "controls/qt/winqt.h"
#include "core/state.h"
#include "mainform/qt/form_dialogs.h"
#include "mainform/qt/scales_tests.h"
#include "mainform/qt/termform_window.h"
#include "platform/cp1252.h"

namespace vorn::mainform {

std::optional<std::u16string> TermFormWindow::AskOperatorCode(const std::u16string& prompt) {
  controls::Tkeyb1 keyboard(this);
  keyboard.setWindowTitle(controls::QStringFromUtf16(prompt));
  // exec() runs its own event loop, so other code of the form can run meanwhile; the flag is 1 for
  // exactly that time.
  form_.CodeKeyboardOpen = 1;
  const int result = keyboard.exec();
  form_.CodeKeyboardOpen = 0;
  // Cancelling returns nothing, which callers can tell apart from an accepted but empty code.
  if (result != QDialog::Accepted) return std::nullopt;
  return controls::QStringToUtf16(keyboard.te->text());
}

// The dialog edits the page's two answer bytes in place, and the first is also returned. The
// second reaches the caller through the page alone, so a numeric answer has to be read from there.
uint8_t TermFormWindow::AskAttributeIntensity(int32_t product, int32_t attribute) {
  auto& page = form_.Page;
  uint8_t& answer = page.Answer1(product - 1, attribute - 1);
  uint8_t& second = page.Answer2(product - 1, attribute - 1);
  // These copies are what Cancel puts back, since the scale writes to the page while the dialog is
  // still open.
  const uint8_t kept = answer, kept_second = second;
  controls::TScaleform dialog(this);
  QPalette palette = dialog.palette();
  palette.setColor(QPalette::Window, controls::WinColorToQColor(form_.PageColour));
  dialog.setPalette(palette);
  // At the form's left edge and as wide as it, halfway down: the page's title and its
  // buttons stay in sight. A dialog's border: its size is fixed, and a window manager
  // draws no resize handle along its bottom edge.
  dialog.setGeometry(QRect(mapToGlobal(QPoint(0, (height() - dialog.height()) / 2)),
                           QSize(width(), dialog.height())));
  // This freezes the size just set, so it has to come after setGeometry.
  dialog.setFixedSize(dialog.size());
  const size_t a = size_t(attribute - 1);
  std::u16string caption = link::TextAt(page.AttributeNames, a);
  const std::string kind = a < page.AttributeLabels.size() ? page.AttributeLabels[a] : "";
  std::string code = size_t(product - 1) < page.echellem.ProductCodes.size()
                         ? page.echellem.ProductCodes[size_t(product - 1)]
                         : std::string();
  if (!kind.empty()) caption += u" (Class/Classe: " + platform::Cp1252ToUtf16(kind) + u")";
  caption += u" Prod. code/Code produit: " + platform::Cp1252ToUtf16(code);
  dialog.setWindowTitle(controls::QStringFromUtf16(caption));
  // The type, category count and limits passed to the scale below all come from this result, so it
  // has to be fetched before the arguments are filled.
  const AttributeScaleSettings scale = ApplyAttributeScale(attribute);
  ScaleArgs args;
  args.column = 3;
  args.row = 2;
  args.length = page.echellem.ScaleWidth;
  args.value = answer;
  args.kind = kKindProfileScale;
  args.scale_type = scale.ScaleType;
  args.category_count = scale.Categories;
  // The scale gets the addresses of the page's bytes, not copies. Both must stay valid until the
  // dialog closes.
  args.answer = &answer;
  args.high = &second;
  args.first_number = int32_t(scale.Minimum);
  args.last_number = int32_t(scale.Maximum);
  args.container = &dialog;
  dialog.Scale = scales_->Add(args);
  // A numeric scale may yield no scale widget but a spin edit. It is then looked up among the
  // dialog's children, which works because the dialog was passed as the container, and tied to the
  // same two bytes.
  if (!dialog.Scale && scale.ScaleType == core::ScaleTypeCode::kNumeric) {
    dialog.NumberEdit = dialog.findChild<controls::tspin*>();
    dialog.NumberAnswer = {&answer, &second};
  }
  if (dialog.exec() == QDialog::Accepted) return answer;
  // Both bytes go back together; restoring one alone would mix an old and a new half of a numeric
  // answer.
  answer = kept;
  second = kept_second;
  return kept;
}

Tlansimdlg::Tlansimdlg(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("lansimdlg"));
  setWindowTitle(QStringLiteral("Block / Rep"));
  setFixedSize(207, 106);
  QFont font(QStringLiteral("MS Sans Serif"));
  // A font sized in pixels keeps the texts in step with the fixed pixel positions below.
  font.setPixelSize(11);
  font.setBold(true);
  setFont(font);
  auto* label1 = new QLabel(QStringLiteral("Product block:"), this);
  label1->setObjectName(QStringLiteral("Label1"));
  label1->move(12, 8);
  auto* label2 = new QLabel(QStringLiteral("Repetition:"), this);
  label2->setObjectName(QStringLiteral("Label2"));
  label2->move(12, 48);
  // The spin boxes get no range here, because Record's values are read when the dialog is shown,
  // in FormShow.
  nb = new QSpinBox(this);
  nb->setObjectName(QStringLiteral("nb"));
  nb->setGeometry(116, 4, 81, 22);
  nr = new QSpinBox(this);
  nr->setObjectName(QStringLiteral("nr"));
  nr->setGeometry(116, 44, 81, 22);
  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  OKBtn->setGeometry(8, 72, 77, 27);
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  CancelBtn->setGeometry(120, 72, 77, 27);
  // OK goes through OKBtnClick, which stores the values before closing; Cancel rejects directly
  // and leaves Record untouched.
  connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

Tintdlg::Tintdlg(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("Tintdlg"));
  Value = new QSpinBox(this);
  // A QSpinBox runs from 0 to 99 by default and would clamp a negative or larger value, so the
  // full int range is opened.
  Value->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  Value->setGeometry(8, 8, 120, 24);
  OkButton = new QPushButton(QStringLiteral("Ok"), this);
  OkButton->setGeometry(136, 8, 60, 24);
  OkButton->setDefault(true);
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
  setFixedSize(204, 40);
}

// Cancel returns the value handed in, so a caller can't tell it from an unchanged entry.
int32_t AskInteger(const std::u16string& caption, int32_t value, QWidget* owner) {
  Tintdlg dialog(owner);
  dialog.setWindowTitle(controls::QStringFromUtf16(caption));
  dialog.Value->setValue(value);
  return dialog.exec() == QDialog::Accepted ? dialog.Value->value() : value;
}

void Tlansimdlg::FormShow() {
  // The values handed in are also the lowest ones offered.
  nr->setRange(Record.Repetition, std::max(Record.Repetition, Record.HighestRepetition));
  nr->setValue(Record.Repetition);
  nb->setRange(Record.Block, std::max(Record.Block, Record.HighestBlock));
  nb->setValue(Record.Block);
}

// The chosen values replace the ones handed in, so showing the same dialog again would offer them
// as the new lowest.
void Tlansimdlg::OKBtnClick() {
  Record.Block = int16_t(nb->value());
  Record.Repetition = int16_t(nr->value());
  accept();
}

void Tlansimdlg::showEvent(QShowEvent* event) {
  // Filling the boxes at each show, not at construction, lets the owner set Record after creating
  // the dialog.
  FormShow();
  QDialog::showEvent(event);
  // Focus goes to OK instead of a spin box, so the preset values can be confirmed with one key.
  OKBtn->setFocus();
}

}  // namespace vorn::mainform
