// Halmset_fr and Halmset_en: the configuration program, one window that edits the
// terminal's settings. The language is chosen when the program is built.
#include <QApplication>
#include <QTranslator>
#include <iostream>
#include <string>
#include <vector>

#include "config/qt/cfgdlg.h"
#include "controls/qt/display_start.h"
#include "controls/qt/winqt.h"
#include "core/program_options.h"
#include "platform/sysinfo.h"

namespace {

std::string Usage(const std::string& program, const std::string& language) {
  return "Usage: " + program + " [--help | --version]\n" +
         "The configuration program of the Vorn terminal vornp (" + language +
         " texts): one window\n"
         "that edits the terminal's settings. OK writes VORNP.INI and RORERIRI.INI into this\n"
         "program's folder, where vornp reads VORNP.INI when it is installed beside it, and\n"
         "the terminal's name, code, folders and mail into the user's settings store.\n"
         "\n"
         "  --help     this text; --version the version\n"
         "\n"
         "Exit status: 0 when the window is closed, 1 when it cannot start, 2 for any\n"
         "argument and when no display can be opened.\n";
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
#ifdef VORN_HALMSET_FRENCH
  const std::string language = "French";
#else
  const std::string language = "English";
#endif
  const std::string usage = Usage(vorn::platform::ProgramName(), language);
  if (auto status = vorn::core::AnswerProgramOptions(args, usage, std::cout)) return *status;
  if (!args.empty()) {
    return vorn::core::ReportBadArguments("unexpected argument \"" + args[0] + "\"", std::cerr);
  }

  // Qt is given none of the command line.
  int qt_argc = 1;
  const auto app = vorn::controls::OpenDisplay(qt_argc, argv);
  // The font buttons are drawn in the fonts they stand for.
  vorn::controls::UseMetricCompatibleFonts();
#ifdef VORN_HALMSET_FRENCH
  const auto build = vorn::config::Build::kFrench;
#else
  const auto build = vorn::config::Build::kEnglish;
#endif
  // The windows Qt makes (the colour and font pickers) in the program's language.
  const auto translations = vorn::config::UseQtTranslations(build);
  if (build == vorn::config::Build::kFrench && !translations) {
    std::cerr << vorn::platform::ProgramName()
              << ": Qt's French texts (qtbase_fr.qm, package qt6-translations-l10n) are not "
                 "installed: the colour and font pickers show English texts\n";
  }
#ifdef VORN_HALMSET_FRENCH
  vorn::config::TCfgdlgf dialog;
#else
  vorn::config::TCfgdlg dialog;
#endif
  if (dialog.Stopped()) return 1;
  // The dialog is the program's only window: closing it ends the program.
  dialog.show();
  return QApplication::exec();
}
