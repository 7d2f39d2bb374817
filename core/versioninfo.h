#pragma once
// Version numbers and texts, a formatting routine that never fails, and a
// description of the running system.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace vorn::core {

struct TtkVersionRec {
  int32_t Minor = 0;
  int32_t Release = 0;  // 0 stands for "a", 1 for "b" ...
  int32_t Major = 0;
  int32_t Build = 0;
  uint8_t Invalid = 0;
};

// Arguments of SafeFormat: integers, reals, booleans, texts.
using FormatArg = std::variant<int64_t, double, bool, std::string>;
// printf-style formatting of %d %s %f %x %.Nd and the like; when the arguments do
// not fit the format, the format followed by " [" + arguments joined by ";" + "]".
std::string SafeFormat(const std::string& format, const std::vector<FormatArg>& args);

struct FileVersionNumbers {
  int32_t Major = 0, Minor = 0, Release = 0, Build = 0;
  bool Prerelease = false, PrivateBuild = false, SpecialBuild = false;
};
// Our own program files carry the build's version; other files have none (false).
bool GetFileVersionNumbers(const std::string& file_name, FileVersionNumbers& out);

struct VersionTexts {
  std::string major, minor, release, build;
};
VersionTexts VersionNumbersToText(int32_t major, int32_t minor, int32_t release, bool letter_form,
                                  int32_t build, size_t max_major = 255, size_t max_minor = 255,
                                  size_t max_release = 255, size_t max_build = 255);
std::string VersionToText(const TtkVersionRec& v);
bool VersionAtLeast(const TtkVersionRec& v, int32_t major, int32_t minor, int32_t release,
                    int32_t build, bool or_equal);
void SetVersion(TtkVersionRec& v, int32_t major, int32_t minor, int32_t release, int32_t build);

// The host name, cut to 15 characters as the Windows computer name is.
std::string GetComputerNameStr();
// "Debian GNU/Linux 12 (bookworm) x86_64 (kernel 6.1.0)".
std::string GetOSDisplayName();
// "6.1.0 workstation (Linux)".
std::string GetOSVersionText();
// Kernel major, minor and patch; Server false; service pack 0.
bool GetWindowsVersionNumbers(int32_t& major, int32_t& minor, int32_t& build, bool& server,
                              int32_t& service_pack);
// comparison: 0 equal, 1 at least, 2 at most, 3 above, 4 below (on the kernel version).
bool IsWindowsVersion(int32_t major, int32_t minor, int comparison);

}  // namespace vorn::core
