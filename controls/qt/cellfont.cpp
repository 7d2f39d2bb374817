/*
 * Fits a font into a pixel cell by measuring it at trial sizes, and gives a widget a settings font
 * with its colour. FontFits stands in front of the search: it builds a key from the font and what
 * is asked of it, and measures only when its hash holds no entry for that key.
 */
#include "controls/qt/cellfont.h"

#include <QFontMetrics>
#include <QPalette>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "controls/qt/touch_targets.h"
#include "controls/qt/winqt.h"

namespace vorn::controls {

QFont SetFontHeightWidth(const QFont& font, int height, int width) {
  QFont result(font);
  result.setStretch(QFont::Unstretched);
  if (height <= 0) return result;
  // The largest pixel size whose character cell fits the height (1 when none does),
  // searched from where the cell at the full height says.
  auto fits = [&](int pixels) {
    // Each trial leaves its size in `result`, so the size found must be set again after the
    // search.
    result.setPixelSize(pixels);
    return QFontMetrics(result).height() <= height;
  };
  int pixels = height;
  if (height > 1) {
    result.setPixelSize(height);
    const int full = QFontMetrics(result).height();
    if (full > height) {
      // For a height of 20 whose cell measures 24, the search starts at 20 * 20 / 24 = 16. The
      // 64-bit product cannot overflow.
      pixels = LargestFittingSize(1, height - 1, int(int64_t(height) * height / full), fits);
    }
  }
  result.setPixelSize(std::max(1, pixels));
  if (width > 0) {
    int average = QFontMetrics(result).averageCharWidth();
    if (average > 0 && average != width) {
      // An average width of 8 where 10 is wanted gives a stretch of 125 percent.
      result.setStretch(std::clamp(int(std::lround(100.0 * width / average)), 1, 4000));
    }
  }
  return result;
}

template <typename Make>
QFont FontFits::Find(const QString& key, Make make) {
  const auto it = fonts_.constFind(key);
  if (it != fonts_.constEnd()) return *it;
  // Fonts are handed out by value, so clearing leaves those already returned intact.
  if (fonts_.size() >= kMostFonts) fonts_.clear();
  const QFont made = make();
  fonts_.insert(key, made);
  return made;
}

QFont FontFits::CellFont(const QFont& font, int height, int width) {
  return Find(font.key() + QStringLiteral("|cell|%1|%2").arg(height).arg(width),
              [&] { return SetFontHeightWidth(font, height, width); });
}

QFont FontFits::GlyphFont(const QFont& text_font, bool doubled) {
  return Find(text_font.key() + (doubled ? QStringLiteral("|glyph|2") : QStringLiteral("|glyph|1")),
              [&] { return GlyphButtonFont(text_font, doubled); });
}

void ApplyFontRef(QWidget* widget, const core::FontRef& font) {
  if (!widget || !font) return;
  // A page's font is only drawn: by the face installed for it.
  QFont drawn = FontSpecToQFont(*font);
  drawn.setFamily(InstalledFace(drawn.family()));
  widget->setFont(drawn);
  QPalette palette = widget->palette();
  const QColor color = FontSpecColor(*font);
  // Without a colour group, setColor covers the disabled state too.
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::ButtonText, color);
  palette.setColor(QPalette::Text, color);
  widget->setPalette(palette);
}

}  // namespace vorn::controls
