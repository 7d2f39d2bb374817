#pragma once
// The reply tests' fixture: the shared buffers and a reply handed over as the
// terminal's exchange does.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/state.h"
#include "fake_reply_host.h"
#include "link/exchange.h"
#include "session/reply.h"
#include "support/tempdir.h"

namespace vorn::session::testing {

// The shared buffers, and a reply handed over as the terminal's exchange does.
class ReplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetStateForTesting();
    exchange_.Buffer.Allocate(1 << 20);
    host.SessionFileName = dir.File("session.sea");
  }
  void TearDown() override { core::ResetStateForTesting(); }

  void Deliver(const std::vector<uint8_t>& reply) { DeliverReply(reply, exchange_); }
  // Hands the reply over and processes it as page `p`.
  void Process(const ReplyBytes& reply, uint8_t p = 3) {
    Deliver(reply.bytes);
    ProcessReply(host, "page.pag", p, 0);
  }

  testkit::TempDir dir;
  link::Exchange exchange_;
  FakeReplyHost host{exchange_};
};

}  // namespace vorn::session::testing
