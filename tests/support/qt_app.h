#pragma once
// The one QApplication that widget tests need (offscreen under CTest).
#include <QApplication>
#include <cstdlib>

namespace vorn::testkit {

inline QApplication& EnsureQtApp() {
  static int argc = 1;
  static char name[] = "vorn-tests";
  static char* argv[] = {name, nullptr};
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication* app = new QApplication(argc, argv);  // lives for the whole test run
  return *app;
}

}  // namespace vorn::testkit
