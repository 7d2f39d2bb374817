// Page pictures kept from page to page: drawn as a label scaling the file itself draws
// it, and read again once the file or the box changes.
#include "controls/qt/page_pictures.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <string>

#include "platform/files.h"
#include "support/qt_app.h"
#include "support/tempdir.h"

namespace vorn::controls {
namespace {

// A picture whose scaling shows: a gradient crossed by lines.
void WritePicture(const std::string& path, const QColor& line) {
  // At this size the colours stay within a byte: 7 * 36 is 252 and 11 * 22 is 242.
  QImage image(37, 23, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(7 * x, 11 * y, 128));
  }
  // The temporary painter ends with this statement, so the drawing is finished before the image is
  // saved.
  QPainter(&image).fillRect(10, 0, 3, 23, line);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(image.save(&buffer, "PNG"));
  std::string error;
  ASSERT_TRUE(
      platform::WriteFileAtomic(path, std::string_view(png.constData(), png.size()), &error))
      << error;
}

QImage Shown(QLabel& label) {
  return label.grab().toImage();
}

TEST(PagePicturesTest, ShownAsTheLabelScalesItAndKeptUntilFileOrBoxChanges) {
  testkit::EnsureQtApp();
  testkit::TempDir dir;
  const std::string path = dir.File("cheese.png");
  WritePicture(path, Qt::white);
  PagePictures pictures;
  // One box enlarges the picture, one makes it narrower but taller, and one has its own size.
  for (const QSize box : {QSize(97, 61), QSize(20, 45), QSize(37, 23)}) {
    SCOPED_TRACE(std::to_string(box.width()) + "x" + std::to_string(box.height()));
    QLabel itself;
    itself.resize(box);
    itself.setScaledContents(true);
    itself.setPixmap(QPixmap(QString::fromStdString(path)));
    QLabel given;
    given.resize(box);
    given.setScaledContents(true);
    given.setPixmap(pictures.Picture(path, box, 1));
    EXPECT_EQ(Shown(given), Shown(itself));
  }
  const QPixmap kept = pictures.Picture(path, {97, 61}, 1);
  // Equal cache keys mean the very same pixmap, not a second one with equal pixels.
  EXPECT_EQ(pictures.Picture(path, {97, 61}, 1).cacheKey(), kept.cacheKey());
  // Without a box the picture comes in its own size.
  EXPECT_EQ(pictures.Picture(path).size(), QSize(37, 23));
  EXPECT_EQ(pictures.Picture(path, {98, 61}, 1).size(), QSize(98, 61));
  // Same path and same dimensions, only the line's colour differs: the kept picture must still be
  // dropped.
  WritePicture(path, Qt::black);
  const QImage changed = pictures.Picture(path, {97, 61}, 1).toImage();
  EXPECT_NE(changed, kept.toImage());
  // Source column 11 is the middle of the line's columns 10 to 12. Scaled from 37 to 97 wide it
  // lands at 1067 / 37 = 28, well inside the widened line, which runs the full height.
  EXPECT_EQ(changed.pixelColor(11 * 97 / 37, 30), QColor(Qt::black));
  // A file that does not exist gives a null pixmap.
  EXPECT_TRUE(pictures.Picture(dir.File("none.png"), {97, 61}, 1).isNull());
}

}  // namespace
}  // namespace vorn::controls
