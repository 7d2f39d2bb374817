/*
 * Counts checked cells against a block's limits, reads the intensity answer bytes as values on an
 * attribute's scale, and matches typed text to list entries. GivenIntensity ties the scale part
 * together: it gets the settings from AttributeScaleOf, passes them with both answer bytes to
 * IntensityValue and stores the result in the page, the one place here that writes to its input.
 * Rows, columns, products and attributes count from 1, and the counting functions read an index
 * outside the stored data as nothing checked.
 */
#include "mainform/page_rules.h"

#include <algorithm>
#include <type_traits>

#include "core/convert.h"
#include "platform/text.h"

namespace vorn::mainform {
namespace {

// Gives 0 for a cell outside the stored matrix, so the grid loops can run over groups times group
// size without checking how many cells a row really has.
uint8_t Cell(const link::CataBlock& block, int32_t row, int32_t column) {
  if (row < 1 || size_t(row) > block.Answers.size()) return 0;
  const auto& cells = block.Answers[size_t(row - 1)];
  return column >= 1 && size_t(column) <= cells.size() ? cells[size_t(column - 1)] : 0;
}

// Checked cells of a grid row: its group holding `column` and the grid column of
// `column` across the groups.
void GridSums(const link::CataBlock& block, int32_t row, int32_t column, int32_t& group_sum,
              int32_t& column_sum) {
  int32_t m = BlockGroupSize(block);
  int32_t n = BlockGroupCount(block);
  group_sum = column_sum = 0;
  if (m <= 0) return;
  // With groups of 4, column 6 gives first = 5 / 4 * 4 + 1 = 5, so cells 5 to 8 are its group; k =
  // 5 % 4 + 1 = 2, so cells 2, 6, 10 and so on are its grid column.
  int32_t first = (column - 1) / m * m + 1;
  for (int32_t c = first; c < first + m; ++c) group_sum += Cell(block, row, c) == 1;
  int32_t k = (column - 1) % m + 1;
  for (int32_t g = 0; g < n; ++g) column_sum += Cell(block, row, g * m + k) == 1;
}

}  // namespace

AttributeScaleSettings AttributeScaleOf(const link::PageState& page, int32_t attribute) {
  const link::ScaleBlock& e = page.echellem;
  int32_t type = core::CodeByte(e.ScaleType), categories = e.Categories;
  int32_t lower = e.Option13, upper = e.Option14;
  if (lower == 0 && upper == 0) upper = 100;
  auto at = [attribute](const auto& values) {
    using T = typename std::decay_t<decltype(values)>::value_type;
    return attribute >= 1 && size_t(attribute) <= values.size() ? values[size_t(attribute - 1)]
                                                                : T{};
  };
  uint8_t spread = 0;
  // The block's values go in as defaults and are overwritten in place by the attribute's own
  // fields. Note the order of the arguments: upper comes before lower.
  core::ParseSlashFields(at(page.AttributeScales), '0', type, upper, lower, categories, spread);
  AttributeScaleSettings scale;
  scale.ScaleType = core::ScaleTypeOfNumber(type);
  scale.Categories = categories;
  scale.Minimum = lower;
  scale.Maximum = upper;
  // Tested after the parsing, because the attribute's description can itself change the type.
  if (scale.ScaleType == core::ScaleTypeCode::kNumeric) {
    scale.Minimum = at(page.AttributeValueA);
    scale.Maximum = at(page.AttributeValueB);
  }
  return scale;
}

double IntensityValue(const AttributeScaleSettings& scale, uint8_t answer, uint8_t answer2) {
  const double span = scale.Maximum - scale.Minimum;
  if (scale.ScaleType == core::ScaleTypeCode::kNumeric)
    return core::DecodePackedValue(answer2, answer);
  if (scale.ScaleType == core::ScaleTypeCode::kButtons ||
      scale.ScaleType == core::ScaleTypeCode::kBoxRow) {
    // A single category would divide by zero below. With 5 categories on 0 to 100, answer 2 gives
    // 1 * 100 / 4 + 0 = 25.
    if (scale.Categories <= 1) return scale.Minimum;
    return (answer - 1) * span / (scale.Categories - 1) + scale.Minimum;
  }
  // Answer 1 stands for the minimum and 101 for the maximum.
  return scale.Minimum + (answer - 1) * span / 100.0;
}

std::optional<double> GivenIntensity(link::PageState& page, int32_t product, int32_t attribute) {
  if (product < 1 || product > link::kProductCapacity || attribute < 1 ||
      attribute > link::kAttributeCapacity) {
    return std::nullopt;
  }
  const AttributeScaleSettings scale = AttributeScaleOf(page, attribute);
  const uint8_t first = page.Answer1(product - 1, attribute - 1);
  const uint8_t second = page.Answer2(product - 1, attribute - 1);
  // A first byte of 0 means no answer, except on a numeric scale, where the second byte alone can
  // carry a value.
  if (first == 0 && (scale.ScaleType != core::ScaleTypeCode::kNumeric || second == 0))
    return std::nullopt;
  const double value = IntensityValue(scale, first, second);
  // Products follow one another in strides of kAttributeCapacity: product 2, attribute 3 lies at
  // kAttributeCapacity + 2. The stored copy is narrowed to float, the returned value is not.
  const size_t slot = size_t(product - 1) * link::kAttributeCapacity + size_t(attribute - 1);
  if (slot < page.IntensityValues.size()) page.IntensityValues[slot] = float(value);
  return value;
}

int32_t TypedListEntry(const std::vector<link::PageText>& items, std::u16string_view typed) {
  const std::u16string wanted = platform::Cp1252UpperCase(typed);
  // The first match wins when entries are duplicated. The typed text is not trimmed here, only the
  // entries are.
  for (size_t e = 0; e < items.size(); ++e) {
    if (platform::Cp1252UpperCase(platform::Trim(items[e].str(), platform::Blanks::kControls)) ==
        wanted) {
      return int32_t(e + 1);
    }
  }
  return 0;
}

int32_t CataRowCount(const link::CataBlock& block, int32_t row) {
  if (row < 1 || size_t(row) > block.Answers.size()) return 0;
  const auto& cells = block.Answers[size_t(row - 1)];
  return int32_t(std::count(cells.begin(), cells.end(), uint8_t(1)));
}

int32_t ListProductCount(const link::PageState& page, int32_t product) {
  if (product < 1 || size_t(product) > page.ListPresets.size()) return 0;
  const auto& entries = page.ListPresets[size_t(product - 1)];
  return int32_t(std::count(entries.begin(), entries.end(), uint8_t(1)));
}

bool CataGridMinimumsMet(const link::CataBlock& block, int32_t row) {
  int32_t m = BlockGroupSize(block);
  int32_t n = BlockGroupCount(block);
  if (m <= 0) return true;
  for (int32_t g = 0; g < n; ++g) {
    int32_t checked = 0;
    for (int32_t c = 1; c <= m; ++c) checked += Cell(block, row, g * m + c) == 1;
    if (checked < BlockMinPerRow(block)) return false;
  }
  // The second pass takes the same cell of each group, so it checks the grid columns where the
  // first checked the groups.
  for (int32_t c = 1; c <= m; ++c) {
    int32_t checked = 0;
    for (int32_t g = 0; g < n; ++g) checked += Cell(block, row, g * m + c) == 1;
    if (checked < BlockMinPerColumn(block)) return false;
  }
  return true;
}

bool CataGridLimitReached(const link::CataBlock& block, int32_t column, int32_t row) {
  int32_t group_sum = 0, column_sum = 0;
  GridSums(block, row, column, group_sum, column_sum);
  // Compares with >= because it is asked before the cell is checked: with a maximum of 2 and two
  // cells already checked, a third is refused.
  return group_sum >= BlockMaxPerRow(block) || column_sum >= BlockMaxPerColumn(block);
}

}  // namespace vorn::mainform
