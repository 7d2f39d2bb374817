#pragma once
// The one QApplication that widget tests need (offscreen under CTest).
#include <QApplication>
#include <QImage>
#include <QString>
#include <cstdlib>

#include "controls/qt/winqt.h"

namespace vorn::testkit {

inline QApplication& EnsureQtApp() {
  static int argc = 1;
  static char name[] = "vorn-tests";
  static char* argv[] = {name, nullptr};
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication* app = [] {
    auto* made = new QApplication(argc, argv);  // lives for the whole test run
    // The pages' Windows faces as the programs map them.
    controls::UseMetricCompatibleFonts();
    return made;
  }();
  return *app;
}

// A window grab kept as <name>.png in the folder $VORN_SHOTS names, to be looked at;
// without it, nothing is written.
inline void KeepShot(const QImage& shot, const char* name) {
  if (const char* folder = std::getenv("VORN_SHOTS")) {
    shot.save(QString::fromUtf8(folder) + "/" + QString::fromUtf8(name) + ".png");
  }
}

}  // namespace vorn::testkit
