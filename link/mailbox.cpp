#include "link/mailbox.h"

#include <algorithm>

#include "core/state.h"
#include "link/exchange_folder.h"
#include "platform/bytes.h"

namespace vorn::link {

bool AnyTransportActive(const core::SharedState& s) {
  return s.ExchangeTransport || s.FileMirrorMode || s.ReplyFilesFlag;
}

ReceivedMessage ReceivedMessageBytes(core::SharedState& s) {
  if (!s.ExchangeBuffer.Allocated()) return {};
  size_t capacity = s.ExchangeCapacity();
  int32_t length = s.ExchangeMessageLength;
  if (length <= 0) return {std::span<const uint8_t>(s.ExchangeData(), capacity), false};
  // A length that cannot hold the sum or overruns the buffer leaves nothing to read.
  if (length < 4 || size_t(length) > capacity) return {{}, true};
  return {std::span<const uint8_t>(s.ExchangeData(), size_t(length) - 4), true};
}

bool MailboxStopSignal::Raised() {
  return PollStopSignal(s_);
}

const volatile uint8_t* MailboxStopSignal::RaisedFlag() {
  return s_.Exchange().StopFlag(s_);
}

namespace {

// A reader over the waiting message at ExchangeReadPos that writes its position back.
class LinkRead {
 public:
  explicit LinkRead(core::SharedState& s)
      : s_(s),
        stop_(s),
        reader_(ReceivedMessageBytes(s).bytes, size_t(std::max(0, s.ExchangeReadPos)), &stop_,
                MessageReader::OnStop::kReturnZero) {}
  ~LinkRead() { s_.ExchangeReadPos = int32_t(reader_.Position()); }
  MessageReader* operator->() { return &reader_; }

 private:
  core::SharedState& s_;
  MailboxStopSignal stop_;
  MessageReader reader_;
};

}  // namespace

uint8_t ReadMessageByte(core::SharedState& s) {
  return LinkRead(s)->ReadMessageByte();
}

std::u16string ReadMessageWideString(core::SharedState& s) {
  return LinkRead(s)->ReadMessageWideString();
}

uint8_t ReadMessageByteMax(core::SharedState& s, int16_t& last_page_no) {
  uint8_t b = ReadMessageByte(s);
  if (int16_t(b) > last_page_no) last_page_no = b;
  return b;
}

uint8_t ReadOptionalByte(core::SharedState& s) {
  return AnyTransportActive(s) ? ReadMessageByte(s) : 0;
}

void ResetSendBuffer(core::SharedState& s) {
  if (AnyTransportActive(s)) s.ExchangeLength = 0;
}

void AppendSendBlock(core::SharedState& s, const uint8_t* p, size_t n) {
  size_t at = size_t(std::max(0, s.ExchangeLength));
  // Four bytes stay free for the sum that closes the reply.
  if (s.ExchangeCapacity() < 4 || at + n > s.ExchangeCapacity() - 4) {
    throw ReplyTooLong("page reply larger than the exchange buffer (" + std::to_string(at + n) +
                       " bytes)");
  }
  std::copy(p, p + n, s.ExchangeData() + at);
  s.ExchangeLength = int32_t(at + n);
}

void AppendSendByte(core::SharedState& s, uint8_t b) {
  AppendSendBlock(s, &b, 1);
}

void FinishSend(core::SharedState& s, ReplyKind kind, const PageState* page) {
  size_t at = size_t(std::max(0, s.ExchangeLength));
  if (!s.ExchangeBuffer.Allocated() || at + 4 > s.ExchangeCapacity()) {
    throw ReplyTooLong("page reply larger than the exchange buffer (" + std::to_string(at + 4) +
                       " bytes)");
  }
  uint32_t sum = WrapSum(std::span<const uint8_t>(s.ExchangeData(), at));
  PutU32(s.ExchangeData() + at, sum);
  s.ExchangeLength = int32_t(at + 4);
  core::FinishedReply reply;
  reply.intermediate = kind == ReplyKind::kIntermediate;
  if (reply.intermediate) reply.progress = ProgressRecord(page);
  s.Exchange().ReplyFinished(s, reply);
  if (reply.intermediate && !s.ExchangeDir.empty() &&
      (s.FileMirrorMode || (s.ReplyFilesFlag && s.TerminalNumber > 0))) {
    // A copy for the supervisor; the reply itself stays in the buffer for the session
    // task, whatever becomes of these files.
    (void)WriteReplyFile(s);
    if (s.FileMirrorMode) (void)WriteProgressRecord(s, reply.progress);
  }
}

bool PollIncomingMessage(core::SharedState& s) {
  return s.Exchange().PollIncomingMessage(s);
}

bool PollStopSignal(core::SharedState& s) {
  return s.Exchange().PollStopSignal(s);
}

void ClearStopSignal(core::SharedState& s) {
  s.Exchange().ClearStopSignal(s);
}

namespace {

bool MailboxIsTheTransport(core::SharedState& s) {
  return !core::SupervisorTransport(s.Exchange().Kind());
}

}  // namespace

void DeleteReceivedMessage(core::SharedState& s) {
  s.Exchange().DeleteReceivedMessage(s);
}

void RefuseReceivedMessage(core::SharedState& s, const std::string& why) {
  if (MailboxIsTheTransport(s)) s.Mailbox.Refuse(why);
}

void BeginReply(core::SharedState& s) {
  if (MailboxIsTheTransport(s)) s.Mailbox.BeginReply();
}

void EndIntermediateReply(core::SharedState& s) {
  if (MailboxIsTheTransport(s)) s.Mailbox.EndReply();
}

void HandOverReply(core::SharedState& s) {
  if (MailboxIsTheTransport(s)) s.Mailbox.Reply();
}

void RequestOperatorCall(core::SharedState& s) {
  s.Exchange().RequestOperatorCall(s);
}

void ResetReceiveFlags(core::SharedState& s) {
  s.Exchange().ResetReceiveFlags(s);
}

}  // namespace vorn::link
