#pragma once
// libwmflite, the player of Windows metafiles, loaded at the first one (controls/metafile.h):
// the functions its drawing uses. Its headers declare C functions and name FreeType's
// types; only the drawing's own file includes this.
#include <libwmf/api.h>

#include <string>

namespace vorn::controls {

struct WmfFunctions {
  decltype(&::wmf_lite_create) lite_create;
  decltype(&::wmf_lite_destroy) lite_destroy;
  decltype(&::wmf_mem_open) mem_open;
  decltype(&::wmf_scan) scan;
  decltype(&::wmf_play) play;
};

// Loaded once; nullptr, with the reason (told once to the debug log), when it cannot be.
const WmfFunctions* WmfLibrary(std::string& why);

}  // namespace vorn::controls
