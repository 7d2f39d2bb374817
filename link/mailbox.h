#pragma once
// The terminal's half of the message exchange. The session channel puts each page
// message into the exchange buffer (link/exchange.h, working area Exchange::Data()) and
// posts it in the Mailbox (core/page_channel.h); the page intake reads it from there; the
// reply encoders push the page reply into the same buffer, FinishSend closes it with its
// 32-bit byte sum and the page cycle hands it over (PageChannel::Reply). Every operation
// works on the exchange it is given and its transport, which reads the shared state's
// settings (the exchange folder, the terminal number).
//
// The operations that depend on how the messages travel ask the transport chosen when
// the settings load (core/transport.h): the in-process Mailbox, which the terminal
// uses, or the supervisor's exchange folder (link::FolderTransport,
// link/exchange_folder.h) or exchange database (link::DatabaseTransport,
// link/exchange_db.h). FileMirrorMode and ReplyFilesFlag copy intermediate replies
// into the exchange folder whatever the transport.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/state.h"
#include "link/exchange.h"
#include "link/message_reader.h"

namespace vorn::link {

struct PageState;

// True once a transport is chosen (always, once the main form exists) or a reply copy
// is asked for.
bool AnyTransportActive(const core::SharedState& s, const Exchange& x);

// The waiting page message as the session channel handed it over, without its 4-byte
// sum. When the channel did not tell its length (Exchange::MessageLength 0), the span is
// the whole working area and `length_known` is false.
struct ReceivedMessage {
  std::span<const uint8_t> bytes;
  bool length_known = false;
};
ReceivedMessage ReceivedMessageBytes(const Exchange& x);

// The stop signal as the page decoders poll it (PollStopSignal).
class MailboxStopSignal : public StopSignal {
 public:
  MailboxStopSignal(core::SharedState& s, Exchange& x) : s_(s), x_(x) {}
  bool Raised() override;
  // The mailbox's stop byte, outside the file exchange.
  const volatile uint8_t* RaisedFlag() override;

 private:
  core::SharedState& s_;
  Exchange& x_;
};

// Reading, after PollIncomingMessage has returned true; each read starts at the
// exchange's ReadPos and advances it. While the stop signal is set a read returns 0 (or
// an empty or partly filled text) and leaves ReadPos where it was.
uint8_t ReadMessageByte(core::SharedState& s, Exchange& x);
std::u16string ReadMessageWideString(core::SharedState& s, Exchange& x);
// ReadMessageByte, and LastPageNo takes the byte when it is greater (int16 compare).
uint8_t ReadMessageByteMax(core::SharedState& s, Exchange& x, int16_t& last_page_no);
// ReadMessageByte while a transport is active, else 0 without reading.
uint8_t ReadOptionalByte(core::SharedState& s, Exchange& x);

// Writing the reply. Appends fail with ReplyTooLong rather than run past the buffer.
void ResetSendBuffer(core::SharedState& s, Exchange& x);
void AppendSendByte(Exchange& x, uint8_t b);
void AppendSendBlock(Exchange& x, const uint8_t* p, size_t n);
inline void BeforeSendByte() {}
inline void AfterSendByte() {}
// What a reply is for: the session task's answer to its page, or an intermediate reply,
// the supervisor's view of the answers while the page is still shown.
enum class ReplyKind : uint8_t { kAnswer, kIntermediate };

// Appends the wrap-around sum of the reply's bytes (4 bytes, least significant first),
// hands the reply to the transport (the folder's: an intermediate reply as the reply
// and progress files, the UDP notice of an answer; `page` tells the progress record
// its product) and writes the copies of an intermediate reply that FileMirrorMode and
// ReplyFilesFlag ask for; the reply stays in the buffer for the session task.
void FinishSend(core::SharedState& s, Exchange& x, ReplyKind kind, const PageState* page = nullptr);

// The chosen transport's operations.
bool PollIncomingMessage(core::SharedState& s, Exchange& x);
bool PollStopSignal(core::SharedState& s, Exchange& x);
void ClearStopSignal(core::SharedState& s, Exchange& x);
// Disposes of the decoded (or refused) message: the Mailbox's Take() (folder: the
// message file deleted; database: the terminal's status 0).
void DeleteReceivedMessage(core::SharedState& s, Exchange& x);
void RequestOperatorCall(core::SharedState& s, Exchange& x);
// Forgets the latched message and stop and looks for them again at once.
void ResetReceiveFlags(core::SharedState& s, Exchange& x);

// The terminal's moves of the Mailbox (core/page_channel.h), which the Mailbox's transport
// makes (core::Transport::RefuseMessage and the next three): the supervisor's folder and
// database carry pages and replies by themselves and leave the Mailbox as it is.
// A message read and taken off (DeleteReceivedMessage) that cannot be shown: the sender
// is told why (PageChannel::Refuse).
void RefuseReceivedMessage(core::SharedState& s, Exchange& x, const std::string& why);
// A reply to the page taken is being written (PageChannel::BeginReply) ...
void BeginReply(core::SharedState& s, Exchange& x);
// ... and it was an intermediate one, which the session task is not told of (EndReply) ...
void EndIntermediateReply(core::SharedState& s, Exchange& x);
// ... or the reply for the session task, now handed over (PageChannel::Reply).
void HandOverReply(core::SharedState& s, Exchange& x);

}  // namespace vorn::link
