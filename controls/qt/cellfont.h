#pragma once
// Fonts sized to the page grid, and a settings font given to a widget.
#include <QFont>
#include <QHash>
#include <QString>

#include "core/terminal_settings.h"

class QWidget;

namespace vorn::controls {

// SetFontHeightWidth: the font made with a given character cell, `height` pixels from
// the top of the highest to the bottom of the lowest character and `width` the average
// character width (0: the face's own proportions). Face, weight, italic, underline and
// strike-out are the font's own. The page factories use it so that one character
// fills one grid cell (two for the large sizes).
QFont SetFontHeightWidth(const QFont& font, int height, int width);

// The fonts the page factories size to the grid (SetFontHeightWidth) and to a touch
// target (GlyphButtonFont), kept by what each is made from: every page asks for the
// same few, and each search measures the face at size after size. A font differing in
// anything QFont::key() names, or asked for another cell, is a new entry; past
// kMostFonts entries (a window resized again and again) it starts afresh.
class FontFits {
 public:
  QFont CellFont(const QFont& font, int height, int width);
  QFont GlyphFont(const QFont& text_font, bool doubled);

 private:
  static constexpr qsizetype kMostFonts = 256;
  template <typename Make>
  QFont Find(const QString& key, Make make);
  QHash<QString, QFont> fonts_;
};

// Gives a widget the font of a settings font and its colour as the text colour; an
// empty reference (no font in the ini files) leaves the widget's own font.
void ApplyFontRef(QWidget* widget, const core::FontRef& font);

}  // namespace vorn::controls
