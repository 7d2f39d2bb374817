#pragma once
// Questionnaire files ("B!!!", versions up to 786) and the questionnaire record
// `questrec`. The terminal only reads them: the script built-ins that report a task
// file's blocks, repetitions, judges and product names read a questionnaire when the
// name is not a session file.
//
//   questrec q;
//   bool ok = false;
//   LoadQuestionnaireFile(name, q, ok);          // never raises; ok false on any failure
//   if (ok) { q.BlockCount(); q.BlockSizes(b); q.RepetitionCount(); q.JudgeCount();
//             q.ProductNames(i); }
//
// `questrec` is the image of a version-786 questionnaire with every array at its full
// size (1,630,833 bytes), plus three object lists as C++ members (q_m texts, q_rtf rich
// texts, q_name entries); their 4-byte slots in the image stay zero. The 30 arrays are
// carried, not interpreted: ElementBytes gives element n of array a (1..30, the order of
// the file) as bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/pagefile.h"
#include "core/recordview.h"

namespace vorn::core {

class FileInput;
class txfilestream;

// A text of a questionnaire: 133 stored bytes.
template <typename T>
class QmViewT : public RecordView<T, 133> {
  VORN_RECORD(133)
  VORN_U8_FIELD(Row, 0)
  VORN_U8_FIELD(Column, 1)
  VORN_U8_FIELD(TextSize, 2)  // 8 or 16 in converted old records
  VORN_U8_FIELD(Style, 3)
  VORN_TEXT_FIELD(Text, 30, 80)
  VORN_U8_FIELD(Page, 111)
};
using QmView = QmViewT<uint8_t>;
using ConstQmView = QmViewT<const uint8_t>;

struct q_m {
  static constexpr size_t kStoredSize = 133;
  std::array<uint8_t, kStoredSize> stored{};
  QmView Fields() { return QmView(stored.data()); }
  ConstQmView Fields() const { return ConstQmView(stored.data()); }
};

class questrec : public RecordImage<1630833> {
 public:
  static constexpr int16_t kVersion = 786;
  static constexpr int kArrays = 30;
  static constexpr size_t kBlockSizes = 1546431;
  static constexpr size_t kRepetitionCount = 1546533;
  static constexpr size_t kJudgeCount = 1546536;
  static constexpr size_t kProductNames = 1546795;

  questrec();  // zero-filled, the three lists empty

  // Zero-fills the image and empties the lists.
  void Clear();
  // The values a questionnaire starts from before it is read: 10 judges, 1 repetition,
  // byte 1,546,531 = 1, byte 1,546,535 = 0.
  void SetDefaults();

  // Count byte of array a (1..30) for the arrays that have one (header or own byte).
  int Count(int a) const;
  // Element n (1..maximum) of a fixed-record array a.
  std::span<uint8_t> ElementBytes(int a, int n);
  std::span<const uint8_t> ElementBytes(int a, int n) const;

  int16_t BlockSizes(int b) const;  // 1..50
  int BlockCount() const;           // leading blocks whose size is above 0
  int16_t RepetitionCount() const { return GetI16(image_.data() + kRepetitionCount); }
  int16_t JudgeCount() const { return GetI16(image_.data() + kJudgeCount); }
  std::string ProductNames(int i) const;  // 1..250, at most 15 characters

  std::vector<q_m> QmObjects;
  std::vector<q_rtf> RtfObjects;
  std::vector<q_name> NameEntries;
};

// The record lives as long as its owner; these keep the documented names.
inline std::unique_ptr<questrec> NewQuestionnaireRecord() {
  return std::make_unique<questrec>();
}
inline void FreeQuestionnaireRecord(std::unique_ptr<questrec>& rec) {
  rec.reset();
}

// Reads a questionnaire from `in` into `rec` (which holds the defaults): ok false for a
// wrong signature; above version 786 ok is false and EvornFileVersionException is raised
// ("Version de fichier questionnaire inconnue : $" and the version in hexadecimal);
// DamagedFileError for counts or lengths that do not fit.
void ReadQuestionnaireFile(FileInput& in, questrec& rec, bool& ok);
void ReadQuestionnaireFile(txfilestream& stream, questrec& rec, bool& ok);
// Clears the record, sets the defaults, reads the file; every failure gives ok false.
void LoadQuestionnaireFile(const std::string& file_name, questrec& rec, bool& ok);

}  // namespace vorn::core
