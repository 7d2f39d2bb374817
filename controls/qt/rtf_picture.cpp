#include "controls/qt/rtf_picture.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <optional>

#include "controls/metafile.h"
#include "controls/qt/metafile_picture.h"
#include "platform/bytes.h"

namespace vorn::controls {

std::optional<QByteArray> BitmapFile(std::string_view dib) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(dib.data());
  if (dib.size() < 12) return std::nullopt;
  const uint32_t header_size = GetU32(bytes);
  if (header_size < 12 || header_size > dib.size()) return std::nullopt;
  uint64_t colours = 0, colour_size = 4;
  uint32_t bit_count = 0;
  if (header_size == 12) {  // BITMAPCOREHEADER
    bit_count = GetU16(bytes + 10);
    colour_size = 3;
    colours = bit_count <= 8 ? 1u << bit_count : 0;
  } else {
    if (header_size < 40) return std::nullopt;
    bit_count = GetU16(bytes + 14);
    const uint32_t compression = GetU32(bytes + 16);
    const uint32_t used = GetU32(bytes + 32);
    colours = used != 0 ? used : bit_count <= 8 ? 1u << bit_count : 0;
    // BI_BITFIELDS and BI_ALPHABITFIELDS with the short header: the masks follow it.
    if (header_size == 40 && compression == 3) colours += 3;
    if (header_size == 40 && compression == 6) colours += 4;
  }
  const uint64_t bits_offset = 14 + header_size + colours * colour_size;
  if (bits_offset > 14 + uint64_t(dib.size())) return std::nullopt;
  QByteArray file(14, '\0');
  uint8_t* head = reinterpret_cast<uint8_t*>(file.data());
  head[0] = 'B';
  head[1] = 'M';
  PutU32(head + 2, uint32_t(14 + dib.size()));
  PutU32(head + 10, uint32_t(bits_offset));
  file.append(dib.data(), qsizetype(dib.size()));
  return file;
}

namespace {

enum class Trouble { kNone, kMetafile, kTooLarge, kUnreadable };

// Reads the picture within the limits.
QImage Decode(const RtfPicture& picture, int64_t& pixel_budget, Trouble& trouble) {
  QByteArray file;
  const char* format = nullptr;
  switch (picture.format) {
    case RtfPictureFormat::kPng:
      format = "png";
      file = QByteArray(picture.data.data(), qsizetype(picture.data.size()));
      break;
    case RtfPictureFormat::kJpeg:
      format = "jpeg";
      file = QByteArray(picture.data.data(), qsizetype(picture.data.size()));
      break;
    case RtfPictureFormat::kBitmap:
      format = "bmp";
      if (auto bitmap = BitmapFile(picture.data)) file = std::move(*bitmap);
      break;
    case RtfPictureFormat::kWindowsMetafile:
    case RtfPictureFormat::kEnhancedMetafile:
      break;  // drawn by DrawMetafilePicture
  }
  trouble = Trouble::kUnreadable;
  if (file.isEmpty()) return {};
  QBuffer buffer(&file);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  reader.setAutoDetectImageFormat(false);
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty()) return {};
  const int64_t pixels = int64_t(size.width()) * size.height();
  if (pixels > kMaxPicturePixels || pixels > pixel_budget) {
    trouble = Trouble::kTooLarge;
    return {};
  }
  QImage image;
  if (!reader.read(&image) || image.isNull()) return {};
  pixel_budget -= pixels;
  trouble = Trouble::kNone;
  return image;
}

int Pixels(double value) {
  return int(std::clamp(std::lround(value), 1L, long(kMaxShownPictureSide)));
}

bool IsMetafile(const RtfPicture& picture) {
  return picture.format == RtfPictureFormat::kWindowsMetafile ||
         picture.format == RtfPictureFormat::kEnhancedMetafile;
}

// The whole picture in twips, before cropping and scaling: the goal size when given,
// else its decoded size, else its own (pixels, or hundredths of a millimetre for
// metafiles), else the frame a metafile gives itself (hundredths of a millimetre); 0 on
// a side it says nothing of.
QSizeF WholeTwips(const RtfPicture& picture, const QImage& image, int ppi, QSize frame = {}) {
  const bool metafile = IsMetafile(picture);
  auto side = [&](int32_t goal, int32_t own, int decoded, int framed) {
    if (goal > 0) return double(goal);
    if (decoded > 0) return decoded * 1440.0 / ppi;
    if (own > 0) return metafile ? own * 1440.0 / 2540 : own * 1440.0 / ppi;
    if (framed > 0) return framed * 1440.0 / 2540;
    return 0.0;
  };
  return QSizeF(side(picture.goal_width, picture.width, image.width(), frame.width()),
                side(picture.goal_height, picture.height, image.height(), frame.height()));
}

// A metafile, drawn at the size it is shown before the crop (each side within
// kMaxShownPictureSide, the whole within kMaxPicturePixels), so that the crop cuts the
// drawing as it cuts a bitmap; `whole` is its size in twips (WholeTwips).
QImage DrawMetafilePicture(const RtfPicture& picture, int ppi, int64_t& pixel_budget, QSizeF& whole,
                           Trouble& trouble) {
  const bool windows = picture.format == RtfPictureFormat::kWindowsMetafile;
  std::string why;
  whole = WholeTwips(picture, {}, ppi);
  if (!MetafileLibrariesLoaded(windows, why)) {
    trouble = Trouble::kMetafile;
    return {};
  }
  trouble = Trouble::kUnreadable;
  const std::optional<CheckedMetafile> checked =
      windows ? CheckWindowsMetafile(picture.data, why) : CheckEnhancedMetafile(picture.data, why);
  if (!checked) return {};
  // A Windows metafile that gives no size of its own: its window, in pixels of a screen
  // of 96 per inch.
  QSize frame(checked->frame_width, checked->frame_height);
  if (frame.isEmpty() && checked->sets_window) {
    frame = QSize(std::abs(checked->window_width) * 2540 / 96,
                  std::abs(checked->window_height) * 2540 / 96);
  }
  whole = WholeTwips(picture, {}, ppi, frame);
  double width = whole.width() * ppi / 1440 * picture.scale_x / 100;
  double height = whole.height() * ppi / 1440 * picture.scale_y / 100;
  if (width <= 0 || height <= 0) return {};
  const double fit = std::min({1.0, kMaxShownPictureSide / width, kMaxShownPictureSide / height,
                               std::sqrt(double(kMaxPicturePixels) / (width * height))});
  const QSize size(std::max(1, int(width * fit)), std::max(1, int(height * fit)));
  QImage image;
  switch (DrawMetafile(*checked, windows, size, pixel_budget, image, why)) {
    case MetafileDrawing::kDrawn:
      trouble = Trouble::kNone;
      return image;
    case MetafileDrawing::kNoLibrary:
      trouble = Trouble::kMetafile;
      break;
    case MetafileDrawing::kTooLarge:
      trouble = Trouble::kTooLarge;
      break;
    case MetafileDrawing::kUnreadable:
      break;
  }
  return {};
}

// The size on screen: what the crop leaves of the whole, times the scale.
QSize ShownSize(const RtfPicture& picture, QSizeF whole, int ppi) {
  auto side = [&](double twips, int32_t first, int32_t last, int32_t scale) {
    return twips > 0 ? Pixels((twips - first - last) * ppi / 1440 * scale / 100) : 0;
  };
  QSize size(side(whole.width(), picture.crop_left, picture.crop_right, picture.scale_x),
             side(whole.height(), picture.crop_top, picture.crop_bottom, picture.scale_y));
  // A placeholder with no size of its own is big enough for its words.
  if (size.width() == 0) size.setWidth(160);
  if (size.height() == 0) size.setHeight(60);
  return size;
}

// The part of the decoded image that the crop leaves, with transparent margins where a
// crop is negative; the margins' pixels are drawn from `pixel_budget`.
QImage Cropped(const QImage& image, const RtfPicture& picture, QSizeF whole, int64_t& pixel_budget,
               Trouble& trouble) {
  if (picture.crop_left == 0 && picture.crop_top == 0 && picture.crop_right == 0 &&
      picture.crop_bottom == 0) {
    return image;
  }
  // Twips to image pixels, kept within what a rectangle can hold.
  auto at = [](double twips, double pixels_per_twip) {
    return int(std::clamp(std::lround(twips * pixels_per_twip), -(1L << 24), 1L << 24));
  };
  const double x = image.width() / whole.width(), y = image.height() / whole.height();
  const QRect area(QPoint(at(picture.crop_left, x), at(picture.crop_top, y)),
                   QPoint(image.width() - at(picture.crop_right, x) - 1,
                          image.height() - at(picture.crop_bottom, y) - 1));
  if (area.isEmpty()) {
    QImage nothing(1, 1, QImage::Format_ARGB32_Premultiplied);
    nothing.fill(Qt::transparent);
    return nothing;
  }
  if (image.rect().contains(area)) return image.copy(area);
  const int64_t pixels = int64_t(area.width()) * area.height();
  const int64_t margins = pixels - int64_t(image.width()) * image.height();
  if (pixels > kMaxPicturePixels || margins > pixel_budget) {
    trouble = Trouble::kTooLarge;
    return {};
  }
  pixel_budget -= std::max<int64_t>(0, margins);
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied).copy(area);
}

QImage Placeholder(QSize size, Trouble trouble) {
  // Drawn at the size shown, up to a size that keeps its words readable.
  size = size.boundedTo(QSize(1024, 1024));
  QImage image(size, QImage::Format_RGB32);
  image.fill(QColor(0xEE, 0xEE, 0xEE));
  QPainter painter(&image);
  painter.setPen(QColor(0x80, 0x80, 0x80));
  painter.drawRect(image.rect().adjusted(0, 0, -1, -1));
  painter.drawLine(0, 0, size.width() - 1, size.height() - 1);
  painter.drawLine(0, size.height() - 1, size.width() - 1, 0);
  // The words that say why, shortened when the place is small.
  const char* words[2] = {"Picture cannot be read", "Unreadable"};
  if (trouble == Trouble::kMetafile) {
    words[0] = "Metafile picture: not shown";
    words[1] = "Metafile";
  } else if (trouble == Trouble::kTooLarge) {
    words[0] = "Picture too large: not shown";
    words[1] = "Too large";
  }
  QFont font = painter.font();
  font.setPixelSize(std::clamp(size.height() / 4, 8, 14));
  painter.setFont(font);
  const QRect inner = image.rect().adjusted(2, 2, -2, -2);
  const int flags = Qt::AlignCenter | Qt::TextWordWrap;
  const char* text = words[1];
  if (inner.contains(painter.boundingRect(inner, flags, words[0]))) text = words[0];
  painter.fillRect(
      painter.boundingRect(inner, flags, text).adjusted(-2, 0, 2, 0).intersected(inner),
      QColor(0xEE, 0xEE, 0xEE));
  painter.setPen(QColor(0x30, 0x30, 0x30));
  painter.drawText(inner, flags, text);
  return image;
}

}  // namespace

ShownPicture PictureForDisplay(const RtfPicture& picture, int pixels_per_inch,
                               int64_t& pixel_budget) {
  Trouble trouble = Trouble::kNone;
  ShownPicture shown;
  QSizeF whole;
  if (IsMetafile(picture)) {
    shown.image = DrawMetafilePicture(picture, pixels_per_inch, pixel_budget, whole, trouble);
  } else {
    shown.image = Decode(picture, pixel_budget, trouble);
    whole = WholeTwips(picture, shown.image, pixels_per_inch);
  }
  shown.size = ShownSize(picture, whole, pixels_per_inch);
  if (trouble == Trouble::kNone)
    shown.image = Cropped(shown.image, picture, whole, pixel_budget, trouble);
  if (trouble != Trouble::kNone) {
    shown.image = Placeholder(shown.size, trouble);
    shown.placeholder = true;
  }
  return shown;
}

}  // namespace vorn::controls
