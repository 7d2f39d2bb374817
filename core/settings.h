#pragma once
// Readers of the terminal's settings files: VORNP.INI and a session's RORERIRI.INI.
#include <cstdint>
#include <string>

#include "core/terminal_settings.h"

namespace vorn::core {

// Fills State().Settings from one file with the private-profile reader. An empty
// name means RootDir + "VORNP.INI".
void ReadTerminalIni(const std::string& file_name, uint8_t set_menu_captions);

}  // namespace vorn::core
