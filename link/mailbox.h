#pragma once
// The terminal's half of the message exchange. The session channel puts each page
// message into the ExchangeBuffer (working area, State().ExchangeData()) and raises
// MailboxPageWaiting; the page intake reads it from there; the reply encoders push the
// page reply into the same buffer, FinishSend closes it with its 32-bit byte sum and the
// page cycle raises MailboxReplyReady.
//
// Every operation is written for the transports the mode flags select. The in-process
// Mailbox is the only one switched on here (MailboxExchangeMode is set when the main
// form is created and nothing sets the other flags), so each takes its mailbox branch;
// the folder and database branches join these operations with the supervisor exchange.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "link/message_reader.h"

namespace vorn::link {

// True when any transport flag is set (always, once the main form exists).
bool AnyTransportActive();

// The waiting page message as the session channel handed it over, without its 4-byte
// sum. When the channel did not tell its length (ExchangeMessageLength 0), the span is
// the whole working area and `length_known` is false.
struct ReceivedMessage {
  std::span<const uint8_t> bytes;
  bool length_known = false;
};
ReceivedMessage ReceivedMessageBytes();

// The stop signal as the page decoders poll it (PollStopSignal).
class MailboxStopSignal : public StopSignal {
 public:
  bool Raised() override;
};

// Reading, after PollIncomingMessage has returned true; each read starts at
// ExchangeReadPos and advances it. While the stop signal is set a read returns 0 (or
// an empty or partly filled text) and leaves ExchangeReadPos where it was.
uint8_t ReadMessageByte();
std::u16string ReadMessageWideString();
// ReadMessageByte, and LastPageNo takes the byte when it is greater (int16 compare).
uint8_t ReadMessageByteMax(int16_t& last_page_no);
// ReadMessageByte while a transport is active, else 0 without reading.
uint8_t ReadOptionalByte();

// Writing the reply. Appends fail with ReplyTooLong rather than run past the buffer.
void ResetSendBuffer();
void AppendSendByte(uint8_t b);
void AppendSendBlock(const uint8_t* p, size_t n);
inline void BeforeSendByte() {}
inline void AfterSendByte() {}
// Appends the wrap-around sum of the reply's bytes (4 bytes, least significant first)
// and clears IntermediateReply; the reply stays in the buffer for the session task.
void FinishSend();

// Flags.
void SetReplyBusy();
void ClearReplyBusy();
void SignalReplyReady();
bool CanSendReply();
bool PollIncomingMessage();
bool PollStopSignal();
void ClearStopSignal();
// Disposes of the decoded (or refused) message: MailboxPageWaiting := 0.
void DeleteReceivedMessage();
void RequestOperatorCall();
void ResetReceiveFlags();

}  // namespace vorn::link
