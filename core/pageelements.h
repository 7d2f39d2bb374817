#pragma once
// The element records of a page file, one view class per kind. Offsets are bytes from
// the start of one element; elements and entries are numbered from 1. Every field that
// the trimmer, the message writers and the reply readers touch has its name here, once,
// at its offset; outside core/ a record is read and written through these names only
// (the layers check refuses a numeric offset there). A byte not named here is carried
// unchanged. Fields named OptionN are settings the terminal takes as they come, under
// the same name as the page decoder gives them.
//
// Entry tables: many kinds hold up to 250 entries in three parallel 250-byte tables:
// the grid column, the grid row and the message page (`ElementPageNo`, 0 = every page)
// of entry k, at table start + k - 1. EntryCount() 0 means one entry (EntriesUsed()).
// A drop-last flag makes the writers send one entry fewer.
//
// Each kind is a template on the byte type: TextItemView reads and writes an element of
// a page, ConstTextItemView only reads (what a const pagerec gives).
#include "core/recordview.h"

namespace vorn::core {

template <typename T>
class TextItemViewT : public RecordView<T, 127> {
  VORN_RECORD(127)
  VORN_U8_FIELD(GridColumn, 0)
  VORN_U8_FIELD(GridRow, 1)
  VORN_U8_FIELD(TextSize, 2)  // 8, 16, 24, 32 or 40
  VORN_U8_FIELD(Style, 3)
  VORN_I32_FIELD(Colour, 4)
  VORN_TEXT_FIELD(FontName, 8, 25)
  VORN_TEXT_FIELD(Text, 34, 80)
  VORN_U8_FIELD(ElementPageNo, 115)
};

template <typename T>
class MediaItemViewT : public RecordView<T, 791> {
  VORN_RECORD(791)
  // Four settings the terminal takes as they are (the third a flag).
  VORN_U8_FIELD(Option1, 2)
  VORN_U8_FIELD(Option2, 3)
  VORN_U8_FIELD(Option3, 29)
  VORN_U8_FIELD(Option4, 30)
  VORN_ENTRY_COUNT(31)
  VORN_ENTRY_TABLE(EntryColumn, 32)
  VORN_ENTRY_TABLE(EntryRow, 282)
  VORN_ENTRY_TABLE(EntryPage, 532)
  VORN_U8_FIELD(DropLast, 782)
};

template <typename T>
class LabelItemViewT : public RecordView<T, 767> {
  VORN_RECORD(767)
  VORN_U8_FIELD(PanelistLabel, 2)  // shows the order number or the chosen panelist
  VORN_U8_FIELD(TableText, 3)
  VORN_U8_FIELD(SelectionIndex, 5)
  VORN_ENTRY_COUNT(6)
  VORN_ENTRY_TABLE(EntryColumn, 7)
  VORN_ENTRY_TABLE(EntryRow, 257)
  VORN_ENTRY_TABLE(EntryPage, 507)
  VORN_U8_FIELD(DropLast, 757)
};

template <typename T>
class VariableLabelViewT : public RecordView<T, 766> {
  VORN_RECORD(766)
  VORN_U8_FIELD(TableText, 3)
  VORN_ENTRY_COUNT(4)
  VORN_ENTRY_TABLE(EntryColumn, 5)
  VORN_ENTRY_TABLE(EntryRow, 255)
  VORN_ENTRY_TABLE(EntryPage, 505)
  VORN_U8_FIELD(DropLast, 755)
};

template <typename T>
class StringLabelViewT : public RecordView<T, 766> {
  VORN_RECORD(766)
  VORN_U8_FIELD(TableText, 3)
  // 0 text, 1 previous-page button, 2 next-page button, 3 guide-page caption,
  // 4 operator-call caption, 8 text with options
  VORN_U8_FIELD(LabelKind, 4)
  VORN_U8_FIELD(OptionByte, 5)
  VORN_U8_FIELD(OptionFlag, 6)
  VORN_ENTRY_COUNT(7)
  VORN_U8_FIELD(DropLast, 8)
  VORN_U8_FIELD(OptionFlag2, 9)
  VORN_ENTRY_TABLE(EntryColumn, 15)
  VORN_ENTRY_TABLE(EntryRow, 265)
  VORN_ENTRY_TABLE(EntryPage, 515)
};

template <typename T>
class ScaleItemViewT : public RecordView<T, 25> {
  VORN_RECORD(25)
  VORN_U8_FIELD(GridColumn, 0)
  VORN_U8_FIELD(GridRow, 1)
  VORN_U8_FIELD(Length, 2)  // sent as the category count's low byte for kind 10
  VORN_U8_FIELD(Required, 3)
  VORN_U8_FIELD(ElementPageNo, 4)
  VORN_U8_FIELD(Discrete, 5)
  VORN_I16_FIELD(LowerLimit, 6)
  VORN_I16_FIELD(UpperLimit, 8)
  VORN_I16_FIELD(CategoryCount, 10)
  VORN_U8_FIELD(ScaleKind, 12)  // 5 and 10 discrete
  VORN_U8_FIELD(Repeat, 13)
  VORN_U8_FIELD(Option3, 14)
  VORN_U8_FIELD(Option2, 15)
  VORN_U8_FIELD(LimitsSent, 16)
  VORN_U8_FIELD(Spread, 17)
  VORN_U8_FIELD(ScaleStep, 18)  // 0 in a file: defaulted by the reader
};

template <typename T>
class ScaleCellViewT : public RecordView<T, 20> {
  VORN_RECORD(20)
  VORN_U8_FIELD(GridColumn, 0)
  VORN_U8_FIELD(GridRow, 1)
  VORN_U8_FIELD(CategoryCount, 2)
  VORN_U8_FIELD(Required, 3)
  VORN_U8_FIELD(ElementPageNo, 4)
  VORN_I16_FIELD(LowerLimit, 5)
  VORN_I16_FIELD(UpperLimit, 7)
};

// One per page.
template <typename T>
class ScaleBlockViewT : public RecordView<T, 10631> {
  VORN_RECORD(10631)
  static constexpr int kCellCount = 5000;
  static constexpr int kAxes = 3;  // of a napping sheet
  VORN_U8_FIELD(ScaleWidth, 1)
  VORN_U8_FIELD(AttributeCount, 2)
  VORN_U8_FIELD(Spacing, 4)
  VORN_U8_FIELD(ColumnBase, 5)   // used when converting old files
  VORN_U8_FIELD(LayoutStyle, 6)  // blank, 'A' (rich-text attributes) or 'P'
  VORN_U8_FIELD(Option7, 7)
  VORN_ENTRY_TABLE(RowTable, 8)       // row r at 7 + r
  VORN_ENTRY_TABLE(ColumnTable, 258)  // column c at 257 + c; also the attribute group ranges
  VORN_U8_FIELD(Required, 508)
  VORN_U8_FIELD(ProductCount, 509)
  VORN_I16_FIELD(LowerLimit, 511)
  VORN_I16_FIELD(UpperLimit, 513)
  VORN_I16_FIELD(CategoryCount, 515)
  VORN_U8_FIELD(ColumnOffset, 517)  // used when converting old files
  // Below 50 a rated scale, 50 and above time-intensity; 5 and 10 discrete.
  VORN_U8_FIELD(ScaleType, 518)
  VORN_U8_FIELD(Categories, 519)  // what the terminal spreads the boxes by
  VORN_U8_FIELD(Vertical, 520)
  VORN_U8_FIELD(Option11, 521)
  VORN_U8_FIELD(Option10, 522)
  VORN_U8_FIELD(Option12, 523)
  VORN_U8_FIELD(Spread, 524)
  VORN_U8_FIELD(BlockKind, 525)  // 10, 11 or other
  VORN_U8_FIELD(NoText, 526)
  VORN_U8_FIELD(LabelAlignment, 527)
  VORN_U8_FIELD(AttributeSelection, 528)
  static constexpr size_t kCells = 529;
  static constexpr size_t kSecondCells = 5529;
  // Flags and bytes of the profile; 10533 to 10541 and 10554 of a napping sheet.
  VORN_U8_FIELD(HideCodes, 10529)
  VORN_U8_FIELD(StartButton, 10530)
  VORN_U8_FIELD(StopButton, 10531)
  VORN_U8_FIELD(Option3, 10532)
  VORN_U8_FIELD(NappingOption, 10533)
  VORN_U8_FIELD(GroupCount, 10534)
  VORN_U8_FIELD(GroupsColoured, 10535)
  VORN_U8_FIELD(GroupTexts, 10536)
  VORN_U8_FIELD(AttributeTexts, 10537)  // a napping sheet's axis names are editable
  VORN_U8_FIELD(AxisLimitsEditable, 10538)
  VORN_U8_FIELD(AttributeRange, 10539)  // a napping sheet's axes are graduated
  VORN_U8_FIELD(SquareSheet, 10540)     // else the first of two axes is half as long again
  VORN_U8_FIELD(MarksAllowed, 10541)
  static constexpr size_t kAxisLow = 10542;   // int16 per axis 1..3
  static constexpr size_t kAxisHigh = 10548;  // int16 per axis 1..3
  VORN_U8_FIELD(GroupingRequired, 10554)
  VORN_U8_FIELD(ProductTexts, 10555)
  VORN_U8_FIELD(NoOption4, 10556)  // sent inverted
  VORN_U8_FIELD(Step, 10557)       // 0 in a file: defaulted by the reader
  VORN_U8_FIELD(RankOrder, 10558)
  VORN_U8_FIELD(FactoryOption1, 10559)
  VORN_U8_FIELD(FactoryOption2, 10560)
  VORN_U8_FIELD(SentWithKind10, 10561)
  // Block kind 11.
  VORN_U8_FIELD(MaxCheck, 10562)
  VORN_U8_FIELD(Option8, 10563)
  VORN_U8_FIELD(IntensityAsTree, 10564)
  VORN_I16_FIELD(DefaultAnswer, 10565)
  VORN_U8_FIELD(DefaultFlag, 10567)
  VORN_U8_FIELD(SideList, 10568)
  VORN_U8_FIELD(Option9, 10569)

  // The limits of napping axis k (1..3).
  int16_t AxisLow(int k) const { return this->I16(kAxisLow + AxisAt(k)); }
  int16_t AxisHigh(int k) const { return this->I16(kAxisHigh + AxisAt(k)); }
  void SetAxisLow(int k, int16_t v) const requires(!std::is_const_v<T>) {
    this->SetI16(kAxisLow + AxisAt(k), v);
  }
  void SetAxisHigh(int k, int16_t v) const requires(!std::is_const_v<T>) {
    this->SetI16(kAxisHigh + AxisAt(k), v);
  }

  // Cell i (1..5000) of the cell table; cell (r - 1) x columns + c.
  uint8_t Cell(int i) const { return this->U8(CellAt(kCells, i)); }
  void SetCell(int i, uint8_t v) const requires(!std::is_const_v<T>) {
    this->SetU8(CellAt(kCells, i), v);
  }
  uint8_t SecondCell(int i) const { return this->U8(CellAt(kSecondCells, i)); }
  void SetSecondCell(int i, uint8_t v) const requires(!std::is_const_v<T>) {
    this->SetU8(CellAt(kSecondCells, i), v);
  }

 private:
  static size_t CellAt(size_t table, int i) {
    if (i < 1 || i > kCellCount) throw std::out_of_range("scale block cell outside 1..5000");
    return table + size_t(i - 1);
  }
  static size_t AxisAt(int k) {
    if (k < 1 || k > kAxes) throw std::out_of_range("napping axis outside 1..3");
    return 2 * size_t(k - 1);
  }
};
static_assert(ScaleBlockViewT<uint8_t>::kAxisLow + 2 * 3 == ScaleBlockViewT<uint8_t>::kAxisHigh);
static_assert(ScaleBlockViewT<uint8_t>::kCells + 5000 == ScaleBlockViewT<uint8_t>::kSecondCells);
static_assert(ScaleBlockViewT<uint8_t>::kSecondCells + 5000 == 10529);

template <typename T>
class TestItemViewT : public RecordView<T, 20> {
  VORN_RECORD(20)
  VORN_U8_FIELD(GridRow, 0)
  VORN_U8_FIELD(AnswerMode, 1)
  VORN_U8_FIELD(SampleCount, 2)
  VORN_U8_FIELD(TestForm, 3)  // below 30: one answer per sample; 30 and 31: extra answers
  VORN_U8_FIELD(Required, 4)
  VORN_U8_FIELD(ElementPageNo, 5)
  VORN_U8_FIELD(TestKind, 6)  // 0 to 9 and 255
};

template <typename T>
class RoundRobinItemViewT : public RecordView<T, 15> {
  VORN_RECORD(15)
  VORN_U8_FIELD(GridRow, 0)
  VORN_U8_FIELD(SampleCount, 1)
  VORN_U8_FIELD(Required, 2)
  VORN_U8_FIELD(ElementPageNo, 3)
};

template <typename T>
class RankItemViewT : public RecordView<T, 15> {
  VORN_RECORD(15)
  VORN_U8_FIELD(GridRow, 0)
  VORN_U8_FIELD(ProductCount, 1)
  VORN_U8_FIELD(Required, 2)
  VORN_U8_FIELD(ElementPageNo, 3)
  VORN_U8_FIELD(TiesAllowed, 4)
  VORN_U8_FIELD(Option1, 5)
  VORN_U8_FIELD(Option2, 6)
};

template <typename T>
class CataBlockViewT : public RecordView<T, 620> {
  VORN_RECORD(620)
  VORN_U8_FIELD(RowCount, 1)
  VORN_U8_FIELD(AnswerSlots, 2)
  VORN_U8_FIELD(Option1, 3)
  VORN_U8_FIELD(ProductCount, 5)  // the entry count of the two tables
  int EntriesUsed() const { return ProductCount() == 0 ? 1 : ProductCount(); }
  VORN_U8_FIELD(RowLayout, 7)
  VORN_U8_FIELD(ReverseNumbering, 9)
  VORN_I16_FIELD(DefaultAnswer, 10)
  VORN_U8_FIELD(DefaultFlag, 12)
  VORN_U8_FIELD(Mode, 13)  // 2 = matrix, else list
  VORN_U8_FIELD(Classes, 14)
  VORN_U8_FIELD(SideList, 15)
  VORN_U8_FIELD(Option5, 16)
  VORN_U8_FIELD(ColumnCount, 17)
  VORN_ENTRY_TABLE(EntryColumn, 19)
  VORN_ENTRY_TABLE(EntryPage, 269)
  VORN_U8_FIELD(RowSpacing, 529)
  VORN_U8_FIELD(DesignTable, 530)  // the attributes come in a design table's order
  VORN_U8_FIELD(AsCheckTree, 531)
  VORN_I16_FIELD(AttributeCount, 532)    // list mode
  VORN_U8_FIELD(RowsAreAttributes, 536)  // matrix mode
  VORN_U8_FIELD(SecondDesignTable, 537)
};

// At most one per page.
template <typename T>
class CataAttributesViewT : public RecordView<T, 31> {
  VORN_RECORD(31)
  VORN_U8_FIELD(GridRow, 0)  // sent plus one
  VORN_U8_FIELD(ChoiceCount, 1)
  VORN_U8_FIELD(AttributeCount, 2)  // sent as halves
  VORN_U8_FIELD(Option2, 3)         // sent as halves
  // Size of column c (1..10), bytes 4 to 13.
  uint8_t ColumnSize(int c) const { return this->U8(ColumnAt(c)); }
  void SetColumnSize(int c, uint8_t v) const requires(!std::is_const_v<T>) {
    this->SetU8(ColumnAt(c), v);
  }
  VORN_U8_FIELD(FirstScreen, 14)
  VORN_U8_FIELD(NotRecorded, 15)
  VORN_U8_FIELD(ProductCount, 16)
  VORN_U8_FIELD(ProductGap, 17)  // screens between two products' lists
  VORN_U8_FIELD(RowLayout, 18)
  VORN_U8_FIELD(TwoByteAnswers, 20)
  VORN_U8_FIELD(Classes, 21)
  VORN_U8_FIELD(AsCheckTree, 22)
  VORN_I16_FIELD(DefaultAnswer, 23)
  VORN_U8_FIELD(DefaultFlag, 25)
  VORN_U8_FIELD(Option3, 26)

 private:
  static size_t ColumnAt(int c) {
    if (c < 1 || c > 10) throw std::out_of_range("column size outside 1..10");
    return 3 + size_t(c);
  }
};

template <typename T>
class CodeItemViewT : public RecordView<T, 769> {
  VORN_RECORD(769)
  // The item writer adds its half to each entry's column; the reply reader uses it
  // as a text size factor.
  VORN_U8_FIELD(SizeFactor, 3)
  VORN_ENTRY_COUNT(4)     // the product count
  VORN_U8_FIELD(Sent, 6)  // 'O' = the element is sent
  VORN_U8_FIELD(MinLength, 7)
  VORN_U8_FIELD(PromptShown, 8)
  VORN_U8_FIELD(Numeric, 9)
  VORN_U8_FIELD(NoKeyboardButton, 10)
  VORN_U8_FIELD(Password, 12)
  VORN_ENTRY_TABLE(EntryColumn, 13)
  VORN_ENTRY_TABLE(EntryRow, 263)
  VORN_ENTRY_TABLE(EntryPage, 513)
  VORN_U8_FIELD(AnswerLength, 763)
  VORN_U8_FIELD(AnswerKind, 764)  // 0 text, 1 wide text, any other an object
};

template <typename T>
class YesNoItemViewT : public RecordView<T, 14> {
  VORN_RECORD(14)
  VORN_U8_FIELD(GridRow, 0)
  VORN_U8_FIELD(Required, 1)
  VORN_U8_FIELD(ElementPageNo, 2)
};

// At most one per page.
template <typename T>
class ChronoItemViewT : public RecordView<T, 766> {
  VORN_RECORD(766)
  VORN_U8_FIELD(Mode, 2)
  VORN_ENTRY_COUNT(4)
  VORN_ENTRY_TABLE(EntryColumn, 5)
  VORN_ENTRY_TABLE(EntryRow, 255)
  VORN_ENTRY_TABLE(EntryPage, 505)
  VORN_U8_FIELD(DropLast, 755)
};

// At most one per page.
template <typename T>
class TestSettingsViewT : public RecordView<T, 13> {
  VORN_RECORD(13)
  VORN_U8_FIELD(FirstTestNumber, 0)  // of the shared design table
  VORN_U8_FIELD(Reminder, 2)
};

template <typename T>
class TimedItemViewT : public RecordView<T, 115> {
  VORN_RECORD(115)
  VORN_U8_FIELD(GridColumn, 0)
  VORN_U8_FIELD(GridRow, 1)
  VORN_U8_FIELD(Length, 2)  // sent as the category count's low byte for kind 10
  VORN_U8_FIELD(Required, 3)
  VORN_U8_FIELD(ElementPageNo, 4)
  VORN_I16_FIELD(LowValue, 6)
  VORN_I16_FIELD(HighValue, 8)
  VORN_I16_FIELD(CategoryCount, 10)
  VORN_U8_FIELD(ScaleKind, 12)  // 10 and above: whole steps
  VORN_U8_FIELD(Repeat, 13)
  VORN_U8_FIELD(Mode, 14)
  VORN_U8_FIELD(Duration, 15)            // seconds
  VORN_U8_FIELD(StartOffset, 16)         // seconds
  VORN_I16_FIELD(SamplingInterval, 102)  // milliseconds
  // The five staged texts (i = 1..5): start second at 16 + i, text 15 at 22 + 16 (i - 1).
  static constexpr int kStages = 5;
  static constexpr size_t kStagedTextWidth = 15;
  uint8_t StagedStart(int i) const { return this->U8(16 + StageAt(i)); }
  void SetStagedStart(int i, uint8_t v) const requires(!std::is_const_v<T>) {
    this->SetU8(16 + StageAt(i), v);
  }
  std::string StagedText(int i) const { return this->TextAt(StagedTextAt(i), kStagedTextWidth); }
  void SetStagedText(int i, std::string_view v) const requires(!std::is_const_v<T>) {
    this->SetTextAt(StagedTextAt(i), kStagedTextWidth, v);
  }
  // Where staged text i begins (its length byte).
  static size_t StagedTextAt(int i) { return 22 + 16 * (StageAt(i) - 1); }

 private:
  static size_t StageAt(int i) {
    if (i < 1 || i > kStages) throw std::out_of_range("staged text outside 1..5");
    return size_t(i);
  }
};

// Always present, one per page.
template <typename T>
class TimeIntensityBlockViewT : public RecordView<T, 63265> {
  VORN_RECORD(63265)
  static constexpr int kAttributes = 250;
  static constexpr size_t kAttributeTextWidth = 250;
  static constexpr size_t kAttributeValues = 3;   // int16 per attribute
  static constexpr size_t kAttributeTexts = 503;  // text 250 per attribute, 251 bytes apart
  VORN_U8_FIELD(TimeDisplay, 0)                   // 0 to 9
  VORN_U8_FIELD(DurationByte, 1)                  // older files' default duration
  VORN_U8_FIELD(Start, 2)
  VORN_I16_FIELD(SamplingInterval, 63253)  // milliseconds
  VORN_I16_FIELD(DefaultDuration, 63255)
  VORN_I16_FIELD(StopDelay, 63257)
  VORN_U8_FIELD(StopOnRelease, 63259)  // the time display is sent plus 10
  VORN_U8_FIELD(IgnoreAttributeDurations, 63260)

  int16_t AttributeValue(int a) const { return this->I16(kAttributeValues + 2 * Index(a)); }
  void SetAttributeValue(int a, int16_t v) const requires(!std::is_const_v<T>) {
    this->SetI16(kAttributeValues + 2 * Index(a), v);
  }
  // Sent through DecodeWideText.
  std::string AttributeText(int a) const {
    return this->TextAt(AttributeTextAt(a), kAttributeTextWidth);
  }
  void SetAttributeText(int a, std::string_view v) const requires(!std::is_const_v<T>) {
    this->SetTextAt(AttributeTextAt(a), kAttributeTextWidth, v);
  }
  // Where attribute a's text begins (its length byte).
  static size_t AttributeTextAt(int a) { return kAttributeTexts + 251 * Index(a); }

 private:
  static size_t Index(int a) {
    if (a < 1 || a > kAttributes) throw std::out_of_range("attribute outside 1..250");
    return size_t(a - 1);
  }
};
static_assert(TimeIntensityBlockViewT<uint8_t>::kAttributeValues + 2 * 250 ==
              TimeIntensityBlockViewT<uint8_t>::kAttributeTexts);
static_assert(TimeIntensityBlockViewT<uint8_t>::kAttributeTexts + 251 * 250 ==
              TimeIntensityBlockViewT<uint8_t>::kSamplingInterval);

template <typename T>
class DelayItemViewT : public RecordView<T, 766> {
  VORN_RECORD(766)
  VORN_I16_FIELD(Delay, 3)  // seconds
  VORN_ENTRY_COUNT(5)
  VORN_ENTRY_TABLE(EntryColumn, 6)
  VORN_ENTRY_TABLE(EntryRow, 256)
  VORN_ENTRY_TABLE(EntryPage, 506)
  // Four flags and a byte the terminal takes as they are.
  VORN_U8_FIELD(Option1, 756)
  VORN_U8_FIELD(Option2, 757)
  VORN_U8_FIELD(Option3, 758)
  VORN_U8_FIELD(Option4, 759)
  VORN_U8_FIELD(Option5, 760)
  VORN_U8_FIELD(DropLast, 761)
};

template <typename T>
class InfoItemViewT : public RecordView<T, 1058> {
  VORN_RECORD(1058)
  VORN_U8_FIELD(Option1, 3)
  VORN_U8_FIELD(Option2, 4)
  VORN_ENTRY_COUNT(5)
  // 0 a C-column code, 1 an R-column, 2 a P-column, 3 to 5 a product-information
  // text, 6 the position number
  VORN_U8_FIELD(InfoKind, 7)
  VORN_U8_FIELD(Option3, 8)
  // The font, named as a text item's.
  VORN_U8_FIELD(TextSize, 9)
  VORN_U8_FIELD(Style, 10)
  VORN_I32_FIELD(Colour, 11)
  VORN_TEXT_FIELD(FontName, 15, 25)
  VORN_TEXT_FIELD(ColumnName, 41, 255)  // in the product-information table
  VORN_ENTRY_TABLE(EntryColumn, 307)
  VORN_ENTRY_TABLE(EntryRow, 557)
  VORN_ENTRY_TABLE(EntryPage, 807)
};

template <typename T>
class CodeListViewT : public RecordView<T, 783> {
  VORN_RECORD(783)
  VORN_U8_FIELD(Width, 0)
  VORN_U8_FIELD(Height, 1)
  VORN_I32_FIELD(PenColour, 3)
  VORN_I32_FIELD(BrushColour, 7)
  VORN_ENTRY_COUNT(11)
  VORN_ENTRY_TABLE(EntryColumn, 12)
  VORN_ENTRY_TABLE(EntryRow, 262)
  VORN_ENTRY_TABLE(EntryPage, 512)
  VORN_U8_FIELD(DropLast, 762)
};

// The 1,032 stored bytes of a rich text (q_rtf); the text itself lives in the object.
template <typename T>
class RtfAttributesViewT : public RecordView<T, 1032> {
  VORN_RECORD(1032)
  VORN_U8_FIELD(Width, 2)
  VORN_U8_FIELD(Height, 3)
  VORN_U8_FIELD(Transparent, 5)
  VORN_ENTRY_COUNT(6)
  VORN_ENTRY_TABLE(EntryColumn, 7)  // entry code in the page message
  VORN_ENTRY_TABLE(EntryRow, 257)   // entry value
  VORN_ENTRY_TABLE(EntryPage, 507)
  VORN_U8_FIELD(DropLast, 757)
  VORN_U8_FIELD(PopupButton, 758)
  VORN_U8_FIELD(KeepWhole, 759)       // 0: the reader cuts the text after its first group
  VORN_TEXT_FIELD(HexText, 776, 255)  // hexadecimal wide-text form (HexToWideText)
};

// The page's 256 int32 (one int32, then a table of 255), sent as they are.
template <typename T>
class Int32TableViewT : public RecordView<T, 1024> {
  VORN_RECORD(1024)
  int32_t Value(int i) const { return this->I32(4 * Index(i)); }  // i = 0..255
  void SetValue(int i, int32_t v) const requires(!std::is_const_v<T>) {
    this->SetI32(4 * Index(i), v);
  }

 private:
  static size_t Index(int i) {
    if (i < 0 || i > 255) throw std::out_of_range("int32 table index outside 0..255");
    return size_t(i);
  }
};

using TextItemView = TextItemViewT<uint8_t>;
using ConstTextItemView = TextItemViewT<const uint8_t>;
using MediaItemView = MediaItemViewT<uint8_t>;
using ConstMediaItemView = MediaItemViewT<const uint8_t>;
using LabelItemView = LabelItemViewT<uint8_t>;
using ConstLabelItemView = LabelItemViewT<const uint8_t>;
using VariableLabelView = VariableLabelViewT<uint8_t>;
using ConstVariableLabelView = VariableLabelViewT<const uint8_t>;
using StringLabelView = StringLabelViewT<uint8_t>;
using ConstStringLabelView = StringLabelViewT<const uint8_t>;
using ScaleItemView = ScaleItemViewT<uint8_t>;
using ConstScaleItemView = ScaleItemViewT<const uint8_t>;
using ScaleCellView = ScaleCellViewT<uint8_t>;
using ConstScaleCellView = ScaleCellViewT<const uint8_t>;
using ScaleBlockView = ScaleBlockViewT<uint8_t>;
using ConstScaleBlockView = ScaleBlockViewT<const uint8_t>;
using TestItemView = TestItemViewT<uint8_t>;
using ConstTestItemView = TestItemViewT<const uint8_t>;
using RoundRobinItemView = RoundRobinItemViewT<uint8_t>;
using ConstRoundRobinItemView = RoundRobinItemViewT<const uint8_t>;
using RankItemView = RankItemViewT<uint8_t>;
using ConstRankItemView = RankItemViewT<const uint8_t>;
using CataBlockView = CataBlockViewT<uint8_t>;
using ConstCataBlockView = CataBlockViewT<const uint8_t>;
using CataAttributesView = CataAttributesViewT<uint8_t>;
using ConstCataAttributesView = CataAttributesViewT<const uint8_t>;
using CodeItemView = CodeItemViewT<uint8_t>;
using ConstCodeItemView = CodeItemViewT<const uint8_t>;
using YesNoItemView = YesNoItemViewT<uint8_t>;
using ConstYesNoItemView = YesNoItemViewT<const uint8_t>;
using ChronoItemView = ChronoItemViewT<uint8_t>;
using ConstChronoItemView = ChronoItemViewT<const uint8_t>;
using TestSettingsView = TestSettingsViewT<uint8_t>;
using ConstTestSettingsView = TestSettingsViewT<const uint8_t>;
using TimedItemView = TimedItemViewT<uint8_t>;
using ConstTimedItemView = TimedItemViewT<const uint8_t>;
using TimeIntensityBlockView = TimeIntensityBlockViewT<uint8_t>;
using ConstTimeIntensityBlockView = TimeIntensityBlockViewT<const uint8_t>;
using DelayItemView = DelayItemViewT<uint8_t>;
using ConstDelayItemView = DelayItemViewT<const uint8_t>;
using InfoItemView = InfoItemViewT<uint8_t>;
using ConstInfoItemView = InfoItemViewT<const uint8_t>;
using CodeListView = CodeListViewT<uint8_t>;
using ConstCodeListView = CodeListViewT<const uint8_t>;
using RtfAttributesView = RtfAttributesViewT<uint8_t>;
using ConstRtfAttributesView = RtfAttributesViewT<const uint8_t>;
using Int32TableView = Int32TableViewT<uint8_t>;
using ConstInt32TableView = Int32TableViewT<const uint8_t>;

}  // namespace vorn::core
