#pragma once
// The terminal's main form on screen: the window of ttermform (termform.h) with its
// menus, status line and idle screen, the 100 ms page timer, the form's own window
// messages, and the page builder that lays a page's controls out on the 81 x 27 grid.
// It is the PageView of its ttermform. It owns the page canvas (page_canvas.h) that its
// page sections build on: every control they make carries its Tag (and DesignInfo) and a
// PageControl record registered in the form's Controls.
//
//   TermFormWindow window(state, exchange);  // the shared state and the page exchange,
//                                            // both from their owners
//   window.Start();   // FormCreate + FormShow; the page timer runs from now on
//
// Tests drive the timer with TimerTick() and the posted messages with DispatchPosted().
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/qt/itemdrag.h"
#include "controls/qt/rtf_label.h"
#include "controls/scale.h"
#include "core/state.h"
#include "core/terminal_settings.h"
#include "link/string_list.h"
#include "mainform/napping_rules.h"
#include "mainform/page_view.h"
#include "mainform/qt/section_requests.h"
#include "mainform/termform.h"

class QAction;
class QComboBox;
class QLineEdit;
class QMenu;

namespace vorn::controls {
class MediaPanel;
class SoundPlayer;
class testsc;
class tspin;
class tclasslabel;
class TtkCheckNode;
class TtkCheckTreeView;
}  // namespace vorn::controls

namespace vorn::mainform {

class CataSection;
class MediaSection;
class NappingSheet;
class PageCanvas;
class ProfileSection;
class RankingSection;
class ScalesAndTests;
class TabSheets;
class TextInputs;

// The form's client area: the page controls' parent. It paints the scale captions and
// turns a right click and a resize into the form's events.
class PageSurface : public QWidget {
  Q_OBJECT
 public:
  explicit PageSurface(QWidget* parent = nullptr) : QWidget(parent) {}
  std::function<void(QPainter&)> OnPaint;
  std::function<void()> OnResize;
  std::function<void()> OnPaintDone;
  std::function<void()> OnRightClick;
  // A left press on the surface itself (not on a control), at `point`.
  std::function<void(const QPoint& point)> OnLeftClick;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
};

// Posts the form's window messages: they run once control is back in the event loop
// (or when a test dispatches them).
class QueuedPoster : public MessageQueue {
 public:
  void PostMessage(uint32_t message, int32_t wparam, int32_t lparam) override {
    MessageQueue::PostMessage(message, wparam, lparam);
    if (wake) wake();
  }
  std::function<void()> wake;
};

class TermFormWindow : public QMainWindow,
                       public PageView,
                       private controls::ScaleFeedbackSource,
                       private SectionRequests {
  Q_OBJECT

 public:
  TermFormWindow(core::SharedState& state, link::Exchange& exchange, QWidget* parent = nullptr);
  ~TermFormWindow() override;

  ttermform& Form() { return form_; }
  PageSurface* Surface() const { return surface_; }
  // Whether the surface still keeps a cleared page's pixels, waiting for the next page.
  bool SurfaceHeld() const { return surface_held_.isActive(); }

  // FormCreate and FormShow of the model, with what they ask of the window; the page
  // timer starts.
  void Start();
  // One tick of the page timer and the messages it posted. An exception of the tick is
  // shown in a message box.
  virtual void TimerTick();
  void DispatchPosted();
  // The page timer runs only while the page cycle awaits something (ttermform::NextTick):
  // it ticks every 100 ms, sleeps until a time, or stops until an event. Called after
  // each tick and whenever the event loop has handled its events (before it waits), which
  // is where the mailbox's flags and the panelist's actions change what is awaited.
  virtual void ArrangeTimers();
  // For tests: the page timer waits for its next tick, and when (ms; 100 while ticking).
  bool PageTimerActive() const { return timer_.isActive(); }
  // Start has run and the window is not closing: its timers may run.
  bool TimersStarted() const { return timer_started_; }
  int PageTimerInterval() const { return timer_.interval(); }

  // Where the text items of a large-set page are painted (the surface's coordinates),
  // one rectangle per item on the current page.
  std::vector<QRect> PaintedTextRects();
  // The four sides of every box painted on the current page of a large-set page, each a
  // strip one pixel wide (the surface's coordinates).
  std::vector<QRect> PaintedBoxSides() const;

  // What the page's sections build with: the factories and the page's controls.
  // FindControlByTag on the page's widgets (the form's own components have Tag 0).
  QWidget* FindControlByTag(int32_t tag, int32_t design_info = 0) const;
  // The record of a page widget (nullptr for a widget that has none).
  PageControl* RecordOf(const QWidget* widget) const;

  // The form's components that the tests and the portable client reach.
  QLabel* IdleLabel() const { return label1_; }
  QLabel* IdlePicture() const { return image1_; }
  QLabel* StatusLine() const { return label2_; }
  controls::TlmbRTFLabel* IdleRichText() const { return rtfl_; }
  QAction* Action(const char* name) const;
  // IdleScreenMode: ' ' label and picture, 'R' READY text, 'W' WAIT text, 0 hidden.
  char IdleScreenMode() const { return idle_mode_; }
  // The idle screen in the colour the form's start gave it: a run's pages and the idle
  // screens between them take the run's own background, which outlives the run unless
  // its owner calls this once no run is left (nothing while a page is shown).
  void ShowStartColour();

  // ---- PageView ----
  bool BuildPage() override;
  void ClearPage() override;
  void ShowIdleScreen(bool show) override;
  void UpdateForm() override;
  void SetPageMenus(bool enabled, bool previous) override;
  void SetPreviousMenu(bool enabled) override;
  void RefreshClocks() override;
  void SetStatusLine(const std::u16string& text) override;
  void PauseAndRefresh(int32_t ms) override;
  void FreeRankingItems(int32_t ranking) override;
  void BuildRankingSection() override;
  void FreeProfileCell(int32_t group, int32_t block) override;
  void BuildProfileCell(int32_t group, int32_t block) override;
  void ProfileProductChosen(int32_t block, int32_t group, int32_t product) override;
  void ShowListLetterWindow(const ListLetterWindow& window) override;
  void ReleaseListPageButtons() override;
  void RefreshRowSummary(int32_t block, int32_t row) override;
  void RefreshProductSummary(int32_t product) override;
  int32_t CountCheckedOnSheet(const PageControl& box) override;
  void LinkCheckedBox(PageControl& box) override;
  void UnlinkUncheckedBox(PageControl& box) override;
  void ShowGuide() override;
  void ShowRichTextPopup(int32_t block) override;
  std::optional<std::u16string> AskOperatorCode(const std::u16string& prompt) override;
  AttributeScaleSettings ApplyAttributeScale(int32_t attribute) override;
  uint8_t AskAttributeIntensity(int32_t product, int32_t attribute) override;

  // The page's media section (its players and pictures).
  MediaSection& Media() const { return *media_; }

  // FormPaint's part on a large-set page: boxes, text items, product-information texts
  // and HTML blocks.
  void PaintPage(QPainter& painter);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // ScaleFeedbackSource over the page state.
  uint8_t FeedbackAnswer(int repetition, int item) const override;
  std::string FeedbackCode(int repetition) const override;
  // SectionRequests: each one handed to the section that builds that part of the page.
  QWidget* AddTextInput(const TextInputArgs& args) override;
  controls::testsc* AddScale(const ScaleArgs& args) override;
  void BuildBlockSheets(int32_t block, int32_t question) override;
  void BuildListSheets(int32_t product) override;
  void BuildIntensitySheets() override;
  std::optional<int32_t> PlaceIntensityProduct(int32_t product) override;
  void IdentificationChanged(QLineEdit* edit) override;

  // A cleared page's surface is painted again only once the next page is built, or once
  // surface_held_ runs out: a page that follows at once is painted once, without the idle
  // screen flashing between the two.
  void HoldSurface();
  void ReleaseSurface();
  void MakeMenus();
  void MakeIdleScreen();
  void LayOutIdleScreen();
  void RunTimer();
  // The page builder's steps, in the order the page's widgets are made.
  void BuildPageSteps();
  void BuildTextsAndCodes(const core::TerminalSettings& fonts);
  void BuildRichTexts(const core::TerminalSettings& fonts);
  void BuildSymbolLabels(const core::TerminalSettings& fonts);
  // True when a minimum time hides the page's "next" symbol buttons until it has run out.
  bool BuildChronosAndMinimumTimes();
  void BuildYesNoItems(const core::TerminalSettings& fonts);
  void BuildSymbolButtons(const core::TerminalSettings& fonts, bool min_time_hides_next);
  // PopupMenu2 on a scale ("Reset") and PopupMenu3 on a ranking item ("Reset" and the
  // ranks its ranking offers).
  void ShowScaleResetPopup(controls::testsc* scale);
  void ShowRankPopup(QWidget* item);
  // Where a box of a large-set page's placement is drawn.
  QRect PaintedBox(const link::CodeList& box, size_t placement) const;
  struct PaintedGlyph {
    QString character;
    QRect box;  // where it is drawn: its advance by the font's height
    int baseline;
  };
  std::vector<PaintedGlyph> PageTextGlyphs(int32_t column, int32_t row, const std::u16string& text,
                                           const QFont& font, int32_t size) const;
  void DrawPageText(QPainter& painter, int32_t column, int32_t row, const std::u16string& text,
                    int32_t size, uint8_t style, int32_t colour, const std::string& font_name);
  void DrawInfoText(QPainter& painter, int32_t column, int32_t row, const std::u16string& text,
                    int32_t size, uint8_t style, int32_t colour, const std::string& font_name);
  void ShowRichTextDialog(const std::u16string& caption, const link::StringList& text, int width,
                          int height);

  core::SharedState& state_;
  link::Exchange& exchange_;
  QueuedPoster poster_;
  ttermform form_{state_, exchange_, *this, poster_};
  std::unique_ptr<PageCanvas> canvas_;
  std::unique_ptr<NappingSheet> napping_;
  std::unique_ptr<RankingSection> rankings_;
  std::unique_ptr<MediaSection> media_;
  std::unique_ptr<TabSheets> tab_sheets_;
  std::unique_ptr<ProfileSection> profile_;
  std::unique_ptr<CataSection> cata_;
  std::unique_ptr<TextInputs> texts_;
  std::unique_ptr<ScalesAndTests> scales_;
  PageSurface* surface_ = nullptr;
  QLabel* label1_ = nullptr;
  QLabel* image1_ = nullptr;
  QLabel* label2_ = nullptr;
  controls::TlmbRTFLabel* rtfl_ = nullptr;
  QMenu* popup_scale_ = nullptr;
  QTimer timer_;
  // After a page is cleared, how long the surface keeps its last pixels for the next page
  // (see HoldSurface).
  QTimer surface_held_;
  bool timer_started_ = false;   // Start has run and the window is not closing
  bool timer_sleeping_ = false;  // timer_ waits for sleep_until_, not the next 100 ms
  double sleep_until_ = -1;
  char idle_mode_ = 0;
  int32_t start_colour_ = 0;  // the form's colour at its start
  bool dispatch_queued_ = false;
  QMenu* popup_rank_ = nullptr;
  QPointer<controls::testsc> scale_reset_target_;
  QPointer<QWidget> rank_popup_item_;
  std::map<size_t, QImage> html_cache_;  // HtmlBitmapCache: one picture per HTML block
};

}  // namespace vorn::mainform
