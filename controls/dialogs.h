#pragma once
// The rules of the small dialogs that do not depend on drawing: the groups dialog's
// check of the names, the facts of the version dialog, and the standard message
// dialog with its details (layout, unfolding, the text Ctrl+C copies).
#include <cstdint>
#include <string>
#include <vector>

#include "core/state.h"

namespace vorn::controls {

// TGroupdlg ------------------------------------------------------------------------------

// The first data row (from 1) whose name is longer than 80 characters, or 0.
int FirstTooLongGroupName(const std::vector<std::u16string>& names);
// "Input too long (>80) in line " + row + CR + "Ligne trop longue(>80) en ligne " + row.
std::string GroupNameTooLongMessage(int row);

// Tpverdlg ---------------------------------------------------------------------------------

struct VersionFacts {
  std::string program_file;   // Label2
  std::string unc;            // Label9
  std::string version;        // Label21: the protocol version
  std::string size;           // Label5: "n bytes"; empty when the file cannot be found
  std::string date;           // Label4: the file's date and time; empty likewise
  std::string mode;           // Label13: "File", "SMTP", "OUTLOOK", "MAPI"
  std::string destination;    // Label7 (UTF-8, as the settings hold it)
  std::string terminal_name;  // Label19
};
// The facts shown for a program file, with the delivery the terminal's portable settings
// name.
VersionFacts CollectVersionFacts(const std::string& program_file,
                                 const core::PortableSettings& config);
// The delivery mode's name (0 "File", 1 "SMTP", 2 "OUTLOOK", 3 "MAPI"; others empty).
std::string DeliveryModeName(int32_t mail_type);

// The standard message dialog and MessageDlgDetails --------------------------------------

enum class MsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum MsgDlgButton : unsigned {
  mbYes = 1,
  mbNo = 2,
  mbOK = 4,
  mbCancel = 8,
  mbAbort = 16,
  mbRetry = 32,
  mbIgnore = 64,
  mbAll = 128,
  mbNoToAll = 256,
  mbYesToAll = 512,
  mbHelp = 1024,
};
// Modal results: mrNone 0, mrOk 1, mrCancel 2, mrAbort 3, mrRetry 4, mrIgnore 5,
// mrYes 6, mrNo 7, mrAll 8, mrNoToAll 9, mrYesToAll 10.
struct MsgButtonSpec {
  std::string caption;  // with its "&" accelerator
  int modal_result = 0;
};
// The buttons of a set, in the dialog's order (Yes, No, OK, Cancel, Abort, Retry,
// Ignore, All, No to All, Yes to All, Help).
std::vector<MsgButtonSpec> MessageDialogButtons(unsigned buttons);
// The caption of a dialog given none: "Warning", "Error", "Information", "Confirm"; the
// application's title for a custom one.
std::string MessageDialogTitle(MsgDlgType type, const std::string& application_title);

struct DialogRect {
  int left = 0, top = 0, width = 0, height = 0;
  int Right() const { return left + width; }
  int Bottom() const { return top + height; }
  bool operator==(const DialogRect&) const = default;
};

// The standard dialog: an icon of 32 × 32 at the margins, the message right of it, a
// centred row of buttons 75 × 23 six pixels apart below, in a client area of the given
// size. The text size is that of the message as the dialog's font lays it out.
struct MessageDialogLayout {
  int margin = 12, gap = 12;  // the icon's left edge and top
  DialogRect icon, message;
  std::vector<DialogRect> buttons;
  int client_width = 0, client_height = 0;
  // MessageDlgDetails adds these.
  DialogRect details_button;
  DialogRect memo;
  bool message_anchored_right = false;
};
MessageDialogLayout LayoutMessageDialog(int text_width, int text_height, int button_count);
// MessageDlgDetailsList steps 2 to 5 on a standard layout: the details button of the
// given width (the wider of the two captions + 20, at least the last button's), the
// row centred again (the form widened when the row would start left of the margin),
// the memo hidden below the client area.
void AddDetailsButton(MessageDialogLayout& layout, int caption_width);
// TtkInfoManager.ToggleDetails: the client height with the memo shown or hidden.
int DetailsClientHeight(const MessageDialogLayout& layout, bool shown);

// "Plus d'info >>" and "Plus d'info <<" (through TranslateText).
std::string MoreInfoCaption();
std::string LessInfoCaption();
// The text the dialog copies on Ctrl+C: 27 dashes, the caption, the message, the
// button captions (each followed by three blanks, "&" removed), each part on its line
// between dashes; then, when there are details, their lines (each ended by CR LF) and
// 27 dashes.
std::string MessageDialogClipboardText(const std::string& caption, const std::string& message,
                                       const std::vector<std::string>& button_captions,
                                       const std::vector<std::string>& detail_lines);
}  // namespace vorn::controls
