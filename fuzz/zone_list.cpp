// Zone lists: relocation either rewrites the list or leaves it byte for byte as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/files.h"
#include "portable/archive.h"
#include "support/tempdir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vorn::testkit::TempDir session;
  std::ofstream(session.File("ZONE.BMP")) << "z";
  std::string path = session.File("T.szl");
  std::string input(reinterpret_cast<const char*>(data), size);
  std::ofstream(path, std::ios::binary) << input;
  bool rewritten = vorn::portable::RelocateZoneList(path, session.Path());
  std::string after;
  vorn::platform::ReadWholeFile(path, after);
  if (!rewritten && after != input) std::abort();
  return 0;
}
