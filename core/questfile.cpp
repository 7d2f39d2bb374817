/*
 * Reads a questionnaire file of the current or an older version into one fixed byte image plus
 * three object lists. A table says where the counts and elements of the fixed arrays lie in the
 * image, while StoredSize says how large an element is in the file for a given version.
 * ReadQuestionnaireFile walks the file from front to back, so its steps cannot be reordered, and
 * their order differs in places from that of the image. Old elements are converted right after
 * their array is read, and the record is stamped with the current version at the end.
 */
#include "core/questfile.h"

#include <cstring>
#include <optional>
#include <stdexcept>

#include "core/errors.h"
#include "core/recordfile.h"
#include "core/state.h"
#include "core/txfilestream.h"
#include "platform/scope_guard.h"

namespace vorn::core {
namespace {

// Tells ReadArray where a count comes from: a header byte is already in the image when the array's
// turn comes, while an own byte or int16 stands in the file just before the elements.
enum class QuestCount : uint8_t { kHeaderByte, kOwnByte, kOwnInt16 };

// Offsets and element_size describe the image in memory; the size in the file comes from
// StoredSize and can be smaller.
struct QuestArrayLayout {
  int array;  // 1..30, file order
  QuestCount count;
  size_t count_offset;
  size_t offset;  // element 1
  size_t element_size;
  size_t maximum;
};

// The fixed-record arrays (the others are object lists or single fields).
constexpr QuestArrayLayout kQuestArrays[] = {
    {1, QuestCount::kHeaderByte, 56, 64, 785, 255},
    {2, QuestCount::kHeaderByte, 57, 200239, 784, 100},
    {3, QuestCount::kHeaderByte, 58, 278639, 33, 100},
    {4, QuestCount::kHeaderByte, 48, 281939, 35, 100},
    {5, QuestCount::kHeaderByte, 50, 285439, 8094, 20},
    {6, QuestCount::kHeaderByte, 52, 447319, 32, 100},
    {7, QuestCount::kHeaderByte, 60, 450519, 30, 10},
    {8, QuestCount::kHeaderByte, 53, 450819, 30, 100},
    {9, QuestCount::kHeaderByte, 61, 453819, 26, 100},
    {10, QuestCount::kHeaderByte, 54, 456419, 8066, 100},
    {11, QuestCount::kHeaderByte, 62, 1263019, 27, 10},
    {12, QuestCount::kHeaderByte, 63, 1263289, 34, 1},
    {13, QuestCount::kOwnByte, 1263323, 1263324, 25, 100},
    {14, QuestCount::kHeaderByte, 59, 1265825, 24, 100},
    {16, QuestCount::kOwnByte, 1268227, 1268229, 781, 200},
    {19, QuestCount::kOwnByte, 1424429, 1424430, 782, 100},
    {21, QuestCount::kOwnByte, 1502630, 1502631, 438, 100},
    {29, QuestCount::kOwnInt16, 1559015, 1559017, 718, 100},
};

// Single fields and slots between and after the arrays.
constexpr size_t kByteBefore14 = 1265824;
constexpr size_t kQmCount = 1268225;  // int16 (a byte up to version 256)
constexpr size_t kByte22 = 1546531;
constexpr size_t kByte23 = 1546535;
constexpr size_t kName18 = 1546539;
constexpr size_t kArray26 = 1550795;  // text 80, int16 n at +81, n x 16 at +83 and +4,147
constexpr size_t kArray26Count = kArray26 + 81;
constexpr size_t kArray26First = kArray26Count + 2;
constexpr size_t kArray26Second = 1554942;
constexpr int kArray26Capacity = 254;
constexpr size_t kArray26Byte = 1559006;
constexpr size_t kQmSlot = 1559007;
constexpr size_t kArray27 = 1559011;
constexpr size_t kRtfCount = 1559013;
constexpr size_t kRtfSlot = 1630817;
constexpr size_t kNameCount = 1630821;
constexpr size_t kNameSlot = 1630825;

// Throws for arrays without a row in the table, such as 15, 28 and 30. Inside a static_assert the
// throw becomes a compile error.
constexpr const QuestArrayLayout& Layout(int a) {
  for (const QuestArrayLayout& l : kQuestArrays) {
    if (l.array == a) return l;
  }
  throw std::out_of_range("questionnaire array without fixed records");
}

// The first byte after the last slot, counting unused slots too: array 1 gives 64 + 785 x 255 =
// 200,239, where array 2 starts.
constexpr size_t End(int a) {
  return Layout(a).offset + Layout(a).element_size * Layout(a).maximum;
}

// The arrays and fields lie one after the other in the record.
static_assert(Layout(1).offset == 64);
// These checks tie the hand-written offsets together. Changing one element size or maximum moves
// what follows, and the build stops until the later offsets agree.
static_assert(End(1) == Layout(2).offset && End(2) == Layout(3).offset);
static_assert(End(3) == Layout(4).offset && End(4) == Layout(5).offset);
static_assert(End(5) == Layout(6).offset && End(6) == Layout(7).offset);
static_assert(End(7) == Layout(8).offset && End(8) == Layout(9).offset);
static_assert(End(9) == Layout(10).offset && End(10) == Layout(11).offset);
static_assert(End(11) == Layout(12).offset && End(12) == Layout(13).count_offset);
static_assert(End(13) == kByteBefore14 && kByteBefore14 + 1 == Layout(14).offset);
static_assert(End(14) == kQmCount && kQmCount + 2 == Layout(16).count_offset);
static_assert(Layout(16).count_offset + 2 == Layout(16).offset);
static_assert(End(16) == Layout(19).count_offset && End(19) == Layout(21).count_offset);
static_assert(End(21) == questrec::kBlockSizes && questrec::kBlockSizes + 100 == kByte22);
static_assert(kByte22 + 2 == questrec::kRepetitionCount);
static_assert(questrec::kRepetitionCount + 2 == kByte23 && kByte23 + 1 == questrec::kJudgeCount);
static_assert(questrec::kJudgeCount + 3 == kName18 && kName18 + 256 == questrec::kProductNames);
static_assert(questrec::kProductNames + size_t{250} * 16 == kArray26);
static_assert(kArray26First + size_t{kArray26Capacity} * 16 == kArray26Second);
static_assert(kArray26Second + size_t{kArray26Capacity} * 16 == kArray26Byte);
static_assert(kArray26Byte + 1 == kQmSlot && kQmSlot + 4 == kArray27 && kArray27 + 2 == kRtfCount);
static_assert(kRtfCount + 2 == Layout(29).count_offset && End(29) == kRtfSlot);
static_assert(kRtfSlot + 4 == kNameCount && kNameCount + 4 == kNameSlot);
// The last two 4-byte slots close the record, so its size is 1,630,825 + 8 = 1,630,833 bytes.
static_assert(kNameSlot + 4 + 4 == questrec::kSize);

// Stored element size of array a in a file of version v (0: the old form).
size_t StoredSize(int a, int v) {
  // Tests run from the newest boundary down, so the first hit wins: array 4 takes 35 bytes at 776,
  // 15 at 515, 14 at 514 and 11 before that. A 0 for array 5 or 10 marks versions that
  // ReadOldArray5 or ReadOldArray10 reads instead.
  switch (a) {
    case 1:
      return v >= 786 ? 777 : v >= 776 ? 26 : 6;
    case 2:
      return v >= 786 ? 776 : v >= 776 ? 25 : 5;
    case 3:
      return v >= 776 ? 25 : 5;
    case 4:
      return v >= 776 ? 35 : v >= 515 ? 15 : v >= 514 ? 14 : 11;
    case 5:
      return v < 261 ? 0 : v >= 775 ? 8082 : v >= 515 ? 8062 : v >= 514 ? 8061 : 8058;
    case 6:
      return v >= 776 ? 28 : 8;
    case 7:
    case 8:
    case 9:
    case 12:
      return v >= 776 ? 26 : 6;
    case 10:
      return v <= 258 ? 0 : v >= 776 ? 8050 : v >= 515 ? 8030 : 8029;
    case 11:
      return v >= 776 ? 23 : 3;
    case 13:
      return v >= 776 ? 25 : 5;
    case 14:
      return v >= 776 ? 24 : 4;
    case 16:
      return v >= 786 ? 781 : v >= 776 ? 26 : 6;
    case 19:
      return v >= 786 ? 778 : v >= 776 ? 27 : 6;
    case 21:
      return v >= 776 ? 434 : v >= 771 ? 414 : v >= 768 ? 413 : 6;
    case 29:
      return v >= 776 ? 718 : v >= 774 ? 698 : 697;
    default:
      throw std::out_of_range("no stored size");
  }
}

// Below 784 the stored object is too short to hold the entry tables, which ReadRtfObjects then
// starts from the single values.
size_t RtfStoredSize(int v) {
  if (v >= 785) return 1032;
  if (v >= 784) return 776;
  if (v >= 776) return 27;
  return 6;
}

// The label handed to the count and length checks, for example "tableau 15".
std::string ArrayName(int a) {
  return "tableau " + std::to_string(a);
}

// An int16 count can be negative, whereas a byte count lies in 0..255 and can still exceed the
// array's maximum.
int CountOf(const uint8_t* r, const QuestArrayLayout& l) {
  return l.count == QuestCount::kOwnInt16 ? GetI16(r + l.count_offset) : r[l.count_offset];
}

// Needs the 64-byte header in the image first, since a header count is not read here. The count is
// checked against the maximum before elements are placed.
void ReadArray(FileInput& in, questrec& rec, int a, int v) {
  const QuestArrayLayout& l = Layout(a);
  uint8_t* r = rec.Data();
  if (l.count == QuestCount::kOwnByte) in.Read(r + l.count_offset, 1);
  if (l.count == QuestCount::kOwnInt16) in.Read(r + l.count_offset, 2);
  int count = CountOf(r, l);
  in.CheckCount(count, int64_t(l.maximum), ArrayName(a));
  in.ReadElements(r + l.offset, size_t(count), StoredSize(a, v), l.element_size, l.maximum,
                  ArrayName(a));
}

// Entry 1 of the three tables at `tables` (250 bytes apart unless told) takes the old
// single values of the element.
void FirstEntry(uint8_t* e, size_t table, size_t a, size_t b, size_t c, size_t step = 250) {
  // For array 1 (table 6, sources 0, 1 and 4, step 250) the values land at 6, 256 and 506.
  uint8_t va = e[a], vb = e[b], vc = e[c];
  e[table] = va;
  e[table + step] = vb;
  e[table + 2 * step] = vc;
}

// Takes the count from the image, so the array must have been read before. A count of zero or less
// visits nothing.
void ForEachElement(questrec& rec, int a, auto&& fn) {
  const QuestArrayLayout& l = Layout(a);
  int count = CountOf(rec.Data(), l);
  for (int n = 1; n <= count; ++n) fn(rec.ElementBytes(a, n).data());
}

// Below 786: records that gained entry tables get their old values as entry 1.
void ConvertEntryTables(questrec& rec, int a, int v) {
  // From 786 on the file holds the tables itself, and converting would overwrite their first
  // entries.
  if (v >= 786) return;
  switch (a) {
    case 1:
      ForEachElement(rec, a, [](uint8_t* e) {
        e[5] = 0;
        FirstEntry(e, 6, 0, 1, 4);
      });
      break;
    case 2:
      ForEachElement(rec, a, [](uint8_t* e) {
        e[4] = 0;
        FirstEntry(e, 5, 0, 1, 2);
      });
      break;
    case 16:
      ForEachElement(rec, a, [](uint8_t* e) {
        e[5] = 0;
        e[9] = 0;
        FirstEntry(e, 10, 0, 1, 4);
      });
      break;
    case 19:
      ForEachElement(rec, a, [v](uint8_t* e) {
        // Byte 5 of a file from 770 on is kept; before that it is cleared.
        if (v < 770) e[5] = 0;
        e[6] = 0;
        FirstEntry(e, 7, 0, 1, 4);
      });
      break;
    case 21:
      ForEachElement(rec, a, [v](uint8_t* e) {
        // This array's tables are 100 bytes apart, so the values go to 8, 108 and 208. Versions
        // from 768 on store more than 400 bytes per element and keep what they have there.
        if (v < 768) FirstEntry(e, 8, 0, 1, 4, 100);
        if (v <= 770) e[409] = 0;
      });
      break;
    default:
      break;  // the other arrays were stored as they are read
  }
}

// Array 5 below version 261: seven parts of the element; each 1,000-byte area at
// 1,048, 3,048 and 5,048 repeats the 50-byte entry before it 20 times.
void ReadOldArray5(FileInput& in, questrec& rec) {
  const QuestArrayLayout& l = Layout(5);
  int count = rec.Data()[l.count_offset];
  in.CheckCount(count, int64_t(l.maximum), ArrayName(5));
  // One stored element is the sum of the parts below: 8 + 20 + 3 x 1,000 + 10 + 1,000 = 4,038
  // bytes.
  in.Require(uint64_t(count) * 4038, ArrayName(5));
  static constexpr struct {
    size_t at, n;
  } kParts[] = {{0, 8}, {8, 20}, {48, 1000}, {2048, 1000}, {4048, 1000}, {6048, 10}, {6058, 1000}};
  for (int n = 1; n <= count; ++n) {
    uint8_t* e = rec.ElementBytes(5, n).data();
    // The parts leave gaps, such as bytes 28..47, which would otherwise keep earlier contents.
    std::memset(e, 0, l.element_size);
    for (const auto& p : kParts) in.Read(e + p.at, p.n);
    // Must follow the reads, because the source is the tail of a part just read: bytes 998..1,047
    // are copied to 1,048..2,047, ending where the next part begins.
    for (size_t area : {size_t(1048), size_t(3048), size_t(5048)}) {
      for (size_t k = 0; k < 20; ++k) std::memmove(e + area + 50 * k, e + area - 50, 50);
    }
  }
}

// Array 10 up to version 258: 27 bytes, three 20 x 20 matrices (rows 100 bytes apart),
// two bytes and 400 bytes.
void ReadOldArray10(FileInput& in, questrec& rec) {
  const QuestArrayLayout& l = Layout(10);
  int count = rec.Data()[l.count_offset];
  in.CheckCount(count, int64_t(l.maximum), ArrayName(10));
  // 1,629 bytes per element in the file, against 8,066 in the image.
  in.Require(uint64_t(count) * (27 + 3 * 400 + 2 + 400), ArrayName(10));
  for (int n = 1; n <= count; ++n) {
    uint8_t* e = rec.ElementBytes(10, n).data();
    in.Read(e, 27);
    // File rows are 20 bytes and image rows 100, so row 1 of the first matrix goes to 127..146.
    // Columns 21 to 100 are not touched and keep what the record held, zeros after Clear.
    for (size_t m : {size_t(27), size_t(2027), size_t(4027)}) {
      for (size_t row = 0; row < 20; ++row) in.Read(e + m + 100 * row, 20);
    }
    in.Read(e + 6027, 1);
    in.Read(e + 6028, 1);
    in.Read(e + 6029, 400);
  }
}

// The q_m texts (array 15).
void ReadQmObjects(FileInput& in, questrec& rec, int v) {
  uint8_t* r = rec.Data();
  // When one byte is read, the high byte of the int16 keeps its earlier value, so the record has
  // to be cleared beforehand.
  in.Read(r + kQmCount, v <= 256 ? 1 : 2);
  int count = GetI16(r + kQmCount);
  if (count <= 0) return;
  size_t stored = v <= 512 ? 87 : v >= 776 ? 133 : 113;
  // The bytes needed are checked before the list is sized from a count that comes out of the file.
  in.Require(uint64_t(count) * stored, ArrayName(15));
  rec.QmObjects.resize(size_t(count));
  for (q_m& m : rec.QmObjects) {
    // Records of 113 or 133 bytes go straight into the object; the 87-byte form has another layout
    // and is moved over field by field.
    if (stored != 87) {
      in.Read(m.stored.data(), stored);
      continue;
    }
    // The old record: row, column, two flag bytes, a text of at most 80 characters at 5
    // and the page at 86.
    uint8_t old[87] = {};
    in.Read(old, sizeof old);
    QmView f = m.Fields();
    f.SetRow(old[0]);
    f.SetColumn(old[1]);
    f.SetText(GetCounted(old + 5, 80));
    f.SetPage(old[86]);
    // Size 16 needs both flag bytes set; one alone gives 8.
    f.SetTextSize(old[2] != 0 && old[3] != 0 ? 16 : 8);
    f.SetStyle(0);
  }
}

void ReadRtfObjects(FileInput& in, questrec& rec, int v) {
  ReadRtfObjectList(in, rec.Data() + kRtfCount, RtfStoredSize(v), ArrayName(28), rec.RtfObjects,
                    [v](q_rtf& obj, std::string_view text) {
                      // Bytes 2 and 3 must both be nonzero, otherwise the object is answered with
                      // false before its text is split into lines.
                      if (obj.stored[2] == 0 || obj.stored[3] == 0) return false;
                      obj.lines = RtfTextLines(text, true);
                      if (v < 784) {
                        // Same conversion as for the arrays: bytes 0, 1 and 4 become the first
                        // entries at 7, 257 and 507.
                        obj.stored[6] = 0;
                        FirstEntry(obj.stored.data(), 7, 0, 1, 4);
                      }
                      return true;
                    });
}

void ReadNameEntries(FileInput& in, questrec& rec) {
  uint8_t* r = rec.Data();
  in.Read(r + kNameCount, 4);
  int32_t count = GetI32(r + kNameCount);
  // A count of zero or less leaves the list as it was, so it relies on an earlier Clear.
  if (count <= 0) return;
  in.Require(uint64_t(count) * q_name::kStoredSize, ArrayName(30));
  rec.NameEntries.resize(size_t(count));
  for (q_name& n : rec.NameEntries) in.Read(n.stored.data(), n.stored.size());
}

}  // namespace

// ---- the record

questrec::questrec() = default;

// The lists live outside the image and need their own clearing; a file with no such objects does
// not empty them while being read.
void questrec::Clear() {
  QmObjects.clear();
  RtfObjects.clear();
  NameEntries.clear();
  ZeroImage();
}

// Belongs after Clear, which would wipe these values. The 10 judges and 1 repetition match what
// the reader puts in place of a zero.
void questrec::SetDefaults() {
  PutI16(image_.data() + kJudgeCount, 10);
  PutI16(image_.data() + kRepetitionCount, 1);
  image_[kByte22] = 1;
  image_[kByte23] = 0;
}

// For the three object lists the answer is the number of objects held, not the count stored in the
// image. Arrays with neither a list nor a table row, such as 26, throw.
int questrec::Count(int a) const {
  switch (a) {
    case 15:
      return int(QmObjects.size());
    case 28:
      return int(RtfObjects.size());
    case 30:
      return int(NameEntries.size());
    default:
      break;
  }
  for (const QuestArrayLayout& l : kQuestArrays) {
    if (l.array == a) return CountOf(image_.data(), l);
  }
  throw std::out_of_range("questionnaire array " + std::to_string(a) + " has no count");
}

std::span<uint8_t> questrec::ElementBytes(int a, int n) {
  // The const overload does the range checks; its result is turned into an offset and applied to
  // the writable image.
  auto c = std::as_const(*this).ElementBytes(a, n);
  return std::span<uint8_t>(image_.data() + (c.data() - image_.data()), c.size());
}

std::span<const uint8_t> questrec::ElementBytes(int a, int n) const {
  for (const QuestArrayLayout& l : kQuestArrays) {
    if (l.array != a) continue;
    // The limit is the array's capacity, not its current count, so slots beyond the count can be
    // reached. Element 2 of array 3 starts at 278,639 + 33 = 278,672.
    if (n < 1 || size_t(n) > l.maximum) {
      throw std::out_of_range("questionnaire array " + std::to_string(a) + " element " +
                              std::to_string(n));
    }
    return {image_.data() + l.offset + size_t(n - 1) * l.element_size, l.element_size};
  }
  throw std::out_of_range("questionnaire array " + std::to_string(a) + " has no elements");
}

int16_t questrec::BlockSizes(int b) const {
  if (b < 1 || b > 50) throw std::out_of_range("block outside 1..50");
  return GetI16(image_.data() + kBlockSizes + 2 * size_t(b - 1));
}

// Blocks end at the first size of zero or less: sizes 3, 4, 0, 5 give 2. Testing n first keeps
// BlockSizes from being asked for block 51, which throws.
int questrec::BlockCount() const {
  int n = 0;
  while (n < 50 && BlockSizes(n + 1) > 0) ++n;
  return n;
}

std::string questrec::ProductNames(int i) const {
  if (i < 1 || i > 250) throw std::out_of_range("product outside 1..250");
  // A slot is a length byte and up to 15 characters, so product 2 starts 16 bytes after product 1.
  return GetCounted(image_.data() + kProductNames + 16 * size_t(i - 1), 15);
}

// ---- reading

void ReadQuestionnaireFile(FileInput& in, questrec& rec, bool& ok) {
  ok = true;
  uint8_t* r = rec.Data();
  in.Read(r, 48);
  // A wrong signature is reported through ok alone, whereas a version newer than this reader knows
  // also throws.
  if (!rec.HasSignature()) {
    ok = false;
    return;
  }
  int v = rec.Version();
  if (v > questrec::kVersion) {
    ok = false;
    throw EvornFileVersionException(TranslateText("Version de fichier questionnaire inconnue : $") +
                                    VersionHex(int16_t(v)));
  }
  // An exception from here to the Dismiss below leaves ok false for the caller.
  platform::ScopeGuard not_ok([&] { ok = false; });
  // Completes the 64-byte header. Bytes 48..63 hold the header counts, which the array reads below
  // depend on.
  in.Read(r + 48, 16);
  for (int a : {1, 2, 3, 4}) {
    ReadArray(in, rec, a, v);
    ConvertEntryTables(rec, a, v);
  }
  if (v < 261) {
    ReadOldArray5(in, rec);
  } else {
    ReadArray(in, rec, 5, v);
  }
  for (int a : {6, 7, 8, 9}) ReadArray(in, rec, a, v);
  if (v <= 258) {
    ReadOldArray10(in, rec);
  } else {
    ReadArray(in, rec, 10, v);
  }
  ReadArray(in, rec, 11, v);
  ReadArray(in, rec, 12, v);
  ReadArray(in, rec, 13, v);
  in.Read(r + kByteBefore14, 1);
  ReadArray(in, rec, 14, v);
  ReadQmObjects(in, rec, v);
  ReadArray(in, rec, 16, v);
  ConvertEntryTables(rec, 16, v);
  // The file has the judge count here, ahead of array 19, although its place in the image is after
  // array 21.
  in.Read(r + questrec::kJudgeCount, 2);
  in.Read(r + kName18, v >= 769 ? 256 : 61);
  ReadArray(in, rec, 19, v);
  ConvertEntryTables(rec, 19, v);
  in.Read(r + questrec::kRepetitionCount, 2);
  ReadArray(in, rec, 21, v);
  ConvertEntryTables(rec, 21, v);
  in.Read(r + kByte22, 1);
  in.Read(r + kByte23, 1);
  // Below 259 the file has sizes for 10 blocks, 2 bytes apiece, instead of 50; the other sizes
  // stay as they were in the record.
  in.Read(r + questrec::kBlockSizes, v < 259 ? 20 : 100);
  in.Read(r + questrec::kProductNames, v < 262 ? 200 * 16 : 250 * 16);
  if (v >= 260) {
    in.Read(r + kArray26, 81);
    in.Read(r + kArray26Count, 2);
    int n = GetI16(r + kArray26Count);
    in.CheckCount(n, kArray26Capacity, ArrayName(26));
    // Covers both lists, 16 bytes per entry in either. They follow each other directly in the
    // file, but the second has a fixed place in the image, after room for 254 entries.
    in.Require(uint64_t(n) * 32, ArrayName(26));
    in.Read(r + kArray26First, size_t(n) * 16);
    in.Read(r + kArray26Second, size_t(n) * 16);
    in.Read(r + kArray26Byte, 1);
  }
  if (v >= 516) in.Read(r + kArray27, 2);
  if (v >= 772) {
    ReadRtfObjects(in, rec, v);
    ReadArray(in, rec, 29, v);
  }
  if (v >= 777) ReadNameEntries(in, rec);
  // The reads are over; what follows only adjusts values in the image.
  not_ok.Dismiss();
  // Done for files of every accepted version, not just the converted ones.
  ForEachElement(rec, 5, [](uint8_t* e) {
    if (e[6051] == 'N') e[6051] = 0;
  });
  // Zero alone is replaced; a negative count is left standing.
  if (rec.JudgeCount() == 0) PutI16(r + questrec::kJudgeCount, 10);
  if (rec.RepetitionCount() == 0) PutI16(r + questrec::kRepetitionCount, 1);
  // Comes last, when the record has its current form. The conversions use v, which still holds the
  // file's own version.
  PutI16(r + 5, questrec::kVersion);
}

void ReadQuestionnaireFile(txfilestream& stream, questrec& rec, bool& ok) {
  const FileBytes bytes = ReadStreamBytes(stream);
  // Reading starts at the stream's present position, and the stream is then moved to just after
  // the questionnaire so that a caller can read on. If reading throws, that move does not happen.
  FileInput in(bytes, stream.FileName(), size_t(stream.Position()));
  ReadQuestionnaireFile(in, rec, ok);
  (void)stream.SetPosition(int64_t(in.Position()));  // within the bytes just read
}

void LoadQuestionnaireFile(const std::string& file_name, questrec& rec, bool& ok) {
  // Clearing comes first because the short forms of older versions leave parts of the record
  // unwritten.
  rec.Clear();
  rec.SetDefaults();
  ok = false;
  try {
    txfilestream stream(file_name, kOpenRead);
    ReadQuestionnaireFile(stream, rec, ok);
  } catch (const EFileFault&) {
    throw;  // told: a file there that fails is no missing or empty one
  } catch (const std::exception&) {
    // The reader sets ok to true before its first read, so it is set back here. The record may
    // then be partly filled.
    ok = false;
  }
}

}  // namespace vorn::core
