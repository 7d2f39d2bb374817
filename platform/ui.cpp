#include "platform/ui.h"

#include <cstdio>

namespace vorn::platform {
namespace {

// Without a GUI the message goes to stderr and the default button answers.
class ConsoleUserInterface : public UserInterface {
 public:
  int ShowMessage(MessageKind kind, MessageButtons buttons, const std::string& text,
                  const std::string& title) override {
    const char* k = kind == MessageKind::kError     ? "error"
                    : kind == MessageKind::kWarning ? "warning"
                                                    : "info";
    std::fprintf(stderr, "[%s] %s: %s\n", k, title.c_str(), text.c_str());
    switch (buttons) {
      case MessageButtons::kYesNo:
      case MessageButtons::kYesNoCancel:
      case MessageButtons::kYesNoAll:
        return kResultYes;
      case MessageButtons::kRetryCancel:
      case MessageButtons::kCancelIgnore:
        return kResultCancel;
      default:
        return kResultOk;
    }
  }
  void Beep(unsigned) override {}
};

ConsoleUserInterface g_console;
UserInterface* g_ui = &g_console;

}  // namespace

UserInterface& CurrentUserInterface() {
  return *g_ui;
}
void SetUserInterface(UserInterface* ui) {
  g_ui = ui ? ui : &g_console;
}

int RecordingUserInterface::ShowMessage(MessageKind kind, MessageButtons buttons,
                                        const std::string& text, const std::string& title) {
  messages.push_back({kind, buttons, text, title});
  if (answers.empty()) return kResultOk;
  int r = answers.front();
  answers.erase(answers.begin());
  return r;
}

}  // namespace vorn::platform
