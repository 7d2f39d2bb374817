// HTML texts drawn from a picture made once: the picture has the rectangle's size, the
// text shows inside it and nothing outside, and a second paint only draws the picture.
#include "controls/qt/html_bitmap.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "support/qt_app.h"

namespace vorn::controls {
namespace {

// Pixels of `image` inside (or outside) `rect` that are not white.
int Inked(const QImage& image, const QRect& rect, bool inside) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (rect.contains(x, y) == inside && image.pixelColor(x, y) != Qt::white) ++n;
    }
  }
  return n;
}

TEST(RenderHtmlToBitmap, RendersOnceAtTheRectangleAndCutsTallTexts) {
  testkit::EnsureQtApp();
  QImage page(300, 200, QImage::Format_ARGB32);
  page.fill(Qt::white);
  const QRect rect(20, 30, 100, 50);
  link::StringList lines{"<html><body>"};
  for (int i = 0; i < 40; ++i) lines.push_back("<p><b>Caf\xE9 tr\xE8s sucr\xE9</b></p>");
  lines.push_back("</body></html>");
  QImage cached;
  {
    QPainter canvas(&page);
    RenderHtmlToBitmap(lines, canvas, rect, cached, false);
  }
  EXPECT_EQ(cached.size(), QSize(100, 50));
  EXPECT_GT(Inked(page, rect, true), 0) << "the text is drawn inside the rectangle";
  EXPECT_EQ(Inked(page, rect, false), 0) << "forty paragraphs are cut at its height";

  // A second paint draws the picture it is given: nothing is rendered again.
  cached.fill(Qt::red);
  page.fill(Qt::white);
  {
    QPainter canvas(&page);
    RenderHtmlToBitmap({"<p>other</p>"}, canvas, rect, cached, false);
  }
  EXPECT_EQ(page.pixelColor(rect.topLeft()), QColor(Qt::red));
  EXPECT_EQ(page.pixelColor(rect.bottomRight()), QColor(Qt::red));
  EXPECT_EQ(Inked(page, rect, false), 0);
}

TEST(RenderHtmlToBitmap, TransparentGroundAndEmptyRectangle) {
  testkit::EnsureQtApp();
  QImage page(50, 50, QImage::Format_ARGB32);
  page.fill(Qt::blue);
  QImage cached;
  {
    QPainter canvas(&page);
    RenderHtmlToBitmap({"<p></p>"}, canvas, QRect(0, 0, 40, 40), cached, true);
  }
  EXPECT_EQ(cached.pixelColor(5, 5).alpha(), 0);
  EXPECT_EQ(page.pixelColor(5, 5), QColor(Qt::blue)) << "the page shows through";

  QImage none;
  QPainter canvas(&page);
  RenderHtmlToBitmap({"<p>x</p>"}, canvas, QRect(0, 0, 0, 10), none, false);
  EXPECT_TRUE(none.isNull());
}

}  // namespace
}  // namespace vorn::controls
