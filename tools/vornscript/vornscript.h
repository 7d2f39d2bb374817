#pragma once
// vornscript: a session script checked or run outside any session package, for the
// authors of session scripts (and to time the script machine on a script of one's own).
// An author tool: not installed, not part of the product.
//
//   vornscript check FILE.ord       compile, print every message with its file and line
//   vornscript run [--time] FILE.ord   compile and run without a screen
//
// The commands run in the calling process: the tool's main and the tests call
// VornscriptMain with the arguments that follow the program's name.
#include <ostream>
#include <string>
#include <vector>

namespace vorn::vornscript {

// Runs one command; what it prints goes to `out` (the run time) and `err` (compile
// messages, run-time errors, message boxes, usage). Returns the exit status: 0 done,
// 1 the script does not compile or stops on a run-time error, 2 bad arguments or a
// script file that cannot be read.
int VornscriptMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The --help text.
extern const char* const kUsage;

}  // namespace vorn::vornscript
