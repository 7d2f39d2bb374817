#include "session/protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "core/state.h"
#include "link/exchange.h"
#include "support/mailbox_fixtures.h"

namespace vorn::session {
namespace {

class ChannelTest : public ::testing::Test {
 protected:
  ChannelTest() {
    core::ResetStateForTesting();
    exchange_.Buffer.Allocate(core::kBufferSize);
  }
  ~ChannelTest() override { core::ResetStateForTesting(); }

  // Sends `message` through the channel; returns what reached the exchange buffer.
  std::vector<uint8_t> Send(const std::vector<uint8_t>& message) {
    std::copy(message.begin(), message.end(), area_.Buffer.Data());
    area_.Length = int32_t(message.size());
    EXPECT_NO_THROW(channel_.SendMessage());
    const uint8_t* x = exchange_.Data();
    return {x, x + message.size() + 4};
  }

  // The terminal's side: the reply bytes and a sum, reply flag raised.
  void TerminalReplies(const std::vector<uint8_t>& reply, uint32_t sum) {
    std::copy(reply.begin(), reply.end(), exchange_.Data());
    uint8_t* at = exchange_.Data() + reply.size();
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(sum >> (8 * i));
    exchange_.Length = int32_t(reply.size()) + 4;
    testkit::HandOverReply(exchange_.Mailbox);
  }

  MessageArea area_{core::LargeBuffer(core::kBufferSize), 0};
  link::Exchange exchange_;
  Tlocalprotocol channel_{0, area_, &exchange_};
};

TEST_F(ChannelTest, SumsAsTheTerminalDoes) {
  struct Case {
    std::vector<uint8_t> message;
    std::vector<uint8_t> sent;
  };
  for (const Case& c : {Case{{}, {0, 0, 0, 0}}, Case{{1, 2, 255}, {1, 2, 255, 0x02, 0x01, 0, 0}}}) {
    EXPECT_EQ(Send(c.message), c.sent);
    EXPECT_EQ(area_.Length, int32_t(c.message.size()) + 4);
    testkit::HandOverReply(exchange_.Mailbox);  // answered before the next page goes out
  }
}

TEST_F(ChannelTest, LongRunOfFFWraps) {
  // 16,843,010 bytes of 255 sum to 2^32 + 254.
  const int32_t n = 16'843'010;
  std::memset(area_.Buffer.Data(), 0xFF, size_t(n));
  EXPECT_EQ(WrapSum({area_.Buffer.Data(), size_t(n)}), 254u);
  area_.Length = n;
  channel_.SendMessage();
  const uint8_t* sum = exchange_.Data() + n;
  EXPECT_EQ(std::vector<uint8_t>(sum, sum + 4), (std::vector<uint8_t>{254, 0, 0, 0}));
}

TEST_F(ChannelTest, SendRaisesThePageFlagAndClearsTheReplyFlag) {
  testkit::HandOverReply(exchange_.Mailbox);
  exchange_.ReadPos = 9;
  Send({7});
  EXPECT_TRUE(exchange_.Mailbox.PageWaiting());
  EXPECT_FALSE(exchange_.Mailbox.ReplyReady());
  EXPECT_EQ(exchange_.ReadPos, 0);
  EXPECT_EQ(exchange_.MessageLength, 5);
  EXPECT_FALSE(channel_.ReplyReady());
}

TEST_F(ChannelTest, ReplyStaysFlaggedUntilTheNextPage) {
  TerminalReplies({5, 6}, 11);
  EXPECT_TRUE(channel_.ReplyReady());
  channel_.ReceiveReply(0);
  EXPECT_TRUE(channel_.ReplyReady());
  EXPECT_EQ(area_.Buffer.Data()[0], 5);
  EXPECT_EQ(area_.Buffer.Data()[5], 0);
  EXPECT_EQ(area_.Length, 0);
  const std::span<const uint8_t> reply = channel_.ReceivedReply();
  EXPECT_EQ(std::vector<uint8_t>(reply.begin(), reply.end()), (std::vector<uint8_t>{5, 6}));
  Send({1});
  EXPECT_FALSE(channel_.ReplyReady());
}

TEST_F(ChannelTest, ReplyChecks) {
  struct Case {
    std::vector<uint8_t> reply;
    uint32_t sum;
    int32_t length_delta;  // added to the honest length
    const char* error;     // nullptr: accepted
  };
  const Case cases[] = {
      {{}, 0, 0, nullptr},                           // exactly the four zero bytes
      {{}, 1, 0, kBadChecksumText},                  // four bytes that are not zero
      {{9, 9, 9}, 27, 0, nullptr},                   //
      {{9, 9, 9}, 28, 0, kBadChecksumText},          //
      {{1, 2}, 3, -3, kBadChecksumText},             // shorter than its sum
      {{1, 2}, 3, 60'000'000, kBadReplyLengthText},  // more than the buffers hold
  };
  for (const Case& c : cases) {
    TerminalReplies(c.reply, c.sum);
    exchange_.Length += c.length_delta;
    if (c.error) {
      try {
        channel_.ReceiveReply(0);
        ADD_FAILURE() << "accepted a reply of " << c.reply.size() << " bytes";
      } catch (const ReplyError& e) {
        EXPECT_STREQ(e.what(), c.error);
      }
      EXPECT_TRUE(channel_.ReceivedReply().empty());
    } else {
      EXPECT_NO_THROW(channel_.ReceiveReply(0));
      EXPECT_EQ(channel_.ReceivedReply().size(), c.reply.size());
    }
  }
}

TEST_F(ChannelTest, ResetAndOperatorCall) {
  core::PageChannel& m = exchange_.Mailbox;
  m.Post();
  channel_.Reset();
  EXPECT_EQ(m.Current(), core::PageChannel::State::kEmpty);
  EXPECT_TRUE(m.StopRaised());
  m.CallOperator();
  EXPECT_TRUE(channel_.TakeOperatorCall());
  EXPECT_FALSE(channel_.TakeOperatorCall());
  EXPECT_EQ(channel_.PollInterval(), 500);
  EXPECT_EQ(channel_.NoSequenceCheck, 0);
}

// Before the terminal has made its end of the exchange the channel has nowhere to send:
// the page message stays as it was, and no reply or refusal is there to take.
TEST(ChannelWithoutTerminal, RefusesToSendAndFindsNoReply) {
  MessageArea own{core::LargeBuffer(64), 3};
  Tlocalprotocol channel(0, own, nullptr);
  EXPECT_THROW(channel.SendMessage(), VornError);
  EXPECT_EQ(own.Length, 3);
  EXPECT_FALSE(channel.ReplyReady());
  EXPECT_FALSE(channel.PageRefused());
  EXPECT_TRUE(channel.TakePageRefusal().empty());
  EXPECT_THROW(channel.ReceiveReply(0), ReplyError);
  channel.Reset();
  channel.DropReply();
}

}  // namespace
}  // namespace vorn::session
