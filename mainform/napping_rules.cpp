/*
 * Turns pixel positions into answer bytes from 1 to 101 and such bytes into axis values, and picks
 * groups and stacking levels. The functions keep no state and work only on what the caller passes.
 * Groups count from 1, the vectors that hold their names or members from 0.
 */
#include "mainform/napping_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorn::mainform {

namespace {

// The clamp comes before the cast, because converting a double beyond the byte's range is
// undefined.
uint8_t HeldByte(double value) {
  return uint8_t(std::clamp(std::nearbyint(value), 1.0, 101.0));
}

}  // namespace

// A graduated sheet gives up its first 20 pixels: at width 420, x = 20 gives 1 and x = 420 gives
// 101.
uint8_t NappingSheetX(int32_t x, int32_t width, bool graduated) {
  if (graduated) return HeldByte((100.0 * x - 2000) / std::max(1, width - 20) + 1);
  return HeldByte(100.0 * x / std::max(1, width) + 1);
}

// Rounds before adding 1, so halves, which go to the even number, can differ from NappingSheetX: x
// = 1 at width 200 gives 1 here and 2 there.
uint8_t NappingItemX(int32_t x, int32_t width, bool graduated) {
  if (graduated) return HeldByte(std::nearbyint((100.0 * x - 2000) / std::max(1, width - 20)) + 1);
  return HeldByte(std::nearbyint(100.0 * x / std::max(1, width)) + 1);
}

// Pixels count downwards and the answer upwards: y = 0 gives 101, y = h gives 1.
uint8_t NappingY(int32_t y, int32_t height, bool graduated) {
  const int32_t h = graduated ? height - 20 : height;
  return HeldByte(101 - std::nearbyint(100.0 * y / std::max(1, h)));
}

int32_t FirstFreeGroup(const std::vector<uint8_t>& groups, int32_t max_groups) {
  for (int32_t g = 1; g <= max_groups; ++g) {
    if (std::find(groups.begin(), groups.end(), uint8_t(g)) == groups.end()) return g;
  }
  return -1;
}

// Compares the point with the mean position of each group's products; two at 10 and 30 count as
// 20. On a tie the lower group wins, and -1 means no group has members.
int32_t NearestGroup(const link::PageState& page, const std::vector<double>& point, int32_t axes) {
  const auto& e = page.echellem;
  const int32_t n = std::min<int32_t>(e.ProductCount, int32_t(e.ProductGroup.size()));
  const int32_t used_axes = std::clamp(axes, 1, 3);
  int32_t best = -1;
  double best_distance = std::numeric_limits<double>::max();
  for (int32_t g = 1; g <= e.MaxGroups; ++g) {
    std::vector<double> sum(size_t(used_axes), 0.0);
    int32_t members = 0;
    for (int32_t k = 1; k <= n; ++k) {
      if (e.ProductGroup[size_t(k - 1)] != g) continue;
      ++members;
      for (int32_t a = 1; a <= used_axes; ++a) sum[size_t(a - 1)] += page.Answer1(k - 1, a - 1);
    }
    if (members == 0) continue;
    double distance = 0;
    // Squared distances order the groups as the real ones would, so no root is taken.
    for (int32_t a = 0; a < used_axes && size_t(a) < point.size(); ++a) {
      const double d = sum[size_t(a)] / members - point[size_t(a)];
      distance += d * d;
    }
    if (distance < best_distance) {
      best_distance = distance;
      best = g;
    }
  }
  return best;
}

std::u16string DefaultGroupName(const std::u16string& group_caption, int32_t group) {
  std::u16string name = group_caption + u" ";
  for (char c : std::to_string(group)) name += char16_t(c);
  return name;
}

int32_t GroupsToOffer(const link::PageState& page, const std::u16string& group_caption) {
  const auto& e = page.echellem;
  const int32_t m = e.MaxGroups;
  auto name = [&](int32_t g) {
    return g >= 1 && size_t(g) <= e.GroupNames.size() ? e.GroupNames[size_t(g - 1)] : u"";
  };
  auto used = [&](int32_t g) {
    return std::find(e.ProductGroup.begin(), e.ProductGroup.end(), uint8_t(g)) !=
           e.ProductGroup.end();
  };
  if (m <= 1 || name(m) != DefaultGroupName(group_caption, m)) return m;
  // Walks down to the highest group in use or renamed: with 5 groups, default names and only 1 and
  // 2 in use, it stops at 2 and offers 3.
  for (int32_t k = m - 1; k >= 1; --k) {
    if (used(k)) return k + 1;
    if (name(k) != DefaultGroupName(group_caption, k)) return k;
  }
  return 1;
}

int32_t StackLevel(const std::vector<StackedItem>& placed, int32_t left, int32_t width) {
  int32_t highest = -1;
  for (const auto& item : placed) highest = std::max(highest, item.level);
  for (int32_t level = 0; level <= highest; ++level) {
    bool taken = false;
    for (const auto& item : placed) {
      if (item.level != level) continue;
      const int32_t right = item.left + item.width;
      if ((item.left >= left && item.left < left + width) ||
          (right > left && right < left + width)) {
        taken = true;
        break;
      }
    }
    if (!taken) return level;
  }
  // Each level so far is taken, so a new one opens; with nothing placed this is level 0.
  return highest + 1;
}

// Byte 1 gives the minimum and 101 the maximum; on an axis from 0 to 10, byte 51 gives 5.
double NappingAxisValue(uint8_t byte, int16_t minimum, int16_t maximum) {
  return (byte - 1) * double(maximum - minimum) / 100 + minimum;
}

}  // namespace vorn::mainform
