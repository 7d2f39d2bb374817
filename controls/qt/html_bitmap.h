#pragma once
// RenderHtmlToBitmap: an HTML text turned into a picture once, then drawn from that
// picture wherever a page is painted. The renderer is Qt's rich-text engine (the HTML
// subset QTextDocument knows, without scripts or network access); the text is laid out
// at the rectangle's width and cut at its height, with no scroll bars.
#include <QImage>
#include <QRect>

#include "link/string_list.h"

class QPainter;

namespace vorn::controls {

// When `cached` is null, renders `lines` (1252) at the size of `rect` into it (on a
// transparent or a white ground). Then draws `cached` on `canvas` at the rectangle's
// top-left corner. The caller keeps the picture (and drops it to render again).
void RenderHtmlToBitmap(const link::StringList& lines, QPainter& canvas, const QRect& rect,
                        QImage& cached, bool transparent);

}  // namespace vorn::controls
