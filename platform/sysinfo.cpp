/*
 * Answers questions about the running program and its host from Linux sources such as /proc,
 * uname, os-release and the interface list. The program's name and folder are both cut from
 * ProgramPath on each call, so an override set there shows in them at once. Where the system gives
 * no answer, callers get a fallback such as "Linux", an empty string or zeros.
 */
#include "platform/sysinfo.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <limits.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string_view>

namespace vorn::platform {
namespace {

std::string& OverridePath() {
  static std::string path;
  return path;
}

// Reads digits from pos on and leaves pos at the first character that is not one; with no digit
// there it returns 0 and pos stays.
int LeadingInt(std::string_view s, size_t& pos) {
  int v = 0;
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') v = v * 10 + (s[pos++] - '0');
  return v;
}

}  // namespace

std::string ProgramPath() {
  if (!OverridePath().empty()) return OverridePath();
  char buf[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "vorn";
  return std::string(buf, size_t(n));
}

void SetProgramPathForTesting(const std::string& path) {
  OverridePath() = path;
}

std::string ProgramName() {
  std::string p = ProgramPath();
  size_t slash = p.rfind('/');
  std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  size_t dot = name.rfind('.');
  // Only the last extension goes: "tool.tar.gz" gives "tool.tar", while ".tool" keeps its leading
  // dot.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

std::string ProgramFolder() {
  std::string p = ProgramPath();
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? std::string("./") : p.substr(0, slash + 1);
}

std::string HostName() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

std::string OsPrettyName() {
  for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
      std::string v = line.substr(12);
      if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        v = v.substr(1, v.size() - 2);
      }
      return v;
    }
  }
  return "Linux";
}

KernelInfo Kernel() {
  KernelInfo k;
  utsname u{};
  if (uname(&u) != 0) return k;
  k.sysname = u.sysname;
  k.release = u.release;
  k.machine = u.machine;
  // With release "6.8.0-45-generic", pos stops at each dot in turn, giving 6, 8 and 0; the text
  // from "-" on is ignored.
  size_t pos = 0;
  std::string_view r = k.release;
  k.major = LeadingInt(r, pos);
  if (pos < r.size() && r[pos] == '.') k.minor = LeadingInt(r, ++pos);
  if (pos < r.size() && r[pos] == '.') k.patch = LeadingInt(r, ++pos);
  return k;
}

FileVersion OwnFileVersion() {
  FileVersion v;
#ifdef VORN_VERSION_MAJOR
  v.major = VORN_VERSION_MAJOR;
  v.minor = VORN_VERSION_MINOR;
  v.release = VORN_VERSION_PATCH;
#endif
  return v;
}

std::string LocalIpAddress() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return "127.0.0.1";
  std::string found;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    if (a->ifa_flags & IFF_LOOPBACK) continue;
    char text[INET_ADDRSTRLEN] = {};
    auto* in = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) {
      found = text;
      // Leaves the loop rather than the function, so that the list is still freed below.
      break;
    }
  }
  freeifaddrs(list);
  return found.empty() ? std::string("127.0.0.1") : found;
}

}  // namespace vorn::platform
