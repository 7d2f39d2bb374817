/*
 * Goes through the arguments in order and answers the first one it knows, leaving the rest unread;
 * a complaint goes to the stream first and then to the log.
 */
#include "core/program_options.h"

#include "core/log.h"
#include "core/settings.h"
#include "platform/cp1252.h"
#include "platform/sysinfo.h"

namespace vorn::core {

std::optional<int> AnswerProgramOptions(const std::vector<std::string>& args,
                                        std::string_view usage, std::ostream& out) {
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      out << usage;
      return 0;
    }
    if (arg == "--version") {
      const platform::FileVersion v = platform::OwnFileVersion();
      out << platform::ProgramName() << " " << v.major << "." << v.minor << "." << v.release
          << "\n";
      return 0;
    }
  }
  return std::nullopt;
}

int ReportBadArguments(const std::string& problem, std::ostream& err) {
  const std::string program = platform::ProgramName();
  err << program << ": " << problem << "\n"
      << "Try '" << program << " --help' for more information.\n";
  // The switch is read before the log call because it decides whether the line is written at all.
  ReadDebugSwitch();
  WriteDebugLogUtf8("command line: " + problem);
  return kBadArgumentsStatus;
}

}  // namespace vorn::core
