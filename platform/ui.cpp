/*
 * Keeps the current user interface behind a global pointer, which starts at a console
 * implementation and can be swapped at run time. A message may enter as 1252 or as UTF-8: the base
 * class turns UTF-8 into 1252, while the console converts the other way. The recording
 * implementation stores both forms and replays queued answers.
 */
#include "platform/ui.h"

#include <cstdio>

#include "platform/cp1252.h"

namespace vorn::platform {
namespace {

// Without a GUI the message goes to stderr (UTF-8) and the default button answers.
class ConsoleUserInterface : public UserInterface {
 public:
  int ShowMessage(MessageKind kind, MessageButtons buttons, const std::string& text,
                  const std::string& title) override {
    return ShowMessageUtf8(kind, buttons, Cp1252ToUtf8(text), Cp1252ToUtf8(title));
  }
  // Must stay overridden: the inherited version calls ShowMessage, which calls this one, and the
  // two would recurse without end.
  int ShowMessageUtf8(MessageKind kind, MessageButtons buttons, const std::string& text,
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
        // Cancel rather than Retry, so a caller that repeats on Retry does not loop with nobody to
        // stop it.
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

int UserInterface::ShowMessageUtf8(MessageKind kind, MessageButtons buttons,
                                   const std::string& text, const std::string& title) {
  return ShowMessage(kind, buttons, Utf8ToCp1252(text), Utf8ToCp1252(title));
}

UserInterface& CurrentUserInterface() {
  return *g_ui;
}
void SetUserInterface(UserInterface* ui) {
  // The pointer is not owned: the object must live until another one is set.
  g_ui = ui ? ui : &g_console;
}

int RecordingUserInterface::ShowMessage(MessageKind kind, MessageButtons buttons,
                                        const std::string& text, const std::string& title) {
  messages.push_back({kind, buttons, text, title, Cp1252ToUtf8(text)});
  if (answers.empty()) return kResultOk;
  int r = answers.front();
  answers.erase(answers.begin());
  return r;
}

int RecordingUserInterface::ShowMessageUtf8(MessageKind kind, MessageButtons buttons,
                                            const std::string& text, const std::string& title) {
  const int r =
      RecordingUserInterface::ShowMessage(kind, buttons, Utf8ToCp1252(text), Utf8ToCp1252(title));
  // Letters outside 1252 became "?" on the way, so the original UTF-8 text replaces the converted
  // copy; the title stays in 1252.
  messages.back().text_utf8 = text;
  return r;
}

}  // namespace vorn::platform
