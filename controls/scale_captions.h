#pragma once
// A scale's graduation numbers, its upper and lower captions with their backslash
// markup, and its attribute caption: drawn on the canvas of the form that holds the
// scale (the form calls DrawScaleCaptions from its paint for every scale it holds);
// the tick marks the markup asks for are drawn on the scale itself (DrawCaptionTicks).
#include "controls/scale.h"
#include "controls/scale_paint.h"

namespace vorn::controls {

// SetCaptionFont: a given font becomes the scale's own font (the form's canvas takes
// it too); an empty reference changes nothing.
void SetCaptionFont(ScaleModel& scale, const core::FontRef& font);

// The numbers and captions of one scale in the form's coordinates, with the feedback
// labels of the scale; sets CaptionOffset first. `form_width` is the form's client
// width (the right edge the ">" markup aligns to). Reads [SCALES] NEWGRADPOSITION,
// VERTICALOFFSET and the [FONTS] GRADUATIONS, GRADUATIONS2 and GRADUATIONS3 fonts.
PaintList DrawScaleCaptions(ScaleModel& scale, int form_width, const TextMeasure& measure);

// The tick marks of the caption markup, in the scale's client coordinates; sets
// CaptionOffset (measured with the scale's own font).
PaintList DrawCaptionTicks(ScaleModel& scale, const TextMeasure& measure);

}  // namespace vorn::controls
