#pragma once
// What the tasks of one run share besides the session: the 1000 SETFLAG values, the
// numbers scripts hold for their objects and what their files may still take. The
// scheduler of the run owns one; a task is given it when it is made, or owns one of its
// own when it runs alone.
#include <array>
#include <cstdint>
#include <unordered_map>

#include "core/state.h"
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
  // The bytes the run's scripts may still write to their files (FWRITE, STREAMWRITE,
  // STREAMWRITEOFS, FCOPY), so that a script writing in a loop cannot fill the disk:
  // core::kDefaultScriptFileBudget, until the client starts the run with the terminal's
  // setting (StartFileBudget). ChargeScriptFileOutput takes from it.
  uint64_t FileBudgetLeft = uint64_t(core::kDefaultScriptFileBudget);

  // SETFLAG: stores for n from 1 to 1000, nothing otherwise.
  void SetFlag(int64_t n, double value) {
    if (n >= 1 && n <= kScriptFlagCount) Flags[size_t(n)] = value;
  }
  // The whole budget again: `bytes` (none when not positive).
  void StartFileBudget(int64_t bytes) { FileBudgetLeft = bytes > 0 ? uint64_t(bytes) : 0; }
};

}  // namespace vorn::script
