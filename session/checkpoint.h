#pragma once
// Checkpoint files and the answers journal of a session task.
//
// Four files in the session folder, NNN = the terminal number in decimal cut to three
// characters (identification task: the names in brackets):
//   status.NNN   (_status.NNN)     24 text lines: flags, integers, reals, a text
//   data.NNN     (_data.NNN)       value array, machine state block, variable area,
//                                  string pool
//   reponses.NNN (id_reponses.NNN) the reply blocks, one per page answered
//   index.NNN    (id_index.NNN)    250 int32: the offset of page p's latest block, or -1
//
// A checkpoint is one pair: the data file is written and synced as "data.NNN.new",
// the status file as "status.NNN.new.tmp", which is then renamed "status.NNN.new": that
// rename is the commit point; then both are renamed over the old pair and the folder
// synced. A save that dies before the commit leaves the old pair (its stray files are
// removed), one that dies after it is completed by the next save or restore, so a
// restore always reads a data file and a status file of the same save.
//
// The journal never writes over a block: a reply is appended as a new block, synced,
// and only then does the page's index entry point at it. A reply that fails leaves the
// entry as it was.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "session/pagemessage.h"

namespace vorn::core {
class txfilestream;
}

namespace vorn::session {

// ---- Status file ----

constexpr int kStatusLineCount = 24;

// The 24 lines of a status file, field by field.
struct StatusRecord {
  bool Running = false;
  bool Held = false;
  bool JournalCreated = false;
  int32_t pc = 0;
  std::array<double, 5> ArgNumbers{};  // slots 1 to 5
  int32_t Position = 0;
  int32_t JudgesPerRepetition = 0;
  int32_t PreviousPage = 0;
  int32_t NextPage = 0;
  int32_t PageSendValue = 0;
  int32_t Judge = 0;
  int32_t PlannedOrderIndex = 0;
  int32_t IdentPosition = 0;
  int32_t IdentChoice = 0;
  std::string StatusText;
  int32_t FinishedFlag = 0;
  int32_t OrderIndex = -1;
  bool SingleRun = false;
  bool ReplayAnswers = false;
  int32_t IdentOrder = -1;
};

// A real number as the status file holds it: 23 characters, a blank or minus sign,
// one digit, ".", 14 digits, "E", the exponent's sign and 4 digits.
std::string FormatStatusReal(double value);
// The lines, each ended by CR LF.
std::string EncodeStatusFile(const StatusRecord& status);
// Reads the 24 lines back (a flag is true only when it is exactly "O"). A file with
// fewer lines or a line that is not what its field needs raises VornError naming the
// line.
StatusRecord DecodeStatusFile(std::string_view text, const std::string& file_name);

// ---- Data file ----

constexpr int32_t kValueArrayBytes = 40000;
constexpr int32_t kDataFileFixedBytes = 48046;  // value array + state block

// ---- The two-file checkpoint ----

// Writes `data` then `status` as one checkpoint (see above). Paths are file-system
// paths. Raises VornError when a file cannot be written (the old pair then stands).
void WriteCheckpointPair(const std::string& data_path, const std::vector<uint8_t>& data,
                         const std::string& status_path, const std::string& status);
// Completes or rolls back a save that a crash interrupted. Nothing to do in the usual
// case.
void RecoverCheckpointPair(const std::string& data_path, const std::string& status_path);

// ---- Answers journal ----

constexpr int32_t kJournalIndexEntries = 250;
constexpr int32_t kJournalIndexBytes = kJournalIndexEntries * 4;

class AnswersJournal : public ReplaySource {
 public:
  // Names as txfilestream takes them.
  AnswersJournal(std::string journal_name, std::string index_name);
  ~AnswersJournal() override;
  AnswersJournal(const AnswersJournal&) = delete;
  AnswersJournal& operator=(const AnswersJournal&) = delete;

  // Creates both files anew: the index first (every entry -1), then the empty journal,
  // so that a crash between the two leaves an index that points at nothing. False
  // when a file cannot be created.
  bool Create();

  // Opens both files (read and write, exclusive) for a reply to page p and begins a
  // new block at the end of the journal. Returns true when page p had no block.
  // Raises the open errors.
  bool BeginBlock(int32_t page);
  // Appends to the block begun.
  void Write(const uint8_t* bytes, int32_t n);
  // The block is complete: the journal is synced, then page p's index entry points at
  // the block and the index is synced. Closes both files.
  void Commit();

  // Opens both files for reading and positions the journal at page p's block. False
  // (nothing open) when the page has no block or a file cannot be opened.
  bool BeginReplay(int32_t page);
  // Reads at the position (replay); returns how many bytes were read.
  int32_t ReadJournalBytes(uint8_t* buffer, int32_t count) override;

  // Closes both files without changing the index.
  void Close();
  bool IsOpen() const;
  // The offset of the block begun or replayed.
  int32_t BlockOffset() const { return block_offset_; }

  const std::string& JournalName() const { return journal_name_; }
  const std::string& IndexName() const { return index_name_; }

  // Index entry p (1..250) of an open index; -1 outside.
  int32_t ReadIndexEntry(int32_t page);

 private:
  std::string journal_name_;
  std::string index_name_;
  std::unique_ptr<core::txfilestream> journal_;
  std::unique_ptr<core::txfilestream> index_;
  int32_t page_ = 0;
  int32_t block_offset_ = 0;
  bool writing_ = false;
  std::vector<uint8_t> pending_;  // the block begun, written out by Commit
};

// ---- Crash tests ----

// The points a crash test may stop the process at (builds with VORN_FAULT_INJECTION;
// elsewhere they compile to nothing): a hook installed by the test is called with the
// point's name.
void SetFaultHookForTesting(std::function<void(const char* point)> hook);
#ifdef VORN_FAULT_INJECTION
void FaultPoint(const char* point);
#else
inline void FaultPoint(const char*) {}
#endif

}  // namespace vorn::session
