#pragma once
// A panelist that answers every page by one fixed rule, on the terminal side of the
// Mailbox: it takes the page message waiting there, decodes it into the page state with
// the terminal's own decoder, answers every element by kPanelistRule, moves to the last
// page of the message and hands the final reply back with the terminal's reply encoder.
// It stands where the main form's page cycle stands, without a window.
//
//   testkit::ScriptedPanelist panelist(exchange);  // the terminal's end of the exchange
//   panelist.ticks = &fake_ticks;          // the time it spends on a page passes there
//   ... whenever the session task waits: panelist.Serve();
#include <cstdint>
#include <functional>
#include <set>
#include <span>

#include "link/exchange.h"
#include "link/page_intake.h"
#include "link/page_state.h"
#include "platform/clock.h"

namespace vorn::testkit {

// The rule, as the tools print it.
extern const char* const kPanelistRule;

// The answers of the rule.
constexpr uint8_t kContinuousAnswer = 51;  // the middle of 1..101
constexpr uint8_t kCategoryAnswer = 3;     // the third category (the last of fewer)
constexpr double kNumericAnswer = 5;
constexpr const char* kTextAnswer = "abc";
constexpr const char* kNumericTextAnswer = "5";
constexpr uint32_t kThinkMilliseconds = 2000;

// Fills every answer of `page` by the rule.
void AnswerByRule(link::PageState& page);
// A page shown again keeps what it shows; what it does not show (a single choice with no
// entry chosen, a text input left empty, as a password comes), the panelist answers again
// by the rule. True when it answered something.
bool AnswerWhatIsNotShown(link::PageState& page);

class ScriptedPanelist {
 public:
  // `exchange`: the page exchange it serves, which outlives it.
  explicit ScriptedPanelist(link::Exchange& exchange) : exchange_(exchange) {}

  // Answers the page message waiting in the Mailbox, if there is one: true when a reply
  // was handed back. A stop signal drops the page, as the page cycle does.
  bool Serve();

  link::Ttermform0 form;
  // Advanced by kThinkMilliseconds while a page is shown, when set.
  platform::FakeTickSource* ticks = nullptr;
  // Replies handed back.
  int pages = 0;
  // Going back: on the first showing of each page after the first of a run (the page
  // page_shown tells), the page is answered by the rule, then left with "Previous page"
  // from the message's first page, when it has a previous-page button; the next showings
  // of a page in the same run keep what the page brings and answer by the rule only what
  // it does not show (a choice list with no entry chosen, an empty text input). Each
  // panelist's runs (identification and session) start anew.
  bool go_back = false;
  struct PageShown {
    int32_t panelist = 0;         // any number that tells one panelist from the next
    bool identification = false;  // a page of the identification task
    int32_t page = 0;             // the page number the task sent
    auto operator<=>(const PageShown&) const = default;
  };
  std::function<PageShown()> page_shown;
  // Called with each page as it comes, before it is answered: what it shows.
  std::function<void(const link::PageState& page)> received;
  // Tests that need other answers change them here, after the rule has answered.
  std::function<void(link::PageState& page)> adjust;
  // Called after each reply has been handed back, with the count of replies so far.
  std::function<void(int replies)> replied;
  // Called with the bytes of each page message as it waits in the Mailbox (before it is
  // read) and of each reply as it is handed back, their 4-byte sums included.
  std::function<void(bool message, std::span<const uint8_t> bytes)> exchanged;

 private:
  link::Exchange& exchange_;
  std::set<PageShown> pages_seen_;
};

}  // namespace vorn::testkit
