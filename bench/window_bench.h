#pragma once
// What the benchmarks of the terminal's window share: the application they draw in, on
// the offscreen platform unless a display is set, and the machine's load that their
// figures are printed beside.
#include <QApplication>
#include <array>
#include <cstdlib>
#include <memory>

#include "controls/qt/winqt.h"

namespace vorn::bench {

// The application, made before the benchmarks run: offscreen unless a display is set
// (DISPLAY, WAYLAND_DISPLAY) or the platform is chosen (QT_QPA_PLATFORM); Qt is given
// none of the command line.
inline std::unique_ptr<QApplication> MakeWindowApplication(char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") &&
      !std::getenv("WAYLAND_DISPLAY")) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  static int qt_argc = 1;
  auto app = std::make_unique<QApplication>(qt_argc, argv);
  controls::UseMetricCompatibleFonts();
  return app;
}

// The label of a window benchmark's figures: where the window drew.
inline const char* WindowLabel() {
  return std::getenv("DISPLAY") ? "display" : "offscreen";
}

// The load averages over 1, 5 and 15 minutes; -1 each when the system does not tell.
inline std::array<double, 3> LoadAverage() {
  std::array<double, 3> load{-1, -1, -1};
  if (::getloadavg(load.data(), 3) != 3) load = {-1, -1, -1};
  return load;
}

}  // namespace vorn::bench
