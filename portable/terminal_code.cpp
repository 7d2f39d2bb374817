/*
 * Makes identifiers from fresh UUIDs, settles the default work and result folders, finds the
 * machine's IPv4 address and puts up the client's message boxes. The default folders hang from one
 * base, the first of three system folders that is not blank once normalised. The address look-up
 * runs through two replaceable callbacks, host name first and then its address, so the formatting
 * does not depend on a real network. The message boxes go to the current user interface and hand
 * back its result; nothing here keeps state between calls.
 */
#include "portable/terminal_code.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/folders.h"
#include "platform/sysinfo.h"
#include "platform/ui.h"
#include "platform/uuid.h"

namespace vorn::portable {

std::string MakeTerminalCode() {
  std::string text = platform::UuidText(platform::NewUuid());
  // The text form is 8-4-4-4-12 digits with hyphens, so the last group starts at 24 and the code
  // is 4 + 12 = 16 characters; the length check also keeps substr from throwing on a short text.
  if (text.size() != 36) return {};
  return "0000" + text.substr(24, 12);
}

std::string MakeGuidText() {
  std::string text = platform::UuidText(platform::NewUuid());
  return text.size() == 36 ? text : std::string();
}

std::string NormalizeFolderPath(std::string_view path) {
  // Blanks and control characters go, as the Windows trim does.
  auto blank = [](char c) { return uint8_t(c) <= 0x20; };
  size_t first = 0, last = path.size();
  while (first < last && blank(path[first])) ++first;
  while (last > first && blank(path[last - 1])) --last;
  if (first == last) return {};
  std::string out(path.substr(first, last - first));
  bool linux_path = out[0] == '/';
  // One separator goes at most. "C:\" is 3 long and stays, as it names the root of the drive;
  // "/a/" is also 3 long but loses its last slash, and "/" stays.
  if ((out.size() > 3 || (linux_path && out.size() > 1)) &&
      (out.back() == '\\' || out.back() == '/')) {
    out.pop_back();
  }
  if (out.size() == 2 && out[1] == ':') out += '\\';
  return out;
}

std::string GetPortableBaseFolder() {
  std::string folder = NormalizeFolderPath(platform::DocumentsFolder());
  if (folder.empty()) folder = NormalizeFolderPath(platform::AppDataFolder());
  if (folder.empty()) folder = NormalizeFolderPath(platform::ProgramFolder());
  return folder;
}

// One spelling for both: on this system "Vorn Portable" and "vorn portable" would be two
// folders side by side.
std::string DefaultWorkFolder() {
  return GetPortableBaseFolder() + "/Vorn Portable/data";
}

std::string DefaultDestinationFolder() {
  return GetPortableBaseFolder() + "/Vorn Portable/outdata";
}

HostLookup SystemHostLookup() {
  HostLookup lookup;
  lookup.host_name = [](std::string& name) {
    // gethostname need not end a name it cuts short; it is told of 100 of the 101 bytes, so the
    // last one stays zero.
    char buffer[101] = {};
    if (gethostname(buffer, 100) != 0) return false;
    name = buffer;
    return true;
  };
  lookup.first_address = [](const std::string& name, std::string& address_bytes) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0 || !list) return false;
    bool found = false;
    for (addrinfo* a = list; a && !found; a = a->ai_next) {
      if (a->ai_family != AF_INET || !a->ai_addr) continue;
      const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
      const auto* bytes = reinterpret_cast<const char*>(&in->sin_addr.s_addr);
      // s_addr is in network order, so its bytes already stand as the dotted form reads them; the
      // length is given because a byte may be zero, as in 10.0.0.5.
      address_bytes.assign(bytes, 4);
      found = true;
    }
    freeaddrinfo(list);
    return found;
  };
  return lookup;
}

std::string GetLocalIpAddress() {
  return GetLocalIpAddress(SystemHostLookup());
}

std::string GetLocalIpAddress(const HostLookup& lookup) {
  std::string name;
  if (!lookup.host_name || !lookup.host_name(name)) return {};
  std::string bytes;
  if (!lookup.first_address || !lookup.first_address(name, bytes) || bytes.empty()) {
    return "Unknown";
  }
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) text += '.';
    // Without the cast a byte such as 192 would print as -64 where char is signed.
    text += std::to_string(uint8_t(bytes[i]));
  }
  return text;
}

namespace {

template <typename Show>
int ShowClientBox(const std::string& text, const std::string& caption, Show show) {
  using platform::MessageButtons;
  bool captioned = !caption.empty();
  return show(platform::MessageKind::kInformation,
              captioned ? MessageButtons::kOk : MessageButtons::kOkCancel, text,
              captioned ? caption : std::string("Warning"));
}

}  // namespace

int ShowMsgDialog(const std::string& text, const std::string& caption) {
  return ShowClientBox(text, caption, [](const auto&... a) {
    return platform::CurrentUserInterface().ShowMessage(a...);
  });
}

int ShowMsgDialogUtf8(const std::string& text, const std::string& caption) {
  return ShowClientBox(text, caption, [](const auto&... a) {
    return platform::CurrentUserInterface().ShowMessageUtf8(a...);
  });
}

int ConfirmMsgDialog(const std::string& text, const std::string& caption) {
  // An empty caption is passed on as it is here, with no "Warning" put in its place.
  return platform::CurrentUserInterface().ShowMessage(
      platform::MessageKind::kWarning, platform::MessageButtons::kOkCancel, text, caption);
}

std::string AnswerCountText(const std::string& package_path, int32_t answers_this_run,
                            int32_t answers_total) {
  return "Session :" + package_path + "\r\r" +
         "Answers for this run: " + std::to_string(answers_this_run) + "\r" +
         "Total number of answers: " + std::to_string(answers_total);
}

int ShowAnswerCount(const std::string& package_path, int32_t answers_this_run,
                    int32_t answers_total) {
  return ShowMsgDialog(AnswerCountText(package_path, answers_this_run, answers_total),
                       kClientCaption);
}

}  // namespace vorn::portable
