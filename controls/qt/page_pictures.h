#pragma once
// The pictures of a page's picture files, kept from page to page: the next page that
// shows the same file, unchanged, in a box of the same size takes the pixels read and
// scaled for an earlier one instead of reading and scaling the file again.
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <cstdint>
#include <list>
#include <string>

namespace vorn::controls {

// The picture in the file `path`: null when the file is not there or holds no picture
// Qt reads. A file the system fails to open or read raises core::EFileFault with the
// file and the system's reason: a page would go on without the picture unseen.
QImage ReadPictureFile(const std::string& path);

class PagePictures {
 public:
  // The picture file `path` as read (`size` empty), or scaled to `size` device pixels
  // (its device pixel ratio `pixel_ratio`) as a QLabel with scaled contents scales its
  // picture: such a label given this picture for contents of that size draws it as it
  // stands, the pixels it would have scaled itself. Null when the file is not there or
  // holds no picture; a file the system fails to read raises, as ReadPictureFile.
  QPixmap Picture(const std::string& path, const QSize& size = {}, qreal pixel_ratio = 1);
  size_t Count() const { return pictures_.size(); }

 private:
  struct Key {
    std::string path;
    uint64_t stamp = 0;  // the file's change stamp, taken before it was read
    QSize size;
    qreal pixel_ratio = 1;
    bool operator==(const Key&) const = default;
  };
  // At most kMostBytes of pixels; the least recently used go first.
  static constexpr qint64 kMostBytes = qint64(32) << 20;
  std::list<std::pair<Key, QPixmap>> pictures_;  // most recently used first
  qint64 bytes_ = 0;
};

}  // namespace vorn::controls
