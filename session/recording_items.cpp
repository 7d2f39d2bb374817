// The second half of a reply's answers: round robin, rankings, check-all-that-apply
// blocks, attribute lists, text inputs, labels, yes/no items, the media byte and timed
// scales.
#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "core/convert.h"
#include "core/log.h"
#include "core/state.h"
#include "core/txfilestream.h"
#include "platform/bytes.h"
#include "platform/cp1252.h"
#include "session/productrule.h"
#include "session/recording_internal.h"

namespace vorn::session {
namespace {

using core::kMissingValue;
using core::kMissingValueText;
using core::PageArray;
using recording::F;
using recording::I;
using recording::Recorder;

// Walks one shared reply cursor through the page's elements, section by section, and writes the
// answers to result columns and variables whose names are built from page, product, item and
// element. RecordItemAnswers fixes the order of the sections; nothing in the reply marks where one
// starts, so reading a byte too many or too few shifts everything after it. That is why bytes are
// consumed even where the answer is then dropped. Sections with products read a design table
// through Recorder, which keeps only the last table's flag, so it must be read right before the
// entries it serves. Stored product counts come from the host's spare page, other settings from
// the current page.
constexpr int32_t kAttributeCodes = 500;

// Reads one byte for each pair of samples: n = 4 gives 6 pairs, whose products stand in design
// columns R1 to R12, two per pair. The column name puts the lower product number first, whatever
// order the pair was shown in.
void RecordRoundRobin(Recorder& r) {
  const core::pagerec& page = r.Host().CurrentPage();
  for (int e = 1; e <= page.Count(PageArray::RoundRobinItem); ++e) {
    const int32_t n = page.RoundRobinItem().SampleCount();
    const bool flag = r.ReadDesignTable("_CM_", e);
    for (int32_t o = 1; o <= n * (n - 1) / 2; ++o) {
      uint8_t v = r.Reply().ReadReplyByte();
      // The byte is already consumed here, so a missing design record loses the answers but keeps
      // the cursor in step.
      if (!flag) continue;
      const int32_t a = r.DesignProduct(2 * o - 1), b = r.DesignProduct(2 * o);
      std::string text = kMissingValueText;
      double x = kMissingValue;
      if (v != 2) {
        // The answer is turned to fit the name with the lower product first. For the pair (5, 2)
        // and v = 1, x becomes 0 and goes to the "_P2_P5_" column; for (2, 5) the same byte stays
        // 1.
        x = a < b ? v : 1 - v;
        text = recording::I(int64_t(x));
      }
      r.ColumnAndSlot(r.Prefix() + "_P" + I(std::min(a, b)) + "_P" + I(std::max(a, b)) + "_" + I(e),
                      text, x);
    }
  }
}

// Reads one byte per ranked entry and files it under the product number that the design record
// gives for that entry, not under the entry's position on the page.
void RecordRankings(Recorder& r) {
  ReplyHost& host = r.Host();
  const core::pagerec& page = host.CurrentPage();
  for (int e = 1; e <= page.Count(PageArray::RankItems); ++e) {
    const int32_t stored = host.SparePage().RankItems(e).ProductCount();
    const int32_t n = EntryCount(host.LimitProductCount(stored));
    // The limit may cut the number of entries, and the offset then shifts which design columns
    // they are taken from: entry k uses column "R" + (k + offset).
    const int32_t offset = host.SelectProductColumnOffset(stored);
    const bool flag = r.ReadDesignTable("_CL_", e);
    for (int32_t k = 1; k <= n; ++k) {
      uint8_t v = r.Reply().ReadReplyByte();
      if (!flag) continue;
      const int32_t p = r.DesignProduct(k + offset);
      // A 0 byte puts the missing text in the column, while the variable still receives the plain
      // 0.
      r.ColumnAndVariable(r.Prefix() + "_CL" + I(p) + "_" + I(e),
                          v == 0 ? std::string(kMissingValueText) : I(v), v);
    }
  }
}

// ---- Check-all-that-apply blocks ----

class CataRecorder {
 public:
  // Members are initialised in the order they are declared, and c_ is built from host_, so host_
  // must stay declared before c_.
  CataRecorder(Recorder& r, int e)
      : r_(r), host_(r.Host()), e_(e), c_(host_.CurrentPage().CataBlocks(e)) {}

  // Sets up the mode, the code table and the products, then for each entry empties its columns,
  // reads the item count and records that many items. matrix_ and attributes_ must be set before
  // ReadCodes, which picks its table by the one and its range by the other.
  void Record() {
    matrix_ = c_.Mode() == 2;
    attributes_ =
        matrix_ ? (c_.RowsAreAttributes() ? c_.RowCount() : c_.ColumnCount()) : c_.AttributeCount();
    // Must come before the "_AP_" table is read below: both go through the recorder's single
    // design record, and a later code table would replace the product numbers and the flag that
    // the entries rely on.
    ReadCodes();
    const int32_t stored = host_.SparePage().CataBlocks(e_).ProductCount();
    // Zero means that the sender sent the block as one without products. Then there is one entry,
    // and Name leaves the product out, so the value of p does not matter.
    with_products_ = r_.SentProductCount(uint8_t(stored)) != 0;
    stored_products_ = stored;
    int32_t entries = 1;
    offset_ = 0;
    if (with_products_) {
      entries = EntryCount(host_.LimitProductCount(stored));
      offset_ = host_.SelectProductColumnOffset(stored);
      r_.ReadDesignTable("_AP_", e_);
    }
    for (int32_t j = 1; j <= entries; ++j) {
      const int32_t p = r_.DesignProduct(j + offset_);
      // Old answers go before new ones are read, because sets are built by adding to what the
      // column holds and the matrix default is given only to empty columns.
      Clear(j, p);
      int32_t n = r_.Reply().ReadHighFirst();
      if (matrix_) {
        RecordMatrix(p, n);
      } else {
        RecordList(j, p, n);
      }
    }
  }

 private:
  // On page 2, product 7, family "_AM_", number 4 and element 1 give "P2_P7_AM_4_1", or
  // "P2_AM_4_1" without products.
  std::string Name(int32_t p, std::string_view family, int32_t number) const {
    std::string product = with_products_ ? "_P" + I(p) : "";
    return r_.Prefix() + product + std::string(family) + I(number) + "_" + I(e_);
  }
  std::string ProductName(int32_t p, std::string_view family) const {
    return r_.Prefix() + "_P" + I(p) + std::string(family) + I(e_);
  }
  std::string PlainName(std::string_view family) const {
    return r_.Prefix() + std::string(family) + I(e_);
  }
  std::string ItemName(std::string_view family, int32_t o) const {
    return r_.Prefix() + std::string(family) + I(o) + "_" + I(e_);
  }
  std::string ProductItemName(int32_t p, int32_t o) const {
    return r_.Prefix() + "_P" + I(p) + "_AT" + I(o) + "_" + I(e_);
  }

  // Fills the table that turns an attribute's position into its code. It starts as the identity,
  // so a position keeps its own number when there is no design table, no record, or no integer in
  // its "C" column.
  void ReadCodes() {
    for (int32_t a = 1; a <= kAttributeCodes; ++a) code_[size_t(a)] = a;
    if (c_.DesignTable() == 0 && c_.SecondDesignTable() == 0) return;
    bool flag = r_.ReadDesignTable(matrix_ ? "_AQR_" : "_ATR_", e_);
    // The bound stops at the smaller of the two counts, so a block with more than 500 attributes
    // cannot write past the end of code_.
    for (int32_t a = 1; a <= std::min(attributes_, kAttributeCodes); ++a) {
      int32_t value = 0;
      if (flag && r_.DesignInt("C" + I(a), value)) code_[size_t(a)] = value;
    }
  }

  // The product of entry j as the two-product resolution or the run's record gives it.
  int32_t ResolvedProduct(int32_t j, int32_t p, Recorder::TwoProducts& resolution) {
    resolution = r_.ResolveTwoProducts(stored_products_, true);
    if (!resolution.holds) return p;
    // With two stored products the resolution says which one entry j is; with a single one the
    // result is product 1, whatever the design record held.
    return stored_products_ == 2 ? Recorder::TwoProductEntry(resolution, j) : 1;
  }

  // Empties the columns of entry j and sets their variables to missing, so that a page answered
  // again with fewer items keeps nothing from the earlier answer.
  void Clear(int32_t j, int32_t p) {
    if (matrix_) {
      for (int32_t a = 1; a <= attributes_; ++a) {
        r_.Column(Name(p, "_AM_", a), "");
        r_.Variable(Name(p, "_AM_", a), kMissingValue);
      }
      return;
    }
    if (with_products_) {
      // Without a design record the product numbers are unknown. RecordList and RecordMissingItem
      // write nothing in that case either, so nothing is emptied.
      if (!r_.RecordFlag()) return;
      for (int32_t o = 1; o <= c_.AnswerSlots(); ++o) {
        Recorder::TwoProducts resolution;
        int32_t q = ResolvedProduct(j, p, resolution);
        if (stored_products_ == 1) r_.Column(ItemName("_AT", o), "");
        r_.Column(ProductItemName(q, o), "");
        // The set column is one per product rather than one per slot, so emptying it at the first
        // slot is enough.
        if (o == 1) r_.Column(ProductName(q, "_AT_"), "");
        r_.Variable(ProductItemName(q, o), kMissingValue);
        r_.Variable(ItemName("_AT", o), kMissingValue);
      }
      return;
    }
    for (int32_t o = 1; o <= c_.AnswerSlots(); ++o) {
      r_.Column(ItemName("_AT", o), "");
      if (o == 1) r_.Column(PlainName("_AT_"), "");
      r_.Variable(ItemName("_AT", o), kMissingValue);
    }
  }

  // Each item is one checked cell, numbered from 1 along the rows. Its attribute picks the column
  // and its category is added to that column's set, so an attribute can hold several categories.
  void RecordMatrix(int32_t p, int32_t n) {
    const int32_t columns = c_.ColumnCount();
    for (int32_t i = 0; i < n; ++i) {
      const int32_t v = r_.Reply().ReadHighFirst();
      // A cell that names no attribute of the block records nothing.
      if (columns == 0 || v < 1) continue;
      // With 4 columns, v = 7 gives row 6 / 4 + 1 = 2 and column 6 % 4 + 1 = 3. That is attribute
      // 2, category 3 when rows are attributes, and attribute 3, category 2 otherwise. The test
      // above keeps the divisor from being 0.
      const int32_t row = (v - 1) / columns + 1, column = (v - 1) % columns + 1;
      const int32_t attribute = c_.RowsAreAttributes() ? row : column;
      const int32_t category = c_.RowsAreAttributes() ? column : row;
      // Keeps the index inside code_, whose last entry is kAttributeCodes.
      if (attribute > kAttributeCodes) continue;
      r_.AddToSet(Name(p, "_AM_", code_[size_t(attribute)]), category);
    }
    // Runs after all cells are in, so the default reaches just those attributes whose set is still
    // empty.
    if (c_.DefaultFlag() == 0) return;
    for (int32_t a = 1; a <= attributes_; ++a) {
      if (host_.ResultField(Name(p, "_AM_", a)).empty()) {
        r_.Column(Name(p, "_AM_", a), I(c_.DefaultAnswer()));
      }
    }
  }

  // Records the checked items of one entry in the order they arrive: each gets its own numbered
  // column and also joins the set column. An empty list with a default is treated as one item, for
  // which nothing is read from the reply.
  void RecordList(int32_t j, int32_t p, int32_t n) {
    bool default_item = false;
    if (n == 0 && c_.DefaultFlag() != 0) {
      n = 1;
      default_item = true;
    }
    const bool reverse = c_.ReverseNumbering() != 0;
    const int32_t count = c_.AttributeCount();
    for (int32_t o = 1; o <= n; ++o) {
      int32_t v;
      if (default_item) {
        v = c_.DefaultAnswer();
      } else {
        // The cast makes the position 0 to 65535, never negative, so the range test below covers
        // every value before it is used as an index.
        const int32_t position = uint16_t(r_.Reply().ReadHighFirst());
        // A position outside the code table is recorded as missing.
        if (position < 1 || position > kAttributeCodes) {
          RecordMissingItem(j, p, o);
          continue;
        }
        v = code_[size_t(position)];
      }
      const bool reversed = reverse && !default_item;
      // Reverse numbering counts from the end: with 5 attributes, code 2 becomes 5 - 2 + 1 = 4. A
      // default answer is not reversed.
      const int32_t rv = reversed ? count - v + 1 : v;
      std::string t = I(rv);
      if (with_products_) {
        // The item's position has been read by now, so skipping it leaves the cursor in the right
        // place.
        if (!r_.RecordFlag()) continue;
        Recorder::TwoProducts resolution;
        int32_t q = ResolvedProduct(j, p, resolution);
        if (resolution.holds) {
          if (stored_products_ == 1) v = Recorder::OneProductValue(resolution, v);
          t = I(v);
        }
        // Clear does not empty this column when there are products; without this step the set read
        // below would start from what the column held before.
        if (stored_products_ == 1 && o == 1) r_.Column(PlainName("_AT_"), "");
        r_.Column(ItemName("_AT", o), t);
        r_.Column(ProductItemName(q, o), t);
        std::string set = host_.ResultField(PlainName("_AT_"));
        if (set.empty()) set = host_.ResultField(ProductName(q, "_AT_"));
        set = core::AddToAnswerSet(set, reversed ? count - v + 1 : v);
        r_.Column(PlainName("_AT_"), set);
        r_.Column(ProductName(q, "_AT_"), set);
        r_.Variable(ProductItemName(q, o), v);
        r_.Variable(ItemName("_AT", o), v);
        continue;
      }
      r_.Column(ItemName("_AT", o), t);
      r_.AddToSet(PlainName("_AT_"), rv);
      // The variable takes the code before reversal, while the column and the set above take the
      // reversed number.
      r_.Variable(ItemName("_AT", o), v);
    }
  }

  // Marks slot o as missing in its column and variable but leaves the set column alone, so a bad
  // position adds nothing to the set. The caller goes on with the next item, as the position
  // itself was consumed.
  void RecordMissingItem(int32_t j, int32_t p, int32_t o) {
    if (with_products_) {
      if (!r_.RecordFlag()) return;
      Recorder::TwoProducts resolution;
      int32_t q = ResolvedProduct(j, p, resolution);
      r_.Column(ProductItemName(q, o), kMissingValueText);
      r_.Variable(ProductItemName(q, o), kMissingValue);
    }
    r_.Column(ItemName("_AT", o), kMissingValueText);
    r_.Variable(ItemName("_AT", o), kMissingValue);
  }

  Recorder& r_;
  ReplyHost& host_;
  int e_;
  core::CataBlockView c_;
  bool matrix_ = false;
  bool with_products_ = false;
  // The count before the product limit is applied. The two-product resolution depends on it, so it
  // must not be replaced by the number of entries.
  int32_t stored_products_ = 0;
  int32_t attributes_ = 0;
  int32_t offset_ = 0;
  // Indexed by position from 1 to kAttributeCodes; the extra element makes room for that, and
  // index 0 is not used.
  std::array<int32_t, kAttributeCodes + 1> code_{};
};

// ---- Attribute lists ----

// The list mode the page sender wrote for the element: 0 (multiple choice) makes the
// terminal answer with one byte per checked entry, any other mode with two bytes.
uint8_t ListMode(ReplyHost& host, const core::ConstCataAttributesView& c) {
  // In an identification task a recorded list is in two-byte mode whatever its own setting; only
  // an unrecorded one follows the setting. The reader must agree with this, or it would split the
  // answers at the wrong bytes.
  if (host.IsIdentificationTask()) return c.NotRecorded() != 0 ? c.TwoByteAnswers() : 1;
  return c.TwoByteAnswers();
}

// For each entry, reads a two-part count and then the chosen codes, one or two bytes each as
// ListMode says. In an identification task the first code also becomes the host's choice.
void RecordAttributeLists(Recorder& r) {
  ReplyHost& host = r.Host();
  const core::pagerec& page = host.CurrentPage();
  const core::searec& session = host.SessionRecord();
  for (int e = 1; e <= page.Count(PageArray::CataAttributes); ++e) {
    core::ConstCataAttributesView c = page.CataAttributes();
    const int32_t stored = host.SparePage().CataAttributes().ProductCount();
    int32_t entries = 1, offset = 0, block_sum = 0;
    if (r.SentProductCount(uint8_t(stored)) != 0) {
      entries = EntryCount(host.LimitProductCount(stored));
      offset = host.SelectProductColumnOffset(stored);
      r.ReadDesignTable("_A2P_", e);
      for (int b = 1; b <= core::searec::kBlocks; ++b) block_sum += session.BlockSizes(b);
    }
    // A lone entry carries its product in the name only if a judge gets one product, or if the
    // current block has size 1 while the blocks together hold more. Block sizes 1 and 3 with the
    // first one current give a sum of 4, so the product is named.
    const bool named = entries > 1 || session.ProductsPerJudge() == 1 ||
                       (BlockSizeOf(session, host.Fields().Block) == 1 && block_sum > 1);
    const bool two_bytes = ListMode(host, c) != 0;
    const bool recorded = c.NotRecorded() == 0;
    for (int32_t j = 1; j <= entries; ++j) {
      std::string product;
      if (named) {
        Recorder::TwoProducts resolution = r.ResolveTwoProducts(stored, false);
        int32_t p = resolution.holds ? Recorder::TwoProductEntry(resolution, j)
                                     : r.DesignProduct(j + offset);
        product = "_P" + I(p);
      }
      const std::string base = r.Prefix() + product + "_A2";
      const std::string set_name = base + "_" + I(e);
      uint8_t half = r.Reply().ReadReplyByte();
      uint8_t odd = r.Reply().ReadReplyByte();
      // The count comes as a number of pairs plus a remainder: 3 and 1 give 7. Two bytes thus
      // reach beyond the 255 that one could hold.
      int32_t n = 2 * half + odd;
      bool default_item = false;
      // Done before the identification test below, so an empty list that has a default counts as a
      // choice made and does not reset IdentChoice.
      if (n == 0 && c.DefaultFlag() != 0) {
        n = 1;
        default_item = true;
      }
      // A list of names left with no name chosen takes back an earlier choice.
      if (n == 0 && j == 1 && host.IsIdentificationTask() && !host.Fields().OrcScript) {
        host.Fields().IdentChoice = 0;
      }
      // All numbered columns and the set are emptied first; otherwise a shorter answer would leave
      // old entries behind and AddToSet would add to the earlier set.
      if (recorded) {
        for (int32_t o = 1; o <= c.AttributeCount(); ++o) {
          r.Column(base + I(o) + "_" + I(e), "");
          r.Variable(base + I(o) + "_" + I(e), kMissingValue);
        }
        r.Column(set_name, "");
      }
      for (int32_t o = 1; o <= n; ++o) {
        int32_t v;
        if (default_item) {
          v = c.DefaultAnswer();
        } else if (two_bytes) {
          v = uint16_t(r.Reply().ReadHighFirst());
        } else {
          v = r.Reply().ReadReplyByte();
        }
        if (host.IsIdentificationTask() && o == 1) {
          host.Fields().IdentChoice = host.Fields().OrcScript ? 1 : v;
        }
        // Comes after the read and after the identification choice, so an unrecorded list still
        // moves the cursor and still sets the choice.
        if (!recorded) continue;
        r.ColumnAndVariable(base + I(o) + "_" + I(e), I(v), v);
        r.AddToSet(set_name, v);
      }
    }
  }
}

// ---- Text inputs ----

// Stores an object answer (its four length bytes and its stream) in the results table's
// text side file, unless one of `columns` already points to the same answer there; the
// text of the answer is the position of its copy.
std::string StoreObjectAnswer(ReplyHost& host, std::span<const uint8_t> length,
                              std::span<const uint8_t> data,
                              const std::vector<std::string>& columns) {
  // A column counts as pointing to a copy only if its whole text is one integer: "1280" does, an
  // empty text or "1280;" does not. The first such column wins.
  std::optional<int64_t> earlier;
  for (const std::string& column : columns) {
    const std::string held = host.ResultField(column);
    int64_t position = -1;
    const auto [end, error] = std::from_chars(held.data(), held.data() + held.size(), position);
    if (!held.empty() && error == std::errc() && end == held.data() + held.size()) {
      earlier = position;
      break;
    }
  }
  return I(recording::StoreInSideFile(
      host, core::StripExtension(host.Fields().SessionFileName) + ".TXB", {length, data}, earlier));
}

// Reads each answer as narrow text, wide text or an object, settles which columns it belongs to,
// and hands the first elements' text to the identification fields where they apply.
void RecordTextInputs(Recorder& r) {
  ReplyHost& host = r.Host();
  ReplyCursor& reply = r.Reply();
  const core::pagerec& page = host.CurrentPage();
  const core::searec& session = host.SessionRecord();
  for (int e = 1; e <= page.Count(PageArray::CodeItems); ++e) {
    core::ConstCodeItemView c = page.CodeItems(e);
    const int32_t stored = host.SparePage().CodeItems(e).EntryCount();
    const bool with_products = r.SentProductCount(uint8_t(stored)) != 0;
    int32_t entries = 1, offset = 0;
    if (with_products) {
      entries = EntryCount(host.LimitProductCount(stored));
      offset = host.SelectProductColumnOffset(stored);
      r.ReadDesignTable("_TP_", e);
    }
    // The width of the text field in characters, capped at 255. It serves to skip the filler after
    // a shorter text, not to cut the text.
    const int32_t m = std::min(255, c.SizeFactor() * c.AnswerLength());
    for (int32_t j = 1; j <= entries; ++j) {
      // Where the answer goes: the first of `first` the results table has, and each of
      // `also`.
      std::vector<std::string> first, also;
      if (with_products) {
        if (r.RecordFlag()) {
          Recorder::TwoProducts resolution = r.ResolveTwoProducts(stored, false);
          int32_t p = resolution.holds ? Recorder::TwoProductEntry(resolution, j)
                                       : r.DesignProduct(j + offset);
          first = {r.Prefix() + "_P" + I(p) + "_TE_" + I(e), r.Prefix() + "_TE_" + I(e)};
        }
      } else if (session.BlockSizes(2) != 0) {
        // When a second block exists, the block number is part of the name, so the same page
        // answered in different blocks does not overwrite itself.
        also = {r.Prefix() + "_B" + I(host.Fields().Block) + "_TE_" + I(e)};
      } else {
        also = {r.Prefix() + "_TE_" + I(e)};
        if (session.BlockSizes(1) != 0) also.push_back(r.Prefix() + "_B1_TE_" + I(e));
      }
      std::string t;
      std::u16string wide;
      const bool is_wide = c.AnswerKind() == 1;
      // Every kind but the two texts is answered as an object, as the terminal writes it.
      if (c.AnswerKind() >= 2) {
        std::span<const uint8_t> length = reply.ReadRaw(4);
        const int32_t l = GetI32(length.data());
        // The length is the terminal's word: it must fit what is left of the reply.
        if (l < 0 || size_t(l) > reply.Remaining()) {
          throw InvalidReply(host.TerminalNumber(), kShortReplyText);
        }
        std::span<const uint8_t> object = reply.ReadRaw(size_t(l));
        // The search for an earlier copy covers the same columns that the position may be written
        // to below, in the same order.
        std::vector<std::string> columns = first;
        columns.insert(columns.end(), also.begin(), also.end());
        t = StoreObjectAnswer(host, length, object, columns);
        // The journal keeps the object as it came: a page shown again shows it.
        reply.Journal(length);
        reply.Journal(object);
      } else if (is_wide) {
        uint8_t n = reply.ReadReplyByte();
        for (int i = 0; i < n; ++i) {
          uint8_t low = reply.ReadReplyByte();
          uint8_t high = reply.ReadReplyByte();
          char16_t ch = char16_t(high * 256 + low);
          // A carriage return becomes a semicolon and a line feed is dropped, so a line break of
          // both characters leaves a single ";". The narrow text below follows the same rule.
          if (ch == 13) {
            wide.push_back(u';');
          } else if (ch != 10) {
            wide.push_back(ch);
          }
        }
        // The terminal fills the field up to m characters: with m = 20 and n = 5, 15 characters
        // remain, which is 30 bytes here and 15 in the narrow case. They must be read for the next
        // answer to start at the right byte.
        if (m >= n + 1) {
          for (int i = 0; i < (m - n) * 2; ++i) reply.ReadReplyByte();
        }
        // The code page 1252 form feeds the identification fields below; the column itself gets
        // the wide text.
        t = platform::Utf16ToCp1252(wide);
      } else {
        uint8_t n = reply.ReadReplyByte();
        for (int i = 0; i < n; ++i) {
          uint8_t ch = reply.ReadReplyByte();
          if (ch == 13) {
            t.push_back(';');
          } else if (ch != 10 && t.size() < 255) {
            t.push_back(char(ch));
          }
        }
        if (m >= n + 1) {
          for (int i = 0; i < m - n; ++i) reply.ReadReplyByte();
        }
        t = core::TrimRightShortStr(t);
      }

      // What an identification page asks for: the order typed, or the text that the
      // panel table's name must match.
      if (c.Numeric() != 0) {
        // The typed order counts from 1 and the field from 0, so "3" is kept as 2.
        host.Fields().IdentOrder = host.Fields().OrcScript ? 1 : core::ParseIntPrefix(t).value - 1;
      } else if (e == 1) {
        host.Fields().StatusText = core::TrimShortStr(t).substr(0, 15);
      }

      // Returns the column's number, or 0 when the results table has no such column; the loop over
      // `first` relies on this to try the next name.
      auto put = [&](const std::string& name) {
        return is_wide ? r.WideColumn(name, wide) : r.Column(name, t);
      };
      for (const std::string& name : first) {
        if (put(name) != 0) break;
      }
      for (const std::string& name : also) put(name);
    }
  }
}

// ---- Labels, yes/no items, media, timed scales ----

void RecordLabels(Recorder& r) {
  ReplyHost& host = r.Host();
  const core::pagerec& page = host.CurrentPage();
  for (int e = 1; e <= page.Count(PageArray::StringLabels); ++e) {
    core::ConstStringLabelView label = page.StringLabels(e);
    uint8_t v = r.Reply().ReadReplyByte();
    const std::string name = recording::ElementName(r.Page(), "_SS_", e);
    switch (label.LabelKind()) {
      case 0:
        r.Column(name, I(v));
        break;
      case 1:
        if (label.EntryPage(1) <= 1) {
          host.Fields().PreviousPage = v;
          if (host.Fields().PreviousPage == 1) host.Fields().RepeatPage = 1;
        }
        break;
      case 2:
        host.Fields().NextPage = v;
        break;
      default:
        break;
    }
    r.Variable(name, v);
  }
}

// Bytes 0 and 1 are answers and anything higher counts as missing in the column. The variable
// keeps the byte itself, so a 2 gives the missing text and the value 2.
void RecordYesNo(Recorder& r) {
  const core::pagerec& page = r.Host().CurrentPage();
  for (int e = 1; e <= page.Count(PageArray::YesNoItems); ++e) {
    uint8_t v = r.Reply().ReadReplyByte();
    r.ColumnAndVariable(recording::ElementName(r.Page(), "_ON_", e),
                        v > 1 ? std::string(kMissingValueText) : I(v), v);
  }
}

// Reads a single byte for the whole page, even if it has no media items. Only the low four bits
// count: 0x32 selects item 2, which gets "1" while the others get "0". A number that matches no
// item leaves them all "0".
void RecordMedia(Recorder& r) {
  const uint8_t c = r.Reply().ReadByte() & 0x0F;
  r.Reply().Journal(c);
  const core::pagerec& page = r.Host().CurrentPage();
  // Which media was shown is no answer of the panelist's: not counted among the page's
  // answer columns.
  for (int m = 1; m <= page.Count(PageArray::MediaItems); ++m) {
    const std::string name = recording::ElementName(r.Page(), "_PI_", m);
    r.Host().PutResultText(name, m == c ? "1" : "0");
    r.Variable(name, m == c ? 1.0 : 0.0);
  }
}

// Reads one byte per sampling step. The number of steps is not in the reply but is worked out from
// duration, start offset and interval, so it must agree with what the terminal sent.
void RecordTimedScales(Recorder& r) {
  const core::pagerec& page = r.Host().CurrentPage();
  for (int e = 1; e <= page.Count(PageArray::TimedItems); ++e) {
    core::ConstTimedItemView t = page.TimedItems(e);
    const int32_t n = SampleCount(t.Duration(), t.StartOffset(), t.SamplingInterval());
    const double low = t.LowValue(), high = t.HighValue();
    for (int32_t o = 1; o <= n; ++o) {
      uint8_t v = r.Reply().ReadReplyByte();
      std::string text;
      if (v == 0) {
        text = kMissingValueText;
      } else if (t.ScaleKind() >= 10) {
        // Here the byte counts whole steps up from the low value: low = 1 and v = 3 give 3.
        text = I(int64_t(low) + v - 1);
      } else {
        // Bytes 1 to 101 spread evenly from low to high: with a scale of 0 to 10, v = 1 gives 0, v
        // = 51 gives 5 and v = 101 gives 10.
        text = F(low + (high - low) * (v - 1) / 100.0);
      }
      // The column gets the scaled value, the variable the raw byte.
      r.ColumnAndVariable(r.Prefix() + "_TI" + I(o) + "_" + I(e), text, v);
    }
  }
}

}  // namespace

void RecordItemAnswers(ReplyCursor& reply, int32_t page) {
  Recorder r(reply, page);
  RecordRoundRobin(r);
  RecordRankings(r);
  for (int e = 1; e <= reply.Host().CurrentPage().Count(PageArray::CataBlocks); ++e) {
    // A new recorder for each block, so that no code table, product count or offset carries over
    // from the block before.
    CataRecorder(r, e).Record();
  }
  RecordAttributeLists(r);
  RecordTextInputs(r);
  RecordLabels(r);
  RecordYesNo(r);
  RecordMedia(r);
  RecordTimedScales(r);
}

}  // namespace vorn::session
