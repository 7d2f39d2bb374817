#pragma once
// The page as the terminal holds it: everything one page message carries about the
// pages of the message, filled by the page decoder and read by the main form, whose
// answer controls write their answers back into it.
//
// Element arrays are sized by the counts a message announces; each capacity below is
// the most the terminal takes, and a message that announces more is refused. Indexes
// are 0-based (entry j of the message is element j - 1); values that are numbers on
// the wire (pages, item numbers in ItemOrder and ListItemOrder, attribute numbers in
// AttributeOrder) keep their message values. Texts are Windows-1252 bytes (std::string)
// or UTF-16 (std::u16string) as the message sends them; the many texts of lists, blocks
// and attributes, and the rich texts, lie in the page's text buffers (page_texts.h).
//
// Answer storage is sized when the message is decoded and never moves while the page is
// live, so controls may keep references into it until the next message replaces it. The
// answer tables of the scale block then go on to the page after it, zeroed where the page
// wrote them (PageState::GiveAnswerTables).
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/page_codes.h"
#include "core/terminal_capacity.h"
#include "link/page_texts.h"
#include "link/string_list.h"

namespace vorn::link {

// Capacities.
constexpr int kPageTextCount = 24;
constexpr int kPageColourCount = 255;
constexpr int kPlaceCapacity = 250;
constexpr int kEtiqCapacity = 20;
constexpr int kEtivCapacity = 20;
constexpr int kEtisCapacity = 100;
constexpr int kTextItemCapacity = 250;
constexpr int kCodeItemCapacity = 250;
constexpr int kScaleItemCapacity = 20;
constexpr int kScaleCellCapacity = 20;
constexpr int kPairItemCapacity = 1;
constexpr int kPairEntryCapacity = 9;
constexpr int kScaleBlockCapacity = 1;
constexpr int kProductCapacity = 250;
constexpr int kAttributeCapacity = core::kTerminalAttributes;
constexpr int kCellCapacity = core::kTerminalProfileCells;
constexpr int kAxisCapacity = core::kTerminalAxes;
constexpr int kNappingGroupCapacity = 250;  // what the writer can send; colours repeat past 52
constexpr int kNappingMarkCapacity = 255;   // marks a sheet's reply carries
constexpr int kStagedTextCount = 250;
constexpr int kTiSampleCapacity = core::kTerminalRecordingSamples;
constexpr int kTestItemCapacity = 20;
constexpr int kTestCodeCapacity = 255;
constexpr int kRoundRobinCapacity = 1;
constexpr int kRoundRobinSampleCapacity = core::kTerminalRoundRobinSamples;
constexpr int kRankItemCapacity = 20;
constexpr int kRankCodeCapacity = 255;
constexpr int kCodeListCapacity = 100;
constexpr int kCataBlockCapacity = 250;
constexpr int kCataItemCapacity = core::kTerminalBlockItems;
constexpr int kCataQuestionCapacity = 250;
constexpr int kListCapacity = 1;
constexpr int kListItemCapacity = 4000;
constexpr int kListProductCapacity = 250;  // what the writer can send
constexpr int kListGroupSizeCount = 10;
constexpr int kYesNoCapacity = 20;
constexpr int kMediaCapacity = 100;
constexpr int kChronoCapacity = 1;
constexpr int kDelayCapacity = 100;
constexpr int kTimedItemCapacity = 20;
constexpr int kTimedSampleCapacity = core::kTerminalTimedSamples;
constexpr int kInfoItemCapacity = 100;
constexpr int kInfoTextCapacity = 1000;
constexpr int kPageFileNameCapacity = 1000;
constexpr int kRtfCapacity = core::kTerminalRichTexts;
constexpr int kEntxCapacity = core::kTerminalTextInputs;

constexpr uint8_t kRequiredMark = 'O';

// A placement list: entry j shows the element at a grid column, row (stored as sent
// minus 1, except in the rich-text blocks) and page of the message (0: every page).
struct PlacementList {
  std::vector<uint8_t> PlaceColumn, PlaceRow, PlacePage;
  int PlaceCount() const { return int(PlaceColumn.size()); }
};

// Symbol labels (etiq) and vertical symbol labels, one character per grid row (etiv).
struct SymbolLabel : PlacementList {
  std::u16string Text;
};

// Command buttons and symbol check boxes.
struct CommandButton : PlacementList {
  std::u16string Caption;
  uint8_t Answer = 0;  // selected byte: a ticked box or a pressed button
  core::SymbolButtonKind Kind{};
  uint8_t Option1 = 0, Option2 = 0, Option3 = 0;  // kind 8: target, relative flag, force byte
};

struct TextItem {
  uint8_t Column = 0, Row = 0;
  uint8_t DoubleWidth = 0, DoubleHeight = 0, Checked = 0;  // small set, 'O' = on
  uint8_t FontSize = 0, FontStyle = 0;  // bit 0 bold, 1 italic, 2 strike-out, 3 underline
  int32_t FontColour = 0;
  std::string FontName;  // at most 25
  std::string Text;      // at most 80
  uint8_t ElementPageNo = 0;
};

struct CodeItem {
  uint8_t Column = 0, Row = 0;
  std::string Code;  // at most 3
  uint8_t ElementPageNo = 0;
};

struct ScaleItem {
  uint8_t Column = 0, Row = 0, Length = 0, Answer = 0, Required = 0, ElementPageNo = 0;
  uint8_t Option1 = 0;  // category count
  core::ScaleTypeCode ScaleType{};
  // Category spacing: empty grid cells between two category boxes (type 10 widens Length).
  uint8_t Repeat = 0;
  uint8_t Option2 = 0;  // short tick count
  uint8_t Option3 = 0;  // tick count
  // Number place: where the scale's numbers stand; 0 = no numbers, and then RangeLow and
  // RangeHigh are not sent.
  uint8_t HasRange = 0;
  uint8_t Option4 = 0;  // anchor inset
  int16_t RangeLow = 0, RangeHigh = 0;
};

struct ScaleCell {
  uint8_t Column = 0, Row = 0, CellType = 0, Answer = 0, Required = 0, ElementPageNo = 0;
};

struct PairItem {
  uint8_t Row = 0, Count = 0;
  std::array<uint8_t, kPairEntryCapacity> FirstAnswer{}, SecondAnswer{};
  std::array<std::string, kPairEntryCapacity> Codes;
  uint8_t Option1 = 0;
  uint8_t Unused = 0;
  uint8_t ElementPageNo = 0;
};

// One rich-text attribute of the scale block.
struct AttributeRtf {
  int16_t Column = 0, Row = 0;
  int16_t Height = 0;
  uint8_t Shown = 0;
  PageRichText Text;
  std::u16string Caption;
};

// A mark the panelist wrote on a napping sheet: on the plane it was written on, its middle
// in ten-thousandths of the sheet's width (from the left) and height (from the top), so
// that it comes back to the same pixel on a sheet of the same size.
struct NappingMark {
  uint8_t XAxis = 1, YAxis = 2;
  int16_t X = 0, Y = 0;
  std::u16string Text;
  bool operator==(const NappingMark&) const = default;
};

// The scale block: profile, time-intensity, napping or attribute-intensity section.
// Per-product tables are indexed by product - 1, per-attribute tables by position - 1.
struct ScaleBlock {
  uint8_t ScaleWidth = 0, ProductCount = 0, RowSpacing = 0, Option5 = 0, Option6 = 0, Option7 = 0;
  int32_t BlockCount = 0, GroupCount = 0, AttributeCount = 0;
  std::vector<uint8_t> BlockProductCount, GroupAttributeCount;  // ScaleEntryCount each
  std::vector<int32_t> BlockFirstProduct, GroupFirstAttribute;
  std::vector<int8_t> CellRow;  // per cell: attribute group a + (product block p - 1) x groups
  std::vector<uint8_t> CellPage, CellMode;
  std::vector<uint8_t> AttributeIsRtf;
  std::vector<AttributeRtf> attrtf;
  std::vector<std::string> ProductCodes;  // 3 characters each
  uint8_t CurrentAttribute = 0, CurrentProduct = 0, ModeSwitch = 0, HideCodes = 0, StartButton = 0,
          StopButton = 0;
  uint8_t Option3 = 0;  // START/STOP: moving one scale above 1 zeroes the cell's others
  uint8_t Option4 = 0;  // scales of type 55 can be toggled
  uint8_t Required = 0, Option1 = 0;
  core::ScaleTypeCode ScaleType{};  // without the durations flag of the message's byte
  uint8_t Categories = 0, HasAttributeDurations = 0;
  // Read from a page of the large set only (0 otherwise); the message carries them, but
  // nothing the terminal draws or checks depends on them.
  uint8_t Option10 = 0, Option11 = 0, Option12 = 0;
  // The lower and upper bound of an attribute-intensity scale whose attribute's scale text
  // gives none (large set only; both 0 reads as 0 to 100).
  int16_t Option13 = 0, Option14 = 0;
  uint8_t LabelAlignment = 0, NappingSheet = 0, NappingOption = 0, MaxGroups = 0,
          GroupsColoured = 0, GroupsNamed = 0, ProductsNamed = 0, AxisNamesEditable = 0,
          AxisLimitsEditable = 0, GraduatedAxes = 0, SquareSheet = 0, MarksAllowed = 0;
  std::array<int16_t, kAxisCapacity> AxisMin{}, AxisMax{};
  uint8_t GroupingRequired = 0;
  std::vector<uint8_t> ProductGroup, ProductPlaced;  // per product
  std::vector<std::u16string> GroupNames;            // kNappingGroupCapacity
  std::vector<std::u16string> ProductNames;          // kProductCapacity
  std::array<std::u16string, kAxisCapacity> AxisNames;
  std::vector<NappingMark> NappingMarks;  // in the order they were written
  uint8_t Option2 = 0, FactoryOption1 = 0, FactoryOption2 = 0, ProductsAsPictures = 0;
  int32_t FirstPictureIndex = 0;
  core::ScaleSectionKind SectionKind = core::ScaleSectionKind::kScales;
  uint8_t MaxCheck = 0, Option8 = 0, IntensityAsTree = 0, IntensityOption1 = 0, SideList = 0,
          Option9 = 0;
  std::vector<uint8_t> ProductCheckedCount;  // per product
  // Message number of the attribute now at each position (1..250 before ordering).
  std::array<int16_t, kAttributeCapacity> AttributeOrder{};
};

struct TestItem {
  uint8_t Row = 0, Count = 0;
  core::TestKindCode TestKind{};     // below 30: samples to choose
  uint8_t Option1 = 0;               // kind 30: 1 = R-index, else a yes/no pair
  uint8_t Answer = 99;               // kinds 30 and 31; 99 = none
  std::vector<std::string> Codes;    // 3 characters each
  std::vector<uint8_t> CodeAnswers;  // selected byte per code (kinds other than 30, 31)
  int16_t CheckedCount = 0;
  uint8_t Required = 0, ElementPageNo = 0;
};

struct RoundRobin {
  uint8_t Row = 0, Count = 0;  // samples n; n(n - 1)/2 pairs
  std::vector<std::string> FirstCode, SecondCode;
  std::vector<uint8_t> PairAnswer;  // 1, 0, or 2 for none
  uint8_t Required = 0, ElementPageNo = 0;
};

struct RankItem {
  uint8_t Row = 0, Count = 0;
  std::vector<std::string> Codes;
  std::vector<uint8_t> Ranks;
  uint8_t Required = 0, TiesAllowed = 0;
  uint8_t Option1 = 0;  // 1 = ranks typed as codes into numbered edits
  uint8_t Option2 = 0;  // in that mode, each edit gets an on-screen keyboard button
  uint8_t ElementPageNo = 0;
};

struct CodeList : PlacementList {
  uint8_t Width = 0, Height = 0;
  int32_t PenColour = 0, BrushColour = 0;  // a negative brush colour draws no fill
};

// A check-all-that-apply block. Per-question tables are indexed by question - 1 for
// max(1, QuestionCount) questions; per-item tables by item position - 1.
struct CataBlock {
  int16_t ItemCount = 0;
  uint8_t MaxCheck = 0, Option1 = 0, QuestionCount = 0, Option2 = 0, RowSpacing = 0;
  std::vector<std::vector<uint8_t>> Answers;       // [question][item], 1 = ticked
  std::vector<std::vector<uint8_t>> LinkCounters;  // [question][item]
  std::vector<int32_t> ItemOrder;                  // message number of the item at each position
  std::vector<uint8_t> ItemIsRtf;
  std::vector<int16_t> ItemHeight;
  uint8_t RowLayout = 0;  // 'N' = no product-code header
  std::vector<std::string> QuestionCodes;
  std::vector<uint8_t> QuestionRow, QuestionPage;
  std::vector<int32_t> PresetCount;
  int16_t MaxItemWidth = 0;
  uint8_t TableColumns = 0, Hierarchy = 0, SideList = 0, AsCheckTree = 0, Option5 = 0;
  core::CataLayout Layout = core::CataLayout::kCheckBoxes;
  uint8_t FirstColumnItem = 0, Option3 = 0, Option4 = 0;
  int Questions() const { return QuestionCount > 0 ? QuestionCount : 1; }
};

// The attribute (or panelist) choice list, walked product by product across pages.
struct ChoiceList {
  uint8_t Row = 0;
  int32_t ItemCount = 0;
  uint8_t Height = 0, Option1 = 0, Option2 = 0, ProductCount = 0, ProductGap = 0;
  std::vector<PageText> Items;
  std::vector<std::vector<uint8_t>> LinkCounters;  // [product][item]
  std::vector<PageText> ItemPaths;
  std::array<int32_t, 20> GroupSize{}, GroupStart{};  // the message fills the first ten
  std::vector<std::string> ProductCodes;
  uint8_t RowLayout = 0;
  std::vector<int32_t> PresetCount;  // per product
  uint8_t ElementPageNo = 0, LastGroup = 0, GroupsRead = 0;
  core::ChoiceListMode ListMode{};
  uint8_t Sorted = 0, Hierarchy = 0, AsCheckTree = 0, Option3 = 0;
};

struct YesNoItem {
  uint8_t Row = 0;
  uint8_t Answer = 2;  // box 0 or 1 chosen; 2 none
  uint8_t Required = 0, ElementPageNo = 0;
};

struct MediaItem : PlacementList {
  uint8_t Option1 = 0, Option2 = 0;  // width and height in cells
  std::string FileName;
  uint8_t Option3 = 0;  // player controls shown
  uint8_t Option4 = 0;  // picture fit
};

struct ChronoItem : PlacementList {
  uint8_t Mode = 0;  // 1: starts when the page is built, else at StartTime
  double StartTime = 0;
};

// Minimum display time.
struct DelayItem : PlacementList {
  int16_t Delay = 0;    // seconds
  uint8_t Option1 = 0;  // the page goes on by itself, again every Option5 seconds
  uint8_t Option2 = 0;  // the clock is hidden
  uint8_t Option3 = 0;  // beep when the time has run
  uint8_t Option4 = 0;  // next-page buttons hidden until the time has run
  uint8_t Option5 = 0;  // seconds
};

struct TimedItem {
  uint8_t Column = 0, Row = 0, Length = 0;
  std::vector<uint8_t> Samples;  // samples 1..n at 0..n-1
  double StartTime = 0;
  uint8_t CurrentValue = 0, Required = 0, ElementPageNo = 0, ScaleLength = 0;
  core::ScaleTypeCode Kind{};  // the scale's type
  uint8_t Repeat = 0;  // category spacing, as the scale item's (a row of boxes widens Length by it)
  uint8_t Mode = 0;
  int16_t Duration = 0, StartOffset = 0, Interval = 0, NextSample = 0;
  std::array<uint8_t, 5> StageStart{};
  std::array<std::string, 5> StageText;  // at most 15 each
};

// Product-information item: one text of InfoTextTable per placement from FirstText on.
struct InfoItem : PlacementList {
  uint8_t Option1 = 0, Option2 = 0;                   // width and height in cells
  uint8_t InfoKind = 0, FontSize = 0, FontStyle = 0;  // InfoKind: the page element's
  int32_t FontColour = 0;
  std::string FontName;   // at most 25
  int32_t FirstText = 0;  // 1-based entry of InfoTextTable
  uint8_t Option3 = 0;    // picture fit
};

// Time-intensity settings and recording state.
struct TimeIntensity {
  uint8_t CurrentTiScale = 0;
  std::vector<double> TiCellClock;  // per cell, 0 while its recording has not started
  uint8_t TiRecording = 0, TiTimeDisplay = 0;
  int16_t TiDuration = 0, TiStopDelay = 0, TiDefaultDuration = 0, TiStartOffset = 0;
  int16_t TiInterval = 0;  // milliseconds
  int16_t TiSampleIndex = 0;
  std::array<int16_t, kStagedTextCount> TiStagedTime{};
  std::array<std::u16string, kStagedTextCount> TiStagedText;
  uint8_t TiStopOnRelease = 0;
  core::TiStartStop TiStartStopMode = core::TiStartStop::kOnFirstMove;
};

// Rich-text block; its placement rows are kept as sent.
struct RichTextBlock : PlacementList {
  uint8_t Width = 0, Height = 0, Transparent = 0, PopupButton = 0, IsHtml = 0;
  std::u16string Caption;
  PageRichText Text;
};

// Text input.
struct TextEntry {
  uint8_t Column = 0, Row = 0, PromptShown = 0;
  std::string Text;  // single-byte text: the initial text, then the answer (at most 255)
  std::u16string WideText;
  uint8_t MinLength = 0, ElementPageNo = 0;
  uint8_t Width = 0, Lines = 0;  // characters per line, lines
  core::TextInputKind TextKind = core::TextInputKind::kSingleByte;
  uint8_t Numeric = 0, NoKeyboardButton = 0, Password = 0;
  StringList Comment;
  // Characters the reply carries for the entry: min(255, Width x Lines).
  int MaxChars() const { return std::min(255, int(Width) * int(Lines)); }
};

// One answer table of the scale block: kProductCapacity x kAttributeCapacity cells,
// [product][attribute position]. It keeps how far it may have been written: every cell
// handed out writable (a reference, a pointer, data()) counts, the cells before it too,
// so that Clear zeroes what a page used and not the whole table.
template <typename T>
class AnswerTable {
 public:
  static constexpr size_t kCells = size_t(kProductCapacity) * kAttributeCapacity;

  AnswerTable() = default;  // no cells
  explicit AnswerTable(size_t cells) : cells_(cells) {}
  AnswerTable(const AnswerTable&) = default;
  AnswerTable& operator=(const AnswerTable&) = default;
  AnswerTable(AnswerTable&& other) noexcept
      : cells_(std::move(other.cells_)), written_(std::exchange(other.written_, 0)) {
    other.cells_.clear();
  }
  AnswerTable& operator=(AnswerTable&& other) noexcept {
    cells_ = std::move(other.cells_);
    written_ = std::exchange(other.written_, 0);
    other.cells_.clear();
    return *this;
  }
  ~AnswerTable() = default;

  T& operator[](size_t i) {
    written_ = std::max(written_, i + 1);
    return cells_[i];
  }
  const T& operator[](size_t i) const { return cells_[i]; }
  T* data() {
    written_ = cells_.size();
    return cells_.data();
  }
  const T* data() const { return cells_.data(); }
  size_t size() const { return cells_.size(); }
  bool empty() const { return cells_.empty(); }
  typename std::vector<T>::const_iterator begin() const { return cells_.begin(); }
  typename std::vector<T>::const_iterator end() const { return cells_.end(); }
  void assign(size_t cells, T value) {
    cells_.assign(cells, value);
    written_ = value == T{} ? 0 : cells;
  }
  // Row `product`, writable: the whole row counts as written.
  T* Row(int product) {
    const size_t end = (size_t(product) + 1) * kAttributeCapacity;
    written_ = std::max(written_, end);
    return cells_.data() + end - kAttributeCapacity;
  }
  // All cells zero again.
  void Clear() {
    std::fill(cells_.begin(), cells_.begin() + std::ptrdiff_t(std::min(written_, cells_.size())),
              T{});
    written_ = 0;
  }
  // Whether every cell is zero (the checked builds' proof that Clear missed nothing).
  bool AllZero() const {
    return std::all_of(cells_.begin(), cells_.end(), [](const T& v) { return v == T{}; });
  }
  friend bool operator==(const AnswerTable& a, const AnswerTable& b) {
    return a.cells_ == b.cells_;
  }

 private:
  std::vector<T> cells_;
  size_t written_ = 0;  // cells [0, written_) may be other than zero
};

// The answer tables of a page, passed on from a page to the next one.
struct PageAnswerTables {
  AnswerTable<uint8_t> first, second;
  AnswerTable<float> intensity;
};

// Values of the page message header that the page checks and page cycle use.
struct PageHeaderFields {
  uint8_t AnswersOptional = 0, OrcSession = 0, PageTimed = 0, AutoAdvance = 0;
  int16_t PageTimeLimit = 0;  // seconds
  double PageDeadline = 0;    // MsClock
};

struct PageState : PageHeaderFields, PageTextBuffers {
  std::array<std::string, kPageTextCount> pagetext;  // at most 80 each
  int16_t CurrentPageNo = 0, LastPageNo = 0, ReplyPageNo = 0;
  int16_t CodeItemCount = 0;
  uint8_t TestPageFlag = 0;
  uint8_t AnswerOrder = 0;
  std::u16string MustAnswerCaption, MustAnswerText;

  // Elements, in the order of the message.
  std::vector<TextItem> textitem;
  std::vector<InfoItem> infoitem;
  std::vector<CodeItem> codeitem;
  std::vector<ScaleItem> scaleitem;
  std::vector<ScaleCell> scalecell;
  std::vector<PairItem> pairitem;
  uint8_t ScaleBlockCount = 0;
  ScaleBlock echellem;
  TimeIntensity ptim;
  std::vector<TestItem> testitem;
  std::vector<RoundRobin> roundrobin;
  std::vector<RankItem> rankitem;
  std::vector<RichTextBlock> rtf;
  std::vector<CataBlock> catablock;
  std::vector<ChoiceList> ch_att2;
  std::vector<TextEntry> en_tx;
  std::vector<SymbolLabel> etiq, etiv;
  std::vector<CommandButton> etis;
  std::vector<YesNoItem> yesnoitem;
  std::vector<MediaItem> mediaitem;
  std::vector<ChronoItem> chronoitem;
  std::vector<DelayItem> delayitem;
  std::vector<TimedItem> timeditem;
  std::vector<CodeList> codelist;

  // Page tables.
  float PageScaleFactor = 0.1f;
  int32_t MessageColour = 0;
  std::array<int32_t, kPageColourCount> PageColours{};  // page p at p - 1
  uint8_t PageSizeSet = 1;
  uint8_t SetMarkerExtra = 0;  // the byte after a large-set marker, kept unused
  int16_t PageColumns = 80, PageMiddleColumn = 40, PageLabelColumns = 30, ScaleEntryCount = 250;
  int16_t CellWidth = 14, CellHeight = 15;
  uint8_t OperatorCodeNumber = 0;
  std::string OperatorCodePrefix;       // 3 characters
  std::vector<PageText> InfoTextTable;  // entry i at i - 1
  int32_t InfoTextIndex = 1;
  int32_t RichTextBlockCount = 0;
  int32_t EntxCount = 0;
  std::vector<std::string> PageFileNames;  // entry i at i - 1
  int32_t PageFileNameIndex = 1;

  // Per-attribute tables of the scale block (position - 1), moved together by the
  // hierarchy ordering.
  std::vector<PageText> AttributeNames;
  std::vector<std::string> AttributeScales;  // own scale description ("" = the section's)
  std::vector<uint8_t> AttributeChecks;
  std::vector<PageText> AttributeTexts1, AttributeTexts2, AttributeTexts3;
  std::vector<std::string> AttributeLabels;
  std::vector<PageText> AttributeHints;
  std::array<std::vector<PageText>, 4> AttributeLines;
  std::vector<PageText> AttributePaths;
  std::vector<int16_t> AttributeValueA, AttributeValueB, AttributeDuration;

  // Answers of the scale block, [product - 1][attribute position - 1].
  AnswerTable<uint8_t> AnswerMatrix, AnswerMatrix2;
  AnswerTable<float> IntensityValues;
  uint8_t& Answer1(int product, int attribute) {
    return AnswerMatrix[size_t(product) * kAttributeCapacity + size_t(attribute)];
  }
  uint8_t& Answer2(int product, int attribute) {
    return AnswerMatrix2[size_t(product) * kAttributeCapacity + size_t(attribute)];
  }
  uint8_t Answer1(int product, int attribute) const {
    return AnswerMatrix[size_t(product) * kAttributeCapacity + size_t(attribute)];
  }
  uint8_t Answer2(int product, int attribute) const {
    return AnswerMatrix2[size_t(product) * kAttributeCapacity + size_t(attribute)];
  }

  // Time-intensity samples per (product, attribute): two buffers of TiSampleCapacity()
  // bytes each (sample i at i - 1), made zeroed on first use.
  std::array<std::vector<std::vector<uint8_t>>, 2> TiSampleBuffers;
  int TiBufferSize = 0;
  uint8_t* TiSamples(int product, int attribute, int which = 0);
  uint8_t TiSample(int product, int attribute, int sample_index, int which = 0) const;

  // Check-all-that-apply texts, [block][item position].
  std::vector<std::vector<PageText>> BlockItemNames, BlockItemPaths, BlockItemGroups;
  std::vector<std::vector<PageTextRun<4>>> xaid;
  std::vector<std::vector<PageRichText>> CataLists;

  // The choice list's state: message number of the item at each position, the ticked
  // items per product ([product][item position]), the chosen entry of a single choice
  // (1-based position, 0 none) and the list paging fields of the main form.
  std::vector<int32_t> ListItemOrder;
  std::vector<std::vector<uint8_t>> ListPresets;
  int32_t ListChosenEntry = 0;
  int32_t ListLetter = 0;
  uint8_t ListMorePages = 0;

  // A page with answer tables of its own, all zero.
  PageState();
  // A page that takes `answers` for its answer tables, zero as GiveAnswerTables leaves
  // them (new ones when `answers` holds none).
  explicit PageState(PageAnswerTables&& answers);
  // Hands this page's answer tables to `to`, zeroed where the page may have written
  // them, for the next page to take; the page is left without answer tables.
  void GiveAnswerTables(PageAnswerTables& to);
};

// Samples of a timed recording: round((duration - offset) x 1000 / interval) + 1, or 0
// when the interval is 0 or the result is 0 or less.
int32_t TimedSampleCount(int32_t duration, int32_t start_offset, int32_t interval);

// Whether an attribute of the scale block takes two answer bytes (numeric scale, type 4):
// its own scale description's first "/" field when that is a whole number, else the
// section's type (4, or 34 when drawn vertically).
bool ProfileAttributeIsNumeric(const PageState& page, int attribute);

// The message UI captions a page message carries, by caption number (1-based).
constexpr std::array<int, 29> kMessageCaptionNumbers = {3,  4,  5,  6,  7,  8,  9,  10, 17, 18,
                                                        19, 20, 21, 22, 23, 24, 25, 26, 27, 28,
                                                        37, 38, 39, 40, 41, 42, 43, 44, 45};

}  // namespace vorn::link
