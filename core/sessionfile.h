#pragma once
// Session files (".SEA", "B!!!", version 775) and the session record `searec`.
//
// `searec` is the image of a version-775 session file (82,435 bytes, zero-filled when
// made) with the two run lists held as C++ members: `JudgesDone` (which judge ran which
// block and repetition) and `OrdersDone` (which presentation order did). Their two
// 4-byte slots in the image stay zero. Copies are deep.
//
// Loading and saving (portable client, session task, identification set-up):
//
//   searec rec;
//   if (!LoadSessionFile(name, rec)) ...;   // false: cannot open; rec holds a new session
//   rec.PageFiles(p);                       // page p's file, made absolute against the
//                                           // session's folder; pass it to LoadPageFile
//   rec.BlockSizes(b), rec.BlockCount(), rec.RepetitionCount(), rec.JudgeCount(), ...
//   AddPresrec(rec.JudgesDone, position, block, rec.PanelTableName(), repetition);
//   rec.SetRunCounts(block, repetition, rec.RunCounts(block, repetition) + 1);
//   SaveSessionFile(name, rec, false);      // atomic; a failure shows a message box
//
// The run lists: one presrec per run already made, {number, repetition, block}; the
// number is a judge (position) in JudgesDone and an order in OrdersDone. With a panel
// table, AddPresrec, DeletePresrec and HasPresrec first map a position to the number in
// column 1 of the panel table's record position - 1.
//
// Names are Windows-1252 texts as txfilestream takes them (resolved inside the data
// folders, core/datafolders.h). The portable client calls some fields by other names:
// PositionMode is its JudgeMode, IdentificationSessionFile its IdentSessionFile,
// PanelTableName its ProductTableName, IdentificationPages its IdentPageNames and
// HasIdentificationPages its HasIdentPages.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/record_image.h"
#include "platform/bytes.h"

namespace vorn::core {

struct PanelTableRow;

class FileInput;
class txfilestream;

struct presrec {
  int32_t number = 0;      // a judge in JudgesDone, an order in OrdersDone
  int32_t repetition = 0;  // 1..99
  int32_t block = 0;       // 1..50
  bool operator==(const presrec&) const = default;
};
using PresrecList = std::vector<presrec>;

class searec : public RecordImage<82435> {
 public:
  static constexpr int16_t kVersion = 775;
  static constexpr int kPages = 250;
  static constexpr int kBlocks = 50;
  static constexpr int kRepetitions = 99;
  static constexpr int kProducts = 250;
  static constexpr int kIdentificationPageCount = 8;

  // Record offsets.
  static constexpr size_t kPageFiles = 48;
  static constexpr size_t kPageOptions = 64048;
  static constexpr size_t kPageTimeLimits = 64298;
  static constexpr size_t kJudgesDoneSlot = 65223;
  static constexpr size_t kRunCounts = 65227;
  static constexpr size_t kBlockSizes = 75127;
  static constexpr size_t kRepetitionCount = 75229;
  static constexpr size_t kJudgeCount = 75232;
  static constexpr size_t kPositionMode = 75234;
  static constexpr size_t kIdentificationSessionFile = 75235;
  static constexpr size_t kProductNames = 75491;
  static constexpr size_t kPanelTableName = 79491;
  static constexpr size_t kDesignFile = 79997;
  static constexpr size_t kCarriedR = 80351;  // 25 x 'R' in a new or freshly read record
  static constexpr size_t kOrdersDoneSlot = 80376;
  static constexpr size_t kProductsPerJudge = 80382;
  static constexpr size_t kIdentificationPages = 80385;
  static constexpr size_t kHasIdentificationPages = 82433;

  searec();  // zero-filled, both lists empty

  // ClearSessionRecord: zero-fills the image; the lists keep their entries.
  void Clear();

  // Page p (1..250).
  std::string PageFiles(int p) const;
  void SetPageFiles(int p, std::string_view name);
  uint8_t PageOptions(int p) const;  // 'O' on
  void SetPageOptions(int p, uint8_t option);
  int16_t PageTimeLimits(int p) const;
  void SetPageTimeLimits(int p, int16_t limit);

  // Runs made of block b (1..50), repetition r (1..99).
  int16_t RunCounts(int b, int r) const;
  void SetRunCounts(int b, int r, int16_t count);
  // Products of block b (1..50).
  int16_t BlockSizes(int b) const;
  void SetBlockSizes(int b, int16_t size);
  // The number of leading blocks whose size is above 0.
  int BlockCount() const;

  int16_t RepetitionCount() const { return GetI16(image_.data() + kRepetitionCount); }
  void SetRepetitionCount(int16_t v) { PutI16(image_.data() + kRepetitionCount, v); }
  int16_t JudgeCount() const { return GetI16(image_.data() + kJudgeCount); }
  void SetJudgeCount(int16_t v) { PutI16(image_.data() + kJudgeCount, v); }
  uint8_t PositionMode() const { return image_[kPositionMode]; }  // 0, 1 or 2
  void SetPositionMode(uint8_t v) { image_[kPositionMode] = v; }
  std::string IdentificationSessionFile() const;
  void SetIdentificationSessionFile(std::string_view name);
  // Product i (1..250), at most 15 characters.
  std::string ProductNames(int i) const;
  void SetProductNames(int i, std::string_view name);
  std::string PanelTableName() const;
  void SetPanelTableName(std::string_view name);
  // A file name the terminal carries (the portable client rewrites it).
  std::string DesignFile() const;
  void SetDesignFile(std::string_view name);
  int16_t ProductsPerJudge() const { return GetI16(image_.data() + kProductsPerJudge); }
  void SetProductsPerJudge(int16_t v) { PutI16(image_.data() + kProductsPerJudge, v); }
  // Identification page i (1..8).
  std::string IdentificationPages(int i) const;
  void SetIdentificationPages(int i, std::string_view name);
  uint8_t HasIdentificationPages() const { return image_[kHasIdentificationPages]; }
  void SetHasIdentificationPages(uint8_t v) { image_[kHasIdentificationPages] = v; }

  PresrecList JudgesDone;
  PresrecList OrdersDone;
};

inline std::unique_ptr<searec> NewSessionRecord() {
  return std::make_unique<searec>();
}
inline void FreeSessionRecord(std::unique_ptr<searec>& rec) {
  rec.reset();
}
inline void ClearSessionRecord(searec& rec) {
  rec.Clear();
}
// The values of a new session: cleared image, signature, version 0, 25 x 'R', every
// page option 'N', 10 judges, 1 repetition, position mode 0, byte 75,228 = 1, no
// products-per-judge limit.
void SetNewSessionValues(searec& rec);

// Reads a session file of any version up to 775 (or a raw record without signature)
// into `rec` and converts it to the 775 form. Raises EvornFileVersionException above 775
// and "erreur bloc" (VornError) for a damaged run list (a count above 99,999 or beyond
// the end of the file). The entries converted from older plans are added to what the
// lists hold; the lists of files from 772 on are emptied first.
bool ReadSessionFile(FileInput& in, searec& rec);
bool ReadSessionFile(txfilestream& stream, searec& rec);
// Reads `file_name` and puts the session file's folder in front of every page file name
// without a folder. False (and the new-session values) when it cannot be opened; a too
// new version resets the record too, then propagates.
[[nodiscard]] bool LoadSessionFile(const std::string& file_name, searec& rec);

// Why the record's counts cannot run a session, or empty when they can: at least one
// judge, 1 to 99 repetitions, no negative block size or products per judge. A damaged
// or hostile file must not run as a session without pages that reports success.
std::string SessionCountsError(const searec& rec);

// Appends the record as a version-775 file (sets signature and version first).
void WriteSessionFile(ByteWriter& out, searec& rec);
void WriteSessionFile(txfilestream& stream, searec& rec);
// Writes the record to `file_name`, replaced atomically. With `refresh_product_names`
// and a page table beside it (the session's name with ".fpa"), ProductNames is rebuilt
// first from the record's names and the ".FCO" tables that the page table names. When
// the file cannot be created it shows "Impossible de sauver la séance" with the reason
// (the system's, for a full disk or a folder it may not write) and returns false; with
// `error` the reason is told there instead of shown (UTF-8).
bool SaveSessionFile(const std::string& file_name, searec& rec, bool refresh_product_names,
                     std::string* error = nullptr);

// The run lists. With a panel table name, `number` is first mapped through the table:
// column 1 of record number - 1, when not empty, read as an integer (HasPresrec takes
// an empty value as -1); a table or value that cannot be read keeps the number.
void AddPresrec(PresrecList& list, int32_t number, int32_t block,
                const std::string& panel_table_name, int32_t repetition);
void DeletePresrec(PresrecList& list, int32_t number, int32_t block,
                   const std::string& panel_table_name, int32_t repetition);
bool HasPresrec(const PresrecList& list, int32_t number, int32_t block,
                const std::string& panel_table_name, int32_t repetition);
// As HasPresrec with the panel table's row at that position already read.
bool HasPresrecOfRow(const PresrecList& list, int32_t number, const PanelTableRow& row,
                     int32_t block, int32_t repetition);
// The list in a file: int32 count, then per entry number, block, repetition.
void ReadPresrecList(FileInput& in, PresrecList& list);
void WritePresrecList(ByteWriter& out, const PresrecList& list);

// "Version de fichier seance inconnue :$" and the version in hexadecimal.
std::string SessionVersionMessage(int16_t version);

}  // namespace vorn::core
