#pragma once
// Mailbox helpers for the tests: a page message handed over as the session channel
// hands it over, and a stop signal that rises after a number of polls.
#include <algorithm>
#include <vector>

#include "core/state.h"
#include "link/mailbox.h"
#include "platform/bytes.h"

namespace vorn::testkit {

// The bytes, their sum, the length and the flag, as the session channel leaves them.
inline void HandOverPageMessage(const std::vector<uint8_t>& message,
                                core::SharedState& s = core::State()) {
  std::copy(message.begin(), message.end(), s.ExchangeData());
  PutU32(s.ExchangeData() + message.size(), WrapSum(message));
  s.ExchangeMessageLength = int32_t(message.size() + 4);
  s.ExchangeReadPos = 0;
  s.Mailbox.Post();
}

class StopAfterPolls : public link::StopSignal {
 public:
  explicit StopAfterPolls(int polls) : left_(polls) {}
  bool Raised() override { return left_-- <= 0; }

 private:
  int left_;
};

}  // namespace vorn::testkit
