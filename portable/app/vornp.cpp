// vornp: the panelist terminal. Its main form runs session packages (file mode), web
// links (web mode) or waits for "Run Session".
#include <malloc.h>
#include <QApplication>
#include <QTimer>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "controls/qt/display_start.h"
#include "controls/qt/script_ui_qt.h"
#include "controls/qt/user_interface.h"
#include "controls/qt/winqt.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/program_options.h"
#include "core/state.h"
#include "foreign/foreign_tables.h"
#include "link/exchange.h"
#include "platform/startup_probe.h"
#include "platform/ui.h"
#include "portable/client.h"
#include "portable/delivery.h"
#include "portable/qt/client_window.h"
#include "portable/script_mail.h"
#include "script/scheduler.h"

namespace {

constexpr const char* kUsage =
    "Usage: vornp [PACKAGE | LINK-FILE | WEB-LINK [PAGES]] [/R=FOLDER]\n"
    "The panelist terminal of Vorn: runs a session package in its window, page after\n"
    "page, and delivers the results. Without an argument it starts idle: \"Run Session\"\n"
    "in the Action menu picks a package.\n"
    "\n"
    "  PACKAGE    a session package (.spo, or the session extension of the settings)\n"
    "  LINK-FILE  a file whose first line is a web link\n"
    "  WEB-LINK   a link to the session server (its page Dravik.exe or vorn.asp, with\n"
    "             ID= and the reference code): the server's package for that code\n"
    "  PAGES      with a web link: HTML generation mode, named in the debug log\n"
    "  /R=FOLDER  the root folder, where VORNP.INI is read (default: the program's\n"
    "             folder, where Halmset_fr and Halmset_en write it); written last\n"
    "  --help     this text; --version the version\n"
    "\n"
    "Exit status: 0 when the window is closed, 1 when no terminal code can be had or\n"
    "the terminal's settings cannot be read, 2 for arguments that name neither a package,\n"
    "nor a link file, nor a web link, and when no display can be opened\n"
    "(QT_QPA_PLATFORM=offscreen runs it without one).\n";

// For the start-up benchmark only (platform/startup_probe.h): the probe ends the
// program once its first page has been painted.
void ProbeFirstPage(vorn::portable::Ttermform1& form) {
  std::string file = vorn::platform::StartupProbeFile();
  if (file.empty()) return;
  auto* surface = form.Surface();
  surface->OnPaintDone = [&form, chained = surface->OnPaintDone, file] {
    if (chained) chained();
    // Every paint sets PagePainted, the idle screen's before the run too: the page is
    // there once one was built.
    if (!form.Form().PageBuilt || !form.Form().PagePainted) return;
    // Once the paint that showed the page has been handed to the display.
    QTimer::singleShot(0, [file] { vorn::platform::EndStartupProbe(file); });
  };
}

// A start that cannot go on, for a reason the user can act on (a settings file that
// cannot be read): told and logged; the exit status of a start that failed.
int RefuseStart(vorn::platform::UserInterface& ui, const std::string& why) {
  vorn::core::WriteDebugLogUtf8(why);
  ui.ShowMessageUtf8(vorn::platform::MessageKind::kError, vorn::platform::MessageButtons::kOk, why,
                     vorn::portable::kPortableCaption);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Each page allocates, fills and frees records of some hundred kilobytes (page records,
  // table headers): served from the heap and kept there once freed, rather than mapped
  // and unmapped each time, their memory is touched once instead of faulted in again.
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 8 << 20);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (auto status = vorn::core::AnswerProgramOptions(args, kUsage, std::cout)) return *status;
  // A store that cannot be read names no extension, so the command line is not judged by
  // it: the start ends below, saying why.
  std::string store_error;
  const std::optional<std::string> session_ext = vorn::portable::StoredSessionExt({}, &store_error);
  const vorn::portable::CommandLine line =
      vorn::portable::ParseCommandLine(args, session_ext.value_or(std::string()));
  if (auto problem = vorn::portable::CommandLineProblem(line); problem && session_ext) {
    return vorn::core::ReportBadArguments(*problem, std::cerr);
  }

  // The command line is the terminal's own: Qt is given none of it.
  int qt_argc = 1;
  const auto app = vorn::controls::OpenDisplay(qt_argc, argv);
  QApplication::setApplicationName(QStringLiteral("Vorn portable"));
  vorn::controls::UseMetricCompatibleFonts();
  vorn::controls::UseQuickStartWindows();

  vorn::controls::QtUserInterface ui;
  vorn::platform::SetUserInterface(&ui);
  vorn::core::StartUp(args);
  if (!session_ext) return RefuseStart(ui, "The settings store: " + store_error);
  // The page exchange between the session's tasks and the main form, for the whole run of
  // the program.
  vorn::link::Exchange exchange;
  std::optional<vorn::foreign::TableAliases> aliases;
  try {
    vorn::link::InitExchangeState(exchange);
    // Tables of the database engine (dBASE, Paradox) with the aliases of VORNP.INI.
    aliases = vorn::foreign::ReadTableAliases(vorn::core::GetRootDir() + "VORNP.INI");
  } catch (const vorn::EFileFault& e) {
    return RefuseStart(ui, e.Utf8());
  }
  static vorn::foreign::ForeignTables engine(std::move(*aliases));
  vorn::core::SetEngineTables(&engine);
  vorn::script::StartScriptRunTime();

  vorn::portable::Ttermform1 form(vorn::core::State(), exchange);
  ui.SetOwner(&form);
  // The scripts' message boxes, input boxes, dialogs, documents and mail.
  vorn::script::QtScriptUi script_ui;
  script_ui.MainForm = &form;
  script_ui.MailSender = [](const vorn::script::ScriptMail& mail) {
    return vorn::portable::SendScriptMail(vorn::core::State().PortableConfig, mail);
  };
  vorn::script::SetScriptUi(&script_ui);
  ProbeFirstPage(form);
  if (!form.Open(args)) return 1;
  const int code = QApplication::exec();
  vorn::script::SetScriptUi(nullptr);
  vorn::platform::SetUserInterface(nullptr);
  return code;
}
