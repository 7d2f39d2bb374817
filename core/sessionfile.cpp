/*
 * Moves a session record, a fixed byte image with two run lists, between memory and file,
 * upgrading older layouts while reading and writing only the current one. LoadSessionFile leads to
 * ReadSessionFile, which looks at signature and version and picks the current, older or raw
 * layout. The layout readers consume the file in order, so a read moved or left out shifts what
 * follows. Older plans of bytes or bits become run-list entries, their numbers mapped through the
 * panel table when one is named. Saving stamps signature and version, builds all bytes in memory
 * and then replaces the file.
 */
#include "core/sessionfile.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <unordered_set>

#include "core/convert.h"
#include "core/datafolders.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/pagefile.h"
#include "core/recordfile.h"
#include "core/state.h"
#include "core/tables.h"
#include "core/txfilestream.h"

namespace vorn::core {
namespace {

// A raw record has no 48-byte head and is placed behind it, so this is the most that fits in the
// image.
constexpr size_t kRawCapacity = searec::kSize - 48;
constexpr int32_t kMaxListCount = 99'999;

// Each field starts where the one before it ends.
static_assert(searec::kPageFiles + size_t{250} * 256 == searec::kPageOptions);
static_assert(searec::kPageOptions + 250 == searec::kPageTimeLimits);
// The 500 bytes are 250 limits of 16 bits; the 425 after them have no accessor here and are only
// carried along.
static_assert(searec::kPageTimeLimits + 500 + 425 == searec::kJudgesDoneSlot);
static_assert(searec::kJudgesDoneSlot + 4 == searec::kRunCounts);
static_assert(searec::kRunCounts + size_t{2} * 50 * 99 == searec::kBlockSizes);
static_assert(searec::kBlockSizes + 100 + 2 == searec::kRepetitionCount);
static_assert(searec::kRepetitionCount + 2 + 1 == searec::kJudgeCount);
static_assert(searec::kJudgeCount + 2 == searec::kPositionMode);
static_assert(searec::kPositionMode + 1 == searec::kIdentificationSessionFile);
static_assert(searec::kIdentificationSessionFile + 256 == searec::kProductNames);
static_assert(searec::kProductNames + size_t{250} * 16 == searec::kPanelTableName);
static_assert(searec::kPanelTableName + 256 + 250 == searec::kDesignFile);
static_assert(searec::kDesignFile + 256 + 98 == searec::kCarriedR);
static_assert(searec::kCarriedR + 25 == searec::kOrdersDoneSlot);
static_assert(searec::kOrdersDoneSlot + 4 + 2 == searec::kProductsPerJudge);
static_assert(searec::kProductsPerJudge + 2 + 1 == searec::kIdentificationPages);
static_assert(searec::kIdentificationPages + size_t{8} * 256 == searec::kHasIdentificationPages);
static_assert(searec::kHasIdentificationPages + 2 == searec::kSize);
// The version-775 file: 48 + 65,175 + list + 15,149 + list + 5 + 2,050.
static_assert(48 + 65175 + 4 + 15149 + 4 + 5 + 2050 == searec::kSize);

// Turns a 1-based position into a 0-based one. The accessors of the image go through it, so a
// position of 0 or past the last throws before any byte is touched.
size_t Index(int i, int last, const char* what) {
  if (i < 1 || i > last) {
    throw std::out_of_range(std::string(what) + " " + std::to_string(i) + " outside 1.." +
                            std::to_string(last));
  }
  return size_t(i - 1);
}

// One bit per (number 1-250, block 1-50, repetition 1-99), as the files of versions 769
// to 771 store it; the last four positions are not stored and stay clear.
class PlanBitSet {
 public:
  // 250 x 50 x 99 = 1,237,500 bits would need 154,687.5 bytes; the half byte is what is dropped.
  static constexpr size_t kBytes = 154687;
  PlanBitSet() : bits_(kBytes, 0) {}

  uint8_t* Data() { return bits_.data(); }
  static size_t BitIndex(int n, int b, int r) {
    // The number runs fastest, then the block, then the repetition. Number 3, block 2, repetition
    // 1 gives 250 + 2 = 252, which is bit 4 of byte 31.
    return size_t(r - 1) * 12500 + size_t(b - 1) * 250 + size_t(n - 1);
  }
  bool Test(int n, int b, int r) const {
    size_t k = BitIndex(n, b, r);
    // The highest position, 1,237,499, falls in byte 154,687, one past the storage; without this
    // test it would read outside the vector.
    return k / 8 < kBytes && (bits_[k / 8] >> (k % 8)) & 1;
  }
  void Set(int n, int b, int r) {
    size_t k = BitIndex(n, b, r);
    if (k / 8 < kBytes) bits_[k / 8] |= uint8_t(1u << (k % 8));
  }

 private:
  std::vector<uint8_t> bits_;
};

std::vector<uint8_t> ReadFixed(FileInput& in, size_t n) {
  // Zero-filled first, so that positions a short file does not deliver count as not set.
  std::vector<uint8_t> bytes(n, 0);
  in.Read(bytes.data(), n);
  return bytes;
}

// Plan A (up to 511): a byte per (number 1-200, block 1-10, repetition 1-10).
void ReadPlanA(FileInput& in, PlanBitSet& plan) {
  std::vector<uint8_t> a = ReadFixed(in, 20000);
  // The repetition runs fastest here: number 2, block 1, repetition 3 is byte 100 + 0 + 2 = 102.
  for (int n = 1; n <= 200; ++n)
    for (int b = 1; b <= 10; ++b)
      for (int r = 1; r <= 10; ++r)
        if (a[size_t(n - 1) * 100 + size_t(b - 1) * 10 + size_t(r - 1)]) plan.Set(n, b, r);
}

// Plan B (512-767): an int16 per (number 1-200, block 1-50), bit r - 1 for repetition r.
void ReadPlanB(FileInput& in, PlanBitSet& plan) {
  std::vector<uint8_t> a = ReadFixed(in, 20000);
  for (int n = 1; n <= 200; ++n)
    for (int b = 1; b <= 50; ++b) {
      // 200 x 50 words of 2 bytes make the 20,000 bytes read. Only the low ten bits of each word
      // are looked at.
      uint16_t bits = GetU16(a.data() + 2 * size_t((n - 1) * 50 + (b - 1)));
      for (int r = 1; r <= 10; ++r)
        if (bits & (1u << (r - 1))) plan.Set(n, b, r);
    }
}

// Plan C (768): bits of 200 numbers x 50 blocks x 99 repetitions.
void ReadPlanC(FileInput& in, PlanBitSet& plan) {
  std::vector<uint8_t> a = ReadFixed(in, 123750);
  for (int r = 1; r <= 99; ++r)
    for (int b = 1; b <= 50; ++b)
      for (int n = 1; n <= 200; ++n) {
        // Same order as PlanBitSet but with 200 numbers per block, so the steps are 200 and 10,000
        // instead of 250 and 12,500 and the bytes cannot be taken over as they are. 990,000 bits
        // fill exactly 123,750 bytes.
        size_t k = size_t(r - 1) * 10000 + size_t(b - 1) * 200 + size_t(n - 1);
        if ((a[k / 8] >> (k % 8)) & 1) plan.Set(n, b, r);
      }
}

// The entries of a list, for finding an equal one at once (lists of old plans can hold
// a million entries).
class PresrecSet {
 public:
  explicit PresrecSet(const PresrecList& list) {
    for (const presrec& e : list) keys_.insert(Key(e));
  }
  bool Contains(const presrec& e) const { return keys_.count(Key(e)) != 0; }
  void Insert(const presrec& e) { keys_.insert(Key(e)); }

 private:
  struct Hash {
    size_t operator()(const std::tuple<int32_t, int32_t, int32_t>& k) const {
      // Different keys may share a hash; the set then compares the whole tuple, so a clash costs
      // time but does not merge entries.
      auto [a, b, c] = k;
      return std::hash<uint64_t>()((uint64_t(uint32_t(a)) << 32) ^ (uint64_t(uint32_t(b)) << 8) ^
                                   uint32_t(c));
    }
  };
  static std::tuple<int32_t, int32_t, int32_t> Key(const presrec& e) {
    return {e.number, e.repetition, e.block};
  }
  std::unordered_set<std::tuple<int32_t, int32_t, int32_t>, Hash> keys_;
};

// Declared ahead because the plan conversion below needs it.
int32_t MapNumber(int32_t number, const std::string& table, bool for_has);

// Each set bit adds (n, b, r) as AddPresrec does. The table does not change during the
// conversion, so each number is mapped once.
void PlanBitsToPresrecs(const PlanBitSet& plan, PresrecList& list, const std::string& panel) {
  // Starts from what the list already holds, so neither those entries nor two numbers that map to
  // the same panel number give a duplicate.
  PresrecSet present(list);
  for (int n = 1; n <= 250; ++n) {
    // Filled at the first set bit of a number, so the panel table is not consulted for numbers
    // without one.
    std::optional<int32_t> mapped;
    for (int b = 1; b <= 50; ++b)
      for (int r = 1; r <= 99; ++r) {
        if (!plan.Test(n, b, r)) continue;
        if (!mapped) mapped = MapNumber(n, panel, false);
        presrec e{*mapped, r, b};
        if (present.Contains(e)) continue;
        present.Insert(e);
        list.push_back(e);
      }
  }
}

// How a file stores a run plan: not at all, in one of the three small layouts, as the full bit
// set, or as a counted list of entries.
enum class PlanForm { kNone, kA, kB, kC, kBits, kList };

// Reads a plan of the given form; a list goes straight into `list`.
std::optional<PlanBitSet> ReadPlan(FileInput& in, PlanForm form, PresrecList& list) {
  PlanBitSet plan;
  switch (form) {
    case PlanForm::kNone:
      // Nothing is consumed from the file and the list is not touched. An empty result tells the
      // caller there are no bits to convert.
      return std::nullopt;
    case PlanForm::kA:
      ReadPlanA(in, plan);
      break;
    case PlanForm::kB:
      ReadPlanB(in, plan);
      break;
    case PlanForm::kC:
      ReadPlanC(in, plan);
      break;
    case PlanForm::kBits:
      // The file's bytes already have the layout of PlanBitSet; bits that a short file lacks stay
      // clear.
      in.Read(plan.Data(), PlanBitSet::kBytes);
      break;
    case PlanForm::kList:
      ReadPresrecList(in, list);
      // The entries are in the list already, so there are again no bits to hand back.
      return std::nullopt;
  }
  return plan;
}

PlanForm JudgesPlanForm(int v) {
  if (v <= 511) return PlanForm::kA;
  if (v <= 767) return PlanForm::kB;
  if (v == 768) return PlanForm::kC;
  if (v <= 771) return PlanForm::kBits;
  return PlanForm::kList;
}

PlanForm OrdersPlanForm(int v) {
  // Files up to 515 hold no second plan; reading one would swallow bytes that belong to other
  // fields.
  if (v <= 515) return PlanForm::kNone;
  return JudgesPlanForm(v);
}

// Run counts stored as bytes become int16 counts.
void ReadRunCountBytes(FileInput& in, searec& rec, int v) {
  if (v <= 511) {  // blocks 1-10 x repetitions 1-10
    // Ten repetitions per block: block 2, repetition 3 is byte 10 + 2 = 12. Other counts keep the
    // zero of the cleared record.
    std::vector<uint8_t> a = ReadFixed(in, 100);
    for (int b = 1; b <= 10; ++b)
      for (int r = 1; r <= 10; ++r) rec.SetRunCounts(b, r, a[size_t(b - 1) * 10 + size_t(r - 1)]);
    return;
  }
  // 500 counts (512-767) are laid out in the order of the 4,950 (99 per block).
  std::vector<uint8_t> a = ReadFixed(in, v <= 767 ? 500 : 4950);
  for (size_t i = 0; i < a.size(); ++i) {
    // Byte 100 goes to block 2, repetition 2. With 500 counts the last, byte 499, lands in block
    // 6, repetition 5.
    rec.SetRunCounts(int(i / 99) + 1, int(i % 99) + 1, a[i]);
  }
}

// Versions below 775 (and the oldest signed files).
void ReadOlderSession(FileInput& in, searec& rec, int v) {
  // Each Read below advances the file while the destination jumps about in the image, so the calls
  // follow the file's layout and not the record's. Fixed parts may be cut short without an error;
  // a run list may not.
  uint8_t* r = rec.Data();
  // The size covers the length byte, so 61 means up to 60 characters.
  size_t name_size = v <= 514 ? 61 : v <= 768 ? 81 : 256;
  // These files name 100 pages. Each name goes to the start of its 256-byte slot; the rest of the
  // slot and the slots of pages 101 to 250 stay zero.
  for (size_t p = 0; p < 100; ++p) in.Read(r + searec::kPageFiles + 256 * p, name_size);
  in.Read(r + searec::kPageOptions, 100);
  in.Read(r + searec::kPageTimeLimits, 200);
  in.Read(r + searec::kPageTimeLimits + 500, 425);

  std::optional<PlanBitSet> judges = ReadPlan(in, JudgesPlanForm(v), rec.JudgesDone);
  // Up to 769 the plan is converted while the record's panel table name is still empty, so the
  // numbers stay as stored. Versions 770 and 771 keep their bits until that name has been read.
  if (judges && v <= 769) {
    PlanBitsToPresrecs(*judges, rec.JudgesDone, rec.PanelTableName());
    // Marks the bits as used, or the conversion further down would run on them again.
    judges.reset();
  }
  // From 772 on the counts are 16-bit and come with the large block read below.
  if (v <= 771) ReadRunCountBytes(in, rec, v);

  if (v <= 511) {
    // Ten block sizes of 2 bytes. The 89 bytes after them are the 8 bytes of small fields up to
    // the identification session name, then the first 81 bytes of that name.
    in.Read(r + searec::kBlockSizes, 20);
    in.Read(r + searec::kBlockSizes + 100, 89);
  } else if (v <= 769) {
    // All 50 block sizes, then the same 89 bytes: 100 + 89.
    in.Read(r + searec::kBlockSizes, 189);
  } else if (v == 770) {
    // 100 + 8 + 256: the identification session name now has its full slot.
    in.Read(r + searec::kBlockSizes, 364);
  } else if (v == 771) {
    // The 364 bytes of version 770 followed by the product names (4,000) and the panel table name
    // (256), which lie next to each other in the record.
    in.Read(r + searec::kBlockSizes, 4620);
  } else {
    // The 4,620 bytes of version 771 with the 9,900 bytes of 16-bit run counts in front.
    in.Read(r + searec::kRunCounts, 14520);
  }
  if (v <= 770) {
    // Up to 513 there are 200 names; the last 50 slots then stay empty.
    in.Read(r + searec::kProductNames, v <= 513 ? 200 * 16 : 250 * 16);
    in.Read(r + searec::kPanelTableName, 256);
  }
  if (v <= 768) {
    in.Read(r + searec::kPageTimeLimits, 200);  // the copy that is kept
  } else {
    // ReadSessionFile clears these bytes again for versions below 774, but they must be read to
    // bring the position to the design file name.
    in.Read(r + searec::kPanelTableName + 256, 100);
  }
  // Reached with bits only for versions 770 and 771, whose panel table name is in the record by
  // now.
  if (judges) PlanBitsToPresrecs(*judges, rec.JudgesDone, rec.PanelTableName());

  in.Read(r + searec::kDesignFile, 256);
  in.Read(r + searec::kDesignFile + 256, 98);
  in.Read(r + searec::kCarriedR, 25);
  std::optional<PlanBitSet> orders = ReadPlan(in, OrdersPlanForm(v), rec.OrdersDone);
  if (orders) PlanBitsToPresrecs(*orders, rec.OrdersDone, rec.PanelTableName());
  // Two carried bytes, then the 16-bit number of products per judge.
  if (v >= 516) in.Read(r + searec::kOrdersDoneSlot + 4, 4);
  if (v >= 773) in.Read(r + searec::kProductsPerJudge + 2, 1);
  // Eight page names of 256 bytes and the two bytes after them.
  if (v >= 774) in.Read(r + searec::kIdentificationPages, 2050);
}

// A current-version file cut short is damaged, never a session whose missing fields read
// as 0; bytes after its layout lost nothing and are left (the debug log counts them).
void ReadCurrentSession(FileInput& in, searec& rec) {
  uint8_t* r = rec.Data();
  const char* what =
      "s\xE9"
      "ance";
  auto read_whole = [&](uint8_t* dst, size_t n) {
    // Require comes first because Read alone would accept a short file and leave zeros.
    in.Require(n, what);
    in.Read(dst, n);
  };
  read_whole(r + 48, 65175);
  // ReadPresrecList takes a missing count as 0, so without this a file ending here would pass as
  // one with an empty list.
  in.Require(4, what);
  ReadPresrecList(in, rec.JudgesDone);
  read_whole(r + searec::kRunCounts, 15149);
  in.Require(4, what);
  ReadPresrecList(in, rec.OrdersDone);
  read_whole(r + searec::kOrdersDoneSlot + 4, 5);
  read_whole(r + searec::kIdentificationPages, 2050);
  if (in.Remaining() != 0) {
    WriteDebugLog(std::string(what) + " : " + std::to_string(in.Remaining()) +
                  " octets apr\xE8s la fin ignor\xE9s");
  }
}

// The number a position stands for in the panel table; `for_has` gives -1 for an empty
// value, the others keep the number. Read or conversion errors keep it as well.
int32_t MapNumberFrom(int32_t number, const std::optional<std::string>& value, bool for_has) {
  if (!value) return number;
  // With `for_has` the -1 makes a lookup fail, so a position without a panel number is reported as
  // not present.
  if (value->empty()) return for_has ? -1 : number;
  // An integer as StrToInt reads it: leading blanks and a sign allowed, nothing after.
  std::string_view text = *value;
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  // from_chars accepts a minus but no plus. So " +12" gives 12, while "12a" and a value too large
  // for 32 bits leave the number as it was.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int32_t mapped = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), mapped);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty() ? mapped : number;
}

int32_t MapNumber(int32_t number, const std::string& table, bool for_has) {
  // Without a panel table the position is itself the number.
  if (table.empty()) return number;
  return MapNumberFrom(number, ReadPanelNumberText(table, number), for_has);
}

// Appends the product names of one ".FCO" table: every field of every column whose name
// begins with "P", upper-cased, unless an equal name is already in the list.
void CollectFcoProductNames(const std::string& fco, std::vector<std::string>& names) {
  tableheader header;
  tablerecord record;
  int32_t count = CountTableRecords(fco);
  for (int32_t n = 0; n < count; ++n) {
    bool is_last = false;
    // A record that cannot be read ends the collection; names found before it are kept.
    if (!ReadTableRecord(fco, header, record, n, is_last)) break;
    for (int32_t c = 1; c <= header.Columns(); ++c) {
      std::string column = header.Name(c);
      if (column.empty() || (column[0] != 'P' && column[0] != 'p')) continue;
      // Cut to the 15 characters a slot holds before comparing, so names that differ only later
      // count as one.
      std::string name = UpperShortStr(GetRecordFieldByNumber(header, record, c).substr(0, 15));
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
  }
}

// Rebuilds ProductNames from the record's names and the ".FCO" tables that the
// session's page table names in its first record.
void RefreshProductNames(const std::string& file_name, searec& rec) {
  std::string page_table = StripExtension(file_name) + ".fpa";
  // Without a page table beside the session the names in the record stay as they are.
  if (!DataFileThere(page_table)) return;
  std::vector<std::string> names;
  // The record's own names go first and keep their order; gaps between them close up.
  for (int i = 1; i <= searec::kProducts; ++i) {
    std::string name = rec.ProductNames(i);
    if (!name.empty()) names.push_back(name);
  }
  tableheader header;
  ReadTableHeaderStrict(page_table, header);
  if (CountTableRecords(page_table) > 0) {
    std::vector<std::string> handled;
    for (int32_t c = 1; c <= header.Columns(); ++c) {
      std::array<uint8_t, 512> field{};
      ReadTableField(page_table, header.Name(c), field, 0, false);
      std::string fco = GetCounted(field.data(), 255);
      // The last separator must be a dot for the name to have an extension: in "a.fco\b" the
      // search stops at the backslash, so that is no table.
      size_t dot = fco.find_last_of(".\\/:");
      bool is_fco =
          dot != std::string::npos && fco[dot] == '.' && UpperShortStr(fco.substr(dot)) == ".FCO";
      if (!is_fco || !DataFileThere(fco)) continue;
      // Several pages can name the same table; it is read once, as long as the spelling is
      // identical.
      if (std::find(handled.begin(), handled.end(), fco) != handled.end()) continue;
      handled.push_back(fco);
      CollectFcoProductNames(fco, names);
    }
  }
  // The whole area is cleared because the new list can be shorter or ordered differently. Names
  // beyond the 250 slots are dropped.
  std::memset(rec.Data() + searec::kProductNames, 0, size_t{250} * 16);
  for (size_t i = 0; i < names.size() && i < size_t(searec::kProducts); ++i) {
    rec.SetProductNames(int(i) + 1, names[i]);
  }
}

}  // namespace

// ---- the record

searec::searec() = default;

void searec::Clear() {
  ZeroImage();
}

std::string searec::PageFiles(int p) const {
  // File names occupy 256-byte slots: one length byte and up to 255 characters.
  return GetCounted(image_.data() + kPageFiles + 256 * Index(p, kPages, "page"), 255);
}
void searec::SetPageFiles(int p, std::string_view name) {
  PutCounted(image_.data() + kPageFiles + 256 * Index(p, kPages, "page"), 255, name);
}
uint8_t searec::PageOptions(int p) const {
  return image_[kPageOptions + Index(p, kPages, "page")];
}
void searec::SetPageOptions(int p, uint8_t option) {
  image_[kPageOptions + Index(p, kPages, "page")] = option;
}
int16_t searec::PageTimeLimits(int p) const {
  return GetI16(image_.data() + kPageTimeLimits + 2 * Index(p, kPages, "page"));
}
void searec::SetPageTimeLimits(int p, int16_t limit) {
  PutI16(image_.data() + kPageTimeLimits + 2 * Index(p, kPages, "page"), limit);
}

int16_t searec::RunCounts(int b, int r) const {
  // Counts are grouped by block, 99 to each: block 2, repetition 3 is count 99 + 2 = 101, at byte
  // 202 of the area. SetRunCounts must use the same formula.
  size_t at = 99 * Index(b, kBlocks, "block") + Index(r, kRepetitions, "repetition");
  return GetI16(image_.data() + kRunCounts + 2 * at);
}
void searec::SetRunCounts(int b, int r, int16_t count) {
  size_t at = 99 * Index(b, kBlocks, "block") + Index(r, kRepetitions, "repetition");
  PutI16(image_.data() + kRunCounts + 2 * at, count);
}
int16_t searec::BlockSizes(int b) const {
  return GetI16(image_.data() + kBlockSizes + 2 * Index(b, kBlocks, "block"));
}
void searec::SetBlockSizes(int b, int16_t size) {
  PutI16(image_.data() + kBlockSizes + 2 * Index(b, kBlocks, "block"), size);
}
int searec::BlockCount() const {
  // Stops at the first size of 0 or below: sizes 5, 4, 0, 3 give 2. The limit on n comes first,
  // since asking for block 51 would throw.
  int n = 0;
  while (n < kBlocks && BlockSizes(n + 1) > 0) ++n;
  return n;
}

std::string searec::IdentificationSessionFile() const {
  return GetCounted(image_.data() + kIdentificationSessionFile, 255);
}
void searec::SetIdentificationSessionFile(std::string_view name) {
  PutCounted(image_.data() + kIdentificationSessionFile, 255, name);
}
std::string searec::ProductNames(int i) const {
  // Product slots are 16 bytes, a length byte and 15 characters.
  return GetCounted(image_.data() + kProductNames + 16 * Index(i, kProducts, "product"), 15);
}
void searec::SetProductNames(int i, std::string_view name) {
  PutCounted(image_.data() + kProductNames + 16 * Index(i, kProducts, "product"), 15, name);
}
std::string searec::PanelTableName() const {
  return GetCounted(image_.data() + kPanelTableName, 255);
}
void searec::SetPanelTableName(std::string_view name) {
  PutCounted(image_.data() + kPanelTableName, 255, name);
}
std::string searec::DesignFile() const {
  return GetCounted(image_.data() + kDesignFile, 255);
}
void searec::SetDesignFile(std::string_view name) {
  PutCounted(image_.data() + kDesignFile, 255, name);
}
std::string searec::IdentificationPages(int i) const {
  return GetCounted(
      image_.data() + kIdentificationPages + 256 * Index(i, kIdentificationPageCount, "page"), 255);
}
void searec::SetIdentificationPages(int i, std::string_view name) {
  PutCounted(
      image_.data() + kIdentificationPages + 256 * Index(i, kIdentificationPageCount, "page"), 255,
      name);
}

void SetNewSessionValues(searec& rec) {
  rec.Clear();
  rec.SetSignature();
  // Version 0 stays until WriteSessionFile stamps the current one.
  rec.SetVersion(0);
  // ReadSessionFile fills the same 25 bytes, so a file that does not reach them gives the same
  // value as a new session.
  std::memset(rec.Data() + searec::kCarriedR, 'R', 25);
  for (int p = 1; p <= searec::kPages; ++p) rec.SetPageOptions(p, 'N');
  rec.SetJudgeCount(10);
  rec.SetRepetitionCount(1);
  rec.SetPositionMode(0);
  // The second of the two bytes between the block sizes and the repetition count; no accessor
  // covers it.
  rec.Data()[searec::kBlockSizes + 101] = 1;
  rec.SetProductsPerJudge(0);
}

// ---- run lists

void AddPresrec(PresrecList& list, int32_t number, int32_t block,
                const std::string& panel_table_name, int32_t repetition) {
  // The list holds mapped numbers, so adding, deleting and looking up must be given the same panel
  // table. The order inside presrec is number, repetition, block, unlike the order of the
  // parameters.
  presrec e{MapNumber(number, panel_table_name, false), repetition, block};
  if (std::find(list.begin(), list.end(), e) == list.end()) list.push_back(e);
}

void DeletePresrec(PresrecList& list, int32_t number, int32_t block,
                   const std::string& panel_table_name, int32_t repetition) {
  presrec e{MapNumber(number, panel_table_name, false), repetition, block};
  auto it = std::find(list.begin(), list.end(), e);
  // An entry that is not there is no error.
  if (it != list.end()) list.erase(it);
}

namespace {

bool HasMappedPresrec(const PresrecList& list, int32_t mapped, int32_t block, int32_t repetition) {
  presrec e{mapped, repetition, block};
  // Covers the -1 for an empty panel value as well as numbers that were 0 or negative from the
  // start.
  if (e.number <= 0) return false;
  return std::find(list.begin(), list.end(), e) != list.end();
}

}  // namespace

bool HasPresrec(const PresrecList& list, int32_t number, int32_t block,
                const std::string& panel_table_name, int32_t repetition) {
  return HasMappedPresrec(list, MapNumber(number, panel_table_name, true), block, repetition);
}

bool HasPresrecOfRow(const PresrecList& list, int32_t number, const PanelTableRow& row,
                     int32_t block, int32_t repetition) {
  // The row brings the number's text with it, so the panel table is not read again for each
  // question.
  return HasMappedPresrec(list, MapNumberFrom(number, row.number_text, true), block, repetition);
}

void ReadPresrecList(FileInput& in, PresrecList& list) {
  list.clear();
  uint8_t count_bytes[4] = {};
  // If the file has ended the bytes stay zero and the list is empty; a caller that cannot accept
  // that checks for 4 bytes first.
  in.Read(count_bytes, 4);
  int32_t count = GetI32(count_bytes);
  if (count > kMaxListCount) throw VornError(TranslateText("erreur bloc"));
  // A negative count is treated like 0.
  if (count <= 0) return;
  // A list longer than the file is damaged as well.
  if (uint64_t(count) * 12 > in.Remaining()) throw VornError(TranslateText("erreur bloc"));
  // Memory is reserved only now, when the count is known to be within the limit and backed by 12
  // bytes per entry in the file.
  list.reserve(size_t(count));
  PresrecSet present(list);
  for (int32_t i = 0; i < count; ++i) {
    uint8_t bytes[12];
    in.Read(bytes, 12);
    // The file stores number, block, repetition, so the second value of presrec comes from offset
    // 8 and the third from offset 4.
    presrec e{GetI32(bytes), GetI32(bytes + 8), GetI32(bytes + 4)};
    // As HasPresrec without a table: numbers of 0 and below are never found.
    if (e.number > 0 && present.Contains(e)) continue;
    // Repeated entries with a positive number were skipped above; those with 0 or a negative
    // number are kept each time they occur.
    present.Insert(e);
    list.push_back(e);
  }
}

void WritePresrecList(ByteWriter& out, const PresrecList& list) {
  // Writes 4 + 12 x n bytes in the field order that ReadPresrecList expects.
  out.I32(int32_t(list.size()));
  for (const presrec& e : list) {
    out.I32(e.number);
    out.I32(e.block);
    out.I32(e.repetition);
  }
}

// ---- reading

std::string SessionVersionMessage(int16_t version) {
  return TranslateText("Version de fichier seance inconnue :$") + VersionHex(version);
}

namespace {

// The format whose signature begins `bytes` when it is a compressed file or an archive,
// which a raw record of the oldest programs never is; nullptr otherwise.
const char* CompressedFormat(std::span<const uint8_t> bytes) {
  auto starts = [&](std::initializer_list<uint8_t> magic) {
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
  };
  if (starts({0x1F, 0x8B})) return "gzip";
  // A zlib header read as a big-endian 16-bit number is a multiple of 31: 0x78 0x9C is 30,876 = 31
  // x 996. The test keeps most data that merely begins with 'x' from being taken for zlib.
  if (bytes.size() >= 2 && bytes[0] == 0x78 && (bytes[0] * 256 + bytes[1]) % 31 == 0) {
    return "zlib";
  }
  if (starts({'B', 'Z', 'h'})) return "bzip2";
  if (starts({0xFD, '7', 'z', 'X', 'Z', 0x00})) return "xz";
  if (starts({0x28, 0xB5, 0x2F, 0xFD})) return "zstd";
  if (starts({'P', 'K', 0x03, 0x04})) return "zip";
  if (starts({'7', 'z', 0xBC, 0xAF, 0x27, 0x1C})) return "7-Zip";
  return nullptr;
}

}  // namespace

bool ReadSessionFile(FileInput& in, searec& rec) {
  rec.Clear();
  std::memset(rec.Data() + searec::kCarriedR, 'R', 25);
  // The number of bytes delivered is kept so that the format check sees only bytes from the file,
  // not the zeros behind a very short one.
  const size_t head = in.Read(rec.Data(), 48);
  int16_t version;
  if (!rec.HasSignature()) {
    // Must run before SetSignature, which overwrites the first bytes it looks at.
    if (const char* format = CompressedFormat({rec.Data(), head})) {
      in.Damaged(std::string("compress\xE9 par ") + format +
                 " : ce n'est pas un fichier de s\xE9"
                 "ance");
    }
    // A raw record of the oldest programs, from its first byte.
    rec.SetSignature();
    version = 770;
    rec.SetVersion(version);
    rec.Data()[7] = 0;
    // The 48 bytes just read were not a head but the start of the record, so they are read again,
    // this time behind the head.
    in.Seek(0);
    in.Read(rec.Data() + 48, kRawCapacity);
    // A raw record has its own bytes in these two slots. The run lists are kept outside the image,
    // so the slots are zeroed.
    std::memset(rec.Data() + searec::kJudgesDoneSlot, 0, 4);
    std::memset(rec.Data() + searec::kOrdersDoneSlot, 0, 4);
  } else {
    version = rec.Version();
    if (version > searec::kVersion) {
      // Thrown before any field behind the head is read, as the layout of a newer version is not
      // known.
      throw EvornFileVersionException(SessionVersionMessage(version));
    }
    if (version == searec::kVersion) {
      ReadCurrentSession(in, rec);
    } else {
      ReadOlderSession(in, rec, version);
    }
  }
  if (version < 774) {
    // Fields these versions do not keep in today's meaning, raw records included; they get their
    // empty values whatever the file held.
    std::memset(rec.Data() + searec::kPanelTableName + 256, 0, 250);
    // A length byte of 0 is enough to make the name empty.
    rec.Data()[searec::kDesignFile] = 0;
    rec.Data()[searec::kSize - 1] = 0;
  }
  // The record now has the current layout, whichever version the file had.
  rec.SetVersion(searec::kVersion);
  return true;
}

bool ReadSessionFile(txfilestream& stream, searec& rec) {
  const FileBytes bytes = ReadStreamBytes(stream);
  // The input only refers to `bytes`, which must stay alive until reading is done. It starts at
  // the stream's position, which ReadStreamBytes has put back.
  FileInput in(bytes, stream.FileName(), size_t(stream.Position()));
  bool ok = ReadSessionFile(in, rec);
  (void)stream.SetPosition(int64_t(in.Position()));  // within the bytes just read
  return ok;
}

bool LoadSessionFile(const std::string& file_name, searec& rec) {
  std::optional<txfilestream> stream;
  try {
    stream.emplace(file_name, kOpenRead);
  } catch (const EFOpenError&) {
    // A file that cannot be opened gives a usable new session, and false tells the caller so.
    SetNewSessionValues(rec);
    return false;
  }
  try {
    ReadSessionFile(*stream, rec);
  } catch (const EvornFileVersionException&) {
    // An unknown version resets the record as well but still reaches the caller; other exceptions
    // pass through without this reset.
    SetNewSessionValues(rec);
    throw;
  }
  stream.reset();
  size_t cut = file_name.find_last_of("\\/:");
  // The separator is kept: for "D:\tests\s1" the folder is "D:\tests\", and a page stored as "p1"
  // becomes "D:\tests\p1". For a name without a separator the folder is empty.
  std::string folder = cut == std::string::npos ? std::string() : file_name.substr(0, cut + 1);
  for (int p = 1; p <= searec::kPages; ++p) {
    std::string name = rec.PageFiles(p);
    // Names that already carry a folder or a drive are left alone.
    if (!name.empty() && name.find_first_of("\\/:") == std::string::npos) {
      rec.SetPageFiles(p, folder + name);
    }
  }
  return true;
}

std::string SessionCountsError(const searec& rec) {
  // Builds the end of a sentence for the caller to complete, such as "its number of judges is 0
  // (expected 1 or more)". The first count out of range is reported; an empty result means that
  // none is.
  auto outside = [](const char* what, int64_t value, const char* expected) {
    return std::string("its ") + what + " is " + std::to_string(value) + " (expected " + expected +
           ")";
  };
  if (rec.JudgeCount() < 1) return outside("number of judges", rec.JudgeCount(), "1 or more");
  if (rec.RepetitionCount() < 1 || rec.RepetitionCount() > searec::kRepetitions) {
    return outside("number of repetitions", rec.RepetitionCount(), "1 to 99");
  }
  for (int b = 1; b <= searec::kBlocks; ++b) {
    if (rec.BlockSizes(b) < 0) {
      // The temporary string lives until the call returns, and `outside` copies its text, so the
      // pointer does not dangle.
      return outside(("size of block " + std::to_string(b)).c_str(), rec.BlockSizes(b),
                     "0 or more");
    }
  }
  if (rec.ProductsPerJudge() < 0) {
    return outside("number of products per judge", rec.ProductsPerJudge(), "0 or more");
  }
  return {};
}

// ---- writing

void WriteSessionFile(ByteWriter& out, searec& rec) {
  // The record itself is stamped, not just the output, which is why it is not const and why
  // SaveSessionFile remembers the version.
  rec.SetSignature();
  rec.SetVersion(searec::kVersion);
  const uint8_t* r = rec.Data();
  out.Raw(r, 48);
  out.Raw(r + 48, 65175);
  // The list takes the place of its 4-byte slot in the image, which is itself not written. The
  // pieces and their sizes must match ReadCurrentSession.
  WritePresrecList(out, rec.JudgesDone);
  out.Raw(r + searec::kRunCounts, 15149);
  WritePresrecList(out, rec.OrdersDone);
  out.Raw(r + searec::kOrdersDoneSlot + 4, 5);
  out.Raw(r + searec::kIdentificationPages, 2050);
}

void WriteSessionFile(txfilestream& stream, searec& rec) {
  ByteWriter out;
  WriteSessionFile(out, rec);
  // Everything is assembled first, so the stream receives the file in a single call.
  stream.WriteWhole(out.Bytes().data(), int32_t(out.Size()));
}

bool SaveSessionFile(const std::string& file_name, searec& rec, bool refresh_product_names,
                     std::string* error) {
  rec.SetSignature();
  // Must come before the bytes are built, or the file would get the old names.
  if (refresh_product_names) RefreshProductNames(file_name, rec);
  // Taken before WriteSessionFile replaces it, so that a failed save can put it back.
  int16_t version = rec.Version();
  ByteWriter out;
  WriteSessionFile(out, rec);
  try {
    ReplaceFileAtomically(file_name, out.Bytes());
  } catch (const EFCreateError& e) {
    rec.SetVersion(version);  // nothing was written
    // The system's reason follows: a full disk and a read-only folder want other remedies.
    const std::string text = platform::Cp1252ToUtf8(TranslateText("Impossible de sauver la s\xE9"
                                                                  "ance")) +
                             "\r" + e.Utf8();
    // With `error` given the caller shows the text itself; otherwise a message box does. Both
    // paths return false.
    if (error) {
      *error = text;
    } else {
      MessageBoxDlgUtf8(text, ShownFileName(file_name), 0x30);
    }
    return false;
  }
  return true;
}

}  // namespace vorn::core
