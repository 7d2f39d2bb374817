#pragma once
// A system library loaded at its first use instead of with the program, and never
// closed: the functions taken from it are kept for the process's life.
//
//   auto library = SharedLibrary::Open("libfoo.so.1", &why);   // nothing: why
//   library->Take(f.open, "foo_open");  ...
//   if (!library->Missing().empty()) ...;                       // the first one absent
#include <optional>
#include <string>
#include <type_traits>

namespace vorn::platform {

class SharedLibrary {
 public:
  // Loads `file` (a name the dynamic loader looks up, or a path); nothing, with the
  // loader's reason in `why`, when it cannot.
  static std::optional<SharedLibrary> Open(const char* file, std::string* why);

  // `function` becomes the library's symbol `name`, or nullptr; the first name not
  // found is kept in Missing().
  template <class Function>
  void Take(Function& function, const char* name) {
    static_assert(std::is_pointer_v<Function>);
    function = reinterpret_cast<Function>(Symbol(name));
    if (!function && missing_.empty()) missing_ = name;
  }
  const std::string& Missing() const { return missing_; }

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void* Symbol(const char* name) const;

  void* handle_;
  std::string missing_;
};

}  // namespace vorn::platform
