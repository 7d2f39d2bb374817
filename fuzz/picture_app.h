#pragma once
// Where the widgets are built, the rich-text targets draw their pictures as a label
// draws them: Qt's application object for it, made at the first call, on the offscreen
// platform unless one is set.
#include <QGuiApplication>
#include <cstdlib>

namespace vorn::fuzz {

inline void EnsurePictureApp() {
  static int argc = 1;
  static char name[] = "fuzz";
  static char* argv[] = {name, nullptr};
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QGuiApplication app(argc, argv);
}

}  // namespace vorn::fuzz
