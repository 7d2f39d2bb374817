#pragma once
// Reply processing: the work behind the second half of each PAGE (and SYNC) statement.
//
//   ProcessReply(task, page_file_name, p, 0);
//
// takes the terminal's PageReply out of the channel, checks that it answers the page
// message the task sent, and records every answer it carries into the run's results
// row, the session variables, the answers journal and, for object answers and
// time-intensity recordings, the results table's ".TXB" and the session's ".BLB" side
// files. The reply is read in exactly the order the terminal writes it: header, scales,
// scale cells, the scale block, tests (RecordReplyResults), then round robin, rankings,
// check-all-that-apply blocks, attribute lists, text inputs, labels, yes/no items, the
// media byte and timed scales (RecordItemAnswers).
//
// The reader follows the terminal's reply writer, which follows the page message: the
// entries of an element are counted as the page sender counted them (EntryCount, and an
// element whose products the rule cuts to none as one without products), every text
// kind but the two texts is an object, and a napping sheet is answered by coordinates
// whatever its type byte.
//
// The reply is outside data: every read is bounded by the reply's length (its sum
// excluded) and every index by its table. A reply that ends early, or that holds
// bytes after the last answer (the two sides disagree about the page), raises
// ReplyError; so do the three header checks. Nothing is written to the results table
// and no state is saved then, and the answers journal is closed again.
//
// The session task's TaskHost (tsksea_host.h) implements ReplyHost; the task's fields
// the reply reads and sets (the run's block, the sequence number sent, the pages to go
// to, the identification's answers ...) are its Fields(). Functions with the same
// signature as those of the page sender's host (PageContentHost, PageSenderHost) are
// meant to be the same function of the task.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "core/pagefile.h"
#include "core/sessionfile.h"
#include "core/tables.h"
#include "session/page_tables_host.h"
#include "session/protocol.h"

namespace vorn::session {

// "Réponse invalide du terminal ", " (numéro de séquence invalide)",
// " (numéro de lancement invalide)", "Conflit de version entre Vorn et Roreriri ".
extern const char* const kInvalidReplyText;
extern const char* const kBadSequenceText;
extern const char* const kBadLaunchText;
extern const char* const kVersionConflictText;
// The reply ends before the page's answers do, or goes on after them.
extern const char* const kShortReplyText;
extern const char* const kLongReplyText;

class ReplyHost : public PageTablesHost {
 public:
  // The task's fields, the pages and design tables: PageTablesHost, as for the page
  // sender.
  using PageTablesHost::PageTablesHost;

  // ---- Session and run ----
  virtual core::searec& SessionRecord() = 0;
  virtual int16_t TerminalNumber() = 0;
  virtual bool IsIdentificationTask() = 0;
  virtual int32_t LaunchNumber() = 0;

  // ---- Results row ----
  virtual const core::tableheader& ResultsHeader() = 0;
  virtual int32_t ResultRow() = 0;
  // Reads a row of the results table into the record buffer (and the header).
  virtual bool ReadResultRecord(int32_t row) = 0;
  virtual std::string ResultField(std::string_view column) = 0;
  // PutRecordFieldStr / PutRecordFieldWide into the record buffer; the column's
  // number, 0 when the results table has no such column.
  virtual int32_t PutResultText(std::string_view column, std::string_view text) = 0;
  virtual int32_t PutResultWide(std::string_view column, std::u16string_view text) = 0;
  virtual void WriteResults() = 0;
  // By name (names that match no variable are ignored).
  virtual void SetVariable(std::string_view name, double value) = 0;
  // Value-array entry n (1..5000); other numbers are ignored.
  virtual void SetValueSlot(int32_t n, double value) = 0;

  // ---- Journal, checkpoint, channel ----
  virtual void CreateAnswersJournal() = 0;
  // Loads the page into CurrentPage and SparePage and positions the journal at the
  // page's block; true when the block is new (appended).
  [[nodiscard]] virtual bool OpenAnswersJournal(const std::string& page_file_name,
                                                uint8_t page) = 0;
  virtual bool JournalActive() = 0;
  virtual void WriteJournalBytes(const uint8_t* bytes, int32_t n) = 0;
  // The reply is complete: its block becomes the page's.
  virtual void CloseAnswersJournal() = 0;
  // The reply failed: the journal is closed and the page keeps its earlier block.
  virtual void AbandonAnswersJournal() = 0;
  virtual void SaveState() = 0;
  // Appends `parts` to the side file `name` of the answers (recording::AppendToSideFile);
  // the position they start at. The session task keeps the file's new length for its
  // checkpoint.
  virtual int64_t AppendSideFile(const std::string& name,
                                 std::initializer_list<std::span<const uint8_t>> parts) = 0;
  // The reply's row is written: its appends to the side files stay even when its
  // checkpoint fails (a reply that fails before this takes them back).
  virtual void KeepSideFileAppends() = 0;
  virtual Tbaseprotocol& Protocol() = 0;
};

// The reply being read: a bounded cursor over its bytes (the sum left out) that copies
// what it reads into the answers journal while the journal is open.
class ReplyCursor {
 public:
  ReplyCursor(ReplyHost& host, std::span<const uint8_t> reply) : host_(host), reply_(reply) {}

  // tsksea.ReadReplyByte: the next byte, also written to the journal when it is open.
  uint8_t ReadReplyByte();
  // tsksea.ReadByte: the next byte only.
  uint8_t ReadByte();
  // Two bytes, high first, as a signed 16-bit value (ReadReplyByte).
  int16_t ReadHighFirst();
  // Four bytes, least significant first (ReadReplyByte).
  int32_t ReadInt32();
  // A count byte n, then n characters of two bytes, low byte first (ReadReplyByte).
  std::u16string ReadWideText();
  // n raw bytes (not journaled).
  std::span<const uint8_t> ReadRaw(size_t n);
  void Journal(uint8_t b);
  // Bytes read raw, written to the journal when it is open: a page shown again shows them.
  void Journal(std::span<const uint8_t> bytes);

  size_t Position() const { return position_; }
  size_t Remaining() const { return reply_.size() - position_; }
  // The last byte read by any of the readers (0 before the first).
  uint8_t LastByte() const { return last_; }
  ReplyHost& Host() { return host_; }

  // An answer column the recording named (`column`: its number, 0 when the results table
  // lacks it), for the check that a page's answers have somewhere to go.
  void CountAnswerColumn(const std::string& name, int32_t column);
  int32_t AnswerColumns() const { return answer_columns_; }
  int32_t FoundColumns() const { return found_columns_; }
  const std::string& FirstMissingColumn() const { return first_missing_; }

 private:
  void Need(size_t n);

  ReplyHost& host_;
  std::span<const uint8_t> reply_;
  size_t position_ = 0;
  uint8_t last_ = 0;
  int32_t answer_columns_ = 0;
  int32_t found_columns_ = 0;
  std::string first_missing_;
};

// A page whose answers have no column at all in the results table: recorded, they would
// all be lost. The run stops on it.
class PageWithoutColumns : public VornError {
 public:
  using VornError::VornError;
};

// The reply error with the terminal number: "Réponse invalide du terminal " + n + why.
ReplyError InvalidReply(int16_t terminal_number, const char* why);

// A reply whose sequence or launch number is not that of the message the task sent: it
// answers another message, not the page now shown.
class ReplyToAnotherMessage : public ReplyError {
 public:
  using ReplyError::ReplyError;
};

// tsksea.ProcessReply: the whole reply of page `page` (steps in the order of the reply
// processing). Raises ReplyError (checksum, header checks, a reply that does not fit
// the page) and lets the errors of the table and file layers through.
void ProcessReply(ReplyHost& host, const std::string& page_file_name, uint8_t page,
                  uint8_t acknowledge_flag);

// The scales, scale cells, scale block and tests of the reply.
void RecordReplyResults(ReplyCursor& reply, int32_t page);
// Round robin, rankings, check-all-that-apply blocks, attribute lists, text inputs,
// labels, yes/no items, the media byte and timed scales.
void RecordItemAnswers(ReplyCursor& reply, int32_t page);

// ---- Shared pieces ----

// n := round((duration - start) x 1000 / interval) + 1 as a signed 16-bit number; 0 when
// that is 0 or less or the interval is 0.
int32_t SampleCount(int32_t duration, int32_t start, int32_t interval);
// Whether a recording of that many samples (counted without the 16-bit cut) stays within
// the `most` the terminal holds.
bool SamplesFit(int32_t duration, int32_t start, int32_t interval, int32_t most);
// The shortest decimal text of a number, with the settings' decimal separator.
std::string DecimalText(double value);

}  // namespace vorn::session
