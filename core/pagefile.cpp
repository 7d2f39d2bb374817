/*
 * Reads page files into a record, and writes them back, where a record is one fixed byte image
 * plus two object lists kept outside it. A read clears the record, checks the first 48 bytes,
 * fills the body by the layout table or through the older_page readers, then adds the parts that
 * later versions brought in and sets defaults, so the result has the current version. Writing
 * walks the same table in the same order. written_ holds how far each array may contain bytes, so
 * clearing and copying can stop there; code that stores into the image has to keep it true.
 * Loading by name also keeps the last page read, shared under a mutex, and copies it while the
 * file's stamp is unchanged.
 */
#include "core/pagefile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include "core/convert.h"
#include "core/datafolders.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/page_codes.h"
#include "core/pageolder.h"
#include "core/recordfile.h"
#include "core/state.h"
#include "core/txfilestream.h"
#include "platform/folders.h"
#include "platform/ui.h"

namespace vorn::core {

// The page file's reader and writer fill the image themselves: the header and the count
// bytes freely (they are always cleared and copied), the elements saying how far.
class PageImageFill {
 public:
  explicit PageImageFill(pagerec& page) : page_(page) {}
  // Unlike pagerec::Data(), this does not mark the record as raw. Whoever stores array elements
  // through it must report them with Filled, or a later Clear would leave them behind and a copy
  // would miss them.
  uint8_t* Data() { return page_.image_.data(); }
  void Filled(PageArray a, size_t bytes) { page_.MarkWritten(a, bytes); }

 private:
  pagerec& page_;
};

namespace {

// The record offsets of the body follow one another with no gap: each array (and the
// count or list slot before it) starts where the previous one ends, and the last one
// ends with the record.
constexpr bool PageLayoutIsContiguous() {
  size_t pos = pagerec::kHeaderSize;
  for (size_t i = 0; i < kPageLayout.size(); ++i) {
    const PageArrayLayout& a = kPageLayout[i];
    // The table has to be in enum order, because written_ is indexed by the enum value while
    // kSlotSpans is built by table position.
    if (size_t(a.array) != i) return false;
    switch (a.count) {
      case PageCount::kHeaderByte:
        // Count bytes start at 48 because ReadPageFile takes the first 48 bytes before it knows
        // the version; the body readers fetch the rest.
        if (a.count_offset < 48 || a.count_offset >= pagerec::kHeaderSize) return false;
        break;
      case PageCount::kOwnByte:
        if (a.count_offset != pos) return false;
        pos += 1;
        break;
      case PageCount::kFixed:
        break;
      case PageCount::kList16:
        if (a.count_offset != pos || a.offset != pos + 2) return false;
        // A list occupies only its count and a four-byte slot in the record; its elements live in
        // a vector of the page.
        pos += 2 + 4;
        continue;
      case PageCount::kList32:
        if (a.count_offset != pos || a.offset != pos + 4) return false;
        pos += 4 + 4;
        continue;
    }
    if (a.offset != pos) return false;
    pos += a.element_size * a.maximum;
  }
  return pos == pagerec::kSize;
}
static_assert(PageLayoutIsContiguous(), "page record offsets do not follow one another");

// The bytes of the record that are no array's elements: the header, and before each
// array its own count byte or its list's count and slot. They are few and always
// cleared and copied; the elements only as far as they may have been written.
struct ByteRange {
  size_t begin, end;
};
// Gives one span for the header and one per array, from the end of the previous elements to the
// start of its own. With pos at 100, an own-byte array gives {100, 101}, a kList16 gives {100,
// 106}, and a header-byte or fixed array gives the empty span {100, 100}.
constexpr std::array<ByteRange, kPageArrayCount + 1> SlotSpans() {
  std::array<ByteRange, kPageArrayCount + 1> spans{};
  spans[0] = {0, pagerec::kHeaderSize};
  size_t pos = pagerec::kHeaderSize;
  for (size_t i = 0; i < kPageLayout.size(); ++i) {
    const PageArrayLayout& a = kPageLayout[i];
    const bool list = a.count == PageCount::kList16 || a.count == PageCount::kList32;
    const size_t elements_end = list ? a.offset + 4 : a.offset;
    spans[i + 1] = {pos, elements_end};
    pos = list ? elements_end : a.offset + a.element_size * a.maximum;
  }
  return spans;
}
constexpr std::array<ByteRange, kPageArrayCount + 1> kSlotSpans = SlotSpans();

size_t ArrayBytes(const PageArrayLayout& a) {
  return a.element_size * a.maximum;
}
// ElementBytes steps through an array by the table's element_size, so each view must have just
// that size or it would read into the neighbouring element.
static_assert(LayoutOf(PageArray::TextItems).element_size == TextItemView::kSize);
static_assert(LayoutOf(PageArray::MediaItems).element_size == MediaItemView::kSize);
static_assert(LayoutOf(PageArray::LabelItems).element_size == LabelItemView::kSize);
static_assert(LayoutOf(PageArray::VariableLabels).element_size == VariableLabelView::kSize);
static_assert(LayoutOf(PageArray::StringLabels).element_size == StringLabelView::kSize);
static_assert(LayoutOf(PageArray::ScaleItems).element_size == ScaleItemView::kSize);
static_assert(LayoutOf(PageArray::ScaleCells).element_size == ScaleCellView::kSize);
static_assert(LayoutOf(PageArray::ScaleBlock).element_size == ScaleBlockView::kSize);
static_assert(LayoutOf(PageArray::TestItems).element_size == TestItemView::kSize);
static_assert(LayoutOf(PageArray::RoundRobinItem).element_size == RoundRobinItemView::kSize);
static_assert(LayoutOf(PageArray::RankItems).element_size == RankItemView::kSize);
static_assert(LayoutOf(PageArray::CataBlocks).element_size == CataBlockView::kSize);
static_assert(LayoutOf(PageArray::CataAttributes).element_size == CataAttributesView::kSize);
static_assert(LayoutOf(PageArray::CodeItems).element_size == CodeItemView::kSize);
static_assert(LayoutOf(PageArray::YesNoItems).element_size == YesNoItemView::kSize);
static_assert(LayoutOf(PageArray::ChronoItem).element_size == ChronoItemView::kSize);
static_assert(LayoutOf(PageArray::TestSettings).element_size == TestSettingsView::kSize);
static_assert(LayoutOf(PageArray::TimedItems).element_size == TimedItemView::kSize);
static_assert(LayoutOf(PageArray::TimeIntensityBlock).element_size ==
              TimeIntensityBlockView::kSize);
static_assert(LayoutOf(PageArray::DelayItems).element_size == DelayItemView::kSize);
static_assert(LayoutOf(PageArray::InfoItems).element_size == InfoItemView::kSize);
static_assert(LayoutOf(PageArray::Int32Table).element_size == Int32TableView::kSize);
static_assert(LayoutOf(PageArray::CodeLists).element_size == CodeListView::kSize);
// Header count bytes: 48 TextItems ... 65 TestSettings; 53 counts the retired records.
static_assert(LayoutOf(PageArray::ScaleItems).count_offset == 49);
static_assert(LayoutOf(PageArray::ScaleCells).count_offset == 50);
static_assert(LayoutOf(PageArray::TestSettings).count_offset == 65);

constexpr size_t kRetiredCount = 53;
constexpr size_t kSizeWarning = 50'000'000;
constexpr int kRtfStoredKeepWhole = 759;

// Stored bytes of a q_rtf by file version.
size_t RtfStoredSize(int16_t version) {
  // Only from 784 on do the stored bytes reach index 759, the one ReadRtfObjects tests to decide
  // whether to cut the text.
  if (version >= 785) return 1032;
  if (version >= 784) return 776;
  if (version >= 775) return 7;
  return 6;
}

// The bytes of `bytes` up to its last one that is not zero.
size_t NonZeroExtent(std::span<const uint8_t> bytes) {
  // Works from the end and returns 0 when no byte is set. For 600 bytes whose last non-zero one is
  // at index 300, one block is dropped (344 left), the next contains the byte, and single steps
  // then bring the size to 301.
  size_t size = bytes.size();
  const uint8_t* p = bytes.data();
  // Whole blocks first, each compared with zeros by the library's wide compare.
  constexpr size_t kBlock = 256;
  static constexpr uint8_t kZeros[kBlock] = {};
  while (size >= kBlock && std::memcmp(p + size - kBlock, kZeros, kBlock) == 0) size -= kBlock;
  while (size > 0 && p[size - 1] == 0) --size;
  return size;
}

// Reads an array of the current layout into a cleared record.
void ReadArray(FileInput& in, pagerec& page, const PageArrayLayout& a) {
  // The record must have been cleared first: for a fixed array the zero tail is not stored, so old
  // bytes there would survive.
  PageImageFill fill(page);
  uint8_t* rec = fill.Data();
  switch (a.count) {
    case PageCount::kFixed: {
      // Mostly zero (the time-intensity block is 63 kB): only the bytes up to the last
      // one that is not are copied, and count as written; the rest is zero already.
      const std::span<const uint8_t> stored = in.Peek(ArrayBytes(a));
      const size_t used = NonZeroExtent(stored);
      if (used > 0) std::memcpy(rec + a.offset, stored.data(), used);
      // The whole stored array is passed over, however few bytes were copied, so that the next
      // array is read from its own start.
      in.Skip(stored.size());
      fill.Filled(a.array, used);
      return;
    }
    case PageCount::kOwnByte:
      in.Read(rec + a.count_offset, 1);
      break;
    case PageCount::kHeaderByte:
      break;
    case PageCount::kList16:
    case PageCount::kList32:
      // Lists have no elements in the image; ReadRtfObjects and ReadNameEntries read them.
      return;
  }
  // Marked before the elements are read, so that if the read throws halfway, a later Clear still
  // reaches the bytes already stored. The count may exceed the maximum here, as MarkWritten caps
  // it.
  fill.Filled(a.array, size_t(rec[a.count_offset]) * a.element_size);
  in.ReadElements(rec + a.offset, rec[a.count_offset], a.element_size, a.element_size, a.maximum,
                  a.name);
}

// The current body up to DelayItems.
void ReadCurrentBody(FileInput& in, pagerec& page) {
  // The first 48 bytes are in the image already. The rest of the header must come before the
  // arrays, since it holds the counts of the kHeaderByte ones.
  in.Read(PageImageFill(page).Data() + 48, pagerec::kHeaderSize - 48);
  for (const PageArrayLayout& a : kPageLayout) {
    // RtfObjects and what follows it depend on the file's version and are read by ReadPageFile
    // after FixAfterBody.
    if (a.array == PageArray::RtfObjects) break;
    ReadArray(in, page, a);
  }
}

void ReadRtfObjects(FileInput& in, pagerec& page, int16_t version) {
  const PageArrayLayout& a = LayoutOf(PageArray::RtfObjects);
  ReadRtfObjectList(in, PageImageFill(page).Data() + a.count_offset, RtfStoredSize(version), a.name,
                    page.RtfObjects, [](q_rtf& obj, std::string_view text) {
                      // A zero at this index has the text cut where its outermost brace closes;
                      // another value keeps it whole. Returning true keeps the object in either
                      // case.
                      obj.lines = RtfTextLines(text, obj.stored[kRtfStoredKeepWhole] == 0);
                      return true;
                    });
}

void ReadNameEntries(FileInput& in, pagerec& page) {
  const PageArrayLayout& a = LayoutOf(PageArray::NameEntries);
  uint8_t* slot = PageImageFill(page).Data() + a.count_offset;
  in.Read(slot, 4);
  // Only the low 16 bits count, as a signed number.
  int count = int16_t(GetU16(slot));
  // A stored 0x00010001 counts as 1, and 0x0000FFFF as -1, which leaves the list empty.
  if (count <= 0) return;
  // The count is checked against the input before the list is sized by it.
  in.Require(uint64_t(count) * q_name::kStoredSize, a.name);
  page.NameEntries.resize(size_t(count));
  for (q_name& n : page.NameEntries) in.Read(n.stored.data(), n.stored.size());
}

void ReadInfoItems(FileInput& in, pagerec& page, int16_t version) {
  const PageArrayLayout& a = LayoutOf(PageArray::InfoItems);
  PageImageFill fill(page);
  uint8_t* rec = fill.Data();
  in.Read(rec + a.count_offset, 1);
  // Before 776 an item took 308 bytes in the file. The items are still placed at the current
  // element size, and ConvertInfoItems then brings them to the current form.
  size_t stored = version >= 776 ? a.element_size : 308;
  fill.Filled(a.array, size_t(rec[a.count_offset]) * a.element_size);
  in.ReadElements(rec + a.offset, rec[a.count_offset], stored, a.element_size, a.maximum, a.name);
  if (version < 776) older_page::ConvertInfoItems(page, version);
}

// Steps every version gets once its body up to DelayItems is read.
void FixAfterBody(pagerec& page) {
  for (int n = 1; n <= page.Count(PageArray::CataBlocks); ++n) {
    CataBlockView c = page.CataBlocks(n);
    if (c.Classes() != 0) c.SetReverseNumbering(0);
  }
  // A DefaultDuration of zero is taken as not set and filled from DurationByte; a value already
  // there is left alone.
  if (page.Count(PageArray::ScaleBlock) > 0 &&
      core::IsTimeIntensity(ScaleTypeCode{page.ScaleBlock().ScaleType()})) {
    TimeIntensityBlockView ti = page.TimeIntensityBlock();
    if (ti.DefaultDuration() == 0) ti.SetDefaultDuration(ti.DurationByte());
  }
}

// A factor of 1.5 gives 150. Results over 255 wrap, so 3.0 gives 300, kept as 44.
uint8_t DefaultStep(float layout_factor) {
  // A byte, as the record holds it.
  return uint8_t(RoundToInt64(double(layout_factor) * 100.0));
}

// Fills what the file left unset, once the parts of the file are read. The version passed in is
// the file's own, since the version test below depends on it.
void Complete(pagerec& page, int16_t version, float layout_factor) {
  if (page.Count(PageArray::ScaleBlock) > 0 && std::as_const(page).ScaleBlock().BlockKind() == 10) {
    ScaleBlockView b = page.ScaleBlock();
    b.SetRowTable(1, b.ProductCount());
    // An AttributeCount of 0 is passed on as 1, while 3 stays 3.
    b.SetColumnTable(1, b.AttributeCount() == 0 ? 1 : b.AttributeCount());
    b.SetAttributeSelection(0);
  }
  uint8_t step = DefaultStep(layout_factor);
  // Zero means that no step was stored. The test goes through the const record because the
  // non-const ElementBytes marks an element as written even when it is only looked at.
  if (std::as_const(page).ScaleBlock().Step() == 0) page.ScaleBlock().SetStep(step);
  for (int n = 1; n <= page.Count(PageArray::ScaleItems); ++n) {
    ScaleItemView s = page.ScaleItems(n);
    if (s.ScaleStep() == 0) s.SetScaleStep(step);
  }
  // For files before 787 the attribute count is taken from the row count, replacing whatever the
  // block held.
  if (version < 787) {
    for (int n = 1; n <= page.Count(PageArray::CataBlocks); ++n) {
      CataBlockView c = page.CataBlocks(n);
      c.SetAttributeCount(c.RowCount());
    }
  }
}

// The counterpart of ReadArray, and must emit the same bytes in the same order: an own count byte
// goes out just before its elements, a header count has gone out with the header, and a fixed
// array is written at its full maximum, zeros included.
void WriteArray(ByteWriter& out, const pagerec& page, const PageArrayLayout& a) {
  const uint8_t* rec = page.Data();
  size_t count = a.maximum;
  switch (a.count) {
    case PageCount::kFixed:
      break;
    case PageCount::kOwnByte:
      out.U8(rec[a.count_offset]);
      count = rec[a.count_offset];
      break;
    case PageCount::kHeaderByte:
      count = rec[a.count_offset];
      break;
    case PageCount::kList16:
    case PageCount::kList32:
      return;
  }
  if (count > a.maximum) {
    // The count would take the writer past its array (or past the record).
    throw VornError(std::string("page : ") + a.name + " compte " + std::to_string(count) +
                    " \xE9l\xE9ments, " + std::to_string(a.maximum) + " au plus");
  }
  out.Raw(rec + a.offset, count * a.element_size);
}

}  // namespace

// ---- q_rtf

std::string q_rtf::Text() const {
  // Each line gets a line end, the last one too, so a text read as "a" comes back as "a\r\n".
  // Splitting that again gives the same single line.
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

void q_rtf::SetText(std::string_view text) {
  lines = RtfTextLines(text, false);
}

// With `cut`, the text ends at the brace that closes the first group: "{a{b}}\r\nx" keeps 6 bytes
// and gives one line, where without it there are two. If the braces never balance, the whole text
// is kept. A final line end adds no empty line.
std::vector<std::string> RtfTextLines(std::string_view bytes, bool cut) {
  size_t keep = bytes.size();
  if (cut) {
    int depth = 0;
    bool seen = false;
    for (size_t i = 0; i < bytes.size(); ++i) {
      char c = bytes[i];
      if (c == '{') {
        ++depth;
        seen = true;
      } else if (c == '}') {
        --depth;
      } else if (c == '\0') {
        // A zero byte closes all open groups at once, so after a first brace it ends the text as
        // well, and is itself the last byte kept.
        depth = 0;
      }
      // Without `seen`, the depth of 0 before the first brace would end the text at its first
      // byte.
      if (seen && depth == 0) {
        keep = i + 1;
        break;
      }
    }
  }
  std::vector<std::string> lines;
  std::string_view rest = bytes.substr(0, keep);
  while (!rest.empty()) {
    size_t eol = rest.find("\r\n");
    if (eol == std::string_view::npos) {
      lines.emplace_back(rest);
      break;
    }
    lines.emplace_back(rest.substr(0, eol));
    rest.remove_prefix(eol + 2);
  }
  return lines;
}

// Each object is stored as `stored_size` bytes, a 32-bit length and that many bytes of text. The
// objects kept are appended to `objects`, which should be empty on entry because its final size
// becomes the count.
void ReadRtfObjectList(FileInput& in, uint8_t* count_field, size_t stored_size,
                       std::string_view what, std::vector<q_rtf>& objects,
                       const std::function<bool(q_rtf&, std::string_view text)>& keep) {
  in.Read(count_field, 2);
  const int count = GetI16(count_field);
  // The least the objects can take, with empty texts: 10 objects of 1032 stored bytes need 10360.
  // A negative count reads nothing and ends as 0.
  if (count > 0) in.Require(uint64_t(count) * (stored_size + 4), what);
  std::string text;
  for (int i = 0; i < count; ++i) {
    q_rtf obj;
    in.Read(obj.stored.data(), stored_size);
    if (obj.stored[7] > 80) obj.stored[7] = 5;
    uint8_t len_bytes[4] = {};
    in.Read(len_bytes, 4);
    const int32_t len = GetI32(len_bytes);
    // An object without text is dropped; no text bytes follow its length, so the input already
    // stands at the next object.
    if (len < 1) continue;
    in.Require(uint64_t(len), what);
    text.resize(size_t(len));
    in.Read(reinterpret_cast<uint8_t*>(text.data()), size_t(len));
    if (keep(obj, text)) objects.push_back(std::move(obj));
  }
  // The count field gets the number kept, not the number stored: of 5 objects with 2 empty ones, 3
  // remain.
  PutI16(count_field, int16_t(objects.size()));
}

// ---- pagerec

pagerec::pagerec() = default;

// The image is made zero and copied as far as `other` was written, not whole.
pagerec::pagerec(const pagerec& other)  // NOLINT(bugprone-copy-constructor-init)
    : RecordImage(), RtfObjects(other.RtfObjects), NameEntries(other.NameEntries) {
  CopyImage(other);
}

pagerec& pagerec::operator=(const pagerec& other) {
  if (this == &other) return *this;
  RtfObjects = other.RtfObjects;
  NameEntries = other.NameEntries;
  CopyImage(other);
  return *this;
}

// `other` is left with this record's former image, not a zero one, and with moved-from lists.
// Clear it or assign to it before filling it again.
pagerec& pagerec::operator=(pagerec&& other) noexcept {
  // The images change hands with their extents.
  std::swap(image_, other.image_);
  std::swap(written_, other.written_);
  std::swap(raw_written_, other.raw_written_);
  RtfObjects = std::move(other.RtfObjects);
  NameEntries = std::move(other.NameEntries);
  return *this;
}

void pagerec::CopyImage(const pagerec& other) {
  uint8_t* to = image_.data();
  const uint8_t* from = other.image_.data();
  // Once either image has been handed out as raw bytes, its extents no longer tell where data
  // lies, so everything is copied.
  if (raw_written_ || other.raw_written_) {
    std::memcpy(to, from, kSize);
  } else {
    for (const ByteRange& s : kSlotSpans)
      std::memcpy(to + s.begin, from + s.begin, s.end - s.begin);
    // As far as either record may hold bytes: past both, both are zero.
    for (const PageArrayLayout& a : kPageLayout) {
      const size_t i = size_t(a.array);
      // The larger extent also wipes leftovers: if this record was written to 300 bytes and
      // `other` to 100, bytes 100 to 299 are overwritten with the zeros of `other`.
      std::memcpy(to + a.offset, from + a.offset, std::max(written_[i], other.written_[i]));
    }
  }
  // Taken over only after the copy, which needs this record's old extents.
  written_ = other.written_;
  raw_written_ = other.raw_written_;
}

// Must leave the entire image zero, because the readers and the extents both count on unwritten
// bytes being zero. The extents may be reset only after they have served to clear the arrays.
void pagerec::Clear() {
  RtfObjects.clear();
  NameEntries.clear();
  if (raw_written_) {
    ZeroImage();
  } else {
    uint8_t* rec = image_.data();
    for (const ByteRange& s : kSlotSpans) std::memset(rec + s.begin, 0, s.end - s.begin);
    for (const PageArrayLayout& a : kPageLayout) {
      std::memset(rec + a.offset, 0, written_[size_t(a.array)]);
    }
  }
  written_.fill(0);
  raw_written_ = false;
}

uint8_t* pagerec::Data() {
  // The caller may write anywhere through the pointer, at any later time, so from here on the
  // record is copied and cleared whole. Clear ends that state; a pointer obtained before it must
  // not be written through afterwards.
  raw_written_ = true;
  return image_.data();
}

std::span<uint8_t, pagerec::kSize> pagerec::Image() {
  return std::span<uint8_t, kSize>(Data(), kSize);
}

size_t pagerec::WrittenExtent(PageArray a) const {
  // After raw access the array counts as written to its end, since nothing narrower is known.
  return raw_written_ ? ArrayBytes(LayoutOf(a)) : written_[size_t(a)];
}

void pagerec::MarkWritten(PageArray a, size_t bytes) {
  // Never past the array, whatever a damaged count says.
  bytes = std::min(bytes, ArrayBytes(LayoutOf(a)));
  uint32_t& extent = written_[size_t(a)];
  // The extent only grows: marking 200 bytes and then 80 leaves 200, as the bytes beyond 80 may
  // still be set.
  if (bytes > extent) extent = uint32_t(bytes);
}

// A fixed array reports its maximum even when it is all zero, so its count does not tell whether
// it was filled. Lists report their vector's size, not the count bytes in the image.
int pagerec::Count(PageArray a) const {
  const PageArrayLayout& l = LayoutOf(a);
  switch (l.count) {
    case PageCount::kHeaderByte:
    case PageCount::kOwnByte:
      return image_[l.count_offset];
    case PageCount::kFixed:
      return int(l.maximum);
    case PageCount::kList16:
      return int(RtfObjects.size());
    case PageCount::kList32:
      return int(NameEntries.size());
  }
  return 0;
}

// Only arrays with a count byte can be set; a list changes its count through its vector. Lowering
// a count neither zeroes the elements beyond it nor shrinks the extent.
void pagerec::SetCount(PageArray a, int count) {
  const PageArrayLayout& l = LayoutOf(a);
  if (l.count != PageCount::kHeaderByte && l.count != PageCount::kOwnByte) {
    throw std::invalid_argument(std::string("no count byte for ") + l.name);
  }
  if (count < 0 || size_t(count) > l.maximum) {
    throw std::out_of_range(std::string(l.name) + " count " + std::to_string(count) +
                            " outside 0.." + std::to_string(l.maximum));
  }
  image_[l.count_offset] = uint8_t(count);
  // The elements counted are the page's, whoever fills them.
  MarkWritten(a, size_t(count) * l.element_size);
}

std::span<uint8_t> pagerec::ElementBytes(PageArray a, int n) {
  auto c = std::as_const(*this).ElementBytes(a, n);
  // The extent is one length from the array's start, so touching element 3 of a 20-byte kind marks
  // 60 bytes, the first two elements included.
  MarkWritten(a, size_t(n) * c.size());
  return std::span<uint8_t>(image_.data() + (c.data() - image_.data()), c.size());
}

std::span<const uint8_t> pagerec::ElementBytes(PageArray a, int n) const {
  const PageArrayLayout& l = LayoutOf(a);
  if (l.element_size == 0) throw std::invalid_argument(std::string(l.name) + " is an object list");
  // Elements are numbered from 1, so number 3 of a 20-byte kind starts 40 bytes into the array.
  // The limit is the array's maximum, not its present count, so elements can be filled before they
  // are counted.
  if (n < 1 || size_t(n) > l.maximum) {
    throw std::out_of_range(std::string(l.name) + " element " + std::to_string(n) + " outside 1.." +
                            std::to_string(l.maximum));
  }
  return std::span<const uint8_t>(image_.data() + l.offset + size_t(n - 1) * l.element_size,
                                  l.element_size);
}

std::string pagerec::PageText(int i) const {
  return GetCounted(ElementBytes(PageArray::PageTexts, i).data(), 80);
}

void pagerec::SetPageText(int i, std::string_view text) {
  // The non-const ElementBytes marks the element as written, so that Clear and CopyImage will
  // reach the new text.
  PutCounted(ElementBytes(PageArray::PageTexts, i).data(), 80, text);
}

// ---- reading

std::string VersionHex(int16_t version) {
  static const char kDigits[] = "0123456789ABCDEF";
  // Widened with its sign, so -1 gives FFFFFFFF, while 788 gives 314 and 5 is padded to 005.
  uint32_t v = uint32_t(int32_t(version));
  std::string hex;
  do {
    hex.insert(hex.begin(), kDigits[v & 15]);
    v >>= 4;
  } while (v);
  while (hex.size() < 3) hex.insert(hex.begin(), '0');
  return hex;
}

std::string PageVersionMessage(int16_t version) {
  return TranslateText("Version de fichier page inconnue : $") + VersionHex(version);
}

bool ReadPageFile(FileInput& in, pagerec& page, float layout_factor) {
  // Needed even for a fresh read into a used page, as the array readers store only part of what
  // they read.
  page.Clear();
  in.Read(PageImageFill(page).Data(), 48);
  // On this return the page is no longer what the caller passed: it is cleared and holds the 48
  // bytes just read.
  if (!page.HasSignature()) return false;
  int16_t version = page.Version();
  // A newer version throws instead of returning false, so callers can tell it from a file that is
  // no page file.
  if (version > pagerec::kVersion) throw EvornFileVersionException(PageVersionMessage(version));

  if (version == pagerec::kVersion) {
    ReadCurrentBody(in, page);
  } else {
    older_page::ReadBody(in, page, version);
  }
  FixAfterBody(page);
  // These parts follow the body in this order, each present from its version on. A file of version
  // 775 has RtfObjects with 7 stored bytes each and InfoItems of 308 bytes, and ends there.
  if (version >= 773) ReadRtfObjects(in, page, version);
  if (version >= 774) ReadInfoItems(in, page, version);
  if (version >= 777) ReadNameEntries(in, page);
  if (version >= 784) ReadArray(in, page, LayoutOf(PageArray::Int32Table));
  if (version >= 786) ReadArray(in, page, LayoutOf(PageArray::CodeLists));
  Complete(page, version, layout_factor);
  if (version < pagerec::kVersion) older_page::Complete(page, version);
  // Set last, so the record bears the file's own version while the conversions run and the current
  // one once its contents match.
  page.SetVersion(pagerec::kVersion);
  return true;
}

bool ReadPageFile(txfilestream& stream, pagerec& page, float layout_factor) {
  const FileBytes bytes = ReadStreamBytes(stream);
  // Reading starts at the stream's present position, and the stream is afterwards moved to where
  // the page ended. If the read throws, the stream is not moved.
  FileInput in(bytes, stream.FileName(), size_t(stream.Position()));
  bool ok = ReadPageFile(in, page, layout_factor);
  (void)stream.SetPosition(int64_t(in.Position()));  // within the bytes just read
  return ok;
}

namespace {

// The page file loaded last, as it was read, with the kernel's stamp of the file from
// before it was opened and the layout factor it was read with. The reply to a page loads
// the file its message was made from again: while the kernel tells that nobody changed
// the file since, the load is a copy of it.
struct LoadedPage {
  std::string path;
  uint64_t stamp = 0;
  float layout_factor = 0;
  pagerec page;
};
std::mutex& LoadedPageMutex() {
  static std::mutex mutex;
  return mutex;
}
std::unique_ptr<LoadedPage>& LastLoadedPage() {  // under LoadedPageMutex
  static std::unique_ptr<LoadedPage> loaded;
  return loaded;
}

bool CopyLoadedPage(const std::string& file_name, pagerec& page, float layout_factor) {
  // The stamp taken before the copy: a change made meanwhile is as if made after the load.
  const std::optional<StampedDataFile> file = StampDataFile(file_name);
  if (!file) return false;
  // Locked only after the file has been looked up, so other threads do not wait on that.
  std::lock_guard<std::mutex> lock(LoadedPageMutex());
  const std::unique_ptr<LoadedPage>& loaded = LastLoadedPage();
  // The layout factor has to match exactly, because Complete has already put the step derived from
  // it into the kept page.
  if (!loaded || loaded->stamp != file->stamp || loaded->path != file->path ||
      loaded->layout_factor != layout_factor) {
    return false;
  }
  page = loaded->page;
  return true;
}

void KeepLoadedPage(const txfilestream& stream, const pagerec& page, float layout_factor) {
  // Without a stamp a later change could not be noticed, so the page is not kept and the earlier
  // entry stays.
  if (!stream.OpenStamp()) return;
  std::lock_guard<std::mutex> lock(LoadedPageMutex());
  std::unique_ptr<LoadedPage>& loaded = LastLoadedPage();
  if (!loaded) loaded = std::make_unique<LoadedPage>();
  loaded->path = stream.Path();
  loaded->stamp = *stream.OpenStamp();
  loaded->layout_factor = layout_factor;
  loaded->page = page;
}

}  // namespace

bool LoadPageFile(const std::string& file_name, pagerec& page, float layout_factor,
                  std::string* why) {
  // On a hit the file is not opened at all.
  if (CopyLoadedPage(file_name, page, layout_factor)) return true;
  std::optional<txfilestream> stream;
  try {
    // Only a failure to open becomes false with a reason, and then the page is untouched. Errors
    // thrown while reading, such as an unknown version, pass on to the caller.
    stream.emplace(file_name, kOpenRead);
  } catch (const EFOpenError& e) {
    // A folder is no file the name resolves to: said as what it is.
    if (why) {
      *why =
          platform::FolderExists(file_name) ? "it is a folder" : WindowsErrorText(e.WindowsError);
    }
    return false;
  }
  // The stream is no folder (its open refuses one), and knows the file's size from its
  // open: the file need not be looked at again.
  if (ReadPageFile(*stream, page, layout_factor)) {
    // Kept before the caller gets the page back, so later edits to it do not enter the kept copy.
    KeepLoadedPage(*stream, page, layout_factor);
    return true;
  }
  if (why) {
    *why = stream->Size() == 0
               ? "it is empty"
               : "it is not a page file: it does not begin with the signature \"B!!!\"";
  }
  return false;
}

// ---- writing

void WritePageFile(ByteWriter& out, pagerec& page) {
  // The page is not const because its signature, version, retired count and list counts are
  // brought up to date in the record itself.
  page.SetSignature();
  page.SetVersion(pagerec::kVersion);
  uint8_t* rec = PageImageFill(page).Data();  // the header and the lists' slots
  rec[kRetiredCount] = 0;
  // `out` may already hold other bytes, so the size check below measures from here.
  size_t start = out.Size();
  out.Raw(rec, pagerec::kHeaderSize);
  for (const PageArrayLayout& a : kPageLayout) {
    switch (a.array) {
      case PageArray::RtfObjects: {
        // The count is stored as a signed 16-bit number, so 32767 objects is the limit.
        if (page.RtfObjects.size() > 0x7FFF) {
          throw VornError("page : trop d'objets RtfObjects (" +
                          std::to_string(page.RtfObjects.size()) + ")");
        }
        PutI16(rec + a.count_offset, int16_t(page.RtfObjects.size()));
        out.Raw(rec + a.count_offset, 2);
        for (const q_rtf& r : page.RtfObjects) {
          std::string text = r.Text();
          out.Raw(r.stored.data(), r.stored.size());
          // An object with no lines is written with length 0, and ReadRtfObjectList will not keep
          // it when the file is read again.
          out.I32(int32_t(text.size()));
          out.Raw(text);
        }
        break;
      }
      case PageArray::NameEntries:
        PutI32(rec + a.count_offset, int32_t(page.NameEntries.size()));
        out.Raw(rec + a.count_offset, 4);
        for (const q_name& n : page.NameEntries) out.Raw(n.stored.data(), n.stored.size());
        break;
      default:
        WriteArray(out, page, a);
        break;
    }
    // Checked once, with the parts up to InfoItems written; later arrays are not in the sum. It
    // only warns, and the page is still written in full.
    if (a.array == PageArray::InfoItems && out.Size() - start > kSizeWarning) {
      platform::CurrentUserInterface().ShowMessage(
          platform::MessageKind::kInformation, platform::MessageButtons::kOk,
          TranslateText("Page trop complexe, elle sera impossible \xE0 transmettre aux terminaux"),
          "");
    }
  }
}

void WritePageFile(txfilestream& stream, pagerec& page) {
  // The page is built in memory first, so if a count or list is refused with an exception, nothing
  // has reached the stream.
  ByteWriter out;
  WritePageFile(out, page);
  stream.WriteWhole(out.Bytes().data(), int32_t(out.Size()));
}

void SavePageFile(const std::string& file_name, pagerec& page) {
  page.SetSignature();
  page.SetVersion(pagerec::kVersion);
  ByteWriter out;
  WritePageFile(out, page);
  // Reached only when the whole page has been built, so a page that cannot be written leaves the
  // existing file as it was.
  ReplaceFileAtomically(file_name, out.Bytes());
}

}  // namespace vorn::core
