// The sections of the page message body that the page sender writes itself: the page
// texts and captions at the start, the rich texts, the check-all-that-apply blocks, the
// choice list, the product entry list, the labels and the code lists.
#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "core/convert.h"
#include "core/datafolders.h"
#include "core/log.h"
#include "core/state.h"
#include "platform/bytes.h"
#include "platform/cp1252.h"
#include "session/pagecontent_internal.h"
#include "session/sendpage.h"

namespace vorn::session {

using core::PageArray;
using namespace content;

namespace {

// Both ends are included: 3 to 10 appends eight strings. No count is written, so the range itself
// fixes how many strings the message holds here.
void AppendCaptions(PageMessageWriter& out, int first, int last) {
  for (int i = first; i <= last; ++i) out.AppendWideString(out.Shared().UiCaptions[size_t(i)]);
}

// The text of a one-element column array read from a table (a counted string).
std::u16string ColumnText(const std::array<uint8_t, 31>& array) {
  // The 31 bytes are a length byte and up to 30 characters, the width the callers ask for when
  // they read a column.
  std::string text = core::CountedText(std::span<const uint8_t>(array.data(), array.size()));
  return platform::Cp1252ToUtf16(text);
}

// StrToInt: the whole text as an integer, or the conversion error.
int32_t IntegerValue(const std::string& text) {
  // Raises a VornError rather than an UnsendablePage, so SendPage does not catch it to add the
  // page file's name.
  int32_t value = 0;
  if (!WholeInt(text, value)) throw VornError("'" + text + "' is not a valid integer value");
  return value;
}

}  // namespace

// Writes a fixed sequence of fields, and the skip calls move the stored reply past bytes the
// message does not carry. Adding or dropping a skip would shift every replayed answer that
// follows.
void WriteBodyStart(PageSenderHost& task) {
  PageMessageWriter& out = task.Message();
  const core::pagerec& p = task.CurrentPage();
  for (int i = 1; i <= core::pagerec::kPageTextCount; ++i) out.AppendText(p.PageText(i));

  // The stored reply's header has no place in the page message.
  for (int i = 0; i < 4; ++i) out.SkipReplayByte();
  out.SkipReplayString();
  for (int i = 0; i < 8; ++i) out.SkipReplayByte();

  // The screen the terminal starts on; a replayed page opens where the panelist was.
  uint8_t& start_screen = task.Fields().StartScreen;
  // A requested start screen is used once and then cleared, so the next page starts normally. The
  // stored reply's own byte is still passed over, to keep the reply in step.
  if (start_screen != 0) {
    out.SkipReplayByte();
    out.AppendByte(start_screen);
    start_screen = 0;
  } else {
    // Takes the screen from the stored reply, or 1 when nothing is replayed.
    out.AppendReplayByte(1);
  }

  AppendCaptions(out, 3, 10);
  uint8_t factor[4];
  PutF32(factor, kMessageLayoutFactor);
  for (uint8_t b : factor) out.AppendByte(b);
  core::ConstInt32TableView table = p.Int32Table();
  // All 256 values are sent whatever the page uses, since no count goes with them.
  for (int i = 0; i < 256; ++i) out.AppendInt32(table.Value(i));
  out.AppendByte('8');
  out.AppendByte(0);
  AppendCaptions(out, 15, 28);
  AppendCaptions(out, 37, 45);

  out.AppendByte(uint8_t(task.Fields().OrderIndex + 1));
  out.AppendChars("   ");
}

// Applies the same limits as PrepareIdentificationChoices, so that zero here means an empty list
// there; a change to one belongs in the other. In addition it returns 0 once the plan's run count
// is full.
int32_t CountFreePanelPositions(PageSenderHost& task) {
  const core::searec& main = task.MainSessionRecord();
  const std::string panel = main.PanelTableName();
  const int32_t block = task.MainBlock();
  const int32_t repetition = task.MainRepetition();
  const bool limited = main.PositionMode() == 1;
  const bool in_plan = block >= 1 && block <= core::searec::kBlocks && repetition >= 1 &&
                       repetition <= core::searec::kRepetitions;
  // A full repetition answers 0 before the panel table is looked at, so a missing panel raises no
  // error in that case.
  if (in_plan && main.RunCounts(block, repetition) >= main.JudgeCount()) return 0;
  // A panel table that cannot be read, or holds nobody, stops the page with its cause:
  // taken for a panel with nobody left, it would end the session as finished.
  if (panel.empty()) throw VornError("The session names no panel table");
  const int32_t records = core::CountTableRecordsRetry(panel);
  if (records <= 0) {
    throw VornError(
        Utf8Text{"The panel table \"" + core::ShownFileName(panel) + "\" holds no panelist"});
  }
  // Outside mode 1 every record up to the limit is a candidate. In mode 1 the smallest bound wins:
  // 60 records, a last position of 20 and 12 judges give 12, and a first position of 3 leaves
  // positions 3 to 12.
  int32_t last = std::min(records, kPanelChoiceLimit);
  int32_t first = 1;
  if (limited) {
    first = task.Shared().FirstPanelistPosition;
    last = std::min({last, task.Shared().LastPanelistPosition, int32_t(main.JudgeCount())});
  }
  // Reservations are consulted up to repetition 99; beyond that the whole range counts as free,
  // and a range whose end lies before its start gives 0.
  if (repetition > 99) return std::max(last - std::max(first, 1) + 1, 0);
  int32_t free = 0;
  const std::vector<core::PanelTableRow> rows = core::ReadPanelTableRows(panel, first, last);
  for (int32_t i = std::max(first, 1); i <= last; ++i) {
    const core::PanelTableRow& row = rows[size_t(i - std::max(first, 1))];
    // A position is taken once JudgesDone holds a reservation for it in this block and repetition.
    if (!core::HasPresrecOfRow(main.JudgesDone, i, row, block, repetition)) ++free;
  }
  return free;
}

namespace {

// Collects the panelists without a reservation, then spreads their number over the page's ten
// columns. Texts and Positions grow together, so the same index in both means the same panelist.
void PrepareIdentificationChoices(PageSenderHost& task, core::CataAttributesView e) {
  PanelChoiceList& list = task.Fields().SendState.PanelChoices;
  const core::searec& main = task.MainSessionRecord();
  const std::string panel = main.PanelTableName();
  const bool limited = main.PositionMode() == 1;
  // These bounds mirror those of CountFreePanelPositions, which SendPage has called earlier for
  // the same page and which has already raised on an empty or unreadable panel.
  int32_t n = core::CountTableRecordsRetry(panel);
  if (limited) n = std::min<int32_t>(n, main.JudgeCount());
  n = std::min(n, kPanelChoiceLimit);
  if (limited) n = std::min(n, task.Shared().LastPanelistPosition);
  const int32_t first = std::max(limited ? task.Shared().FirstPanelistPosition : 1, 1);
  const int32_t block = task.MainBlock();
  const int32_t repetition = task.MainRepetition();
  // The panel table is read once for the whole list.
  const std::vector<core::PanelTableRow> rows = core::ReadPanelTableRows(panel, first, n);
  for (int32_t i = first; i <= n; ++i) {
    const core::PanelTableRow& row = rows[size_t(i - first)];
    if (repetition <= 99 && core::HasPresrecOfRow(main.JudgesDone, i, row, block, repetition))
      continue;
    // The Unicode name is preferred; the short name, stored in code page 1252, stands in when it
    // is empty.
    std::u16string name = row.unicode_name;
    if (name.empty()) name = platform::Cp1252ToUtf16(row.short_name);
    list.Texts.push_back(std::move(name));
    // The panel position must be kept, because a choice number stops matching it once somebody is
    // left out: if position 2 is reserved, choice 2 is position 3.
    list.Positions.push_back(i);
  }
  const int32_t count = std::min(int32_t(list.Texts.size()), kPanelChoiceLimit);
  list.Count = count;
  // When all names fit in the first column, that column shrinks to their number and the others are
  // emptied.
  if (e.ColumnSize(1) >= count) {
    e.SetColumnSize(1, uint8_t(count));
    for (int c = 2; c <= 10; ++c) e.SetColumnSize(c, 0);
    return;
  }
  // Columns are filled in order and the last one used is cut: sizes 10, 10, 10 with 25 names
  // become 10, 10, 5, and any later column becomes 0.
  int32_t rest = count - e.ColumnSize(1);
  for (int c = 2; c <= 10; ++c) {
    int32_t column = e.ColumnSize(c);
    if (column > rest) column = std::max(rest, 0);
    e.SetColumnSize(c, uint8_t(column));
    rest -= column;
  }
}

// Reconciles the page's choice count with the records of its attribute table, then reads the
// texts. The column sizes change only when a list without classes has no more records than the
// page has choices.
void PrepareAttributeChoices(PageSenderHost& task, int16_t page, core::CataAttributesView e) {
  PanelChoiceList& list = task.Fields().SendState.PanelChoices;
  const std::string table = PageTableShortText(task, PageTableName(page, "_A2_", 1));
  // At most 250 records are used, however long the table is.
  int32_t n = std::min(core::CountTableRecordsRetry(table), 250);
  const bool classes = e.Classes() != 0;
  int32_t count = e.ChoiceCount();
  // A list with classes takes its length from the table alone and leaves the column sizes
  // untouched.
  if (classes) {
    count = n;
  } else if (count < n) {
    // The table is longer than the page's list, so reading stops at the page's count.
    n = count;
  } else {
    count = n;
    // The table sets the length and the columns shrink to fit: 12 records over sizes 5, 5, 5 give
    // 5, 5, 2.
    int32_t rest = n;
    for (int c = 1; c <= 10; ++c) {
      int32_t column = std::min<int32_t>(e.ColumnSize(c), rest);
      e.SetColumnSize(c, uint8_t(column));
      rest = std::max(rest - column, 0);
    }
  }
  list.Count = count;
  for (int32_t i = 1; i <= n; ++i) {
    std::u16string text = core::ReadTableFieldWide(table, "TEXTE", i - 1, false);
    // The wide TEXTE column comes first; where it is empty, up to 30 characters of ATTRIBUTS are
    // used.
    if (text.empty()) {
      std::array<uint8_t, 31> array{};
      core::ReadTableColumnArray(table, "ATTRIBUTS", array, 30, 1, i - 1, false);
      text = ColumnText(array);
    }
    list.Texts.push_back(std::move(text));
    // Classes runs parallel to Texts and stays empty for a list without classes.
    if (classes) list.Classes.push_back(core::ReadTableFieldWide(table, "CLASSE", i - 1, true));
  }
}

}  // namespace

void PrepareChoiceList(PageSenderHost& task, int16_t page) {
  // A page without a list leaves the last one as it was: the name chosen on an
  // identification page is taken by the end of the identification run, after the pages
  // that follow it.
  core::pagerec& p = task.CurrentPage();
  if (p.Count(PageArray::CataAttributes) == 0) return;
  PanelChoiceList& list = task.Fields().SendState.PanelChoices;
  // Starts from an empty list because the helpers append to its vectors; names from an earlier
  // showing would otherwise stay in front of the new ones.
  list = PanelChoiceList{};
  core::CataAttributesView e = p.CataAttributes();
  list.Count = e.ChoiceCount();
  if (task.IsIdentificationTask()) {
    PrepareIdentificationChoices(task, e);
  } else {
    PrepareAttributeChoices(task, page, e);
  }
}

void WriteRtfObjects(PageSenderHost& task) {
  PageMessageWriter& out = task.Message();
  core::pagerec& p = task.CurrentPage();
  // Checked before anything is appended. SendPage catches this exception and raises it again with
  // the page file's name.
  if (p.RtfObjects.size() > size_t(core::kTerminalRichTexts)) {
    throw UnsendablePage(std::to_string(p.RtfObjects.size()) + " rich texts (at most " +
                         std::to_string(core::kTerminalRichTexts) + ")");
  }
  out.AppendInt16HighFirst(int32_t(p.RtfObjects.size()));
  int number = 0;
  for (const core::q_rtf& r : p.RtfObjects) {
    ++number;
    core::ConstRtfAttributesView b = r.Attributes();
    // The object's own (trimmed) count: rich texts are shared with the untrimmed copy.
    const int32_t entries =
        b.EntryCount() != 0 ? LimitedEntries(task, b.EntryCount(), b.DropLast() != 0) : 1;
    // An object without entries counts as one entry, so it still gets a placement.
    AppendPlacements(out, b, entries, b.kEntryColumn);
    out.AppendByte(b.Width());
    out.AppendByte(b.Height());
    out.AppendBool(b.PopupButton() != 0);
    out.AppendWideString(
        PageWideText(b.HexText(), true, "rich text " + std::to_string(number) + ", HexText"));
    out.AppendBool(b.KeepWhole() != 0);
    out.AppendByte(b.Transparent());
    std::string text = r.Text();
    // The length is the number of bytes in the text and has to come first, as the characters carry
    // no end mark.
    out.AppendInt32(int32_t(text.size()));
    out.AppendChars(text);
  }
}

namespace {

// Writes one check-all-that-apply block and is used once per block. Kind 2 is a table with texts
// for both rows and columns, and the other kinds are a single list of attributes. Write settles
// the counts, sends the settings and product codes, then the attribute texts in their presentation
// order, and finally the stored answers.
class CataBlockWriter {
 public:
  CataBlockWriter(PageSenderHost& task, int16_t page, int element)
      : task_(task),
        out_(task.Message()),
        page_(page),
        element_(element),
        e_(task.CurrentPage().CataBlocks(element)),
        kind_(e_.Mode()) {}

  // Counts are corrected before the first byte goes out, because WriteAttributes later loops over
  // the same fields. The number of texts sent must equal the number announced.
  void Write() {
    const std::string t0 = Table("_AT_");
    int32_t n = core::CountTableRecordsRetry(t0);
    if (kind_ != 2) {
      n = std::min(n, 500);
      // A list cannot announce more attributes than its table holds: 40 stored with 30 records
      // becomes 30. With classes the table decides in both directions, so 60 records make it 60.
      if (n < e_.AttributeCount() || e_.Classes() != 0) e_.SetAttributeCount(int16_t(n));
    }
    const bool rows_are_attributes = e_.RowsAreAttributes() != 0;
    // A table shows its rows times its columns as items.
    if (kind_ == 2 && e_.RowCount() * e_.ColumnCount() > core::kTerminalBlockItems) {
      throw UnsendablePage("check-all-that-apply block " + std::to_string(element_) +
                           ": a table of " + std::to_string(e_.RowCount()) + " x " +
                           std::to_string(e_.ColumnCount()) + " cells (at most " +
                           std::to_string(core::kTerminalBlockItems) + ")");
    }
    // A negative stored count announces no attribute: none is sent.
    if (kind_ != 2 && e_.AttributeCount() < 0) e_.SetAttributeCount(0);
    if (kind_ == 2) {
      // A table announces its row and column texts together: 8 rows and 5 columns give 13, the
      // number WriteAttributes sends.
      out_.AppendInt16HighFirst(e_.RowCount() + e_.ColumnCount());
      // The orientation decides which place a value takes. With rows as attributes the answer
      // slots go here and the row count goes below; otherwise the column count goes here and the
      // slots go below. Option1 changes place in the same way, with a 0 in the place left over.
      out_.AppendByte(rows_are_attributes ? e_.AnswerSlots() : e_.ColumnCount());
    } else {
      out_.AppendInt16HighFirst(e_.AttributeCount());
      out_.AppendByte(e_.AnswerSlots());
    }
    out_.AppendByte(e_.RowSpacing());
    out_.AppendByte(kind_);
    if (kind_ == 2) {
      out_.AppendByte(e_.RowCount());
      out_.AppendByte(rows_are_attributes ? e_.RowCount() : e_.AnswerSlots());
      out_.AppendByte(rows_are_attributes ? 0 : e_.Option1());
    }
    int32_t products = 0, offset = 0;
    if (e_.ProductCount() != 0) {
      // The count comes from the untrimmed page, since LimitProductCount and
      // SelectProductColumnOffset work from the full number of products and CurrentPage may have
      // been shortened.
      const uint8_t spare_count = task_.SparePage().CataBlocks(element_).ProductCount();
      products = EntryCount(task_.LimitProductCount(spare_count));
      offset = task_.SelectProductColumnOffset(spare_count);
    }
    // A block without products still asks one question, so one set of entry bytes and one block of
    // answers are sent while the product count stays 0.
    const int32_t questions = std::max(1, products);
    out_.AppendByte(uint8_t(products));
    AppendEntryBytes(out_, e_, e_.kEntryColumn, questions);
    if (kind_ == 2) {
      out_.AppendByte(rows_are_attributes ? e_.Option1() : 0);
    } else {
      out_.AppendByte(e_.Option1());
    }
    AppendEntryBytes(out_, e_, e_.kEntryPage, questions);
    // A leading 1 announces the four hierarchy settings that follow; a 0 stands alone.
    if (e_.Classes() != 0) {
      out_.AppendByte(1);
      out_.AppendBool(e_.AsCheckTree() != 0);
      out_.AppendBool(e_.SideList() != 0);
      out_.AppendByte(e_.Option5());
      out_.AppendByte(uint8_t(e_.AttributeCount()));
    } else {
      out_.AppendByte(0);
    }
    out_.AppendByte(e_.RowLayout());

    // Without a product table there are no codes to show: three blanks each.
    const std::string product_table = Table("_AP_");
    const bool codes = !product_table.empty() && task_.ReadCurrentRecord(product_table);
    // The offset moves the window of product columns: with an offset of 3, product 2 takes its
    // code from column C5.
    for (int32_t j = 1; j <= products; ++j) {
      out_.AppendCodeChars(codes ? CurrentFieldStr(task_, "C" + std::to_string(offset + j)) : "");
    }
    out_.AppendByte(e_.ColumnCount());

    // Must follow the product codes: ReadAttributeOrder may load another table into the task's
    // current record, which the codes above are read from.
    ReadAttributeOrder();
    WriteAttributes(t0);
    for (int32_t q = 0; q < questions; ++q) out_.CopyReplayBlock(256, 2);
  }

 private:
  std::string Table(const char* family) {
    return PageTableShortText(task_, PageTableName(page_, family, element_));
  }

  void ReadAttributeOrder() {
    // Starts with each attribute in its own place, so a missing or unreadable design leaves the
    // table's order. If C1 is 3, C2 is 1 and C3 is blank, the order is 3, 1, 3.
    for (int32_t k = 1; k <= 500; ++k) order_[size_t(k)] = k;
    if (e_.DesignTable() == 0 && e_.SecondDesignTable() == 0) return;
    task_.ReadCurrentRecord(Table(kind_ == 2 ? "_AQR_" : "_ATR_"));
    // In a table the order applies to the side that holds the attributes: the rows or the columns,
    // depending on the orientation.
    int32_t m = kind_ == 2 ? (e_.RowsAreAttributes() != 0 ? e_.RowCount() : e_.ColumnCount())
                           : e_.AttributeCount();
    m = std::min(m, 500);
    for (int32_t k = 1; k <= m; ++k) {
      int32_t value = 0;
      if (task_.LastReadOk() && WholeInt(CurrentFieldStr(task_, "C" + std::to_string(k)), value)) {
        order_[size_t(k)] = value;
      }
    }
  }

  // Numbers outside the 500 stored entries map to themselves.
  int32_t OrderOf(int32_t k) const { return k >= 1 && k <= 500 ? order_[size_t(k)] : k; }

  // The attribute text of record `record` (from 1) of `table`, then (kind 2) two bytes 0
  // or the vertical offset.
  void AttributeText(TableRow& row, const std::string& table, bool rich) {
    // The RTFTEXT column is consulted only when the table has a .TXB file beside it. The byte sent
    // first tells the reader which form follows: 1 for rich text, 0 for plain.
    std::string r = rich ? row.Str("RTFTEXT") : std::string();
    if (!r.empty()) {
      out_.AppendByte(1);
      // RTFTEXT holds the number of the text inside the .TXB file; anything that is not a whole
      // number raises.
      out_.AppendTxbText(core::StripExtension(table) + ".TXB", IntegerValue(r));
      int32_t v = 0;
      if (kind_ != 2 && !WholeInt(row.Str("VOFFSET"), v)) v = 0;
      out_.AppendInt16HighFirst(kind_ == 2 ? 0 : v);
      return;
    }
    // A plain text is followed by no offset, unlike a rich one.
    out_.AppendByte(0);
    std::u16string text = row.Wide("TEXTE");
    if (text.empty()) text = row.Wide("ATTRIBUTS");
    out_.AppendWideString(text);
  }

  // Four strings go out for each attribute, empty ones included, because no count tells the reader
  // how many to expect.
  void HelpTexts(const TableRow& row) {
    for (const char* column : {"AIDE", "AIDE2", "AIDE3", "AIDE4"}) {
      out_.AppendWideString(row.Wide(column));
    }
  }

  void WriteAttributes(const std::string& t0) {
    const bool t0_rich = core::DataFileThere(core::StripExtension(t0) + ".TXB");
    TableRow row;
    if (kind_ == 2) {
      const int32_t first_rows = e_.RowCount();
      const int32_t rows = first_rows + e_.ColumnCount();
      const bool rows_are_attributes = e_.RowsAreAttributes() != 0;
      const std::string ordered = Table("_ATQ_");
      // Rows come first, then columns. With 3 rows as attributes and 2 columns, k = 1 to 3 read
      // the _ATQ_ table through OrderOf, and k = 4 and 5 read records 1 and 2 of the _AT_ table.
      // In the other orientation the two tables change places, and the design order applies to the
      // columns.
      for (int32_t k = 1; k <= rows; ++k) {
        std::string table;
        int32_t record;
        if (k <= first_rows) {
          table = rows_are_attributes ? ordered : t0;
          record = rows_are_attributes ? OrderOf(k) : k;
        } else {
          table = rows_are_attributes ? t0 : ordered;
          record = rows_are_attributes ? k - first_rows : OrderOf(k - first_rows);
        }
        const bool rich =
            table == t0 ? t0_rich : core::DataFileThere(core::StripExtension(table) + ".TXB");
        // Record numbers count from 1 here, while Read counts from 0.
        row.Read(table, record - 1);
        AttributeText(row, table, rich);
        HelpTexts(row);
      }
      return;
    }
    const int32_t rows = e_.AttributeCount();
    // Among the single-list kinds, kind 0 alone shows rich texts; the others send plain text even
    // when a .TXB file exists.
    const bool rich = t0_rich && kind_ == 0;
    for (int32_t k = 1; k <= rows; ++k) {
      const bool reverse = e_.ReverseNumbering() != 0;
      // Reverse numbering takes precedence over the design order: of 5 attributes, the first one
      // sent is record 5, read at index 4.
      row.Read(t0, (reverse ? rows - k + 1 : OrderOf(k)) - 1);
      AttributeText(row, t0, rich);
      // The terminal reads the hierarchy texts of every block that has one.
      if (e_.Classes() != 0) {
        out_.AppendWideString(row.Wide("CLASSE"));
        out_.AppendWideString(row.Wide("COULEUR"));
      }
      HelpTexts(row);
    }
  }

  PageSenderHost& task_;
  PageMessageWriter& out_;
  int16_t page_;
  int element_;
  // A view into CurrentPage, not a copy: the attribute count that Write corrects changes the page
  // itself.
  core::CataBlockView e_;
  uint8_t kind_;
  // Indexed by attribute number from 1 to 500, which is why it has 501 places; place 0 is unused.
  std::array<int32_t, 501> order_{};
};

}  // namespace

// Each block gets a writer of its own, so the order read for one block cannot carry over to the
// next.
void WriteCataBlocks(PageSenderHost& task, int16_t page) {
  const int count = task.CurrentPage().Count(PageArray::CataBlocks);
  task.Message().AppendByte(uint8_t(count));
  for (int e = 1; e <= count; ++e) CataBlockWriter(task, page, e).Write();
}

// Sends the list that PrepareChoiceList left in SendState, so that call must have been made for
// the same page. After the settings come the choices, the product codes and one set of stored
// answers per product.
void WriteCataAttributes(PageSenderHost& task, int16_t page) {
  PageMessageWriter& out = task.Message();
  core::pagerec& p = task.CurrentPage();
  const int count = p.Count(PageArray::CataAttributes);
  out.AppendByte(uint8_t(count));
  if (count == 0) return;
  core::ConstCataAttributesView e = std::as_const(p).CataAttributes();
  const PanelChoiceList& list = task.Fields().SendState.PanelChoices;
  out.AppendInt16HighFirst(list.Count);
  // Several numbers travel as a half and a remainder: 7 is sent as 3 and 1, and read back as 2 * 3
  // + 1.
  out.AppendByte(e.AttributeCount() / 2);
  out.AppendByte(e.AttributeCount() % 2);
  out.AppendByte(uint8_t(e.GridRow() + 1));
  out.AppendByte(e.Option2() / 2);
  out.AppendByte(e.Option2() % 2);
  out.AppendByte(e.FirstScreen());
  const bool classes = e.Classes() != 0;
  if (classes) {
    out.AppendByte(1);
    out.AppendBool(e.AsCheckTree() != 0);
    out.AppendByte(e.Option3());
    out.AppendByte(e.ChoiceCount() / 2);
  } else {
    out.AppendByte(0);
  }
  // A recorded identification list uses two-byte answers whatever the page says. The same value
  // decides further down how stored answers are read.
  uint8_t mode = e.TwoByteAnswers();
  if (task.IsIdentificationTask() && e.NotRecorded() == 0) mode = 1;
  out.AppendByte(mode);
  for (int c = 1; c <= 10; ++c) out.AppendByte(e.ColumnSize(c));
  // Sends exactly as many strings as were announced, with an empty one where a text or class is
  // absent, so the reader never loses its place.
  for (int32_t k = 1; k <= list.Count; ++k) {
    const size_t at = size_t(k - 1);
    out.AppendWideString(at < list.Texts.size() ? list.Texts[at] : std::u16string());
    if (classes)
      out.AppendWideString(at < list.Classes.size() ? list.Classes[at] : std::u16string());
  }
  // Stays at 1 for a list without products, so the answer loop below still writes one answer set,
  // although the product count sent is 0.
  int32_t products = 1;
  if (e.ProductCount() != 0) {
    const uint8_t spare_count = task.SparePage().CataAttributes().ProductCount();
    products = EntryCount(task.LimitProductCount(spare_count));
    const int32_t offset = task.SelectProductColumnOffset(spare_count);
    out.AppendByte(uint8_t(products / 2));
    out.AppendByte(uint8_t(products % 2));
    out.AppendByte(e.ProductGap());
    out.AppendByte(e.RowLayout());
    // Loads the record that AppendProductCode takes its codes from, so it has to come before the
    // loop.
    task.ReadCurrentRecord(PageTableShortText(task, PageTableName(page, "_A2P_", 1)));
    for (int32_t j = 1; j <= products; ++j) AppendProductCode(task, offset + j);
  } else {
    out.AppendByte(0);
    out.AppendByte(0);
    out.AppendByte(e.ProductGap());
    out.AppendByte(e.RowLayout());
  }
  // The stored answers: a count 2h + l, then each answer as the reply carried it (two
  // bytes, high first, unless the list allowed several answers); the terminal takes one
  // byte per answer.
  const bool two_byte_answers = mode != 0;
  // An identification list is never replayed (its names change as panelists run): shown
  // again within one identification, it shows the name chosen in it.
  const int32_t chosen = task.IsIdentificationTask() ? task.Fields().IdentChoice : 0;
  for (int32_t q = 0; q < products; ++q) {
    if (!out.ReplayAnswers()) {
      // The choice goes out as a single byte, hence the limit of 255, and it is shown for the
      // first question alone. Without it the two count bytes are 0 and no answer follows.
      const bool shows_choice = q == 0 && chosen >= 1 && chosen <= std::min(list.Count, 255);
      out.AppendByte(0);
      out.AppendByte(shows_choice ? 1 : 0);
      if (shows_choice) out.AppendByte(uint8_t(chosen));
      continue;
    }
    uint8_t hl[2];
    out.ReadJournalBytes(hl, 2);
    out.AppendByte(hl[0]);
    out.AppendByte(hl[1]);
    // Count bytes 1 and 1 mean 2 * 1 + 1 = 3 answers to copy.
    const int32_t answers = 2 * hl[0] + hl[1];
    for (int32_t a = 0; a < answers; ++a) {
      // Starts at zero, so an answer byte the journal cannot supply is sent as 0.
      uint8_t answer[2] = {0, 0};
      if (two_byte_answers) {
        out.ReadJournalBytes(answer, 2);
        out.AppendByte(answer[1]);
      } else {
        out.ReadJournalBytes(answer, 1);
        out.AppendByte(answer[0]);
      }
    }
  }
}

namespace {

// A comment shown again: the length of its text (int32) and the text, as its reply gave
// them; nothing (length 0) on a first showing or from a stored reply that did not keep it.
void AppendReplayObject(PageMessageWriter& out) {
  if (!out.ReplayHolds(JournalBlockFormat::kComments)) {
    out.AppendInt32(0);
    return;
  }
  uint8_t head[4];
  out.ReadJournalBytes(head, 4);
  // A negative stored length is taken as an empty text.
  const size_t length = size_t(std::max(GetI32(head), 0));
  // What the journal still holds of it, should the block end first.
  std::vector<uint8_t> text;
  std::array<uint8_t, 4096> chunk;
  // Reads in pieces of up to 4096 bytes: a length of 10000 takes 4096, 4096 and 1808. Memory grows
  // with what arrives, not with the length claimed, and a short read ends the loop. The length
  // sent is therefore that of the bytes really held.
  while (text.size() < length) {
    const int32_t want = int32_t(std::min(length - text.size(), chunk.size()));
    const int32_t got = std::max(out.ReadJournalBytes(chunk.data(), want), 0);
    text.insert(text.end(), chunk.begin(), chunk.begin() + got);
    if (got < want) break;
  }
  out.AppendInt32(int32_t(text.size()));
  out.AppendChars(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

}  // namespace

// Works in two passes because the number of records precedes them in the message: the text inputs
// are first expanded to one record per product entry, then written together with their earlier
// answers.
void WriteProductEntryList(PageSenderHost& task) {
  struct ProductEntry {
    uint8_t code, value, page, count, options[5], length, kind;
    bool fresh;  // shown empty even when the page was answered before
  };
  std::vector<ProductEntry> list;
  const core::pagerec& p = task.CurrentPage();
  auto add = [&](const ProductEntry& entry) {
    // The reply carries an answer for every record: none may be left out.
    if (int32_t(list.size()) == kProductEntryLimit) {
      throw UnsendablePage("text inputs: more than " + std::to_string(kProductEntryLimit) +
                           " answers");
    }
    list.push_back(entry);
  };
  for (int i = 1; i <= p.Count(PageArray::CodeItems); ++i) {
    core::ConstCodeItemView e = p.CodeItems(i);
    ProductEntry base{};
    base.count = e.SizeFactor();
    base.options[0] = e.MinLength();
    base.options[1] = e.PromptShown();
    base.options[2] = e.Numeric();
    base.options[3] = e.NoKeyboardButton();
    base.options[4] = e.Password();
    base.length = e.AnswerLength();
    base.kind = e.AnswerKind();
    // The text an identification page asks for (its first input, unless numeric) is the
    // panelist's password: never shown again, so that each try starts empty.
    base.fresh = task.IsIdentificationTask() && i == 1 && e.Numeric() == 0;
    // Inputs marked 'O' have 3 added to their row value, so a stored 4 is sent as 7.
    const uint8_t raise = e.Sent() == 'O' ? 3 : 0;
    if (e.EntryCount() != 0) {
      // Taken from the untrimmed page, as for the products of the other sections.
      const uint8_t spare_count = task.SparePage().CodeItems(i).EntryCount();
      const int32_t entries = EntryCount(task.LimitProductCount(spare_count));
      task.SelectProductColumnOffset(spare_count);
      for (int32_t j = 1; j <= entries; ++j) {
        ProductEntry entry = base;
        entry.code = EntryByte(e, e.kEntryColumn, j);
        entry.value = uint8_t(EntryByte(e, e.kEntryRow, j) + raise);
        entry.page = EntryByte(e, e.kEntryPage, j);
        add(entry);
      }
    } else {
      // An input without entries still makes one record, from the values of its first entry.
      ProductEntry entry = base;
      entry.code = e.EntryColumn(1);
      entry.value = uint8_t(e.EntryRow(1) + raise);
      entry.page = e.EntryPage(1);
      add(entry);
    }
  }
  PageMessageWriter& out = task.Message();
  out.AppendInt16HighFirst(int32_t(list.size()));
  for (const ProductEntry& r : list) {
    // The sending order differs from the order of the fields: length and kind come before the
    // options, and option 1 goes ahead of option 0.
    for (uint8_t b : {r.code, r.value, r.page, r.count, r.length, r.kind}) out.AppendByte(b);
    out.AppendBool(r.options[1] != 0);
    out.AppendByte(r.options[0]);
    out.AppendBool(r.options[2] != 0);
    out.AppendBool(r.options[3] != 0);
    out.AppendBool(r.options[4] != 0);
    // A byte of the earlier answer, or the default in its place (its journal byte passed).
    auto replayed = [&](uint8_t default_byte) {
      // A fresh input still uses up its stored byte, since leaving it unread would shift the
      // answers of the inputs after it.
      if (!r.fresh) return out.AppendReplayByte(default_byte);
      out.SkipReplayByte();
      out.AppendByte(default_byte);
    };
    if (r.kind < 2) replayed(0);
    // The field's size is capped at 255 characters: 4 times 12 gives 48, while 10 times 30 gives
    // 255 instead of 300. Kind 0 then sends one byte per character and kind 1 two, so 48
    // characters take 48 or 96 bytes after the leading byte.
    const int32_t characters = std::min(255, int32_t(r.count) * r.length);
    if (r.kind >= 2) {
      // From kind 2 on the answer has no fixed size; it is sent as a length followed by that many
      // bytes.
      AppendReplayObject(out);
    } else if (r.kind == 0) {
      for (int32_t c = 0; c < characters; ++c) replayed(' ');
    } else if (r.kind == 1) {
      for (int32_t c = 0; c < characters; ++c) {
        replayed(0);
        replayed(0);
      }
    }
  }
}

namespace {

// The name of the panelist chosen so far on the identification page.
std::u16string ChosenPanelistName(PageSenderHost& task) {
  // Turns the choice number into a panel position through the prepared list, then reads the name
  // at that position. No choice, a choice outside the list or a panel that has become too short
  // gives an empty name.
  const PanelChoiceList& list = task.Fields().SendState.PanelChoices;
  const int32_t choice = task.Fields().IdentChoice;
  if (choice < 1 || size_t(choice) > list.Positions.size()) return {};
  const int32_t position = list.Positions[size_t(choice - 1)];
  const std::string panel = task.MainSessionRecord().PanelTableName();
  if (core::CountTableRecords(panel) < position) return {};
  std::u16string name = core::ReadTableFieldWide(panel, "UNICODENAME", position - 1, false);
  if (name.empty()) {
    std::array<uint8_t, 31> array{};
    core::ReadTableColumnByNumber(panel, 2, array, 30, 1, position - 1, false);
    name = ColumnText(array);
  }
  // Cuts the name to 30 UTF-16 units, whichever column it came from.
  return name.substr(0, 30);
}

}  // namespace

// Sends one text per label, taken from the first source that applies: the panelist, the
// identification order, a cell of another table, or the page's own text. An earlier test hides the
// later ones, so their order matters.
void WriteLabelItems(PageSenderHost& task, int16_t page) {
  PageMessageWriter& out = task.Message();
  core::pagerec& p = task.CurrentPage();
  const int count = p.Count(PageArray::LabelItems);
  out.AppendByte(uint8_t(count));
  for (int i = 1; i <= count; ++i) {
    core::LabelItemView e = p.LabelItems(i);
    int32_t entries = 1;
    if (e.EntryCount() != 0) {
      // The limit is worked out from the untrimmed entry count and stored back into CurrentPage,
      // so the page agrees with the placements sent.
      entries =
          LimitedEntries(task, task.SparePage().LabelItems(i).EntryCount(), e.DropLast() != 0);
      e.SetEntryCount(uint8_t(entries));
    }
    AppendPlacements(out, e, entries, e.kEntryColumn);
    std::u16string text;
    if (e.PanelistLabel() != 0) {
      // During identification the label shows the name chosen so far; in a main task it shows the
      // run's order number, counted from 1.
      text = task.IsIdentificationTask() ? ChosenPanelistName(task)
                                         : RightAligned3(task.Fields().OrderIndex + 1);
    } else if (e.SelectionIndex() == 1) {
      text = RightAligned3(task.Fields().IdentOrder + 1);
    } else if (e.TableText() != 0) {
      // The text is found indirectly: one page table gives the name of the table to read and
      // another the name of its column.
      std::string table =
          core::TrimShortStr(PageTableShortText(task, PageTableName(page, "_SYF_", i)));
      std::string column =
          core::TrimShortStr(PageTableShortText(task, PageTableName(page, "_SYC_", i)));
      // If the record cannot be read the text stays empty, and it is still sent so that the label
      // keeps its place.
      if (task.ReadCurrentRecord(table)) text = CurrentFieldWide(task, column);
    } else {
      text = task.GetPageTableText(PageTableName(page, "_SY_", i));
    }
    out.AppendWideString(text);
  }
}

// Code lists carry no answers, so nothing here touches the stored reply.
void WriteCodeLists(PageSenderHost& task) {
  PageMessageWriter& out = task.Message();
  core::pagerec& p = task.CurrentPage();
  const int count = p.Count(PageArray::CodeLists);
  out.AppendByte(uint8_t(count));
  for (int i = 1; i <= count; ++i) {
    core::CodeListView e = p.CodeLists(i);
    if (e.EntryCount() != 0) {
      // The limited count is stored before the placements are written, since the next statement
      // reads it back from the page.
      e.SetEntryCount(uint8_t(
          LimitedEntries(task, task.SparePage().CodeLists(i).EntryCount(), e.DropLast() != 0)));
    }
    // A list without entries still gets one placement.
    AppendPlacements(out, e, std::max<int32_t>(1, e.EntryCount()), e.kEntryColumn);
    out.AppendByte(e.Width());
    out.AppendByte(e.Height());
    out.AppendInt32(e.PenColour());
    out.AppendInt32(e.BrushColour());
  }
}

}  // namespace vorn::session
