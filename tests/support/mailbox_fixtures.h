#pragma once
// Mailbox helpers for the tests: a page message handed over as the session channel
// hands it over, the channel moved as its other side would move it, and a stop signal
// that rises after a number of polls.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/state.h"
#include "link/exchange.h"
#include "link/mailbox.h"
#include "platform/bytes.h"

namespace vorn::testkit {

// For a test that plays one side of the Mailbox: the channel brought from the state it is
// in along its legal moves, as both sides would move it, to a page the terminal took ...
inline void MoveToPageTaken(core::PageChannel& mailbox) {
  using State = core::PageChannel::State;
  if (mailbox.Current() == State::kEmpty || mailbox.Current() == State::kReplyReady) {
    mailbox.Post();
  }
  if (mailbox.Current() == State::kPageWaiting) mailbox.Take();
}
// ... to a reply handed over for it ...
inline void HandOverReply(core::PageChannel& mailbox) {
  if (mailbox.Current() != core::PageChannel::State::kReplyBusy) {
    MoveToPageTaken(mailbox);
    mailbox.BeginReply();
  }
  mailbox.Reply();
}
// ... or to the page refused.
inline void RefusePage(core::PageChannel& mailbox, const std::string& why) {
  MoveToPageTaken(mailbox);
  mailbox.Refuse(why);
}

// The bytes, their sum, the length and the flag, as the session channel leaves them. A
// test that hands over one message after another without playing the terminal's part
// has the last one taken and answered (or its refusal taken) first, as the two sides
// would move the channel: a page is posted only once the last one is done with.
inline void HandOverPageMessage(const std::vector<uint8_t>& message, link::Exchange& x) {
  using State = core::PageChannel::State;
  const State found = x.Mailbox.Current();
  if (found == State::kPageRefused) {
    (void)x.Mailbox.TakeRefusal();
  } else if (found == State::kPageWaiting || found == State::kPageTaken ||
             found == State::kReplyBusy) {
    HandOverReply(x.Mailbox);
  }
  std::copy(message.begin(), message.end(), x.Data());
  PutU32(x.Data() + message.size(), WrapSum(message));
  x.MessageLength = int32_t(message.size() + 4);
  x.ReadPos = 0;
  x.Mailbox.Post();
}

class StopAfterPolls : public link::StopSignal {
 public:
  explicit StopAfterPolls(int polls) : left_(polls) {}
  bool Raised() override { return left_-- <= 0; }

 private:
  int left_;
};

}  // namespace vorn::testkit
