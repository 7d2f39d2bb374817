// make_demo_package OUTPUT: writes the demonstration session package (build step).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "autorun/demo_package.h"

namespace {

constexpr const char* kUsage =
    "Usage: make_demo_package OUTPUT.spo [ROUNDS]\n"
    "\n"
    "Writes the demonstration session package (every kind of answer, one page each)\n"
    "to OUTPUT.spo, replacing it atomically.\n"
    "ROUNDS: the showcase that many times over, for a long session (default 1).\n"
    "\n"
    "Exit status: 0 written; 1 it cannot be written; 2 bad arguments.\n";

}  // namespace

int main(int argc, char** argv) {
  const std::string arg = argc >= 2 ? argv[1] : "";
  if (argc == 2 && (arg == "--help" || arg == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  int rounds = 1;
  if (argc == 3) rounds = std::atoi(argv[2]);
  // A name that starts with a dash is a mistyped option, never a package to write.
  if ((argc != 2 && argc != 3) || arg.empty() || arg[0] == '-' || rounds < 1) {
    if (!arg.empty() && arg[0] == '-')
      std::fprintf(stderr, "make_demo_package: unknown option %s\n", arg.c_str());
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string error;
  if (!vorn::autorun::WriteDemoPackage(arg, &error, {}, rounds)) {
    std::fprintf(stderr, "make_demo_package: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
