#include "core/settings.h"

namespace vorn::core {

void ReadTerminalIni(const std::string&, uint8_t) {}

}  // namespace vorn::core
