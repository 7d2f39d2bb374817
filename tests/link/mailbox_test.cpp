// The terminal's side of the mailbox: byte readers, the reply writer and the flags.
#include "link/mailbox.h"

#include <gtest/gtest.h>

#include "core/state.h"
#include "link/exchange.h"
#include "link/presence.h"
#include "platform/bytes.h"
#include "support/mailbox_fixtures.h"
#include "support/resident_memory.h"

namespace vorn::link {
namespace {

// Exercises the in-memory side of the link: a message with its sum is handed over in the
// exchange's buffer, the readers move ReadPos through it, and the reply writer fills the working
// area and closes it with a sum. Page, stop and operator call are flags of the Mailbox, so no file
// or clock is involved. ResetSendBuffer has to come before the appends and FinishSend after them.
// Other tests cover damaged lengths, a stop in the middle of a text, and separate exchanges that
// must not affect each other.
class MailboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetStateForTesting();
    exchange_.Transport = std::make_unique<link::MailboxTransport>(exchange_);
    exchange_.Buffer.Allocate(4096);
  }
  void HandOver(const std::vector<uint8_t>& message) {
    testkit::HandOverPageMessage(message, exchange_);
  }
  // Copies the reply out of the buffer, including the 4 bytes of its sum once FinishSend has run.
  std::vector<uint8_t> Reply() { return {exchange_.Data(), exchange_.Data() + exchange_.Length}; }

  Exchange exchange_;
};

TEST_F(MailboxTest, FinishSendAppendsTheWrapAroundSum) {
  // The sum is stored low byte first: 1 + 2 + 255 = 258 gives 02 01 00 00, and 1000 times 255 =
  // 255000, or 0x3E418, gives 18 E4 03 00. An empty reply still gets four zero bytes.
  struct Case {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> sum;
  } cases[] = {
      {{}, {0, 0, 0, 0}},
      {{1, 2, 255}, {2, 1, 0, 0}},
      {std::vector<uint8_t>(1000, 255), {0x18, 0xE4, 0x03, 0x00}},
  };
  for (const auto& c : cases) {
    ResetSendBuffer(core::State(), exchange_);
    for (uint8_t b : c.bytes) {
      BeforeSendByte();
      AppendSendByte(exchange_, b);
      AfterSendByte();
    }
    FinishSend(core::State(), exchange_, ReplyKind::kIntermediate);
    auto reply = Reply();
    ASSERT_EQ(reply.size(), c.bytes.size() + 4);
    EXPECT_EQ(std::vector<uint8_t>(reply.end() - 4, reply.end()), c.sum);
  }
  // 2^32 / 255 + 1 bytes of 255 carry past 32 bits.
  std::vector<uint8_t> many(16843010, 255);
  // The true total is 2^32 + 254, so the 32-bit sum wraps to 254.
  EXPECT_EQ(WrapSum(many), uint32_t(uint64_t(16843010) * 255));
}

TEST_F(MailboxTest, AppendsStopAtTheBufferEnd) {
  exchange_.Buffer.Free();
  exchange_.Buffer.Allocate(16);  // 11 bytes of working area: 7 for the reply, 4 for its sum
  ResetSendBuffer(core::State(), exchange_);
  uint8_t seven[7] = {};
  AppendSendBlock(exchange_, seven, 7);
  // The append is refused while 4 bytes are still free, because they are kept for the sum. Length
  // stays at 7, and FinishSend can still close the reply at 11.
  EXPECT_THROW(AppendSendByte(exchange_, 1), ReplyTooLong);
  EXPECT_EQ(exchange_.Length, 7);
  FinishSend(core::State(), exchange_, ReplyKind::kAnswer);
  EXPECT_EQ(exchange_.Length, 11);
}

TEST_F(MailboxTest, ReadingBytesAndWideTexts) {
  HandOver({7, 0, 3, 'a', 0, 0x3A, 0x04, 0xFF, 0x00, 9});
  int16_t last_page = 2;
  // The second value is a running maximum: 7 raises it from 2, and the 0 read next leaves it at 7.
  EXPECT_EQ(ReadMessageByteMax(core::State(), exchange_, last_page), 7);
  EXPECT_EQ(last_page, 7);
  EXPECT_EQ(ReadMessageByteMax(core::State(), exchange_, last_page), 0);
  EXPECT_EQ(last_page, 7);
  EXPECT_EQ(ReadMessageWideString(core::State(), exchange_), std::u16string(u"a\u043A\u00FF"));
  // Two single bytes, the count and three characters of two bytes: 2 + 1 + 6 = 9.
  EXPECT_EQ(exchange_.ReadPos, 9);
  EXPECT_EQ(ReadOptionalByte(core::State(), exchange_), 9);
  // The sum that closes the message is not part of it.
  EXPECT_THROW(ReadMessageByte(core::State(), exchange_), InvalidPageMessage);

  HandOver({0, 5});
  // A count of 0 uses up only the count byte, so the 5 is still unread.
  EXPECT_EQ(ReadMessageWideString(core::State(), exchange_), u"");
  EXPECT_EQ(exchange_.ReadPos, 1);
  // Without a transport the optional read gives 0 and does not move, although a byte is waiting.
  exchange_.Transport.reset();
  EXPECT_EQ(ReadOptionalByte(core::State(), exchange_), 0);
  EXPECT_EQ(exchange_.ReadPos, 1);
}

TEST_F(MailboxTest, StopSignalReadsZeroWithoutMoving) {
  HandOver({4, 2, 'x', 0, 'y', 0, 8});
  EXPECT_EQ(ReadMessageByte(core::State(), exchange_), 4);
  exchange_.Mailbox.Stop();
  EXPECT_EQ(ReadMessageByte(core::State(), exchange_), 0);
  EXPECT_EQ(ReadMessageWideString(core::State(), exchange_), u"");
  EXPECT_EQ(exchange_.ReadPos, 1);
  EXPECT_TRUE(PollStopSignal(core::State(), exchange_));
  ClearStopSignal(core::State(), exchange_);
  EXPECT_FALSE(PollStopSignal(core::State(), exchange_));
  // The stopped reads consumed nothing, so after the signal is cleared the text is read whole from
  // position 1.
  EXPECT_EQ(ReadMessageWideString(core::State(), exchange_), u"xy");
}

TEST(MessageReaderTest, StopInsideAWideTextLeavesTheRestUnread) {
  std::vector<uint8_t> bytes = {3, 'a', 0, 'b', 0, 'c', 0};
  // Polls: before the text, before its length, then before each low and high byte.
  testkit::StopAfterPolls stop(4);
  MessageReader reader(bytes, 0, &stop, MessageReader::OnStop::kReturnZero);
  std::u16string text = reader.ReadMessageWideString();
  // The text keeps its announced length of three, with zeros for the unread characters. The
  // explicit 3 is needed because the literal contains zeros.
  EXPECT_EQ(text, std::u16string(u"a\0\0", 3));
  EXPECT_TRUE(reader.Stopped());
  EXPECT_EQ(reader.Position(), 3u);
}

TEST_F(MailboxTest, Flags) {
  HandOver({1});
  EXPECT_TRUE(PollIncomingMessage(core::State(), exchange_));
  DeleteReceivedMessage(core::State(), exchange_);
  EXPECT_FALSE(PollIncomingMessage(core::State(), exchange_));
  // Deleting the message also clears its length, not just the flag.
  EXPECT_EQ(exchange_.MessageLength, 0);
  RequestOperatorCall(core::State(), exchange_);
  EXPECT_TRUE(exchange_.Mailbox.OperatorCalled());
  exchange_.Mailbox.Stop();
  ResetReceiveFlags(core::State(), exchange_);
  EXPECT_FALSE(exchange_.Mailbox.StopRaised());
}

TEST_F(MailboxTest, UnknownLengthReadsUpToTheBufferEnd) {
  exchange_.Mailbox.Post();
  // Here 0 means that the length is unknown, not that the message is empty, so reading may go on
  // up to Capacity().
  exchange_.MessageLength = 0;
  auto m = ReceivedMessageBytes(exchange_);
  EXPECT_FALSE(m.length_known);
  EXPECT_EQ(m.bytes.size(), exchange_.Capacity());
  exchange_.MessageLength = 3;  // cannot even hold its sum
  EXPECT_TRUE(ReceivedMessageBytes(exchange_).bytes.empty());
  exchange_.MessageLength = 5000;  // beyond the buffer
  EXPECT_TRUE(ReceivedMessageBytes(exchange_).bytes.empty());
}

// Every operation works on the state and the exchange it is given and leaves the
// process's alone.
TEST_F(MailboxTest, WorksOnTheGivenStateAndExchangeOnly) {
  core::SharedState own;
  Exchange own_exchange;
  own_exchange.Transport = std::make_unique<link::MailboxTransport>(own_exchange);
  own_exchange.Buffer.Allocate(64);
  testkit::HandOverPageMessage({5, 1, 'z', 0}, own_exchange);
  ASSERT_TRUE(PollIncomingMessage(own, own_exchange));
  EXPECT_EQ(ReadMessageByte(own, own_exchange), 5);
  EXPECT_EQ(ReadMessageWideString(own, own_exchange), u"z");
  EXPECT_EQ(own_exchange.ReadPos, 4);
  ResetSendBuffer(own, own_exchange);
  AppendSendByte(own_exchange, 9);
  FinishSend(own, own_exchange, ReplyKind::kAnswer);
  // One reply byte and the 4 of its sum.
  EXPECT_EQ(own_exchange.Length, 5);
  RequestOperatorCall(own, own_exchange);
  DeleteReceivedMessage(own, own_exchange);
  EXPECT_FALSE(own_exchange.Mailbox.PageWaiting());
  own_exchange.Mailbox.Stop();
  EXPECT_TRUE(MailboxStopSignal(own, own_exchange).Raised());

  // The fixture's exchange was never used in this test, so any change in it would mean that an
  // operation reached past its arguments.
  EXPECT_EQ(exchange_.ReadPos, 0);
  EXPECT_EQ(exchange_.Length, 0);
  EXPECT_FALSE(exchange_.Mailbox.OperatorCalled());
  EXPECT_FALSE(PollStopSignal(core::State(), exchange_));
}

// The terminal's start makes its exchange: the Mailbox as the transport, a buffer whose
// pages stay untouched until used, its working area 5 bytes in; its end frees the buffer.
TEST_F(MailboxTest, TheStartMakesTheExchangeAndTheEndFreesIt) {
  core::ResetStateForTesting();
  const long before = testkit::ResidentKb();
  core::StartUp({});
  Exchange x;
  InitExchangeState(x);
  EXPECT_EQ(link::ExchangeKind(x), core::TransportKind::kMailbox);
  EXPECT_EQ(x.Buffer.Size(), core::kBufferSize);
  // Untouched pages take no physical memory. Filling the buffers at start, even with zeros, would
  // break this limit.
  EXPECT_LT(testkit::ResidentKb() - before, 20 * 1024);  // far below the 100 MB of the two buffers
  x.Data()[0] = 7;
  EXPECT_EQ(x.Buffer.Data()[5], 7);
  ShutdownExchange(core::State(), x);
  EXPECT_FALSE(x.Buffer.Allocated());
}

}  // namespace
}  // namespace vorn::link
