// make_demo_package OUTPUT: writes the demonstration package (build step).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "autorun/demo_package.h"

namespace {

// Checks the command line and turns it into a single call: WritePanelPackage for --identify,
// WriteDemoPackage otherwise. Every argument is checked before either is called, so a bad command
// line writes nothing. Both report a failure through `error`, which is printed before status 1 is
// returned.
constexpr const char* kUsage =
    "Usage: make_demo_package OUTPUT.spo [ROUNDS]\n"
    "       make_demo_package --identify pages|session|pages-back|session-back OUTPUT.spo\n"
    "\n"
    "Writes the demonstration session package (every kind of answer, one page each)\n"
    "to OUTPUT.spo, replacing it atomically.\n"
    "ROUNDS: the showcase that many times over, for a long session (default 1).\n"
    "--identify: a small package of three panelists, each of whom identifies himself\n"
    "before his session: on the identification pages the session names (pages), or\n"
    "in an identification session of its own (session); they pick their name from\n"
    "the panel's and type the password ABC. The names' page holds the way back (to\n"
    "itself); with -back, the password's page holds it instead (back to the names).\n"
    "\n"
    "Exit status: 0 written; 1 it cannot be written; 2 bad arguments.\n";

// Returns the status for bad arguments, for main to pass on. An empty `unknown` prints the usage
// alone.
int Usage(const std::string& unknown = {}) {
  if (!unknown.empty())
    std::fprintf(stderr, "make_demo_package: unknown option %s\n", unknown.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Help is given only when asked for alone; with more arguments "--help" is refused further down
  // as an unknown option.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::string error;
  if (!args.empty() && args[0] == "--identify") {
    // Left empty unless there are exactly three arguments, so args[1] is not read when it is
    // missing. The empty plan is then refused below.
    const std::string kind = args.size() == 3 ? args[1] : std::string();
    const bool back = kind.ends_with("-back");
    // Drops the five characters of "-back": "session-back" gives the plan "session" with `back`
    // set.
    const std::string plan = back ? kind.substr(0, kind.size() - 5) : kind;
    if (args.size() != 3 || (plan != "pages" && plan != "session") || args[2].empty() ||
        args[2][0] == '-') {
      return Usage();
    }
    const auto identification = plan == "pages" ? vorn::autorun::Identification::kPages
                                                : vorn::autorun::Identification::kSession;
    if (!vorn::autorun::WritePanelPackage(args[2], identification, &error, back)) {
      std::fprintf(stderr, "make_demo_package: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  int rounds = 1;
  // atoi gives 0 for text that does not start with a number, which the `rounds < 1` below refuses.
  if (args.size() == 2) rounds = std::atoi(args[1].c_str());
  // A name that starts with a dash is a mistyped option, never a package to write.
  if (args.empty() || args.size() > 2 || args[0].empty() || args[0][0] == '-' || rounds < 1) {
    return Usage(!args.empty() && !args[0].empty() && args[0][0] == '-' ? args[0] : "");
  }
  if (!vorn::autorun::WriteDemoPackage(args[0], &error, {}, rounds)) {
    std::fprintf(stderr, "make_demo_package: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
