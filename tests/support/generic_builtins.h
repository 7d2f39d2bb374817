#pragma once
// The product's generic built-ins, installed as the script run time's start installs
// them, for as long as the object lives; the names and handlers there before come back
// after, so that no test passes or fails by what an earlier one installed.
#include <vector>

#include "script/builtin_dispatch.h"
#include "script/builtin_table.h"

namespace vorn::testkit {

class GenericBuiltinsInstalled {
 public:
  GenericBuiltinsInstalled()
      : names_(script::TaskBuiltinNames()), handlers_(script::GenericBuiltins()) {
    script::InstallGenericBuiltins();
  }
  ~GenericBuiltinsInstalled() {
    script::TaskBuiltinNames() = names_;
    script::GenericBuiltins() = handlers_;
  }
  GenericBuiltinsInstalled(const GenericBuiltinsInstalled&) = delete;
  GenericBuiltinsInstalled& operator=(const GenericBuiltinsInstalled&) = delete;

 private:
  std::vector<script::BuiltinName> names_;
  script::BuiltinTable<script::tskdat2> handlers_;
};

}  // namespace vorn::testkit
