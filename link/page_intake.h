#pragma once
// Reception of page messages: the main form's entry into a waiting page message, the
// start-up reset of the intake and the must-answer dialog.
#include <cstdint>
#include <functional>
#include <string>

#include "core/state.h"
#include "link/exchange.h"
#include "link/page_decoder.h"
#include "link/page_state.h"

namespace vorn::link {

// The must-answer dialog, shown modally with the caption and text of the last full page
// message. A form may be given its own (Ttermform0::MustAnswer); without one a warning
// message box shows them.
class MustAnswerDialog {
 public:
  virtual ~MustAnswerDialog() = default;
  virtual void ShowModal(const std::u16string& caption, const std::u16string& text) = 0;
};

// Where the main form's page cycle stands; its page timer's tick does the step of the
// state it finds (mainform/termform.cpp, TimerTimer).
enum class PageCycle : int16_t {
  kIdle = 0,        // no page: the tick polls the Mailbox for a page message
  kPageShown = 1,   // the panelist answers
  kEndOfPages = 2,  // the last screen was left (or its time ran out): the checks are due
  kAccepted = 3,    // the checks passed and the page is cleared: the reply begins
  kReplying = 4,    // the reply is written and handed over
  kChecking = 5,    // the checks and their messages are running
};

// The page cycle's legal moves; Ttermform0::MovePageCycle asserts that a move is one of
// them (core/assert.h) and, in a release build, does not make any other.
struct PageCycleMove {
  PageCycle from;
  PageCycle to;
};
inline constexpr PageCycleMove kPageCycleMoves[] = {
    // The start, and a stop seen while no page is shown.
    {PageCycle::kIdle, PageCycle::kIdle},
    // A page message read (a full page, its texts alone or a reminder of it).
    {PageCycle::kIdle, PageCycle::kPageShown},
    // Its last screen left (next, previous or go-to past the end, its time run out).
    {PageCycle::kPageShown, PageCycle::kEndOfPages},
    // A stop: the page is left without a reply.
    {PageCycle::kPageShown, PageCycle::kIdle},
    {PageCycle::kEndOfPages, PageCycle::kIdle},
    {PageCycle::kAccepted, PageCycle::kIdle},
    // The checks run, then say whether the page goes or stays on screen.
    {PageCycle::kEndOfPages, PageCycle::kChecking},
    {PageCycle::kChecking, PageCycle::kEndOfPages},
    {PageCycle::kEndOfPages, PageCycle::kAccepted},
    {PageCycle::kEndOfPages, PageCycle::kPageShown},
    // The reply begun, then handed over (or, on a stop, not).
    {PageCycle::kAccepted, PageCycle::kReplying},
    {PageCycle::kReplying, PageCycle::kIdle},
};
bool PageCycleMoveLegal(PageCycle from, PageCycle to);
const char* PageCycleName(PageCycle state);

// Holder of the page state; the main form derives from it.
class Ttermform0 {
 public:
  virtual ~Ttermform0() = default;
  PageState Page;
  // The answer tables the next page message takes: those of the page before, zeroed.
  PageAnswerTables NextAnswerTables;
  PageCycle PageCycleState() const { return page_cycle_; }
  // Moves the page cycle along kPageCycleMoves; any other move asserts.
  void MovePageCycle(PageCycle to);
  uint8_t HtmlMode = 0;     // set by the portable client for web links with a second argument
  int32_t ClientWidth = 0;  // the form's client width in pixels
  double ClickClock = 0;    // the clock value the answer controls keep for their clicks
  // The tick count when the page was shown; its reply tells the time spent on it.
  int32_t PageShownTick = 0;
  bool MustAnswerShowing = false;          // the must-answer dialog is open (it is not shown twice)
  MustAnswerDialog* MustAnswer = nullptr;  // the form's must-answer dialog (none: a message box)
  // Random(n), 0 .. n - 1: the answers the reply of a test page ("$$TEST$$") draws; empty:
  // drawn at random.
  std::function<int32_t(int32_t)> ReplyRandom;

 private:
  PageCycle page_cycle_ = PageCycle::kIdle;
};

enum class ReceiveResult { kStopped, kReminder, kTextsOnly, kFullPage, kRefused };

// Reads the page message waiting in the mailbox and applies it: the header values to
// the shared state, then by the message mode the reminder (beep and must-answer dialog,
// page state kept), the page texts alone, or the whole page, which replaces form.Page.
// Every message that is applied is deleted from the mailbox. A stop signal raised
// before or during the reading changes nothing and leaves the message waiting
// (kStopped). A message of another protocol version (ProtocolVersionConflict) or one
// that breaks its layout (InvalidPageMessage) is deleted and refused (kRefused): the
// Mailbox tells the sender (PageChannel::Refuse, with the error's text), which stops its
// run with that reason, and the form stays as it was.
// A full page keeps the exchange buffer its message stands in (its rich texts are read
// there, not copied) and leaves the exchange `x` another of the same size: the buffer of
// the page it replaces when nothing else holds that one, else a new one.
// The header values, the refusal and the message's captions go to `s`.
ReceiveResult ReceivePageMessage(core::SharedState& s, Exchange& x, Ttermform0& form);

// Start-up reset of the page intake, before the page cycle's timer starts.
void ResetPageIntake(core::SharedState& s, Exchange& x, Ttermform0& form);

// Shows the must-answer dialog unless the form already shows it.
void ShowMustAnswerMessage(Ttermform0& form);

}  // namespace vorn::link
