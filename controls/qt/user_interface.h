#pragma once
// The message box and beep of the engine (platform/ui.h) on screen: a modal message box
// with the asked buttons, its answer as the Windows result number. A program installs
// it once its QApplication exists:
//   vorn::controls::QtUserInterface ui;
//   vorn::platform::SetUserInterface(&ui);
#include "platform/ui.h"

class QString;
class QWidget;

namespace vorn::controls {

class QtUserInterface : public platform::UserInterface {
 public:
  // `owner`: the window the boxes are modal to (nullptr: the active window).
  explicit QtUserInterface(QWidget* owner = nullptr) : owner_(owner) {}
  void SetOwner(QWidget* owner) { owner_ = owner; }

  int ShowMessage(platform::MessageKind kind, platform::MessageButtons buttons,
                  const std::string& text, const std::string& title) override;
  int ShowMessageUtf8(platform::MessageKind kind, platform::MessageButtons buttons,
                      const std::string& text, const std::string& title) override;
  void Beep(unsigned type) override;

 private:
  int Show(platform::MessageKind kind, platform::MessageButtons buttons, const QString& text,
           const QString& title);
  QWidget* owner_;
};

}  // namespace vorn::controls
