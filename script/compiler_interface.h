#pragma once
// What a task needs of the script compiler while it loads a script: the tables it
// registers built-ins and predeclared variables into, and the compilation itself.
// The compiler implements it; the task's owner gives the task the process's
// compiler (tskdat2::Compiler) before calling Load.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "script/builtin_dispatch.h"

namespace vorn::script {

class ScriptCompiler {
 public:
  virtual ~ScriptCompiler() = default;

  // Empties the built-in lists and the variable list, registers the base set again
  // and declares NIL and NIL$.
  virtual void ResetCompilerTables() = 0;
  virtual void AddBuiltinProcedure(int16_t code, std::string_view name,
                                   std::string_view signature) = 0;
  virtual void AddNumericFunction(int16_t code, std::string_view name,
                                  std::string_view signature) = 0;
  virtual void AddStringFunction(int16_t code, std::string_view name,
                                 std::string_view signature) = 0;
  // The task-level built-ins in registration order, each as its Add call would add it.
  // A compiler may reuse the lists it built for the same names before.
  virtual void AddBuiltins(std::span<const BuiltinName> names) {
    for (const BuiltinName& b : names) {
      switch (b.kind) {
        case BuiltinKind::kProcedure:
          AddBuiltinProcedure(b.code, b.name, b.signature);
          break;
        case BuiltinKind::kNumericFunction:
          AddNumericFunction(b.code, b.name, b.signature);
          break;
        case BuiltinKind::kStringFunction:
          AddStringFunction(b.code, b.name, b.signature);
          break;
      }
    }
  }
  // A global variable the task provides itself (session variables at negative offsets).
  virtual void DeclareScriptVariable(std::string_view name, uint8_t dimension_count,
                                     int16_t first_size, int16_t second_size, int16_t third_size,
                                     uint8_t type, int16_t offset) = 0;
  // Compiles the source into the compiled file of the same name with ".cod";
  // true on success, with the variable area size.
  [[nodiscard]] virtual bool CompileScript(bool restore_focus, const std::string& source_name,
                                           int16_t& variable_area_size) = 0;
  // Where the variables of the variable area lie after a successful compilation, in
  // order of offset: each static variable whole (an array with all its elements), a
  // DYNAMIC array's reference. The stream built-ins keep within one variable by it.
  struct VariableExtent {
    int32_t offset = 0, size = 0;
  };
  virtual std::vector<VariableExtent> VariableExtents() const { return {}; }
  // The last compile error: text and line count.
  virtual std::string LastScriptError() const = 0;
  virtual int16_t LastScriptErrorLine() const = 0;
};

}  // namespace vorn::script
