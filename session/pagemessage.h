#pragma once
// The page message: what the session task sends the terminal for one page. It is
// built byte by byte in the session task's MessageArea (protocol.h); the terminal reads it back in
// the same order with no tags or lengths, so the order and the widths here are the whole contract
// with the terminal's decoder.
//
// Encodings (every multi-byte value is written one byte at a time):
//   byte                1   the value 0-255
//   flag                1   1 set, 0 clear
//   int32               4   least significant byte first
//   text                1+n length byte n (0-255), then the single-byte characters
//   wide text           1+2n length byte n (at most 255 code units), then each unit low
//                           byte first; a cut never splits a surrogate pair (254 then)
//   int16 high first    2   the high byte, then the low byte (a negative int16 keeps its
//                           two's complement, as the terminal rebuilds it)
//   two-byte number     2   value div 128, value mod 128 (truncating; the terminal
//                           rebuilds first x 128 + second)
//   code text           1+3 the code padded with blanks and cut to three characters
//   code characters     3   the same without its length byte
//
// Every append checks the message against MessageCapacity (24,000,000 bytes): the
// byte that would pass it raises PageCapacityError ("Page trop complexe, impossible
// a transmettre au terminal"); the area's Length keeps the incremented value and the
// page is not sent.
//
// Replay: when the page was answered before in this run, the answers journal is
// positioned at the page's stored reply and the body writers walk through it in step
// with the page (AppendReplayByte, SkipReplayByte, SkipReplayString,
// ReadJournalBytes). A stored reply that ends early gives the default bytes (zeros for
// counted blocks).
//
// The session task's slots tsksea.AppendChars, AppendByte, AppendBool,
// AppendWideString, AppendReplayByte and AppendTxbText forward to a PageMessageWriter.
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "core/state.h"
#include "session/protocol.h"

namespace vorn::session {

// "Page trop complexe, impossible a transmettre au terminal"
extern const char* const kPageTooComplexText;

class PageCapacityError : public VornError {
 public:
  PageCapacityError();
};

// What a stored reply holds besides the bytes the reply reader journals of every reply:
// a build that journals more gives the blocks it writes a higher number, and a page shown
// again takes from a block only what its number says it holds.
enum class JournalBlockFormat : uint8_t {
  kReplyBytes = 0,  // the journaled reply bytes alone
  kRecordings = 1,  // and the time-intensity samples
  kComments = 2,    // and the comments' texts
  kMarks = 3,       // and the marks written on a napping sheet
};
constexpr JournalBlockFormat kJournalBlockFormat = JournalBlockFormat::kMarks;

// The answers journal as the replay reads it: the stream positioned at the first byte
// of the page's stored reply.
class ReplaySource {
 public:
  virtual ~ReplaySource() = default;
  // Reads up to `count` bytes; returns how many were read (fewer at the end).
  virtual int32_t ReadJournalBytes(uint8_t* buffer, int32_t count) = 0;
  // What the stored reply holds.
  virtual JournalBlockFormat Format() const { return kJournalBlockFormat; }
};

class PageMessageWriter {
 public:
  // Writes into area.Buffer (which must be allocated) at area.Length; the header reads
  // the exchange settings of `state`. Both outlive the writer.
  PageMessageWriter(MessageArea& area, core::SharedState& state);

  // MessageCapacity; tests may lower it to reach the edge quickly.
  int32_t Capacity() const { return capacity_; }
  void SetCapacity(int32_t capacity) { capacity_ = capacity; }

  // The state whose exchange settings the header reads.
  core::SharedState& Shared() const { return state_; }

  // Length := 0.
  void Start();
  int32_t Length() const { return area_.Length; }
  // The bytes written so far.
  std::string_view Bytes() const;

  // ---- Append operations ----
  // The characters of the text, not its length byte.
  void AppendChars(std::string_view chars);
  void AppendByte(uint8_t b);
  void AppendBool(bool flag);
  // Length byte (at most 255 units), then each unit low byte first.
  void AppendWideString(std::u16string_view text);

  // ---- Encodings built on them ----
  // Length byte and characters (cut to 255).
  void AppendText(std::string_view text);
  void AppendInt32(int32_t value);
  // The high byte of the 16-bit value, then its low byte.
  void AppendInt16HighFirst(int32_t value);
  // value div 128, value mod 128 (truncating), each as its low byte.
  void AppendTwoByteNumber(int32_t value);
  // The two bytes of an int16, least significant first.
  void AppendInt16LowFirst(int32_t value);
  // Length byte 3 and the code padded with blanks, cut to three characters.
  void AppendCodeText(std::string_view code);
  // The same three characters without the length byte.
  void AppendCodeChars(std::string_view code);

  // A stored text of a table's ".TXB" side file: at `offset`, an int32 length L and
  // L bytes, appended as the int32 L and the bytes. A file, offset or length that
  // cannot be read appends four bytes 0 instead (nothing of the text before them).
  void AppendTxbText(const std::string& side_file_name, int64_t offset);

  // ---- Replay ----
  // Replay on with the journal positioned at the stored reply, or off (nullptr).
  void SetReplay(ReplaySource* journal) { journal_ = journal; }
  bool ReplayAnswers() const { return journal_ != nullptr; }
  // Replaying a stored reply that holds what `format` journals.
  bool ReplayHolds(JournalBlockFormat format) const {
    return journal_ != nullptr && journal_->Format() >= format;
  }

  // The next journal byte while replaying (the default when the journal has ended),
  // else the default.
  void AppendReplayByte(uint8_t default_byte);
  // While replaying, one journal byte is read and dropped.
  void SkipReplayByte();
  // While replaying, a count byte and that many bytes are read and dropped.
  void SkipReplayString();
  // While replaying, a wide text is copied from the journal (its count byte and two
  // bytes per unit); otherwise an empty one is appended.
  void CopyReplayWideText();
  // Reads up to `count` journal bytes (0 when not replaying); the rest of the buffer
  // is zero-filled. Returns how many were read.
  int32_t ReadJournalBytes(uint8_t* buffer, int32_t count);
  // While replaying: a two-byte count (h, l) and then (h x 256 + l) x `unit` bytes,
  // copied into the message. Otherwise the two bytes 0, 0.
  void CopyReplayBlock(int32_t h_weight, int32_t unit);

 private:
  void Grow();

  MessageArea& area_;
  core::SharedState& state_;
  int32_t capacity_ = core::kMessageCapacity;
  ReplaySource* journal_ = nullptr;
};

// ---- Header ----

// What the task contributes to the header of page p.
struct PageHeaderFields {
  int32_t SequenceNumber = 0;  // random, 0 .. 999,999,999; the reply echoes it
  int32_t LaunchNumber = -1;   // the task's launch number
  std::string SessionFileName;
  bool OptionalAnswers = false;
  std::string StartText;
  bool OrcScript = false;
  bool PageOption = false;    // the session's option letter of page p is "O"
  int16_t PageTimeLimit = 0;  // seconds, 0 = none
};

// Fields 1 to 12 of the header: the task's fields and the shared UdpNotify
// (with LocalIpAddress and ExchangePollInterval), ReplyMode and ReplyInterval.
void WritePageHeader(PageMessageWriter& out, const PageHeaderFields& header);

// Field 13: 1 (a reminder, nothing follows) when the page sent last is p and no-reply
// mode is off, else 0. Returns true when the body follows.
bool WriteModeByte(PageMessageWriter& out, int32_t last_page_sent, int32_t page,
                   bool no_reply_mode);

// The sequence numbers of the page messages of a run: random, 0 .. 999,999,999, from a
// generator seeded when the object is made, or from `source` when a test sets one.
class PageSequence {
 public:
  int32_t Next();
  std::function<int32_t()> source;

 private:
  std::mt19937 generator_{std::random_device{}()};
};

}  // namespace vorn::session
