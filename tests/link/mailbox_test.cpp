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

class MailboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetStateForTesting();
    link::ExchangeOf(core::State()).Transport = std::make_unique<link::MailboxTransport>();
    link::ExchangeOf(core::State()).Buffer.Allocate(4096);
  }
  void HandOver(const std::vector<uint8_t>& message) { testkit::HandOverPageMessage(message); }
  std::vector<uint8_t> Reply() {
    auto& s = core::State();
    return {link::ExchangeOf(s).Data(), link::ExchangeOf(s).Data() + link::ExchangeOf(s).Length};
  }
};

TEST_F(MailboxTest, FinishSendAppendsTheWrapAroundSum) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> sum;
  } cases[] = {
      {{}, {0, 0, 0, 0}},
      {{1, 2, 255}, {2, 1, 0, 0}},
      {std::vector<uint8_t>(1000, 255), {0x18, 0xE4, 0x03, 0x00}},
  };
  for (const auto& c : cases) {
    ResetSendBuffer(core::State());
    for (uint8_t b : c.bytes) {
      BeforeSendByte();
      AppendSendByte(core::State(), b);
      AfterSendByte();
    }
    FinishSend(core::State(), ReplyKind::kIntermediate);
    auto reply = Reply();
    ASSERT_EQ(reply.size(), c.bytes.size() + 4);
    EXPECT_EQ(std::vector<uint8_t>(reply.end() - 4, reply.end()), c.sum);
  }
  // 2^32 / 255 + 1 bytes of 255 carry past 32 bits.
  std::vector<uint8_t> many(16843010, 255);
  EXPECT_EQ(WrapSum(many), uint32_t(uint64_t(16843010) * 255));
}

TEST_F(MailboxTest, AppendsStopAtTheBufferEnd) {
  auto& s = core::State();
  link::ExchangeOf(s).Buffer.Free();
  link::ExchangeOf(s).Buffer.Allocate(
      16);  // 11 bytes of working area: 7 for the reply, 4 for its sum
  ResetSendBuffer(core::State());
  uint8_t seven[7] = {};
  AppendSendBlock(core::State(), seven, 7);
  EXPECT_THROW(AppendSendByte(core::State(), 1), ReplyTooLong);
  EXPECT_EQ(link::ExchangeOf(s).Length, 7);
  FinishSend(core::State(), ReplyKind::kAnswer);
  EXPECT_EQ(link::ExchangeOf(s).Length, 11);
}

TEST_F(MailboxTest, ReadingBytesAndWideTexts) {
  HandOver({7, 0, 3, 'a', 0, 0x3A, 0x04, 0xFF, 0x00, 9});
  int16_t last_page = 2;
  EXPECT_EQ(ReadMessageByteMax(core::State(), last_page), 7);
  EXPECT_EQ(last_page, 7);
  EXPECT_EQ(ReadMessageByteMax(core::State(), last_page), 0);
  EXPECT_EQ(last_page, 7);
  EXPECT_EQ(ReadMessageWideString(core::State()), std::u16string(u"a\u043A\u00FF"));
  EXPECT_EQ(link::ExchangeOf(core::State()).ReadPos, 9);
  EXPECT_EQ(ReadOptionalByte(core::State()), 9);
  // The sum that closes the message is not part of it.
  EXPECT_THROW(ReadMessageByte(core::State()), InvalidPageMessage);

  HandOver({0, 5});
  EXPECT_EQ(ReadMessageWideString(core::State()), u"");
  EXPECT_EQ(link::ExchangeOf(core::State()).ReadPos, 1);
  link::ExchangeOf(core::State()).Transport.reset();
  EXPECT_EQ(ReadOptionalByte(core::State()), 0);
  EXPECT_EQ(link::ExchangeOf(core::State()).ReadPos, 1);
}

TEST_F(MailboxTest, StopSignalReadsZeroWithoutMoving) {
  HandOver({4, 2, 'x', 0, 'y', 0, 8});
  EXPECT_EQ(ReadMessageByte(core::State()), 4);
  link::ExchangeOf(core::State()).Mailbox.Stop();
  EXPECT_EQ(ReadMessageByte(core::State()), 0);
  EXPECT_EQ(ReadMessageWideString(core::State()), u"");
  EXPECT_EQ(link::ExchangeOf(core::State()).ReadPos, 1);
  EXPECT_TRUE(PollStopSignal(core::State()));
  ClearStopSignal(core::State());
  EXPECT_FALSE(PollStopSignal(core::State()));
  EXPECT_EQ(ReadMessageWideString(core::State()), u"xy");
}

TEST(MessageReaderTest, StopInsideAWideTextLeavesTheRestUnread) {
  std::vector<uint8_t> bytes = {3, 'a', 0, 'b', 0, 'c', 0};
  // Polls: before the text, before its length, then before each low and high byte.
  testkit::StopAfterPolls stop(4);
  MessageReader reader(bytes, 0, &stop, MessageReader::OnStop::kReturnZero);
  std::u16string text = reader.ReadMessageWideString();
  EXPECT_EQ(text, std::u16string(u"a\0\0", 3));
  EXPECT_TRUE(reader.Stopped());
  EXPECT_EQ(reader.Position(), 3u);
}

TEST_F(MailboxTest, Flags) {
  auto& s = core::State();
  HandOver({1});
  EXPECT_TRUE(PollIncomingMessage(core::State()));
  DeleteReceivedMessage(core::State());
  EXPECT_FALSE(PollIncomingMessage(core::State()));
  EXPECT_EQ(link::ExchangeOf(s).MessageLength, 0);
  RequestOperatorCall(core::State());
  EXPECT_TRUE(link::ExchangeOf(s).Mailbox.OperatorCalled());
  link::ExchangeOf(s).Mailbox.Stop();
  ResetReceiveFlags(core::State());
  EXPECT_FALSE(link::ExchangeOf(s).Mailbox.StopRaised());
}

TEST_F(MailboxTest, UnknownLengthReadsUpToTheBufferEnd) {
  auto& s = core::State();
  link::ExchangeOf(s).Mailbox.Post();
  link::ExchangeOf(s).MessageLength = 0;
  auto m = ReceivedMessageBytes(core::State());
  EXPECT_FALSE(m.length_known);
  EXPECT_EQ(m.bytes.size(), link::ExchangeOf(s).Capacity());
  link::ExchangeOf(s).MessageLength = 3;  // cannot even hold its sum
  EXPECT_TRUE(ReceivedMessageBytes(core::State()).bytes.empty());
  link::ExchangeOf(s).MessageLength = 5000;  // beyond the buffer
  EXPECT_TRUE(ReceivedMessageBytes(core::State()).bytes.empty());
}

// Every operation works on the state it is given and leaves the process's state alone.
TEST_F(MailboxTest, WorksOnTheGivenStateOnly) {
  core::SharedState own;
  link::ExchangeOf(own).Transport = std::make_unique<link::MailboxTransport>();
  link::ExchangeOf(own).Buffer.Allocate(64);
  testkit::HandOverPageMessage({5, 1, 'z', 0}, own);
  ASSERT_TRUE(PollIncomingMessage(own));
  EXPECT_EQ(ReadMessageByte(own), 5);
  EXPECT_EQ(ReadMessageWideString(own), u"z");
  EXPECT_EQ(link::ExchangeOf(own).ReadPos, 4);
  ResetSendBuffer(own);
  AppendSendByte(own, 9);
  FinishSend(own, ReplyKind::kAnswer);
  EXPECT_EQ(link::ExchangeOf(own).Length, 5);
  RequestOperatorCall(own);
  DeleteReceivedMessage(own);
  EXPECT_FALSE(link::ExchangeOf(own).Mailbox.PageWaiting());
  link::ExchangeOf(own).Mailbox.Stop();
  EXPECT_TRUE(MailboxStopSignal(own).Raised());

  auto& process = core::State();
  EXPECT_EQ(link::ExchangeOf(process).ReadPos, 0);
  EXPECT_EQ(link::ExchangeOf(process).Length, 0);
  EXPECT_FALSE(link::ExchangeOf(process).Mailbox.OperatorCalled());
  EXPECT_FALSE(PollStopSignal(core::State()));
}

// The terminal's start makes its exchange: the Mailbox as the transport, a buffer whose
// pages stay untouched until used, its working area 5 bytes in; its end frees the buffer.
TEST_F(MailboxTest, TheStartMakesTheExchangeAndTheEndFreesIt) {
  core::ResetStateForTesting();
  const long before = testkit::ResidentKb();
  core::StartUp({});
  InitExchangeState(core::State());
  Exchange& x = ExchangeOf(core::State());
  EXPECT_EQ(link::ExchangeKind(core::State()), core::TransportKind::kMailbox);
  EXPECT_EQ(x.Buffer.Size(), core::kBufferSize);
  EXPECT_LT(testkit::ResidentKb() - before, 20 * 1024);  // far below the 100 MB of the two buffers
  x.Data()[0] = 7;
  EXPECT_EQ(x.Buffer.Data()[5], 7);
  ShutdownExchange(core::State());
  EXPECT_FALSE(x.Buffer.Allocated());
}

}  // namespace
}  // namespace vorn::link
