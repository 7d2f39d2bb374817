/*
 * Shows the model form_ on screen and feeds it what happens there: page menu choices, clicks,
 * resizes, paints, timer ticks and queued messages reach it as method calls. The model answers
 * through the PageView overrides, which change the idle screen, menus and surface here or pass the
 * work to the section objects sharing canvas_. The constructor wires this up but leaves the page
 * timer stopped; Start runs the model's creation and showing and lets the timer run, and closing
 * stops it. After each tick, and whenever the event loop is about to wait, ArrangeTimers asks the
 * model when it next needs a tick.
 */
#include "mainform/qt/termform_window.h"

#include <QAbstractEventDispatcher>
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QShowEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "controls/qt/buttons_widget.h"
#include "controls/qt/clocks_widget.h"
#include "controls/qt/control_tag.h"
#include "controls/qt/event_guard.h"
#include "controls/qt/scale_widget.h"
#include "controls/qt/small_dialogs.h"
#include "controls/qt/winqt.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/state.h"
#include "link/exchange_folder.h"
#include "link/mailbox.h"
#include "mainform/qt/cata_section.h"
#include "mainform/qt/media_section.h"
#include "mainform/qt/napping_sheet.h"
#include "mainform/qt/page_canvas.h"
#include "mainform/qt/page_records.h"
#include "mainform/qt/profile_section.h"
#include "mainform/qt/ranking_section.h"
#include "mainform/qt/scales_tests.h"
#include "mainform/qt/tab_sheets.h"
#include "mainform/qt/text_inputs.h"
#include "platform/cp1252.h"
#include "platform/file_changes.h"
#include "platform/ui.h"

namespace vorn::mainform {

using controls::QStringFrom1252;
using controls::QStringFromUtf16;

namespace {

constexpr int kClientWidth = 912, kClientHeight = 669;
// A cleared page's pixels stay this long at most, waiting for the next page: two of the
// page timer's ticks, within what a panelist takes for the answer to a tap.
constexpr int kSurfaceHeldMs = 200;

// The idle screen's font, only drawn.
QFont CourierBold(int pixels) {
  QFont font(controls::InstalledFace(QStringLiteral("Courier New")));
  font.setPixelSize(pixels);
  font.setBold(true);
  return font;
}

// Sets the palette's Window colour and turns on auto-fill; both are needed, since a child widget
// without auto-fill lets its parent's background through. A colour that converts to an invalid
// QColor leaves the widget as it was.
void FillWith(QWidget* widget, int32_t win_colour) {
  const QColor colour = controls::WinColorToQColor(win_colour);
  if (!colour.isValid()) return;
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, colour);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

}  // namespace

// ---------------------------------------------------------------------------------
// The client area

void PageSurface::paintEvent(QPaintEvent* event) {
  // OnPaintDone is called while the painter is still open on the surface, so its handler must not
  // open a second one there: Qt allows one active painter per paint device.
  QWidget::paintEvent(event);
  QPainter painter(this);
  if (OnPaint) OnPaint(painter);
  if (OnPaintDone) OnPaintDone();
}

void PageSurface::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (OnResize) OnResize();
}

// The form shown at a new size (maximised at its start): its whole surface is painted
// next, into memory mapped at once.
void TermFormWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // While the window is still hidden nothing is done here; showEvent does the same work once it
  // appears.
  if (isVisible()) controls::PrefaultBackingStore(*this);
}

// Shown at the size it was given while hidden (a screen without a window manager,
// where no resize follows the showing): the same.
void TermFormWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  controls::PrefaultBackingStore(*this);
}

// FormMouseWheel: the active control scrolls one line, down for a turn towards the
// panelist.
void TermFormWindow::wheelEvent(QWheelEvent* event) {
  QWidget* active = QApplication::focusWidget();
  if (active && isAncestorOf(active)) {
    // Only the sign of the turn counts, so a delta of -240 scrolls one step just as -120 does.
    const bool down = event->angleDelta().y() < 0;
    if (auto* area = qobject_cast<QAbstractScrollArea*>(active)) {
      area->verticalScrollBar()->triggerAction(down ? QAbstractSlider::SliderSingleStepAdd
                                                    : QAbstractSlider::SliderSingleStepSub);
    } else {
      // A focused widget that is no scroll area gets an arrow key press instead, so it moves by
      // whatever that key does in it. Only the press is sent, without a release.
      QKeyEvent key(QEvent::KeyPress, down ? Qt::Key_Down : Qt::Key_Up, Qt::NoModifier);
      QApplication::sendEvent(active, &key);
    }
  }
  event->accept();
}

void PageSurface::mousePressEvent(QMouseEvent* event) {
  // A right press on the form itself turns the page; one a control under the pointer let
  // through (a panel, the napping sheet, a text) is not the form's.
  if (event->button() == Qt::RightButton && OnRightClick && !childAt(event->position().toPoint())) {
    OnRightClick();
  }
  // Unlike the right press, this one has no childAt test: a left press that a child ignored
  // travels up to the surface and is reported too, with its position already in the surface's
  // coordinates.
  if (event->button() == Qt::LeftButton && OnLeftClick) OnLeftClick(event->position().toPoint());
  QWidget::mousePressEvent(event);
}

// ---------------------------------------------------------------------------------
// The form

TermFormWindow::TermFormWindow(core::SharedState& state, link::Exchange& exchange, QWidget* parent)
    : QMainWindow(parent), state_(state), exchange_(exchange) {
  setObjectName(QStringLiteral("termform"));
  setWindowTitle(QStringLiteral("Roreriri"));
  surface_ = new PageSurface(this);
  surface_->setFont(CourierBold(12));
  FillWith(surface_, core::kColorBtnFace);
  setCentralWidget(surface_);
  // Both interfaces are private bases, so the conversion from *this has to happen inside the
  // class. Passing *this straight to make_unique would leave it to library code, which has no
  // access to them.
  const controls::ScaleFeedbackSource& feedback = *this;
  SectionRequests& requests = *this;
  canvas_ =
      std::make_unique<PageCanvas>(form_, state_, surface_, this, poster_, feedback, requests);
  canvas_->ShowScaleResetPopup = [this](controls::testsc* scale) { ShowScaleResetPopup(scale); };
  canvas_->ShowRankPopup = [this](QWidget* item) { ShowRankPopup(item); };
  MakeMenus();
  MakeIdleScreen();
  surface_->resize(kClientWidth, kClientHeight);
  // OnResize is not set yet when the surface is resized above, so the model does not hear of that
  // size through FormResize and its client size is written here by hand.
  form_.ClientWidth = kClientWidth;
  form_.ClientHeight = kClientHeight;
  resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
  // Gathers a burst of posted messages into one queued call: with five posts in a row, the first
  // queues DispatchPosted and the other four find the flag set. The flag is cleared before
  // dispatching, so a message posted by a handler can queue a new call. With this as the context
  // object, Qt drops a call still pending when the window is destroyed.
  poster_.wake = [this] {
    if (dispatch_queued_) return;
    dispatch_queued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          dispatch_queued_ = false;
          DispatchPosted();
        },
        Qt::QueuedConnection);
  };
  surface_->OnResize = [this] {
    form_.FormResize(surface_->width(), surface_->height());
    LayOutIdleScreen();
  };
  surface_->OnPaint = [this](QPainter& painter) {
    controls::RunControlEvent("FormPaint", [&] {
      const bool shown =
          form_.Page.PageSizeSet && (form_.PageCycleState() == PageCycle::kPageShown ||
                                     form_.PageCycleState() == PageCycle::kEndOfPages);
      PaintPage(painter);
      if (!shown) return;
      // Captions are drawn on the surface beside the scales, so only visible scales that are its
      // direct children get them here; one nested in another container is passed over.
      for (auto* scale : surface_->findChildren<controls::testsc*>(Qt::FindDirectChildrenOnly)) {
        if (!scale->isHidden()) controls::DrawScaleCaptions(painter, scale);
      }
    });
  };
  surface_->OnPaintDone = [this] { form_.PaintDone(); };
  surface_->OnRightClick = [this] {
    controls::RunControlEvent("FormMouseDown", [this] { form_.FormMouseDown(true); });
  };
  // A tap on a word or number a category scale writes by its boxes chooses that box; a
  // tap on what stands by a box (the page's own word for it) too, when no scale's own
  // word is there.
  surface_->OnLeftClick = [this](const QPoint& point) {
    if (!form_.PageBuilt) return;
    const auto scales = surface_->findChildren<controls::testsc*>(Qt::FindDirectChildrenOnly);
    // The kind of hit is the outer loop, so every visible scale is asked for its own word before
    // any is asked for what stands beside a box. With the loops swapped, a beside hit on the first
    // scale would win over a real word of the second. A result of 0 means no hit, and the first
    // hit ends the search.
    for (auto* at : {&controls::CategoryWordAt, &controls::CategoryBesideAt}) {
      for (auto* scale : scales) {
        if (scale->isHidden()) continue;
        if (const int k = at(scale, point)) {
          controls::RunControlEvent("ChooseCategory", [&] { scale->ChooseCategory(k); });
          return;
        }
      }
    }
  };
  // Only the interval is set here; the timer is started by ArrangeTimers, which returns at once
  // until Start has run.
  timer_.setInterval(kPageTimerMs);
  connect(&timer_, &QTimer::timeout, this, [this] { TimerTick(); });
  surface_held_.setSingleShot(true);
  surface_held_.setInterval(kSurfaceHeldMs);
  connect(&surface_held_, &QTimer::timeout, this, [this] { ReleaseSurface(); });
  // Whenever the event loop has handled what came and is about to wait.
  if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
    // This is what wakes a stopped page timer: once an event has changed what the model awaits,
    // the loop passes here before it sleeps again. It runs very often, so ArrangeTimers must be
    // cheap and must leave a correctly set timer alone.
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { ArrangeTimers(); });
    // While it waited, the panelist or another program may have changed the disk (a file
    // put in place before a dialog's OK): the change stamps ask the kernel again.
    connect(dispatcher, &QAbstractEventDispatcher::awake, this, [] { platform::FileNewsDue(); });
  }
  // The sections are made last because each is handed the finished canvas. They are declared after
  // canvas_ in the class, so they are also destroyed before it; keep that order when adding one.
  PageCanvas& canvas = *canvas_;
  napping_ = std::make_unique<NappingSheet>(canvas, state_);
  rankings_ = std::make_unique<RankingSection>(canvas, state_);
  media_ = std::make_unique<MediaSection>(canvas, state_);
  tab_sheets_ = std::make_unique<TabSheets>(canvas, state_);
  profile_ = std::make_unique<ProfileSection>(canvas, state_);
  cata_ = std::make_unique<CataSection>(canvas, state_);
  texts_ = std::make_unique<TextInputs>(canvas, state_);
  scales_ = std::make_unique<ScalesAndTests>(canvas, state_);
}

QWidget* TermFormWindow::AddTextInput(const TextInputArgs& args) {
  return texts_->Add(args);
}

controls::testsc* TermFormWindow::AddScale(const ScaleArgs& args) {
  return scales_->Add(args);
}

void TermFormWindow::BuildBlockSheets(int32_t block, int32_t question) {
  tab_sheets_->BuildCata(block, question);
}

void TermFormWindow::BuildListSheets(int32_t product) {
  tab_sheets_->BuildList(product);
}

void TermFormWindow::BuildIntensitySheets() {
  tab_sheets_->BuildIntensity();
}

std::optional<int32_t> TermFormWindow::PlaceIntensityProduct(int32_t product) {
  return cata_->PlaceIntensityProduct(product);
}

void TermFormWindow::IdentificationChanged(QLineEdit* edit) {
  cata_->IdentificationChange(edit);
}

// Without the explicit delete, the surface would go only in the base class destructor, after
// canvas_ and form_ are already gone, and its page widgets could no longer take their records out
// of the list. The timers stop first so that neither can call into a half-destroyed window.
TermFormWindow::~TermFormWindow() {
  timer_.stop();
  surface_held_.stop();
  // The page's widgets go while the window is whole: each one's record leaves the
  // form's list as it goes.
  delete surface_;
  surface_ = nullptr;
  canvas_->ForgetAll();
  form_.Controls.Clear();
}

void TermFormWindow::MakeMenus() {
  QMenu* file_menu = menuBar()->addMenu(QStringLiteral("&Action"));
  file_menu->setObjectName(QStringLiteral("FileMenu"));
  // Adds one menu item whose object name is the key that Action looks it up by. The handler keeps
  // the name pointer itself, not a copy of the text, so callers must pass string literals.
  auto add = [&](const char* name, const QString& text, auto handler) {
    QAction* action = file_menu->addAction(text);
    action->setObjectName(QString::fromLatin1(name));
    connect(action, &QAction::triggered, this,
            [name, handler] { controls::RunControlEvent(name, [&] { handler(); }); });
    return action;
  };
  add("mnGuide", QStringLiteral("&Guide"), [this] { ShowGuide(); });
  add("Appel", QStringLiteral("&Operator call"), [this] { form_.AppelClick(); });
  add("Suivante", QStringLiteral("&Next page"), [this] { form_.SuivanteClick(); });
  add("Preced", QStringLiteral("&Previous page"), [this] { form_.PrecedClick(); });
  add("Forcenextpage1", QStringLiteral("Force next page"), [this] { form_.Forcenextpage1Click(); });
  add("Connecttovorn1", QStringLiteral("Connect to vorn"), [] {});
  QAction* script = add("Script1", QStringLiteral("Script"), [] {});
  script->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  script->setVisible(false);
  file_menu->addSeparator();
  add("Version1", QStringLiteral("Version"), [this] {
    controls::Tpverdlg dialog(state_.PortableConfig, this);
    dialog.exec();
  });
  add("ExitItem", QStringLiteral("&Quit"), [] {});
  // No page is up yet, so the page commands start disabled; SetPageMenus switches them later.
  for (const char* name : {"mnGuide", "Appel", "Suivante", "Preced", "Forcenextpage1"}) {
    Action(name)->setEnabled(false);
  }
  // PopupMenu1: its items share the menus' enabling; the form shows no popup of its own.
  auto* popup1 = new QMenu(this);
  popup1->setObjectName(QStringLiteral("PopupMenu1"));
  QAction* next = popup1->addAction(QStringLiteral("Page suivante"));
  next->setObjectName(QStringLiteral("Nextpage1"));
  connect(next, &QAction::triggered, this,
          [this] { controls::RunControlEvent("Nextpage1", [this] { form_.Nextpage1Click(); }); });
  QAction* force = popup1->addAction(QStringLiteral("Page suivante (force)"));
  force->setObjectName(QStringLiteral("Forcenextpage2"));
  force->setEnabled(false);
  connect(force, &QAction::triggered, this, [this] {
    controls::RunControlEvent("Forcenextpage2", [this] { form_.Forcenextpage2Click(); });
  });
  // PopupMenu2: "Reset" of the scales.
  popup_scale_ = new QMenu(this);
  popup_scale_->setObjectName(QStringLiteral("PopupMenu2"));
  QAction* reset = popup_scale_->addAction(QStringLiteral("Reset"));
  reset->setObjectName(QStringLiteral("Reset1"));
  connect(reset, &QAction::triggered, this, [this] {
    controls::RunControlEvent("Reset1Click", [this] {
      // The target is a QPointer, so it reads as null if the scale was deleted while the menu was
      // open, for instance by a page change; the choice is then dropped. A record that is no
      // ScaleControl is ignored as well.
      if (!scale_reset_target_) return;
      if (auto* record = dynamic_cast<ScaleControl*>(canvas_->RecordOf(scale_reset_target_))) {
        form_.Reset1Click(*record);
      }
    });
  });
  // PopupMenu3: "Reset" and the ranks "1" to "10" of a ranking item.
  popup_rank_ = new QMenu(this);
  popup_rank_->setObjectName(QStringLiteral("PopupMenu3"));
  for (int rank = 0; rank <= 10; ++rank) {
    QAction* item =
        popup_rank_->addAction(rank == 0 ? QStringLiteral("Reset") : QString::number(rank));
    // Rank 1 is named N11, rank 2 N21 and rank 10 N101, while rank 0 is the reset item. The number
    // itself is kept in the action's data, where ShowRankPopup reads it back.
    item->setObjectName(rank == 0 ? QStringLiteral("Reset2")
                                  : QStringLiteral("N%1").arg(rank * 10 + 1));
    item->setData(rank);
    connect(item, &QAction::triggered, this, [this, rank] {
      controls::RunControlEvent("Reset2Click", [&] {
        if (auto* record = canvas_->RecordOf(rank_popup_item_)) form_.Reset2Click(*record, rank);
      });
    });
  }
}

QWidget* TermFormWindow::FindControlByTag(int32_t tag, int32_t design_info) const {
  return canvas_->FindControlByTag(tag, design_info);
}

PageControl* TermFormWindow::RecordOf(const QWidget* widget) const {
  return canvas_->RecordOf(widget);
}

// Searches the whole child tree of the window by object name and returns nullptr for an unknown
// one. The callers here use the result unchecked, so renaming an item in MakeMenus means changing
// each place that names it.
QAction* TermFormWindow::Action(const char* name) const {
  return findChild<QAction*>(QString::fromLatin1(name));
}

void TermFormWindow::MakeIdleScreen() {
  image1_ = new QLabel(surface_);
  image1_->setObjectName(QStringLiteral("Image1"));
  // The idle-screen picture's place; it has no picture of its own, so it shows nothing
  // (no empty frame above the idle text).
  image1_->setGeometry(303, 157, 33, 33);
  label1_ = new QLabel(QStringLiteral("Attendez S.V.P."), surface_);
  label1_->setObjectName(QStringLiteral("Label1"));
  label1_->setGeometry(0, 216, 904, 129);
  label1_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label1_->setFont(CourierBold(35));
  label2_ = new QLabel(surface_);
  label2_->setObjectName(QStringLiteral("Label2"));
  label2_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label2_->setFont(CourierBold(21));
  QPalette red = label2_->palette();
  red.setColor(QPalette::WindowText, QColor(255, 0, 0));
  label2_->setPalette(red);
  rtfl_ = new controls::TlmbRTFLabel(surface_);
  rtfl_->setObjectName(QStringLiteral("RTFL"));
  rtfl_->SetTransparent(false);
  rtfl_->SetWordWrap(false);
  rtfl_->hide();
  LayOutIdleScreen();
}

// Fits the idle widgets to the surface's present width and runs again on each resize. At 912
// pixels the 33-pixel picture goes to x = (912 - 33) / 2 = 439. The rich text covers the whole
// surface, including the 23-pixel status strip at the top, which is why ShowIdleScreen raises
// label2_ above it.
void TermFormWindow::LayOutIdleScreen() {
  const int width = surface_->width();
  label1_->resize(width, label1_->height());
  image1_->move((width - 33) / 2, image1_->y());
  label2_->setGeometry(0, 0, width, 23);
  rtfl_->setGeometry(surface_->rect());
}

// Call this once, after construction. The client size is written again between the two model calls
// so that FormShow works with the surface's real size, and what FormShow returns then supplies the
// captions, the idle text and the background.
void TermFormWindow::Start() {
  form_.FormCreate();
  form_.ClientWidth = surface_->width();
  form_.ClientHeight = surface_->height();
  const FormStartup startup = form_.FormShow();
  setWindowTitle(QStringFromUtf16(startup.Caption));
  Action("Connecttovorn1")->setVisible(startup.ConnectVisible);
  label1_->setText(QStringFromUtf16(startup.IdleText));
  const std::pair<const char*, const std::string*> captions[] = {{"mnGuide", &startup.MenuGuide},
                                                                 {"Appel", &startup.MenuOpCall},
                                                                 {"Suivante", &startup.MenuNext},
                                                                 {"Preced", &startup.MenuPrevious},
                                                                 {"ExitItem", &startup.MenuQuit}};
  for (const auto& [name, text] : captions) {
    // An empty caption keeps the built-in English one given in MakeMenus.
    if (!text->empty()) Action(name)->setText(QStringFrom1252(*text));
  }
  if (!startup.MenuAction.empty()) {
    menuBar()->actions().value(0)->setText(QStringFrom1252(startup.MenuAction));
  }
  FillWith(surface_, startup.BackgroundColour);
  // Kept because ClearPage later paints the surface in the run's own background; ShowStartColour
  // uses this value to go back.
  start_colour_ = startup.BackgroundColour;
  Action("Forcenextpage1")->setVisible(false);
  LayOutIdleScreen();
  // Must be set before the call below, which otherwise returns without starting the timer.
  timer_started_ = true;
  ArrangeTimers();
}

void TermFormWindow::closeEvent(QCloseEvent* event) {
  // Cleared before the timer is stopped, or the next pass of the event loop through ArrangeTimers
  // could start it again on a form that has been destroyed.
  timer_started_ = false;
  timer_.stop();
  controls::RunControlEvent("FormDestroy", [this] { form_.FormDestroy(); });
  event->accept();
}

void TermFormWindow::TimerTick() {
  sleep_until_ = -1;  // a sleep that ended is arranged anew
  try {
    form_.TimerTimer();
  } catch (const std::exception& e) {
    // In the user's own letters: a file the error names may hold some 1252 lacks.
    platform::CurrentUserInterface().ShowMessageUtf8(
        platform::MessageKind::kError, platform::MessageButtons::kOk, vorn::MessageUtf8(e), "");
  }
  // Reached after a failed tick too, so messages posted before the exception are still handled and
  // the page timer goes on.
  DispatchPosted();
  ArrangeTimers();
}

// Puts the page timer in one of three states: ticking, sleeping until wake_at, or stopped.
// QTimer::start begins the countdown anew, so a timer that is already right must not be restarted:
// with events arriving every 50 ms, a restart at each pass would keep a 100 ms tick from ever
// coming.
void TermFormWindow::ArrangeTimers() {
  if (!timer_started_) return;
  const ttermform::TickOutlook next = form_.NextTick();
  if (next.ticking) {
    // A timer that was ticking keeps its phase; a sleeping one ticks 100 ms from now.
    if (timer_sleeping_ || !timer_.isActive()) {
      timer_sleeping_ = false;
      sleep_until_ = -1;
      timer_.setTimerType(Qt::CoarseTimer);
      timer_.start(kPageTimerMs);
    }
    return;
  }
  // A negative wake_at means there is no time to wait for; only an event, followed by another pass
  // through here, starts the timer again.
  if (next.wake_at < 0) {
    timer_.stop();
    timer_sleeping_ = false;
    sleep_until_ = -1;
    return;
  }
  // The same wake time is already set, so the countdown is left running. TimerTick resets
  // sleep_until_ to -1 to get past this test, because timer_ is repeating and would otherwise go
  // on firing at the old sleep's length.
  if (timer_sleeping_ && timer_.isActive() && sleep_until_ == next.wake_at) return;
  timer_sleeping_ = true;
  sleep_until_ = next.wake_at;
  // Not early (a coarse timer may fire a little before its time): the tick would find
  // nothing due and sleep again.
  timer_.setTimerType(Qt::PreciseTimer);
  // With wake_at 5000 and the clock at 1000.4, the wait is ceil(3999.6) + 1 = 4001 ms. A time
  // already past is clamped to 0 and fires at the loop's next turn. The upper limit is one hour,
  // which also keeps the value within int; a longer sleep wakes after that hour, ticks, and is
  // arranged again for the rest.
  timer_.start(int(std::clamp(std::ceil(next.wake_at - core::MsClock()) + 1, 0.0, 3'600'000.0)));
}

// Empties the queue in one go. The loop asks for the next message after each handler returns, so
// one posted by a handler can be taken in the same call, and a queued call that then finds nothing
// simply ends.
void TermFormWindow::DispatchPosted() {
  PostedMessage m;
  while (poster_.TakeNext(m)) form_.WndProc(m.message, m.wparam, m.lparam);
}

// Takes the page's controls away, returns the surface to the run's background and puts up the idle
// screen, then holds the old pixels. The idle screen is therefore ready underneath, but is seen
// only if no new page releases the surface first.
void TermFormWindow::ClearPage() {
  controls::RunControlEvent("ClearPage", [this] {
    const SurfaceChangesAtOnce at_once(surface_);
    core::WriteDebugLog("termrtfdlg");
    texts_->Clear();
    core::WriteDebugLog("mediaplayer");
    core::WriteDebugLog("components : " + std::to_string(surface_->children().size()));
    canvas_->FreeByTag([](int32_t, int32_t) { return true; });
    napping_->Clear();
    tab_sheets_->Clear();
    FillWith(surface_, state_.Settings.ColorBackground);
    surface_->update();
    core::WriteDebugLog("htmlbitmaps");
    // The pictures are keyed by block number, so one left over would be taken for the next page's
    // block of the same number.
    html_cache_.clear();
    ShowIdleScreen(true);
  });
  HoldSurface();
}

// Clearing again during a hold starts the full time anew. The timeout is essential: with updates
// disabled and no page following, the last page would stay on screen for good.
void TermFormWindow::HoldSurface() {
  surface_->setUpdatesEnabled(false);
  surface_held_.start();
}

void TermFormWindow::ReleaseSurface() {
  // When a new page ends the hold early, the countdown has to end with it.
  surface_held_.stop();
  // Painted whole at the event loop's next turn.
  surface_->setUpdatesEnabled(true);
}

// ---------------------------------------------------------------------------------
// Idle screen, menus, status line, clocks

void TermFormWindow::ShowStartColour() {
  // Mode 0 means the idle screen is hidden, so a page may be showing in the run's own colour and
  // must keep it.
  if (idle_mode_ == 0 || !timer_started_) return;
  const QColor colour = controls::WinColorToQColor(start_colour_);
  if (!colour.isValid() || surface_->palette().color(QPalette::Window) == colour) return;
  FillWith(surface_, start_colour_);
  surface_->update();
}

// Chooses between the ready text, the wait text and the plain label by whether the lock file
// exists, and may be called repeatedly: idle_mode_ remembers what is up, so a rich text is loaded
// only when the mode changes. For example, with only a ready file configured, 'R' is shown while
// unlocked, and the label returns with mode ' ' once the lock file appears.
void TermFormWindow::ShowIdleScreen(bool show) {
  try {
    if (!show) {
      label1_->hide();
      image1_->hide();
      rtfl_->hide();
      label2_->hide();
      // 0 matches none of the shown modes, so the next showing sets up its widgets and loads its
      // file afresh.
      idle_mode_ = 0;
      return;
    }
    label2_->show();
    label2_->raise();
    const auto& state = state_;
    const auto& settings = state.Settings;
    const bool locked = link::ExchangeFileExists(state, link::LockFileName(state));
    auto show_file = [&](const std::string& file, char mode) {
      if (idle_mode_ == mode) return;
      if (!rtfl_->LoadTextFromFile(file)) return;  // the next call tries again
      rtfl_->show();
      rtfl_->raise();
      // The rich text was just raised over the whole surface, so the status line has to be raised
      // after it to stay visible.
      label2_->raise();
      label1_->hide();
      image1_->hide();
      idle_mode_ = mode;
    };
    if (!locked && !settings.IdleReadyRtfFile.empty()) {
      show_file(settings.IdleReadyRtfFile, 'R');
    } else if (locked && !settings.IdleWaitRtfFile.empty()) {
      show_file(settings.IdleWaitRtfFile, 'W');
    } else if (idle_mode_ != ' ') {
      label1_->show();
      image1_->show();
      rtfl_->hide();
      idle_mode_ = ' ';
    }
  } catch (const std::exception&) {
    // The idle screen stays as it was.
  }
}

void TermFormWindow::UpdateForm() {
  surface_->update();
}

void TermFormWindow::SetPageMenus(bool enabled, bool previous) {
  for (const char* name : {"mnGuide", "Suivante", "Forcenextpage1", "Forcenextpage2", "Appel"}) {
    Action(name)->setEnabled(enabled);
  }
  // Going back needs both flags; SetPreviousMenu can change this item alone afterwards.
  Action("Preced")->setEnabled(enabled && previous);
}

void TermFormWindow::SetPreviousMenu(bool enabled) {
  Action("Preced")->setEnabled(enabled);
}

void TermFormWindow::RefreshClocks() {
  canvas_->RefreshClocks();
}

void TermFormWindow::SetStatusLine(const std::u16string& text) {
  label2_->setText(QStringFromUtf16(text));
}

void TermFormWindow::PauseAndRefresh(int32_t /*ms*/) {
  // The pause only lets the screen settle; the refresh is what the panelist sees.
  surface_->update();
}

// ---------------------------------------------------------------------------------
// Scale feedback over the page state

uint8_t TermFormWindow::FeedbackAnswer(int repetition, int item) const {
  // Repetitions and items count from 1 here and from 0 in the page, so repetition 2, item 3 reads
  // Answer1(1, 2). Anything below 1 gives 0.
  if (repetition < 1 || item < 1) return 0;
  return form_.Page.Answer1(repetition - 1, item - 1);
}

// Repetition 1 is codes[0]; a repetition outside the list gives an empty string.
std::string TermFormWindow::FeedbackCode(int repetition) const {
  const auto& codes = form_.Page.echellem.ProductCodes;
  return repetition >= 1 && size_t(repetition) <= codes.size() ? codes[size_t(repetition - 1)]
                                                               : std::string();
}

// ---------------------------------------------------------------------------------
// Sections built in later steps of the page builder: until then they build nothing.

void TermFormWindow::ShowScaleResetPopup(controls::testsc* scale) {
  // popup() returns before anything is chosen, so the scale is remembered here for the Reset
  // action's handler to find later.
  scale_reset_target_ = scale;
  const QPoint at = QCursor::pos();
  const std::u16string& reset = state_.UiCaptions[23];
  popup_scale_->actions().value(0)->setText(reset.empty() ? QStringLiteral("Reset")
                                                          : QStringFromUtf16(reset));
  popup_scale_->popup(at);
}

void TermFormWindow::ShowRankPopup(QWidget* item) {
  rank_popup_item_ = item;
  const DecodedTag tag = DecodeRankingTag(controls::Tag(item));
  const auto& rankings = form_.Page.rankitem;
  // The tag's kind is the ranking's number, counted from 1. With a Count of 5 the menu offers
  // Reset and ranks 1 to 5 and hides 6 to 10; a kind outside the list gives 0, which leaves Reset
  // alone.
  const int32_t count = tag.kind >= 1 && size_t(tag.kind) <= rankings.size()
                            ? rankings[size_t(tag.kind - 1)].Count
                            : 0;
  const auto actions = popup_rank_->actions();
  for (QAction* action : actions) {
    const int rank = action->data().toInt();
    if (rank == 0) {
      const std::u16string& reset = state_.UiCaptions[23];
      action->setText(reset.empty() ? QStringLiteral("Reset") : controls::QStringFromUtf16(reset));
    } else {
      // One menu serves all ranking items, so each rank's visibility is set both ways every time;
      // a rank hidden for a short ranking must come back for a longer one.
      action->setVisible(rank <= count);
    }
  }
  popup_rank_->popup(QCursor::pos());
}

// ReorderRanking: the items go before their rank bytes change.
void TermFormWindow::FreeRankingItems(int32_t /*ranking*/) {
  rankings_->FreeItems();
}

void TermFormWindow::BuildRankingSection() {
  rankings_->Build();
  // Qt puts newly made widgets at the end of the focus chain, so the tab order is set again after
  // the items are rebuilt.
  canvas_->SetPageTabOrder();
}

void TermFormWindow::RefreshRowSummary(int32_t block, int32_t row) {
  tab_sheets_->RefreshRowSummary(block, row);
}

void TermFormWindow::RefreshProductSummary(int32_t product) {
  tab_sheets_->RefreshProductSummary(product);
}

int32_t TermFormWindow::CountCheckedOnSheet(const PageControl& box) {
  return tab_sheets_->CountChecked(box);
}

void TermFormWindow::LinkCheckedBox(PageControl& box) {
  tab_sheets_->LinkCheckedBox(box);
}

void TermFormWindow::UnlinkUncheckedBox(PageControl& box) {
  tab_sheets_->UnlinkUncheckedBox(box);
}

AttributeScaleSettings TermFormWindow::ApplyAttributeScale(int32_t attribute) {
  return AttributeScaleOf(form_.Page, attribute);
}

void TermFormWindow::FreeProfileCell(int32_t group, int32_t block) {
  profile_->FreeCell(group, block);
}

void TermFormWindow::BuildProfileCell(int32_t group, int32_t block) {
  surface_->update();
  // The cell keeps the attribute or product its button chose.
  profile_->Build(group, block);
  surface_->update();
  // The rebuilt cell has new widgets, so the page's tab order is renewed here as it is for a
  // ranking.
  canvas_->SetPageTabOrder();
}

void TermFormWindow::ProfileProductChosen(int32_t block, int32_t group, int32_t product) {
  profile_->ProductChosen(block, group, product);
}

void TermFormWindow::ShowListLetterWindow(const ListLetterWindow& window) {
  cata_->ShowListLetterWindow(window);
}

void TermFormWindow::ReleaseListPageButtons() {
  cata_->ReleaseListPageButtons();
}

}  // namespace vorn::mainform
