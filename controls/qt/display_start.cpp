#include "controls/qt/display_start.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/log.h"
#include "core/settings.h"
#include "platform/cp1252.h"
#include "platform/sysinfo.h"

namespace vorn::controls {

namespace {

// Qt's own warnings of the failed start (which plugin, which display), said after ours.
std::string* g_start_warnings = nullptr;

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Why no window can be opened, as the environment tells it.
std::string NoDisplayProblem() {
  const std::string platform = EnvironmentValue("QT_QPA_PLATFORM");
  const std::string display = EnvironmentValue("DISPLAY");
  const std::string wayland = EnvironmentValue("WAYLAND_DISPLAY");
  std::string problem = "no display to open its window on: ";
  if (!platform.empty()) {
    problem += "the window system QT_QPA_PLATFORM=" + platform + " names could not be started";
  } else if (display.empty() && wayland.empty()) {
    problem += "neither DISPLAY nor WAYLAND_DISPLAY is set";
  } else if (!display.empty()) {
    problem += "the display \"" + display + "\" (DISPLAY) could not be opened";
  } else {
    problem += "the display \"" + wayland + "\" (WAYLAND_DISPLAY) could not be opened";
  }
  return problem + ". Start it on a desktop, or without a screen with QT_QPA_PLATFORM=offscreen";
}

void StartMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtFatalMsg) {
    if (g_start_warnings) *g_start_warnings += message.toStdString() + "\n";
    return;
  }
  const std::string problem = NoDisplayProblem();
  const std::string program = platform::ProgramName();
  std::fprintf(stderr, "%s: %s.\n", program.c_str(), problem.c_str());
  if (g_start_warnings && !g_start_warnings->empty()) {
    std::fprintf(stderr, "The window system said:\n%s", g_start_warnings->c_str());
  }
  std::fflush(stderr);
  core::ReadDebugSwitch();
  core::WriteDebugLog("display: " + platform::Utf8ToCp1252(problem));
  // Nothing of the program has started yet: no file is open, no answer waits.
  std::_Exit(kNoDisplayStatus);
}

}  // namespace

std::unique_ptr<QApplication> OpenDisplay(int& qt_argc, char** argv) {
  std::string warnings;
  g_start_warnings = &warnings;
  const QtMessageHandler previous = qInstallMessageHandler(StartMessages);
  auto app = std::make_unique<QApplication>(qt_argc, argv);
  qInstallMessageHandler(previous);
  g_start_warnings = nullptr;
  // The warnings of a start that went on are Qt's business, as at any other time.
  if (!warnings.empty()) std::fputs(warnings.c_str(), stderr);
  return app;
}

}  // namespace vorn::controls
