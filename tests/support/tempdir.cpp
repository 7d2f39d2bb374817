#include "support/tempdir.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>

namespace vorn::testkit {

TempDir::TempDir() {
  // In the temporary folder ($TMPDIR), under a name of its own (mode 0700): a test leaves
  // nothing in the home folder, not even the cache folder.
  std::string base = std::filesystem::temp_directory_path().string() + "/";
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
