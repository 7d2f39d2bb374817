#pragma once
// The window system a program opens its windows on. Without one (no DISPLAY, a display
// that does not answer, no platform plugin that starts) Qt would end the program with
// abort(); a Vorn program says so instead, says how to run without a screen, and ends
// with the status of a command line it cannot use.
#include <QApplication>
#include <memory>

namespace vorn::controls {

constexpr int kNoDisplayStatus = 2;

// The program's QApplication (the command line is the program's own: Qt is given only
// the program's name). When the window system cannot be opened, the problem is said on
// standard error and in the debug log, and the process ends here with kNoDisplayStatus.
std::unique_ptr<QApplication> OpenDisplay(int& qt_argc, char** argv);

}  // namespace vorn::controls
