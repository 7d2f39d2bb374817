#pragma once
// Metafile pictures of rich texts drawn into an image, once controls/metafile.h has
// checked them: a Windows metafile by libwmflite's player on a painter of ours, an
// enhanced metafile from the SVG libemf2svg makes of it.
#include <QImage>
#include <QSize>
#include <cstdint>
#include <string>

#include "controls/metafile.h"

namespace vorn::controls {

enum class MetafileDrawing { kDrawn, kNoLibrary, kUnreadable, kTooLarge };

// `metafile` drawn `size` pixels on a transparent image (`image`), its frame filling it:
// an enhanced metafile's frame, the window a Windows metafile sets, else the bounds of
// what it draws. The image and the bitmaps the metafile carries are drawn from
// `pixel_budget`; when it cannot be drawn, `why` says why.
MetafileDrawing DrawMetafile(const CheckedMetafile& metafile, bool windows, QSize size,
                             int64_t& pixel_budget, QImage& image, std::string& why);

}  // namespace vorn::controls
