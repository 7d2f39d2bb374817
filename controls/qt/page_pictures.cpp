#include "controls/qt/page_pictures.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "core/errors.h"
#include "core/log.h"
#include "platform/file_changes.h"
#include "platform/files.h"

namespace vorn::controls {

namespace {

qint64 Bytes(const QPixmap& pixmap) {
  return qint64(pixmap.width()) * pixmap.height() * ((pixmap.depth() + 7) / 8);
}

QPixmap Read(const std::string& path) {
  QImage image = ReadPictureFile(path);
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

QImage ReadPictureFile(const std::string& path) {
  // Read through the seam, not by Qt by name: Qt's reader says only that it has no
  // picture, and a disk that fails would leave the page without it unseen.
  std::vector<uint8_t> read;
  if (!platform::ReadWholeFile(path, read)) {
    const int error = errno;
    if (platform::NothingThere(error)) return {};  // gone since it was found
    throw EFileFault(
        Utf8Text{"Cannot read file \"" + core::ShownPath(path) + "\". " + std::strerror(error)},
        error);
  }
  QByteArray bytes =
      QByteArray::fromRawData(reinterpret_cast<const char*>(read.data()), qsizetype(read.size()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  // Its format as Qt's reader takes it from the name, the contents deciding when the
  // suffix names none that reads them.
  QImageReader reader(&buffer,
                      QFileInfo(QString::fromStdString(path)).suffix().toLower().toLatin1());
  QImage image;
  reader.read(&image);  // a file that holds no picture leaves the picture empty
  return image;
}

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
