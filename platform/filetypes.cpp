/*
 * Associates a file extension with a program on a freedesktop desktop by writing two files under a
 * data folder: a MIME package mapping the extension's glob to a type, and a desktop entry naming
 * the program that opens that type. RegisterFileType checks all its input before it touches the
 * disk, then writes both files and refreshes the desktop's databases. The refresh goes through a
 * mutex-guarded hook that tests can replace.
 */
#include "platform/filetypes.h"

#include <mutex>
#include <optional>

#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/process.h"

namespace vorn::platform {
namespace {

bool IsAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Single quotes pass through, so attribute values built with this must stand in double quotes.
std::string XmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The Exec value that runs `program` on one file: the program quoted as one argument,
// then the desktop-entry string escapes (so a backslash of the path is written four
// times) and '%' doubled. Nothing for a path with control characters.
std::optional<std::string> ExecValue(const std::string& program) {
  std::string quoted = "\"";
  for (char c : program) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and every UTF-8
    // path would be refused.
    if (uint8_t(c) < 0x20 || c == 0x7F) return std::nullopt;
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  // This second pass must follow the quoting, as it also doubles the backslashes added there:
  // /opt/a$b ends up as "/opt/a\\$b" %f. The %f is appended last so that its percent sign stays
  // single.
  std::string out;
  for (char c : quoted) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '%') {
      out += "%%";
    } else {
      out += c;
    }
  }
  return out + " %f";
}

void RunQuietly(const char* program, const std::string& argument) {
  RunProgram(program, {argument}, -1);
}

// The folder must end in a slash, since the subfolder names are simply appended.
void DefaultRefresh(const std::string& data_folder) {
  RunQuietly("update-mime-database", data_folder + "mime");
  RunQuietly("update-desktop-database", data_folder + "applications");
}

std::mutex refresh_mutex;
std::function<void(const std::string&)> refresh_hook;

}  // namespace

// Takes the extension in Windows-1252 without its leading dot: "tar.gz" passes, "txt." does not.
// Glob characters and slashes are refused because the extension becomes part of a glob pattern and
// of a file name.
bool IsAssociableExtension(std::string_view extension) {
  if (extension.empty() || extension.size() > 255 || extension.back() == '.') return false;
  for (char c : extension) {
    uint8_t b = uint8_t(c);
    // A byte above ASCII counts as a letter when it has another case.
    bool letter_1252 = b >= 0x80 && (Cp1252Upper(b) != b || Cp1252Lower(b) != b);
    if (!IsAsciiAlnum(c) && !letter_1252 &&
        std::string_view("_-+.~").find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

std::string MimeTypeName(std::string_view type_name) {
  return "application/x-" + Cp1252LowerCase(type_name);
}

bool RegisterFileType(std::string_view extension, std::string_view type_name,
                      const std::string& program, std::string* error,
                      const std::string& data_folder) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (!IsAssociableExtension(extension)) {
    return fail("the extension \"" + Cp1252ToUtf8(extension) +
                "\" cannot name files on this system");
  }
  bool name_ok = !type_name.empty();
  // Letters and digits only: the name goes unescaped into the desktop entry, where a line break
  // would start a new key, and into both file names.
  for (char c : type_name) name_ok = name_ok && IsAsciiAlnum(c);
  if (!name_ok) return fail("the file type name \"" + Cp1252ToUtf8(type_name) + "\" is refused");
  auto exec = ExecValue(program);
  if (!exec) return fail("the program path " + program + " holds control characters");

  std::string data = WithSlash(data_folder.empty() ? LocalAppDataFolder() : data_folder);
  std::string lower_type = Cp1252LowerCase(type_name);
  // Lowercased for the file name only, so "TXT" and "txt" share one package file; the glob keeps
  // the case given.
  std::string lower_ext = Cp1252ToUtf8(Cp1252LowerCase(extension));
  std::string mime = MimeTypeName(type_name);

  std::string packages = data + "mime/packages/";
  std::string applications = data + "applications/";
  if (!MakeFolders(packages, error) || !MakeFolders(applications, error)) return false;

  std::string package =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
      "  <mime-type type=\"" +
      XmlEscape(mime) +
      "\">\n"
      "    <comment>" +
      XmlEscape(type_name) +
      "</comment>\n"
      "    <glob pattern=\"*." +
      XmlEscape(Cp1252ToUtf8(extension)) +
      "\"/>\n"
      "  </mime-type>\n"
      "</mime-info>\n";
  std::string entry =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=" +
      std::string(type_name) +
      "\n"
      "Exec=" +
      *exec +
      "\n"
      "MimeType=" +
      mime +
      ";\n"
      "NoDisplay=true\n"
      "Terminal=false\n";
  // There is one package per type and extension but one desktop entry per type, so registering a
  // second extension with another program changes the program for the first too.
  if (!WriteFileAtomic(packages + "vorn-" + lower_type + "-" + lower_ext + ".xml", package, error,
                       0644) ||
      !WriteFileAtomic(applications + "vorn-" + lower_type + ".desktop", entry, error, 0644)) {
    return false;
  }
  // The hook is copied under the lock and called outside it, so a slow refresh blocks nobody and a
  // hook may itself call SetMimeRefreshForTesting.
  std::function<void(const std::string&)> refresh;
  {
    std::lock_guard<std::mutex> lock(refresh_mutex);
    refresh = refresh_hook;
  }
  (refresh ? refresh : DefaultRefresh)(data);
  return true;
}

// An empty function brings back DefaultRefresh.
void SetMimeRefreshForTesting(std::function<void(const std::string& data_folder)> refresh) {
  std::lock_guard<std::mutex> lock(refresh_mutex);
  refresh_hook = std::move(refresh);
}

}  // namespace vorn::platform
