#include "script/builtin_dispatch.h"

namespace vorn::script {

BuiltinTable<tskdat2>& GenericBuiltins() {
  static BuiltinTable<tskdat2> table;
  return table;
}

std::vector<BuiltinName>& TaskBuiltinNames() {
  static std::vector<BuiltinName> names;
  return names;
}

}  // namespace vorn::script
