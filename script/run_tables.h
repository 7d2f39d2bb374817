#pragma once
// What the tasks of one run share besides the session: the 1000 SETFLAG values and the
// numbers scripts hold for their objects. The scheduler of the run owns one; a task is
// given it when it is made, or owns one of its own when it runs alone.
#include <array>
#include <cstdint>
#include <unordered_map>

#include "script/handles.h"

namespace vorn::script {

class AutomationObject;

// Entries 1 to 1000 (entry 0 is unused).
constexpr int kScriptFlagCount = 1000;

struct RunTables {
  std::array<double, kScriptFlagCount + 1> Flags{};
  // The objects scripts hold, by number.
  HandleTable Handles;
  // The number each automation object was given, so that an object read again keeps it.
  std::unordered_map<const AutomationObject*, int32_t> AutomationNumbers;

  // SETFLAG: stores for n from 1 to 1000, nothing otherwise.
  void SetFlag(int64_t n, double value) {
    if (n >= 1 && n <= kScriptFlagCount) Flags[size_t(n)] = value;
  }
};

}  // namespace vorn::script
