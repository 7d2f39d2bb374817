/*
 * Takes one terminal reply from the channel and turns it into journal bytes, result fields and a
 * saved state. ProcessReply drives the work: it wraps the received bytes in a ReplyCursor, reads
 * the header, passes the cursor to the two recording functions and rejects leftover bytes. The
 * cursor carries the shared state, namely the read position, the last byte and the tally of answer
 * columns. Its journaled reads copy bytes as they go, so the order of reads is also the order of
 * the journal. The row and the state are written only after the checks pass.
 */
#include "session/reply.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "core/convert.h"
#include "core/log.h"
#include "core/state.h"
#include "platform/scope_guard.h"
#include "session/pagutil.h"

namespace vorn::session {

const char* const kInvalidReplyText = "R\xE9ponse invalide du terminal ";
const char* const kBadSequenceText = " (num\xE9ro de s\xE9quence invalide)";
const char* const kBadLaunchText = " (num\xE9ro de lancement invalide)";
const char* const kVersionConflictText = "Conflit de version entre Vorn et Roreriri ";
const char* const kShortReplyText = " (r\xE9ponse incompl\xE8te)";
const char* const kLongReplyText = " (r\xE9ponse trop longue)";

namespace {

// Bytes of the journal's end marker after a new block.
constexpr int kJournalFillerBytes = 100;

}  // namespace

ReplyError InvalidReply(int16_t terminal_number, const char* why) {
  return ReplyError(core::TranslateText(kInvalidReplyText) + std::to_string(terminal_number) +
                    core::TranslateText(why));
}

// ---- Cursor ----

void ReplyCursor::Need(size_t n) {
  // Compares with what is left instead of adding n to the position, so a very large n cannot wrap
  // around.
  if (n > Remaining()) throw InvalidReply(host_.TerminalNumber(), kShortReplyText);
}

// Leaves the journal alone; a caller that wants the byte there uses ReadReplyByte or passes it to
// Journal.
uint8_t ReplyCursor::ReadByte() {
  Need(1);
  last_ = reply_[position_++];
  return last_;
}

void ReplyCursor::Journal(uint8_t b) {
  if (host_.JournalActive()) host_.WriteJournalBytes(&b, 1);
}

void ReplyCursor::Journal(std::span<const uint8_t> bytes) {
  if (host_.JournalActive() && !bytes.empty()) {
    host_.WriteJournalBytes(bytes.data(), int32_t(bytes.size()));
  }
}

uint8_t ReplyCursor::ReadReplyByte() {
  uint8_t b = ReadByte();
  Journal(b);
  return b;
}

int16_t ReplyCursor::ReadHighFirst() {
  // Two separate statements fix the order of the reads; within one expression C++ could evaluate
  // either first. Bytes FF FE give 65534, returned as -2.
  uint8_t high = ReadReplyByte();
  uint8_t low = ReadReplyByte();
  return int16_t(uint16_t(high * 256 + low));
}

int32_t ReplyCursor::ReadInt32() {
  uint32_t v = 0;
  // Widened to unsigned before the shift, since a fourth byte of 80 hex or more would not fit a
  // signed int. Bytes 01 02 00 00 give 513.
  for (int i = 0; i < 4; ++i) v |= uint32_t(ReadReplyByte()) << (8 * i);
  return int32_t(v);
}

std::u16string ReplyCursor::ReadWideText() {
  // Counts characters, not bytes: 3 means six more bytes, 0 an empty text.
  uint8_t n = ReadReplyByte();
  std::u16string text;
  text.reserve(n);
  for (int i = 0; i < n; ++i) {
    uint8_t low = ReadReplyByte();
    uint8_t high = ReadReplyByte();
    text.push_back(char16_t(high * 256 + low));
  }
  return text;
}

std::span<const uint8_t> ReplyCursor::ReadRaw(size_t n) {
  Need(n);
  // A view into the reply's own buffer, not a copy, so it must not outlive that buffer.
  std::span<const uint8_t> bytes = reply_.subspan(position_, n);
  position_ += n;
  // back() on an empty span is undefined, so an empty read keeps the earlier last byte.
  if (n > 0) last_ = bytes.back();
  return bytes;
}

// ---- Shared pieces ----

int32_t SampleCount(int32_t duration, int32_t start, int32_t interval) {
  if (interval == 0) return 0;
  // The extra 1 counts the sample at the start: duration 60, start 0 and interval 500 give 120 + 1
  // = 121.
  double n = std::nearbyint(double(duration - start) * 1000.0 / double(interval)) + 1;
  // Tested before the cast, because converting a double outside the 16-bit range is undefined. A
  // count of 40000 becomes 0.
  if (!(n >= -32768.0 && n <= 32767.0)) return 0;
  int16_t count = int16_t(n);
  return count > 0 ? count : 0;
}

bool SamplesFit(int32_t duration, int32_t start, int32_t interval, int32_t most) {
  if (interval == 0) return true;
  return std::nearbyint(double(duration - start) * 1000.0 / double(interval)) + 1 <= most;
}

std::string DecimalText(double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string text(buf, ec == std::errc() ? end : buf);
  // to_chars writes a point whatever the locale, so the separator is replaced afterwards: 2.5
  // becomes "2,5" when the setting is a comma.
  for (char& c : text) {
    if (c == '.') c = core::Separators().decimal;
  }
  return text;
}

// ---- Reply processing ----

namespace {

void ReadHeader(ReplyCursor& reply, uint8_t page) {
  ReplyHost& host = reply.Host();
  const int16_t terminal = host.TerminalNumber();
  // Switches the sequence and launch checks together; the version is compared in either case.
  const bool check = host.Protocol().NoSequenceCheck == 0;

  int32_t sequence = reply.ReadInt32();
  if (check && sequence != host.Fields().SentSequenceNumber) {
    throw ReplyToAnotherMessage(InvalidReply(terminal, kBadSequenceText).what());
  }

  uint8_t length = reply.ReadReplyByte();
  std::string version;
  for (int i = 0; i < length; ++i) version.push_back(char(reply.ReadReplyByte()));
  if (version != core::kProtocolVersion) {
    throw ReplyError(core::TranslateText(kVersionConflictText) + version + "/" +
                     core::kProtocolVersion);
  }

  int32_t launch = reply.ReadInt32();
  int32_t milliseconds = reply.ReadInt32();
  // Whole seconds: 7400 ms gives 7. In the default rounding mode a half goes to the even number,
  // so 2500 ms gives 2.
  double seconds = std::nearbyint(double(milliseconds) / 1000.0);
  if (page >= 1 && page <= core::searec::kPages && host.SessionRecord().PageOptions(page) == 'O') {
    // Changes only the record buffer, so the launch check below can still reject the reply before
    // the row is written.
    host.PutResultText("P" + std::to_string(page) + "_TR", DecimalText(seconds));
  }
  if (check && launch != host.LaunchNumber()) {
    throw ReplyToAnotherMessage(InvalidReply(terminal, kBadLaunchText).what());
  }

  // The screen the panelist was on: only the status hooks, which do nothing, take it.
  reply.ReadReplyByte();
}

}  // namespace

namespace {

// Whether the table has a column named as a page's answers are: "P", digits, "_".
bool HasAnswerColumns(const core::tableheader& header) {
  for (int32_t c = 1; c <= header.Columns(); ++c) {
    const std::string name = core::TrimShortStr(header.Name(c));
    // Starts after the letter and stops at the first non-digit. "P12_X" stops at 3 on the
    // underscore and matches; "P_1" stops at 1 and does not.
    size_t digits = 1;
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
    if (name.size() > 2 && (name[0] == 'P' || name[0] == 'p') && digits > 1 &&
        digits < name.size() && name[digits] == '_') {
      return true;
    }
  }
  return false;
}

}  // namespace

void ReplyCursor::CountAnswerColumn(const std::string& name, int32_t column) {
  ++answer_columns_;
  if (column > 0) {
    ++found_columns_;
  } else if (first_missing_.empty()) {
    first_missing_ = name;
  }
}

void ProcessReply(ReplyHost& host, const std::string& page_file_name, uint8_t page,
                  uint8_t acknowledge_flag) {
  host.Fields().AcknowledgeFlag = acknowledge_flag;
  host.Protocol().ReceiveReply(acknowledge_flag);
  // ReceiveReply has checked that the length fits the buffer and holds the sum.
  std::span<const uint8_t> bytes = host.Protocol().ReceivedReply();

  const bool main_task = !host.IsIdentificationTask();
  // Loads the row first, so that the fields this page does not set are written back with it.
  if (main_task) host.ReadResultRecord(host.ResultRow());

  host.CreateAnswersJournal();
  bool new_block = host.OpenAnswersJournal(page_file_name, page);
  const int32_t kept_screens = host.Fields().PageSendValue;
  // Must follow OpenAnswersJournal, which loads the page being trimmed.
  if (kept_screens > 0) TrimReplyItems(host.CurrentPage(), kept_screens);

  ReplyCursor reply(host, bytes);
  // The next reply opens the journal again; an open stream would lock it out.
  platform::ScopeGuard abandon_journal([&] {
    if (host.JournalActive()) host.AbandonAnswersJournal();
  });
  ReadHeader(reply, page);
  RecordReplyResults(reply, page);
  RecordItemAnswers(reply, page);
  if (reply.Remaining() != 0) throw InvalidReply(host.TerminalNumber(), kLongReplyText);
  // A results table that has answer columns, but not one for this page's answers (a
  // template cut short, or made for another session), would drop them all without a word.
  if (main_task && reply.AnswerColumns() > 0 && reply.FoundColumns() == 0 &&
      HasAnswerColumns(host.ResultsHeader())) {
    throw PageWithoutColumns("none of its " + std::to_string(reply.AnswerColumns()) +
                             " answer columns (" + reply.FirstMissingColumn() +
                             "...) is in the results table " +
                             core::StripExtension(host.Fields().SessionFileName) + ".pfr");
  }
  // The reply is accepted from here on, so the guard must no longer abandon its block.
  abandon_journal.Dismiss();

  if (new_block && host.JournalActive()) {
    // Repeats the last byte read, whether it came from a journaled or a raw read.
    std::vector<uint8_t> filler(kJournalFillerBytes, reply.LastByte());
    host.WriteJournalBytes(filler.data(), kJournalFillerBytes);
  }
  if (host.JournalActive()) host.CloseAnswersJournal();

  host.Protocol().AcknowledgeReply(acknowledge_flag);
  // Flag 0 is acknowledged twice, with 0 and then 1; another flag once. An exception here leaves
  // the row unwritten and the state unsaved.
  if (acknowledge_flag == 0) host.Protocol().AcknowledgeReply(1);
  if (main_task) host.WriteResults();
  host.KeepSideFileAppends();
  host.SaveState();
}

}  // namespace vorn::session
