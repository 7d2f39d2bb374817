#pragma once
// Facts about the machine and the running program.
#include <cstdint>
#include <string>

namespace vorn::platform {

std::string ProgramPath();    // absolute path of the running program file (UTF-8)
std::string ProgramName();    // its file name without folder and extension
std::string ProgramFolder();  // its folder, with a trailing '/'
// Tests and tools may pose as another program (the log and event-log names follow it).
void SetProgramPathForTesting(const std::string& path);

std::string HostName();      // gethostname, whole
std::string OsPrettyName();  // PRETTY_NAME of /etc/os-release, or "Linux"
struct KernelInfo {
  std::string sysname, release, machine;
  int major = 0, minor = 0, patch = 0;
};
KernelInfo Kernel();

// Version of our own programs, from the build.
struct FileVersion {
  int major = 0, minor = 0, release = 0, build = 0;
};
FileVersion OwnFileVersion();

// First non-loopback IPv4 address of the machine as dotted text, or "127.0.0.1".
std::string LocalIpAddress();

}  // namespace vorn::platform
