/*
 * Holds the process-wide built-in set, made on first use.
 */
#include "script/builtin_dispatch.h"

namespace vorn::script {

GenericBuiltinSet& GenericBuiltins() {
  static GenericBuiltinSet set;
  return set;
}

}  // namespace vorn::script
