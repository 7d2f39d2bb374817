#pragma once
// The napping sheet's rules, without widgets: coordinates of a drop point, the groups
// a product joins, the stacking of products along one axis and the columns of groups.
// Coordinates are answer bytes: 0 not placed, else 1 (left, bottom) to 101 (right,
// top).
#include <cstdint>
#include <string>
#include <vector>

#include "link/page_state.h"

namespace vorn::mainform {

// NappingPlane: the axis shown across the sheet, the axis shown up the sheet and the
// hidden axis (1-based).
struct NappingPlaneAxes {
  int32_t x = 1, y = 2, hidden = 3;
};

// The X byte of a point dropped on the sheet itself (round(100x / W + 1), on a
// graduated sheet of two axes or more round((100x - 2000) / (W - 20) + 1)) and of a
// point dropped on an item of the sheet (round(100x / W) + 1, graduated
// round((100x - 2000) / (W - 20)) + 1); the Y byte (101 - round(100y / H), graduated
// 101 - round(100y / (H - 20))). Points on a sheet's edge bands are held to 1..101.
uint8_t NappingSheetX(int32_t x, int32_t width, bool graduated);
uint8_t NappingItemX(int32_t x, int32_t width, bool graduated);
uint8_t NappingY(int32_t y, int32_t height, bool graduated);

// FirstFreeGroup: the lowest group 1..G that no product has; -1 when none (always -1
// when G is 0). `groups` holds the products' groups (0 = none).
int32_t FirstFreeGroup(const std::vector<uint8_t>& groups, int32_t max_groups);

// NearestGroup: the group whose products' mean coordinates (axes 1..axes, at most 3)
// lie nearest `point`; the lower number on a tie; -1 when no group has products.
// `coordinates(k, a)` is product k's byte of axis a (both 1-based).
int32_t NearestGroup(const link::PageState& page, const std::vector<double>& point, int32_t axes);

// GroupsToOffer: how many group names the group-choice menu offers.
int32_t GroupsToOffer(const link::PageState& page, const std::u16string& group_caption);

// The default name of group g: the GROUP text, a blank and g.
std::u16string DefaultGroupName(const std::u16string& group_caption, int32_t group);

// StackLevel: the lowest level at which no product of `placed` (left, width, level)
// overlaps [left, left + width); one above the highest used when all are taken.
struct StackedItem {
  int32_t left = 0, width = 0, level = 0;
};
int32_t StackLevel(const std::vector<StackedItem>& placed, int32_t left, int32_t width);

// The value a coordinate byte shows on a graduated axis: (byte - 1) x (max - min) / 100
// + min.
double NappingAxisValue(uint8_t byte, int16_t minimum, int16_t maximum);

}  // namespace vorn::mainform
