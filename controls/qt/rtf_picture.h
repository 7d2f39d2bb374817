#pragma once
// Pictures of rich texts as images. PNG, JPEG and device-independent bitmaps are read
// with Qt's image readers; Windows metafiles and enhanced metafiles are drawn at the size
// they are shown (qt/metafile_picture.h). Each is cropped as the picture says
// (\piccrop..., a negative crop an empty margin). Pictures that cannot be read, pictures
// beyond the size limits and metafiles whose library cannot be loaded become a
// placeholder that says so, at the place and size of the (cropped) picture, and the text
// around them is shown as always.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <cstdint>
#include <optional>
#include <string_view>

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
// A device-independent bitmap (info header, colours, rows) with the file header that
// the BMP reader expects in front; nothing when its header does not add up.
std::optional<QByteArray> BitmapFile(std::string_view dib);

ShownPicture PictureForDisplay(const RtfPicture& picture, int pixels_per_inch,
                               int64_t& pixel_budget);

}  // namespace vorn::controls
