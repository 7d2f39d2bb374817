/*
 * Carries the page's answer storage from one page to the next and answers questions about its
 * recordings and scales. The constructor takes over answer tables and GiveAnswerTables passes them
 * on zeroed, so the same storage serves successive pages.
 */
#include "link/page_state.h"

#include <charconv>
#include <cmath>
#include <type_traits>

#include "core/assert.h"

namespace vorn::link {

StringList PageRichText::Lines() const {
  const std::string_view b = bytes();
  return LoadStringList({reinterpret_cast<const uint8_t*>(b.data()), b.size()});
}

PageState::PageState() : PageState(PageAnswerTables{}) {}

PageState::PageState(PageAnswerTables&& answers)
    : AnswerMatrix(std::move(answers.first)),
      AnswerMatrix2(std::move(answers.second)),
      IntensityValues(std::move(answers.intensity)) {
  // Tables handed on must come zeroed: a write that went round the table's count (through
  // a pointer kept from an earlier page) would show here as an answer of this page.
  auto take = [](auto& table) {
    using Table = std::remove_reference_t<decltype(table)>;
    // Default tables have no cells, so a page that inherits none gets new zeroed ones.
    if (table.size() != Table::kCells) {
      table = Table(Table::kCells);
    } else {
      VORN_ASSERT_MSG(table.AllZero(), "an answer table handed on holds answers");
    }
  };
  take(AnswerMatrix);
  take(AnswerMatrix2);
  take(IntensityValues);
  for (int a = 0; a < kAttributeCapacity; ++a) echellem.AttributeOrder[size_t(a)] = int16_t(a + 1);
}

// The storage itself moves, so a pointer kept from this page would afterwards reach into the next
// page's answers.
void PageState::GiveAnswerTables(PageAnswerTables& to) {
  AnswerMatrix.Clear();
  AnswerMatrix2.Clear();
  IntensityValues.Clear();
  to.first = std::move(AnswerMatrix);
  to.second = std::move(AnswerMatrix2);
  to.intensity = std::move(IntensityValues);
  AnswerMatrix = {};
  AnswerMatrix2 = {};
  IntensityValues = {};
}

// Slots run attribute by attribute within a product: with 5 attributes, product 2 and attribute 3
// (both from 0) use slot 13. The outer table is not grown here, so a slot beyond it gives null.
uint8_t* PageState::TiSamples(int product, int attribute, int which) {
  auto& table = TiSampleBuffers[size_t(which & 1)];
  int attributes = echellem.AttributeCount;
  if (product < 0 || attribute < 0 || attribute >= attributes) return nullptr;
  size_t slot = size_t(product) * size_t(attributes) + size_t(attribute);
  if (slot >= table.size() || TiBufferSize <= 0) return nullptr;
  auto& buffer = table[slot];
  if (buffer.empty()) buffer.assign(size_t(TiBufferSize), 0);
  return buffer.data();
}

// Creates no buffer, so 0 can mean a recorded 0, nothing recorded or an index out of range.
uint8_t PageState::TiSample(int product, int attribute, int sample_index, int which) const {
  const auto& table = TiSampleBuffers[size_t(which & 1)];
  int attributes = echellem.AttributeCount;
  if (product < 0 || attribute < 0 || attribute >= attributes) return 0;
  size_t slot = size_t(product) * size_t(attributes) + size_t(attribute);
  if (slot >= table.size()) return 0;
  const auto& buffer = table[slot];
  return sample_index >= 0 && size_t(sample_index) < buffer.size() ? buffer[size_t(sample_index)]
                                                                   : 0;
}

int32_t TimedSampleCount(int32_t duration, int32_t start_offset, int32_t interval) {
  if (interval == 0) return 0;
  // The + 1 counts the sample at the start: 60 s at 500 ms gives 121. In the default rounding mode
  // ties go to even, so 2.5 intervals round to 2.
  double n = std::nearbyint(double(duration - start_offset) * 1000.0 / double(interval)) + 1;
  // Capped first, because converting a larger double to int32_t is undefined.
  return n <= 0 ? 0 : int32_t(std::min(n, 2147483647.0));
}

bool ProfileAttributeIsNumeric(const PageState& page, int attribute) {
  const core::ScaleTypeCode type = page.echellem.ScaleType;
  // Vertical scales arrive as their type + 30.
  bool section_numeric =
      type == core::ScaleTypeCode::kNumeric || type == core::ScaleTypeCode::kVerticalNumeric;
  if (attribute < 0 || size_t(attribute) >= page.AttributeScales.size()) return section_numeric;
  const std::string& scale = page.AttributeScales[size_t(attribute)];
  std::string_view first(scale);
  first = first.substr(0, first.find('/'));
  if (first.empty()) return section_numeric;
  const char* begin = first.data();
  const char* end = begin + first.size();
  // from_chars rejects a leading plus, so "+4/0" reads as 4 only with it skipped.
  if (*begin == '+') ++begin;
  int32_t value = 0;
  auto [ptr, ec] = std::from_chars(begin, end, value);
  // A first field that is not a whole number leaves the section's type.
  if (ec != std::errc() || ptr != end || begin == end) return section_numeric;
  // Only 4 counts here: an own field of 34 gives false, unlike a section type of 34.
  return value == 4;
}

}  // namespace vorn::link
