/*
 * Builds the page message in the shared MessageArea: small appends feed larger encodings, and
 * WritePageHeader and WriteModeByte put them together in the terminal's order. Bytes enter through
 * Grow, which raises the area's Length and throws at the limit, so a failed append leaves a
 * partial message until Start is called. In replay, the same writer takes stored answers from the
 * journal; its read position must advance in step with the fields being written, which is why some
 * methods read and append nothing.
 */
#include "session/pagemessage.h"

#include <array>
#include <vector>

#include "core/txfilestream.h"
#include "platform/bytes.h"
#include "platform/sysinfo.h"

namespace vorn::session {

const char* const kPageTooComplexText = "Page trop complexe, impossible a transmettre au terminal";

PageCapacityError::PageCapacityError() : VornError(core::TranslateText(kPageTooComplexText)) {}

PageMessageWriter::PageMessageWriter(MessageArea& area, core::SharedState& state)
    : area_(area), state_(state) {}

// Resetting Length is enough, since later appends overwrite the old bytes. The capacity and the
// replay journal stay as they were set.
void PageMessageWriter::Start() {
  area_.Length = 0;
}

std::string_view PageMessageWriter::Bytes() const {
  // After a PageCapacityError the Length may be one past the buffer, so it is clamped here: with a
  // 100-byte buffer, the failed 101st byte leaves Length 101 and the view covers 100.
  int32_t n = area_.Length;
  if (n < 0) n = 0;
  if (size_t(n) > area_.Buffer.Size()) n = int32_t(area_.Buffer.Size());
  return {reinterpret_cast<const char*>(area_.Buffer.Data()), size_t(n)};
}

// One more byte: the length goes up first and stays up when the capacity is passed.
inline void PageMessageWriter::Grow() {
  ++area_.Length;
  // The throw comes before the caller stores its byte, so index Length - 1 is inside the buffer
  // whenever Grow returns.
  if (area_.Length > capacity_ || size_t(area_.Length) > area_.Buffer.Size()) {
    throw PageCapacityError();
  }
}

void PageMessageWriter::AppendChars(std::string_view chars) {
  for (char c : chars) {
    Grow();
    area_.Buffer.Data()[area_.Length - 1] = uint8_t(c);
  }
}

void PageMessageWriter::AppendByte(uint8_t b) {
  Grow();
  area_.Buffer.Data()[area_.Length - 1] = b;
}

void PageMessageWriter::AppendBool(bool flag) {
  AppendByte(flag ? 1 : 0);
}

void PageMessageWriter::AppendWideString(std::u16string_view text) {
  Grow();
  size_t n = text.size();
  if (n > 255) {
    n = 255;
    // The terminal would rebuild half a character.
    if (text[254] >= 0xD800 && text[254] <= 0xDBFF) n = 254;
  }
  // The byte reserved by Grow is still the last one here. It must be filled before the loop, whose
  // appends move Length on.
  area_.Buffer.Data()[area_.Length - 1] = uint8_t(n);
  for (size_t i = 0; i < n; ++i) {
    AppendByte(uint8_t(text[i] & 0xFF));
    AppendByte(uint8_t(text[i] >> 8));
  }
}

void PageMessageWriter::AppendText(std::string_view text) {
  // Without the cut, 300 characters would announce 300 mod 256 = 44, and the terminal would read
  // the remaining 256 as the next fields.
  if (text.size() > 255) text = text.substr(0, 255);
  AppendByte(uint8_t(text.size()));
  AppendChars(text);
}

void PageMessageWriter::AppendInt32(int32_t value) {
  uint32_t v = uint32_t(value);
  // 1000 is 0x3E8 and goes out as E8 03 00 00.
  for (int i = 0; i < 4; ++i) AppendByte(uint8_t(v >> (8 * i)));
}

void PageMessageWriter::AppendInt16HighFirst(int32_t value) {
  // For 0..65535 this is value div 256, value mod 256; a negative value (axis limits,
  // offsets) keeps its two's complement, which the terminal reads back as an int16.
  AppendByte(uint8_t(uint32_t(value) >> 8));
  // 300 goes out as 1, 44 and -2 as 255, 254.
  AppendByte(uint8_t(value));
}

void PageMessageWriter::AppendTwoByteNumber(int32_t value) {
  // Base 128, not 256: 300 becomes 2, 44, where the int16 encoding gives 1, 44.
  AppendByte(TwoByteNumberFirst(value));
  AppendByte(TwoByteNumberSecond(value));
}

void PageMessageWriter::AppendInt16LowFirst(int32_t value) {
  AppendByte(uint8_t(value));
  AppendByte(uint8_t(uint32_t(value) >> 8));
}

namespace {
std::string ThreeCharacters(std::string_view code) {
  // Adding three blanks first guarantees enough characters for the cut: "AB" gives "AB " and
  // "ABCD" gives "ABC".
  std::string padded = std::string(code) + "   ";
  return padded.substr(0, 3);
}
}  // namespace

void PageMessageWriter::AppendCodeText(std::string_view code) {
  AppendText(ThreeCharacters(code));
}

void PageMessageWriter::AppendCodeChars(std::string_view code) {
  AppendChars(ThreeCharacters(code));
}

void PageMessageWriter::AppendTxbText(const std::string& side_file_name, int64_t offset) {
  std::vector<uint8_t> text;
  // -1 marks a failed read, while 0 is a valid empty text. The text is read completely before
  // anything is appended, so a failure halfway leaves no part of it in the message.
  int32_t length = -1;
  try {
    core::txfilestream in(side_file_name, core::kOpenRead);
    uint8_t head[4];
    if (offset >= 0 && in.SetPosition(offset) && in.Read(head, 4) == 4) {
      int32_t n = GetI32(head);
      // The length is outside input: it must fit in what the file still holds.
      if (n >= 0 && n <= in.Size() - in.Position()) {
        text.resize(size_t(n));
        if (n == 0 || in.Read(text.data(), n) == n) length = n;
      }
    }
  } catch (const EFOpenError&) {
    length = -1;
  }
  if (length < 0) {
    AppendInt32(0);
    return;
  }
  AppendInt32(length);
  AppendChars(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

void PageMessageWriter::AppendReplayByte(uint8_t default_byte) {
  uint8_t b = default_byte;
  // The default is stored again after a failed read, because the call was handed b and may have
  // changed it.
  if (journal_ != nullptr && journal_->ReadJournalBytes(&b, 1) != 1) b = default_byte;
  AppendByte(b);
}

void PageMessageWriter::SkipReplayByte() {
  uint8_t b;
  if (journal_ != nullptr) journal_->ReadJournalBytes(&b, 1);
}

void PageMessageWriter::SkipReplayString() {
  if (journal_ == nullptr) return;
  uint8_t n = 0;
  if (journal_->ReadJournalBytes(&n, 1) != 1) return;
  // 255 bytes hold the largest count that one byte can express.
  std::array<uint8_t, 255> drop;
  journal_->ReadJournalBytes(drop.data(), n);
}

void PageMessageWriter::CopyReplayWideText() {
  uint8_t n = 0;
  // With no journal the count is zero-filled, so a single 0 byte goes out. If the journal ends
  // inside the text, the announced length is still met, with zero units.
  ReadJournalBytes(&n, 1);
  AppendByte(n);
  std::array<uint8_t, 510> units;
  ReadJournalBytes(units.data(), 2 * n);
  AppendChars(std::string_view(reinterpret_cast<const char*>(units.data()), size_t(2 * n)));
}

int32_t PageMessageWriter::ReadJournalBytes(uint8_t* buffer, int32_t count) {
  int32_t got = 0;
  if (journal_ != nullptr && count > 0) got = journal_->ReadJournalBytes(buffer, count);
  if (got < 0) got = 0;
  for (int32_t i = got; i < count; ++i) buffer[i] = 0;
  return got;
}

void PageMessageWriter::CopyReplayBlock(int32_t h_weight, int32_t unit) {
  if (journal_ == nullptr) {
    AppendByte(0);
    AppendByte(0);
    return;
  }
  uint8_t hl[2];
  ReadJournalBytes(hl, 2);
  AppendByte(hl[0]);
  AppendByte(hl[1]);
  // With h_weight 256 and unit 4, the count bytes 1, 2 give (256 + 2) x 4 = 1032 bytes, copied as
  // 512, 512 and 8. A journal that ends early still yields all 1032, padded with zeros.
  int64_t rest = (int64_t(hl[0]) * h_weight + hl[1]) * unit;
  std::array<uint8_t, 512> chunk;
  while (rest > 0) {
    int32_t n = int32_t(std::min<int64_t>(rest, int64_t(chunk.size())));
    ReadJournalBytes(chunk.data(), n);
    AppendChars(std::string_view(reinterpret_cast<const char*>(chunk.data()), size_t(n)));
    rest -= n;
  }
}

void WritePageHeader(PageMessageWriter& out, const PageHeaderFields& h) {
  const core::SharedState& state = out.Shared();
  out.AppendInt32(h.SequenceNumber);
  out.AppendText(core::kProtocolVersion);
  out.AppendInt32(h.LaunchNumber);
  out.AppendText(h.SessionFileName);
  // The '1' or '0' character tells the terminal whether an address and a poll interval follow.
  if (state.UdpNotify != 0) {
    out.AppendByte('1');
    out.AppendText(platform::LocalIpAddress());
    out.AppendInt16HighFirst(state.ExchangePollInterval);
  } else {
    out.AppendByte('0');
  }
  out.AppendBool(h.OptionalAnswers);
  out.AppendText(h.StartText);
  out.AppendBool(h.OrcScript);
  out.AppendBool(h.PageOption);
  out.AppendTwoByteNumber(h.PageTimeLimit);
  // Presence-file deletion: delay 10, 3 tries, log threshold 3.
  out.AppendTwoByteNumber(10);
  out.AppendTwoByteNumber(3);
  out.AppendTwoByteNumber(3);
  out.AppendByte(core::CodeByte(state.ReplyMode));
  if (state.ReplyMode == core::IntermediateReplyMode::kPeriodic) {
    // The terminal keeps the interval in milliseconds and reads the field as seconds.
    out.AppendTwoByteNumber(state.ReplyInterval / 1000);
  }
}

bool WriteModeByte(PageMessageWriter& out, int32_t last_page_sent, int32_t page,
                   bool no_reply_mode) {
  // In no-reply mode a page that was already sent gets its full body again instead of the
  // reminder.
  if (last_page_sent == page && !no_reply_mode) {
    out.AppendByte(1);
    return false;
  }
  out.AppendByte(0);
  return true;
}

int32_t PageSequence::Next() {
  if (source) return source();
  return std::uniform_int_distribution<int32_t>(0, 999'999'999)(generator_);
}

}  // namespace vorn::session
