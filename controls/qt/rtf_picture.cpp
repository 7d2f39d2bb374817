#include "controls/qt/rtf_picture.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/bytes.h"

namespace vorn::controls {

namespace {

// A device-independent bitmap (info header, colours, rows) with the file header that
// the BMP reader expects in front; nothing when its header does not add up.
std::optional<QByteArray> BitmapFile(const std::string& dib) {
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
      trouble = Trouble::kMetafile;
      return {};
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
  return std::clamp(int(std::lround(value)), 1, kMaxShownPictureSide);
}

// The size on screen: the goal size (twips) when given, else the picture's own size,
// times the scale.
QSize ShownSize(const RtfPicture& picture, const QImage& image, int ppi) {
  const bool metafile = picture.format == RtfPictureFormat::kWindowsMetafile ||
                        picture.format == RtfPictureFormat::kEnhancedMetafile;
  auto side = [&](int32_t goal, int32_t own, int decoded, int32_t scale) {
    double pixels = 0;
    if (goal > 0) {
      pixels = goal * double(ppi) / 1440;
    } else if (decoded > 0) {
      pixels = decoded;
    } else if (own > 0) {
      pixels = metafile ? own * double(ppi) / 2540 : own;  // hundredths of a millimetre
    }
    return pixels > 0 ? Pixels(pixels * scale / 100) : 0;
  };
  QSize size(side(picture.goal_width, picture.width, image.width(), picture.scale_x),
             side(picture.goal_height, picture.height, image.height(), picture.scale_y));
  // A placeholder with no size of its own is big enough for its words.
  if (size.width() == 0) size.setWidth(160);
  if (size.height() == 0) size.setHeight(60);
  return size;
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
  shown.image = Decode(picture, pixel_budget, trouble);
  shown.size = ShownSize(picture, shown.image, pixels_per_inch);
  if (trouble != Trouble::kNone) {
    shown.image = Placeholder(shown.size, trouble);
    shown.placeholder = true;
  }
  return shown;
}

}  // namespace vorn::controls
