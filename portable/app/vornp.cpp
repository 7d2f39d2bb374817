// vornp: the panelist terminal. Its main form runs session packages (file mode), web
// links (web mode) or waits for "Run Session".
#include <QApplication>
#include <string>
#include <vector>

#include "controls/qt/script_ui_qt.h"
#include "controls/qt/user_interface.h"
#include "controls/qt/winqt.h"
#include "core/state.h"
#include "foreign/foreign_tables.h"
#include "portable/qt/client_window.h"
#include "portable/script_mail.h"
#include "script/scheduler.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Vorn portable"));
  vorn::controls::UseMetricCompatibleFonts();
  std::vector<std::string> args(argv + 1, argv + argc);

  vorn::controls::QtUserInterface ui;
  vorn::platform::SetUserInterface(&ui);
  vorn::core::StartUp(args);
  vorn::core::InitExchangeState();
  // Tables of the database engine (dBASE, Paradox) with the aliases of VORNP.INI.
  static vorn::foreign::ForeignTables engine(
      vorn::foreign::ReadTableAliases(vorn::core::GetRootDir() + "VORNP.INI"));
  vorn::core::SetEngineTables(&engine);
  vorn::script::StartScriptRunTime();

  vorn::portable::Ttermform1 form;
  ui.SetOwner(&form);
  // The scripts' message boxes, input boxes, dialogs, documents and mail.
  vorn::script::QtScriptUi script_ui;
  script_ui.MainForm = &form;
  script_ui.MailSender = [](const vorn::script::ScriptMail& mail) {
    return vorn::portable::SendScriptMail(mail);
  };
  vorn::script::SetScriptUi(&script_ui);
  form.show();
  if (!form.StartClient(args)) return 1;
  const int code = QApplication::exec();
  vorn::script::SetScriptUi(nullptr);
  vorn::platform::SetUserInterface(nullptr);
  return code;
}
