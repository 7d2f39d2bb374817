#pragma once
// The command line every Vorn program answers before it opens a window, as other
// command-line programs do: "--help" prints the usage and "--version" the version, both
// ending the program at once; an argument the program cannot use is said on standard
// error and in the debug log, and ends it with status 2.
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::core {

constexpr int kBadArgumentsStatus = 2;

// "--help" or "-h" prints `usage`, "--version" the program's name and version, on `out`;
// the program then ends with the status returned (0). Nothing for any other command line.
std::optional<int> AnswerProgramOptions(const std::vector<std::string>& args,
                                        std::string_view usage, std::ostream& out);

// `problem` (UTF-8) as "<program>: <problem>" and a pointer to --help on `err`, and in
// the debug log when VORNP.INI of the program's folder switches it on. Returns
// kBadArgumentsStatus.
int ReportBadArguments(const std::string& problem, std::ostream& err);

}  // namespace vorn::core
