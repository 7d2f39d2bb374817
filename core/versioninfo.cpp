/*
 * Turns version numbers and typed arguments into text, and describes the running system from what
 * the platform layer reports. The version functions work on plain numbers or a TtkVersionRec and
 * keep no state between calls. The system queries ask the platform layer anew on each call, and
 * those with Windows in their names answer with the Linux kernel's version. SafeFormat checks each
 * argument's type before it reaches snprintf, and falls back to listing the arguments when one
 * does not fit.
 */
#include "core/versioninfo.h"

#include <cstdio>

#include "platform/sysinfo.h"

namespace vorn::core {
namespace {

std::string ArgText(const FormatArg& a) {
  if (auto* i = std::get_if<int64_t>(&a)) return std::to_string(*i);
  if (auto* d = std::get_if<double>(&a)) {
    char b[64];
    std::snprintf(b, sizeof b, "%.15g", *d);
    return b;
  }
  if (auto* b = std::get_if<bool>(&a)) return *b ? "1" : "0";
  // The three other alternatives are ruled out above, so this get finds a string; a type added to
  // FormatArg needs its own branch before it.
  return std::get<std::string>(a);
}

std::string Pad(const std::string& digits, size_t width) {
  return digits.size() >= width ? digits : std::string(width - digits.size(), '0') + digits;
}

std::string Cut(std::string s, size_t n) {
  if (s.size() > n) s.resize(n);
  return s;
}

}  // namespace

// One mismatch drops all the output built so far: "%d of %s" with the single argument 3 gives "%d
// of %s [3]". Arguments left over after the last specifier are ignored. A bool fits no specifier,
// so it leads to the fallback.
std::string SafeFormat(const std::string& format, const std::vector<FormatArg>& args) {
  std::string out;
  size_t next = 0;
  bool ok = true;
  for (size_t i = 0; i < format.size() && ok; ++i) {
    char c = format[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // %[-][width][.prec]type
    size_t j = i + 1;
    // Only "-", digits and "." are copied into the specifier, so a "*" or a length letter as in
    // "%ld" is taken as the type and ends in the fallback.
    std::string spec = "%";
    while (j < format.size() &&
           (format[j] == '-' || (format[j] >= '0' && format[j] <= '9') || format[j] == '.')) {
      spec += format[j++];
    }
    if (j >= format.size() || next >= args.size()) {
      ok = false;
      break;
    }
    // Setting bit 0x20 lowers the letter, so "%D" works as "%d" and "%X" prints lowercase digits.
    char type = char(format[j] | 0x20);
    const FormatArg& a = args[next++];
    char buf[512];
    if ((type == 'd' || type == 'u' || type == 'x') && std::holds_alternative<int64_t>(a)) {
      // The argument is passed as a long long, so the specifier needs the "ll" length to match it.
      spec += type == 'x' ? "llx" : "lld";
      std::snprintf(buf, sizeof buf, spec.c_str(), static_cast<long long>(std::get<int64_t>(a)));
    } else if ((type == 'f' || type == 'g' || type == 'e' || type == 'n') &&
               std::holds_alternative<double>(a)) {
      spec += type == 'n' ? 'f' : type;
      std::snprintf(buf, sizeof buf, spec.c_str(), std::get<double>(a));
    } else if (type == 's' && std::holds_alternative<std::string>(a)) {
      spec += 's';
      std::snprintf(buf, sizeof buf, spec.c_str(), std::get<std::string>(a).c_str());
    } else {
      ok = false;
      break;
    }
    out += buf;
    // j stands on the type letter; the loop's own increment steps past it.
    i = j;
  }
  if (ok) return out;
  std::string items;
  for (const auto& a : args) {
    if (!items.empty()) items += ';';
    items += ArgText(a);
  }
  return args.empty() ? format : format + " [" + items + "]";
}

bool GetFileVersionNumbers(const std::string& file_name, FileVersionNumbers& out) {
  // The names are compared as exact text, so another spelling of the same path returns false and
  // leaves `out` untouched.
  if (file_name != platform::ProgramPath()) return false;
  auto v = platform::OwnFileVersion();
  out.Major = v.major;
  out.Minor = v.minor;
  out.Release = v.release;
  out.Build = v.build;
  out.Prerelease = out.PrivateBuild = out.SpecialBuild = false;
  return true;
}

VersionTexts VersionNumbersToText(int32_t major, int32_t minor, int32_t release, bool letter_form,
                                  int32_t build, size_t max_major, size_t max_minor,
                                  size_t max_release, size_t max_build) {
  // Major 4, minor 5, release 1, build 0 give "4", "05", "b" and an empty build in letter form,
  // else "4", "05", "01", "00". The limits keep the leading characters: build 123 cut to 2 becomes
  // "12".
  VersionTexts t;
  t.major = Cut(std::to_string(major), max_major);
  t.minor = Cut(Pad(std::to_string(minor), 2), max_minor);
  t.release =
      Cut(letter_form ? std::string(1, char('a' + release)) : Pad(std::to_string(release), 2),
          max_release);
  t.build =
      Cut(letter_form && build == 0 ? std::string() : Pad(std::to_string(build), 2), max_build);
  return t;
}

std::string VersionToText(const TtkVersionRec& v) {
  char b[128];
  // Version 4, 5, release 1, build 7 reads "4.05b 007".
  std::snprintf(b, sizeof b, "%d.%.2d%c %.3d", v.Major, v.Minor, char('a' + v.Release), v.Build);
  return b;
}

bool VersionAtLeast(const TtkVersionRec& v, int32_t major, int32_t minor, int32_t release,
                    int32_t build, bool or_equal) {
  const int32_t mine[] = {v.Major, v.Minor, v.Release, v.Build};
  const int32_t given[] = {major, minor, release, build};
  for (int i = 0; i < 4; ++i) {
    // The first differing part decides: 1.10 is above 1.9 whatever the release and build.
    if (mine[i] != given[i]) return given[i] < mine[i];
  }
  return or_equal;
}

void SetVersion(TtkVersionRec& v, int32_t major, int32_t minor, int32_t release, int32_t build) {
  v.Major = major;
  v.Minor = minor;
  v.Release = release;
  v.Build = build;
}

std::string GetComputerNameStr() {
  return platform::HostName().substr(0, 15);
}

std::string GetOSDisplayName() {
  auto k = platform::Kernel();
  std::string s = platform::OsPrettyName();
  if (!k.machine.empty()) s += " " + k.machine;
  if (!k.release.empty()) s += " (kernel " + k.release + ")";
  return s;
}

std::string GetOSVersionText() {
  auto k = platform::Kernel();
  std::string s = std::to_string(k.major) + "." + std::to_string(k.minor);
  // A patch of 0 is left out: 6.1.0 reads "6.1 workstation (Linux)".
  if (k.patch > 0) s += "." + std::to_string(k.patch);
  return s + " workstation (" + (k.sysname.empty() ? std::string("Linux") : k.sysname) + ")";
}

bool GetWindowsVersionNumbers(int32_t& major, int32_t& minor, int32_t& build, bool& server,
                              int32_t& service_pack) {
  auto k = platform::Kernel();
  major = k.major;
  minor = k.minor;
  build = k.patch;
  server = false;
  service_pack = 0;
  // The outputs are filled even when this returns false.
  return k.major > 0;
}

bool IsWindowsVersion(int32_t major, int32_t minor, int comparison) {
  // Only major and minor count, so kernel 6.1.5 equals 6.1.
  auto k = platform::Kernel();
  int cmp = k.major != major ? (k.major < major ? -1 : 1)
                             : (k.minor != minor ? (k.minor < minor ? -1 : 1) : 0);
  switch (comparison) {
    case 0:
      return cmp == 0;
    case 1:
      return cmp >= 0;
    case 2:
      return cmp <= 0;
    case 3:
      return cmp > 0;
    case 4:
      return cmp < 0;
    default:
      return false;
  }
}

}  // namespace vorn::core
