#include "shoot/window_run.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPointer>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>

#include "controls/qt/control_tag.h"
#include "controls/qt/scale_widget.h"
#include "core/state.h"
#include "link/exchange.h"
#include "link/page_intake.h"
#include "mainform/control_tag.h"
#include "platform/settings_store.h"
#include "platform/ui.h"
#include "portable/client.h"
#include "script/scheduler.h"
#include "session/tsksea.h"
#include "shoot/layout_check.h"
#include "support/scripted_panelist.h"

namespace vorn::shoot {

namespace fs = std::filesystem;

namespace {

// The must-answer warning, recorded instead of shown.
class RecordingMustAnswer : public link::MustAnswerDialog {
 public:
  void ShowModal(const std::u16string&, const std::u16string& text) override {
    texts.push_back(text);
  }
  std::vector<std::u16string> texts;
};

// An environment variable set for the run's life, then put back.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The wall clock of the run: 15 March 2024, 09:30:00, as the headless runs have it.
constexpr platform::LocalTime kWallClock{2024, 3, 15, 9, 30, 0, 0};

}  // namespace

// What the run replaces around the window, and puts back when it ends.
struct WindowRun::Environment {
  explicit Environment(const std::string& folder)
      : documents("XDG_DOCUMENTS_DIR", folder + "docs"),
        cache("XDG_CACHE_HOME", folder + "cache"),
        state("XDG_STATE_HOME", folder + "state"),
        config("XDG_CONFIG_HOME", folder + "config"),
        data("XDG_DATA_HOME", folder + "data"),
        ui(&platform::CurrentUserInterface()),
        ticks(&platform::CurrentTickSource()),
        wall(&platform::CurrentWallClock()) {}
  ScopedVariable documents, cache, state, config, data;
  platform::UserInterface* ui;
  platform::TickSource* ticks;
  platform::WallClock* wall;
  platform::RecordingUserInterface shown;
  RecordingMustAnswer must_answer;
};

WindowRun::WindowRun(RunOptions options) : options_(std::move(options)), wall_(kWallClock) {
  if (!options_.folder.empty() && options_.folder.back() != '/') options_.folder += '/';
}

WindowRun::~WindowRun() {
  if (form_) {
    form_->before_dialog = nullptr;
    // A run that goes on is stopped without asking: the window is going.
    if (!form_->Client().Scheduler().Tasks().empty()) form_->Client().Stopsession1Click();
    form_->Client().Scheduler().Run();
    form_.reset();
  }
  script::ResetScriptRunTimeForTesting();
  if (environment_) {
    platform::SetUserInterface(environment_->ui);
    platform::SetWallClock(environment_->wall);
    platform::SetTickSource(environment_->ticks);
  }
}

bool WindowRun::Start(std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  std::error_code ec;
  fs::create_directories(options_.folder + "package", ec);
  fs::create_directories(options_.folder + "work", ec);
  package_copy_ = options_.folder + "package/" + fs::path(options_.package).filename().string();
  if (!fs::copy_file(options_.package, package_copy_, fs::copy_options::overwrite_existing, ec)) {
    return fail("Cannot copy " + options_.package + " into " + options_.folder + ": " +
                ec.message());
  }
  environment_ = std::make_unique<Environment>(options_.folder);
  platform::SetTickSource(&ticks_);
  platform::SetWallClock(&wall_);
  platform::SetUserInterface(&environment_->shown);

  portable::ClientPlaces places;
  places.store_folder = options_.folder + "store/";
  auto key = platform::SettingsStore::Open(portable::kPortableKey,
                                           platform::SettingsStore::Mode::kReadWrite, nullptr,
                                           places.store_folder);
  if (!key || !key->WriteTextUtf8("PORTABLEWORKDIR", options_.folder + "work/") ||
      !key->WriteText("TERMINALCODE", "0000a1b2c3d4e5f6")) {
    return fail("Cannot write the run's settings in " + places.store_folder);
  }
  core::StartUp({});
  link::InitExchangeState(exchange_);
  script::StartScriptRunTime();

  form_ = std::make_unique<portable::Ttermform1>(core::State(), exchange_, places);
  form_->Form().MustAnswer = &environment_->must_answer;
  form_->before_dialog = [this](QDialog& dialog) {
    dialogs_.push_back(dialog.windowTitle());
    QMetaObject::invokeMethod(
        &dialog,
        [this, &dialog] {
          for (const std::string& problem : CheckDialogLayout(dialog)) {
            dialog_problems_.push_back(problem);
          }
          dialog.accept();
        },
        Qt::QueuedConnection);
  };
  form_->ShowTakingKeyboard();
  // The size asked for, not the screen's, which the client's start and its command line
  // each give the window.
  auto take_size = [this] {
    form_->setWindowState(Qt::WindowNoState);
    form_->resize(options_.size);
    QCoreApplication::processEvents();
  };
  if (!form_->PrepareClient()) return fail("The terminal did not start");
  take_size();
  // What the window shows before its command line starts the package.
  idle_at_start_ = form_->grab().toImage();
  form_->RunCommandLine({package_copy_});
  take_size();
  if (form_->Client().Scheduler().Tasks().empty()) {
    std::string why = "The package did not start";
    for (const auto& m : environment_->shown.messages) why += ": " + m.text;
    return fail(why);
  }
  return true;
}

// A reply handed over stays in the exchange buffer until the session task's next poll,
// which runs in the scheduler's pass.
void WindowRun::TakeReply() {
  const link::Exchange& x = exchange_;
  if (!x.Mailbox.ReplyReady()) {
    reply_taken_ = false;
  } else if (!reply_taken_) {
    reply_taken_ = true;
    replies_.push_back({SessionPage(), std::vector<uint8_t>(x.Data(), x.Data() + x.Length)});
  }
}

void WindowRun::Tick() {
  TakeReply();
  form_->IdleTick();
  form_->Timer1Tick();
  form_->TimerTick();
  TakeReply();
  form_->DispatchPosted();
  QCoreApplication::processEvents();
  // What the window's event loop does once the handlers that asked for it have returned:
  // a page's freed widgets go. Events handled outside an event loop never free them, and
  // a long run would keep every page's widgets.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ticks_.Advance(50);
}

bool WindowRun::TickUntil(const std::function<bool()>& done, int limit) {
  for (int i = 0; i < limit && !done(); ++i) Tick();
  return done();
}

bool WindowRun::OnNewPage() const {
  const auto& form = form_->Form();
  return !on_page_ && form.PageCycleState() == link::PageCycle::kPageShown && form.PageBuilt;
}

bool WindowRun::WaitForPage() {
  auto ended = [this] {
    return form_->Client().Scheduler().Tasks().empty() &&
           form_->Client().State().RunInProgress == 0;
  };
  if (!TickUntil([&] { return OnNewPage() || ended(); }, 2000) || !OnNewPage()) return false;
  on_page_ = true;
  ++pages_;
  // The page as the panelist sees it: laid out and painted.
  QCoreApplication::processEvents();
  return true;
}

int32_t WindowRun::SessionPage() const {
  for (const auto& task : form_->Client().Scheduler().Tasks()) {
    if (auto* s = dynamic_cast<const session::tsksea*>(task.get()); s && !s->MainTask) {
      return s->CurrentPageNumber;
    }
  }
  return 0;
}

WindowRun::ShownPage WindowRun::Shown() const {
  for (const auto& task : form_->Client().Scheduler().Tasks()) {
    auto* s = dynamic_cast<const session::tsksea*>(task.get());
    if (!s || s->Held || !s->Running) continue;
    const session::tsksea* main = s->MainTask ? s->MainTask : s;
    // The session task counts the runs it has ended, from 1: one a panelist.
    return {main->RunCount, s->MainTask != nullptr, s->CurrentPageNumber};
  }
  return {};
}

void WindowRun::AnswerByRule(Recordings recordings) {
  auto& form = form_->Form();
  auto& buffers = form.Page.TiSampleBuffers;
  const auto before = buffers;
  testkit::AnswerByRule(form.Page);
  // Built again with the answers: the check trees open to their ticks, as the panelist
  // opened the branches to tick in them. The time-intensity samples the rule wrote stay
  // out of that build, which would take them for recordings made before and show them
  // ended; they come back for the panelist's recordings to write over.
  auto by_rule = std::exchange(buffers, before);
  form.ShowPage(form.Page.CurrentPageNo);
  buffers = std::move(by_rule);
  QCoreApplication::processEvents();
  RunRecordings(recordings);
}

void WindowRun::AnswerWhatIsNotShown() {
  auto& form = form_->Form();
  if (!testkit::AnswerWhatIsNotShown(form.Page)) return;
  form.ShowPage(form.Page.CurrentPageNo);
  QCoreApplication::processEvents();
}

uint32_t WindowRun::TimeOnPage() const {
  return platform::CurrentTickSource().Ticks() - uint32_t(form_->Form().PageShownTick);
}

void WindowRun::WaitUntilOnPageFor(uint32_t ms) {
  while (TimeOnPage() < ms) Tick();
  QCoreApplication::processEvents();
}

// The page's recordings (time-intensity scales, timed scales) as the panelist makes
// them by the rule: each scale pressed and held where the rule's samples put it, half of
// the longest recording's time passing on the page, its mark and clock on screen, or all
// of it; the samples it writes are the rule's, and "Next page" completes them.
void WindowRun::RunRecordings(Recordings recordings) {
  QPointer<QWidget> focused = QApplication::focusWidget();
  auto& page = form_->Form().Page;
  const bool time_intensity = page.ScaleBlockCount > 0 && !page.echellem.NappingSheet &&
                              core::IsTimeIntensity(page.echellem.ScaleType);
  double longest = 0;
  for (auto* scale : form_->Surface()->findChildren<controls::testsc*>()) {
    const int kind = (controls::Tag(scale) >> 16) & 0xFF;
    if (!scale->isVisible() || !((time_intensity && kind == mainform::kKindProfileScale) ||
                                 kind == mainform::kKindTimedScale)) {
      continue;
    }
    const int along = scale->ValueToPosition(testkit::kContinuousAnswer);
    const QPoint at = scale->IsVertical() ? QPoint(scale->width() / 2, along)
                                          : QPoint(along, scale->height() / 2);
    auto send = [&](QEvent::Type type, Qt::MouseButtons held) {
      QMouseEvent event(type, QPointF(at), QPointF(scale->mapToGlobal(at)), Qt::LeftButton, held,
                        Qt::NoModifier);
      QApplication::sendEvent(scale, &event);
    };
    // The first press of a recording may start at the scale's start value: the move
    // brings the mark where the rule has it, at the same moment.
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseMove, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    if (kind == mainform::kKindTimedScale) {
      const int k = (controls::Tag(scale) >> 8) & 0xFF;
      if (k >= 1 && size_t(k) <= page.timeditem.size()) {
        longest = std::max(longest, 1000.0 * page.timeditem[size_t(k - 1)].Duration);
      }
    } else {
      longest = std::max(longest, 1000.0 * page.ptim.TiDuration);
    }
  }
  if (recordings == Recordings::kHalfWay) {
    for (double passed = 0; passed < longest / 2; passed += 50) Tick();
  } else if (longest > 0) {
    // Past the end, by a tick of the page timer that ends them.
    for (double passed = 0; passed <= longest + 100; passed += 50) Tick();
    if (focused) focused->setFocus();
  }
  QCoreApplication::processEvents();
}

bool WindowRun::Next() {
  return LeavePage([this] {
    QAction* next = form_->Action("Suivante");
    if (next && next->isEnabled()) next->trigger();
  });
}

bool WindowRun::Previous(Way way) {
  return LeavePage([this, way] {
    if (way == Way::kMenu) {
      QAction* previous = form_->Action("Preced");
      if (previous && previous->isEnabled()) previous->trigger();
      return;
    }
    const auto& buttons = form_->Form().Page.etis;
    for (QAbstractButton* b : form_->Surface()->findChildren<QAbstractButton*>()) {
      const mainform::DecodedTag tag = mainform::DecodeControlTag(controls::Tag(b));
      if (tag.kind == mainform::kKindSymbolButton && tag.index >= 1 &&
          size_t(tag.index) <= buttons.size() &&
          buttons[size_t(tag.index) - 1].Kind == core::SymbolButtonKind::kPreviousPage &&
          b->isVisible() && b->isEnabled()) {
        b->click();
        return;
      }
    }
  });
}

bool WindowRun::LeavePage(const std::function<void()>& command) {
  auto& form = form_->Form();
  ticks_.Advance(testkit::kThinkMilliseconds);
  const size_t warnings = environment_->must_answer.texts.size();
  // A minimum display time holds the page: the command beeps until it has run.
  for (int second = 0; second < 600; ++second) {
    command();
    if (TickUntil([&] { return form.PageCycleState() != link::PageCycle::kPageShown; }, 4)) {
      on_page_ = false;
      return true;
    }
    if (environment_->must_answer.texts.size() > warnings) return false;
    ticks_.Advance(1000);
  }
  return false;
}

const std::vector<platform::RecordingUserInterface::Shown>& WindowRun::Messages() const {
  return environment_->shown.messages;
}

const std::vector<std::u16string>& WindowRun::MustAnswerTexts() const {
  return environment_->must_answer.texts;
}

std::string WindowRun::ResultPackage() const {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(options_.folder + "package", ec)) {
    if (entry.path().extension() == ".rpo") return entry.path().string();
  }
  return {};
}

}  // namespace vorn::shoot
