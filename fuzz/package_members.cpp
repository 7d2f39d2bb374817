// Session package members: whatever the archive holds, extraction writes regular
// files inside the session folder only, and the zone-list relocation then reads
// any extracted member without harm.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "portable/archive.h"
#include "portable/package_members.h"
#include "support/tempdir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  vorn::testkit::TempDir root;
  std::string session = root.File("data/T/");
  fs::create_directories(session);
  std::string package = root.File("T.spo");
  std::ofstream(package, std::ios::binary)
      .write(reinterpret_cast<const char*>(data), std::streamsize(size));
  vorn::portable::PackageLimits limits;
  limits.max_entries = 64;
  limits.max_total_bytes = 1 << 20;
  auto report = vorn::portable::ExtractPackageMembers(package, session, limits);
  for (const auto& e : fs::recursive_directory_iterator(root.Path())) {
    std::string p = e.path().string();
    if (p == package || p + "/" == root.File("data") + "/" || p + "/" == session) continue;
    if (p.rfind(session, 0) != 0 || !e.is_regular_file() || e.is_symlink()) std::abort();
  }
  for (const auto& m : report.members) vorn::portable::RelocateZoneList(session + m, session);
  return 0;
}
