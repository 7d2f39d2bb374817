#pragma once
// How engine code reaches the user: a modal message box and the beep. The GUI
// installs a Qt implementation; tests install a recording one.
#include <functional>
#include <string>
#include <vector>

namespace vorn::platform {

// Results of a message box, equal to the Windows ones.
enum MessageResult : int {
  kResultOk = 1,
  kResultCancel = 2,
  kResultRetry = 4,
  kResultIgnore = 5,
  kResultYes = 6,
  kResultNo = 7,
  kResultAll = 8,
};

enum class MessageKind { kInformation, kWarning, kError };
enum class MessageButtons {
  kOk,
  kOkCancel,
  kYesNoCancel,
  kYesNo,
  kRetryCancel,
  kYesNoAll,
  kCancelIgnore
};

// Texts are Windows-1252 counted-string bytes; the interface converts at the edge.
class UserInterface {
 public:
  virtual ~UserInterface() = default;
  virtual int ShowMessage(MessageKind kind, MessageButtons buttons, const std::string& text,
                          const std::string& title) = 0;
  // A message built in UTF-8, as one that names files and folders in the user's own
  // letters is (any letter, 1252 or not). An interface that shows only 1252 gets it
  // converted (a letter outside 1252 as "?").
  virtual int ShowMessageUtf8(MessageKind kind, MessageButtons buttons, const std::string& text,
                              const std::string& title);
  virtual void Beep(unsigned type) = 0;
};

UserInterface& CurrentUserInterface();
void SetUserInterface(UserInterface* ui);  // nullptr restores the default

// Records every message and beep; answers with a queue of results (OK when empty).
class RecordingUserInterface : public UserInterface {
 public:
  struct Shown {
    MessageKind kind;
    MessageButtons buttons;
    std::string text;  // as 1252 (a letter outside it as "?")
    std::string title;
    std::string text_utf8;  // as shown on a screen that shows every letter
  };
  int ShowMessage(MessageKind kind, MessageButtons buttons, const std::string& text,
                  const std::string& title) override;
  int ShowMessageUtf8(MessageKind kind, MessageButtons buttons, const std::string& text,
                      const std::string& title) override;
  void Beep(unsigned type) override { beeps.push_back(type); }

  std::vector<Shown> messages;
  std::vector<unsigned> beeps;
  std::vector<int> answers;  // consumed front first
};

}  // namespace vorn::platform
