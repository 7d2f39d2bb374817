#include "support/comma_locale.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "support/tempdir.h"

namespace vorn::testkit {
namespace {

constexpr const char* kDefinition =
    "LC_NUMERIC\n"
    "decimal_point \"<U002C>\"\n"
    "thousands_sep \"<U002E>\"\n"
    "grouping 3\n"
    "END LC_NUMERIC\n";

// The folder that holds the compiled locale "comma", made once per process; empty with
// `why` when localedef could not make it.
const std::string& LocaleFolder(std::string& why) {
  static TempDir dir;
  static std::string made = [&] {
    const std::string source = dir.File("comma.def");
    std::ofstream(source) << kDefinition;
    // Only LC_NUMERIC is defined: localedef warns about the other categories and exits
    // with 1, -c writes the locale all the same.
    const std::string cmd =
        "localedef -c -i '" + source + "' '" + dir.File("comma") + "' >/dev/null 2>&1";
    [[maybe_unused]] int status = std::system(cmd.c_str());
    return std::ifstream(dir.File("comma/LC_NUMERIC")) ? dir.Path() : std::string();
  }();
  if (made.empty()) why = "localedef could not make a locale in " + dir.Path();
  return made;
}

}  // namespace

CommaDecimalLocale::CommaDecimalLocale() {
  const std::string& folder = LocaleFolder(why_);
  if (folder.empty()) return;
  const char* saved = std::getenv("LOCPATH");
  const std::string saved_path = saved ? saved : "";
  setenv("LOCPATH", folder.c_str(), 1);
  if (!std::setlocale(LC_NUMERIC, "comma") || std::strcmp(std::localeconv()->decimal_point, ",")) {
    why_ = "the C library does not take the locale made in " + folder;
    std::setlocale(LC_NUMERIC, "C");
  }
  // The locale's data is loaded by now.
  if (saved) {
    setenv("LOCPATH", saved_path.c_str(), 1);
  } else {
    unsetenv("LOCPATH");
  }
}

CommaDecimalLocale::~CommaDecimalLocale() {
  std::setlocale(LC_NUMERIC, "C");
}

}  // namespace vorn::testkit
