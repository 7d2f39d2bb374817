/*
 * Shows the engine's messages as modal Qt message boxes and gives the answer back as a platform
 * result number. Both public entry points decode their bytes to QString and meet in Show, which
 * takes the buttons from ButtonsOf and, once the box closes, looks the chosen button up in that
 * same list. The caller waits in exec until then.
 */
#include "controls/qt/user_interface.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <utility>
#include <vector>

#include "controls/qt/dialog_fit.h"
#include "controls/qt/winqt.h"

namespace vorn::controls {
namespace {

using platform::MessageButtons;

// The buttons of each set, in Windows order, with the result each one gives.
std::vector<std::pair<QMessageBox::StandardButton, int>> ButtonsOf(MessageButtons buttons) {
  using B = QMessageBox;
  // The first button of each list is the one Show makes the default, so Enter means Cancel for
  // kCancelIgnore.
  switch (buttons) {
    case MessageButtons::kOk:
      return {{B::Ok, platform::kResultOk}};
    case MessageButtons::kOkCancel:
      return {{B::Ok, platform::kResultOk}, {B::Cancel, platform::kResultCancel}};
    case MessageButtons::kYesNoCancel:
      return {{B::Yes, platform::kResultYes},
              {B::No, platform::kResultNo},
              {B::Cancel, platform::kResultCancel}};
    case MessageButtons::kYesNo:
      return {{B::Yes, platform::kResultYes}, {B::No, platform::kResultNo}};
    case MessageButtons::kRetryCancel:
      return {{B::Retry, platform::kResultRetry}, {B::Cancel, platform::kResultCancel}};
    case MessageButtons::kYesNoAll:
      return {{B::Yes, platform::kResultYes},
              {B::No, platform::kResultNo},
              {B::YesToAll, platform::kResultAll}};
    case MessageButtons::kCancelIgnore:
      return {{B::Cancel, platform::kResultCancel}, {B::Ignore, platform::kResultIgnore}};
  }
  // Reached only by a value outside the enumeration, which gets a plain OK box.
  return {{B::Ok, platform::kResultOk}};
}

}  // namespace

int QtUserInterface::ShowMessage(platform::MessageKind kind, MessageButtons buttons,
                                 const std::string& text, const std::string& title) {
  // The decoding must match the caller's bytes: é is E9 in 1252 but C3 A9 in UTF-8, which would
  // show here as two characters.
  return Show(kind, buttons, QStringFrom1252(text), QStringFrom1252(title));
}

int QtUserInterface::ShowMessageUtf8(platform::MessageKind kind, MessageButtons buttons,
                                     const std::string& text, const std::string& title) {
  return Show(kind, buttons, QString::fromStdString(text), QString::fromStdString(title));
}

int QtUserInterface::Show(platform::MessageKind kind, MessageButtons buttons, const QString& text,
                          const QString& title) {
  QMessageBox box(owner_ ? owner_ : QApplication::activeWindow());
  box.setIcon(kind == platform::MessageKind::kError     ? QMessageBox::Critical
              : kind == platform::MessageKind::kWarning ? QMessageBox::Warning
                                                        : QMessageBox::Information);
  box.setWindowTitle(title.isEmpty() ? QApplication::applicationName() : title);
  box.setText(text);
  const auto set = ButtonsOf(buttons);
  QMessageBox::StandardButtons standard;
  // The mask carries no order: Qt arranges the buttons by their roles, and the list's order counts
  // only for the default button.
  for (const auto& [button, result] : set) standard |= button;
  box.setStandardButtons(standard);
  box.setDefaultButton(set.front().first);
  FitMessageBox(box);
  // Escape or the close box: Cancel where there is one, else the only button's result.
  int escape = set.size() == 1 ? set.front().second : platform::kResultCancel;
  const int chosen = box.exec();
  // For kYesNoAll, a click on YesToAll finds kResultAll. A value not in the list falls through to
  // escape, which is kResultCancel even for a set of several buttons without Cancel.
  for (const auto& [button, result] : set) {
    if (chosen == button) return result;
  }
  return escape;
}

void QtUserInterface::Beep(unsigned) {
  QApplication::beep();
}

}  // namespace vorn::controls
