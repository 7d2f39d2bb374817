// The built-ins that need the screen, the shell or mail (message and input boxes, the
// cursor, EXECUTE, SENDMAIL), the script dialog and bitmaps, published properties by
// name and the automation calls. They reach the user through ScriptUi.
#include <memory>
#include <string>

#include "core/state.h"
#include "core/txfilestream.h"
#include "platform/ui.h"
#include "script/automation.h"
#include "script/builtins_internal.h"
#include "script/handles.h"
#include "script/properties.h"
#include "script/script_files.h"
#include "script/script_ui.h"
#include "script/ttrxdlg.h"
#include "script/ubitmap.h"

namespace vorn::script {
namespace {

using namespace builtins;

// The messages EDIT and QUERY send to the main form.
constexpr uint32_t kEditMessage = 0x062B;
constexpr uint32_t kQueryMessage = 0x062C;
// The most blanks a box text or caption is padded with.
constexpr size_t kMaxPadding = 69;

// `text` padded with blanks to the length of `other` (at most 69 blanks added).
std::string PadTo(std::string text, std::string_view other) {
  if (text.size() < other.size())
    text.append(std::min(other.size() - text.size(), kMaxPadding), ' ');
  return text.substr(0, 255);
}

// ---- Boxes and the cursor ----

void MessageBox(tskdat2& t) {
  ScriptUi& ui = CurrentScriptUi();
  ui.SetCursor(kCursorDefault);
  const std::string text = PadTo(StringArg(t, 1), t.ArgStrings[2].Text());
  static constexpr platform::MessageButtons kKinds[] = {
      platform::MessageButtons::kOk, platform::MessageButtons::kOkCancel,
      platform::MessageButtons::kYesNo, platform::MessageButtons::kYesNoCancel};
  const int32_t kind = RoundedArg(t, 3);
  if (kind >= 0 && kind <= 3)
    SetResult(t, double(ui.MessageDialog(text, StringArg(t, 2), kKinds[kind])));
  ui.SetCursor(kCursorHourGlass);
}

void Input(tskdat2& t) {
  ScriptUi& ui = CurrentScriptUi();
  ui.SetCursor(kCursorDefault);
  const std::string prompt = StringArg(t, 1);
  const std::string caption = PadTo(StringArg(t, 2), prompt);
  std::string value = StringArg(t, 3);
  SetResult(t, ui.InputQuery(caption, prompt, value) ? value : std::string("!CANCELED"));
  ui.SetCursor(kCursorHourGlass);
}

void SetCursor(tskdat2& t) {
  CurrentScriptUi().SetCursor(int(-int64_t(RoundedArg(t, 1))));
}

void Edit(tskdat2& t) {
  CurrentScriptUi().SendToMainForm(kEditMessage, StringArg(t, 1));
}

void Query(tskdat2& t) {
  CurrentScriptUi().SendToMainForm(kQueryMessage, StringArg(t, 1));
}

// ---- The shell and mail ----

bool IsWebAddress(std::string_view name) {
  const std::string upper = core::UpperShortStr(name.substr(0, 8));
  return upper.starts_with("HTTP://") || upper.starts_with("HTTPS://") ||
         upper.starts_with("MAILTO:");
}

// The document is opened with the system's application; a file name must lie inside
// the folders the session may use.
void Execute(tskdat2& t) {
  const std::string name = StringArg(t, 1);
  if (IsWebAddress(name)) {
    CurrentScriptUi().OpenDocument(name, true, StringArg(t, 2));
    return;
  }
  auto path = ResolveScriptPath(t, name, NameWant::kExisting, "EXECUTE");
  if (path) CurrentScriptUi().OpenDocument(*path, false, StringArg(t, 2));
}

// The mail interface's result for an attachment it cannot find.
constexpr int32_t kAttachmentNotFound = 11;

void SendMail(tskdat2& t) {
  ScriptMail mail = ScriptMailOriginator();
  mail.Recipient = StringArg(t, 1);
  mail.Subject = StringArg(t, 2);
  mail.Body = StringArg(t, 3);
  int32_t result = 0;
  const std::string attachment = StringArg(t, 4);
  if (!attachment.empty()) {
    auto path = ResolveScriptPath(t, attachment, NameWant::kExisting, "SENDMAIL");
    if (path) {
      mail.Attachment = *path;
    } else {
      result = kAttachmentNotFound;
    }
  }
  if (result == 0) result = CurrentScriptUi().SendMail(mail);
  if (result != 0) {
    platform::CurrentUserInterface().ShowMessage(
        platform::MessageKind::kError, platform::MessageButtons::kOk,
        "Error sending mail (" + std::to_string(result) + ").", "");
  }
}

// ---- The script dialog ----

void CreateDialog(tskdat2& t) {
  auto dialog = std::make_unique<TtrxDlg>(t);
  DialogWindow& window = dialog->Window();
  window.SetBounds(RoundedArg(t, 2), RoundedArg(t, 1), RoundedArg(t, 3),
                   int32_t(int64_t(RoundedArg(t, 4)) + kDialogButtonPanelHeight));
  window.SetCaption(StringArg(t, 5));
  t.ScriptDialog = t.Tables().Handles.Add(HandleKind::kDialog, &t, std::move(dialog));
  SetResult(t, double(t.ScriptDialog));
}

// Shows the dialog modally, then frees it; A := its modal result.
void ShowAndFree(tskdat2& t, double number) {
  auto& dialog = t.Tables().Handles.Get<TtrxDlg>(number, HandleKind::kDialog);
  // A callback of the dialog cannot show it again: it is shown already.
  if (dialog.Snapshot) throw VornError("Cannot make a visible window modal");
  ScriptUi& ui = CurrentScriptUi();
  ui.SetCursor(kCursorDefault);
  t.ScriptDialog = int32_t(number);
  const int result = dialog.ShowModal();
  SetResult(t, double(result));
  t.Tables().Handles.Release(number, HandleKind::kDialog);
  ui.SetCursor(kCursorHourGlass);
  t.ScriptDialog = 0;
}

void RunDialog(tskdat2& t) {
  if (t.ScriptDialog != 0) ShowAndFree(t, t.ScriptDialog);
}

void ExecDialog(tskdat2& t) {
  ShowAndFree(t, t.ArgNumbers[1]);
}

void ChangedCol(tskdat2& t) {
  SetResult(t, double(t.ChangedColumn));
}

void ChangedRow(tskdat2& t) {
  SetResult(t, double(t.ChangedRow));
}

// ---- Bitmaps ----

class ScriptBitmap : public ScriptObject {
 public:
  explicit ScriptBitmap(std::unique_ptr<DeviceBitmap> bitmap) : Bitmap(std::move(bitmap)) {}
  std::unique_ptr<DeviceBitmap> Bitmap;
};

void LoadBitmap(tskdat2& t) {
  const std::string name = StringArg(t, 1);
  auto path = ResolveScriptPath(t, name, NameWant::kExisting, "LOADBITMAP");
  if (!path) {
    const uint32_t not_found = 2;
    throw EFOpenError("Cannot open file \"" + name + "\". " + core::WindowsErrorText(not_found),
                      not_found);
  }
  int16_t width = 0, height = 0;
  auto bitmap = LoadDibFromFile(*path, width, height, 0);
  if (!bitmap) throw VornError("Bitmap image is not valid: " + name);
  SetResult(t, double(t.Tables().Handles.Add(HandleKind::kBitmap, &t,
                                             std::make_unique<ScriptBitmap>(std::move(bitmap)))));
}

// ---- Published properties ----

// The object of the first argument: a dialog (its window's properties) or a component.
PublishedObject* PropertyObject(const tskdat2& t) {
  const double number = t.ArgNumbers[1];
  HandleTable& handles = t.Tables().Handles;
  if (auto* dialog = dynamic_cast<TtrxDlg*>(handles.Find(number, HandleKind::kDialog))) {
    return dialog->Window().Properties();
  }
  if (auto* component =
          dynamic_cast<PublishedObject*>(handles.Find(number, HandleKind::kComponent))) {
    return component;
  }
  throw ScriptRunTimeError(kBadObjectText);
}

void SetStrProperty(tskdat2& t) {
  if (PublishedObject* o = PropertyObject(t))
    SetStrPropByName(*o, StringArg(t, 2), StringArg(t, 3));
}

void SetOrdProperty(tskdat2& t) {
  if (PublishedObject* o = PropertyObject(t))
    SetOrdPropByName(*o, StringArg(t, 2), t.ArgNumbers[3]);
}

void GetOrdProperty(tskdat2& t) {
  PublishedObject* o = PropertyObject(t);
  SetResult(t, o ? GetOrdPropByName(*o, StringArg(t, 2)) : 0.0);
}

void GetStrProperty(tskdat2& t) {
  PublishedObject* o = PropertyObject(t);
  SetResult(t, o ? GetStrPropByName(*o, StringArg(t, 2)) : std::string());
}

// ---- Automation ----

void CreateOleObjectBuiltin(tskdat2& t) {
  SetResult(t, CreateOleObject(t, StringArg(t, 1)));
}

}  // namespace

void InstallDialogBuiltins(BuiltinTable<tskdat2>& table) {
  table.Set(NumericFunction(21), MessageBox);
  table.Set(StringFunction(16), Input);
  table.Set(Procedure(69), SetCursor);
  table.Set(Procedure(56), Edit);
  table.Set(Procedure(57), Query);
  table.Set(Procedure(80), Execute);
  table.Set(Procedure(79), SendMail);
  table.Set(NumericFunction(34), CreateDialog);
  table.Set(NumericFunction(24), RunDialog);
  table.Set(NumericFunction(53), ExecDialog);
  table.Set(NumericFunction(49), ChangedCol);
  table.Set(NumericFunction(50), ChangedRow);
  table.Set(NumericFunction(52), LoadBitmap);
  table.Set(Procedure(31), SetStrProperty);
  table.Set(Procedure(32), SetOrdProperty);
  table.Set(NumericFunction(51), GetOrdProperty);
  table.Set(StringFunction(21), GetStrProperty);
  table.Set(NumericFunction(71), CreateOleObjectBuiltin);
  table.Set(StringFunction(27), OleStringCall);  // DISPINVOKE
  table.Set(NumericFunction(72), OleObjectCall);
  table.Set(Procedure(75), OlePropertyWrite);
  table.Set(Procedure(76), OleMethodCall);
}

}  // namespace vorn::script
