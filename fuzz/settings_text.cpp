// Settings store files: parsing never fails, writing back what was read changes
// nothing, and values written through the store read back as they were.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/settings_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vorn::platform::FormatSettingsText;
  using vorn::platform::ParseSettingsText;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto lines = ParseSettingsText(text);
  if (ParseSettingsText(FormatSettingsText(lines)) != lines) std::abort();
  // The same values as the store writes them (escaped, not as read).
  auto rewritten = lines;
  for (auto& l : rewritten) {
    if (!l.type.empty()) l.raw.clear();
  }
  auto back = ParseSettingsText(FormatSettingsText(rewritten));
  if (back.size() != lines.size()) std::abort();
  for (size_t i = 0; i < back.size(); ++i) {
    if (back[i].type != lines[i].type || back[i].name != lines[i].name ||
        back[i].value != lines[i].value) {
      std::abort();
    }
  }
  return 0;
}
