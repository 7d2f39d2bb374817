#pragma once
// What the script built-ins need of the screen, the shell and mail: message and input
// boxes, the screen cursor, the script dialog's window, opening a document with the
// system's application and sending a mail. The script layer reaches them only through
// this interface; the terminal installs the Qt one (controls/qt/script_ui_qt.h, built
// on the controls' dialogs), tests a recording one.
// Without one installed, a headless host answers (boxes through platform/ui.h, input
// cancelled, dialogs cancelled, no mail service).
//
// Texts are Windows-1252 bytes; paths are UTF-8.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/state.h"
#include "platform/ui.h"

namespace vorn::script {

class TtrxDlg;

// Screen cursors as the platform numbers them.
constexpr int kCursorDefault = 0;
constexpr int kCursorHourGlass = -11;

// An object whose published properties a script reads and sets by name.
enum class PropertyKind : uint8_t {
  kString,   // short, long and wide strings
  kFloat,    // floating-point
  kOrdinal,  // integers, enumerations, sets, characters, booleans
  kOther,    // classes, records, variants ...: read and set as ordinals
  kMethod,   // events: never read nor set by name
};
struct PublishedProperty {
  std::string Name;
  PropertyKind Kind = PropertyKind::kOther;
};
class PublishedObject {
 public:
  virtual ~PublishedObject() = default;
  virtual std::vector<PublishedProperty> PublishedProperties() const = 0;
  // By the exact name of one of PublishedProperties.
  virtual std::string GetStrProp(const std::string& name) const = 0;
  virtual void SetStrProp(const std::string& name, const std::string& value) = 0;
  virtual double GetFloatProp(const std::string& name) const = 0;
  virtual void SetFloatProp(const std::string& name, double value) = 0;
  virtual int64_t GetOrdProp(const std::string& name) const = 0;
  virtual void SetOrdProp(const std::string& name, int64_t value) = 0;
};

// The window of a script dialog. The host makes it for a TtrxDlg and calls the
// dialog's handlers: FormShow when it is shown, OKBtnClick for the OK button,
// FormClose when it closes, Timer1Timer on its timer, WMCellChanged on the message
// $0508.
class DialogWindow {
 public:
  virtual ~DialogWindow() = default;
  virtual void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) = 0;
  virtual void SetCaption(const std::string& caption) = 0;
  // Shows the window modally; the modal result (1 OK, 2 Cancel or closed, 6 ...).
  virtual int ShowModal() = 0;
  // Ends the modal run with that result.
  virtual void SetModalResult(int result) = 0;
  // Enables or disables the timer (off when made).
  virtual void SetTimerEnabled(bool enabled, int32_t interval_ms) = 0;
  // The window's published properties, or nullptr.
  virtual PublishedObject* Properties() = 0;
};

// SENDMAIL's message.
struct ScriptMail {
  std::string Recipient;  // its name, and the address behind "SMTP:"
  std::string Subject;
  std::string Body;
  std::string Attachment;  // UTF-8 path; empty: none
  std::string OriginatorName;
  std::string OriginatorAddress;  // empty: no originator given
};

class ScriptUi {
 public:
  virtual ~ScriptUi() = default;
  // MESSAGEBOX: an information dialog; its modal result.
  virtual int MessageDialog(const std::string& text, const std::string& caption,
                            platform::MessageButtons buttons) = 0;
  // INPUT: true and the edited value on OK.
  virtual bool InputQuery(const std::string& caption, const std::string& prompt,
                          std::string& value) = 0;
  virtual void SetCursor(int cursor) = 0;
  // EDIT and QUERY: a message to the main form with the text (which it leaves alone).
  virtual void SendToMainForm(uint32_t message, const std::string& text) = 0;
  // EXECUTE: the document or web address opened with the system's application; the
  // parameters as the script gave them. No shell ever reads either.
  virtual void OpenDocument(const std::string& target, bool is_url,
                            const std::string& parameters) = 0;
  // SENDMAIL: 0 when sent, else the failure's number (-1: no mail service).
  virtual int32_t SendMail(const ScriptMail& mail) = 0;
  // The window of a new script dialog.
  virtual std::unique_ptr<DialogWindow> CreateDialogWindow(TtrxDlg& dialog) = 0;
};

ScriptUi& CurrentScriptUi();
void SetScriptUi(ScriptUi* ui);  // nullptr restores the headless host

// The originator SENDMAIL names, from the terminal's mail settings the host hands over
// before a run: their MAPI user (their MAPI address when no user is set) and MAPI
// address; none when no address is set. StartScriptRunTime clears it.
void SetScriptMailOriginator(const core::PortableSettings& config);
const ScriptMail& ScriptMailOriginator();  // only the originator's fields are set

// SENDMAIL's result when no mail service exists (as when the mail library is missing).
constexpr int32_t kNoMailService = -1;

// Records what the built-ins ask; answers from queues (OK / cancelled when empty).
class RecordingScriptUi : public ScriptUi {
 public:
  struct Box {
    std::string text, caption;
    platform::MessageButtons buttons;
  };
  struct Input {
    std::string caption, prompt, value;
  };
  struct Opened {
    std::string target;
    bool is_url;
    std::string parameters;
  };
  // A recorded dialog window: its bounds and caption, and what happens while it is
  // shown (`run`, given the dialog, returns the modal result; none: Cancel).
  class Window : public DialogWindow, public PublishedObject {
   public:
    Window(RecordingScriptUi& owner, TtrxDlg& dialog) : owner_(owner), dialog_(dialog) {}
    ~Window() override;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;
    void SetCaption(const std::string& caption) override { Caption = caption; }
    int ShowModal() override;
    void SetModalResult(int result) override { ModalResult = result; }
    void SetTimerEnabled(bool enabled, int32_t) override { TimerEnabled = enabled; }
    PublishedObject* Properties() override { return this; }

    // Properties: Caption (string), Left, Top, Width, Height, Tag (ordinal),
    // AlphaBlendValue (float, as a stand-in for a float property), OnShow (method).
    std::vector<PublishedProperty> PublishedProperties() const override;
    std::string GetStrProp(const std::string& name) const override;
    void SetStrProp(const std::string& name, const std::string& value) override;
    double GetFloatProp(const std::string& name) const override;
    void SetFloatProp(const std::string& name, double value) override;
    int64_t GetOrdProp(const std::string& name) const override;
    void SetOrdProp(const std::string& name, int64_t value) override;

    std::string Caption;
    int32_t Left = 0, Top = 0, Width = 0, Height = 0, Tag = 1;
    double AlphaBlendValue = 0;
    int ModalResult = 0;
    bool TimerEnabled = false;

   private:
    RecordingScriptUi& owner_;
    TtrxDlg& dialog_;
  };

  int MessageDialog(const std::string& text, const std::string& caption,
                    platform::MessageButtons buttons) override;
  bool InputQuery(const std::string& caption, const std::string& prompt,
                  std::string& value) override;
  void SetCursor(int cursor) override { cursors.push_back(cursor); }
  void SendToMainForm(uint32_t message, const std::string& text) override {
    main_form_messages.emplace_back(message, text);
  }
  void OpenDocument(const std::string& target, bool is_url,
                    const std::string& parameters) override {
    opened.push_back({target, is_url, parameters});
  }
  int32_t SendMail(const ScriptMail& mail) override;
  std::unique_ptr<DialogWindow> CreateDialogWindow(TtrxDlg& dialog) override;

  std::vector<Box> boxes;
  std::vector<int> box_answers;  // consumed front first; empty: OK
  std::vector<Input> inputs;
  std::vector<std::string> input_answers;  // consumed front first; empty: cancelled
  std::vector<int> cursors;
  std::vector<std::pair<uint32_t, std::string>> main_form_messages;
  std::vector<Opened> opened;
  std::vector<ScriptMail> mails;
  int32_t mail_result = 0;
  // The live windows, in order made (owned by their dialogs), and how many were freed;
  // `runs` for the next shows, front first.
  std::vector<Window*> windows;
  int destroyed_windows = 0;
  std::vector<std::function<int(TtrxDlg& dialog, Window& window)>> runs;
};

}  // namespace vorn::script
