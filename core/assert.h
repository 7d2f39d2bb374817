#pragma once
// Checks of what the code itself promises (a state machine moves only along its table, an
// index a caller vouched for is in range), never of outside input: a file, a message or a
// setting that is wrong is an error told to the user (docs/errors.md).
//
// VORN_ASSERT(condition) and VORN_ASSERT_MSG(condition, detail) are on in the checked
// builds (the debug, sanitizer and fuzz builds define VORN_ASSERTIONS): a condition that
// does not hold prints its file, line, text and detail (a std::string_view, evaluated only
// then) on the standard error and aborts, so that the test that got there dies at the
// fault. The release build compiles them out: the condition is type-checked but never
// evaluated, so it must have no effect of its own.
#include <string_view>

namespace vorn::core {

[[noreturn]] void AssertionFailed(const char* file, int line, const char* condition,
                                  std::string_view detail = {});

}  // namespace vorn::core

#if defined(VORN_ASSERTIONS) && VORN_ASSERTIONS
#define VORN_ASSERT(condition)            \
  (static_cast<bool>(condition) ? void(0) \
                                : ::vorn::core::AssertionFailed(__FILE__, __LINE__, #condition))
#define VORN_ASSERT_MSG(condition, detail) \
  (static_cast<bool>(condition)            \
       ? void(0)                           \
       : ::vorn::core::AssertionFailed(__FILE__, __LINE__, #condition, (detail)))
#else
#define VORN_ASSERT(condition) static_cast<void>(sizeof(static_cast<bool>(condition)))
#define VORN_ASSERT_MSG(condition, detail) static_cast<void>(sizeof(static_cast<bool>(condition)))
#endif
