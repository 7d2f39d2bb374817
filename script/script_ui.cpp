/*
 * Answers what script built-ins ask of the screen, the shell and mail, through one current host.
 * CurrentScriptUi gives the host set with SetScriptUi, or else a static headless one that passes
 * message boxes to the platform and cancels input and dialogs. The recording host notes requests
 * in its public vectors and answers boxes, inputs and dialog runs from queues, front entry first.
 * Its windows enter themselves out of the owner's list when destroyed, so the owner must outlive
 * them. The mail originator is separate file-level state, filled from the settings and read back
 * by reference.
 */
#include "script/script_ui.h"

#include <algorithm>

#include "core/log.h"
#include "script/ttrxdlg.h"

namespace vorn::script {
namespace {

// Without a screen: boxes go through the platform's message box, input and dialogs
// are cancelled, nothing is opened and no mail service exists.
class HeadlessScriptUi : public ScriptUi {
 public:
  class Window : public DialogWindow {
   public:
    explicit Window(TtrxDlg& dialog) : dialog_(dialog) {}
    void SetBounds(int32_t, int32_t, int32_t, int32_t) override {}
    void SetCaption(const std::string&) override {}
    // Both handlers still run, one right after the other, so the dialog goes through its opening
    // and closing work. OKBtnClick is not called, which fits the Cancel result.
    int ShowModal() override {
      dialog_.FormShow();
      dialog_.FormClose();
      return platform::kResultCancel;
    }
    void SetModalResult(int) override {}
    void SetTimerEnabled(bool, int32_t) override {}
    PublishedObject* Properties() override { return nullptr; }

   private:
    TtrxDlg& dialog_;
  };

  int MessageDialog(const std::string& text, const std::string& caption,
                    platform::MessageButtons buttons) override {
    return platform::CurrentUserInterface().ShowMessage(platform::MessageKind::kInformation,
                                                        buttons, text, caption);
  }
  // Leaves the value as the caller passed it; false tells the caller that nothing was entered.
  bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }
  void SetCursor(int) override {}
  void SendToMainForm(uint32_t, const std::string&) override {}
  void OpenDocument(const std::string& target, bool, const std::string&) override {
    core::WriteDebugLog("EXECUTE: no screen to open " + target);
  }
  int32_t SendMail(const ScriptMail&) override { return kNoMailService; }
  std::unique_ptr<DialogWindow> CreateDialogWindow(TtrxDlg& dialog) override {
    return std::make_unique<Window>(dialog);
  }
};

HeadlessScriptUi g_headless;
ScriptMail g_originator;
// Not owned: the installed host must stay alive until SetScriptUi is given another one or nullptr.
ScriptUi* g_ui = nullptr;

}  // namespace

ScriptUi& CurrentScriptUi() {
  return g_ui ? *g_ui : g_headless;
}

void SetScriptUi(ScriptUi* ui) {
  g_ui = ui;
}

// ---- RecordingScriptUi ----

int RecordingScriptUi::MessageDialog(const std::string& text, const std::string& caption,
                                     platform::MessageButtons buttons) {
  // Recorded before the answer is looked up, so the box is listed even when no answer is queued.
  boxes.push_back({text, caption, buttons});
  if (box_answers.empty()) return platform::kResultOk;
  int answer = box_answers.front();
  box_answers.erase(box_answers.begin());
  return answer;
}

bool RecordingScriptUi::InputQuery(const std::string& caption, const std::string& prompt,
                                   std::string& value) {
  // Must come before the answer is written to `value`: the record keeps the text the script
  // proposed, not the one it gets back.
  inputs.push_back({caption, prompt, value});
  if (input_answers.empty()) return false;
  value = input_answers.front();
  input_answers.erase(input_answers.begin());
  return true;
}

int32_t RecordingScriptUi::SendMail(const ScriptMail& mail) {
  mails.push_back(mail);
  return mail_result;
}

std::unique_ptr<DialogWindow> RecordingScriptUi::CreateDialogWindow(TtrxDlg& dialog) {
  auto window = std::make_unique<Window>(*this, dialog);
  // The list keeps a bare pointer while the caller gets the ownership. The pointer stays good
  // because the window's destructor takes it out of the list.
  windows.push_back(window.get());
  return window;
}

RecordingScriptUi::Window::~Window() {
  auto& list = owner_.windows;
  // Removes this window wherever it stands and keeps the others in the order they were made, since
  // dialogs may be freed in another order.
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  ++owner_.destroyed_windows;
}

void RecordingScriptUi::Window::SetBounds(int32_t left, int32_t top, int32_t width,
                                          int32_t height) {
  Left = left;
  Top = top;
  Width = width;
  Height = height;
}

// Shown: FormShow, then the test's action (OK calls OKBtnClick first, as the button
// does), then FormClose.
int RecordingScriptUi::Window::ShowModal() {
  // Clears the result of an earlier showing, which would otherwise override the one of this run.
  // It comes before FormShow, so a result set by that handler counts.
  ModalResult = 0;
  dialog_.FormShow();
  int result = platform::kResultCancel;
  if (!owner_.runs.empty()) {
    // The action is moved out and its entry erased before the call. If it shows another window,
    // that one takes the next entry, and changes to the vector cannot touch the function being
    // run.
    auto run = std::move(owner_.runs.front());
    owner_.runs.erase(owner_.runs.begin());
    result = run(dialog_, *this);
  }
  // A result set through SetModalResult wins over the one the action returned. With 2 (Cancel)
  // returned and 1 (OK) set, the result is 1 and OKBtnClick runs below.
  if (ModalResult != 0) result = ModalResult;
  if (result == platform::kResultOk) dialog_.OKBtnClick();
  dialog_.FormClose();
  return result;
}

std::vector<PublishedProperty> RecordingScriptUi::Window::PublishedProperties() const {
  // Covers each property kind except kOther, and includes an event, so code that walks the list
  // meets one it must not read or set.
  return {{"Width", PropertyKind::kOrdinal},  {"Top", PropertyKind::kOrdinal},
          {"Tag", PropertyKind::kOrdinal},    {"OnShow", PropertyKind::kMethod},
          {"Left", PropertyKind::kOrdinal},   {"Height", PropertyKind::kOrdinal},
          {"Caption", PropertyKind::kString}, {"AlphaBlendValue", PropertyKind::kFloat}};
}

std::string RecordingScriptUi::Window::GetStrProp(const std::string& name) const {
  return name == "Caption" ? Caption : std::string();
}

void RecordingScriptUi::Window::SetStrProp(const std::string& name, const std::string& value) {
  // A name that is not a string property is ignored, and GetStrProp gives an empty text for it;
  // the float and ordinal accessors likewise ignore it or give 0.
  if (name == "Caption") Caption = value;
}

double RecordingScriptUi::Window::GetFloatProp(const std::string& name) const {
  return name == "AlphaBlendValue" ? AlphaBlendValue : 0.0;
}

void RecordingScriptUi::Window::SetFloatProp(const std::string& name, double value) {
  if (name == "AlphaBlendValue") AlphaBlendValue = value;
}

int64_t RecordingScriptUi::Window::GetOrdProp(const std::string& name) const {
  if (name == "Left") return Left;
  if (name == "Top") return Top;
  if (name == "Width") return Width;
  if (name == "Height") return Height;
  if (name == "Tag") return Tag;
  return 0;
}

void RecordingScriptUi::Window::SetOrdProp(const std::string& name, int64_t value) {
  // Keeps the low 32 bits only: 4294967297 is stored as 1.
  const auto v = int32_t(value);
  if (name == "Left") Left = v;
  if (name == "Top") Top = v;
  if (name == "Width") Width = v;
  if (name == "Height") Height = v;
  if (name == "Tag") Tag = v;
}

void SetScriptMailOriginator(const core::PortableSettings& config) {
  // Starts from an empty record, so settings without an address also wipe the originator of an
  // earlier run.
  g_originator = ScriptMail();
  if (config.MapiEmail.empty()) return;
  g_originator.OriginatorName = config.MapiUser.empty() ? config.MapiEmail : config.MapiUser;
  g_originator.OriginatorAddress = config.MapiEmail;
}

const ScriptMail& ScriptMailOriginator() {
  return g_originator;
}

}  // namespace vorn::script
