#pragma once
// MessageDlgDetails: the standard message dialog with a "Plus d'info >>" button that
// unfolds a read-only box of details under the message; Ctrl+C copies the dialog's
// text with the details. Layout and texts come from controls/dialogs.h.
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <string>
#include <vector>

#include "controls/dialogs.h"
#include "link/string_list.h"

namespace vorn::controls {

class TMessageDetailsForm : public QDialog {
 public:
  // Texts are Windows-1252; an empty caption takes the dialog type's title.
  TMessageDetailsForm(const std::string& message, const link::StringList& details,
                      const std::string& caption, MsgDlgType type, unsigned buttons,
                      QWidget* owner = nullptr);

  // TtkInfoManager.ToggleDetails.
  void ToggleDetails();
  bool DetailsShown() const { return memo_->isVisible(); }
  // What Ctrl+C puts on the clipboard.
  QString ClipboardText() const;

  const MessageDialogLayout& Layout() const { return layout_; }
  const std::vector<QPushButton*>& Buttons() const { return buttons_; }
  QPushButton* DetailsButton() const { return details_button_; }
  QPlainTextEdit* Memo() const { return memo_; }
  QLabel* Message() const { return message_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::string caption_, message_text_;
  link::StringList details_;
  MessageDialogLayout layout_;
  QLabel* message_;
  std::vector<QPushButton*> buttons_;
  QPushButton* details_button_;
  QPlainTextEdit* memo_;
  int escape_result_ = -1;
};

// The modal result (1 OK, 2 Cancel, 3 Abort, 4 Retry ...). The help context is not used.
int MessageDlgDetails(const std::string& message, const std::string& details, MsgDlgType type,
                      unsigned buttons, int help_context, QWidget* owner = nullptr);
int MessageDlgDetailsEx(const std::string& message, const std::string& details,
                        const std::string& caption, MsgDlgType type, unsigned buttons,
                        int help_context, QWidget* owner = nullptr);
int MessageDlgDetailsList(const std::string& message, const link::StringList& details,
                          const std::string& caption, MsgDlgType type, unsigned buttons,
                          int help_context, QWidget* owner = nullptr);

}  // namespace vorn::controls
