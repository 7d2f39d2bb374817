#include "support/tempdir.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>

#include "platform/folders.h"

namespace vorn::testkit {

TempDir::TempDir() {
  // Under the per-user temporary folder: never a fixed name in a shared /tmp.
  std::string base = platform::TempFolder();
  platform::MakeFolders(base);
  std::string templ = base + "vorntest.XXXXXX";
  if (!::mkdtemp(templ.data())) throw std::runtime_error("cannot make a folder in " + base);
  path_ = templ + "/";
}

TempDir::~TempDir() {
  std::error_code ec;
  // Read-only files and folders left by a test are removed as well.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    ::chmod(it->path().c_str(), it->is_directory(ec) ? 0700 : 0600);
  }
  std::filesystem::remove_all(path_, ec);
}

}  // namespace vorn::testkit
