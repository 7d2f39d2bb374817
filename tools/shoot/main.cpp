// shoot: runs a session package in the terminal's own window and writes a picture of
// every page, as it opens and as the scripted panelist leaves it, and of the
// configuration dialog's tabs. A test tool: not installed, not part of the product.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProgressDialog>
#include <QTabBar>
#include <QTimer>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "config/qt/cfgdlg.h"
#include "controls/qt/control_tag.h"
#include "controls/qt/user_interface.h"
#include "controls/qt/winqt.h"
#include "mainform/control_tag.h"
#include "platform/cp1252.h"
#include "portable/terminal_code.h"
#include "shoot/layout_check.h"
#include "shoot/window_run.h"
#include "support/scripted_panelist.h"

namespace {

constexpr const char* kUsage =
    "Usage: shoot PACKAGE FOLDER [--size WIDTHxHEIGHT] [--go-back]\n"
    "\n"
    "Runs the session package PACKAGE (\".spo\") in the terminal's window, on the\n"
    "offscreen platform unless QT_QPA_PLATFORM or a display says otherwise, at\n"
    "1280x1024 unless --size says otherwise. The window's timers run on a fake clock;\n"
    "the scripted panelist answers every page by its rule (autorun --help) and\n"
    "spends two seconds on it. Into FOLDER go:\n"
    "\n"
    "  page-NN.png           page NN as it opens\n"
    "  page-NN-answered.png  the same page answered, just before \"Next page\"\n"
    "  page-NN-dialog-K.png  the page's dialogs, each cancelled: the keyboard of\n"
    "                        each \"K\" button, the scale of an attribute-intensity\n"
    "                        section (its first product and attribute)\n"
    "  page-NN-again.png     with --go-back: the same page shown again after the\n"
    "                        panelist went on and came back with \"Previous page\"\n"
    "                        (the last page: after going back from it and on again),\n"
    "                        not answered again but where it shows nothing (a\n"
    "                        password): it should be page-NN-answered.png\n"
    "  config-fr-N.png,      tab N of the configuration dialog of Halmset_fr and\n"
    "  config-en-N.png       Halmset_en, as on a first start\n"
    "  dialog-NAME.png       the client's questions (send, quit, resume, stop), its\n"
    "                        progress dialog (progress), a short error in its\n"
    "                        message box (error) and its Version dialog (version)\n"
    "  idle-start.png,       the idle screen before the package starts, and once\n"
    "  idle-end.png          the run has ended\n"
    "\n"
    "With --go-back the panelist answers each page at its first showing only and\n"
    "leaves every page after the first with \"Previous page\" the first time, as\n"
    "autorun --go-back does; NN is then the session's page number (iNN a page of the\n"
    "identification before a panelist's session, pK- before it for the K-th\n"
    "panelist from the second on), and the run ends\n"
    "with exit status 1 when a page shown again differs from its answered picture.\n"
    "Its recordings run to their end before the answered picture, and the picture of\n"
    "the page shown again is taken after as long on the page.\n"
    "\n"
    "The run itself works in FOLDER/run/ (a copy of the package, the work folder,\n"
    "the settings store and the result package), never in the user's folders.\n"
    "Every page's layout is checked: a text cut off by its widget (a rich or wrapped\n"
    "text by its box, a word split where no line may break), a focus ring across its\n"
    "caption, two answer controls on each other or one on a text, a frame or line\n"
    "drawn across a text, anything outside the window,\n"
    "a category box or tick box that is not square, a control of the page grid, a\n"
    "table's cell or a check tree left of the grid's first column (the text margin);\n"
    "so is every dialog's: a title its title bar would cut, a text cut off or wrapped\n"
    "with a line of punctuation alone, content the dialog does not hold, a dialog that\n"
    "may be resized. Each problem is printed.\n"
    "\n"
    "Exit status: 0 every page shot and no layout problem; 1 layout problems or a\n"
    "run that stopped early; 2 bad arguments.\n";

// A short error of the client: its work folder cannot be made (1252).
constexpr const char* kShortError = "No such file or directory\r\"/media/usb/vorn/demo/\"";

bool ParseSize(std::string_view text, QSize& size) {
  const size_t x = text.find('x');
  if (x == std::string_view::npos) return false;
  int w = 0, h = 0;
  auto a = std::from_chars(text.data(), text.data() + x, w);
  auto b = std::from_chars(text.data() + x + 1, text.data() + text.size(), h);
  if (a.ec != std::errc() || b.ec != std::errc() || w < 320 || h < 240) return false;
  size = QSize(w, h);
  return true;
}

bool Save(QWidget& widget, const QString& path) {
  const bool ok = widget.grab().toImage().save(path, "PNG");
  std::printf("%s%s\n", path.toLocal8Bit().constData(), ok ? "" : " (not written)");
  return ok;
}

// The dialog of each build on a first start, with its settings in `folder`.
bool ShootConfiguration(const QString& out, const std::string& folder) {
  bool ok = true;
  for (const bool french : {true, false}) {
    vorn::config::ConfigPlaces places;
    places.program_folder = folder + (french ? "fr/" : "en/");
    places.store_folder = places.program_folder + "store/";
    places.data_folder = places.program_folder + "share/";
    places.secret_key = places.program_folder + "key/secret.key";
    places.terminal_program = places.program_folder + "vornp";
    QDir().mkpath(QString::fromStdString(places.program_folder));
    std::unique_ptr<vorn::config::CfgDialog> dialog;
    if (french) {
      dialog = std::make_unique<vorn::config::TCfgdlgf>(places);
    } else {
      dialog = std::make_unique<vorn::config::TCfgdlg>(places);
    }
    if (dialog->Stopped()) return false;
    dialog->show();
    for (int tab = 0; tab < dialog->TabSet->count(); ++tab) {
      dialog->TabSet->setCurrentIndex(tab);
      QApplication::processEvents();
      ok &= Save(*dialog,
                 out + QStringLiteral("/config-%1-%2.png").arg(french ? "fr" : "en").arg(tab + 1));
    }
  }
  return ok;
}

// Runs `open`, which shows a modal dialog and waits for it: the dialog is pictured into
// `path` and its layout checked as soon as it shows, then cancelled. False when it showed
// a problem or did not show.
bool LookAtModal(const std::function<void()>& open, const QString& path) {
  bool seen = false, clean = true;
  QTimer poll;
  poll.setInterval(0);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    poll.stop();
    seen = true;
    clean &= Save(*dialog, path);
    for (const std::string& problem : vorn::shoot::CheckDialogLayout(*dialog)) {
      std::printf("  %s: %s\n", QFileInfo(path).fileName().toLocal8Bit().constData(),
                  problem.c_str());
      clean = false;
    }
    dialog->reject();
  });
  poll.start();
  open();
  poll.stop();
  if (!seen)
    std::fprintf(stderr, "shoot: no dialog showed for %s\n", path.toLocal8Bit().constData());
  return seen && clean;
}

// The dialogs a page opens for the panelist, each cancelled: the keyboard of each "K"
// button, and the scale of an attribute-intensity section (its first product and
// attribute), as page-NN-dialog-K.png.
bool ShootPageDialogs(vorn::shoot::WindowRun& run, const QString& name) {
  using namespace vorn::mainform;
  bool clean = true;
  int k = 0;
  auto path = [&] { return name + QStringLiteral("-dialog-%1.png").arg(++k); };
  QWidget* surface = run.Form().Surface();
  for (auto* button : surface->findChildren<QAbstractButton*>()) {
    const int kind = DecodeControlTag(vorn::controls::Tag(button)).kind;
    if (!button->isVisibleTo(surface) ||
        (kind != kKindKeyboardButton && kind != kKindScaleKeyboard)) {
      continue;
    }
    clean &= LookAtModal([button] { button->click(); }, path());
  }
  const auto& page = run.Form().Form().Page;
  const auto& e = page.echellem;
  if (page.ScaleBlockCount > 0 && !e.NappingSheet &&
      e.SectionKind == vorn::core::ScaleSectionKind::kAttributeIntensity) {
    for (int32_t product = 1; product <= e.ProductCount; ++product) {
      if (size_t(product - 1) >= e.CellPage.size() ||
          e.CellPage[size_t(product - 1)] != page.CurrentPageNo) {
        continue;
      }
      clean &= LookAtModal([&] { run.Form().AskAttributeIntensity(product, 1); }, path());
      break;
    }
  }
  // The window is the active one again, as it is for a panelist once a dialog is closed:
  // the next pages show their focus.
  if (k > 0) {
    run.Form().activateWindow();
    QApplication::setActiveWindow(&run.Form());
    QCoreApplication::processEvents();
  }
  return clean;
}

// The client's questions and its progress dialog as a run may show them, each answered
// "Cancel": a picture of each (dialog-NAME.png) and its layout checked.
bool ShootDialogs(vorn::shoot::WindowRun& run, const QString& out) {
  vorn::portable::Ttermform1& form = run.Form();
  bool clean = true;
  auto look = [&](QWidget& dialog, const QString& name) {
    clean &= Save(dialog, out + QStringLiteral("/dialog-%1.png").arg(name));
    for (const std::string& problem : vorn::shoot::CheckDialogLayout(dialog)) {
      std::printf("  dialog %s: %s\n", name.toLocal8Bit().constData(), problem.c_str());
      clean = false;
    }
  };
  const auto answered = form.before_dialog;
  QString name;
  form.before_dialog = [&](QDialog& dialog) {
    QMetaObject::invokeMethod(
        &dialog,
        [&] {
          look(dialog, name);
          dialog.reject();
        },
        Qt::QueuedConnection);
  };
  name = QStringLiteral("send");
  form.AskSendResults();
  name = QStringLiteral("quit");
  form.ConfirmQuit();
  name = QStringLiteral("resume");
  form.AskResumeOrRestart();
  name = QStringLiteral("stop");
  form.AskStopWebRun();
  form.before_dialog = answered;

  // A short error in the window's own message box, as the client shows one (a work
  // folder it cannot make), and the Version dialog of its menu.
  vorn::controls::QtUserInterface boxes(&form);
  clean &= LookAtModal(
      [&] {
        boxes.ShowMessage(vorn::platform::MessageKind::kError, vorn::platform::MessageButtons::kOk,
                          kShortError, vorn::portable::kClientCaption);
      },
      out + QStringLiteral("/dialog-error.png"));
  clean &= LookAtModal([&] { form.Action("Version1")->trigger(); },
                       out + QStringLiteral("/dialog-version.png"));

  vorn::portable::Progress& progress = *form.WorkProgress();
  progress.Begin(vorn::portable::LongWork::kUnpack, true);
  run.Ticks().Advance(vorn::portable::WindowProgress::kShowAfterMs);
  progress.Report(1, 2);
  if (auto* dialog = form.findChild<QProgressDialog*>(); dialog && dialog->isVisible()) {
    look(*dialog, QStringLiteral("progress"));
  } else {
    std::fprintf(stderr, "shoot: the progress dialog did not show\n");
    clean = false;
  }
  progress.End();
  return clean;
}

// What the command line asks.
struct Options {
  QSize size{1280, 1024};
  bool go_back = false;
  std::vector<std::string> plain;  // the package and the output folder
};

// The options of the command line; an exit status when it is wrong.
std::optional<int> ReadOptions(const std::vector<std::string>& args, Options& options) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--go-back") {
      options.go_back = true;
    } else if (args[i] == "--size" && i + 1 < args.size()) {
      if (!ParseSize(args[++i], options.size)) {
        std::fprintf(stderr, "shoot: a size is WIDTHxHEIGHT, at least 320x240\n");
        return 2;
      }
    } else {
      options.plain.push_back(args[i]);
    }
  }
  if (options.plain.size() != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  return std::nullopt;
}

// Every page of the run: shown, answered, its dialogs, and going back, shown again (the
// pages that then differ from their answered pictures in `differs`). `clean` is false
// after a problem; an exit status when a page stays on screen.
std::optional<int> ShootPages(vorn::shoot::WindowRun& run, const QString& out, bool go_back,
                              std::set<QString>& differs, bool& clean) {
  // Going back: the answered pictures of the pages that may still be shown again (the
  // page on screen and the one before it), and the time on each page before its picture
  // was taken. The panelist goes back one page only: older pictures are dropped, so
  // that a long run keeps two pictures, not one a page.
  std::map<QString, QImage> answered;
  std::map<QString, uint32_t> spent;
  std::set<std::pair<int32_t, bool>> runs;  // the panelists' runs that showed a page
  QString previous;  // the page shown for the first time before the one on screen
  while (run.WaitForPage()) {
    // Going back, a page is named by its number in the run that showed it.
    const vorn::shoot::WindowRun::ShownPage shown = run.Shown();
    const QString number =
        go_back ? (shown.panelist > 1 ? QStringLiteral("p%1-").arg(shown.panelist) : QString()) +
                      (shown.identification ? QStringLiteral("i") : QString()) +
                      QStringLiteral("%1").arg(shown.page, 2, 10, QLatin1Char('0'))
                : QStringLiteral("%1").arg(run.PagesShown(), 2, 10, QLatin1Char('0'));
    const bool first = !answered.contains(number);
    const bool first_of_run = runs.insert({shown.panelist, shown.identification}).second;
    const QString name = out + QStringLiteral("/page-") + number;
    if (go_back && !first) {
      // Shown again: as the panelist left it, and left as it is, after as long on it as
      // the answered picture was taken after (the clocks of the page then agree); only
      // what it does not show (a password, which starts empty) is answered again.
      run.WaitUntilOnPageFor(spent[number]);
      run.AnswerWhatIsNotShown();
      const QImage again = run.Form().grab().toImage();
      clean &= Save(run.Form(), name + QStringLiteral("-again.png"));
      if (again == answered[number]) {
        differs.erase(number);
      } else {
        differs.insert(number);
      }
      if (!run.Next()) {
        std::fprintf(stderr, "shoot: page %s stays on screen after \"Next page\"\n",
                     number.toLocal8Bit().constData());
        return 1;
      }
      continue;
    }
    if (go_back) {
      std::erase_if(answered, [&](const auto& kept) { return kept.first != previous; });
      std::erase_if(spent, [&](const auto& kept) { return kept.first != previous; });
      previous = number;
    }
    clean &= Save(run.Form(), name + QStringLiteral(".png"));
    for (const std::string& problem : vorn::shoot::CheckPageLayout(run.Form())) {
      std::printf("  page %s: %s\n", number.toLocal8Bit().constData(), problem.c_str());
      clean = false;
    }
    using Recordings = vorn::shoot::WindowRun::Recordings;
    run.AnswerByRule(go_back ? Recordings::kToTheirEnd : Recordings::kHalfWay);
    // A page the panelist stayed on for seconds shows its clocks, whose captions round
    // to whole seconds and change at the half seconds: the picture is taken at a whole
    // second on the page, the middle of the second shown, so that the picture shown
    // again, taken as long after (to within a tick), shows the same seconds.
    const uint32_t used = run.TimeOnPage();
    if (go_back && used >= 1000) run.WaitUntilOnPageFor((used + 999) / 1000 * 1000);
    if (go_back) spent[number] = run.TimeOnPage();
    clean &= Save(run.Form(), name + QStringLiteral("-answered.png"));
    if (go_back) answered[number] = run.Form().grab().toImage();
    clean &= ShootPageDialogs(run, name);
    if (go_back && !first_of_run && run.Previous(vorn::shoot::WindowRun::Way::kButton)) continue;
    if (!run.Next()) {
      std::fprintf(stderr, "shoot: page %d stays on screen after \"Next page\"\n",
                   run.PagesShown());
      for (const auto& text : run.MustAnswerTexts()) {
        std::fprintf(stderr, "  %s\n", vorn::platform::Utf16ToUtf8(text).c_str());
      }
      return 1;
    }
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  Options options;
  if (std::optional<int> status = ReadOptions(args, options)) return *status;
  const QSize size = options.size;
  const bool go_back = options.go_back;
  const std::vector<std::string>& plain = options.plain;
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") &&
      !std::getenv("WAYLAND_DISPLAY")) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  QApplication app(argc, argv);
  vorn::controls::UseMetricCompatibleFonts();
  const QString out = QDir(QString::fromStdString(plain[1])).absolutePath();
  if (!QDir().mkpath(out)) {
    std::fprintf(stderr, "shoot: cannot make %s\n", plain[1].c_str());
    return 1;
  }
  const std::string run_folder = out.toStdString() + "/run/";
  QDir(QString::fromStdString(run_folder)).removeRecursively();
  // The configuration programs make their folders in the user's own: here, in the run's.
  for (const char* home : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR"}) {
    ::setenv(home, (run_folder + "config/" + home).c_str(), 1);
  }

  bool clean = true;
  {
    vorn::shoot::WindowRun run({plain[0], run_folder + "window/", size});
    std::string error;
    if (!run.Start(&error)) {
      std::fprintf(stderr, "shoot: %s\n", error.c_str());
      return 1;
    }
    const QString idle_start = out + QStringLiteral("/idle-start.png");
    const bool idle_saved = run.IdleAtStart().save(idle_start, "PNG");
    std::printf("%s%s\n", idle_start.toLocal8Bit().constData(), idle_saved ? "" : " (not written)");
    clean &= idle_saved;
    std::set<QString> differs;
    if (std::optional<int> status = ShootPages(run, out, go_back, differs, clean)) return *status;
    // No run left: the idle screen, in the terminal's own colour again.
    run.Form().ArrangeTimers();
    // Once the last page's pixels, kept a moment for a page that might follow, give way.
    while (run.Form().SurfaceHeld()) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    QCoreApplication::processEvents();
    clean &= Save(run.Form(), out + QStringLiteral("/idle-end.png"));
    // The delivery's own confirmation included: the messages a window would have shown.
    for (const auto& m : run.Messages()) {
      QString text = QString::fromStdString(vorn::platform::Cp1252ToUtf8(m.text));
      std::printf("message: %s\n",
                  text.replace(QLatin1Char('\r'), QLatin1Char(' ')).toLocal8Bit().constData());
    }
    if (run.ResultPackage().empty()) {
      std::fprintf(stderr, "shoot: the run delivered no result package\n");
      clean = false;
    }
    for (const QString& number : differs) {
      std::printf("  page %s: shown again, it differs from its answered picture\n",
                  number.toLocal8Bit().constData());
      clean = false;
    }
    for (const std::string& problem : run.DialogProblems()) {
      std::printf("  dialog: %s\n", problem.c_str());
      clean = false;
    }
    clean &= ShootDialogs(run, out);
  }
  clean &= ShootConfiguration(out, run_folder + "config/");
  return clean ? 0 : 1;
}
