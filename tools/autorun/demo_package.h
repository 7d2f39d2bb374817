#pragma once
// The demonstration session package, made by our own writers: six pages (instructions,
// a continuous scale, a discrete scale, a ranking of three samples, a yes/no question
// and a text input), a numbered session script that shows them in order, an empty
// results table, a page table and the ranking's design table, and param.dat for one
// panelist. The names stored in the session file and the page table are those of the
// computer that made the package ("C:\Vorn\Sessions\Demo\..."): unpacking relocates them.
#include <string>

namespace vorn::autorun {

constexpr const char* kDemoSessionFile = "DEMO.SEA";
constexpr int kDemoPageCount = 6;

// Writes the package (a zip archive) to `package_path`, atomically. False, with
// `error`, when it cannot.
bool WriteDemoPackage(const std::string& package_path, std::string* error = nullptr);

}  // namespace vorn::autorun
