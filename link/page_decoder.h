#pragma once
// Decoding of a page message into a PageState.
//
//   DecodedPageMessage m = DecodePageMessage(bytes, options);
//
// `bytes` is the message as the session task's page sender wrote it: header, mode byte
// and body, without the 4-byte sum the channel appends. Nothing outside the returned
// value is touched: ReceivePageMessage (page_intake.h) applies it to the terminal's
// state. The message is outside data: every read is bounded by its length, every count
// by the capacity of page_state.h, every block length by the bytes left, and a full-page
// message must be consumed to its last byte (options.WholeMessage); a violation raises
// InvalidPageMessage. A version other than the terminal's raises
// ProtocolVersionConflict; a raised stop signal throws MessageStopped.
//
// Where the writer and the terminal must agree, the decoder reads what the page sender
// writes: n = round((duration - offset) x 1000 / interval) + 1 samples per timed item,
// the two-byte numbers (intervals, delays) signed as the sender writes them (value div
// 128, value mod 128), ten group sizes for the choice list, presets of
// check-all-that-apply blocks as a count h x 256 + l of two-byte pairs, no hierarchy
// texts for the rows of a table block, a picture name per napping product, two answer
// bytes for numeric profile attributes (ProfileAttributeIsNumeric), and a per-code
// answer byte for every test kind other than 30 and 31.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "core/largebuffer.h"
#include "core/state.h"
#include "link/message_reader.h"
#include "link/page_state.h"

namespace vorn::link {

enum class MessageMode : uint8_t { kFullPage, kReminder, kTextsOnly };

// The header values that are not fields of the page state.
struct PageMessageHeader {
  int32_t PageSequenceNumber = -1;
  std::string ProtocolVersion;
  int32_t LaunchNumber = -1;
  std::string SessionFileName;
  uint8_t UdpNotify = 0;
  std::string SupervisorAddress;     // only with UdpNotify
  int16_t ExchangePollInterval = 0;  // only with UdpNotify
  std::string InitialisationText;
  int32_t PresenceDeleteDelay = 0, PresenceDeleteTries = 0, PresenceLogThreshold = 0;
  core::IntermediateReplyMode ReplyMode = core::IntermediateReplyMode::kNone;
  int32_t ReplyInterval = 0;  // milliseconds, only with a periodic ReplyMode
  uint8_t MessageModeByte = 0;
};

struct DecodeOptions {
  uint8_t HtmlMode = 0;         // forces the page time limit to 0
  int32_t ClientWidth = 0;      // the form's client width; 0 leaves CellWidth
  double Now = 0;               // MsClock at decoding: deadlines and start times
  bool TransportActive = true;  // optional bytes are read only while a transport is active
  bool WholeMessage = true;     // the span ends exactly where the message ends
  StopSignal* Stop = nullptr;   // polled before every read
  // The terminal's UiCaptions (PREVIOUS, NEXT, GUIDE, OPCALL name the command buttons);
  // nullptr: the buttons get no caption.
  const std::array<std::u16string, core::kCaptionCount + 1>* Captions = nullptr;
  // The buffer that keeps the message's bytes, unchanged, for as long as the page lives
  // (the caller moves them into it at the latest once the message is decoded): the rich
  // texts are then left where they stand in the message, and the page keeps the buffer.
  // nullptr: the page gets copies of them.
  std::shared_ptr<core::LargeBuffer> MessageBuffer;
  // The answer tables the page takes, zero as the page before gave them back
  // (PageState::GiveAnswerTables); nullptr, or none there: new ones.
  PageAnswerTables* AnswerTables = nullptr;
};

struct DecodedPageMessage {
  DecodedPageMessage() = default;
  explicit DecodedPageMessage(PageAnswerTables&& answers) : Page(std::move(answers)) {}
  PageMessageHeader Header;
  MessageMode Mode = MessageMode::kFullPage;
  // Its page-level header fields for every mode, the page texts from a texts-only
  // message, everything from a full page.
  PageState Page;
  // Full page: the captions the message replaces (kMessageCaptionNumbers).
  std::array<std::u16string, core::kCaptionCount + 1> Captions;
  size_t Consumed = 0;  // bytes read
};

DecodedPageMessage DecodePageMessage(std::span<const uint8_t> message,
                                     const DecodeOptions& options);

}  // namespace vorn::link
