#pragma once
// Shared by the files that hold the generic built-ins' handlers.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/convert.h"
#include "script/builtin_dispatch.h"
#include "script/tskdat2.h"

namespace vorn::script {

void InstallTextBuiltins(BuiltinTable<tskdat2>& table);
void InstallFileBuiltins(BuiltinTable<tskdat2>& table);
void InstallTableBuiltins(BuiltinTable<tskdat2>& table);
void InstallDialogBuiltins(BuiltinTable<tskdat2>& table);

namespace builtins {

constexpr uint8_t Procedure(int code) {
  return DispatchCode(BuiltinKind::kProcedure, int16_t(code));
}
constexpr uint8_t NumericFunction(int code) {
  return DispatchCode(BuiltinKind::kNumericFunction, int16_t(code));
}
constexpr uint8_t StringFunction(int code) {
  return DispatchCode(BuiltinKind::kStringFunction, int16_t(code));
}

// A numeric argument rounded (halves to even) into the int32 range; NaN gives 0.
inline int32_t RoundedArg(const tskdat2& task, int slot) {
  int64_t v = core::RoundToInt64(task.ArgNumbers[size_t(slot)]);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return int32_t(v);
}
inline std::string StringArg(const tskdat2& task, int slot) {
  return task.ArgStrings[size_t(slot)].Str();
}
inline void SetResult(tskdat2& task, double value) {
  task.NumAccumulator = value;
}
inline void SetResult(tskdat2& task, std::string_view text) {
  task.StrAccumulator.Set(text);
}
inline double Truth(bool b) {
  return b ? 1.0 : 0.0;
}
// The extension of a Windows file name with its dot; empty when it has none.
std::string_view WindowsFileExt(std::string_view name);

}  // namespace builtins
}  // namespace vorn::script
