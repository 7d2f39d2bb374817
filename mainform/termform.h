#pragma once
// The main form's model: ttermform without widgets. It holds the page cycle driven by
// the 100 ms timer (TimerTimer), the navigation between the pages of a message, the page
// checks, the answer handlers that record into the page state, the time-intensity and
// timed-item recording, and the form's window messages (WndProc). Time is MsClock (the
// process tick source, which tests replace); the user is reached through the beep and
// message-box interface of platform/ui.h, the must-answer dialog of link/page_intake.h
// and the PageView of page_view.h.
//
// The widget layer owns a ttermform, hands it the process's shared state (which the form
// reads and writes in place of any global), implements PageView, calls TimerTimer every 100 ms,
// hands each posted message back to WndProc, and calls the handlers below from its
// widgets' events with the clicked control's PageControl record.
//
// Element numbers in the handlers (Tag index and sub) are the 1-based numbers of the
// message; the page state's vectors hold element j at j - 1.
#include <array>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "core/state.h"
#include "link/exchange.h"
#include "link/page_intake.h"
#include "mainform/control_tag.h"
#include "mainform/page_controls.h"
#include "mainform/page_view.h"

namespace vorn::mainform {

using link::PageCycle;

// Cell size of the PageGrid (81 x 27 cells) for a client area: client size div 81 (27)
// when it is larger than [SCREEN] MINWIDTH (MINHEIGHT), else the minimum div 81 (27).
struct GridCellSize {
  int16_t width = 14, height = 15;
};
GridCellSize ComputeGridCellSize(const core::TerminalSettings& settings, int32_t client_width,
                                 int32_t client_height);

// Background colour of page `page_no`: its own colour of the message when above 0, else
// the message's colour when above 0, else [COLORS] BACKGROUND (`background`).
int32_t PageColourFor(const link::PageState& page, int16_t page_no, int32_t background);

// ReadIniNumber: the main form's integer setting reader, the rule of ReadIniInt (an
// absent or empty value keeps `value`, any other sets its leading integer).
void ReadIniNumber(const std::string& section, const std::string& key, int32_t& value,
                   const std::string& ini_file);

// DecodeCharCodes: each "/" + decimal digits + "/" becomes the one character with that
// code; other text is kept.
std::u16string DecodeCharCodes(const std::u16string& text);

// "Previous page" leaving a message from its first page: every previous-page command
// button (etis kind 1) placed on page 0 or 1 is marked pressed, so that the reply tells
// the session task that the panelist went back. False when the message has none.
bool PressPreviousPageButtons(link::PageState& page);

// What the form shows once it is shown (ttermform.FormShow), for the widget layer to put
// on its caption, menus and colour.
struct FormStartup {
  std::u16string Caption;       // "Roreriri " + TerminalNumber
  bool ConnectVisible = false;  // "Connect to vorn": TerminalNumber 999 only
  std::u16string IdleText;      // Label1: "Vorn portable"
  // [UI] of ProgramDir + VORNP.INI (Windows-1252 texts).
  std::string MenuGuide, MenuOpCall, MenuNext, MenuPrevious, MenuQuit, MenuAction;
  int32_t BackgroundColour = 0;  // [COLORS] BACKGROUND
  bool ShowIdleScreen = true;    // not in HTML mode
};

class ttermform : public link::Ttermform0 {
 public:
  // `exchange`: the page exchange the form takes its pages from and replies in; its owner
  // keeps it while the form lives.
  ttermform(core::SharedState& shared, link::Exchange& exchange, PageView& view,
            MessagePoster& poster, SupervisorHooks* supervisor = nullptr);
  ~ttermform() override;
  ttermform(const ttermform&) = delete;
  ttermform& operator=(const ttermform&) = delete;

  PageView& View() { return view_; }
  link::Exchange& Exchange() { return exchange_; }

  // ---- State of the form ----
  PageControls Controls;       // the page's controls (FindControlByTag)
  uint8_t PageBuilt = 0;       // 0 while a page is being built: clicks are ignored
  uint8_t PagePainted = 0;     // cleared by BuildPage, set by every paint after it
  uint8_t SkipVerifyOnce = 0;  // the next check of state 2 is skipped
  uint8_t LayoutReady = 0;     // the cell size may be recomputed on resize
  uint8_t TextKeyboardOpen = 0, CodeKeyboardOpen = 0, NumberKeyboardOpen = 0;
  uint8_t TimerBusy = 0;        // re-entry guard of the page timer
  uint8_t ForcedPageEnd = 0;    // the forced next page left the message
  uint8_t ClickBusy = 0;        // a click is being handled
  uint8_t ClearingPage = 0;     // the page teardown runs
  uint8_t SpinUpdateGuard = 0;  // a handler writes an edit's text itself
  int16_t CurrentElement = 0;   // the element last clicked
  int16_t TiElapsedSeconds = 0;
  int32_t TiStagedTextIndex = 0;  // 0-based index of the next staged text
  int32_t PageColour = 0;         // background colour of the page being shown
  int32_t ClientHeight = 0;       // the form's client height in pixels
  // The page cycle's own values.
  double NextReplyTime = 0;           // MsClock of the next periodic intermediate reply
  int32_t TimerTickCount = 0;         // the page timer's ticks, counted on over its sleeps
  uint8_t AnswerChanged = 0;          // an answer changed since the last intermediate reply
  uint8_t PageHasPreviousButton = 0;  // the page shown has a previous-page button
  std::array<uint8_t, 10> RankRowBuffer{};
  // Window offset of the letter-indexed list (entries before the window).
  int32_t ListWindowOffset = 0;
  // The time-intensity scales of the current cell in START/STOP mode (the profile
  // builder fills it) and the scale whose recording runs.
  std::vector<ScaleControl*> TiScaleList;
  ScaleControl* CurrentTiScale = nullptr;

  // ---- Life cycle (the non-visual part of the form's events) ----
  // Both read the terminal's VORNP.INI: one that cannot be read raises EFileFault
  // (core::LoadSettingsFile), which ends the start.
  void FormCreate();
  FormStartup FormShow();
  // The client area changed: once the layout is ready the cell size follows it (not in
  // HTML mode).
  void FormResize(int32_t client_width, int32_t client_height);
  // The form goes: the exchange is shut down unless in HTML mode.
  void FormDestroy();
  // A paint of the form has ended.
  void PaintDone() { PagePainted = 1; }
  // The right mouse button on the form itself.
  void FormMouseDown(bool right_button);

  // ---- Page cycle: one tick of the 100 ms timer ----
  // An exception raised in a tick (a refused page message, a failed reply) leaves it, the
  // re-entry flag released; the caller reports it (a message box, and in web mode
  // ApplicationExceptionHandler). Ticks left out while the timer slept on the idle screen
  // count as run, so that its refresh every 100 ticks keeps its ten seconds.
  void TimerTimer();

  // When the timer must tick again, for a widget layer that lets it sleep while nothing
  // is awaited. `ticking`: every 100 ms from now on (the cycle has a step to take, a
  // message or stop signal waits in the mailbox, the page shows a time that moves or
  // records one, or waits for its paint to go on); otherwise once at `wake_at` (MsClock:
  // a minimum time or the page's time limit runs out, the idle screen's refresh), or,
  // with `wake_at` below 0, when an event changes something: the mailbox's flags or
  // what the panelist does. The supervisor exchange, which polls files, always ticks.
  struct TickOutlook {
    bool ticking = true;
    double wake_at = -1;
  };
  TickOutlook NextTick(core::SharedState& s) const;
  // The same for the form's shared state once FormCreate has set it up; ticking before.
  TickOutlook NextTick() const { return created_ ? NextTick(shared_) : TickOutlook(); }

  // ---- Window messages; an exception inside is logged and not propagated ----
  void WndProc(uint32_t message, int32_t wparam, int32_t lparam);

  // ---- Page building and clearing: the page-state steps around the view's work ----
  void BuildPage();
  void ClearPage();

  // ---- Navigation ----
  void ShowPage(int16_t page_no);
  void NextPage();
  void PreviousPage();
  void GoToPage(int16_t page_no, bool force);
  void ForceNextPage();
  void SuivanteClick() { NextPage(); }
  void PrecedClick() { PreviousPage(); }
  void Forcenextpage1Click() { ForceNextPage(); }
  void Nextpage1Click();
  void Forcenextpage2Click();
  void AppelClick();

  // ---- Page checks ----
  bool VerifyPage();
  bool MinimumTimesElapsed();
  bool CheckPageTimers();

  // ---- Answer handlers ----
  void AnswerControlClick(PageControl& sender);
  void CataMatrixBoxClick(PageControl& sender);
  void CheckTreeBoxClick(PageControl& sender);
  bool RankItemDragOver(const PageControl& source, const PageControl& target) const;
  void RankItemDragDrop(const PageControl& source, const PageControl& target);
  // A digit key (or Escape) on a ranking sample item.
  void RankItemKeyPress(const PageControl& item, char16_t key);
  // Esc on the check-box list of a matrix block: clears the row.
  bool CheckListKeyDown(PageControl& sender, int32_t key);
  // The scale popup's "Reset" and the ranking popup's "Reset", "1" .. "10" (rank 0..10).
  void Reset1Click(ScaleControl& scale);
  void Reset2Click(const PageControl& ranking_item, int32_t rank);

  // ---- Time-intensity and timed-item recording ----
  void RecordTimeIntensity(ScaleControl& scale);
  void AskRedoSkipCode(ScaleControl& scale);
  // A page built with recordings made before (shown again, or built again once they
  // ended) shows them ended, as they were left: scales ended, clocks run out, start
  // buttons and stage texts gone.
  void ShowEndedRecordings();
  void RecordTimedItemScale(ScaleControl& scale);
  // The operator code that guards Redo and Skip.
  std::string OperatorCode() const;

  // ---- The letter-indexed attribute list ----
  // Entries (1-based positions) whose text begins, upper-cased, with letter 64 + letter.
  std::vector<int32_t> ListLetterEntries(int32_t letter) const;
  // Entries one window shows: 46 - 2 x the list's row.
  int32_t ListWindowCapacity() const;

  // ---- Smaller services ----
  // The first product of the first product block with a cell on page ReplyPageNo.
  int32_t FindPlanProduct() const;
  // The handler of web mode: shows the exception (unless a page is being cleared) and
  // reports it to the event log.
  void ApplicationExceptionHandler(const std::exception& error);

 private:
  bool OnCurrentPage(uint8_t page_no) const {
    return page_no == 0 || page_no == Page.CurrentPageNo;
  }
  void DispatchMessage(uint32_t message, int32_t wparam, int32_t lparam);
  void IdleStep();
  void PageShownStep();
  void EndOfPagesStep();
  void SendIntermediateReply(int16_t page_no);
  void LeavePage();
  bool TiCellStillRecording() const;
  // The earliest MsClock time after `after` at which a visible clock's caption changes
  // (its shown seconds move on); -1 when none will.
  double NextClockChange(double after) const;
  // The delay item of a minimum-time clock (its Tag's subindex); nullptr when none.
  const link::DelayItem* DelayOf(const PageControl& clock) const;
  void SampleTimeIntensity();
  void ShowTimedItemStages();
  int16_t RecordingDuration(const ScaleControl& scale) const;
  void ShowStagedText(PageControl* label, const std::u16string& text, bool decode);
  void DropControl(PageControl* control);
  void VerifyProfileCells(bool& ok);
  // Sample n (1-based) of a scale's time-intensity buffer (which 0: values, 1: changes).
  uint8_t* TiSample(const ScaleControl& scale, int32_t n, int which = 0);
  void StoreTiSample(const ScaleControl& scale, int32_t n, uint8_t value, int which = 0);
  void FillDueSamples(const std::vector<ScaleControl*>& scales, int32_t due);
  void EndTiRecording(size_t cell);
  void SetCellClocks(int32_t block, int32_t group, double start, bool set_limit,
                     int32_t limit_seconds);
  std::u16string PresenceFailureText() const;

  void TestSampleClick(PageControl& sender, int32_t test, int32_t sample);
  void RankEditClick(PageControl& sender, int32_t ranking, int32_t rank);
  void ListBoxClick(PageControl& sender, int32_t index, int32_t sub);
  void SymbolButtonClick(PageControl& sender, int32_t button);
  void ExclusiveBoxClick(PageControl& sender, uint8_t& answer, uint8_t required, uint8_t none_value,
                         uint8_t value, const std::vector<int32_t>& others);
  void SetBoxes(int32_t tag, bool checked);
  void ListPagingClick(PageControl& sender, int32_t kind, int32_t index);
  void ShowListWindow();
  void CataBoxClick(PageControl& sender, bool from_answer_click);
  void TiStartClick(PageControl& sender, int32_t block, int32_t group);
  void TiStopClick(int32_t block, int32_t group);
  void RankChange(int32_t ranking, int32_t sample, int32_t rank);

  PageView& view_;
  MessagePoster& poster_;
  SupervisorHooks default_supervisor_;  // the hooks of a form given none: they keep nothing
  SupervisorHooks* supervisor_;
  core::SharedState& shared_;
  link::Exchange& exchange_;
  bool created_ = false;     // FormCreate has set the shared state up
  double last_tick_at_ = 0;  // MsClock of the last tick, 0 before the first
  bool shown_once_ = false;
  bool default_config_read_ = false;
};

// The page timer's interval and the tick count once `elapsed_ms` have passed since the
// tick that left `count`, as if the timer had ticked every 100 ms meanwhile; the count
// stops short of the multiple of 100 that a left-out tick would have reached, so that
// the idle screen's refresh of that tick comes with the next one.
constexpr int32_t kPageTimerMs = 100;
int32_t TickCountAfterSleep(int32_t count, double elapsed_ms);

// Runs every message the queue holds through the form's WndProc, in order (messages
// posted meanwhile included).
void DispatchPostedMessages(ttermform& form, MessageQueue& queue);

}  // namespace vorn::mainform
