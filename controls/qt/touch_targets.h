#pragma once
// The small things a panelist taps on a touch screen: the square of a tick box or radio
// button, the "K" glyph of a keyboard button. Each is at least as high as the text it
// stands for, twice as high where the terminal's buttons are doubled ([BUTTONS]
// DOUBLESIZE), so that a finger finds it.
#include <QFont>
#include <QRect>
#include <algorithm>

class QAbstractButton;
class QWidget;

namespace vorn::controls {

// The largest pixel size in [low, high] for which `fits` holds, where it holds up to some
// size and not above it (`low` when it holds for none). Each size tried loads the face at
// that size, so the search starts at `guess`, an estimate, and steps from there.
template <class Fits>
int LargestFittingSize(int low, int high, int guess, Fits fits) {
  int size = std::clamp(guess, low, high);
  if (fits(size)) {
    while (size < high && fits(size + 1)) ++size;
  } else {
    while (size > low && !fits(--size)) {
    }
  }
  return size;
}

// The height of a line of text in `font` (ascent and descent), twice when `doubled`.
int TouchTargetSide(const QFont& font, bool doubled);

// The tick box or radio button draws its square `side` pixels high and wide (0: the
// style's own size); its text stands after it as after the style's own square.
void SetIndicatorSide(QAbstractButton* box, int side);
// The side its square is drawn with.
int IndicatorSide(const QAbstractButton* box);

// A one-glyph button (the keyboard buttons' "K") beside an answer whose text is in
// `text_font`: its glyph, in that font made bold, as high as that text (twice when
// `doubled`), the button at `place` and grown to the right and down where the glyph needs
// it.
void FitGlyphButton(QAbstractButton* button, const QFont& text_font, bool doubled,
                    const QRect& place);
// Its two steps: the glyph's font, and the button given it at `place`.
QFont GlyphButtonFont(const QFont& text_font, bool doubled);
void PlaceGlyphButton(QAbstractButton* button, const QFont& glyph, const QRect& place);

}  // namespace vorn::controls
