#pragma once
// The page reply: the terminal's answer to a page message. It echoes the message's
// identity, tells how long the page was shown and carries every answer of the message's
// pages, element by element in the order of the page state.
//
//   std::vector<uint8_t> bytes = EncodePageReply(page, page_number, context);
//
// gives the reply without its sum; SendPageAnswers writes it into the exchange buffer
// and closes it with FinishSend (the 4-byte sum). Where the reply and the session's
// reply reader must agree, the reply sends: one selected byte for every command button
// and symbol check box; for the choice list two bytes (the chosen entry's code, high
// first) whenever its mode is not 0, else the low byte of each checked entry's code
// after the count sent as count div 2, count mod 2 (at most 511 entries); counts that
// equal the entries that follow them (tests, check-all-that-apply rows, choice list);
// check-all-that-apply rows as a count high first then two-byte codes, test pages
// included; a single-byte text's length byte no larger than its field; wide texts cut
// to 255 characters; n = round((duration - offset) x 1000 / interval) + 1 samples per
// recording, none when n < 1 or the interval is 0.
#include <cstdint>
#include <functional>
#include <vector>

#include "core/state.h"
#include "link/mailbox.h"
#include "link/page_intake.h"
#include "link/page_state.h"

namespace vorn::mainform {

struct ReplyContext {
  int32_t PageSequenceNumber = -1;  // of the last page message
  int32_t LaunchNumber = -1;
  uint32_t MillisecondsOnPage = 0;
  int16_t TerminalNumber = 0;
  // Random(n) gives 0 .. n - 1: the answers of a test page ("$$TEST$$").
  std::function<int32_t(int32_t)> Random;
};

// The reply's bytes without the sum. Sets page.ReplyPageNo; on a test page the choice
// list's chosen entry takes the random entry sent.
std::vector<uint8_t> EncodePageReply(link::PageState& page, int16_t page_number,
                                     const ReplyContext& context);

// Empties the send buffer of the exchange `x`, writes the reply of form.Page for the page
// number and closes it with FinishSend. The kind does not change the content, only where
// the transport hands the reply. A test page draws its answers with form.ReplyRandom.
void SendPageAnswers(core::SharedState& s, link::Exchange& x, link::Ttermform0& form,
                     int16_t page_number, link::ReplyKind kind);

// The answers given so far, handed to the session task (before a pause): the reply of
// the page the panelist has (taken from the Mailbox, or its reply begun). With no such
// page (none taken, or its reply already handed over) nothing is written.
void SendCurrentPageAnswers(core::SharedState& s, link::Exchange& x, link::Ttermform0& form);

}  // namespace vorn::mainform
