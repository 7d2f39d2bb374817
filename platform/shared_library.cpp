/*
 * Wraps the dynamic loader, resolving a library's undefined symbols while it loads, so that one it
 * cannot resolve fails in Open and not at a later call.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace vorn::platform {

std::optional<SharedLibrary> SharedLibrary::Open(const char* file, std::string* why) {
  void* handle = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = ::dlerror();
    if (why) *why = reason ? reason : "no reason given";
    return std::nullopt;
  }
  return SharedLibrary(handle);
}

void* SharedLibrary::Symbol(const char* name) const {
  return ::dlsym(handle_, name);
}

}  // namespace vorn::platform
