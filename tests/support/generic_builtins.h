#pragma once
// The product's generic built-ins, installed as the script run time's start installs
// them, for as long as the object lives; the names and handlers there before come back
// after, so that no test passes or fails by what an earlier one installed.
#include "script/builtin_dispatch.h"
#include "script/builtin_table.h"

namespace vorn::testkit {

class GenericBuiltinsInstalled {
 public:
  GenericBuiltinsInstalled() : installed_(script::GenericBuiltins()) {
    script::InstallGenericBuiltins();
  }
  ~GenericBuiltinsInstalled() { script::GenericBuiltins() = installed_; }
  GenericBuiltinsInstalled(const GenericBuiltinsInstalled&) = delete;
  GenericBuiltinsInstalled& operator=(const GenericBuiltinsInstalled&) = delete;

 private:
  script::GenericBuiltinSet installed_;
};

}  // namespace vorn::testkit
