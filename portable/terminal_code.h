#pragma once
// Small services of the portable client that the configuration programs share:
// the terminal code, the identifier of guid.txt, the base folder of the work and
// destination folders, the local address reported to the web service, and the
// texts of the client's small message boxes.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vorn::portable {

// "0000" + the last 12 hexadecimal digits of a new time-based UUID (the network
// card's address, so the code stays the same on one computer); empty on failure.
std::string MakeTerminalCode();
// The whole text of a new UUID, 36 characters with hyphens; empty on failure.
std::string MakeGuidText();

// Blanks trimmed; a trailing separator removed from a folder longer than 3
// characters ("C:\data\" -> "C:\data", "C:\" kept), or from any Linux folder
// but "/"; a bare drive "C:" gains its backslash.
std::string NormalizeFolderPath(std::string_view path);

// The user's documents folder, normalised; else the application-data folder;
// else the program's folder. No trailing separator.
std::string GetPortableBaseFolder();

// The terminal's work and result folders when its settings name none: the base folder
// + "/Vorn Portable/data" and + "/Vorn Portable/outdata" (no trailing separator). The
// terminal and both configuration programs take them from here, so that the folder the
// configuration shows and saves is the one the terminal uses.
std::string DefaultWorkFolder();
std::string DefaultDestinationFolder();

// How GetLocalIpAddress reaches the network; tests replace both steps.
struct HostLookup {
  // The computer's host name; false when it cannot be read.
  std::function<bool(std::string& name)> host_name;
  // The bytes of the first IPv4 address of the name; false when the look-up fails.
  std::function<bool(const std::string& name, std::string& address_bytes)> first_address;
};
HostLookup SystemHostLookup();

// The first address of the host name in dotted decimal; empty when the host name
// cannot be read, "Unknown" when the look-up fails.
std::string GetLocalIpAddress();
std::string GetLocalIpAddress(const HostLookup& lookup);

// The client's message box: with a caption, that caption and an OK button; with
// none, "Warning" with OK and Cancel. Returns the modal result (1 OK, 2 Cancel).
int ShowMsgDialog(const std::string& text, const std::string& caption);
// The same box for a text built in UTF-8 (the names in it in the user's own letters).
int ShowMsgDialogUtf8(const std::string& text, const std::string& caption);
// A question the user may decline: the same box with OK and Cancel and a warning icon;
// returns the button's result.
int ConfirmMsgDialog(const std::string& text, const std::string& caption);

constexpr const char* kClientCaption = "Vorn portable client";

// "Number of answers collected": the text, and the box that shows it.
std::string AnswerCountText(const std::string& package_path, int32_t answers_this_run,
                            int32_t answers_total);
int ShowAnswerCount(const std::string& package_path, int32_t answers_this_run,
                    int32_t answers_total);

}  // namespace vorn::portable
