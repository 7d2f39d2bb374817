/*
 * Supplies the content and geometry of dialogs as plain values, so that a view only has to draw
 * them. For a message box, LayoutMessageDialog places icon, text and buttons first;
 * AddDetailsButton then extends that same layout, and may widen the form, before
 * DetailsClientHeight reads the memo it has set. The other functions check group names, gather
 * facts about the program file and build captions and texts.
 */
#include "controls/dialogs.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "core/datetime.h"
#include "core/log.h"
#include "core/state.h"

namespace vorn::controls {

int FirstTooLongGroupName(const std::vector<std::u16string>& names) {
  for (size_t i = 0; i < names.size(); ++i) {
    // Counts UTF-16 units: 80 pass, 81 do not. The result is a row from 1, so 0 can mean that no
    // name is too long.
    if (names[i].size() > 80) return int(i + 1);
  }
  return 0;
}

std::string GroupNameTooLongMessage(int row) {
  std::string n = std::to_string(row);
  return "Input too long (>80) in line " + n + "\r" + "Ligne trop longue(>80) en ligne " + n;
}

std::string DeliveryModeName(int32_t mail_type) {
  switch (mail_type) {
    case 0:
      return "File";
    case 1:
      return "SMTP";
    case 2:
      return "OUTLOOK";
    case 3:
      return "MAPI";
    default:
      return "";
  }
}

VersionFacts CollectVersionFacts(const std::string& program_file,
                                 const core::PortableSettings& config) {
  VersionFacts f;
  f.program_file = program_file;
  f.unc = core::ExpandUNCName(program_file);
  f.version = core::kProtocolVersion;
  struct stat st {};
  // When stat fails, size and date are not filled in, but the rest of the facts still are.
  if (::stat(program_file.c_str(), &st) == 0) {
    f.size = std::to_string(st.st_size) + " bytes";
    std::tm tm{};
    time_t t = st.st_mtime;
    if (localtime_r(&t, &tm)) {
      platform::LocalTime lt{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                             tm.tm_min,         tm.tm_sec,     0};
      f.date = core::FormatDateTime("c", core::EncodeDateTime(lt));
    }
  }
  f.mode = DeliveryModeName(config.MailType);
  f.destination = config.DestinationFolder;
  f.terminal_name = config.TerminalName;
  return f;
}

std::vector<MsgButtonSpec> MessageDialogButtons(unsigned buttons) {
  // The table fixes the order of the buttons: mbCancel with mbOK still gives OK first. Bits
  // without an entry are ignored.
  static const struct {
    unsigned bit;
    const char* caption;
    int result;
  } kButtons[] = {
      {mbYes, "&Yes", 6},
      {mbNo, "&No", 7},
      {mbOK, "OK", 1},
      {mbCancel, "Cancel", 2},
      {mbAbort, "&Abort", 3},
      {mbRetry, "&Retry", 4},
      {mbIgnore, "&Ignore", 5},
      {mbAll, "&All", 8},
      {mbNoToAll, "N&o to All", 9},
      {mbYesToAll, "Yes to &All", 10},
      {mbHelp, "&Help", 0},
  };
  std::vector<MsgButtonSpec> out;
  for (const auto& b : kButtons) {
    if (buttons & b.bit) out.push_back({b.caption, b.result});
  }
  return out;
}

std::string MessageDialogTitle(MsgDlgType type, const std::string& application_title) {
  switch (type) {
    case MsgDlgType::mtWarning:
      return "Warning";
    case MsgDlgType::mtError:
      return "Error";
    case MsgDlgType::mtInformation:
      return "Information";
    case MsgDlgType::mtConfirmation:
      return "Confirm";
    case MsgDlgType::mtCustom:
      break;
  }
  return application_title;
}

namespace {

constexpr int kIconSize = 32;
constexpr int kHorzSpacing = 15;
constexpr int kVertSpacing = 16;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonSpacing = 6;
constexpr int kMemoHeight = 100;

}  // namespace

MessageDialogLayout LayoutMessageDialog(int text_width, int text_height, int button_count) {
  MessageDialogLayout l;
  l.icon = {l.margin, l.gap, kIconSize, kIconSize};
  l.message = {l.icon.Right() + kHorzSpacing, l.gap, text_width, text_height};
  int row_top = std::max(l.icon.Bottom(), l.message.Bottom()) + kVertSpacing;
  int group =
      button_count > 0 ? button_count * kButtonWidth + (button_count - 1) * kButtonSpacing : 0;
  // Three buttons take 3 * 75 + 2 * 6 = 237 pixels, so a short message still gets a form wide
  // enough for them and both margins.
  l.client_width = std::max(l.message.Right() + l.margin, group + 2 * l.margin);
  l.client_height = row_top + kButtonHeight + l.gap;
  int left = (l.client_width - group) / 2;
  for (int i = 0; i < button_count; ++i) {
    l.buttons.push_back(
        {left + i * (kButtonWidth + kButtonSpacing), row_top, kButtonWidth, kButtonHeight});
  }
  return l;
}

void AddDetailsButton(MessageDialogLayout& l, int caption_width) {
  DialogRect& d = l.details_button;
  d.width = caption_width + 20;
  if (!l.buttons.empty()) {
    const DialogRect& last = l.buttons.back();
    d.width = std::max(d.width, last.width);
    d.top = last.top;
    d.height = last.height;
    // One button step right of the last button, or 6 pixels when it stands alone.
    d.left = l.buttons.size() >= 2 ? 2 * last.left - l.buttons[l.buttons.size() - 2].left
                                   : last.Right() + 6;
    int first = l.buttons.front().left;
    // Centres the row with the new button in it. With a client width of 300, a first button at 72
    // and the new one ending at 324, the offset is -48: the row then runs from 24 to 276.
    int offset = (l.client_width - d.Right() - first) / 2;
    if (first + offset < l.margin) {
      // The row would start left of the icon's margin: the form grows instead.
      int width = d.Right() - first + 2 * l.margin;
      // Uses the old client width, so it has to come before the form is widened; the text grows by
      // as much as the form.
      l.message.width += width - l.client_width;
      l.message_anchored_right = true;
      l.client_width = width;
      offset = l.margin - first;
    }
    for (auto& b : l.buttons) b.left += offset;
    d.left += offset;
  } else {
    d.height = kButtonHeight;
    d.left = (l.client_width - d.width) / 2;
    // The same row the buttons would have had, as LayoutMessageDialog ends the form one button
    // height and one gap below its top.
    d.top = l.client_height - kButtonHeight - l.gap;
  }
  // Starts at the bottom edge of the form, out of sight until the height from DetailsClientHeight
  // is applied. Its width has to follow any widening done above.
  l.memo = {l.margin, l.client_height, l.client_width - 2 * l.margin, kMemoHeight};
}

int DetailsClientHeight(const MessageDialogLayout& l, bool shown) {
  return shown ? l.client_height + l.memo.height + l.gap : l.client_height;
}

std::string MoreInfoCaption() {
  return core::TranslateText("Plus d'info") + " >>";
}

std::string LessInfoCaption() {
  return core::TranslateText("Plus d'info") + " <<";
}

std::string MessageDialogClipboardText(const std::string& caption, const std::string& message,
                                       const std::vector<std::string>& button_captions,
                                       const std::vector<std::string>& detail_lines) {
  const std::string dashes(27, '-');
  const std::string divider = dashes + "\r\n";
  std::string buttons;
  for (const auto& b : button_captions) {
    // "&Yes" and "&No" become "Yes" and "No", each followed by three spaces.
    for (char c : b) {
      if (c != '&') buttons += c;
    }
    buttons += "   ";
  }
  std::string text = divider + caption + "\r\n" + divider + message + "\r\n" + divider + buttons +
                     "\r\n" + divider;
  // The closing dashes after the details have no line break, while the text without details ends
  // with one.
  if (!detail_lines.empty()) {
    for (const auto& line : detail_lines) text += line + "\r\n";
    text += dashes;
  }
  return text;
}

}  // namespace vorn::controls
