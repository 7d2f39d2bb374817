// Terminal settings files: the ini parser, ReadTerminalIni over the parsed file, and
// the font-spec and caption decoders over every value it holds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/errors.h"
#include "core/settings.h"
#include "platform/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto ini = vorn::platform::ProfileFile::Parse(bytes);
  vorn::core::TerminalSettings settings;
  vorn::core::ReadTerminalIni(ini, "fuzz/VORNP.INI", 1, settings);
  for (const auto& e : ini.Data().Entries()) {
    vorn::core::ParseFontSpec(e.value);
    try {
      vorn::core::DecodeWideShortText(e.value);
    } catch (const vorn::VornError&) {
    }
  }
  return 0;
}
