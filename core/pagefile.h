#pragma once
// Page files ("B!!!", version 788) and the page record `pagerec`.
//
// `pagerec` is the image of a version-788 page file with every element array at its
// full size (630,213 bytes, zero-filled when made), plus two object lists held as C++
// members: the rich texts `RtfObjects` (q_rtf) and `NameEntries` (q_name). The two
// 4-byte list slots of the image stay zero. Copying a pagerec copies everything,
// objects included: two records never share a list (SparePage := CurrentPage is a
// plain assignment).
//
// A page uses a few elements of arrays sized for the largest one, so the record keeps,
// for each array, how many of its bytes may have been written (its written extent):
// beyond it the array is zero. Clear, copies and the reader touch only those bytes, a
// few kilobytes for a usual page instead of the whole image (a page is loaded, kept,
// copied from there for its reply and copied twice more on its way). Writes through an
// element (ElementBytes and the element views) or a count (SetCount) widen the extent; a
// write through the raw image (Data(), Image()) makes the whole image count as written
// until the next Clear.
//
// Reading a page (the session task's page sender and reply reader):
//
//   pagerec page;
//   if (!LoadPageFile(path, page, State().LayoutFactor)) ...;   // false: cannot open,
//                                                              // or not a page file
//   for (int n = 1; n <= page.Count(PageArray::TextItems); ++n) {
//     ConstTextItemView t = std::as_const(page).TextItems(n);
//     ... t.GridColumn(), t.Text(), t.ElementPageNo() ...
//   }
//   ScaleBlockView b = page.ScaleBlock();           // the slot; Count says if it is used
//   b.GroupCount();                                  // every field by its name
//   for (const q_rtf& r : page.RtfObjects) { r.Attributes().EntryCount(); r.Text(); }
//
// `path` is a file name as txfilestream takes it: a Windows-1252 name, such as the page
// names of a session file, resolved inside the data folders (core/datafolders.h), or a
// Linux path when no data folder is set. The layout factor is the terminal's, passed in:
// the reader defaults the step bytes of the scale elements from it.
// LoadPageFile raises EvornFileVersionException for a newer version, DamagedFileError for
// a file whose counts or lengths do not fit. Older versions are converted on reading
// (pageolder.h).
//
// Writing a page (the script statements that add and remove page messages):
//
//   page.TextItems(3).SetText("...");  page.SetCount(PageArray::TextItems, 3);
//   SavePageFile(path, page);           // version 788, replaced atomically
//
// Element views are in pageelements.h; element numbers start at 1 and may go up to the
// array's maximum whatever the count (a writer fills an element, then raises the count).
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/pageelements.h"
#include "core/record_image.h"
#include "platform/bytes.h"

namespace vorn::core {

class FileInput;
class txfilestream;
class PageImageFill;

// The arrays of a page in file order.
enum class PageArray : uint8_t {
  TextItems,
  MediaItems,
  LabelItems,
  VariableLabels,
  StringLabels,
  ScaleItems,
  ScaleCells,
  ScaleBlock,
  TestItems,
  RoundRobinItem,
  RankItems,
  CataBlocks,
  CataAttributes,
  CodeItems,
  YesNoItems,
  ChronoItem,
  PageTexts,
  TestSettings,
  TimedItems,
  TimeIntensityBlock,
  DelayItems,
  RtfObjects,
  InfoItems,
  NameEntries,
  Int32Table,
  CodeLists,
};
constexpr int kPageArrayCount = 26;

// Where an array's count is kept.
enum class PageCount : uint8_t {
  kHeaderByte,  // a byte of the 66-byte header
  kOwnByte,     // a byte stored just before the array
  kFixed,       // none: always present, `maximum` elements
  kList16,      // an int16 before an object list
  kList32,      // an int32 before an object list
};

struct PageArrayLayout {
  PageArray array;
  const char* name;
  PageCount count;
  size_t count_offset;  // record offset of the count (header byte or own count)
  size_t element_size;
  size_t maximum;
  size_t offset;  // record offset of element 1 (of the list slot for object lists)
};

// Body of a version-788 file, in file order; the offsets are those of the record.
inline constexpr std::array<PageArrayLayout, kPageArrayCount> kPageLayout{{
    {PageArray::TextItems, "TextItems", PageCount::kHeaderByte, 48, 127, 250, 66},
    {PageArray::MediaItems, "MediaItems", PageCount::kHeaderByte, 51, 791, 100, 31816},
    {PageArray::LabelItems, "LabelItems", PageCount::kHeaderByte, 59, 767, 20, 110916},
    {PageArray::VariableLabels, "VariableLabels", PageCount::kHeaderByte, 60, 766, 20, 126256},
    {PageArray::StringLabels, "StringLabels", PageCount::kHeaderByte, 61, 766, 100, 141576},
    {PageArray::ScaleItems, "ScaleItems", PageCount::kHeaderByte, 49, 25, 20, 218176},
    {PageArray::ScaleCells, "ScaleCells", PageCount::kHeaderByte, 50, 20, 20, 218676},
    {PageArray::ScaleBlock, "ScaleBlock", PageCount::kHeaderByte, 52, 10631, 1, 219076},
    {PageArray::TestItems, "TestItems", PageCount::kHeaderByte, 54, 20, 20, 229707},
    {PageArray::RoundRobinItem, "RoundRobinItem", PageCount::kHeaderByte, 64, 15, 1, 230107},
    {PageArray::RankItems, "RankItems", PageCount::kHeaderByte, 55, 15, 20, 230122},
    {PageArray::CataBlocks, "CataBlocks", PageCount::kHeaderByte, 56, 620, 50, 230422},
    {PageArray::CataAttributes, "CataAttributes", PageCount::kHeaderByte, 57, 31, 1, 261422},
    {PageArray::CodeItems, "CodeItems", PageCount::kHeaderByte, 58, 769, 50, 261453},
    {PageArray::YesNoItems, "YesNoItems", PageCount::kHeaderByte, 62, 14, 20, 299903},
    {PageArray::ChronoItem, "ChronoItem", PageCount::kHeaderByte, 63, 766, 1, 300183},
    {PageArray::PageTexts, "PageTexts", PageCount::kFixed, 0, 81, 24, 300949},
    {PageArray::TestSettings, "TestSettings", PageCount::kHeaderByte, 65, 13, 1, 302893},
    {PageArray::TimedItems, "TimedItems", PageCount::kOwnByte, 302906, 115, 20, 302907},
    {PageArray::TimeIntensityBlock, "TimeIntensityBlock", PageCount::kFixed, 0, 63265, 1, 305207},
    {PageArray::DelayItems, "DelayItems", PageCount::kOwnByte, 368472, 766, 100, 368473},
    {PageArray::RtfObjects, "RtfObjects", PageCount::kList16, 445073, 0, 0, 445075},
    {PageArray::InfoItems, "InfoItems", PageCount::kOwnByte, 445079, 1058, 100, 445080},
    {PageArray::NameEntries, "NameEntries", PageCount::kList32, 550880, 0, 0, 550884},
    {PageArray::Int32Table, "Int32Table", PageCount::kFixed, 0, 1024, 1, 550888},
    {PageArray::CodeLists, "CodeLists", PageCount::kOwnByte, 551912, 783, 100, 551913},
}};

constexpr const PageArrayLayout& LayoutOf(PageArray a) {
  return kPageLayout[size_t(a)];
}

// A rich text on the page: 1,032 stored bytes and the text as a list of lines.
struct q_rtf {
  static constexpr size_t kStoredSize = 1032;
  std::array<uint8_t, kStoredSize> stored{};
  std::vector<std::string> lines;

  RtfAttributesView Attributes() { return RtfAttributesView(stored.data()); }
  ConstRtfAttributesView Attributes() const { return ConstRtfAttributesView(stored.data()); }
  // The lines, each followed by CR LF (the form written to files and messages).
  std::string Text() const;
  // Splits at CR LF.
  void SetText(std::string_view text);
};

// 1,029 stored bytes, carried unchanged.
struct q_name {
  static constexpr size_t kStoredSize = 1029;
  std::array<uint8_t, kStoredSize> stored{};
};

class pagerec : public RecordImage<630213> {
 public:
  static constexpr int16_t kVersion = 788;
  static constexpr size_t kHeaderSize = 66;
  static constexpr int kPageTextCount = 24;

  pagerec();  // zero-filled, both lists empty
  pagerec(const pagerec& other);
  pagerec& operator=(const pagerec& other);
  // A record moved from keeps its extents over the zero bytes it gets: too wide is safe.
  pagerec(pagerec&& other) = default;
  pagerec& operator=(pagerec&& other) noexcept;
  ~pagerec() = default;

  // Empties both lists and zero-fills the image (the bytes that may have been written).
  void Clear();

  // The raw image: writable access counts the whole image as written.
  uint8_t* Data();
  const uint8_t* Data() const { return image_.data(); }
  std::span<uint8_t, kSize> Image();
  std::span<const uint8_t, kSize> Image() const {
    return std::span<const uint8_t, kSize>(image_.data(), kSize);
  }

  // The bytes of array `a`, from its first element, that may differ from zero (all of
  // the array when the raw image was written).
  size_t WrittenExtent(PageArray a) const;

  // Used elements of an array: the count byte; for the object lists the list's size;
  // for PageTexts, TimeIntensityBlock and Int32Table their fixed number.
  int Count(PageArray a) const;
  // Sets a count byte (0..maximum); not for the fixed arrays and the object lists.
  void SetCount(PageArray a, int count);

  TextItemView TextItems(int n) { return Element<TextItemView>(PageArray::TextItems, n); }
  ConstTextItemView TextItems(int n) const {
    return Element<ConstTextItemView>(PageArray::TextItems, n);
  }
  MediaItemView MediaItems(int n) { return Element<MediaItemView>(PageArray::MediaItems, n); }
  ConstMediaItemView MediaItems(int n) const {
    return Element<ConstMediaItemView>(PageArray::MediaItems, n);
  }
  LabelItemView LabelItems(int n) { return Element<LabelItemView>(PageArray::LabelItems, n); }
  ConstLabelItemView LabelItems(int n) const {
    return Element<ConstLabelItemView>(PageArray::LabelItems, n);
  }
  VariableLabelView VariableLabels(int n) {
    return Element<VariableLabelView>(PageArray::VariableLabels, n);
  }
  ConstVariableLabelView VariableLabels(int n) const {
    return Element<ConstVariableLabelView>(PageArray::VariableLabels, n);
  }
  StringLabelView StringLabels(int n) {
    return Element<StringLabelView>(PageArray::StringLabels, n);
  }
  ConstStringLabelView StringLabels(int n) const {
    return Element<ConstStringLabelView>(PageArray::StringLabels, n);
  }
  ScaleItemView ScaleItems(int n) { return Element<ScaleItemView>(PageArray::ScaleItems, n); }
  ConstScaleItemView ScaleItems(int n) const {
    return Element<ConstScaleItemView>(PageArray::ScaleItems, n);
  }
  ScaleCellView ScaleCells(int n) { return Element<ScaleCellView>(PageArray::ScaleCells, n); }
  ConstScaleCellView ScaleCells(int n) const {
    return Element<ConstScaleCellView>(PageArray::ScaleCells, n);
  }
  ScaleBlockView ScaleBlock() { return Element<ScaleBlockView>(PageArray::ScaleBlock, 1); }
  ConstScaleBlockView ScaleBlock() const {
    return Element<ConstScaleBlockView>(PageArray::ScaleBlock, 1);
  }
  TestItemView TestItems(int n) { return Element<TestItemView>(PageArray::TestItems, n); }
  ConstTestItemView TestItems(int n) const {
    return Element<ConstTestItemView>(PageArray::TestItems, n);
  }
  RoundRobinItemView RoundRobinItem() {
    return Element<RoundRobinItemView>(PageArray::RoundRobinItem, 1);
  }
  ConstRoundRobinItemView RoundRobinItem() const {
    return Element<ConstRoundRobinItemView>(PageArray::RoundRobinItem, 1);
  }
  RankItemView RankItems(int n) { return Element<RankItemView>(PageArray::RankItems, n); }
  ConstRankItemView RankItems(int n) const {
    return Element<ConstRankItemView>(PageArray::RankItems, n);
  }
  CataBlockView CataBlocks(int n) { return Element<CataBlockView>(PageArray::CataBlocks, n); }
  ConstCataBlockView CataBlocks(int n) const {
    return Element<ConstCataBlockView>(PageArray::CataBlocks, n);
  }
  CataAttributesView CataAttributes() {
    return Element<CataAttributesView>(PageArray::CataAttributes, 1);
  }
  ConstCataAttributesView CataAttributes() const {
    return Element<ConstCataAttributesView>(PageArray::CataAttributes, 1);
  }
  CodeItemView CodeItems(int n) { return Element<CodeItemView>(PageArray::CodeItems, n); }
  ConstCodeItemView CodeItems(int n) const {
    return Element<ConstCodeItemView>(PageArray::CodeItems, n);
  }
  YesNoItemView YesNoItems(int n) { return Element<YesNoItemView>(PageArray::YesNoItems, n); }
  ConstYesNoItemView YesNoItems(int n) const {
    return Element<ConstYesNoItemView>(PageArray::YesNoItems, n);
  }
  ChronoItemView ChronoItem() { return Element<ChronoItemView>(PageArray::ChronoItem, 1); }
  ConstChronoItemView ChronoItem() const {
    return Element<ConstChronoItemView>(PageArray::ChronoItem, 1);
  }
  TestSettingsView TestSettings() { return Element<TestSettingsView>(PageArray::TestSettings, 1); }
  ConstTestSettingsView TestSettings() const {
    return Element<ConstTestSettingsView>(PageArray::TestSettings, 1);
  }
  TimedItemView TimedItems(int n) { return Element<TimedItemView>(PageArray::TimedItems, n); }
  ConstTimedItemView TimedItems(int n) const {
    return Element<ConstTimedItemView>(PageArray::TimedItems, n);
  }
  TimeIntensityBlockView TimeIntensityBlock() {
    return Element<TimeIntensityBlockView>(PageArray::TimeIntensityBlock, 1);
  }
  ConstTimeIntensityBlockView TimeIntensityBlock() const {
    return Element<ConstTimeIntensityBlockView>(PageArray::TimeIntensityBlock, 1);
  }
  DelayItemView DelayItems(int n) { return Element<DelayItemView>(PageArray::DelayItems, n); }
  ConstDelayItemView DelayItems(int n) const {
    return Element<ConstDelayItemView>(PageArray::DelayItems, n);
  }
  InfoItemView InfoItems(int n) { return Element<InfoItemView>(PageArray::InfoItems, n); }
  ConstInfoItemView InfoItems(int n) const {
    return Element<ConstInfoItemView>(PageArray::InfoItems, n);
  }
  Int32TableView Int32Table() { return Element<Int32TableView>(PageArray::Int32Table, 1); }
  ConstInt32TableView Int32Table() const {
    return Element<ConstInt32TableView>(PageArray::Int32Table, 1);
  }
  CodeListView CodeLists(int n) { return Element<CodeListView>(PageArray::CodeLists, n); }
  ConstCodeListView CodeLists(int n) const {
    return Element<ConstCodeListView>(PageArray::CodeLists, n);
  }

  // Page text i (1..24): a counted string of at most 80 characters.
  std::string PageText(int i) const;
  void SetPageText(int i, std::string_view text);

  // The raw bytes of element n (1..maximum) of a fixed-record array.
  std::span<uint8_t> ElementBytes(PageArray a, int n);
  std::span<const uint8_t> ElementBytes(PageArray a, int n) const;

  std::vector<q_rtf> RtfObjects;
  std::vector<q_name> NameEntries;

 private:
  friend class PageImageFill;

  // Widens the written extent of `a` to `bytes` from its first element.
  void MarkWritten(PageArray a, size_t bytes);
  // Copies the image of `other` (into a record whose own extents are known or not).
  void CopyImage(const pagerec& other);

  std::array<uint32_t, kPageArrayCount> written_{};
  // The raw image was handed out writable: any byte may have been written.
  bool raw_written_ = false;

  template <typename View>
  View Element(PageArray a, int n) {
    return View(ElementBytes(a, n).data());
  }
  template <typename View>
  View Element(PageArray a, int n) const {
    return View(ElementBytes(a, n).data());
  }
};

// The record lives as long as its owner; these keep the documented names.
inline std::unique_ptr<pagerec> NewPageRecord() {
  return std::make_unique<pagerec>();
}
inline void FreePageRecord(std::unique_ptr<pagerec>& page) {
  page.reset();
}

// Reads one page file from `in` (Algorithms of the page file): false when the
// signature is wrong (the record is then zeroed but for the bytes read); raises
// EvornFileVersionException above version 788 and DamagedFileError for counts or
// lengths that do not fit. Scale steps stored as 0 become round(layout_factor x 100).
[[nodiscard]] bool ReadPageFile(FileInput& in, pagerec& page, float layout_factor);
// The same from the stream's position; the stream is left after what was read.
[[nodiscard]] bool ReadPageFile(txfilestream& stream, pagerec& page, float layout_factor);
// Opens `file_name` for reading (txfilestream, read mode) and reads it; false when it
// cannot be opened. Errors of the reading propagate. The file loaded last is kept as it
// was read: loaded again while the kernel tells that nobody changed it since
// (platform/file_changes.h), with the same layout factor, it is copied from there.
// With `why`, a file that does not load says there why not (it cannot be opened, it is a
// folder, it is empty, it is not a page file).
[[nodiscard]] bool LoadPageFile(const std::string& file_name, pagerec& page, float layout_factor,
                                std::string* why = nullptr);

// Appends the page as a version-788 file (sets signature, version and the retired
// count in the record first). When the file passes 50,000,000 bytes after InfoItems it
// shows "Page trop complexe, elle sera impossible à transmettre aux terminaux" once
// and goes on.
void WritePageFile(ByteWriter& out, pagerec& page);
void WritePageFile(txfilestream& stream, pagerec& page);
// Writes the page to `file_name`, replacing it atomically; a failure raises
// EFCreateError.
void SavePageFile(const std::string& file_name, pagerec& page);

// The rich-text reading rule: `bytes` cut after the brace that balances the first "{"
// when `cut` is set (a zero byte resets the depth; with no balancing brace all bytes are
// kept), then split into lines at CR LF.
std::vector<std::string> RtfTextLines(std::string_view bytes, bool cut);

// Reads a rich-text list as the page and questionnaire files store it: the 16-bit count
// at `count_field`, then per object its first `stored_size` bytes and its text (a 32-bit
// length, then the bytes). An object with an empty text is dropped; `keep` gives each
// other one its lines from the text and says whether it stays. The count field is left
// at the number kept; `what` names the list in a damaged file's message.
void ReadRtfObjectList(FileInput& in, uint8_t* count_field, size_t stored_size,
                       std::string_view what, std::vector<q_rtf>& objects,
                       const std::function<bool(q_rtf&, std::string_view text)>& keep);

// "Version de fichier page inconnue : $" and the version in hexadecimal.
std::string PageVersionMessage(int16_t version);
// The version in upper-case hexadecimal with at least three digits (as the version
// messages of the three file kinds show it).
std::string VersionHex(int16_t version);

}  // namespace vorn::core
