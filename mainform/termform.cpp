/*
 * Drives a terminal page from its arrival to the reply. TimerTimer takes one step per tick
 * according to PageCycleState(): idle waits for a message and builds its page, the shown page
 * watches stop signals, replies and deadlines, the end of pages checks the answers, and two more
 * ticks begin and send the reply. Menus and posted messages move between pages in the meantime
 * through ShowPage, which clears and rebuilds. Page holds the data and the view draws it, while
 * SkipVerifyOnce and ForcedPageEnd carry a navigation decision over to the step that checks the
 * end.
 */
#include "mainform/termform.h"

#include <algorithm>
#include <cmath>

#include "core/datetime.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/state.h"
#include "link/exchange.h"
#include "link/mailbox.h"
#include "link/presence.h"
#include "mainform/page_reply.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/ini.h"
#include "platform/ui.h"

namespace vorn::mainform {
namespace {

std::u16string Utf16(const std::string& text) {
  return platform::Cp1252ToUtf16(text);
}

}  // namespace

// The window is divided into 81 columns and 27 rows, and the remainder stays unused: 1024 by 768
// gives cells of 12 by 28. A side no larger than its configured minimum is computed from that
// minimum, so cells stop shrinking with the window.
GridCellSize ComputeGridCellSize(const core::TerminalSettings& settings, int32_t client_width,
                                 int32_t client_height) {
  GridCellSize size;
  size.width =
      int16_t(client_width > settings.MinWidth ? client_width / 81 : settings.MinWidth / 81);
  size.height =
      int16_t(client_height > settings.MinHeight ? client_height / 27 : settings.MinHeight / 27);
  return size;
}

// The page's own colour comes first, then the message's, then the background. A colour of 0 or
// less counts as not set, and a page number outside the table goes straight to the message's
// colour.
int32_t PageColourFor(const link::PageState& page, int16_t page_no, int32_t background) {
  if (page_no >= 1 && page_no <= link::kPageColourCount &&
      page.PageColours[size_t(page_no - 1)] > 0) {
    return page.PageColours[size_t(page_no - 1)];
  }
  if (page.MessageColour > 0) return page.MessageColour;
  return background;
}

// Replaces a decimal code between two slashes by its character: "a/66/c" becomes "aBc". Anything
// else is copied as it stands, such as "1/2", which has no closing slash, or "//", which has no
// digits.
std::u16string DecodeCharCodes(const std::u16string& text) {
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == u'/') {
      size_t j = i + 1;
      uint32_t code = 0;
      while (j < text.size() && text[j] >= u'0' && text[j] <= u'9') {
        // Capped at each digit, so a long run of digits cannot overflow: the largest value before
        // the cap is 65535 * 10 + 9.
        code = std::min<uint32_t>(code * 10 + uint32_t(text[j] - u'0'), 0xFFFF);
        ++j;
      }
      if (j > i + 1 && j < text.size() && text[j] == u'/') {
        out += char16_t(code);
        // The closing slash is used up and cannot open another code: in "/65/66/" only the first
        // is decoded, giving "A66/".
        i = j + 1;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

ttermform::ttermform(core::SharedState& shared, link::Exchange& exchange, PageView& view,
                     MessagePoster& poster, SupervisorHooks* supervisor)
    : view_(view),
      poster_(poster),
      supervisor_(supervisor ? supervisor : &default_supervisor_),
      shared_(shared),
      exchange_(exchange) {
  // A control can be removed while the time-intensity list still points to it; this hook takes it
  // out of there first.
  Controls.OnRemove = [this](PageControl* control) { DropControl(control); };
}

ttermform::~ttermform() {
  // The hook captures this. Cutting it keeps a removal during the destruction of the members from
  // reaching a TiScaleList that no longer exists.
  Controls.OnRemove = nullptr;
}

void ttermform::DropControl(PageControl* control) {
  TiScaleList.erase(std::remove(TiScaleList.begin(), TiScaleList.end(), control),
                    TiScaleList.end());
  // The current scale is a second pointer to a control of the list and would otherwise dangle.
  if (CurrentTiScale == control) CurrentTiScale = nullptr;
}

// ---------------------------------------------------------------------------------
// Life cycle

void ttermform::FormCreate() {
  core::WriteDebugLog("creation main");
  core::SharedState& s = shared_;
  created_ = true;
  s.TerminalStartTime = core::EncodeDateTime(platform::CurrentWallClock().Now());
  SpinUpdateGuard = 0;
  TiStagedTextIndex = 0;
  ForcedPageEnd = 0;
  link::InitExchangeState(exchange_);
  core::WriteDebugLog("fin spinit");
  core::WriteDebugLog("fin create");
}

void ReadIniNumber(const std::string& section, const std::string& key, int32_t& value,
                   const std::string& ini_file) {
  core::ReadIniInt(section, key, value, ini_file);
}

FormStartup ttermform::FormShow() {
  auto& s = shared_;
  core::ReadTerminalIni("", 0);
  core::WriteDebugLog("demarrage");
  TextKeyboardOpen = CodeKeyboardOpen = NumberKeyboardOpen = 0;
  ClearingPage = 0;
  HtmlMode = 0;
  FormStartup startup;
  startup.Caption = u"Roreriri " + Utf16(std::to_string(s.TerminalNumber));
  startup.ConnectVisible = s.TerminalNumber == 999;
  startup.IdleText = u"Vorn portable";
  startup.BackgroundColour = s.Settings.ColorBackground;
  // A later showing reads the settings again and returns the caption and colours, but leaves the
  // page, the mailbox and the menu texts alone. What follows runs once in the life of the form.
  if (shown_once_) {
    startup.ShowIdleScreen = false;
    return startup;
  }
  shown_once_ = true;

  // From here on FormResize updates the cell size. Earlier resizes only stored the client size,
  // which the next line now uses.
  LayoutReady = 1;
  GridCellSize cell = ComputeGridCellSize(s.Settings, ClientWidth, ClientHeight);
  Page.CellWidth = cell.width;
  Page.CellHeight = cell.height;
  core::WriteDebugLog("etape 1");
  Page.CurrentPageNo = 1;
  exchange_.Mailbox.Restart();
  core::WriteDebugLog("avant initialisation gene");
  link::ResetPageIntake(s, exchange_, *this);
  core::WriteDebugLog("apr\xE8s initialisation gene");

  const platform::ProfileFile ini(core::LoadSettingsFile(s.ProgramDir + "VORNP.INI"));
  startup.MenuGuide = ini.GetString("UI", "GUIDE", "&Guide");
  startup.MenuOpCall = ini.GetString("UI", "OPCALL", "&Operator call");
  startup.MenuNext = ini.GetString("UI", "NEXT", "&Next page");
  startup.MenuPrevious = ini.GetString("UI", "PREVIOUS", "&Previous page");
  startup.MenuQuit = ini.GetString("UI", "QUIT", "&Quit");
  startup.MenuAction = ini.GetString("UI", "ACTION", "&Action");
  s.Settings.PlaySoundCaption = ini.GetString("UI", "PLAYSOUND", "Play").substr(0, 40);
  // The two switches have opposite defaults: the right click stays on unless the value is exactly
  // "0", and the media player stays off unless it is exactly "1".
  s.Settings.RightClick = ini.GetString("UI", "RIGHTCLICK", "1") == "0" ? 0 : 1;
  s.ShowMediaPlayer = ini.GetString("UI", "SHOWMEDIAPLAYER", "0") == "1" ? 1 : 0;
  // The colour is handed to the form a second time because VORNP.INI can replace the one read at
  // the top.
  int32_t background = s.Settings.ColorBackground;
  core::ReadIniInt("COLORS", "BACKGROUND", background, ini);
  s.Settings.ColorBackground = background;
  startup.BackgroundColour = background;

  // The time-intensity buffers start empty.
  for (auto& table : Page.TiSampleBuffers) table.clear();
  // The supervisor exchange's checks and stale files (nothing switches it on here).
  if (!link::StartExchangeAtFormShow(s)) return startup;
  // An empty status line means the presence report was written. On failure the line shows the path
  // that was tried.
  view_.SetStatusLine(supervisor_->WritePresenceReport() ? u"" : PresenceFailureText());
  core::WriteDebugLog("affichage ent\xEAte");
  startup.ShowIdleScreen = !HtmlMode;
  if (startup.ShowIdleScreen) view_.ShowIdleScreen(true);
  return startup;
}

std::u16string ttermform::PresenceFailureText() const {
  const auto& s = shared_;
  // The directory is joined without a separator and must bring its own: "X/" and terminal 12 give
  // "X/12.prs".
  return Utf16("Attempting to create " + s.ExchangeDir + std::to_string(s.TerminalNumber) + ".prs");
}

void ttermform::FormResize(int32_t client_width, int32_t client_height) {
  ClientWidth = client_width;
  ClientHeight = client_height;
  // The client size is kept even when the layout is not ready. BuildPage clears LayoutReady, so a
  // resize in the middle of a build does not change the cells under half the elements, and the
  // next build picks up the new size.
  if (!LayoutReady || HtmlMode) return;
  GridCellSize cell = ComputeGridCellSize(shared_.Settings, ClientWidth, ClientHeight);
  Page.CellWidth = cell.width;
  Page.CellHeight = cell.height;
}

void ttermform::FormDestroy() {
  // The exchange's own shutdown: the presence file goes with the buffer in folder mode.
  if (!HtmlMode) link::ShutdownExchange(shared_, exchange_);
}

void ttermform::FormMouseDown(bool right_button) {
  // With the setting on, a right click is the next-page command, but only while a page is shown;
  // in any other state it does nothing.
  if (right_button && shared_.Settings.RightClick && PageCycleState() == PageCycle::kPageShown)
    SuivanteClick();
}

void ttermform::ApplicationExceptionHandler(const std::exception& error) {
  // Errors raised while ClearPage runs are dropped without a message or a log entry.
  if (ClearingPage) return;
  platform::CurrentUserInterface().ShowMessage(platform::MessageKind::kError,
                                               platform::MessageButtons::kOk, error.what(), "");
  core::ReportEventLog(error.what());
}

int32_t ttermform::FindPlanProduct() const {
  return link::FindPlanProduct(Page);
}

// ---------------------------------------------------------------------------------
// Window messages

void ttermform::WndProc(uint32_t message, int32_t wparam, int32_t lparam) {
  // An exception ends only the message that raised it. It is logged with its parameters, and
  // DispatchPostedMessages goes on with the next one.
  try {
    DispatchMessage(message, wparam, lparam);
  } catch (const std::exception& e) {
    core::WriteDebugLog("Exception sur message msg= " + std::to_string(message) +
                        " wp= " + std::to_string(wparam) + " lp= " + std::to_string(lparam) +
                        " : " + e.what());
  }
}

void ttermform::DispatchMessage(uint32_t message, int32_t wparam, int32_t lparam) {
  switch (message) {
    case WM_RANKCHANGED: {
      // The ranking number counts from 1. A number outside the list is dropped before any widget
      // is freed.
      if (wparam < 1 || size_t(wparam) > Page.rankitem.size()) return;
      view_.FreeRankingItems(wparam);
      auto& ranking = Page.rankitem[size_t(wparam - 1)];
      // Copies as many ranks as both rows hold, so a shorter buffer leaves the remaining ranks
      // unchanged. The whole section is then rebuilt from this data.
      for (size_t j = 0; j < ranking.Ranks.size() && j < RankRowBuffer.size(); ++j) {
        ranking.Ranks[j] = RankRowBuffer[j];
      }
      view_.BuildRankingSection();
      return;
    }
    case WM_NEXTPAGE:
      NextPage();
      return;
    case WM_PREVPAGE:
      PreviousPage();
      return;
    case WM_GOTOPAGE:
      // A non-zero lparam forces the move, which skips VerifyPage but not the minimum times.
      GoToPage(int16_t(wparam), lparam != 0);
      return;
    case WM_PROFILECELL: {
      // The low 16 bits carry the group and the high ones the block, both counted from 1:
      // 0x00020003 is group 3 of block 2.
      int32_t group = lparam & 0xFFFF;
      int32_t block = lparam >> 16;
      view_.FreeProfileCell(group, block);
      // Only a wparam of 1 flips the cell between 'P' and 'A'; other values just rebuild it. With
      // 4 groups, group 3 of block 2 is cell (2 - 1) * 4 + 3 - 1 = 6. An index below 0 turns into
      // a huge size_t and fails the bounds test.
      if (wparam == 1 && Page.ScaleBlockCount > 0) {
        auto& e = Page.echellem;
        size_t c = size_t((block - 1) * e.GroupCount + group - 1);
        if (c < e.CellMode.size()) e.CellMode[c] = e.CellMode[c] == 'P' ? 'A' : 'P';
      }
      view_.BuildProfileCell(group, block);
      return;
    }
    case WM_SHOWPAGEAGAIN:
      // The page number does not change, so ShowPage rebuilds without sending an intermediate
      // reply.
      ShowPage(Page.CurrentPageNo);
      return;
    default:
      return;
  }
}

void DispatchPostedMessages(ttermform& form, MessageQueue& queue) {
  PostedMessage m;
  while (queue.TakeNext(m)) form.WndProc(m.message, m.wparam, m.lparam);
}

// ---------------------------------------------------------------------------------
// Building and clearing

void ttermform::BuildPage() {
  auto& s = shared_;
  // PageShownStep waits for this flag before it moves an OrcSession page on by itself.
  PagePainted = 0;
  PageColour = PageColourFor(Page, Page.CurrentPageNo, s.Settings.ColorBackground);
  // Computed again because a resize that came while the layout was not ready did not reach the
  // cells.
  if (!HtmlMode) {
    GridCellSize cell = ComputeGridCellSize(s.Settings, ClientWidth, ClientHeight);
    Page.CellWidth = cell.width;
    Page.CellHeight = cell.height;
  }
  core::WriteDebugLog("Ys=" + std::to_string(Page.CellHeight));
  TiStagedTextIndex = 0;
  SkipVerifyOnce = 0;
  LayoutReady = 0;
  // The page's command buttons start released; a previous-page button enables the menu.
  PageHasPreviousButton = 0;
  for (auto& button : Page.etis) {
    for (uint8_t page_no : button.PlacePage) {
      if (!OnCurrentPage(page_no)) continue;
      // Push buttons lose their answer each time their page is built, so a press from an earlier
      // visit is not sent again. Other kinds keep theirs.
      if (core::IsPushButton(button.Kind)) button.Answer = 0;
      if (button.Kind == core::SymbolButtonKind::kPreviousPage) PageHasPreviousButton = 1;
    }
  }
  // A build that stopped at a failing element leaves the layout not ready.
  if (view_.BuildPage()) LayoutReady = 1;
  ShowEndedRecordings();
}

void ttermform::ClearPage() {
  core::WriteDebugLog("lib\xE9ration composants");
  ClearingPage = 1;
  // The destructor lowers the flag on every way out. A flag left up would silence
  // ApplicationExceptionHandler for good.
  struct Release {
    uint8_t& flag;
    ~Release() { flag = 0; }
  } release{ClearingPage};
  // Emptied before the controls are destroyed, so no entry outlives its control even if the
  // teardown stops halfway.
  TiScaleList.clear();
  CurrentTiScale = nullptr;
  try {
    view_.ClearPage();
    // Whatever the view left registered is no longer a page control.
    Controls.Clear();
  } catch (const std::exception&) {
    // The teardown swallows every failure.
  }
  SkipVerifyOnce = 0;
}

// ---------------------------------------------------------------------------------
// Page cycle

void ttermform::TimerTimer() {
  // A step can open a message box whose event loop delivers further ticks. They return here
  // instead of running the page cycle inside itself.
  if (TimerBusy) return;
  TimerBusy = 1;
  struct Release {
    uint8_t& flag;
    ~Release() { flag = 0; }
  } release{TimerBusy};
  auto& s = shared_;
  const double now = core::MsClock();
  // While idle the count is corrected by the milliseconds since the last tick, since IdleStep does
  // part of its work at multiples of 100. The first tick has no earlier time to measure from.
  if (PageCycleState() == PageCycle::kIdle && last_tick_at_ > 0) {
    TimerTickCount = TickCountAfterSleep(TimerTickCount, now - last_tick_at_);
  }
  // The clocks every second tick, and at any tick after a clock's caption changed: a
  // timer that sleeps between two changes wakes for it on a tick of either count.
  const double changed = NextClockChange(last_tick_at_);
  // Stored only after NextClockChange has looked from the previous tick; otherwise a change
  // between the two ticks would be missed.
  last_tick_at_ = now;
  if (TimerTickCount % 2 == 0 || (changed >= 0 && changed <= now)) view_.RefreshClocks();
  if (TimerTickCount % 2 == 0 && PageCycleState() == PageCycle::kPageShown) {
    SampleTimeIntensity();
    ShowTimedItemStages();
  }
  // Raised before the step runs, so the parity tests above and IdleStep see different numbers: a
  // tick that starts at 99 refreshes nothing by parity, yet IdleStep sees 100.
  ++TimerTickCount;
  // One state is handled per tick, and a state set by a step waits for the next one. kChecking has
  // no case because it lasts only within EndOfPagesStep.
  switch (PageCycleState()) {
    case PageCycle::kIdle:
      IdleStep();
      break;
    case PageCycle::kPageShown:
      PageShownStep();
      break;
    case PageCycle::kEndOfPages:
      EndOfPagesStep();
      break;
    case PageCycle::kAccepted:
      // A stop at this point or in the next state drops the reply: the cycle returns to idle and
      // the answers are not sent.
      if (link::PollStopSignal(s, exchange_)) {
        MovePageCycle(PageCycle::kIdle);
      } else {
        link::BeginReply(s, exchange_);
        MovePageCycle(PageCycle::kReplying);
      }
      break;
    case PageCycle::kReplying:
      if (link::PollStopSignal(s, exchange_)) {
        MovePageCycle(PageCycle::kIdle);
      } else {
        SendPageAnswers(s, exchange_, *this, Page.CurrentPageNo, link::ReplyKind::kAnswer);
        // Set between sending and handing over. If HandOverReply throws, the next tick starts from
        // idle and does not send the answers a second time.
        MovePageCycle(PageCycle::kIdle);
        link::HandOverReply(s, exchange_);
      }
      break;
    default:
      break;
  }
}

void ttermform::IdleStep() {
  auto& s = shared_;
  // Done before looking for a message, so a stop left from the previous page is not taken for one
  // that concerns the new page.
  link::ClearStopSignal(s, exchange_);
  if (TimerTickCount % 100 == 0) {
    // The default configuration is loaded at most once, only for a supervisor transport and only
    // when no root directory was given. The flag goes up before the call, so a failing load is not
    // repeated.
    if (core::SupervisorTransport(link::ExchangeKind(exchange_)) && !s.RootDirGiven &&
        !default_config_read_) {
      default_config_read_ = true;
      supervisor_->LoadDefaultConfig(*this);
    }
    view_.SetStatusLine(supervisor_->WritePresenceReport() ? u"" : PresenceFailureText());
    view_.ShowIdleScreen(true);
  }
  if (link::PollIncomingMessage(s, exchange_)) {
    core::WriteDebugLog(
        "entr\xE9"
        "e");
    // A refused message leaves the form idle: its sender reports it.
    if (link::ReceivePageMessage(s, exchange_, *this) == link::ReceiveResult::kRefused) return;
    // The state changes even if no page gets built. When a stop has already come, the next tick
    // finds it in PageShownStep and leaves from there.
    MovePageCycle(PageCycle::kPageShown);
    if (!link::PollStopSignal(s, exchange_) && !s.TextsOnlyMessage) {
      PageBuilt = 0;
      BuildPage();
      PageShownTick = int32_t(platform::CurrentTickSource().Ticks());
      Page.ReplyPageNo = Page.CurrentPageNo;
      supervisor_->WriteProgressFile();
      PageBuilt = 1;
      // Counted from the end of the build, so a slow build does not shorten the first interval.
      NextReplyTime = core::MsClock() + s.ReplyInterval;
      view_.SetPageMenus(true, PageHasPreviousButton != 0);
    }
    view_.UpdateForm();
  } else if (link::PollStopSignal(s, exchange_)) {
    view_.SetPageMenus(false, false);
  }
}

void ttermform::SendIntermediateReply(int16_t page_no) {
  // Begin, send and end form one complete reply without touching the page cycle, so the page stays
  // open for answers.
  link::BeginReply(shared_, exchange_);
  SendPageAnswers(shared_, exchange_, *this, page_no, link::ReplyKind::kIntermediate);
  link::EndIntermediateReply(shared_, exchange_);
}

void ttermform::LeavePage() {
  // The way out on a stop signal: it sends nothing itself, so a caller that owes an intermediate
  // reply must send it first.
  view_.SetPageMenus(false, false);
  ClearPage();
  MovePageCycle(PageCycle::kIdle);
}

void ttermform::PageShownStep() {
  auto& s = shared_;
  // A stop is held back while a time-intensity cell of this page is recording. It is tested again
  // on later ticks, and the page goes once the recording time is over.
  if (link::PollStopSignal(s, exchange_) && !TiCellStillRecording()) {
    if (s.TerminalNumber > 0 && s.ReplyMode == core::IntermediateReplyMode::kOnPageChange)
      SendIntermediateReply(Page.CurrentPageNo);
    LeavePage();
    return;
  }
  if (s.TerminalNumber > 0 && s.ReplyMode == core::IntermediateReplyMode::kPeriodic &&
      core::MsClock() > NextReplyTime) {
    SendIntermediateReply(Page.CurrentPageNo);
    // The next interval starts after the sending, so a slow reply does not make the following one
    // due at once.
    NextReplyTime = core::MsClock() + s.ReplyInterval;
  }
  if (s.TerminalNumber > 0 && s.ReplyMode == core::IntermediateReplyMode::kOnAnswerChange &&
      AnswerChanged) {
    SendIntermediateReply(Page.CurrentPageNo);
    AnswerChanged = 0;
  }
  if (Page.OrcSession && PagePainted) SuivanteClick();
  // The state is tested again because SuivanteClick above may already have left the page.
  if (PageCycleState() == PageCycle::kPageShown && !TextKeyboardOpen && !CodeKeyboardOpen &&
      !NumberKeyboardOpen && Page.AutoAdvance && core::MsClock() > Page.PageDeadline) {
    // The deadline ends the whole page set, so each remaining page has to pass. CurrentPageNo is
    // moved along for VerifyPage: from page 2 of 4 it checks 2, 3 and 4 and stops at 5. If one
    // fails, AutoAdvance stays on and the check runs again on the next tick.
    const int16_t shown = Page.CurrentPageNo;
    bool all_passed = true;
    do {
      if (!VerifyPage()) {
        all_passed = false;
        break;
      }
      ++Page.CurrentPageNo;
    } while (Page.CurrentPageNo <= Page.LastPageNo);
    if (all_passed) {
      MovePageCycle(PageCycle::kEndOfPages);
      Page.AutoAdvance = 0;
    }
    // No page was built during the walk, so the number must return to the page that is on the
    // screen.
    Page.CurrentPageNo = shown;
  }
  if (CheckPageTimers()) SuivanteClick();
}

bool ttermform::TiCellStillRecording() const {
  if (Page.ScaleBlockCount == 0 || !core::IsTimeIntensity(Page.echellem.ScaleType)) return false;
  const auto& e = Page.echellem;
  const auto& t = Page.ptim;
  const double now = core::MsClock();
  for (int32_t p = 1; p <= e.BlockCount; ++p) {
    for (int32_t a = 1; a <= e.GroupCount; ++a) {
      // Cells are stored block after block, the same layout WM_PROFILECELL uses. Cells missing
      // from either table are skipped.
      size_t c = size_t((p - 1) * e.GroupCount + a - 1);
      if (c >= e.CellPage.size() || c >= t.TiCellClock.size()) continue;
      if (e.CellPage[c] != Page.CurrentPageNo) continue;
      double start = t.TiCellClock[c];
      // A start of 0 means the cell has not begun. TiDuration is in seconds and the clock in
      // milliseconds: with a duration of 60, a cell started at 5000 records up to 65000.
      if (start > 0 && now - start <= t.TiDuration * 1000.0) return true;
    }
  }
  return false;
}

void ttermform::EndOfPagesStep() {
  auto& s = shared_;
  if (link::PollStopSignal(s, exchange_)) {
    LeavePage();
    return;
  }
  bool accepted = false;
  // A message with texts only, or a forced end, passes without the minimum times and without
  // VerifyPage. The force serves once.
  if (s.TextsOnlyMessage || ForcedPageEnd) {
    accepted = true;
    ForcedPageEnd = 0;
  } else {
    // While the checks and their message box run, the state is not kPageShown, so a right click or
    // a next-page menu command is ignored.
    MovePageCycle(PageCycle::kChecking);
    if (!MinimumTimesElapsed()) {
      core::MessageBeep(0);
    } else if (SkipVerifyOnce) {
      // Skips VerifyPage only; the minimum times were already required above.
      accepted = true;
    } else {
      accepted = VerifyPage();
    }
    SkipVerifyOnce = 0;
    if (!accepted) {
      core::MessageBeep(0);
      link::ShowMustAnswerMessage(*this);
    }
    MovePageCycle(PageCycle::kEndOfPages);
  }
  if (accepted) {
    MovePageCycle(PageCycle::kAccepted);
    // Clears the widgets but not the answers in Page, which SendPageAnswers still needs two ticks
    // later.
    ClearPage();
    view_.SetPageMenus(false, false);
  } else {
    // The page was not cleared, so the panelist continues on it with the answers as they were.
    MovePageCycle(PageCycle::kPageShown);
  }
}

// ---------------------------------------------------------------------------------
// Navigation

void ttermform::ShowPage(int16_t page_no) {
  auto& s = shared_;
  // Sent before anything is torn down, and with the number of the page being opened, not the one
  // being left.
  if (s.TerminalNumber > 0 && s.ReplyMode == core::IntermediateReplyMode::kOnPageChange &&
      page_no != Page.CurrentPageNo) {
    SendIntermediateReply(page_no);
    AnswerChanged = 0;
  }
  // ClearPage runs while CurrentPageNo still names the old page; BuildPage then reads the new
  // number.
  ClearPage();
  Page.CurrentPageNo = page_no;
  PageBuilt = 0;
  BuildPage();
  PageBuilt = 1;
  view_.SetPreviousMenu(PageHasPreviousButton != 0);
}

void ttermform::NextPage() {
  // Too early a move only beeps, while a missing answer also shows a message. On the last page the
  // move merely sets kEndOfPages, and EndOfPagesStep checks the page once more.
  if (!MinimumTimesElapsed()) {
    core::MessageBeep(0);
    return;
  }
  bool ok = VerifyPage();
  if (!ok) {
    core::MessageBeep(0);
    link::ShowMustAnswerMessage(*this);
  }
  if (!ok) return;
  if (Page.CurrentPageNo < Page.LastPageNo) {
    ShowPage(int16_t(Page.CurrentPageNo + 1));
  } else if (PageCycleState() == PageCycle::kPageShown) {
    MovePageCycle(PageCycle::kEndOfPages);
  }
}

void ttermform::PreviousPage() {
  if (!MinimumTimesElapsed()) {
    core::MessageBeep(0);
    return;
  }
  if (Page.CurrentPageNo > 1) {
    ShowPage(int16_t(Page.CurrentPageNo - 1));
    return;
  }
  // Going back from page 1 leaves the page set. The reply must go out even with unanswered
  // questions, so the check is skipped and the previous-page buttons are marked as pressed to tell
  // the receiver why. Moves between pages above do not call VerifyPage at all.
  if (PageCycleState() == PageCycle::kPageShown) MovePageCycle(PageCycle::kEndOfPages);
  SkipVerifyOnce = 1;
  PressPreviousPageButtons(Page);
}

bool PressPreviousPageButtons(link::PageState& page) {
  bool pressed = false;
  for (auto& button : page.etis) {
    if (button.Kind != core::SymbolButtonKind::kPreviousPage) continue;
    for (uint8_t placed : button.PlacePage) {
      // PreviousPage calls this from the first page, so a button placed on page 0 or 1 counts and
      // one placed only on page 3 stays unpressed. The result is false when no button matches.
      if (placed == 0 || placed == 1) {
        button.Answer = 1;
        pressed = true;
        break;
      }
    }
  }
  return pressed;
}

void ttermform::GoToPage(int16_t page_no, bool force) {
  if (!MinimumTimesElapsed()) {
    core::MessageBeep(0);
    return;
  }
  bool ok = true;
  if (force) {
    // Only matters when the target lies past the last page: ShowPage clears the flag again in
    // ClearPage and BuildPage, while the end of pages uses it to skip VerifyPage.
    SkipVerifyOnce = 1;
  } else {
    ok = VerifyPage();
    if (!ok) {
      core::MessageBeep(0);
      link::ShowMustAnswerMessage(*this);
    }
  }
  if (!ok) return;
  if (page_no <= Page.LastPageNo) {
    ShowPage(page_no);
  } else if (PageCycleState() == PageCycle::kPageShown) {
    MovePageCycle(PageCycle::kEndOfPages);
  }
}

void ttermform::ForceNextPage() {
  // Unlike a forced GoToPage, this ignores the minimum times as well as the answers.
  if (Page.CurrentPageNo < Page.LastPageNo) {
    ShowPage(int16_t(Page.CurrentPageNo + 1));
    return;
  }
  if (PageCycleState() == PageCycle::kPageShown) MovePageCycle(PageCycle::kEndOfPages);
  // Makes EndOfPagesStep accept on its next run without any check, which SkipVerifyOnce alone
  // would not do because of the minimum times.
  ForcedPageEnd = 1;
}

void ttermform::Nextpage1Click() {
  // NextPage itself would still change pages in another state, so the command is stopped here.
  if (PageCycleState() != PageCycle::kPageShown) return;
  NextPage();
  view_.PauseAndRefresh(100);
}

void ttermform::Forcenextpage2Click() {
  if (PageCycleState() != PageCycle::kPageShown) return;
  ForceNextPage();
  view_.PauseAndRefresh(100);
}

void ttermform::AppelClick() {
  link::RequestOperatorCall(shared_, exchange_);
}

}  // namespace vorn::mainform
