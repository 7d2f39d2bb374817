#pragma once
// The codes a page carries in its page file and its page message, and the tests that group
// their values.
#include <algorithm>
#include <cstdint>
#include <initializer_list>

namespace vorn::core {

// ---- Scale types -----------------------------------------------------------------------

inline bool IsType(int type, std::initializer_list<int> types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

inline bool IsHorizontalContinuous(int type) {
  return type == 0 || type == 1 || type == 2 || type == 3 || type == 6;
}
inline bool IsVerticalContinuous(int type) {
  return type == 30 || type == 31 || type == 32 || type == 33 || type == 36;
}

inline bool IsHorizontalCaptionType(int type) {
  return !(type == 20 || (type >= 30 && type <= 40));
}

inline bool VerticalScaleType(int t) {
  return t == 20 || (t >= 30 && t <= 40) || (t >= 80 && t <= 86);
}

inline bool VerticalType(int32_t type) {
  return (type >= 30 && type <= 40) || (type >= 80 && type <= 86);
}

}  // namespace vorn::core
