#pragma once
// How a task reaches its built-in routines. The compiled call carries one dispatch
// byte (a procedure's code, a numeric function's code + 100, a string function's
// code + 200, modulo 256); at run time the task's ExecBuiltin looks the byte up in a
// table of handlers that the built-ins library fills once at start-up. A byte
// without a handler does nothing.
//
// Names and signatures are kept apart from the handlers: the built-ins library
// puts the task-level routines (in registration order) in GenericBuiltins().names,
// and tskdat2::RegisterBuiltins hands them to the compiler for every load.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::script {

class tskdat2;

template <class Task>
class BuiltinTable {
 public:
  using Handler = void (*)(Task& task);
  // A plain built-in reads only its argument slots (and the task's plain fields), leaves
  // its result in A or S and nothing else: it never throws, never moves pc, never
  // touches the stacks or the scheduling fields. The instruction loop calls it in
  // place, without leaving its registers.
  using PlainHandler = void (*)(Task& task) noexcept;

  void Set(uint8_t dispatch_code, Handler handler) {
    handlers_[dispatch_code] = handler;
    plain_[dispatch_code] = nullptr;
  }
  void SetPlain(uint8_t dispatch_code, PlainHandler handler) {
    handlers_[dispatch_code] = handler;
    plain_[dispatch_code] = handler;
  }
  Handler Get(uint8_t dispatch_code) const { return handlers_[dispatch_code]; }
  // The handler when it is plain, else nullptr.
  PlainHandler Plain(uint8_t dispatch_code) const { return plain_[dispatch_code]; }
  // Runs the handler of the byte; false when it has none.
  bool Run(Task& task, uint8_t dispatch_code) const {
    Handler handler = handlers_[dispatch_code];
    if (!handler) return false;
    handler(task);
    return true;
  }
  void Clear() {
    handlers_.fill(nullptr);
    plain_.fill(nullptr);
  }

 private:
  std::array<Handler, 256> handlers_{};
  std::array<PlainHandler, 256> plain_{};
};

enum class BuiltinKind : uint8_t { kProcedure = 0, kNumericFunction = 1, kStringFunction = 2 };

constexpr uint8_t DispatchCode(BuiltinKind kind, int16_t code) {
  return uint8_t(code + 100 * int(kind));
}

struct BuiltinName {
  BuiltinKind kind;
  int16_t code;
  std::string name;       // cut to 50 characters by the compiler
  std::string signature;  // cut to 7 letters by the compiler
  bool operator==(const BuiltinName&) const = default;
};

// The generic built-ins, process-wide: the handlers of tskdat2.ExecBuiltin, and the
// task-level names that RegisterBuiltins adds after the compiler's base set, in
// registration order (all procedures first, then numeric, then string functions).
struct GenericBuiltinSet : BuiltinTable<tskdat2> {
  std::vector<BuiltinName> names;
};
GenericBuiltinSet& GenericBuiltins();

}  // namespace vorn::script
