#pragma once
// The terminal's main form on screen: the window of ttermform (termform.h) with its
// menus, status line and idle screen, the 100 ms page timer, the form's own window
// messages, and the page builder that lays a page's controls out on the 81 x 27 grid.
// It is the PageView of its ttermform: every control it makes carries its Tag (and
// DesignInfo) and a PageControl record registered in the form's Controls.
//
//   TermFormWindow window(state);  // the process's shared state, from its owner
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
#include <unordered_map>
#include <vector>

#include "controls/qt/itemdrag.h"
#include "controls/qt/rtf_label.h"
#include "controls/scale.h"
#include "core/state.h"
#include "core/terminal_settings.h"
#include "link/string_list.h"
#include "mainform/napping_rules.h"
#include "mainform/page_view.h"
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

// SplitCommandLine: a "Play" text as its program part and its argument part (at most
// 255 characters each): a leading quoted program up to its closing quote, else the
// text up to the first blank or quote.
struct CommandLineParts {
  std::string program, arguments;
};
CommandLineParts SplitCommandLine(const std::string& text);

// The path of a file a page names (Windows-1252), when it exists inside the session's
// data folders: such a name becomes a control instead of a painted text.
std::optional<std::string> ExistingPageFile(const std::string& name);

// NormalizeLinkCaption: a caption as the links of tab sheets compare it: upper case,
// without the info mark (Windows-1252) and without a trailing number in parentheses.
std::u16string NormalizeLinkCaption(const std::u16string& caption, const std::string& info_mark);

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

class TermFormWindow : public QMainWindow, public PageView, private controls::ScaleFeedbackSource {
  Q_OBJECT

 public:
  explicit TermFormWindow(core::SharedState& state, QWidget* parent = nullptr);
  ~TermFormWindow() override;

  ttermform& Form() { return form_; }
  // Screen text `number` of the settings, or `fallback` when the settings leave it empty.
  std::u16string Caption(int number, const char16_t* fallback) const;
  // The mark that follows a caption with a hint.
  std::u16string InfoMark() const;
  PageSurface* Surface() const { return surface_; }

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

  // ---- Grid cursor and factories (the page builder) ----
  void SetGridCursor(int32_t column, int32_t row);
  bool GridDoubleWidth = false, GridDoubleHeight = false, GridChecked = false;
  void ClearGridSwitches() { GridDoubleWidth = GridDoubleHeight = GridChecked = false; }
  int32_t GridColumn = 0, GridRow = 0, SavedGridColumn = 0, SavedGridRow = 0;
  int32_t TabCounter = 0;
  bool MinTimeHidesNext = false;

  QLabel* AddTextItem(int32_t column, int32_t row, const std::u16string& text, int32_t kind,
                      int32_t index, int32_t sub, const core::FontRef& font);
  QWidget* AddCheckBoxControl(int32_t column, int32_t row, const std::u16string& caption,
                              int32_t kind, int32_t index, int32_t sub, int32_t design_info,
                              bool checked, const core::FontRef& font, QWidget* container,
                              const std::array<std::u16string, 4>& hints, bool radio,
                              bool full_row);
  QWidget* AddButtonControl(int32_t column, int32_t row, const std::u16string& caption,
                            int32_t kind, int32_t index, int32_t sub, int32_t design_info,
                            bool selected, const std::array<std::u16string, 4>& hints,
                            const core::FontRef& font, bool tight, bool hidden,
                            const char* class_name);
  QWidget* AddSpeedButton(int32_t column, int32_t row, const std::u16string& caption, int32_t kind,
                          int32_t index, int32_t sub, bool down, const core::FontRef& font);
  struct TextInputArgs {
    int32_t column = 0, row = 0, max_length = 0, lines = 0, mode = 0;
    bool numeric = false, no_keyboard = true;
    int32_t password = 0;
    std::u16string initial;
    int32_t kind = 0, index = 0, sub = 0, width = 0;
  };
  QWidget* AddTextInput(const TextInputArgs& args);
  struct ScaleArgs {
    int32_t column = 0, row = 0, length = 0, value = 0;
    int32_t kind = 0, index = 0, sub = 0, design_info = 0;
    int32_t scale_type = 0, category_count = 0, category_spacing = 0, anchor_inset = 0;
    uint8_t* answer = nullptr;
    uint8_t* high = nullptr;
    int32_t product = 0, attribute = 0, reference = 0, start = 0;
    int32_t short_ticks = 0, ticks = 0, number_place = 0, first_number = 0, last_number = 0;
    std::u16string upper, lower, attribute_caption;
    int32_t feedback_mode = 0, feedback_place = 0;
    std::string zones;
    int32_t feedback_round = 0, feedback_item = 0;
    QWidget* container = nullptr;
  };
  controls::testsc* AddScaleControl(const ScaleArgs& args);
  QLabel* AddLabelControl(int32_t column, int32_t row, const std::u16string& caption, int32_t kind,
                          int32_t index, int32_t sub, int32_t design_info,
                          const std::array<std::u16string, 4>& hints, const core::FontRef& font,
                          bool right_aligned);
  QWidget* AddChronoLabel(int32_t column, int32_t row, double start_time);
  QWidget* AddMinTimeLabel(int32_t column, int32_t row, int32_t delay, int32_t kind, int32_t index,
                           int32_t sub, bool counting);
  QWidget* AddCounterControl(int32_t column, int32_t row, int32_t width, int32_t limit,
                             int32_t kind, int32_t index, int32_t sub);
  QWidget* AddRankingItem(int32_t column, int32_t row, const std::u16string& caption,
                          int32_t ranking, int32_t sample, int32_t rank);

  // Files of the page: product-information files and media items.
  void BuildMediaItems();
  // PlayMediaClick: the "Play" button with this Tag plays its sound or opens its file.
  void PlayMediaClick(int32_t tag);
  // Opens a file with the desktop's program for it (xdg-open); tests replace it.
  std::function<void(const QString& file, const QStringList& arguments)> media_opener;
  // The player of the "Play" buttons' sounds (none before the first).
  controls::SoundPlayer* SoundPlayer() const { return sound_; }

  // Hierarchies on nested tab sheets.
  struct TabSheetItems {
    int32_t kind = 0;
    bool normalise = false;   // link captions through NormalizeLinkCaption
    int32_t height_rows = 0;  // 0: down to row 23
    std::vector<std::u16string> names, paths;
    std::vector<std::array<std::u16string, 4>> hints;
    std::vector<bool> checked;
    std::vector<int32_t> index, sub, design;
    // The summary panel of the checked items: block (or 0 for a product) and row.
    bool summary = false;
    int32_t summary_block = 0, summary_row = 0;
  };
  void BuildTabSheets(const TabSheetItems& items, int32_t row);
  // A summary panel of checked items, found again by (block, row) or (0, product).
  void AddSummaryPanel(QWidget* parent, const QRect& rect, int32_t block, int32_t row);
  void BuildCataTabSheets(int32_t block, int32_t question);
  void BuildListTabSheets(int32_t product);
  void BuildIntensityTabSheets();

  // The napping sheet.
  void BuildNappingSheet();
  void BuildNappingButtons(QWidget* buttons, bool square);
  void BuildNappingAxisBands(QWidget* sheet);
  void BuildNappingProducts(QWidget* box, const controls::DragHandlers& handlers, int32_t n,
                            int32_t label_width, const core::TerminalSettings& settings);
  void PutPlacedProductsOnTheSheet();
  void LayoutProductBox(bool at_build);
  void StackProducts();
  void ArrangeGroupColumns();
  void UpdateProductHint(int32_t product);
  void ShowNappingPlane();
  void SelectPlane(NappingPlaneAxes plane);
  void ChooseProductGroup(int32_t product, int32_t group);
  bool NappingDragOver(QWidget* target, QWidget* source) const;
  void NappingDragDrop(QWidget* target, QWidget* source, QPoint pos);
  controls::tclasslabel* NappingProduct(int32_t product) const;
  NappingPlaneAxes CurrentNappingPlane() const { return napping_.plane; }

  // Check trees and tables of check-all-that-apply questions; the attribute-intensity
  // section's trees.
  controls::TtkCheckTreeView* AddCheckTree(int32_t row, int32_t max_check);
  void BuildCataCheckTree(int32_t block, int32_t question);
  void BuildCataTable(int32_t block, int32_t question);
  void BuildIntensitySection();
  std::optional<int32_t> PlaceIntensityProduct(int32_t product);
  void InitIntensityNode(controls::TtkCheckNode& node, int32_t product, int32_t attribute,
                         int32_t node_limit);

  // Check-all-that-apply blocks and the attribute list.
  void BuildCataBlocks();
  void BuildChoiceList();
  QComboBox* AddComboBox(int32_t left, int32_t top, int32_t tag, int32_t design_info,
                         const std::vector<std::u16string>& items);
  QWidget* AddRtfLabel(int32_t column, int32_t row, int32_t extra_top, const link::StringList& text,
                       const std::u16string& hint, QWidget* container, int32_t width,
                       int32_t height);

  // BuildProfileSection: every cell of the page (both 0) or the one cell.
  void BuildProfileSection(int32_t group, int32_t block);
  // A cell of the profile section: its block and group, its place in the cell arrays,
  // its first grid row and the products and attributes it shows.
  struct ProfileCellPlace {
    int32_t block = 0, group = 0;
    size_t index = 0;
    int32_t row = 0;
    int32_t first_product = 0, products = 0;
    int32_t first_attribute = 0, attributes = 0;
  };
  void BuildTimedCellControls(const ProfileCellPlace& cell, const core::TerminalSettings& settings);
  void AddProfileGroupTitle(const ProfileCellPlace& cell, const core::TerminalSettings& settings);
  void BuildProfileCellByProduct(const ProfileCellPlace& cell,
                                 const core::TerminalSettings& settings);
  void BuildProfileCellByAttribute(const ProfileCellPlace& cell,
                                   const core::TerminalSettings& settings);
  controls::testsc* AddProfileScale(int32_t column, int32_t row, int32_t block, int32_t group,
                                    int32_t sub, int32_t product, int32_t attribute);

  // ShowRtfBlock (not for HTML blocks, which the paint draws) and AddRtfTextLabel.
  QWidget* ShowRtfBlock(int32_t first_column, int32_t first_row, int32_t last_column,
                        int32_t last_row, bool transparent, const link::StringList& text,
                        int32_t extra_top);
  QWidget* AddRtfTextLabel(int32_t first_column, int32_t first_row, int32_t last_column,
                           int32_t last_row, bool transparent, const link::StringList& text,
                           int32_t extra_top, const std::u16string& hint, int32_t kind,
                           int32_t index, int32_t sub, int32_t design_info);
  // FormPaint's part on a large-set page: boxes, text items, product-information texts
  // and HTML blocks.
  void PaintPage(QPainter& painter);

  // SetPageTabOrder: the page's windowed controls tabbed in reading order, the first
  // one focused (only with [CONTROLS] FOCUS on).
  void SetPageTabOrder();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  // ScaleFeedbackSource over the page state.
  uint8_t FeedbackAnswer(int repetition, int item) const override;
  std::string FeedbackCode(int repetition) const override;

  void MakeMenus();
  void MakeIdleScreen();
  void LayOutIdleScreen();
  void RunTimer();
  // The page builder's steps, in the order the page's widgets are made.
  void BuildPageSteps();
  void BuildTextsAndCodes(const core::TerminalSettings& fonts);
  void BuildRichTexts(const core::TerminalSettings& fonts);
  void BuildSymbolLabels(const core::TerminalSettings& fonts);
  void BuildChronosAndMinimumTimes();
  void BuildTextInputs(const core::TerminalSettings& fonts);
  void BuildYesNoItems(const core::TerminalSettings& fonts);
  void BuildTimedScales();
  void BuildSymbolButtons(const core::TerminalSettings& fonts);
  void BuildScalesAndTests();
  void BuildRoundRobin();
  // Registers a new page widget: its Tag, DesignInfo, record and the record's removal
  // when the widget goes.
  PageControl& Register(QWidget* widget, ControlClass control_class, int32_t tag,
                        int32_t design_info = 0);
  void Adopt(QWidget* widget, std::unique_ptr<PageControl> record);
  void Forget(QObject* widget);
  // The record's click from a widget event, guarded.
  void Clicked(QWidget* widget, void (ttermform::*handler)(PageControl&));
  QFont CellFont(int height, int width) const;
  void PlaceFont(QWidget* widget, const core::FontRef& font, int height, int width);
  void FreeByTag(const std::function<bool(int32_t tag, int32_t design_info)>& which);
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
  void EditComment(controls::TlmbRTFLabel* label);
  void IdentificationChange(QLineEdit* edit);
  static bool IsNappingItem(const QWidget* widget);
  void PlaceNappingProduct(int32_t product, int32_t x, int32_t y, bool on_item);
  void JoinNearestGroup(int32_t product, int32_t x);
  void ProductRightClick(controls::tclasslabel* item);
  void EditProductName(int32_t product);
  void ShowGroupsDialog();
  void NewMark();
  void AxisLabelClick(int32_t tag);
  QWidget* AddPlayButton(const QRect& rect, const QString& caption, int32_t tag, bool plays);
  QWidget* AddPicture(const std::string& path, int32_t left, int32_t top, int32_t width,
                      int32_t height, uint8_t fit);
  controls::MediaPanel* AddMediaPlayer(const std::string& path, const QRect& buttons,
                                       bool buttons_shown, const QRect& picture, bool play_now);
  QWidget* AddFlashPlaceholder(const std::string& path, const QRect& rect);
  void PlaceListWindow(const ListLetterWindow& window);
  void BuildRankings();
  void NumericScaleChange(controls::tspin* edit);

  core::SharedState& state_;
  QueuedPoster poster_;
  ttermform form_{*this, poster_};
  PageSurface* surface_ = nullptr;
  QLabel* label1_ = nullptr;
  QLabel* image1_ = nullptr;
  QLabel* label2_ = nullptr;
  controls::TlmbRTFLabel* rtfl_ = nullptr;
  QMenu* popup_scale_ = nullptr;
  QTimer timer_;
  bool timer_started_ = false;   // Start has run and the window is not closing
  bool timer_sleeping_ = false;  // timer_ waits for sleep_until_, not the next 100 ms
  double sleep_until_ = -1;
  char idle_mode_ = 0;
  bool dispatch_queued_ = false;
  QMenu* popup_rank_ = nullptr;
  QPointer<controls::testsc> scale_reset_target_;
  QPointer<QWidget> rank_popup_item_;
  QPointer<QDialog> comment_dialog_;
  std::map<size_t, QImage> html_cache_;
  AttributeScaleSettings current_scale_;  // ApplyAttributeScale's last settings
  struct TabSheetNode {
    std::u16string caption;
    int parent = -1;
    std::vector<int> children, items;
    std::vector<QWidget*> boxes;
    QWidget* box = nullptr;
    QWidget* tabs = nullptr;
  };
  struct TabSheetTree {
    std::vector<TabSheetNode> nodes;
    std::map<const QWidget*, int> node_of_box;
    bool link_by_normalised = false;
  };
  std::pair<TabSheetTree*, int> SheetOf(const QWidget* box) const;
  QWidget* GeneralTermOf(const QWidget* box) const;
  std::vector<QWidget*> PreciseTermsOf(const QWidget* box) const;
  std::vector<std::shared_ptr<TabSheetTree>> tab_sheets_;
  std::map<QWidget*, int> link_counters_;
  std::map<std::pair<int32_t, int32_t>, QPointer<QLabel>> summaries_;
  struct NappingState {
    QPointer<QWidget> sheet, box;
    int32_t axes = 0, label_width = 4;
    NappingPlaneAxes plane;
    QSize picture_size{50, 50};
    std::map<int32_t, QPointer<QLabel>> labels;  // the band labels by their Tag, negated
    QPointer<QWidget> mark;                      // the mark under the popup
    QPointer<QMenu> group_menu;
  } napping_;  //
               // HtmlBitmapCache: one picture per HTML block
  QPointer<controls::tspin> current_number_edit_;
  controls::SoundPlayer* sound_ = nullptr;
  std::unordered_map<const QObject*, std::unique_ptr<PageControl>> records_;
};

}  // namespace vorn::mainform
