#pragma once
// Checkpoints and the answers journal of a session task.
//
// One file per task in the session folder, NNN = the terminal number in decimal cut to
// three characters: checkpoint.NNN (identification task: _checkpoint.NNN). It is made
// once, at its full size, and then written in place:
//
//   0 .. 4095            file header, written when the file is made: "VornCkpt", the
//                        format version, the slot size S (a multiple of 4096)
//   4096 .. +S           slot 0    one checkpoint record each: "VornSlot", generation,
//   4096 + S .. +S       slot 1    payload length, CRC-32, payload
//   4096 + 2S ..         journal area: the reply blocks, appended, never overwritten
//                        (zeros are written ahead of them, so that saves do not grow
//                        the file)
//
// A record's payload: the status lines, the data bytes (value array, machine state,
// variable area, string pool), the journal's extent and its 250-entry index, the
// reply blocks that no synced record covers yet, and the committed lengths of the side
// files the answers are appended to (".BLB", ".TXB"; a record of an earlier build ends
// before them). A save writes the slot that does not
// hold the newest synced record (pwrite, then fdatasync unless the caller lets the next
// synced save cover it); a restore takes the newest slot whose checksum holds (its
// generation a little ahead of the other's, counted on past the largest value to 0) and
// writes the blocks it carries back into the journal area. So one save costs one
// durable write, a torn slot leaves the other one, and a block named by an index is
// either carried by a whole record or already on the disk. The file is made (and made
// anew when a record outgrows its slot, or when a new run finds a long journal behind
// it) as a whole: a temporary file, synced, renamed over, the folder synced.
//
// Files of earlier builds stay readable, so that a run they paused resumes:
//   status.NNN   (_status.NNN)     24 text lines: flags, integers, reals, a text
//   data.NNN     (_data.NNN)       value array, machine state block, variable area,
//                                  string pool
//   reponses.NNN (id_reponses.NNN) the reply blocks, one per page answered
//   index.NNN    (id_index.NNN)    250 int32: the offset of page p's latest block, or -1
// A restore from them takes their journal over whole; the first save then makes the
// checkpoint file and removes them.
//
// What a run's files keep through a death of the process at any instruction (the crash
// tests name these in each death they cause):
//   I1 One whole record. The checkpoint's name always names a whole file of ours, and a
//      restore finds in it the newest record that was written whole: a save writes only
//      the slot that does not hold the newest synced record, a torn slot fails its
//      checksum, and a file made anew takes the name only once written and synced.
//   I2 Counted once synced. A synced record counts only bytes already on the disk: the
//      reply blocks its index names (on the disk before it, or carried in it and
//      written back by the restore), the results row of the reply it follows, the side
//      files' lengths (each append is synced before its end is taken), and the script's
//      table writes (synced before the record is written).
//   I3 Nothing past the commit. A resume cuts the side files back to the lengths its
//      record holds, and reads the journal only up to the record's end: bytes a death
//      left after the checkpoint are never there twice once their page is answered again.
//   I4 One row per run. A run's answers go to one results row at a place its session,
//      repetition and order fix, written whole in place: a row is in the table at most
//      once, and a page answered again writes the same fields again.
//   I5 Redone, not lost. A record holds the machine as it stood when it was saved: what
//      the run did after it (answers, results, table writes, side-file appends) is
//      counted by a later record or done again by the run resumed from it, and every
//      answer accepted is in its row or in the journal that the resumed run replays.
// Through a power cut they hold for the synced records: one saved without its sync
// (Sync::kLater, the page sender's, which counts no answer) may be lost, or reach the
// disk before the unsynced writes it counts.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "session/pagemessage.h"

namespace vorn::session {

// ---- Status file ----

// The lines every status file holds; a 25th (NewPosition) came later and is read as
// "N" when missing.
constexpr int kStatusLineCount = 24;

// The lines of a status file, field by field.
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
  // The task chose its run's position itself: the row's CJ and NJ stay empty.
  bool NewPosition = false;
};

// A real number as the status file holds it: 23 characters, a blank or minus sign,
// one digit, ".", 14 digits, "E", the exponent's sign and 4 digits.
std::string FormatStatusReal(double value);
// The lines, each ended by CR LF.
std::string EncodeStatusFile(const StatusRecord& status);
// Reads the lines back (a flag is true only when it is exactly "O"). A file with
// fewer than 24 lines or a line that is not what its field needs raises VornError naming the
// line.
StatusRecord DecodeStatusFile(std::string_view text, const std::string& file_name);

// ---- File names ----

// A task's state files (see above): the checkpoint file, and the files of earlier builds.
enum class TaskFile { kCheckpoint, kStatus, kData, kAnswersJournal, kAnswersIndex };
// The name of one of them, without folder, for the session task or the identification
// task of terminal `terminal`.
std::string TaskFileName(TaskFile file, bool identification, int32_t terminal);
// The name under which the two-file layout wrote a file's next version before renaming it.
std::string PendingFileName(const std::string& name);

// ---- Data bytes ----

constexpr int32_t kValueArrayBytes = 40000;
constexpr int32_t kDataFileFixedBytes = 48046;  // value array + state block

// ---- Checkpoints of earlier builds ----

// Completes or rolls back a save of the two-file layout that a crash interrupted
// ("data.NNN.new", "status.NNN.new"). Nothing to do in the usual case.
void RecoverCheckpointPair(const std::string& data_path, const std::string& status_path);
// The answers journal of the two-file layout: its index entries and its bytes; nothing
// when either file cannot be read or the index is not 250 entries.
struct JournalImage {
  std::array<int32_t, 250> index{};
  std::vector<uint8_t> bytes;
};
std::optional<JournalImage> ReadJournalFiles(const std::string& journal_path,
                                             const std::string& index_path);

// ---- The checkpoint file ----

constexpr int32_t kJournalIndexEntries = 250;
constexpr int64_t kCheckpointHeaderBytes = 4096;

// What one record holds.
struct CheckpointRecord {
  uint64_t generation = 0;
  std::string status;         // the status lines
  std::vector<uint8_t> data;  // the data bytes
  uint32_t journal_base = 0;  // where the run's journal starts in the journal area
  uint32_t journal_end = 0;   // the end of the journal area's bytes in use
  std::array<int32_t, kJournalIndexEntries> index{};  // from journal_base; -1 none
  struct Block {
    uint32_t offset = 0;  // in the journal area
    std::vector<uint8_t> bytes;
    bool operator==(const Block&) const = default;
  };
  std::vector<Block> blocks;  // reply blocks no synced record covers yet
  // A side file of the answers (file name, in the session folder) and its length when
  // the record was made: a resume cuts what a crash appended after it. Nothing in a
  // record of an earlier build, which ends before them.
  struct SideFile {
    std::string name;
    uint64_t length = 0;
    bool operator==(const SideFile&) const = default;
  };
  std::optional<std::vector<SideFile>> side_files;
  // What each page's block holds (JournalBlockFormat), by index entry. Nothing in a record
  // of an earlier build, which ends before them; a record that has them has side files.
  std::optional<std::array<uint8_t, kJournalIndexEntries>> block_formats;
  bool operator==(const CheckpointRecord&) const = default;
};
// A slot's bytes: header and payload.
std::vector<uint8_t> EncodeCheckpointRecord(const CheckpointRecord& record);
// The record a slot holds, or nothing when its magic, length or checksum does not hold,
// or the journal's offsets leave its extent.
std::optional<CheckpointRecord> DecodeCheckpointRecord(std::span<const uint8_t> slot);

// The CRC-32 (zlib's) of a part of a record that each save makes again, mostly as it
// was: its bytes are compared, 4 KB at a time, with the part's bytes at the last save,
// and a piece found the same takes its CRC from then. The pieces are counted from the
// part's start, or from its end for a part whose bytes move as a whole when something
// is added or taken at its front.
class RepeatedPartCrc {
 public:
  enum class Anchor { kStart, kEnd };
  explicit RepeatedPartCrc(Anchor anchor) : anchor_(anchor) {}
  // The CRC of the bytes `crc` is the CRC of followed by `bytes`.
  uint32_t Continue(uint32_t crc, std::span<const uint8_t> bytes);
  static constexpr size_t kPieceBytes = 4096;

 private:
  Anchor anchor_;
  std::vector<uint8_t> last_;
  std::vector<uint32_t> piece_crcs_;  // of last_'s whole pieces, the anchored one first
};

class CheckpointFile {
 public:
  // `path` is a file-system path.
  explicit CheckpointFile(std::string path);
  ~CheckpointFile();
  CheckpointFile(const CheckpointFile&) = delete;
  CheckpointFile& operator=(const CheckpointFile&) = delete;

  const std::string& Path() const { return path_; }
  bool Exists() const;

  // The newest whole record, the blocks of every whole record written back into the
  // journal area (and synced), the journal taken from it. Nothing when there is no
  // file; VornError when the file is there but no slot holds a whole record.
  std::optional<CheckpointRecord> Load();

  // ---- The run's journal (saved with the next record) ----
  // An empty journal for a new run.
  void ResetJournal();
  // The journal of the two-file layout, taken over whole by the next save.
  void ImportJournal(const JournalImage& image);
  // Index entry p (1..250): the offset of page p's block from the journal's start, or
  // -1.
  int32_t IndexEntry(int32_t page);
  // The journal's size: where the next block begins.
  int64_t JournalSize();
  // What page p's block holds.
  JournalBlockFormat BlockFormat(int32_t page);
  // The blocks of a record that kept no formats were written by an earlier build, which
  // journaled what `format` says.
  void AssumeBlockFormat(JournalBlockFormat format) { formats_.fill(uint8_t(format)); }
  // Appends page p's block and points its entry at it. The bytes reach the file at
  // once (a replay reads them there) and ride in the next record until a synced one
  // covers them.
  void AppendBlock(int32_t page, std::span<const uint8_t> bytes);
  // Reads up to `count` journal bytes at `offset` from the journal's start; returns how
  // many were read.
  int32_t ReadJournal(int64_t offset, uint8_t* buffer, int32_t count);
  // Where the block at `offset` ends at the latest: the next block a page's entry names,
  // or the journal's end.
  int64_t BlockEndAfter(int64_t offset);

  // ---- Saving ----
  enum class Sync {
    kNow,    // the record is on the disk when Save returns
    kLater,  // it reaches the disk with the next synced save; a crash of the process
             // keeps it, a power cut may fall back to the last synced record
  };
  // The side files' lengths the next records carry.
  void SetSideFiles(std::vector<CheckpointRecord::SideFile> files) {
    side_files_ = std::move(files);
  }
  // Writes one record of `status` and `data` with the journal. Raises VornError when
  // the file cannot be written (the last whole record then stands). The bytes of `data`
  // from `moving_from` on change mostly at their front, moving the rest along.
  void Save(std::string_view status, std::span<const uint8_t> data, Sync sync,
            size_t moving_from = SIZE_MAX);

 private:
  struct Slot {
    bool whole = false;
    uint64_t generation = 0;
  };
  void Open();
  [[nodiscard]] bool OpenExisting();
  [[nodiscard]] bool ReadOrTell(void* buffer, size_t count, int64_t offset) const;
  void ReadSlots(std::optional<CheckpointRecord>* newest);
  void Make(CheckpointRecord record);
  std::vector<uint8_t> AreaBytes();
  bool StillInPlace() const;
  void EnsureRoom(int64_t end);
  int64_t SlotStart(int slot) const;
  int64_t AreaStart() const { return kCheckpointHeaderBytes + 2 * slot_size_; }
  void WriteAt(int64_t at, const uint8_t* bytes, size_t n, const char* what);

  std::string path_;
  int fd_ = -1;
  // The kernel's stamp of the folder's entries from before the path was last seen to name
  // the open file (none when not watched): while it stays, so does the file.
  mutable std::optional<uint64_t> place_stamp_;
  int64_t slot_size_ = 0;
  int64_t file_size_ = 0;  // what the file has, the room written ahead included
  std::array<Slot, 2> slots_{};
  int synced_slot_ = -1;  // the slot of the newest synced record
  uint64_t generation_ = 0;
  bool opened_ = false;  // the file was looked at (Load or a first save)
  // The journal.
  uint32_t journal_base_ = 0;
  uint32_t journal_end_ = 0;
  std::array<int32_t, kJournalIndexEntries> index_{};
  std::array<uint8_t, kJournalIndexEntries> formats_{};
  std::vector<CheckpointRecord::Block> unsynced_blocks_;
  std::optional<std::vector<CheckpointRecord::SideFile>> side_files_;
  std::vector<uint8_t> slot_bytes_;  // the last record written, its room kept for the next
  // The CRC of its payload up to `data`'s moving bytes, and of those.
  RepeatedPartCrc fixed_crc_{RepeatedPartCrc::Anchor::kStart};
  RepeatedPartCrc moving_crc_{RepeatedPartCrc::Anchor::kEnd};
  // The journal while it is not in a file of this layout (no file yet, a journal taken
  // over from the two-file layout, a new run that leaves a long journal behind): the
  // next save makes the file anew with it.
  std::optional<std::vector<uint8_t>> memory_area_;
};

// Reads the journal of a CheckpointFile from a block on (the page sender's replay): the
// block comes in one read, however many pieces the sender takes of it.
class JournalReader : public ReplaySource {
 public:
  JournalReader(CheckpointFile& file, int64_t offset, JournalBlockFormat format)
      : file_(file), offset_(offset), format_(format) {}
  int32_t ReadJournalBytes(uint8_t* buffer, int32_t count) override;
  JournalBlockFormat Format() const override { return format_; }

 private:
  // The next bytes from offset_ on: the rest of the block, or when that is read a
  // further stretch of the journal.
  bool Fill();

  CheckpointFile& file_;
  int64_t offset_;  // of the first byte of read_ in the journal
  JournalBlockFormat format_;
  std::vector<uint8_t> read_;
  size_t taken_ = 0;  // of read_
  bool first_ = true;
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
