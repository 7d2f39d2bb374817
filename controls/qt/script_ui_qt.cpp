/*
 * Carries out a script's requests to the user and the desktop with Qt widgets and detached
 * processes. The message box, the input query and the script dialogs get MainForm as their parent.
 * The current cursor is not stored in the object: it lives in QApplication's override stack, which
 * the whole application shares. Documents go to xdg-open and mail to MailSender; both hooks are
 * looked up at the moment of the call, so the host can set or replace them at any time before it.
 */
#include "controls/qt/script_ui_qt.h"

#include <QApplication>
#include <QCursor>
#include <QProcess>

#include "controls/dialogs.h"
#include "controls/qt/keyboards.h"
#include "controls/qt/message_details.h"
#include "controls/qt/ttrxdlg_window.h"
#include "controls/qt/winqt.h"
#include "core/log.h"
#include "platform/cp1252.h"

namespace vorn::script {

// Some numbers share a shape, such as -11 and -17 for the wait cursor. A number without a case, 0
// among them, ends as the arrow, so no input is refused.
Qt::CursorShape CursorShapeOf(int cursor) {
  switch (cursor) {
    case -1:
      return Qt::BlankCursor;
    case -3:
      return Qt::CrossCursor;
    case -4:
      return Qt::IBeamCursor;
    case -6:
      return Qt::SizeBDiagCursor;
    case -7:
      return Qt::SizeVerCursor;
    case -8:
      return Qt::SizeFDiagCursor;
    case -9:
      return Qt::SizeHorCursor;
    case -10:
      return Qt::UpArrowCursor;
    case -11:
    case -17:
      return Qt::WaitCursor;
    case -12:
    case -16:
      return Qt::DragMoveCursor;
    case -13:
    case -18:
      return Qt::ForbiddenCursor;
    case -14:
      return Qt::SplitHCursor;
    case -15:
      return Qt::SplitVCursor;
    case -19:
      return Qt::BusyCursor;
    case -20:
      return Qt::WhatsThisCursor;
    case -21:
      return Qt::PointingHandCursor;
    case -22:
      return Qt::SizeAllCursor;
    default:
      return Qt::ArrowCursor;
  }
}

int QtScriptUi::MessageDialog(const std::string& text, const std::string& caption,
                              platform::MessageButtons buttons) {
  unsigned set = controls::mbOK;
  switch (buttons) {
    case platform::MessageButtons::kOkCancel:
      set = controls::mbOK | controls::mbCancel;
      break;
    case platform::MessageButtons::kYesNo:
      set = controls::mbYes | controls::mbNo;
      break;
    case platform::MessageButtons::kYesNoCancel:
      set = controls::mbYes | controls::mbNo | controls::mbCancel;
      break;
    default:
      break;
  }
  // The standard message dialog: the same form, without details to unfold.
  controls::TMessageDetailsForm form(text, {}, caption, controls::MsgDlgType::mtInformation, set,
                                     MainForm);
  form.DetailsButton()->hide();
  const int result = form.exec();
  // A result of 0 is QDialog::Rejected, a box dismissed without a button's own result. The script
  // receives it as Cancel, even when the set has no Cancel button.
  return result == 0 ? platform::kResultCancel : result;
}

bool QtScriptUi::InputQuery(const std::string& caption, const std::string& prompt,
                            std::string& value) {
  // The dialog edits this copy, so a cancelled query leaves the caller's value untouched.
  std::u16string text = platform::Cp1252ToUtf16(value);
  if (!controls::ShowInputQuery(platform::Cp1252ToUtf16(caption), platform::Cp1252ToUtf16(prompt),
                                text, 255, MainForm)) {
    return false;
  }
  // The cut comes after the conversion: a Windows-1252 character is one byte, so 255 counts
  // characters and bytes alike.
  value = platform::Utf16ToCp1252(text).substr(0, 255);
  return true;
}

// The application's cursor: the default one takes every override away.
void QtScriptUi::SetCursor(int cursor) {
  if (cursor == kCursorDefault) {
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    return;
  }
  // Changing the top entry instead of pushing another keeps the stack from growing each time a
  // script switches cursors.
  if (QApplication::overrideCursor()) {
    QApplication::changeOverrideCursor(QCursor(CursorShapeOf(cursor)));
  } else {
    QApplication::setOverrideCursor(QCursor(CursorShapeOf(cursor)));
  }
}

// The desktop's opener takes one document: the script's parameters cannot be handed on.
void QtScriptUi::OpenDocument(const std::string& target, bool is_url,
                              const std::string& parameters) {
  const QString document =
      is_url ? controls::QStringFrom1252(target) : QString::fromUtf8(target.c_str());
  if (!parameters.empty()) {
    core::WriteDebugLog("EXECUTE " + target + ": parameters not passed: " + parameters);
  }
  const QStringList arguments{document};
  const bool started = StartDetached ? StartDetached("xdg-open", arguments)
                                     : QProcess::startDetached("xdg-open", arguments);
  // Success means only that xdg-open was launched; whether it could open the document is not known
  // here.
  if (!started) core::WriteDebugLog("EXECUTE: xdg-open could not be started for " + target);
}

int32_t QtScriptUi::SendMail(const ScriptMail& mail) {
  return MailSender ? MailSender(mail) : kNoMailService;
}

std::unique_ptr<DialogWindow> QtScriptUi::CreateDialogWindow(TtrxDlg& dialog) {
  return TtrxDlgWindow::Create(dialog, MainForm);
}

}  // namespace vorn::script
