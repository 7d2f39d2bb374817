// The first half of a reply's answers: scales, scale cells, the scale block (profiles,
// time-intensity recordings and napping sheets) and the discrimination tests.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/convert.h"
#include "core/log.h"
#include "core/state.h"
#include "core/tables.h"
#include "core/txfilestream.h"
#include "platform/bytes.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "session/checkpoint.h"
#include "session/pagecontent.h"
#include "session/productrule.h"
#include "session/recording_internal.h"

namespace vorn::session {
namespace recording {

using core::kMissingValue;
using core::kMissingValueText;

std::string PagePrefix(int32_t page) {
  return "P" + std::to_string(page);
}

// Page 3, family "_EC_" and element 2 give "P3_EC_2"; the family brings its own underscores.
std::string ElementName(int32_t page, std::string_view family, int32_t element) {
  return PagePrefix(page) + std::string(family) + std::to_string(element);
}

std::string F(double x) {
  return core::FloatToStrWidth(4, 2, x);
}

// Stores the text through the host, then reports the column to the reply cursor. A direct call to
// PutResultText would leave the column out of that count.
int32_t Recorder::Column(const std::string& name, std::string_view text) {
  const int32_t column = host_.PutResultText(name, text);
  reply_.CountAnswerColumn(name, column);
  return column;
}

int32_t Recorder::WideColumn(const std::string& name, std::u16string_view text) {
  const int32_t column = host_.PutResultWide(name, text);
  reply_.CountAnswerColumn(name, column);
  return column;
}

void Recorder::Variable(const std::string& name, double value) {
  host_.SetVariable(name, value);
}

void Recorder::ColumnAndSlot(const std::string& name, std::string_view text, double value) {
  int32_t column = Column(name, text);
  // The number goes to a value slot only for columns 1 to 5000; for a column outside that range
  // the text is still handed over.
  if (column >= 1 && column <= 5000) host_.SetValueSlot(column, value);
}

void Recorder::ColumnAndVariable(const std::string& name, std::string_view text, double value) {
  Column(name, text);
  Variable(name, value);
}

void Recorder::AddToSet(const std::string& name, int32_t n) {
  Column(name, core::AddToAnswerSet(host_.ResultField(name), n));
}

std::string Recorder::PageTableName(std::string_view family, int32_t element) {
  std::u16string text = host_.GetPageTableText(ElementName(page_, family, element));
  return core::TrimShortStr(platform::Utf16ToCp1252(text).substr(0, 255));
}

// Replaces the host's current record. DesignText, DesignProduct and DesignInt read whichever
// record was loaded last, so a caller that needs an earlier table again must reload it.
bool Recorder::ReadDesignTable(std::string_view family, int32_t element) {
  return host_.ReadCurrentRecord(PageTableName(family, element));
}

std::string Recorder::DesignText(const std::string& column) {
  std::string text;
  core::GetRecordFieldStr(host_.CurrentTableHeader(), host_.CurrentTableRecord(), column, text);
  return text;
}

int32_t Recorder::SentProductCount(uint8_t stored) {
  return stored == 0 ? 0 : uint8_t(host_.LimitProductCount(stored));
}

// No block offset is applied here; a caller that needs one adds it to k first. An empty or
// non-numeric column gives 0.
int32_t Recorder::DesignProduct(int32_t k) {
  return ProductNumberFromText(DesignText(ProductColumnName('R', k, 0)));
}

// On failure value is left as it was, so callers preset what a missing or malformed column should
// mean.
bool Recorder::DesignInt(const std::string& column, int32_t& value) {
  std::string text = core::TrimShortStr(DesignText(column));
  auto parsed = core::ParseIntPrefix(text);
  if (text.empty() || parsed.error_pos != 0) return false;
  value = parsed.value;
  return true;
}

// Sets holds only when the run's block has size 0, the product count is 2 (or 1 if allowed), the
// highest R column is above 2 and none of the columns R1 to Rh names a product above 2. An early
// return can leave h and a partly filled, so holds must be tested before they are used.
Recorder::TwoProducts Recorder::ResolveTwoProducts(int32_t product_count, bool count_one_too) {
  TwoProducts r;
  if (BlockSizeOf(host_.SessionRecord(), host_.Fields().Block) != 0) return r;
  if (product_count != 2 && !(count_one_too && product_count == 1)) return r;
  const core::tableheader& header = host_.CurrentTableHeader();
  for (int32_t column = 1; column <= header.Columns(); ++column) {
    std::string name = header.Name(column);
    if (name.empty() || name[0] != 'R') continue;
    // A header column named R12 raises h to 12; a name without a number after the R parses as 0
    // and changes nothing.
    r.h = std::max<int32_t>(r.h, core::ParseIntPrefix16(std::string_view(name).substr(1)).value);
  }
  if (r.h <= 2) return r;
  for (int32_t k = 1; k <= r.h; ++k) {
    int32_t product = DesignProduct(k);
    if (product > 2) return r;
    if (product == 1) ++r.a;
  }
  r.holds = true;
  return r;
}

// Swaps the two entries when product 1 fills more than half of the columns. Columns 1, 2, 1, 1, 2
// give h = 5 and a = 3, so entry 1 becomes 2 and entry 2 becomes 1; a tie leaves k unchanged.
int32_t Recorder::TwoProductEntry(const TwoProducts& r, int32_t k) {
  if (r.a > r.h - r.a) return k == 1 ? 2 : 1;
  return k;
}

// Applies the same majority test to a value: any v other than 1 counts as the second product, so
// the result is 1 or 2 whatever comes in.
int32_t Recorder::OneProductValue(const TwoProducts& r, int32_t v) {
  if (r.a > r.h - r.a) return v == 1 ? 2 : 1;
  return v == 1 ? 1 : 2;
}

int64_t AppendToSideFile(const std::string& name,
                         std::initializer_list<std::span<const uint8_t>> parts, bool sync_folder) {
  // Made only when it is not there: the earlier panelists' answers are in it, and an
  // open that fails is told, never answered by a new, empty file.
  auto file = std::make_unique<core::txfilestream>(name, core::kOpenReadWriteOrCreate);
  // The offset of the first part, taken before writing. The parts follow it without a gap, so this
  // single number finds the whole record again.
  const int64_t position = file->Seek(0, core::SeekOrigin::kEnd);
  for (std::span<const uint8_t> part : parts) {
    // An empty span may have a null data pointer and adds nothing to the file.
    if (part.empty()) continue;
    if (file->Write(part.data(), int32_t(part.size())) != int32_t(part.size())) {
      throw VornError(Utf8Text{"Cannot write the answers of " + core::ShownPath(file->Path()) +
                               ": " + file->WriteError()});
    }
  }
  FaultPoint("sidefile.written");
  // The contents are flushed before the position is returned; otherwise a result column could
  // point at bytes that a power loss removes.
  if (!file->Sync()) {
    throw VornError(Utf8Text{"Cannot write the answers of " + core::ShownPath(file->Path()) +
                             " to the disk: " + file->WriteError()});
  }
  FaultPoint("sidefile.appended");
  if (sync_folder) {
    std::string why;
    // Syncing a file does not by itself guarantee that its name in the folder is on the disk, so a
    // caller can ask for the folder to be synced as well.
    if (!platform::SyncFolderOf(file->Path(), &why)) {
      throw VornError(Utf8Text{"Cannot write the answers of " + core::ShownPath(file->Path()) +
                               " to the disk: " + why});
    }
    FaultPoint("sidefile.named");
  }
  return position;
}

// Returns the earlier position when the file still holds exactly these bytes there, so recording
// the same answer again does not make the file grow. In every other case the parts are appended.
int64_t StoreInSideFile(ReplyHost& host, const std::string& name,
                        std::initializer_list<std::span<const uint8_t>> parts,
                        std::optional<int64_t> earlier) {
  if (earlier && *earlier >= 0) {
    size_t size = 0;
    for (std::span<const uint8_t> part : parts) size += part.size();
    std::vector<uint8_t> held(size);
    bool same = false;
    try {
      core::txfilestream file(name, core::kOpenRead);
      // A failed seek or a short read counts as different content and leads to an append.
      same = file.SetPosition(*earlier) &&
             (size == 0 || file.Read(held.data(), int32_t(size)) == int32_t(size));
    } catch (const EFOpenError&) {
      // A file that cannot be opened for reading holds no reusable copy; the append below then
      // creates it or reports the failure.
      same = false;
    }
    // The bytes read back are one block, so each part is compared with its own slice, which begins
    // where the previous part ended.
    for (auto at = held.begin(); std::span<const uint8_t> part : parts) {
      same = same && std::equal(part.begin(), part.end(), at);
      at += std::ptrdiff_t(part.size());
    }
    if (same) return *earlier;
  }
  return host.AppendSideFile(name, parts);
}

}  // namespace recording

namespace {

using core::kMissingValue;
using core::kMissingValueText;
using recording::F;
using recording::I;
using recording::Recorder;

// Each scale takes one reply byte, read before its kind is examined, so the cursor stays in step
// for unanswered scales too. 0 means no answer; answers count from 1, hence the v - 1 in the
// formulas.
void RecordScales(Recorder& r) {
  const core::pagerec& page = r.Host().CurrentPage();
  for (int e = 1; e <= page.Count(core::PageArray::ScaleItems); ++e) {
    core::ConstScaleItemView s = page.ScaleItems(e);
    uint8_t v = r.Reply().ReadReplyByte();
    std::string name = recording::ElementName(r.Page(), "_EC_", e);
    if (v == 0) {
      r.ColumnAndVariable(name, kMissingValueText, kMissingValue);
      continue;
    }
    const double low = s.LowerLimit(), high = s.UpperLimit();
    const int32_t categories = s.CategoryCount();
    double x;
    std::string text;
    if (s.Discrete() == 0 && s.ScaleKind() != 5) {
      // The answer runs from 1 to 101 over the line: with limits 0 and 10, v = 51 gives 5.00.
      x = low + (high - low) * (v - 1) / 100.0;
      text = F(x);
    } else if (s.Spread() != 0 && categories > 1) {
      // The categories are spread evenly between the limits: 5 categories over 0 to 10 turn v = 3
      // into 5.00. More than one category is required because the divisor is the number of steps.
      x = low + (high - low) * (v - 1) / double(categories - 1);
      text = F(x);
    } else {
      // Categories count up by one from the lower limit: low = 1 and v = 3 give 3. The text drops
      // any fraction, while the variable keeps x as computed.
      x = low + v - 1;
      text = I(int64_t(x));
    }
    r.ColumnAndVariable(name, text, x);
  }
}

void RecordScaleCells(Recorder& r) {
  const core::pagerec& page = r.Host().CurrentPage();
  for (int e = 1; e <= page.Count(core::PageArray::ScaleCells); ++e) {
    core::ConstScaleCellView s = page.ScaleCells(e);
    uint8_t v = r.Reply().ReadReplyByte();
    std::string name = recording::ElementName(r.Page(), "_EV_", e);
    if (v == 0) {
      r.ColumnAndVariable(name, kMissingValueText, kMissingValue);
      continue;
    }
    const double low = s.LowerLimit(), high = s.UpperLimit();
    const int32_t categories = s.CategoryCount();
    // The column and the variable receive different numbers: the column counts down from the upper
    // limit in hundredths, the variable up from the lower limit in category steps. With limits 0
    // and 10, 5 categories and v = 3, the column gets 9.80 and the variable 5.
    r.Column(name, F(high - (high - low) * (v - 1) / 100.0));
    // One category leaves no step to count in.
    r.Variable(name, categories > 1 ? low + (high - low) * (v - 1) / double(categories - 1)
                                    : kMissingValue);
  }
}

// ---- Scale block ----

// The settings of one attribute of the block.
struct AttributeScale {
  core::ScaleTypeCode type{};
  int32_t lower = 0;
  int32_t upper = 0;
  int32_t categories = 0;
  uint8_t spread = 0;
  // Stays empty when neither the attribute table nor the block gives a default; an unanswered
  // rating then gets the missing-value text.
  std::optional<int32_t> default_answer;
  int32_t number = 0;  // N: the attribute's number in the column names
};

// For these types the reply byte is a category number counted from 1; other types, numeric entry
// apart, send a position from 1 to 101. Both the ratings and the recordings choose their
// conversion by this test.
bool WholeSteps(core::ScaleTypeCode type) {
  using enum core::ScaleTypeCode;
  return type == kButtons || type == kBoxRow || type == core::TimeIntensityType(kButtons);
}

// One field of a record of the attribute table (a counted string).
std::string AttributeField(const std::string& table, std::string_view column, int32_t record) {
  // Room for the length byte and 255 characters. Zeroed, it reads as an empty string if nothing is
  // stored in it.
  std::array<uint8_t, 256> field{};
  core::ReadTableColumn(table, column, field, record, 1, false);
  return core::CountedText(field);
}

// Record fills the shared fields before any answer is read: product count and offset, tables,
// sample count, then the attribute records that Settings depends on. The block view is writable,
// and changes made through it alter the host's current page, which later readers see.
class ScaleBlockRecorder {
 public:
  explicit ScaleBlockRecorder(Recorder& r)
      : r_(r), host_(r.Host()), block_(host_.CurrentPage().ScaleBlock()) {}

  void Record() {
    // The rule must see the stored count, not one already cut. With a largest block of 8 and a
    // current block of 5, a stored 8 gives 5 products taken from the block's own columns, whereas
    // 5 would pass as within the limit and get offset 0.
    const int32_t stored_products = host_.SparePage().ScaleBlock().ProductCount();
    products_ = EntryCount(host_.LimitProductCount(stored_products));
    offset_ = host_.SelectProductColumnOffset(stored_products);
    const bool napping = block_.BlockKind() == 10;
    // A napping sheet is answered by its coordinates whatever its type byte.
    const bool ti = !napping && core::IsTimeIntensity(core::ScaleTypeCode{block_.ScaleType()});
    product_family_ = ti ? "_TMP_" : "_MP_";
    // Loads the record from which Product reads its R columns.
    r_.ReadDesignTable(product_family_, 1);
    attribute_table_ = r_.PageTableName(ti ? "_TMA_" : "_MA_", 1);

    // Four bytes stand before the first answer. No column takes them, but skipping the reads would
    // shift every later answer.
    for (int i = 0; i < 4; ++i) r_.Reply().ReadReplyByte();

    const core::ConstTimeIntensityBlockView tib = host_.CurrentPage().TimeIntensityBlock();
    if (ti) samples_ = SampleCount(tib.DefaultDuration(), tib.Start(), tib.SamplingInterval());
    if (napping) {
      // Both settings are switched off before SelectAttributes runs, so a napping sheet takes its
      // attributes as records 0, 1 and so on.
      block_.SetAttributeSelection(0);
      block_.SetRankOrder(0);
    }
    SelectAttributes();

    // Indexed by j from 1, so slot 0 is unused. RecordNappingExtras reads it to tell a placed
    // product from an untouched one.
    answered_.assign(size_t(std::max(products_, 0)) + 1, false);
    // The reply holds all attributes of one product before those of the next, so the two loops
    // cannot be exchanged.
    for (int32_t j = 1; j <= products_; ++j) {
      const int32_t p = Product(j);
      for (int32_t a = 1; a <= attributes_; ++a) {
        AttributeScale scale = Settings(a);
        if (ti) {
          RecordRecording(p, a, scale);
        } else {
          RecordRated(j, p, scale);
        }
      }
    }
    if (napping) RecordNappingExtras();
  }

 private:
  // Gives 0 when there is no design record. The answer bytes must still be consumed for such a
  // product, though no rating or recording column is written for it.
  int32_t Product(int32_t j) { return r_.RecordFlag() ? r_.DesignProduct(j + offset_) : 0; }

  // The attribute records r(a) (0-based) and the attribute count A.
  void SelectAttributes() {
    attributes_ = block_.AttributeCount();
    selection_ = block_.AttributeSelection() != 0;
    rank_order_ = block_.RankOrder() != 0;
    records_.clear();
    if (selection_) {
      std::array<uint8_t, 250> groups{};
      for (int c = 1; c <= 250; ++c) groups[size_t(c - 1)] = block_.ColumnTable(c);
      int32_t total = 0;
      // The order index is passed one higher, as decimal text: index 0 is looked up as "1".
      core::CollectJudgeRecords(attribute_table_, host_.Fields().JudgeCode,
                                std::to_string(int64_t(host_.Fields().OrderIndex) + 1), groups,
                                records_, total);
      // The page keeps the attribute count in one byte, so the total is held to 255 before it is
      // stored there.
      attributes_ = std::clamp<int32_t>(total, 0, 255);
      block_.SetAttributeCount(uint8_t(attributes_));
      return;
    }
    if (rank_order_) {
      bool flag = r_.ReadDesignTable("_MR_", 1);
      for (int32_t a = 1; a <= attributes_; ++a) {
        int32_t value = 0;
        // The C columns number attributes from 1 and records count from 0: C1 = 3 makes the first
        // attribute record 2. Without a usable column the attribute keeps its own position.
        records_.push_back(flag && r_.DesignInt("C" + I(a), value) ? value - 1 : a - 1);
      }
      // The _MR_ record has replaced the product record; without this reload Product would look
      // for its R columns in the wrong table.
      r_.ReadDesignTable(product_family_, 1);
      return;
    }
    for (int32_t a = 1; a <= attributes_; ++a) records_.push_back(a - 1);
  }

  int32_t Record(int32_t a) const {
    // A list shorter than the attribute count falls back to the attribute's own position.
    return size_t(a) <= records_.size() ? records_[size_t(a - 1)] : a - 1;
  }

  // Starts from the block's settings and lets the attribute table override them field by field.
  // Without a table the block's values stand, including its default answer.
  AttributeScale Settings(int32_t a) {
    AttributeScale s;
    if (block_.BlockKind() == 10) {
      s.type = core::ScaleTypeCode::kEndBars;
      s.lower = 0;
      // The upper limit is 150 only for the first of exactly two attributes on a sheet that is not
      // square, and only when the results flag is 1; otherwise it is 100. The limit is also
      // written to the _XM column, with the same value again for each product.
      bool wide = a == 1 && attributes_ == 2 && block_.SquareSheet() == 0 &&
                  host_.ResultsHeader().Data()[core::kResultsScaleFlagOffset] == 1;
      s.upper = wide ? 150 : 100;
      s.number = a;
      r_.Column(r_.Prefix() + "_XM" + I(a), I(s.upper));
      return s;
    }
    s.type = core::ScaleTypeCode{block_.ScaleType()};
    s.lower = block_.LowerLimit();
    s.upper = block_.UpperLimit();
    s.categories = block_.CategoryCount();
    s.spread = block_.Spread();
    const int32_t record = Record(a);
    // Under rank order the column number follows the attribute, not its place in the presentation:
    // record 2 shown first is still named with 3.
    s.number = rank_order_ ? record + 1 : a;
    if (attribute_table_.empty()) {
      if (block_.DefaultFlag() != 0) s.default_answer = block_.DefaultAnswer();
      return s;
    }
    if (selection_) {
      // An empty INDEX keeps the number already chosen, but text that is not an integer stops the
      // recording: it would leave the column without a valid number.
      std::string index = core::TrimShortStr(AttributeField(attribute_table_, "INDEX", record));
      if (!index.empty()) {
        auto parsed = core::ParseIntPrefix(index);
        if (parsed.error_pos != 0) {
          throw VornError("'" + index + "' n'est pas une valeur enti\xE8re correcte");
        }
        s.number = parsed.value;
      }
    }
    std::string scale = AttributeField(attribute_table_, "ECHELLE", record);
    // SCALE is consulted only when ECHELLE is empty.
    if (scale.empty()) scale = AttributeField(attribute_table_, "SCALE", record);
    if (!scale.empty()) {
      int32_t type = core::CodeByte(s.type);
      // The upper limit goes before the lower one here, the reverse of their order in
      // AttributeScale.
      host_.ParseSlashTriple(scale, '0', type, s.upper, s.lower, s.categories, s.spread);
      s.type = core::ScaleTypeOfNumber(type);
    }
    std::string fallback = core::TrimShortStr(AttributeField(attribute_table_, "DEFAUT", record));
    auto parsed = core::ParseIntPrefix(fallback);
    // A default that is not an integer is passed over in favour of the block's own, unlike a bad
    // INDEX, which throws.
    if (!fallback.empty() && parsed.error_pos == 0) {
      s.default_answer = parsed.value;
    } else if (block_.DefaultFlag() != 0) {
      s.default_answer = block_.DefaultAnswer();
    }
    return s;
  }

  // After the prefix, family 'P', product 3 and attribute number 2 give "_P3_A2", or "_P3_V2" when
  // the attributes were selected from the table.
  std::string AnswerColumn(int32_t p, const AttributeScale& s, char family) const {
    return r_.Prefix() + "_" + family + I(p) + (selection_ ? "_V" : "_A") + I(s.number);
  }

  // One time-intensity recording: the samples go to the ".BLB" side file, the column
  // gets the 14 bytes that find them again.
  void RecordRecording(int32_t p, int32_t a, const AttributeScale& s) {
    (void)a;
    std::span<const uint8_t> raw = r_.Reply().ReadRaw(size_t(samples_));
    // A copy, because the conversion below changes the samples while the journal needs the bytes
    // as received.
    std::vector<uint8_t> samples(raw.begin(), raw.end());
    // The journal keeps them as the terminal sent them: a page shown again shows the
    // recording, and sends it again untouched.
    r_.Reply().Journal(raw);
    if (WholeSteps(s.type)) {
      for (uint8_t& v : samples) {
        // A sample of 0 is treated as the first step.
        if (v == 0) v = 1;
        if (s.categories <= 1) {
          // With a single category only two levels remain: 1 stays and anything above it becomes
          // 101.
          if (v > 1) v = 101;
        } else if (s.upper != s.lower) {
          // A scale narrower than its samples, or reversed, gives values past a byte: the
          // sample keeps the nearest one it holds.
          const double percent = std::nearbyint((v - 1) * 100.0 / double(s.upper - s.lower) + 1);
          v = uint8_t(std::clamp(percent, 0.0, 255.0));
        }
      }
    }
    const core::ConstTimeIntensityBlockView tib = host_.CurrentPage().TimeIntensityBlock();
    uint8_t value[14] = {};
    // Numbers in the first ten bytes are stored high byte first: 300 samples become 1 and 44. The
    // last four bytes are left for the position in the side file.
    value[0] = uint8_t(samples_ >> 8);
    value[1] = uint8_t(samples_);
    value[2] = uint8_t(uint16_t(tib.SamplingInterval()) >> 8);
    value[3] = uint8_t(tib.SamplingInterval());
    value[4] = 0;
    value[5] = tib.Start();
    value[6] = uint8_t(uint16_t(s.lower) >> 8);
    value[7] = uint8_t(s.lower);
    value[8] = uint8_t(uint16_t(s.upper) >> 8);
    value[9] = uint8_t(s.upper);
    const std::string column = p > 0 ? AnswerColumn(p, s, 'T') : std::string();
    // The copy the column points to, when it describes this recording.
    std::optional<int64_t> earlier;
    if (p > 0) {
      const std::string held = host_.ResultField(column);
      const auto* bytes = reinterpret_cast<const uint8_t*>(held.data());
      // Only the first ten bytes are compared, since the position is what is being looked for. A
      // match means the same sample count, interval, start and limits; StoreInSideFile still
      // compares the samples themselves.
      if (held.size() == sizeof value && std::equal(value, value + 10, bytes)) {
        earlier = GetI32(bytes + 10);
      }
    }
    PutI32(value + 10, int32_t(recording::StoreInSideFile(
                           host_, core::StripExtension(host_.Fields().SessionFileName) + ".BLB",
                           {samples}, earlier)));
    // Written after the side file has accepted the samples, so a failed append leaves no new
    // pointer in the column.
    if (p > 0) r_.Column(column, std::string_view(reinterpret_cast<char*>(value), 14));
  }

  void RecordRated(int32_t j, int32_t p, const AttributeScale& s) {
    int32_t v = r_.Reply().ReadReplyByte();
    // A vertical box row is numbered from the other end: with 5 categories, 1 becomes 5 and 5
    // becomes 1. 0 is kept out of this because it means no answer.
    if (block_.Vertical() != 0 && s.type == core::ScaleTypeCode::kBoxRow && v != 0)
      v = s.categories - v + 1;
    bool answered = v > 0;
    double packed = 0;
    if (s.type == core::ScaleTypeCode::kNumeric) {
      // The numeric type sends a second byte even when unanswered, so it is read regardless of v.
      // Both bytes must be non-zero to count as an answer.
      uint8_t w = r_.Reply().ReadReplyByte();
      packed = core::DecodePackedValue(uint8_t(v), w);
      answered = v != 0 && w != 0;
    }
    double x = kMissingValue;
    std::string text;
    if (answered) {
      if (s.type == core::ScaleTypeCode::kNumeric) {
        x = packed;
      } else if (WholeSteps(s.type)) {
        // With limits 0 and 10 and 5 spread categories, v = 3 gives 5; without spreading, a lower
        // limit of 1 and v = 3 give 3.
        x = s.spread != 0 && s.categories > 1
                ? s.lower + double(s.upper - s.lower) * (v - 1) / double(s.categories - 1)
                : double(v + s.lower - 1);
      } else {
        x = s.lower + double(s.upper - s.lower) * (v - 1) / 100.0;
      }
      text = F(x);
      answered_[size_t(j)] = true;
    } else {
      // The default replaces only the text; the value slot still gets the missing value, so a
      // default can be told from a real answer.
      text = s.default_answer ? I(*s.default_answer) : kMissingValueText;
    }
    if (p > 0) r_.ColumnAndSlot(AnswerColumn(p, s, 'P'), text, x);
  }

  // The optional parts follow the coordinates in a fixed order: groups, ranges and texts per
  // attribute, group texts, product texts, marks. Each is read under the block setting that
  // announces it, so a wrong setting would shift all that follows.
  void RecordNappingExtras() {
    ReplyCursor& reply = r_.Reply();
    const std::string prefix = r_.Prefix();
    const int32_t groups = block_.GroupCount();
    if (groups != 0) {
      for (int32_t j = 1; j <= products_; ++j) {
        int32_t p = Product(j);
        uint8_t v = reply.ReadReplyByte();
        // A product without a group gets "0" if at least one of its coordinates was answered, and
        // the missing-value text if it was never placed.
        std::string text = v > 0                                     ? I(v)
                           : attributes_ > 0 && answered_[size_t(j)] ? "0"
                                                                     : kMissingValueText;
        if (p > 0) r_.Column(prefix + "_PG" + I(p), text);
      }
    }
    for (int32_t a = 1; a <= attributes_; ++a) {
      if (block_.AttributeRange() != 0) {
        r_.Column(prefix + "_XL" + I(a), I(reply.ReadHighFirst()));
        r_.Column(prefix + "_XH" + I(a), I(reply.ReadHighFirst()));
      }
      if (block_.AttributeTexts() != 0) {
        std::u16string text = reply.ReadWideText();
        r_.Column(prefix + "_AN" + I(a), platform::Utf16ToCp1252(text));
        r_.WideColumn(prefix + "_ANU" + I(a), text);
      }
    }
    if (block_.GroupTexts() != 0) {
      // There are at most as many group names as products, so 10 groups for 6 products bring 6
      // names.
      for (int32_t g = 1; g <= std::min(groups, products_); ++g) {
        std::u16string text = reply.ReadWideText();
        r_.WideColumn(prefix + "_GNU" + I(g), text);
        r_.Column(prefix + "_GN" + I(g), platform::Utf16ToCp1252(text));
      }
    }
    if (block_.ProductTexts() != 0) {
      for (int32_t j = 1; j <= products_; ++j) {
        int32_t p = Product(j);
        std::u16string text = reply.ReadWideText();
        r_.Column(prefix + "_PN" + I(p), platform::Utf16ToCp1252(text));
        r_.WideColumn(prefix + "_PNU" + I(p), text);
      }
    }
    // The marks written on the sheet (the plane's two axes, the middle, the text): no
    // column records them; the journal keeps them for the sheet shown again.
    for (uint8_t marks = reply.ReadReplyByte(); marks > 0; --marks) {
      // All five reads are needed although their values are dropped here: the tests' answers come
      // next in the same reply.
      reply.ReadReplyByte();
      reply.ReadReplyByte();
      reply.ReadHighFirst();
      reply.ReadHighFirst();
      reply.ReadWideText();
    }
  }

  Recorder& r_;
  ReplyHost& host_;
  core::ScaleBlockView block_;
  int32_t products_ = 0;
  int32_t offset_ = 0;
  int32_t attributes_ = 0;
  int32_t samples_ = 0;
  bool selection_ = false;
  bool rank_order_ = false;
  std::string product_family_;
  std::string attribute_table_;
  std::vector<int32_t> records_;
  std::vector<bool> answered_;
};

// ---- Tests ----

const char* TestFamily(const core::ConstTestItemView& t, bool reminder, const char* previous) {
  const core::SessionTestKind kind{t.TestKind()};
  if (core::SharesDesignTable(kind)) return reminder ? "_ANR_" : "_ANA_";
  const char* family = TestCodeFamily(kind, t.TestForm());
  // Kinds without a family of their own keep the one of the test before them.
  return *family != 0 ? family : previous;
}

void RecordTests(Recorder& r) {
  ReplyHost& host = r.Host();
  const core::pagerec& page = host.CurrentPage();
  const core::ConstTestSettingsView settings = page.TestSettings();
  const bool reminder = page.Count(core::PageArray::TestSettings) > 0 && settings.Reminder() != 0;
  // Without a settings record the first test number is 0 and no reminder applies.
  const int32_t first_test =
      page.Count(core::PageArray::TestSettings) > 0 ? settings.FirstTestNumber() : 0;
  // The family used if the first test has a kind without one of its own.
  const char* family = "_CE_";
  ReplyCursor& reply = r.Reply();
  for (int t = 1; t <= page.Count(core::PageArray::TestItems); ++t) {
    core::ConstTestItemView test = page.TestItems(t);
    family = TestFamily(test, reminder, family);
    const core::SessionTestKind kind{test.TestKind()};
    const bool shared = core::SharesDesignTable(kind);
    // Kinds that share a table read element 1 of _ANA_ for every test, even when the reminder
    // names their columns _ANR_. The others read the table of their own element.
    bool flag = shared ? r.ReadDesignTable("_ANA_", 1) : r.ReadDesignTable(family, t);
    const std::string name = recording::ElementName(r.Page(), family, t);
    const int form = test.TestForm();
    const int mode = test.AnswerMode();
    // The terminal answers by the kind it got: kinds 3 and 6 arrive as a blank and are
    // answered with the chosen samples whatever their form.
    const core::TestKindCode sent_kind = TestKindSent(kind, uint8_t(form));

    if (core::AnswersOnce(sent_kind)) {
      uint8_t v = reply.ReadReplyByte();
      // Stays empty without a design record or for an unhandled mode; the answer bytes are then
      // consumed and no column is written.
      std::optional<std::pair<std::string, double>> result;
      if (flag && form == 30) {
        if (mode == 1) {
          result = v == 1   ? std::pair{std::string("1"), 1.0}
                   : v == 0 ? std::pair{std::string("0"), 0.0}
                            : std::pair{std::string(kMissingValueText), kMissingValue};
        } else if (mode == 2) {
          int32_t expected = 0;
          r.DesignInt("E1", expected);
          // A match counts as correct whatever its number. Otherwise 0 and 1 are wrong answers and
          // anything higher is a missing one.
          result = v == expected ? std::pair{std::string("1"), 1.0}
                   : v < 2       ? std::pair{std::string("0"), 0.0}
                                 : std::pair{std::string(kMissingValueText), kMissingValue};
        } else if (mode == 3) {
          int32_t value;
          if (reminder) {
            int32_t q = r.DesignProduct(t - first_test + 1);
            // Each product takes four consecutive values: product 2 answered with 1 gives 4 * 1 +
            // 1 + 1 = 6.
            value = 4 * (q - 1) + 1 + v;
          } else {
            // In a shared table each test has its own R column: test 4 with first test 2 reads R3.
            // With its own table a test reads R1.
            int32_t q = r.DesignProduct(shared ? t - first_test + 1 : 1);
            // Each product takes two values: product 3 gives 6 for an answer of 0 and 5 for the
            // others.
            value = v == 0 ? 2 * q : 2 * q - 1;
          }
          // 99 discards the value computed above. The variable becomes -1 here, not the missing
          // value used by the other modes.
          result = v == 99 ? std::pair{std::string(kMissingValueText), -1.0}
                           : std::pair{I(value), double(value)};
        }
      } else if (flag) {
        const int32_t x = r.DesignProduct(1), y = r.DesignProduct(2);
        // This family records four outcomes, with the variable running opposite to the text: equal
        // products give "1" or "2" (4 or 3), different products "3" or "4" (2 or 1), the answer 1
        // coming first in each pair.
        if (std::string_view(family) == "_SD_") {
          if (v > 1) {
            result = std::pair{std::string(kMissingValueText), kMissingValue};
          } else if (x == y) {
            result = v == 1 ? std::pair{std::string("1"), 4.0} : std::pair{std::string("2"), 3.0};
          } else {
            result = v == 1 ? std::pair{std::string("3"), 2.0} : std::pair{std::string("4"), 1.0};
          }
        } else if ((v == 1 && x == y) || (v == 0 && x != y)) {
          // An answer of 1 is right when both products are equal, and 0 when they differ.
          result = std::pair{std::string("1"), 1.0};
        } else {
          result = v < 2 ? std::pair{std::string("0"), 0.0}
                         : std::pair{std::string(kMissingValueText), kMissingValue};
        }
      }
      if (result) r.ColumnAndVariable(name, result->first, result->second);
      // A second byte belongs to each such answer; it must be consumed to reach the next test.
      reply.ReadReplyByte();
      continue;
    }

    // A choice among S samples: the count and the chosen positions (not journaled).
    const int32_t samples = test.SampleCount();
    const uint8_t c = reply.ReadReplyByte();
    std::span<const uint8_t> positions = reply.ReadRaw(c);
    // Indexed by sample position from 1; slot 0 is unused. Positions outside 1 to the sample count
    // are ignored.
    std::vector<uint8_t> chosen(size_t(samples) + 1, 0);
    for (uint8_t s : positions) {
      if (s >= 1 && s <= samples) ++chosen[s];
    }
    if (mode == 1 && flag) {
      // Counts the samples of each product, then takes away the chosen ones; a product left at 0
      // had all its samples picked. With products 1, 1, 2, choosing position 3 empties product 2
      // and succeeds, while choosing position 1 leaves one of each and fails.
      std::map<int32_t, int32_t> count;
      int32_t largest = 0;
      for (int32_t i = 1; i <= samples; ++i) {
        int32_t q = r.DesignProduct(i);
        ++count[q];
        largest = std::max(largest, q);
      }
      for (int32_t i = 1; i <= samples; ++i) count[r.DesignProduct(i)] -= chosen[size_t(i)];
      bool success = false;
      if (samples == 2) {
        // With two different products any single choice empties one of them, so only product 1
        // decides.
        success = count[1] == 0;
      } else {
        for (int32_t k = 1; k <= largest && !success; ++k) success = count[k] == 0;
      }
      // The duo-trio result is the opposite of the test above. Both duo-trio kinds also demand at
      // least one choice, so an unanswered test cannot succeed.
      if (kind == core::SessionTestKind::kDuoTrio) success = !success && c > 0;
      if (kind == core::SessionTestKind::kDuoTrioMatch) success = success && c > 0;
      if (success) {
        r.ColumnAndVariable(name, "1", 1.0);
      } else if (c == 0) {
        r.ColumnAndVariable(name, kMissingValueText, kMissingValue);
      } else if (kind == core::SessionTestKind::kPairedTwo) {
        r.ColumnAndVariable(name, "2", 2.0);
      } else {
        r.ColumnAndVariable(name, "0", 0.0);
      }
    } else if (mode == 2) {
      const std::string prefix = r.Prefix() + "_C";
      if (flag) {
        // Follows the order of choosing: in test 2 the first choice goes to the column ending in
        // _C1_2, the second to _C2_2.
        for (size_t i = 0; i < positions.size(); ++i) {
          const std::string column = prefix + I(int64_t(i) + 1) + "_" + I(t);
          uint8_t s = positions[i];
          if (s < 1 || s > samples) {
            r.ColumnAndVariable(column, kMissingValueText, kMissingValue);
            continue;
          }
          std::string text = r.DesignText("R" + I(s));
          r.ColumnAndVariable(column, text, core::ParseIntPrefix(text).value);
        }
      }
      // With nothing chosen, as many columns as the form number are marked missing, whether or not
      // a design record was found.
      if (c == 0) {
        for (int i = 1; i <= form; ++i) {
          r.ColumnAndVariable(prefix + I(i) + "_" + I(t), kMissingValueText, kMissingValue);
        }
      }
    } else if (mode == 3 && flag) {
      std::map<int32_t, int32_t> expected;
      int32_t last = 0;
      for (int i = 1; i <= form; ++i) {
        last = 0;
        r.DesignInt("E" + I(i), last);
        ++expected[last];
      }
      // Expected numbers were counted up and chosen ones are counted down, so the order of
      // choosing does not matter: expecting 2 and 5 and receiving 5 and 2 leaves zeros.
      for (uint8_t s : positions) --expected[s];
      bool success = true;
      for (int32_t k = 1; k <= last; ++k) success = success && expected[k] == 0;
      if (success) {
        r.ColumnAndVariable(name, "1", 1.0);
      } else if (c == 0) {
        r.ColumnAndVariable(name, kMissingValueText, kMissingValue);
      } else {
        r.ColumnAndVariable(name, "0", 0.0);
      }
    }
    // One count per sample goes to the journal instead of the list received: choosing 2 and 4
    // among 4 samples stores 0, 1, 0, 1.
    for (int32_t i = 1; i <= samples; ++i) reply.Journal(chosen[size_t(i)]);
  }
}

}  // namespace

// The calls share one cursor and must keep the order in which the reply was written. Each step
// consumes all its bytes, answered or not, because the next one starts where it stops.
void RecordReplyResults(ReplyCursor& reply, int32_t page) {
  Recorder r(reply, page);
  RecordScales(r);
  RecordScaleCells(r);
  if (reply.Host().CurrentPage().Count(core::PageArray::ScaleBlock) > 0) {
    ScaleBlockRecorder(r).Record();
  }
  RecordTests(r);
}

}  // namespace vorn::session
