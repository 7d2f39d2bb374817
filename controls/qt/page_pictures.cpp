#include "controls/qt/page_pictures.h"

#include <QImage>
#include <QImageReader>
#include <optional>

#include "platform/file_changes.h"

namespace vorn::controls {

namespace {

qint64 Bytes(const QPixmap& pixmap) {
  return qint64(pixmap.width()) * pixmap.height() * ((pixmap.depth() + 7) / 8);
}

QPixmap Read(const std::string& path) {
  QImage image;
  QImageReader reader(QString::fromStdString(path));
  reader.read(&image);  // an unreadable file leaves the picture empty
  return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

// As QLabel scales its contents.
QPixmap Scaled(const QPixmap& read, const QSize& size, qreal pixel_ratio) {
  if (read.isNull()) return {};
  QPixmap scaled = QPixmap::fromImage(
      read.toImage().scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  scaled.setDevicePixelRatio(pixel_ratio);
  return scaled;
}

}  // namespace

QPixmap PagePictures::Picture(const std::string& path, const QSize& size, qreal pixel_ratio) {
  // A file without a change stamp (the kernel watches none for it) is read each time.
  const std::optional<uint64_t> stamp =
      path.starts_with('/') ? platform::FileStamp(path) : std::nullopt;
  if (!stamp) return size.isEmpty() ? Read(path) : Scaled(Read(path), size, pixel_ratio);
  const Key key{path, *stamp, size, size.isEmpty() ? 1 : pixel_ratio};
  for (auto it = pictures_.begin(); it != pictures_.end(); ++it) {
    if (it->first == key) {
      pictures_.splice(pictures_.begin(), pictures_, it);
      return pictures_.front().second;
    }
  }
  QPixmap picture = size.isEmpty() ? Read(path) : Scaled(Picture(path), size, pixel_ratio);
  const qint64 bytes = Bytes(picture);
  if (picture.isNull() || bytes > kMostBytes) return picture;
  while (!pictures_.empty() && bytes_ + bytes > kMostBytes) {
    bytes_ -= Bytes(pictures_.back().second);
    pictures_.pop_back();
  }
  pictures_.emplace_front(key, picture);
  bytes_ += bytes;
  return picture;
}

}  // namespace vorn::controls
