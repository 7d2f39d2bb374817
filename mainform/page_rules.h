#pragma once
// Rules the page checks and the answer handlers share over the check-all-that-apply
// blocks and the attribute list.
//
// Which option byte of the message carries which limit (the message names them by
// position only), in one place:
//   block  MaxCheck   maximum checked per row (question)
//          Option1    minimum checked per row
//          Option3    grid: maximum checked per column
//          Option4    grid: minimum checked per column
//          Option5    linked boxes: maximum checked per tab sheet (0 = none)
//          a grid (Layout 2) row is FirstColumnItem groups of TableColumns cells
//   list   Option1    maximum checked per product
//          Option2    minimum checked per product
//          Option3    linked boxes: maximum checked per tab sheet (0 = none)
//   intensity section (scale block of kind 11)
//          MaxCheck   maximum of attributes with an intensity per product
//          Option8    linked boxes: maximum checked per tab sheet (0 = none)
//          Option9    minimum of attributes with an intensity per product
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "link/page_products.h"
#include "link/page_state.h"

namespace vorn::mainform {

inline int32_t BlockMaxPerRow(const link::CataBlock& b) {
  return b.MaxCheck;
}
inline int32_t BlockMinPerRow(const link::CataBlock& b) {
  return b.Option1;
}
inline int32_t BlockMaxPerColumn(const link::CataBlock& b) {
  return b.Option3;
}
inline int32_t BlockMinPerColumn(const link::CataBlock& b) {
  return b.Option4;
}
inline int32_t BlockMaxPerSheet(const link::CataBlock& b) {
  return b.Option5;
}
inline int32_t BlockGroupSize(const link::CataBlock& b) {
  return b.TableColumns;
}
inline int32_t BlockGroupCount(const link::CataBlock& b) {
  return b.FirstColumnItem;
}
inline int32_t ListMaxPerProduct(const link::ChoiceList& l) {
  return l.Option1;
}
inline int32_t ListMinPerProduct(const link::ChoiceList& l) {
  return l.Option2;
}
inline int32_t ListMaxPerSheet(const link::ChoiceList& l) {
  return l.Option3;
}
inline int32_t IntensityMaxPerProduct(const link::ScaleBlock& e) {
  return e.MaxCheck;
}
inline int32_t IntensityMaxPerSheet(const link::ScaleBlock& e) {
  return e.Option8;
}
inline int32_t IntensityMinPerProduct(const link::ScaleBlock& e) {
  return e.Option9;
}
// Hierarchies shown as tab sheets link their boxes.
inline bool BlockHasLinkedBoxes(const link::CataBlock& b) {
  return b.Hierarchy && !b.AsCheckTree;
}
inline bool ListHasLinkedBoxes(const link::ChoiceList& l) {
  return l.Hierarchy && !l.AsCheckTree;
}

// The scale settings ApplyAttributeScale gives an attribute: what an answer byte means.
struct AttributeScaleSettings {
  core::ScaleTypeCode ScaleType{};
  double Minimum = 0, Maximum = 100;
  int32_t Categories = 0;
};
// The scale an attribute of the page's scale block is answered on (ApplyAttributeScale):
// the block's type and categories, its limits (the two values that end the section; 0 to
// 100 when the message brings none), then what the attribute's own scale description
// gives as the session task reads it (type, categories, lower and upper limit). A
// numeric scale (type 4) takes its limits from the attribute's two values.
AttributeScaleSettings AttributeScaleOf(const link::PageState& page, int32_t attribute);

// The value an intensity answer stands for: type 4 the packed value of the two bytes;
// types 5 and 10 (answer - 1) x (max - min) / (categories - 1) + min; other types
// min + (answer - 1) x (max - min) / 100.
double IntensityValue(const AttributeScaleSettings& scale, uint8_t answer, uint8_t answer2);
// The intensity product p (1-based) gives attribute a (1-based) on the page (its node or
// box shows it: a page shown again shows what was given before), also kept in
// IntensityValues for the product's summary; nothing when it has none.
std::optional<double> GivenIntensity(link::PageState& page, int32_t product, int32_t attribute);

// Checked cells of row (question) `row` (1-based) of a block: the count that goes with
// its answer matrix.
int32_t CataRowCount(const link::CataBlock& block, int32_t row);
// Checked entries of product `product` (1-based) of the attribute list.
int32_t ListProductCount(const link::PageState& page, int32_t product);

// The page arithmetic of the attribute list lives with the page state.
using link::IsCataItemOnLastPage;
using link::ListPagesPerProduct;
using link::LocateCataItem;

// The entry (1-based) of an identification list that the typed text names, or 0: both
// upper-cased by the 1252 rule, the entry without its blanks at either end.
int32_t TypedListEntry(const std::vector<link::PageText>& items, std::u16string_view typed);

// A grid row holds its group and column minimums.
bool CataGridMinimumsMet(const link::CataBlock& block, int32_t row);
// Checking column `column` of grid row `row` would pass its group's or its column's
// maximum.
bool CataGridLimitReached(const link::CataBlock& block, int32_t column, int32_t row);

}  // namespace vorn::mainform
