// Page content, second part: the scale block (profile, napping or time-intensity),
// the discrimination tests, the round robin and the rankings.
#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "core/convert.h"
#include "core/datafolders.h"
#include "core/log.h"
#include "platform/cp1252.h"
#include "session/pagecontent.h"
#include "session/pagecontent_internal.h"
#include "session/reply.h"

namespace vorn::session {

using core::PageArray;
using namespace content;

// Works in two passes over the page's own tables: first the spacing is lowered until the largest
// row or column value fits, then each cell is capped by what its row and column values take up at
// that spacing. The results are stored in CurrentPage, so they must be computed before the spacing
// and cells are sent.
void FitScaleBlockLayout(core::ScaleBlockView e) {
  if (e.AttributeSelection() == 0) return;
  int32_t a = 0, b = 0;
  for (int j = 1; j <= 250; ++j) {
    a = std::max<int32_t>(a, e.RowTable(j));
    b = std::max<int32_t>(b, std::min<int32_t>(20, e.ColumnTable(j)));
  }
  const uint8_t style = e.LayoutStyle();
  // The style decides which direction limits the spacing: rows for 'P', columns for 'A', the
  // larger of both for a blank. Another style gives 0, which leaves the spacing as it was. Example
  // for 'P': a largest row value of 6 with spacing 4 takes 6 + 5 * 4 = 26, with 3 it takes 21,
  // with 2 it takes 16, so 2 is kept.
  int32_t c = style == 'P' ? a : style == 'A' ? b : style == ' ' ? std::max(a, b) : 0;
  int32_t spacing = e.Spacing();
  // A grid wider than 20 cannot fit: the spacing stops at 0.
  while (spacing > 0 && c + (c - 1) * spacing > 20) --spacing;
  e.SetSpacing(uint8_t(spacing));

  // The size is the position of the last nonzero entry, so zeros in between still count: row
  // values 3, 0, 2 make three rows.
  int32_t rows = 0, columns = 0;
  for (int j = 1; j <= 250; ++j) {
    if (e.RowTable(j) != 0) rows = j;
    if (e.ColumnTable(j) != 0) columns = j;
  }
  // The new spacing is already stored at this point; without rows there are no cells to fit.
  if (rows == 0) return;
  const bool time_intensity = core::IsTimeIntensity(core::ScaleTypeCode{e.ScaleType()});
  const bool vertical = e.Vertical() != 0;
  // The room n items take with the spacing between them: 6 items at spacing 2 need 6 + 5 * 2 = 16.
  auto span_of = [&](int32_t n) { return n + (n - 1) * spacing; };
  for (int32_t r = 1; r <= rows; ++r) {
    for (int32_t col = 1; col <= columns; ++col) {
      // Cells are numbered from 1, row by row. In a grid of 4 columns, row 2 column 3 is cell 7.
      const int at = (r - 1) * columns + col;
      int32_t cell = e.Cell(at);
      const int32_t h = e.RowTable(r);
      const int32_t w = e.ColumnTable(col);
      // The minimum for time-intensity comes before the caps, so a cap below can still lower the
      // value. For a style without a branch below, this minimum is the only change made.
      if (time_intensity && cell < 5) cell = 5;
      // A vertical block uses one fixed cap, whatever its style, spacing and table values.
      if (vertical) {
        cell = std::min(cell, 80);
      } else if (style == 'P') {
        // The room is the larger of the row value's span and the column value's need, which is 2 *
        // w - 1 up to 10 and w itself beyond, limited to 20. With h = 6, spacing 2 and w = 9, the
        // span is 16 and the need 17, so the cell is capped at 27 - 17 = 10.
        int32_t l = span_of(h);
        l = w <= 10 ? std::max(l, 2 * w - 1) : std::min(std::max(l, w), 20);
        cell = std::min(cell, 27 - l);
      } else if (style == 'A') {
        // Mirrors the 'P' branch with row and column exchanged, but the column value is cut to 20
        // before its span is taken. With w = 5, spacing 2 and h = 8, the span is 13 and the need
        // 15, so the cell is capped at 24 - 15 = 9.
        int32_t l = span_of(std::min(20, w));
        l = h <= 10 ? std::max(l, 2 * h - 1) : std::max(l, h);
        cell = std::min(cell, 24 - l);
      } else if (style == ' ') {
        // The blank style needs room in both directions, so it computes the row-based and the
        // column-based need and goes on with the larger.
        int32_t l = span_of(h);
        l = w <= 10 ? std::max(l, 2 * w - 1) : std::min(std::max(l, w), 20);
        int32_t m = span_of(std::min(20, w));
        // The threshold is 2 * h - 4 while the value taken is 2 * h - 1, so small differences
        // leave m alone. With h = 8, an m of 12 stays 12, but an m of 11 becomes 15.
        if (h <= 10 && 2 * h - 4 > m) m = 2 * h - 1;
        if (h > 10) m = std::max(m, h);
        l = std::max(l, m);
        // The margin shrinks from 2 to 1 above 10, so needs of 10 and 11 both become 12 and give
        // the same cap of 12.
        l = l <= 10 ? l + 2 : l + 1;
        cell = std::min(cell, 24 - l);
      }
      e.SetCell(at, uint8_t(cell));
    }
  }
}

namespace {

// Each semicolon becomes one carriage return and the length is unchanged: "1;5;9" turns into three
// lines.
std::u16string GraduationText(std::u16string text) {
  std::replace(text.begin(), text.end(), u';', u'\r');
  return text;
}

// Napping: the products laid out on a sheet along up to three axes.
void WriteNappingBlock(PageContentHost& host, int16_t page, int32_t l) {
  PageMessageWriter& out = host.Message();
  core::ScaleBlockView e = host.CurrentPage().ScaleBlock();
  // The leading byte tells the two block layouts apart: 1 here, 0 in ProfileWriter::Write().
  out.AppendByte(1);
  out.AppendByte(uint8_t(l));
  out.AppendByte(e.AttributeCount());
  // The product record must be current before the codes are appended, since AppendProductCode
  // takes its columns from the current record.
  host.ReadCurrentRecord(PageTableShortText(host, PageTableName(page, "_MP_", 1)));
  const bool pictures = e.SentWithKind10() != 0;
  out.AppendBool(pictures);
  // The offset is chosen from the untrimmed product count, not from l. With an offset of 4 and
  // three products, the codes come from C5 to C7.
  const int32_t offset =
      host.SelectProductColumnOffset(host.SparePage().ScaleBlock().ProductCount());
  for (int32_t k = 1; k <= l; ++k) {
    AppendProductCode(host, k + offset);
    // The terminal reads a picture name after each code; the page carries none.
    if (pictures) out.AppendText("");
  }
  out.AppendByte(e.SecondCell(1));
  out.AppendByte(e.Required());
  out.AppendBool(e.GroupingRequired() != 0);
  out.AppendBool(e.NappingOption() != 0);
  // There cannot be more groups than products shown: 5 groups with 3 products become 3. The lower
  // count is stored in CurrentPage, and the replay below uses it again.
  if (l < e.GroupCount()) e.SetGroupCount(uint8_t(l));
  out.AppendByte(e.GroupCount());
  for (uint8_t flag :
       {e.GroupsColoured(), e.GroupTexts(), e.ProductTexts(), e.AttributeTexts(),
        e.AxisLimitsEditable(), e.AttributeRange(), e.SquareSheet(), e.MarksAllowed()}) {
    out.AppendBool(flag != 0);
  }
  // One pair of limits per axis, as the terminal reads them.
  if (e.AttributeCount() > core::kTerminalAxes) {
    // The axis count is already in the message when it is refused here; the exception abandons
    // that message before the limits and coordinates are written.
    throw UnsendablePage("napping sheet: " + std::to_string(e.AttributeCount()) +
                         " axes (at most " + std::to_string(core::kTerminalAxes) + ")");
  }
  for (int32_t k = 1; k <= e.AttributeCount(); ++k) {
    out.AppendInt16HighFirst(e.AxisLow(k));
    out.AppendInt16HighFirst(e.AxisHigh(k));
  }
  // A sheet shown again carries what the panelist left on it, as the stored reply has it:
  // the coordinates, the groups, the axes' limits and names, the groups' and products'
  // names.
  out.AppendBool(out.ReplayAnswers());
  // A sheet shown for the first time ends with the false flag just written; everything below
  // belongs to the replay alone.
  if (!out.ReplayAnswers()) return;
  // Four bytes of the stored reply come before the coordinates and are not passed on. Leaving them
  // unread would make the coordinates start four bytes too early.
  for (int i = 0; i < 4; ++i) out.SkipReplayByte();
  // One byte per product and axis: 8 products on 2 axes give 16 bytes.
  for (int32_t k = 0; k < l * e.AttributeCount(); ++k) out.AppendReplayByte(0);
  const int32_t groups = e.GroupCount();
  // The group of each product is present only when the sheet has groups. This condition, like
  // those on the limits and names below, has to match how the reply was stored, or the rest of the
  // replay is read from the wrong place.
  if (groups != 0) {
    for (int32_t k = 0; k < l; ++k) out.AppendReplayByte(0);
  }
  for (int32_t k = 1; k <= e.AttributeCount(); ++k) {
    // Four bytes per axis when its range is set, copied in stored order ahead of that axis's name.
    // The limits and names alternate axis by axis; they are not two separate lists.
    if (e.AttributeRange() != 0) {
      for (int i = 0; i < 4; ++i) out.AppendReplayByte(0);
    }
    if (e.AttributeTexts() != 0) out.CopyReplayWideText();
  }
  if (e.GroupTexts() != 0) {
    for (int32_t g = 0; g < groups; ++g) out.CopyReplayWideText();
  }
  if (e.ProductTexts() != 0) {
    for (int32_t k = 0; k < l; ++k) out.CopyReplayWideText();
  }
  // The marks written on it (none in a reply stored before they were journaled).
  if (!out.ReplayHolds(JournalBlockFormat::kMarks)) {
    out.AppendByte(0);
    return;
  }
  // The count governs the loop: six bytes and a wide text follow for each mark. It starts at 0, so
  // a read that leaves it untouched sends no marks.
  uint8_t marks = 0;
  out.ReadJournalBytes(&marks, 1);
  out.AppendByte(marks);
  for (int k = 0; k < marks; ++k) {
    for (int i = 0; i < 6; ++i) out.AppendReplayByte(0);
    out.CopyReplayWideText();
  }
}

// The scale one attribute is measured on. Attribute() fills it with the block's settings and lets
// the attribute's own ECHELLE text replace them, then uses it to place CONTROLE and INITIAL.
struct AttributeScale {
  core::ScaleTypeCode type{};
  int32_t lower = 0, upper = 0, categories = 0;
  uint8_t spread = 0;
};

// The position a "CONTROLE" or "INITIAL" value x stands for on the attribute's scale.
int16_t ScalePosition(double x, const AttributeScale& s, bool vertical) {
  // Converted to double so that the divisions below keep their fraction; integer division would
  // cut it off before the rounding.
  const double lower = s.lower, upper = s.upper, categories = s.categories;
  double position;
  // Boxes and buttons give a category number from 1. With spread, limits 0 to 10 and 5 categories,
  // x = 5 gives 5 * 4 / 10 = 2, plus 1 is category 3. Without spread one unit is one category, so
  // x = 4 on a scale starting at 1 is category 4.
  if (s.type == core::ScaleTypeCode::kBoxRow || s.type == core::ScaleTypeCode::kButtons) {
    position =
        s.spread != 0
            ? double(core::RoundToInt64((x - lower) * (categories - 1) / (upper - lower))) + 1
            : x - lower + 1;
  } else {
    // Other types map the range onto 1 to 10000: with limits 0 to 9, x = 0 gives 1, x = 3 gives
    // 3334 and x = 9 gives 10000.
    position = (x - lower) * 9999 / (upper - lower) + 1;
  }
  // Equal limits divide by zero: the rounding then gives 0.
  if (s.type == core::ScaleTypeCode::kBoxRow && vertical)
    return int16_t(core::RoundToInt64(categories - position + 1));
  // Buttons keep their direction even in a vertical block. The mirroring above applies to box rows
  // alone, where position 2 of 5 categories becomes 4.
  return int16_t(core::RoundToInt64(position));
}

// Writes one profile or time-intensity block. An object serves a single Write() call, because the
// chosen records and the durations collected on the way are not reset. It holds references to the
// host and its message, so both must outlive it, and its view is writable: limits, counts, spacing
// and cells changed here change CurrentPage.
class ProfileWriter {
 public:
  ProfileWriter(PageContentHost& host, int16_t page, int32_t l)
      : host_(host),
        out_(host.Message()),
        page_(page),
        l_(l),
        e_(host.CurrentPage().ScaleBlock()) {}

  // The order of the steps matters as much as the order of the fields: attributes are chosen
  // before their count is checked, the layout is fitted before spacing and cells are sent, and the
  // attributes are written before their durations can be checked.
  void Write() {
    const uint8_t kind = e_.BlockKind();
    const core::ScaleTypeCode scale_type{e_.ScaleType()};
    const bool time_intensity = core::IsTimeIntensity(scale_type);
    out_.AppendByte(0);
    out_.AppendByte(kind);
    int32_t a = 0, p = 0;
    // a and p are the positions of the last nonzero row and column entries, so an empty entry in
    // the middle does not shorten the grid.
    for (int j = 1; j <= 250; ++j) {
      if (e_.RowTable(j) != 0) a = j;
      if (e_.ColumnTable(j) != 0) p = j;
    }
    const std::string attribute_table =
        PageTableShortText(host_, PageTableName(page_, time_intensity ? "_TMA_" : "_MA_", 1));
    // A selection replaces the attribute count in the page, so this has to run before the count is
    // compared with the terminal's limit and sent.
    ChooseAttributes(attribute_table);
    if (e_.AttributeCount() > core::kTerminalAttributes) {
      throw UnsendablePage("scale block: " + std::to_string(e_.AttributeCount()) +
                           " attributes (at most " + std::to_string(core::kTerminalAttributes) +
                           ")");
    }
    // Both sizes can reach 250, which would allow 62500 cells, so the product is checked as well
    // as the attribute count.
    if (a * p > core::kTerminalProfileCells) {
      throw UnsendablePage("scale block: a grid of " + std::to_string(a) + " x " +
                           std::to_string(p) + " cells (at most " +
                           std::to_string(core::kTerminalProfileCells) + ")");
    }
    out_.AppendByte(uint8_t(a));
    out_.AppendByte(uint8_t(p));
    FitScaleBlockLayout(e_);

    // A box row sends its category count in place of the width, so for this type the same byte
    // goes out twice in a row.
    out_.AppendByte(scale_type == core::ScaleTypeCode::kBoxRow ? uint8_t(e_.CategoryCount())
                                                               : e_.ScaleWidth());
    out_.AppendByte(uint8_t(e_.CategoryCount()));
    const bool vertical = e_.Vertical() != 0;
    // A vertical block is sent as its vertical look, a time-intensity block's byte less
    // the durations flag (ScaleTypeCarried).
    uint8_t type_byte = core::CodeByte(scale_type);
    // Both adjustments may apply, and the arithmetic wraps within a byte. Time-intensity type 55
    // leaves as 55 - 128 = 183 modulo 256, and as 213 when vertical. RefuseUnreadableScaleBlock
    // has already turned away the types that would not survive this.
    if (vertical) type_byte = uint8_t(type_byte + core::kVerticalShift);
    if (time_intensity) type_byte = uint8_t(type_byte - core::kDurationsFlag);
    out_.AppendByte(type_byte);
    for (uint8_t b :
         {e_.Categories(), e_.Spacing(), e_.Step(), e_.FactoryOption1(), e_.FactoryOption2()}) {
      out_.AppendByte(b);
    }
    for (uint8_t flag : {e_.HideCodes(), e_.StartButton(), e_.StopButton(), e_.Option3()}) {
      out_.AppendBool(flag != 0);
    }
    // The page stores the absence of this option while the message carries its presence, hence the
    // reversed test.
    out_.AppendBool(e_.NoOption4() == 0);
    out_.AppendByte(uint8_t(l_));
    out_.AppendByte(e_.AttributeCount());
    // These two bytes are the first the block takes from the stored reply. The two skipped further
    // down and the answers after them follow in stored order, so the replay calls must keep their
    // sequence.
    out_.AppendReplayByte(1);
    out_.AppendReplayByte(1);
    // Both tables are sent at full length whatever the grid size, unlike the cells below.
    for (int j = 1; j <= core::kEntryTableSize; ++j) out_.AppendByte(e_.RowTable(j));
    for (int j = 1; j <= core::kEntryTableSize; ++j) out_.AppendByte(e_.ColumnTable(j));
    for (uint8_t b : {e_.LayoutStyle(), e_.Option7(), e_.Required()}) out_.AppendByte(b);
    // Just the cells of the grid are sent, row by row, the second table ahead of the first: a grid
    // of 2 x 3 gives six bytes from each.
    for (int32_t k = 1; k <= a * p; ++k) out_.AppendByte(e_.SecondCell(k));
    for (int32_t k = 1; k <= a * p; ++k) out_.AppendByte(e_.Cell(k));
    // Block kind 11 adds fields in three places: here, the CLASSE text in Attribute() and the
    // matching empty byte in Placeholder(). They have to change together.
    if (kind == 11) {
      out_.AppendByte(e_.MaxCheck());
      out_.AppendByte(e_.Option8());
      for (uint8_t flag : {e_.IntensityAsTree(), e_.DefaultFlag(), e_.SideList()}) {
        out_.AppendBool(flag != 0);
      }
      out_.AppendByte(e_.Option9());
    }
    // For each of the two bytes the stored value is passed over and a fixed 1 is sent instead.
    for (int twice = 0; twice < 2; ++twice) {
      out_.SkipReplayByte();
      out_.AppendByte(1);
    }

    // The codes need this record to be current. The attributes further down are read into a
    // TableRow of their own, so they do not depend on it.
    host_.ReadCurrentRecord(
        PageTableShortText(host_, PageTableName(page_, time_intensity ? "_TMP_" : "_MP_", 1)));
    const int32_t offset =
        host_.SelectProductColumnOffset(host_.SparePage().ScaleBlock().ProductCount());
    for (int32_t k = 1; k <= l_; ++k) AppendProductCode(host_, k + offset);

    // Looked up once for the whole block; Attribute() receives the answer and falls back to plain
    // text when the file is not there.
    const bool rich_texts = core::DataFileThere(core::StripExtension(attribute_table) + ".TXB");
    int32_t t = chosen_;
    // t is the number of attributes that have a record: the selected ones, or the table's records
    // up to 250. If the block asks for 8 attributes and the table has 6 records, attributes 7 and
    // 8 are sent as placeholders.
    if (!selection_) t = std::min(core::CountTableRecordsRetry(attribute_table), 250);
    out_.AppendByte(e_.LabelAlignment());
    const int32_t attributes = e_.AttributeCount();
    // Indexed by attribute number from 1, so element 0 is unused. The types are kept because the
    // size of an answer depends on them.
    std::vector<core::ScaleTypeCode> types(size_t(attributes) + 1);
    TableRow row;
    for (int32_t k = 1; k <= attributes; ++k) {
      types[size_t(k)] = k > t ? Placeholder() : Attribute(row, attribute_table, k, rich_texts);
    }
    // Answers run product by product, attribute by attribute. A numeric attribute takes two bytes
    // and any other type one, so 3 products with 4 attributes, one of them numeric, make 3 * 5 =
    // 15 bytes.
    if (!time_intensity) {
      for (int32_t product = 1; product <= l_; ++product) {
        for (int32_t k = 1; k <= attributes; ++k) {
          if (types[size_t(k)] == core::ScaleTypeCode::kNumeric) out_.AppendReplayByte(0);
          out_.AppendReplayByte(0);
        }
      }
    }
    // The recordings of a page shown again, in the journal here, go after the settings.
    std::vector<uint8_t> recorded;
    if (time_intensity && out_.ReplayHolds(JournalBlockFormat::kRecordings)) {
      const core::ConstTimeIntensityBlockView ti =
          std::as_const(host_.CurrentPage()).TimeIntensityBlock();
      // One sample count, from the section's default duration, applies to all products and
      // attributes: 60 samples, 3 products and 4 attributes are read as 720 bytes.
      const int64_t samples = SampleCount(ti.DefaultDuration(), ti.Start(), ti.SamplingInterval());
      if (samples > 0) {
        recorded.resize(size_t(samples * l_ * attributes));
        out_.ReadJournalBytes(recorded.data(), int32_t(recorded.size()));
      }
    }
    for (uint8_t b : {e_.Option10(), e_.Option11(), e_.Option12()}) out_.AppendByte(b);
    // Without spread a category is one unit wide, so the upper limit follows from the other two
    // settings: lower limit 1 with 5 categories gives 5. It is stored in CurrentPage before both
    // limits are sent.
    if (scale_type == core::ScaleTypeCode::kBoxRow && e_.Spread() == 0) {
      e_.SetUpperLimit(int16_t(e_.LowerLimit() + e_.CategoryCount() - 1));
    }
    out_.AppendInt16LowFirst(e_.LowerLimit());
    out_.AppendInt16LowFirst(e_.UpperLimit());
    if (time_intensity) {
      // The check relies on the durations collected by Attribute() and Placeholder(), so it cannot
      // move ahead of the attribute loop.
      RefuseLongRecordings();
      WriteTimeIntensitySettings();
      // Shown again, the recordings the panelist made: each product's, attribute by
      // attribute, as the reply gave them.
      out_.AppendBool(!recorded.empty());
      out_.AppendChars(
          std::string_view(reinterpret_cast<const char*>(recorded.data()), recorded.size()));
    }
  }

 private:
  // The record of each attribute: the panelist's own selection, a rank order from a
  // table, or the table's records in order.
  void ChooseAttributes(const std::string& attribute_table) {
    selection_ = e_.AttributeSelection() != 0;
    if (selection_) {
      // The span lies directly over the column table of CurrentPage, so whatever is stored through
      // it becomes part of the page being sent.
      std::span<uint8_t, 250> groups(e_.Data() + e_.kColumnTable, 250);
      int32_t total = 0;
      core::CollectJudgeRecords(attribute_table, host_.Fields().JudgeCode,
                                std::to_string(host_.Fields().OrderIndex + 1), groups, records_,
                                total);
      // The attribute count is set from the number chosen, so in Write() no attribute lies beyond
      // t and a selection produces no placeholders.
      chosen_ = total;
      e_.SetAttributeCount(uint8_t(total));
      return;
    }
    if (e_.RankOrder() != 0) {
      host_.ReadCurrentRecord(PageTableShortText(host_, PageTableName(page_, "_MR_", 1)));
      // The table numbers records from 1 and records_ from 0: a "7" in C1 makes attribute 1 use
      // record 6. A failed read, or a value that is not a whole number, puts the attribute back on
      // its own place in table order.
      for (int32_t k = 1; k <= e_.AttributeCount(); ++k) {
        int32_t value = 0;
        bool ok =
            host_.LastReadOk() && WholeInt(CurrentFieldStr(host_, "C" + std::to_string(k)), value);
        records_.push_back(ok ? value - 1 : k - 1);
      }
    }
  }

  // Turns an attribute number counted from 1 into a record number counted from 0. With neither a
  // selection nor a rank order the list is empty, and attribute k uses record k - 1.
  int32_t RecordOf(int32_t k) const {
    if (size_t(k) <= records_.size()) return records_[size_t(k - 1)];
    return k - 1;
  }

  core::ScaleTypeCode BlockType() const {
    return core::ControlLook(core::ScaleTypeCode{e_.ScaleType()});
  }

  // An attribute without a record: 30 question marks and every other field empty.
  core::ScaleTypeCode Placeholder() {
    // The fields must match those of Attribute() one for one, since nothing in the message marks a
    // placeholder. This first zero says that a plain text follows.
    out_.AppendByte(0);
    out_.AppendWideString(e_.NoText() != 0 ? u"" : u"??????????????????????????????");
    out_.AppendByte(0);
    out_.AppendByte(' ');
    // Thirteen zero bytes cover nine empty texts (three graduations, the colour, the group and
    // four help texts) and the two 16-bit positions for CONTROLE and INITIAL.
    for (int i = 0; i < 13; ++i) out_.AppendByte(0);
    if (e_.BlockKind() == 11) out_.AppendByte(0);
    if (core::IsTimeIntensity(core::ScaleTypeCode{e_.ScaleType()})) {
      // Two zero bytes form the 16-bit duration that Attribute() sends at this place; the same 0
      // is recorded for the length check.
      out_.AppendByte(0);
      out_.AppendByte(0);
      durations_.push_back(0);
    }
    return BlockType();
  }

  // Sends attribute k; returns its scale type.
  core::ScaleTypeCode Attribute(TableRow& row, const std::string& table, int32_t k,
                                bool rich_texts) {
    // A record that cannot be read leaves the previous one in the buffer.
    row.Read(table, RecordOf(k));
    const bool no_text = e_.NoText() != 0;
    std::string rtf;
    // Rich text is used when texts are shown, the layout style is 'A', the .TXB file exists and
    // the record names an entry. If one of these fails, the plain text branch is taken.
    if (!no_text && e_.LayoutStyle() == 'A' && rich_texts) rtf = row.Str("RTFTEXT");
    if (!rtf.empty()) {
      out_.AppendByte(1);
      int32_t at = 0;
      // RTFTEXT holds a number that selects the text in the .TXB file. If it is not a whole
      // number, a 32-bit zero is sent in place of the text, and the offset still follows.
      if (WholeInt(rtf, at)) {
        out_.AppendTxbText(core::StripExtension(table) + ".TXB", at);
      } else {
        out_.AppendInt32(0);
      }
      int32_t v = 0;
      if (!WholeInt(row.Str("VOFFSET"), v)) v = 0;
      out_.AppendInt16HighFirst(v);
    } else {
      out_.AppendByte(0);
      // ATTRIBUTS is the fallback for tables where TEXTE is absent or empty. The text is then
      // withheld if the block hides texts, but its field is still sent.
      std::u16string text = row.Wide("TEXTE");
      if (text.empty()) text = row.Wide("ATTRIBUTS");
      out_.AppendWideString(no_text ? u"" : text);
    }
    // Cut before it is both sent and parsed, so the positions computed below rest on the same 80
    // characters the terminal receives.
    std::string scale_text = row.Str("ECHELLE").substr(0, 80);
    out_.AppendText(scale_text);

    AttributeScale s;
    s.type = BlockType();
    s.lower = e_.LowerLimit();
    s.upper = e_.UpperLimit();
    s.categories = e_.CategoryCount();
    s.spread = e_.Spread();
    // "0": a first field of 10 is taken as any other, as the terminal takes it.
    if (!scale_text.empty()) {
      int32_t type = core::CodeByte(s.type);
      // The call overwrites the block's settings in s with what the text gives. The result is used
      // here for the two positions and for the answer size, while the terminal gets the text
      // itself.
      host_.ParseSlashTriple(scale_text, '0', type, s.upper, s.lower, s.categories, s.spread);
      s.type = core::ScaleTypeOfNumber(type);
    }

    std::string force = row.Str("FORCE");
    // Anything other than exactly "0" or "1", including an absent column, is sent as a blank.
    out_.AppendByte(force == "0" ? '0' : force == "1" ? '1' : ' ');
    for (const char* column : {"GRADUATION", "GRADUATION2", "GRADUATION3"}) {
      out_.AppendWideString(GraduationText(row.Wide(column)));
    }
    out_.AppendText(row.Str("COULEUR"));
    for (const char* column : {"GROUPE", "AIDE", "AIDE2", "AIDE3", "AIDE4"}) {
      out_.AppendWideString(row.Wide(column));
    }
    const bool vertical = e_.Vertical() != 0;
    for (const char* column : {"CONTROLE", "INITIAL"}) {
      std::string value = row.Str(column);
      // Zero means that no value is given. It stays distinct from a value at the lower limit,
      // which lands on position 1 on a scale that is not mirrored.
      if (value.empty()) {
        out_.AppendInt16LowFirst(0);
        continue;
      }
      double x = core::ParseFloatPrefix(value).value;
      // The first letter tells the two columns apart: INITIAL is held within the limits, so 12 on
      // a scale from 0 to 10 becomes 10, while CONTROLE is converted as it stands.
      if (column[0] == 'I') {
        if (x < s.lower) x = s.lower;
        if (x > s.upper) x = s.upper;
      }
      out_.AppendInt16LowFirst(ScalePosition(x, s, vertical));
    }
    if (e_.BlockKind() == 11) out_.AppendWideString(row.Wide("CLASSE"));
    if (core::IsTimeIntensity(core::ScaleTypeCode{e_.ScaleType()})) {
      core::ConstTimeIntensityBlockView ti =
          std::as_const(host_.CurrentPage()).TimeIntensityBlock();
      int32_t duration = ti.DefaultDuration();
      std::string text = row.Str("DUREE");
      // An attribute's own duration replaces the default when the block does not ignore such
      // durations and the text parses without an error. An empty or malformed DUREE keeps the
      // default.
      if (ti.IgnoreAttributeDurations() != 1 && !text.empty()) {
        core::Parsed<double> d = core::ParseFloatPrefix(text);
        if (d.error_pos == 0) duration = int32_t(core::RoundToInt64(d.value));
      }
      out_.AppendInt16HighFirst(duration);
      // Kept as the 16-bit value, which is the width sent, so RefuseLongRecordings() measures the
      // duration in that form.
      durations_.push_back(int16_t(duration));
    }
    return s.type;
  }

  // The terminal makes room for the longest recording of the block: the section's, or
  // an attribute's own (0 for an attribute it was not sent).
  void RefuseLongRecordings() {
    core::ConstTimeIntensityBlockView ti = std::as_const(host_.CurrentPage()).TimeIntensityBlock();
    durations_.push_back(ti.DefaultDuration());
    durations_.push_back(0);
    for (int32_t duration : durations_) {
      // Start and interval are shared by the whole block, so the durations are the one thing that
      // varies, and a single one that does not fit refuses the page.
      if (!SamplesFit(duration, ti.Start(), ti.SamplingInterval(),
                      core::kTerminalRecordingSamples)) {
        throw UnsendablePage("time-intensity block: a recording of " + std::to_string(duration) +
                             " s from second " + std::to_string(ti.Start()) + " every " +
                             std::to_string(ti.SamplingInterval()) + " ms takes more than " +
                             std::to_string(core::kTerminalRecordingSamples) + " samples");
      }
    }
  }

  void WriteTimeIntensitySettings() {
    core::ConstTimeIntensityBlockView ti = std::as_const(host_.CurrentPage()).TimeIntensityBlock();
    // Adding 10 to the display byte announces the 16-bit stop delay after it: display 3 is sent as
    // 13 plus the delay, or as plain 3 without one.
    if (ti.StopOnRelease() != 0) {
      out_.AppendByte(uint8_t(ti.TimeDisplay() + 10));
      out_.AppendInt16HighFirst(ti.StopDelay());
    } else {
      out_.AppendByte(ti.TimeDisplay());
    }
    out_.AppendByte(ti.IgnoreAttributeDurations());
    out_.AppendInt16HighFirst(ti.DefaultDuration());
    out_.AppendByte(ti.Start());
    // The number of value and text pairs is fixed by the section, not by the block's attribute
    // count. A text that cannot be decoded makes PageWideText refuse the page.
    for (int j = 1; j <= ti.kAttributes; ++j) {
      out_.AppendTwoByteNumber(ti.AttributeValue(j));
      out_.AppendWideString(PageWideText(ti.AttributeText(j), false,
                                         "time-intensity block: text " + std::to_string(j)));
    }
    out_.AppendTwoByteNumber(ti.SamplingInterval());
  }

  PageContentHost& host_;
  PageMessageWriter& out_;
  int16_t page_;
  int32_t l_;
  core::ScaleBlockView e_;
  bool selection_ = false;
  int32_t chosen_ = 0;
  // Record numbers from 0, with attribute 1 at index 0. Empty means that the table order applies.
  std::vector<int32_t> records_;
  std::vector<int32_t> durations_;  // of the attributes sent, time-intensity only
};

}  // namespace

const char* TestCodeFamily(core::SessionTestKind kind, uint8_t form) {
  using enum core::SessionTestKind;
  // The result is a string literal and not null, so callers can test its first character for "no
  // family". The kinds that share a design table are not singled out here; WriteTestItems checks
  // for them first.
  switch (kind) {
    case kChoice:
      return core::TestKindCode{form} == core::TestKindCode::kYesNoOrRIndex ? "_CA_" : "_CE_";
    case kPaired:
      return "_PA_";
    case kTriangle:
      return "_TR_";
    case kDuoTrio:
    case kDuoTrioMatch:
      return "_DT_";
    case kTwoOutOfFive:
      return "_25_";
    case kPairedTwo:
      return "_PB_";
    case kThreeAlternative:
      return "_3A_";
    case kSameDifferent:
      return "_SD_";
    case kTwoAlternative:
      return "_2A_";
    default:
      return "";
  }
}

core::TestKindCode TestKindSent(core::SessionTestKind kind, uint8_t form) {
  // For both duo-trio kinds the page's form is ignored, so callers must use this result and not
  // the form when they decide which answers follow.
  return core::IsDuoTrio(kind) ? core::TestKindCode::kReferenceFirst : core::TestKindCode{form};
}

namespace {

// A profile's type byte is sent as the type, plus 30 when vertical; a time-intensity
// block's as the type less 128, or less 98 when vertical, so that the terminal finds
// its attribute durations (the byte 128 and above) and time-intensity (the type 50 and
// above, less 128). Only these types come back as they were meant.
bool ScaleTypeCarried(uint8_t type, bool vertical) {
  // The vertical shift of 30 rules out two ranges: type 25 would arrive as 55 and pass for
  // time-intensity, and type 98 would arrive as 128 and pass for one with durations.
  if (!vertical) return type <= 127;
  return type < 20 || (type >= 50 && type <= 97);
}

// Settings of a scale block that the terminal would read another way.
void RefuseUnreadableScaleBlock(const core::pagerec& p) {
  core::ConstScaleBlockView e = p.ScaleBlock();
  // A napping sheet sends neither a scale type nor time-intensity settings, so none of these
  // checks concern it.
  if (e.BlockKind() == 10) return;
  const uint8_t type = e.ScaleType();
  if (!ScaleTypeCarried(type, e.Vertical() != 0)) {
    throw UnsendablePage("scale block: the scale type " + std::to_string(type) +
                         (e.Vertical() != 0
                              ? " cannot be shown vertically (vertical scales take the types 0 "
                                "to 19 and 50 to 97)"
                              : " is not a scale type (0 to 127)"));
  }
  if (!core::IsTimeIntensity(core::ScaleTypeCode{type})) return;
  core::ConstTimeIntensityBlockView ti = p.TimeIntensityBlock();
  // The terminal takes a display byte above 9 for one that asks for a stop delay.
  const int32_t display = ti.TimeDisplay() + (ti.StopOnRelease() != 0 ? 10 : 0);
  // Two cases fail. With a stop delay, display 250 becomes 260 and no longer fits the byte;
  // without one, display 12 would be taken for display 2 with a delay.
  if (display > 255 || (ti.StopOnRelease() == 0 && display > 9)) {
    throw UnsendablePage("time-intensity block: the time display " +
                         std::to_string(ti.TimeDisplay()) + " is not one of 0 to 9");
  }
  if (!TwoByteNumberCarries(ti.SamplingInterval())) {
    throw UnsendablePage("time-intensity block: the sampling interval " +
                         std::to_string(ti.SamplingInterval()) + " ms cannot be sent");
  }
}

}  // namespace

void WritePageScaleBlock(PageContentHost& host, int16_t page) {
  PageMessageWriter& out = host.Message();
  core::pagerec& p = host.CurrentPage();
  const int count = p.Count(PageArray::ScaleBlock);
  // Checked before the section's first byte, and before the type byte and the interval are
  // converted further on, because those conversions do not check their input.
  if (count > 0) RefuseUnreadableScaleBlock(p);
  out.AppendByte(uint8_t(count));
  if (count == 0) return;
  // The product count is limited from SparePage's untrimmed value, and both writers get the same
  // result for their codes and answers.
  const int32_t l =
      EntryCount(host.LimitProductCount(host.SparePage().ScaleBlock().ProductCount()));
  // Kind 10 is the napping sheet. All other kinds, time-intensity included, go through the profile
  // writer.
  if (p.ScaleBlock().BlockKind() == 10) {
    WriteNappingBlock(host, page, l);
  } else {
    ProfileWriter(host, page, l).Write();
  }
}

namespace {

void WriteTestItems(PageContentHost& host, int16_t page) {
  PageMessageWriter& out = host.Message();
  const core::pagerec& p = host.CurrentPage();
  const int count = p.Count(PageArray::TestItems);
  out.AppendByte(uint8_t(count));
  core::ConstTestSettingsView settings = p.TestSettings();
  for (int i = 1; i <= count; ++i) {
    core::ConstTestItemView e = p.TestItems(i);
    const core::SessionTestKind kind{e.TestKind()};
    const uint8_t form = e.TestForm();
    const core::TestKindCode sent_kind = TestKindSent(kind, form);
    out.AppendByte(e.SampleCount());
    out.AppendByte(core::CodeByte(sent_kind));
    out.AppendByte(e.GridRow());
    out.AppendByte(e.Required());
    out.AppendByte(e.ElementPageNo());
    bool has_table = true;
    // Tests that share a design table all read the same record, named without the test number; the
    // others read a table of their own, named by family and test.
    if (core::SharesDesignTable(kind)) {
      host.ReadCurrentRecord(PageTableShortText(host, "P" + std::to_string(page) + "_ANA_1"));
    } else if (*TestCodeFamily(kind, form) != 0) {
      host.ReadCurrentRecord(
          PageTableShortText(host, PageTableName(page, TestCodeFamily(kind, form), i)));
    } else {
      // Kinds without a code table send blanks.
      has_table = false;
    }
    // The terminal reads the answers of forms 30 and 31 by the kind it got (kinds 3 and 6
    // arrive as a blank), and an answer after each code unless that kind is 30 or 31.
    if (sent_kind == core::TestKindCode::kYesNoOrRIndex) {
      out.AppendReplayByte(99);
      out.AppendBool(core::SharesDesignTable(kind) && settings.Reminder() != 0);
    } else if (sent_kind == core::TestKindCode::kSameDifferent) {
      out.AppendReplayByte(99);
    }
    // Sent for every test. For the two kinds handled above it comes after their own answer byte,
    // and for the yes/no kind after the reminder flag as well.
    out.AppendReplayByte(0);
    const bool code_answers = !core::AnswersOnce(sent_kind);
    for (int s = 1; s <= e.SampleCount(); ++s) {
      // In a shared design each test owns one column, counted from the first such test: with first
      // test 3, test 5 uses C3 for all its samples. Elsewhere sample s uses column s.
      const int32_t column = core::SharesDesignTable(kind) ? i - settings.FirstTestNumber() + 1 : s;
      if (has_table) {
        AppendProductCode(host, column);
      } else {
        // The blank code is still sent for each sample, as the sample count went out earlier and
        // the codes must match it.
        out.AppendCodeChars("");
      }
      if (code_answers) out.AppendReplayByte(0);
    }
  }
}

void WriteRoundRobin(PageContentHost& host, int16_t page) {
  PageMessageWriter& out = host.Message();
  const core::pagerec& p = host.CurrentPage();
  const int count = p.Count(PageArray::RoundRobinItem);
  out.AppendByte(uint8_t(count));
  if (count == 0) return;
  core::ConstRoundRobinItemView e = p.RoundRobinItem();
  const int32_t n = e.SampleCount();
  // Refused before the element's own fields and codes are written; the number of codes grows with
  // the square of n.
  if (n > core::kTerminalRoundRobinSamples) {
    throw UnsendablePage("round robin: " + std::to_string(n) + " samples (at most " +
                         std::to_string(core::kTerminalRoundRobinSamples) + ")");
  }
  for (uint8_t b : {e.SampleCount(), e.GridRow(), e.Required(), e.ElementPageNo()}) {
    out.AppendByte(b);
  }
  host.ReadCurrentRecord(PageTableShortText(host, PageTableName(page, "_CM_", 1)));
  // The record lists the pairs one after another, C1 with C2, then C3 with C4. Four samples give 4
  // * 3 = 12 codes, which are 6 pairs; 0 or 1 sample gives none.
  for (int32_t j = 1; j <= n * (n - 1); ++j) {
    AppendProductCode(host, j);
    // The answer belongs to a pair, so it follows the second code of each.
    if (j % 2 == 0) out.AppendReplayByte(2);
  }
}

void WriteRankItems(PageContentHost& host, int16_t page) {
  PageMessageWriter& out = host.Message();
  const core::pagerec& p = host.CurrentPage();
  const int count = p.Count(PageArray::RankItems);
  out.AppendByte(uint8_t(count));
  for (int i = 1; i <= count; ++i) {
    core::ConstRankItemView e = p.RankItems(i);
    const uint8_t spare_count = host.SparePage().RankItems(i).ProductCount();
    // The limited count and the column offset below both start from the same untrimmed SparePage
    // count. CurrentPage's own count is neither used nor updated here.
    const int32_t l = EntryCount(host.LimitProductCount(spare_count));
    out.AppendByte(uint8_t(l));
    for (uint8_t b : {e.GridRow(), e.Required(), e.ElementPageNo(), e.TiesAllowed(), e.Option1(),
                      e.Option2()}) {
      out.AppendByte(b);
    }
    host.ReadCurrentRecord(PageTableShortText(host, PageTableName(page, "_CL_", i)));
    const int32_t offset = host.SelectProductColumnOffset(spare_count);
    for (int32_t k = 1; k <= l; ++k) {
      // Code and answer alternate product by product. An offset of 4 makes the first product come
      // from C5.
      AppendProductCode(host, k + offset);
      out.AppendReplayByte(0);
    }
  }
}

}  // namespace

// The three sections are sent in this order even when empty, in which case each is a single zero
// count. Their replay bytes are taken from the stored reply in the same sequence.
void WritePageTests(PageContentHost& host, int16_t page) {
  WriteTestItems(host, page);
  WriteRoundRobin(host, page);
  WriteRankItems(host, page);
}

}  // namespace vorn::session
