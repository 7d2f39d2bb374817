#pragma once
// The task-level built-ins: their names, codes and signatures in registration order
// (the compiler matches keywords in that order), and the handlers of the generic ones
// (timing, text and numbers, dates, tables, the text file, byte streams, files and
// folders, session and questionnaire facts, flags). The session task handles its own
// codes before these.
#include <cstdint>
#include <span>

#include "script/builtin_dispatch.h"

namespace vorn::script {

// The 182 built-ins that RegisterBuiltins adds after the compiler's 24 base ones:
// 70 procedures, 78 numeric functions, 34 string functions, in that order.
std::span<const BuiltinName> TaskLevelBuiltins();

// Puts the task-level names and the generic handlers into GenericBuiltins(); the run
// time's start-up calls it. Calling it again changes nothing.
void InstallGenericBuiltins();

}  // namespace vorn::script
