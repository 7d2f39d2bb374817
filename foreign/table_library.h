#pragma once
// The library of a kind of foreign table (shapelib for dBASE, pxlib for Paradox), loaded
// at the first table of that kind.
#include <optional>
#include <string>

#include "core/log.h"
#include "platform/shared_library.h"

namespace vorn::foreign {

// Loads `file`, the library `library` of the `kind` tables, taking each function `take`
// names; nothing when it cannot be, with the reason in `error`, which says what cannot be
// done without it.
template <class Functions, class Take>
std::optional<Functions> LoadTableLibrary(const char* library, const char* file, const char* kind,
                                          Take take, std::string* error) {
  std::string why;
  std::optional<platform::SharedLibrary> loaded = platform::SharedLibrary::Open(file, &why);
  if (loaded) {
    Functions f{};
    take(*loaded, f);
    if (loaded->Missing().empty()) return f;
    why = "it has no " + loaded->Missing() + " (not " + library + ", or too old a one)";
  }
  if (error) {
    *error = std::string(library) + " (" + file + ") cannot be loaded, so " + kind +
             " tables cannot be opened: " + why;
  }
  return std::nullopt;
}

// What `load` gives, with the reason it gives when it cannot, told to the debug log.
template <class Functions, class Load>
std::optional<Functions> LoadTelling(Load load) {
  std::string error;
  std::optional<Functions> loaded = load(&error);
  if (!loaded) core::WriteDebugLog(error);
  return loaded;
}

}  // namespace vorn::foreign
