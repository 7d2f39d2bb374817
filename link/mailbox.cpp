/*
 * Takes a page message out of the exchange buffer and puts its reply into the same buffer, on
 * whichever transport the exchange has. Each read builds a short-lived reader over the received
 * bytes and stores its position back in ReadPos, so successive calls continue where the last one
 * ended. A reply starts with Length set to 0, grows by appends and is closed by FinishSend, which
 * adds the sum before the transport is told. Because both directions share the buffer, a message
 * has to be read out before its reply is written over it.
 */
#include "link/mailbox.h"

#include <algorithm>

#include "core/state.h"
#include "link/exchange.h"
#include "link/exchange_folder.h"
#include "platform/bytes.h"

namespace vorn::link {

namespace {

// Runs `op` on the chosen transport; before one is chosen, on the Mailbox's, which keeps
// nothing of its own.
template <typename Op>
decltype(auto) OnTransport(Exchange& x, Op&& op) {
  // The result goes back just as op returned it, so op must not return a reference or pointer into
  // the transport object: the fallback below is gone once this function returns.
  if (core::Transport* chosen = x.Transport.get()) return op(*chosen);
  MailboxTransport unchosen(x);
  return op(static_cast<core::Transport&>(unchosen));
}

}  // namespace

bool AnyTransportActive(const core::SharedState& s, const Exchange& x) {
  return ChosenTransport(x) || s.FileMirrorMode || s.ReplyFilesFlag;
}

// A usable length loses its last four bytes: 10 gives a span of 6, and exactly 4 gives an empty
// one. An empty span with length_known true therefore also stands for a length that was refused.
ReceivedMessage ReceivedMessageBytes(const Exchange& x) {
  if (!x.Buffer.Allocated()) return {};
  size_t capacity = x.Capacity();
  int32_t length = x.MessageLength;
  if (length <= 0) return {std::span<const uint8_t>(x.Data(), capacity), false};
  // A length that cannot hold the sum or overruns the buffer leaves nothing to read.
  if (length < 4 || size_t(length) > capacity) return {{}, true};
  return {std::span<const uint8_t>(x.Data(), size_t(length) - 4), true};
}

bool MailboxStopSignal::Raised() {
  return PollStopSignal(s_, x_);
}

// MessageReader asks for this pointer once, when it is built, and polls through it for the rest of
// its life; given nullptr, it calls Raised at each poll instead.
const volatile uint8_t* MailboxStopSignal::RaisedFlag() {
  return OnTransport(x_, [&](core::Transport& t) { return t.StopFlag(s_); });
}

namespace {

// A reader over the waiting message at the exchange's ReadPos that writes its position back.
class LinkRead {
 public:
  // stop_ has to be declared before reader_, because the reader's constructor already calls
  // RaisedFlag on it.
  LinkRead(core::SharedState& s, Exchange& x)
      : x_(x),
        stop_(s, x),
        reader_(ReceivedMessageBytes(x).bytes, size_t(std::max(0, x.ReadPos)), &stop_,
                MessageReader::OnStop::kReturnZero) {}
  // Runs also when a read throws, so ReadPos then shows how far the reader came.
  ~LinkRead() { x_.ReadPos = int32_t(reader_.Position()); }
  MessageReader* operator->() { return &reader_; }

 private:
  Exchange& x_;
  MailboxStopSignal stop_;
  MessageReader reader_;
};

}  // namespace

uint8_t ReadMessageByte(core::SharedState& s, Exchange& x) {
  return LinkRead(s, x)->ReadMessageByte();
}

std::u16string ReadMessageWideString(core::SharedState& s, Exchange& x) {
  return LinkRead(s, x)->ReadMessageWideString();
}

uint8_t ReadMessageByteMax(core::SharedState& s, Exchange& x, int16_t& last_page_no) {
  uint8_t b = ReadMessageByte(s, x);
  // A byte is 0 to 255, so the cast keeps its value; a last_page_no of -1 becomes 0 even for a
  // zero byte.
  if (int16_t(b) > last_page_no) last_page_no = b;
  return b;
}

uint8_t ReadOptionalByte(core::SharedState& s, Exchange& x) {
  return AnyTransportActive(s, x) ? ReadMessageByte(s, x) : 0;
}

void ResetSendBuffer(core::SharedState& s, Exchange& x) {
  if (AnyTransportActive(s, x)) x.Length = 0;
}

void AppendSendBlock(Exchange& x, const uint8_t* p, size_t n) {
  // With a capacity of 100 and Length 90, 6 more bytes fit, while 7 throw and leave Length and the
  // buffer unchanged. The capacity is compared with 4 first because the unsigned subtraction would
  // wrap below that.
  size_t at = size_t(std::max(0, x.Length));
  // Four bytes stay free for the sum that closes the reply.
  if (x.Capacity() < 4 || at + n > x.Capacity() - 4) {
    throw ReplyTooLong("page reply larger than the exchange buffer (" + std::to_string(at + n) +
                       " bytes)");
  }
  std::copy(p, p + n, x.Data() + at);
  x.Length = int32_t(at + n);
}

void AppendSendByte(Exchange& x, uint8_t b) {
  AppendSendBlock(x, &b, 1);
}

void FinishSend(core::SharedState& s, Exchange& x, ReplyKind kind, const PageState* page) {
  size_t at = size_t(std::max(0, x.Length));
  if (!x.Buffer.Allocated() || at + 4 > x.Capacity()) {
    throw ReplyTooLong("page reply larger than the exchange buffer (" + std::to_string(at + 4) +
                       " bytes)");
  }
  // The sum covers the bytes before it and not itself. Length takes in its 4 bytes before
  // ReplyFinished is called, so the transport finds a complete reply.
  uint32_t sum = WrapSum(std::span<const uint8_t>(x.Data(), at));
  PutU32(x.Data() + at, sum);
  x.Length = int32_t(at + 4);
  core::FinishedReply reply;
  reply.intermediate = kind == ReplyKind::kIntermediate;
  if (reply.intermediate) reply.progress = ProgressRecord(page);
  OnTransport(x, [&](core::Transport& t) { t.ReplyFinished(s, reply); });
  // Mirror mode copies whatever the terminal number is, while ReplyFilesFlag alone needs one above
  // 0.
  if (reply.intermediate && !s.ExchangeDir.empty() &&
      (s.FileMirrorMode || (s.ReplyFilesFlag && s.TerminalNumber > 0))) {
    // A copy for the supervisor; the reply itself stays in the buffer for the session
    // task, whatever becomes of these files.
    (void)WriteReplyFile(s, x);
    if (s.FileMirrorMode) (void)WriteProgressRecord(s, x, reply.progress);
  }
}

bool PollIncomingMessage(core::SharedState& s, Exchange& x) {
  return OnTransport(x, [&](core::Transport& t) { return t.PollIncomingMessage(s); });
}

bool PollStopSignal(core::SharedState& s, Exchange& x) {
  return OnTransport(x, [&](core::Transport& t) { return t.PollStopSignal(s); });
}

void ClearStopSignal(core::SharedState& s, Exchange& x) {
  OnTransport(x, [&](core::Transport& t) { t.ClearStopSignal(s); });
}

void DeleteReceivedMessage(core::SharedState& s, Exchange& x) {
  OnTransport(x, [&](core::Transport& t) { t.DeleteReceivedMessage(s); });
}

void RefuseReceivedMessage(core::SharedState& s, Exchange& x, const std::string& why) {
  OnTransport(x, [&](core::Transport& t) { t.RefuseMessage(s, why); });
}

void BeginReply(core::SharedState& s, Exchange& x) {
  OnTransport(x, [&](core::Transport& t) { t.BeginReply(s); });
}

void EndIntermediateReply(core::SharedState& s, Exchange& x) {
  OnTransport(x, [&](core::Transport& t) { t.EndIntermediateReply(s); });
}

void HandOverReply(core::SharedState& s, Exchange& x) {
  OnTransport(x, [&](core::Transport& t) { t.HandOverReply(s); });
}

void RequestOperatorCall(core::SharedState& s, Exchange& x) {
  OnTransport(x, [&](core::Transport& t) { t.RequestOperatorCall(s); });
}

void ResetReceiveFlags(core::SharedState& s, Exchange& x) {
  OnTransport(x, [&](core::Transport& t) { t.ResetReceiveFlags(s); });
}

}  // namespace vorn::link
