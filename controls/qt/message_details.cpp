/*
 * Shows a message box whose details can be unfolded below the buttons. The constructor does nearly
 * all the work: it measures the text, computes layout_ and places the widgets by it; ToggleDetails
 * then just switches the height and the memo. Buttons and Escape end the modal run through done
 * with a numeric result, which the MessageDlg functions return. The texts are kept as 8-bit
 * strings and converted where they meet Qt.
 */
#include "controls/qt/message_details.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QScreen>
#include <QStyle>
#include <algorithm>

#include "controls/qt/dialog_fit.h"
#include "controls/qt/winqt.h"

namespace vorn::controls {

namespace {

QStyle::StandardPixmap IconOf(MsgDlgType type) {
  switch (type) {
    case MsgDlgType::mtWarning:
      return QStyle::SP_MessageBoxWarning;
    case MsgDlgType::mtError:
      return QStyle::SP_MessageBoxCritical;
    case MsgDlgType::mtInformation:
      return QStyle::SP_MessageBoxInformation;
    case MsgDlgType::mtConfirmation:
      return QStyle::SP_MessageBoxQuestion;
    case MsgDlgType::mtCustom:
      break;
  }
  // Stands for "no icon"; the constructor tests for this value and then creates no icon label.
  return QStyle::SP_CustomBase;
}

// Escape answers as the Cancel button, else No, else OK, when the dialog has it.
int EscapeResult(unsigned buttons) {
  // With Yes and No the result is 7. With Yes alone it is -1, and keyPressEvent then ignores
  // Escape.
  if (buttons & mbCancel) return 2;
  if (buttons & mbNo) return 7;
  if (buttons & mbOK) return 1;
  return -1;
}

}  // namespace

TMessageDetailsForm::TMessageDetailsForm(const std::string& message,
                                         const link::StringList& details,
                                         const std::string& caption, MsgDlgType type,
                                         unsigned buttons, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      message_text_(message),
      details_(details) {
  caption_ = caption.empty()
                 ? MessageDialogTitle(type, QStringTo1252(QApplication::applicationName()))
                 : caption;
  setWindowTitle(QStringFrom1252(caption_));
  escape_result_ = EscapeResult(buttons);

  QString text = QStringFrom1252(message);
  // Used when there is no primary screen. Otherwise the text wraps at half the available width but
  // not below 200: 1920 gives 960, 300 gives 200.
  int max_width = 400;
  if (QScreen* screen = QApplication::primaryScreen()) {
    max_width = std::max(200, screen->availableGeometry().width() / 2);
  }
  // The height of 100000 is there so that it does not limit the measurement; the result is the
  // space the wrapped text really takes.
  QRect bounds = fontMetrics().boundingRect(QRect(0, 0, max_width, 100000),
                                            Qt::TextWordWrap | Qt::AlignLeft, text);
  std::vector<MsgButtonSpec> specs = MessageDialogButtons(buttons);
  // The message as wide as the title bar needs beside the icon, for a short message
  // under a long caption.
  const int beside_text = LayoutMessageDialog(0, 0, 0).client_width;
  // An empty layout's width is what surrounds the text. With 80 around it, a title bar needing 300
  // and a text of 60, the message gets 220. TitleBarWidth is given just the form, so the window
  // title has to be set before this.
  const int text_width = std::max(bounds.width(), TitleBarWidth(*this) - beside_text);
  layout_ = LayoutMessageDialog(text_width, bounds.height(), int(specs.size()));
  QString more = QStringFrom1252(MoreInfoCaption());
  QString less = QStringFrom1252(LessInfoCaption());
  // Sized for the wider of the two captions, since ToggleDetails swaps them without moving the
  // button.
  AddDetailsButton(layout_, std::max(fontMetrics().horizontalAdvance(more),
                                     fontMetrics().horizontalAdvance(less)));

  auto place = [](QWidget* w, const DialogRect& r) {
    w->setGeometry(r.left, r.top, r.width, r.height);
  };
  // The layout is not told whether there is an icon, so the message stands in the same place
  // without one.
  if (IconOf(type) != QStyle::SP_CustomBase) {
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(IconOf(type)).pixmap(32, 32));
    place(icon, layout_.icon);
  }
  message_ = new QLabel(text, this);
  message_->setWordWrap(true);
  message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  place(message_, layout_.message);
  for (size_t i = 0; i < specs.size(); ++i) {
    auto* button = new QPushButton(QStringFrom1252(specs[i].caption), this);
    place(button, layout_.buttons[i]);
    // Copied for the lambda, because specs is gone once the constructor returns.
    int result = specs[i].modal_result;
    connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
    // The default is OK (1) if present, else Yes (6), else the button with result 4: Yes, No and
    // Cancel together make Yes the default. If none of these is there, no button is the default.
    bool is_default = (buttons & mbOK)    ? result == 1
                      : (buttons & mbYes) ? result == 6
                                          : result == 4;
    button->setDefault(is_default);
    button->setAutoDefault(is_default);
    buttons_.push_back(button);
  }
  details_button_ = new QPushButton(more, this);
  details_button_->setAutoDefault(false);
  place(details_button_, layout_.details_button);
  connect(details_button_, &QPushButton::clicked, this, [this] { ToggleDetails(); });
  memo_ = new QPlainTextEdit(this);
  memo_->setReadOnly(true);
  memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QPalette palette = memo_->palette();  // the parent's colour
  palette.setColor(QPalette::Base, this->palette().color(QPalette::Window));
  memo_->setPalette(palette);
  memo_->setPlainText(QStringFrom1252(link::StringListText(details_)));
  place(memo_, layout_.memo);
  memo_->hide();
  setFixedSize(layout_.client_width, layout_.client_height);
}

void TMessageDetailsForm::ToggleDetails() {
  // A child counts as visible only while its form is on screen, so a call before the form is shown
  // unfolds the details every time.
  bool show = !memo_->isVisible();
  setFixedSize(layout_.client_width, DetailsClientHeight(layout_, show));
  memo_->setVisible(show);
  details_button_->setText(QStringFrom1252(show ? LessInfoCaption() : MoreInfoCaption()));
}

// The captions go in the order of the buttons, with the details button last under the caption it
// shows at that moment. The details are passed along whether or not they are unfolded.
QString TMessageDetailsForm::ClipboardText() const {
  std::vector<std::string> captions;
  captions.reserve(buttons_.size() + 1);
  for (QPushButton* b : buttons_) captions.push_back(QStringTo1252(b->text()));
  captions.push_back(QStringTo1252(details_button_->text()));
  return QStringFrom1252(MessageDialogClipboardText(caption_, message_text_, captions, details_));
}

void TMessageDetailsForm::keyPressEvent(QKeyEvent* event) {
  // Ctrl must be the only modifier: Ctrl+Shift+C goes on to QDialog.
  if (event->key() == Qt::Key_C && event->modifiers() == Qt::ControlModifier) {
    if (QClipboard* clipboard = QApplication::clipboard()) clipboard->setText(ClipboardText());
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    // Escape must not reach QDialog, which would reject the dialog with 0, a result that
    // EscapeResult does not give. Without a Cancel, No or OK button the key is swallowed and the
    // dialog stays open.
    if (escape_result_ >= 0) done(escape_result_);
    return;
  }
  QDialog::keyPressEvent(event);
}

// The unnamed int is the help context, which is accepted and not used. The form lives for this
// call, and exec returns the number passed to done.
int MessageDlgDetailsList(const std::string& message, const link::StringList& details,
                          const std::string& caption, MsgDlgType type, unsigned buttons, int,
                          QWidget* owner) {
  TMessageDetailsForm form(message, details, caption, type, buttons, owner);
  return form.exec();
}

int MessageDlgDetailsEx(const std::string& message, const std::string& details,
                        const std::string& caption, MsgDlgType type, unsigned buttons,
                        int help_context, QWidget* owner) {
  // The span views the bytes of details without copying them; the text is split into the lines
  // that the memo and the clipboard text are built from.
  auto lines = link::LoadStringList(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(details.data()), details.size()));
  return MessageDlgDetailsList(message, lines, caption, type, buttons, help_context, owner);
}

int MessageDlgDetails(const std::string& message, const std::string& details, MsgDlgType type,
                      unsigned buttons, int help_context, QWidget* owner) {
  // The empty caption makes the constructor choose a title from the type and the application's
  // name.
  return MessageDlgDetailsEx(message, details, "", type, buttons, help_context, owner);
}

}  // namespace vorn::controls
