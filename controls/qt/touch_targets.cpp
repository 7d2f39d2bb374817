#include "controls/qt/touch_targets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QProxyStyle>
#include <QRadioButton>
#include <algorithm>
#include <cstdint>

namespace vorn::controls {

namespace {

constexpr const char* kIndicatorSide = "vornIndicatorSide";

// The application's style, but with the square of each tick box sized by the box.
class IndicatorStyle : public QProxyStyle {
 public:
  IndicatorStyle() { setParent(qApp); }

  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override {
    switch (metric) {
      case PM_IndicatorWidth:
      case PM_IndicatorHeight:
      case PM_ExclusiveIndicatorWidth:
      case PM_ExclusiveIndicatorHeight:
        if (widget) {
          const int side = widget->property(kIndicatorSide).toInt();
          if (side > 0) return side;
        }
        break;
      default:
        break;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
};

QStyle* SharedIndicatorStyle() {
  // Owned by the application, which outlives every page.
  static IndicatorStyle* style = new IndicatorStyle;
  return style;
}

}  // namespace

int TouchTargetSide(const QFont& font, bool doubled) {
  const int height = QFontMetrics(font).height();
  return doubled ? 2 * height : height;
}

void SetIndicatorSide(QAbstractButton* box, int side) {
  box->setProperty(kIndicatorSide, side > 0 ? side : 0);
  if (box->style() != SharedIndicatorStyle()) box->setStyle(SharedIndicatorStyle());
  box->updateGeometry();
  box->update();
}

int IndicatorSide(const QAbstractButton* box) {
  const bool radio = qobject_cast<const QRadioButton*>(box) != nullptr;
  return box->style()->pixelMetric(
      radio ? QStyle::PM_ExclusiveIndicatorHeight : QStyle::PM_IndicatorHeight, nullptr, box);
}

QFont GlyphButtonFont(const QFont& text_font, bool doubled) {
  const int height = TouchTargetSide(text_font, doubled);
  QFont glyph = text_font;
  glyph.setBold(true);
  const int least = std::max(QFontInfo(glyph).pixelSize(), 1);
  // The smallest pixel size from the text font's up whose text height reaches the
  // target's, at most four times the target (text heights grow with the pixel size, not
  // always by one pixel a step): one above the largest that falls short.
  auto short_of_target = [&](int pixels) {
    glyph.setPixelSize(pixels);
    return QFontMetrics(glyph).height() < height;
  };
  const int most = std::max(least, 4 * height);
  int pixels = least;
  if (least < most) {
    const int start = [&] {
      glyph.setPixelSize(least);
      return QFontMetrics(glyph).height();
    }();
    if (start < height) {
      const int guess = int(int64_t(least) * height / std::max(1, start));
      pixels = LargestFittingSize(least, most - 1, guess - 1, short_of_target) + 1;
    }
  }
  glyph.setPixelSize(pixels);
  return glyph;
}

void PlaceGlyphButton(QAbstractButton* button, const QFont& glyph, const QRect& place) {
  button->setFont(glyph);
  // Room for the button's own frame around the glyph.
  constexpr int kFrame = 4;
  const QFontMetrics metrics(glyph);
  button->setGeometry(
      place.x(), place.y(),
      std::max(place.width(), metrics.horizontalAdvance(button->text()) + 2 * kFrame),
      std::max(place.height(), metrics.height() + kFrame));
}

void FitGlyphButton(QAbstractButton* button, const QFont& text_font, bool doubled,
                    const QRect& place) {
  PlaceGlyphButton(button, GlyphButtonFont(text_font, doubled), place);
}

}  // namespace vorn::controls
