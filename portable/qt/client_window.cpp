#include "portable/qt/client_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFont>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

#include "controls/qt/dialog_fit.h"
#include "controls/qt/event_guard.h"
#include "controls/qt/rtf_text.h"
#include "controls/qt/winqt.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/state.h"
#include "mainform/page_reply.h"
#include "mainform/qt/form_dialogs.h"
#include "platform/files.h"
#include "platform/ui.h"
#include "portable/delivery.h"
#include "portable/terminal_code.h"
#include "session/tsksea.h"

namespace vorn::portable {
namespace {

// The command line runs at the window's first frame, or this long after it was shown.
constexpr int kCommandLineLatestMs = 1000;

using controls::QStringFrom1252;
using controls::QStringFromUtf16;

struct ItemName {
  MenuItem item;
  const char* name;
};
constexpr ItemName kItemNames[] = {
    {MenuItem::kInstructions, "Instructions"},
    {MenuItem::kExecuter1, "Executer1"},
    {MenuItem::kPausesession1, "Pausesession1"},
    {MenuItem::kStopsessionandsendresults1, "Stopsessionandsendresults1"},
    {MenuItem::kStopsession1, "Stopsession1"},
    {MenuItem::kPackSendresults1, "PackSendresults1"},
    {MenuItem::kNumbreofanserscollected1, "Numbreofanserscollected1"},
    {MenuItem::kExitItem, "ExitItem"},
    {MenuItem::kVersion1, "Version1"},
    {MenuItem::kConnecttovorn1, "Connecttovorn1"},
};

QString FromUtf8(const std::string& s) {
  return QString::fromUtf8(s.data(), qsizetype(s.size()));
}
std::string ToUtf8(const QString& s) {
  return s.toUtf8().toStdString();
}

// A text of a question dialog. A wrapped label would take the buttons' width: a short
// text stays on one line (as wide as its own face draws it, bold or not), a long one
// wraps at a width a reader takes in at a glance.
QLabel* QuestionLabel(const QString& text, QWidget* dialog, bool bold) {
  auto* label = new QLabel(text, dialog);
  label->setWordWrap(true);
  if (bold) {
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
  }
  int widest = 0;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
  }
  label->setMinimumWidth(std::min(widest + 2, 60 * label->fontMetrics().averageCharWidth()));
  return label;
}

// A modal dialog of a label or two, optional radio choices and OK (and Cancel).
struct ChoiceDialog {
  QDialog dialog;
  std::vector<QRadioButton*> choices;

  ChoiceDialog(QWidget* owner, const QString& caption, const std::vector<QString>& labels,
               const std::vector<QString>& radio, int checked, bool cancel, bool bold_first)
      : dialog(owner) {
    dialog.setWindowTitle(caption);
    auto* layout = new QVBoxLayout(&dialog);
    for (size_t i = 0; i < labels.size(); ++i) {
      layout->addWidget(QuestionLabel(labels[i], &dialog, i == 0 && bold_first));
    }
    for (size_t i = 0; i < radio.size(); ++i) {
      auto* r = new QRadioButton(radio[i], &dialog);
      r->setChecked(int(i) == checked);
      choices.push_back(r);
      layout->addWidget(r);
    }
    auto* buttons = new QDialogButtonBox(
        cancel ? QDialogButtonBox::Ok | QDialogButtonBox::Cancel : QDialogButtonBox::Ok, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    controls::FitDialog(dialog);
  }
  int Checked() const {
    for (size_t i = 0; i < choices.size(); ++i) {
      if (choices[i]->isChecked()) return int(i);
    }
    return -1;
  }
};

// The web run's stop dialog: OK with "drop your answers" checked asks once more, and
// stays open when that is not confirmed.
class StopDialog : public QDialog {
 public:
  explicit StopDialog(QWidget* owner) : QDialog(owner) {}
  std::function<bool()> accept_check;
  void accept() override {
    if (!accept_check || accept_check()) QDialog::accept();
  }
};

}  // namespace

Ttermform1::Ttermform1(core::SharedState& shared, link::Exchange& exchange, ClientPlaces places,
                       QWidget* parent)
    : TermFormWindow(shared, exchange, parent),
      client_(shared, exchange, *this, std::move(places)) {
  setObjectName(QStringLiteral("termform1"));
  setWindowTitle(QStringLiteral("termform1"));
  MakeSessionMenu();
  timer1_.setInterval(50);
  timer1_.setSingleShot(true);
  connect(&timer1_, &QTimer::timeout, this, [this] { Timer1Tick(); });
  idle_.setSingleShot(true);
  idle_.setInterval(0);
  connect(&idle_, &QTimer::timeout, this, [this] { IdleTick(); });
  wake_.setSingleShot(true);
  connect(&wake_, &QTimer::timeout, this, [this] { IdleTick(); });
  client_.Scheduler().SetDriver(this);
}

Ttermform1::~Ttermform1() {
  client_.Scheduler().SetDriver(nullptr);
}

void Ttermform1::MakeSessionMenu() {
  QMenu* file_menu = findChild<QMenu*>(QStringLiteral("FileMenu"));
  auto add = [&](const char* name, const QString& text, std::function<void()> handler) {
    QAction* action = file_menu->addAction(text);
    action->setObjectName(QString::fromLatin1(name));
    if (handler) {
      connect(action, &QAction::triggered, this, [this, name, handler] {
        controls::RunControlEvent(name, [&] { handler(); });
        KickScheduler();
      });
    }
    return action;
  };
  add("Instructions", QStringLiteral("Instructions"), [this] {
    const std::string& session = client_.State().SessionPath;
    const size_t dot = session.find_last_of('.');
    ShowInstructions((dot == std::string::npos ? session : session.substr(0, dot)) + ".rtf");
  });
  file_menu->addSeparator()->setObjectName(QStringLiteral("N1"));
  add("Executer1", QStringLiteral("Run Session"), [this] { client_.Executer1Click(); });
  add("Pausesession1", QStringLiteral("Pause session"), nullptr);
  add("Stopsessionandsendresults1", QStringLiteral("Stop session and send results"),
      [this] { client_.Stopsessionandsendresults1Click(); });
  add("Stopsession1", QStringLiteral("Stop session"), [this] { client_.Stopsession1Click(); });
  add("PackSendresults1", QStringLiteral("Send results"),
      [this] { client_.Packsendresults1Click(); });
  add("Numbreofanserscollected1", QStringLiteral("Number of answers collected"),
      [this] { client_.Numbreofanserscollected1Click(); });
  // The inherited Quit item (the main form shows the version dialog itself).
  connect(Action("ExitItem"), &QAction::triggered, this, [this] { close(); });
}

QAction* Ttermform1::ClientAction(MenuItem item) const {
  if (item == MenuItem::kFileMenu) return menuBar()->actions().value(0);
  for (const auto& entry : kItemNames) {
    if (entry.item == item) return Action(entry.name);
  }
  return nullptr;
}

bool Ttermform1::StartClient(const std::vector<std::string>& args) {
  if (!PrepareClient()) return false;
  RunCommandLine(args);
  return true;
}

bool Ttermform1::Open(const std::vector<std::string>& args) {
  if (!PrepareClient()) return false;
  ShowTakingKeyboard();
  // The window system shows a window as nothing (black) until its first frame is
  // painted: the command line, which may unpack a package, waits for that frame.
  auto started = std::make_shared<bool>(false);
  auto run = [this, args, started] {
    if (*started || destroyed_) return;
    *started = true;
    RunCommandLine(args);
  };
  mainform::PageSurface* surface = Surface();
  surface->OnPaintDone = [surface, chained = surface->OnPaintDone, run] {
    if (chained) chained();
    QTimer::singleShot(0, surface, run);
  };
  // A window that is never shown (minimised, a window manager that holds it) still starts.
  QTimer::singleShot(kCommandLineLatestMs, this, run);
  return true;
}

bool Ttermform1::PrepareClient() {
  // The form is maximised from the start, as designed: a dialog of the start (a run to
  // resume) must not leave it at its design size. It takes the screen's room itself as
  // well, for a screen without a window manager to maximise it.
  if (QScreen* shown_on = screen()) setGeometry(shown_on->availableGeometry());
  setWindowState(windowState() | Qt::WindowMaximized);
  // The main form reads the terminal's VORNP.INI: one that cannot be read ends the start,
  // told, rather than run with the defaults in place of its settings.
  try {
    Start();
  } catch (const EFileFault& e) {
    core::WriteDebugLogUtf8(e.Utf8());
    platform::CurrentUserInterface().ShowMessageUtf8(
        platform::MessageKind::kError, platform::MessageButtons::kOk, e.Utf8(), kPortableCaption);
    return false;
  }
  bool ok = false;
  controls::RunControlEvent("FormShow", [&] { ok = client_.FormShow(); });
  if (!ok) return false;
  setWindowTitle(QStringLiteral("Vorn portable"));
  return true;
}

void Ttermform1::ShowTakingKeyboard() {
  show();
  activateWindow();
}

void Ttermform1::RunCommandLine(const std::vector<std::string>& args) {
  bool place = true;
  controls::RunControlEvent("FormShow", [&] { place = client_.ProcessCommandLine(args); });
  if (place) {
    move(0, 0);
    setWindowState(windowState() | Qt::WindowMaximized);
    Form().ClientWidth = Surface()->width();
    Form().ClientHeight = Surface()->height();
    core::WriteDebugLog("fin initialisation fenetre");
  }
  KickScheduler();
  ArrangeTimers();
}

void Ttermform1::Timer1Tick() {
  controls::RunControlEvent("Timer1Timer", [this] { client_.Timer1Timer(); });
}

void Ttermform1::IdleTick() {
  controls::RunControlEvent("idle", [this] { client_.Idle(); });
}

void Ttermform1::KickScheduler() {
  if (!destroyed_ && !client_.Scheduler().Tasks().empty()) idle_.start();
}

void Ttermform1::PassFinished(const script::PassOutlook& outlook) {
  if (destroyed_) return;
  if (outlook.timed) wake_.stop();  // this pass's time replaces the one asked before
  ArrangePasses(outlook);
}

void Ttermform1::ArrangePasses(const script::PassOutlook& outlook) {
  if (outlook.ready) {
    wake_.stop();
    if (!idle_.isActive()) idle_.start();
  } else if (outlook.timed) {
    const int wait =
        int(std::clamp(std::ceil(outlook.wake_at - core::MsClock()), 0.0, 3'600'000.0));
    if (!wake_.isActive() || wake_.remainingTime() > wait) wake_.start(wait);
  } else {
    // Waiting for the mailbox (or for nothing a timer could bring): its flags are looked
    // at again once the window has handled its events.
    wake_.stop();
  }
}

void Ttermform1::ArrangeTimers() {
  TermFormWindow::ArrangeTimers();
  if (destroyed_ || !TimersStarted()) return;
  if (client_.Scheduler().Tasks().empty()) {
    if (client_.State().RunInProgress && !timer1_.isActive()) timer1_.start();
    // The client's half of the page tick (the idle menu), which no tick may come for.
    controls::RunControlEvent("TimerTimer", [this] { client_.TimerTimer(); });
    // No run is left: the idle screen is the terminal's own again, not the last run's.
    if (!client_.State().RunInProgress) ShowStartColour();
    return;
  }
  // A pass that runs arranges what comes after it when it ends.
  if (client_.Scheduler().PassRunning()) return;
  ArrangePasses(client_.Scheduler().Outlook());
}

void Ttermform1::TimerTick() {
  TermFormWindow::TimerTick();
  controls::RunControlEvent("TimerTimer", [this] { client_.TimerTimer(); });
}

void Ttermform1::closeEvent(QCloseEvent* event) {
  bool can_close = true;
  controls::RunControlEvent("FormCloseQuery", [&] { can_close = client_.FormCloseQuery(); });
  if (!can_close) {
    event->ignore();
    return;
  }
  destroyed_ = true;
  timer1_.stop();
  idle_.stop();
  wake_.stop();
  controls::RunControlEvent("FormDestroy", [this] { client_.FormDestroy(); });
  TermFormWindow::closeEvent(event);
}

int Ttermform1::RunDialog(QDialog& dialog) {
  if (before_dialog) before_dialog(dialog);
  return dialog.exec();
}

// ---- ClientView ----

void Ttermform1::SetItemEnabled(MenuItem item, bool enabled) {
  if (QAction* a = ClientAction(item)) a->setEnabled(enabled);
}
void Ttermform1::SetItemVisible(MenuItem item, bool visible) {
  if (QAction* a = ClientAction(item)) a->setVisible(visible);
}
void Ttermform1::SetItemCaption(MenuItem item, const std::u16string& caption) {
  if (QAction* a = ClientAction(item)) a->setText(QStringFromUtf16(caption));
}

std::u16string Ttermform1::ItemCaption(MenuItem item) {
  const QAction* a = ClientAction(item);
  return a ? a->text().toStdU16String() : std::u16string();
}

bool Ttermform1::ChoosePackage(const std::string& folder, std::string& file_name) {
  QFileDialog dialog(this);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  const std::string filter =
      PackageFilter(client_.Shared().PortableConfig.SessionExt);  // "name|pattern|..."
  QStringList filters;
  const QStringList parts = FromUtf8(filter).split(QLatin1Char('|'));
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    filters << parts[i].section(QLatin1Char('('), 0, 0).trimmed() + QStringLiteral(" (") +
                   parts[i + 1].split(QLatin1Char(';')).join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  dialog.setNameFilters(filters);
  if (!folder.empty()) dialog.setDirectory(FromUtf8(folder));
  if (!file_name.empty()) dialog.selectFile(FromUtf8(file_name));
  if (RunDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  file_name = ToUtf8(dialog.selectedFiles().front());
  return true;
}

bool Ttermform1::ChooseResultFile(std::string& path) {
  QFileDialog dialog(this);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(QStringLiteral("rpo"));
  dialog.setNameFilter(QStringLiteral("Response file (*.rpo)"));
  // No overwrite prompt of the dialog's own: a package stored beside the package or in
  // param.dat's folder takes the next free number instead of a taken name, and one
  // stored in the terminal's own folder (mode 3) asks its own "Replace ?".
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  dialog.setOption(QFileDialog::ReadOnly, false);
  if (!path.empty()) dialog.selectFile(FromUtf8(path));
  if (RunDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  path = ToUtf8(dialog.selectedFiles().front());
  return true;
}

DialogAnswer Ttermform1::AskSendResults() {
  ChoiceDialog d(this, QStringLiteral("Test ended"),
                 {QStringLiteral("Do you want to send results now ?")}, {}, -1, true, false);
  d.dialog.setObjectName(QStringLiteral("Senddlg"));
  return RunDialog(d.dialog) == QDialog::Accepted ? DialogAnswer::kOk : DialogAnswer::kCancel;
}

DialogAnswer Ttermform1::ConfirmQuit() {
  ChoiceDialog d(this, QStringLiteral("Session in progress"),
                 {QStringLiteral("Do you really want to quit ?")}, {}, -1, true, true);
  d.dialog.setObjectName(QStringLiteral("confsordl"));
  return RunDialog(d.dialog) == QDialog::Accepted ? DialogAnswer::kOk : DialogAnswer::kCancel;
}

StopChoice Ttermform1::AskStopWebRun() {
  const auto texts = StopDialogTexts(client_.Shared());
  auto pick = [&](size_t i, const char* own) {
    return texts[i].empty() ? QString::fromUtf8(own) : QStringFromUtf16(texts[i]);
  };
  StopDialog dialog(this);
  dialog.setObjectName(QStringLiteral("stopdlg"));
  dialog.setWindowTitle(pick(0, "Warning"));
  auto* layout = new QVBoxLayout(&dialog);
  for (size_t i = 1; i <= 3; ++i) {
    static const char* const own[] = {
        "", "The session is in progress and the results have not been sent to the server",
        "You must finish the session for getting your answers sent.", "You can now:"};
    layout->addWidget(QuestionLabel(pick(i, own[i]), &dialog, false));
  }
  auto* ret = new QRadioButton(pick(4, "Return answering to the session"), &dialog);
  ret->setObjectName(QStringLiteral("RadioButton3"));
  auto* pause = new QRadioButton(
      pick(5, "Pause the session and restart it later by re-clicking on the same link"), &dialog);
  pause->setObjectName(QStringLiteral("RadioButton2"));
  auto* stop = new QRadioButton(pick(6, "Stop the session and drop your answers"), &dialog);
  stop->setObjectName(QStringLiteral("RadioButton1"));
  pause->setChecked(true);
  for (QRadioButton* r : {ret, pause, stop}) layout->addWidget(r);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("BitBtn1"));
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  layout->addWidget(buttons);
  controls::FitDialog(dialog);
  dialog.accept_check = [this, stop] {
    return !stop->isChecked() || ConfirmDropAnswers(client_.Shared());
  };
  if (RunDialog(dialog) != QDialog::Accepted) return StopChoice::kClosed;
  if (ret->isChecked()) return StopChoice::kReturn;
  if (stop->isChecked()) return StopChoice::kStop;
  return StopChoice::kPause;
}

ResumeChoice Ttermform1::AskResumeOrRestart() {
  ChoiceDialog d(this, QStringLiteral("Vorn portable"),
                 {QStringLiteral("This session has already been launched.")},
                 {QStringLiteral("Keep previous answers and continue the session"),
                  QStringLiteral("Erase previous answers and restart the session from beginning")},
                 0, true, false);
  d.dialog.setObjectName(QStringLiteral("confirdlg"));
  if (RunDialog(d.dialog) != QDialog::Accepted) return ResumeChoice::kCancel;
  return d.Checked() == 1 ? ResumeChoice::kErase : ResumeChoice::kKeep;
}

bool Ttermform1::ChooseBlockAndRepetition(BlockRepetition& values) {
  mainform::Tlansimdlg dialog(this);
  dialog.Record = {values.block, values.repetition, values.unused, values.highest_block,
                   values.highest_repetition};
  if (RunDialog(dialog) != QDialog::Accepted) return false;
  values.block = dialog.Record.Block;
  values.repetition = dialog.Record.Repetition;
  return true;
}

void Ttermform1::ShowInstructions(const std::string& rtf_path) {
  std::string bytes;
  if (!platform::ReadWholeFile(rtf_path, bytes)) {
    // Never a blank window: the panelist is told which file could not be read, and why.
    ShowMsgDialogUtf8(
        "The instructions \"" + rtf_path + "\" cannot be read: " + std::strerror(errno),
        kClientCaption);
    return;
  }
  QDialog dialog(this);
  dialog.setObjectName(QStringLiteral("instdlg"));
  dialog.setWindowTitle(QStringLiteral("Instructions"));
  auto* layout = new QVBoxLayout(&dialog);
  auto* editor = new QTextEdit(&dialog);
  editor->setObjectName(QStringLiteral("editor"));
  editor->setReadOnly(true);
  controls::RtfDefaults defaults;
  defaults.font = editor->font();
  controls::LoadRichText(bytes, defaults, *editor->document());
  layout->addWidget(editor);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  layout->addWidget(buttons);
  dialog.setWindowState(Qt::WindowMaximized);
  RunDialog(dialog);
}

void Ttermform1::PostJustStopped() {
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (destroyed_) return;
        controls::RunControlEvent("juststopped", [this] { client_.JustStopped(); });
      },
      Qt::QueuedConnection);
}

void Ttermform1::Close() {
  QMetaObject::invokeMethod(
      this, [this] { close(); }, Qt::QueuedConnection);
}

void Ttermform1::ShowStatus(const std::u16string& text) {
  StatusLine()->setText(QStringFromUtf16(text));
}

void Ttermform1::SendCurrentPageAnswers() {
  mainform::SendCurrentPageAnswers(client_.Shared(), client_.Exchange(), Form());
}

int32_t Ttermform1::CurrentPageNo() {
  return Form().Page.CurrentPageNo;
}

void Ttermform1::SetHtmlMode(bool on) {
  Form().HtmlMode = on ? 1 : 0;
}

}  // namespace vorn::portable
