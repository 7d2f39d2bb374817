#pragma once
// Fonts sized to the page grid, and a settings font given to a widget.
#include <QFont>

#include "core/terminal_settings.h"

class QWidget;

namespace vorn::controls {

// SetFontHeightWidth: the font made with a given character cell, `height` pixels from
// the top of the highest to the bottom of the lowest character and `width` the average
// character width (0: the face's own proportions). Face, weight, italic, underline and
// strike-out are the font's own. The page factories use it so that one character
// fills one grid cell (two for the large sizes).
QFont SetFontHeightWidth(const QFont& font, int height, int width);

// Gives a widget the font of a settings font and its colour as the text colour; an
// empty reference (no font in the ini files) leaves the widget's own font.
void ApplyFontRef(QWidget* widget, const core::FontRef& font);

}  // namespace vorn::controls
