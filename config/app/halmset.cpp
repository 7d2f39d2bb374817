// Halmset_fr and Halmset_en: the configuration program, one window that edits the
// terminal's settings. The language is chosen when the program is built.
#include <QApplication>

#include "config/qt/cfgdlg.h"
#include "controls/qt/winqt.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The font buttons are drawn in the fonts they stand for.
  vorn::controls::UseMetricCompatibleFonts();
#ifdef VORN_HALMSET_FRENCH
  vorn::config::TCfgdlgf dialog;
#else
  vorn::config::TCfgdlg dialog;
#endif
  if (dialog.Stopped()) return 1;
  // The dialog is the program's only window: closing it ends the program.
  dialog.show();
  return app.exec();
}
