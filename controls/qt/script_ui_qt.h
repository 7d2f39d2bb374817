#pragma once
// The terminal's ScriptUi: the controls' message dialog and input dialog, the
// application's override cursor, script dialogs as TtrxDlgWindow, documents opened by
// the desktop's opener (xdg-open, run with an argument list: no shell reads the name),
// and mail through the host's sender.
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "script/script_ui.h"

namespace vorn::script {

class QtScriptUi : public ScriptUi {
 public:
  int MessageDialog(const std::string& text, const std::string& caption,
                    platform::MessageButtons buttons) override;
  bool InputQuery(const std::string& caption, const std::string& prompt,
                  std::string& value) override;
  void SetCursor(int cursor) override;
  // The main form has no handler for EDIT's and QUERY's messages.
  void SendToMainForm(uint32_t, const std::string&) override {}
  void OpenDocument(const std::string& target, bool is_url, const std::string& parameters) override;
  int32_t SendMail(const ScriptMail& mail) override;
  std::unique_ptr<DialogWindow> CreateDialogWindow(TtrxDlg& dialog) override;

  // The application's main form: owner of the boxes and dialogs (may stay null).
  QPointer<QWidget> MainForm;
  // Starts a program detached with its arguments (QProcess::startDetached unless
  // replaced, as tests do).
  std::function<bool(const QString& program, const QStringList& arguments)> StartDetached;
  // The host's mail sender (the terminal's SMTP settings); none: no mail service (-1).
  std::function<int32_t(const ScriptMail& mail)> MailSender;
};

// The Qt cursor shape of a platform cursor number (0 default, -11 hourglass ...).
Qt::CursorShape CursorShapeOf(int cursor);

}  // namespace vorn::script
