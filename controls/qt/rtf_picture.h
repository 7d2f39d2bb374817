#pragma once
// Pictures of rich texts as images. PNG, JPEG and device-independent bitmaps are read
// with Qt's image readers, cropped as the picture says (\piccrop..., a negative crop an
// empty margin); metafiles (no reader exists for them here), pictures that cannot be read
// and pictures beyond the size limits become a placeholder that says so, at the place
// and size of the (cropped) picture, and the text around them is shown as always.
#include <QImage>
#include <QSize>
#include <cstdint>

#include "controls/rtf_document.h"

namespace vorn::controls {

// Limits of what a document's pictures may take once decoded.
constexpr int64_t kMaxPicturePixels = 4096 * 4096;
constexpr int64_t kMaxDocumentPicturePixels = 2 * kMaxPicturePixels;
// The side of a picture on screen never passes this.
constexpr int kMaxShownPictureSide = 4096;

struct ShownPicture {
  QImage image;
  QSize size;  // on screen, in pixels
  bool placeholder = false;
};

// The picture at `pixels_per_inch`, drawing its decoded pixels from `pixel_budget` (what
// is left of kMaxDocumentPicturePixels for the document).
ShownPicture PictureForDisplay(const RtfPicture& picture, int pixels_per_inch,
                               int64_t& pixel_budget);

}  // namespace vorn::controls
