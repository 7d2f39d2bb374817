/*
 * Draws a checked metafile into a transparent image, within a pixel budget that the caller passes
 * in and gets back reduced. The entry point at the end makes the image, pays for it and takes one
 * of two ways. A Windows metafile is played by libwmflite: drawing callbacks are installed, a scan
 * finds the bounds, then the play draws. The callbacks reach the painter, the scale and the budget
 * through one device record hung on the player, and turn device units into image pixels. An
 * enhanced metafile becomes SVG, which Qt's image reader renders.
 */
#include "controls/qt/metafile_picture.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <vector>

#include "controls/qt/rtf_picture.h"
#include "platform/codepage.h"

// libwmf's headers come last: they define words as short as U8 and OPAQUE.
#include "controls/wmf_functions.h"
// clang-format off
#include <libwmf/defs.h>
#include <libwmf/ipa.h>
// clang-format on

namespace vorn::controls {

namespace {

// What libwmflite may allocate for one metafile, beyond its bytes.
constexpr size_t kMaxPlayerMemory = 128u << 20;

// libwmflite allocates through these, within kMaxPlayerMemory: each block carries its
// size in front.
struct PlayerMemory {
  // Sum of the sizes asked for, without the heads; it stays at or below kMaxPlayerMemory, so the
  // subtractions below cannot wrap.
  size_t used = 0;
};
// More than a size_t needs: 16 bytes keep the data behind the head as aligned as malloc's own
// block on the usual 64-bit platforms.
constexpr size_t kBlockHead = 16;

void* Allocate(void* context, size_t size) {
  auto* memory = static_cast<PlayerMemory*>(context);
  // Compared with what is left rather than by adding, which a huge size could overflow. With 100
  // MiB in use, 28 MiB still passes and 29 MiB is refused.
  if (size > kMaxPlayerMemory - memory->used) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(size + kBlockHead));
  if (!block) return nullptr;
  *reinterpret_cast<size_t*>(block) = size;
  memory->used += size;
  return block + kBlockHead;
}

void Release(void* context, void* data) {
  if (!data) return;
  auto* block = static_cast<unsigned char*>(data) - kBlockHead;
  static_cast<PlayerMemory*>(context)->used -= *reinterpret_cast<size_t*>(block);
  std::free(block);
}

void* Reallocate(void* context, void* data, size_t size) {
  // As with realloc, a null block means a new one.
  if (!data) return Allocate(context, size);
  auto* memory = static_cast<PlayerMemory*>(context);
  auto* block = static_cast<unsigned char*>(data) - kBlockHead;
  const size_t old = *reinterpret_cast<size_t*>(block);
  // Only growth is held against the limit. On a refusal, as when realloc fails, the old block, its
  // head and the count stay as they were, and the caller still owns the block.
  if (size > old && size - old > kMaxPlayerMemory - memory->used) return nullptr;
  auto* moved = static_cast<unsigned char*>(std::realloc(block, size + kBlockHead));
  if (!moved) return nullptr;
  *reinterpret_cast<size_t*>(moved) = size;
  memory->used = memory->used - old + size;
  return moved + kBlockHead;
}

// The painter a Windows metafile is played on, and how its device coordinates come to
// the image's pixels.
struct WmfDevice {
  QPainter* painter = nullptr;
  // The image's size in pixels.
  QSizeF size;
  bool by_window = false;  // the window maps onto the image, else the drawing's bounds
  // Zero until the scan has found the drawing's bounds; Scale and Map read it.
  wmfD_Rect bounds{};
  // The caller's budget; BitmapRead lowers it by each bitmap it decodes.
  int64_t* pixel_budget = nullptr;
  // Set by BitmapRead when a bitmap does not fit, and looked at once the player has finished.
  bool over_budget = false;
  wmfFontData fonts{};
};

// Valid once PlayWindowsMetafile has set device_data, which happens after the player is created.
WmfDevice& Device(wmfAPI* api) {
  return *static_cast<WmfDevice*>(api->device_data);
}

// Image pixels per device unit, across and down, in the state of `dc`.
QPointF Scale(const WmfDevice& d, const wmfDC* dc) {
  // The window's extent times the size of its units gives device units: 1000 units of 0.5 are 500,
  // so an image 250 pixels wide has a scale of 0.5. A negative extent gives a negative scale,
  // which is why lengths elsewhere go through std::abs. A zero or non-finite extent falls through
  // to the bounds.
  if (d.by_window) {
    const double across = dc->Window.width * dc->pixel_width;
    const double down = dc->Window.height * dc->pixel_height;
    if (std::isfinite(across) && std::isfinite(down) && across != 0 && down != 0) {
      return {d.size.width() / across, d.size.height() / down};
    }
  }
  const double across = double(d.bounds.BR.x) - d.bounds.TL.x;
  const double down = double(d.bounds.BR.y) - d.bounds.TL.y;
  // Bounds without width or height, such as those of a single straight line, give a scale of 0
  // instead of a division by zero.
  return {across > 0 ? d.size.width() / across : 0.0, down > 0 ? d.size.height() / down : 0.0};
}

// Without a window the bounds' top left corner becomes the image's origin: with bounds from 100 to
// 300 across and an image 400 pixels wide the scale is 2, and x = 150 lands on 100.
QPointF Map(wmfAPI* api, const wmfDC* dc, wmfD_Coord p) {
  const WmfDevice& d = Device(api);
  const QPointF s = Scale(d, dc);
  if (d.by_window) return {p.x * s.x(), p.y * s.y()};
  return {(p.x - d.bounds.TL.x) * s.x(), (p.y - d.bounds.TL.y) * s.y()};
}

QRectF MapRect(wmfAPI* api, const wmfDC* dc, wmfD_Coord a, wmfD_Coord b) {
  // Swapped corners or a negative scale would give a negative width or height; normalized() turns
  // the rectangle the right way round.
  return QRectF(Map(api, dc, a), Map(api, dc, b)).normalized();
}

QColor ColorOf(const wmfRGB& c) {
  return QColor(c.r, c.g, c.b);
}

// The style word holds three fields, each masked out on its own: the dash pattern, the line ends
// and the joins. Values not named in a switch give a solid line, round ends or round joins.
QPen PenOf(wmfAPI* api, const wmfDC* dc) {
  const wmfPen* pen = dc->pen;
  const unsigned style = pen->lopnStyle & PS_STYLE_MASK;
  if (style == PS_NULL) return Qt::NoPen;
  QPen out(ColorOf(pen->lopnColor));
  const QPointF s = Scale(Device(api), dc);
  // A line never gets thinner than one pixel: width 3 at a scale of 0.2 would be 0.6 and is drawn
  // as 1. The width follows the horizontal scale alone.
  out.setWidthF(std::max(1.0, std::abs(pen->width * s.x())));
  switch (style) {
    case PS_DASH:
      out.setStyle(Qt::DashLine);
      break;
    case PS_DOT:
    case PS_ALTERNATE:
      out.setStyle(Qt::DotLine);
      break;
    case PS_DASHDOT:
      out.setStyle(Qt::DashDotLine);
      break;
    case PS_DASHDOTDOT:
      out.setStyle(Qt::DashDotDotLine);
      break;
    default:
      break;
  }
  switch (pen->lopnStyle & PS_ENDCAP_MASK) {
    case PS_ENDCAP_SQUARE:
      out.setCapStyle(Qt::SquareCap);
      break;
    case PS_ENDCAP_FLAT:
      out.setCapStyle(Qt::FlatCap);
      break;
    default:
      out.setCapStyle(Qt::RoundCap);
      break;
  }
  switch (pen->lopnStyle & PS_JOIN_MASK) {
    case PS_JOIN_BEVEL:
      out.setJoinStyle(Qt::BevelJoin);
      break;
    case PS_JOIN_MITER:
      out.setJoinStyle(Qt::MiterJoin);
      break;
    default:
      out.setJoinStyle(Qt::RoundJoin);
      break;
  }
  return out;
}

Qt::BrushStyle HatchOf(unsigned hatch) {
  switch (hatch) {
    case HS_HORIZONTAL:
      return Qt::HorPattern;
    case HS_VERTICAL:
      return Qt::VerPattern;
    case HS_FDIAGONAL:
      return Qt::FDiagPattern;
    case HS_BDIAGONAL:
      return Qt::BDiagPattern;
    case HS_CROSS:
      return Qt::CrossPattern;
    // Takes the diagonal cross and any value not named above.
    default:
      return Qt::DiagCrossPattern;
  }
}

// Fills `path` with the brush of `dc` (a hatch on the background colour where the
// background is opaque), then outlines it with the pen.
void FillAndStroke(wmfAPI* api, const wmfDC* dc, QPainterPath path, bool fill) {
  QPainter& p = *Device(api).painter;
  // Matters where outlines cross or nest: a five-pointed star drawn in one stroke has a filled
  // centre under WINDING and an empty one otherwise. The path is taken by value so that the rule
  // can be set here.
  path.setFillRule(dc->polyfillmode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
  const wmfBrush* brush = dc->brush;
  if (fill && brush->lbStyle != BS_NULL) {
    const QColor color = ColorOf(brush->lbColor);
    if (brush->lbStyle == BS_HATCHED) {
      // Qt leaves the gaps between hatch lines unpainted, so an opaque background has to go down
      // first.
      if (dc->bgmode == OPAQUE) p.fillPath(path, ColorOf(dc->bgcolor));
      p.fillPath(path, QBrush(color, HatchOf(brush->lbHatch)));
    } else if ((brush->lbStyle == BS_DIBPATTERN || brush->lbStyle == BS_PATTERN) &&
               brush->bmp.data) {
      // The QImage is the one BitmapRead left in the brush's bitmap. A pattern brush whose bitmap
      // could not be read has null data and is filled with its plain colour below.
      p.fillPath(path, QBrush(*static_cast<const QImage*>(brush->bmp.data)));
    } else {
      p.fillPath(path, color);
    }
  }
  const QPen pen = PenOf(api, dc);
  if (pen.style() != Qt::NoPen) p.strokePath(path, pen);
}

void DrawPixel(wmfAPI* api, wmfDrawPixel_t* d) {
  // One image pixel, whatever the scale.
  Device(api).painter->fillRect(QRectF(Map(api, d->dc, d->pt), QSizeF(1, 1)), ColorOf(d->color));
}

enum class ArcKind { kOpen, kPie, kChord };

void DrawArc(wmfAPI* api, wmfDrawArc_t* d, ArcKind kind) {
  const QRectF box = MapRect(api, d->dc, d->TL, d->BR);
  // Taken in device units, since the arc's ends are offsets in those units; each end is mapped
  // only after the centre is added.
  const wmfD_Coord centre{(d->TL.x + d->BR.x) / 2, (d->TL.y + d->BR.y) / 2};
  // The ends are given from the centre; the arc runs counter-clockwise from one to the other.
  auto angle = [&](wmfD_Coord end) {
    const QPointF at = Map(api, d->dc, {centre.x + end.x, centre.y + end.y}) - box.center();
    // Gives the angle QPainterPath expects, which is measured on the ellipse as if it were a
    // circle; hence the box's sides as weights. In a box of 200 by 100, an end 100 right of and 50
    // above the centre gives atan2(50 * 200, 100 * 100), or 45 degrees. The minus is there because
    // y grows downwards in the image.
    return std::atan2(-at.y() * box.width(), at.x() * box.height()) * 180 / std::numbers::pi;
  };
  const double start = angle(d->start);
  double sweep = angle(d->end) - start;
  // Keeps the run counter-clockwise: from 90 to 0 degrees the difference of -90 becomes 270. Equal
  // ends give the full ellipse.
  if (sweep <= 0) sweep += 360;
  QPainterPath path;
  if (kind == ArcKind::kPie) {
    // Starting at the centre makes arcTo add the first radius, and closing the path adds the
    // second.
    path.moveTo(box.center());
    path.arcTo(box, start, sweep);
    path.closeSubpath();
  } else {
    // Moves to the arc's start without drawing, so that no line from the origin joins the outline.
    path.arcMoveTo(box, start);
    path.arcTo(box, start, sweep);
    if (kind == ArcKind::kChord) path.closeSubpath();
  }
  // An open arc has no inside and gets the pen alone.
  FillAndStroke(api, d->dc, path, kind != ArcKind::kOpen);
}

void DrawEllipse(wmfAPI* api, wmfDrawArc_t* d) {
  QPainterPath path;
  path.addEllipse(MapRect(api, d->dc, d->TL, d->BR));
  FillAndStroke(api, d->dc, path, true);
}

void DrawLine(wmfAPI* api, wmfDrawLine_t* d) {
  const QPen pen = PenOf(api, d->dc);
  if (pen.style() == Qt::NoPen) return;
  // The pen stays set on the painter. The other callbacks are not affected, as they stroke with a
  // pen they pass along or set their own.
  Device(api).painter->setPen(pen);
  Device(api).painter->drawLine(Map(api, d->dc, d->from), Map(api, d->dc, d->to));
}

QPolygonF PolygonOf(wmfAPI* api, const wmfDC* dc, const wmfD_Coord* points, unsigned count) {
  QPolygonF polygon;
  polygon.reserve(int(count));
  for (unsigned i = 0; i < count; ++i) polygon << Map(api, dc, points[i]);
  return polygon;
}

void PolyLine(wmfAPI* api, wmfPolyLine_t* d) {
  if (d->count < 2) return;
  QPainterPath path;
  path.addPolygon(PolygonOf(api, d->dc, d->pt, d->count));
  FillAndStroke(api, d->dc, path, false);
}

void DrawPolygon(wmfAPI* api, wmfPolyLine_t* d) {
  if (d->count < 2) return;
  QPainterPath path;
  path.addPolygon(PolygonOf(api, d->dc, d->pt, d->count));
  // Draws the side from the last point back to the first, which the point list need not repeat.
  path.closeSubpath();
  FillAndStroke(api, d->dc, path, true);
}

void DrawPolyPolygon(wmfAPI* api, wmfPolyPoly_t* d) {
  // All the polygons go into one path so that the fill mode works across them: under the alternate
  // mode a small polygon inside a larger one becomes a hole. Filled one by one, it would be
  // painted over.
  QPainterPath path;
  for (unsigned i = 0; i < d->npoly; ++i) {
    if (!d->pt[i] || d->count[i] < 2) continue;
    path.addPolygon(PolygonOf(api, d->dc, d->pt[i], d->count[i]));
    path.closeSubpath();
  }
  FillAndStroke(api, d->dc, path, true);
}

void DrawRectangle(wmfAPI* api, wmfDrawRectangle_t* d) {
  const QRectF box = MapRect(api, d->dc, d->TL, d->BR);
  const QPointF s = Scale(Device(api), d->dc);
  QPainterPath path;
  if (d->width > 0 || d->height > 0) {
    // The metafile gives the full width and height of the corner's ellipse, Qt wants radii: a
    // corner 20 wide at a scale of 0.5 has a radius of 5.
    path.addRoundedRect(box, std::abs(d->width * s.x()) / 2, std::abs(d->height * s.y()) / 2);
  } else {
    path.addRect(box);
  }
  FillAndStroke(api, d->dc, path, true);
}

// Pattern blits: the brush, white or black over the rectangle.
void RopDraw(wmfAPI* api, wmfROP_Draw_t* d) {
  // Operations other than the three handled here draw nothing.
  const QRectF box = MapRect(api, d->dc, d->TL, d->BR);
  QPainter& p = *Device(api).painter;
  if (d->ROP == WHITENESS) {
    p.fillRect(box, Qt::white);
  } else if (d->ROP == BLACKNESS) {
    p.fillRect(box, Qt::black);
  } else if (d->ROP == PATCOPY) {
    QPainterPath path;
    path.addRect(box);
    // The fill must have no outline, so a copy of the state gets a null pen; the player's own
    // state and pen stay untouched. Both copies live until FillAndStroke returns.
    wmfDC dc = *d->dc;
    wmfPen none = *dc.pen;
    none.lopnStyle = PS_NULL;
    dc.pen = &none;
    FillAndStroke(api, &dc, path, true);
  }
}

// A bitmap of the metafile: decoded with the other pictures' reader, within the budget.
void BitmapRead(wmfAPI* api, wmfBMP_Read_t* d) {
  // Set first, so that each early return leaves a null picture, which FillAndStroke and BitmapDraw
  // check for.
  d->bmp.data = nullptr;
  WmfDevice& device = Device(api);
  if (!d->buffer || d->length <= 0) return;
  std::optional<QByteArray> file =
      BitmapFile(std::string_view(reinterpret_cast<const char*>(d->buffer), size_t(d->length)));
  if (!file) return;
  // The buffer reads from `file` without owning it, so `file` has to outlive the reader.
  QBuffer buffer(&*file);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "bmp");
  // Holds the reader to BMP; with detection on, the contents could choose another format's
  // decoder.
  reader.setAutoDetectImageFormat(false);
  // The size comes from the header, so the limits are checked before memory for the pixels is
  // taken. Sides are held to 0xFFFF because the player's width and height are stored below as 16
  // bits.
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty() || size.width() > 0xFFFF || size.height() > 0xFFFF) return;
  const int64_t pixels = int64_t(size.width()) * size.height();
  if (pixels > kMaxMetafileBitmapPixels || pixels > *device.pixel_budget) {
    // The play may go on without this bitmap, but PlayWindowsMetafile then reports the whole
    // picture as too large.
    device.over_budget = true;
    return;
  }
  auto image = std::make_unique<QImage>();
  if (!reader.read(image.get()) || image->isNull()) return;
  *device.pixel_budget -= pixels;
  d->bmp.width = uint16_t(image->width());
  d->bmp.height = uint16_t(image->height());
  // From here the player's bitmap owns the image, and BitmapFree deletes it.
  d->bmp.data = image.release();
}

void BitmapFree(wmfAPI*, wmfBMP* bmp) {
  delete static_cast<QImage*>(bmp->data);
  bmp->data = nullptr;
}

void BitmapDraw(wmfAPI* api, wmfBMP_Draw_t* d) {
  const auto* image = static_cast<const QImage*>(d->bmp.data);
  if (!image) return;
  const QPointF s = Scale(Device(api), d->dc);
  const QPointF at = Map(api, d->dc, d->pt);
  // The crop counts bitmap pixels, pixel_width is their size in device units: 100 pixels of 2
  // units at a scale of 0.5 cover 100 image pixels.
  const QRectF target(at, QSizeF(d->crop.w * d->pixel_width * std::abs(s.x()),
                                 d->crop.h * d->pixel_height * std::abs(s.y())));
  QPainter& p = *Device(api).painter;
  p.save();
  // Multiply stands in for AND: white leaves what is there and black blackens it. Lighten stands
  // in for OR: black leaves what is there. So a mask followed by its picture shows only the
  // picture's shape. Other operations are drawn as a plain copy.
  if (d->type == SRCAND) p.setCompositionMode(QPainter::CompositionMode_Multiply);
  if (d->type == SRCPAINT) p.setCompositionMode(QPainter::CompositionMode_Lighten);
  p.drawImage(target, *image, QRectF(d->crop.x, d->crop.y, d->crop.w, d->crop.h));
  p.restore();
}

// Text bytes in the code page of the font's charset.
QString TextOf(const wmfFont* font, const char* bytes) {
  // No font, charset 0 and a charset without a decoder all end at Windows-1252.
  const int32_t charset = font ? font->lfCharSet : 0;
  const platform::CodePageDecoder* decoder =
      platform::CodePageDecoder::Find(charset == 0 ? 1252 : platform::CodePageOfCharset(charset));
  if (!decoder) decoder = platform::CodePageDecoder::Find(1252);
  std::u16string text;
  for (const char* c = bytes; *c; ++c) {
    const auto b = uint8_t(*c);
    // A lead byte takes the next byte with it, unless that is the terminating zero: then it is
    // decoded alone, since pairing it would carry the loop past the end of the string.
    if (decoder->IsLeadByte(b) && c[1]) {
      text += decoder->Pair(b, uint8_t(*++c));
    } else {
      text += decoder->Byte(b);
    }
  }
  return QString::fromStdU16String(text);
}

QFont FontOf(const wmfFont* font, double pixels) {
  QFont out;
  // The null font makes TextOf read the face name as Windows-1252, whatever charset the font has.
  if (font && font->lfFaceName) out.setFamily(TextOf(nullptr, font->lfFaceName));
  // Qt accepts no pixel size below 1, and text scaled far down can round to 0.
  out.setPixelSize(std::clamp(int(std::lround(pixels)), 1, 4096));
  if (font) {
    // A weight of 0 leaves Qt's default; others are held to the range QFont takes.
    if (font->lfWeight > 0) out.setWeight(QFont::Weight(std::clamp<int>(font->lfWeight, 1, 1000)));
    out.setItalic(font->lfItalic != 0);
    out.setUnderline(font->lfUnderline != 0);
    out.setStrikeOut(font->lfStrikeOut != 0);
  }
  return out;
}

// The width of `text` in points at a size of one point, for the player's placing of
// centred and right-aligned text.
float StringWidth(wmfAPI*, wmfFont* font, char* text) {
  // Measured at 100 pixels and divided, so that rounding in the font's metrics counts for little:
  // an advance of 250 gives 2.5. The bytes are decoded as DrawText decodes them, so the measured
  // text is the drawn one.
  constexpr double kSize = 100;
  const QFontMetricsF metrics(FontOf(font, kSize));
  return float(metrics.horizontalAdvance(TextOf(font, text)) / kSize);
}

// Nothing to prepare: FontOf builds the Qt font from the player's font each time text is measured
// or drawn.
void MapFont(wmfAPI*, wmfFont*) {}

// Text at its baseline's start, as the player placed it, turned by its escapement.
void DrawText(wmfAPI* api, wmfDrawText_t* d) {
  if (!d->str || !*d->str) return;
  const QPointF s = Scale(Device(api), d->dc);
  const wmfFont* font = d->dc->font;
  QFont qfont = FontOf(font, d->font_height * std::abs(s.y()));
  // QFont takes the stretch in percent, so 0.8 becomes 80; a ratio within one percent of 1 is left
  // alone.
  if (d->font_ratio > 0 && std::abs(d->font_ratio - 1) > 0.01) {
    qfont.setStretch(std::clamp(int(std::lround(d->font_ratio * 100)), 1, 4000));
  }
  QPainter& p = *Device(api).painter;
  p.save();
  // Intersected, so a clip set by RegionClip still holds; restore() below brings it back alone.
  if (d->flags & ETO_CLIPPED) p.setClipRect(MapRect(api, d->dc, d->TL, d->BR), Qt::IntersectClip);
  if (d->dc->bgmode == OPAQUE || (d->flags & ETO_OPAQUE)) {
    // The four corners are mapped one by one, as the box of turned text is not upright.
    const QPolygonF box({Map(api, d->dc, d->bbox.TL), Map(api, d->dc, d->bbox.TR),
                         Map(api, d->dc, d->bbox.BR), Map(api, d->dc, d->bbox.BL)});
    QPainterPath path;
    path.addPolygon(box);
    p.fillPath(path, ColorOf(d->dc->bgcolor));
  }
  // The origin moves to the baseline's start before the turn, so that the text turns about that
  // point.
  p.translate(Map(api, d->dc, d->pt));
  // The escapement is in tenths of a degree counter-clockwise, while QPainter turns clockwise: 900
  // becomes -90, text running upwards.
  if (font && font->lfEscapement != 0) p.rotate(-font->lfEscapement / 10.0);
  p.setFont(qfont);
  p.setPen(ColorOf(d->dc->textcolor));
  p.drawText(QPointF(0, 0), TextOf(font, d->str));
  p.restore();
}

// The player's regions are bands of rectangles sorted from top to bottom and left to
// right, as a region is made of in one step.
QRegion RegionOf(wmfAPI* api, wmfPolyRectangle_t* d) {
  std::vector<QRect> rects;
  rects.reserve(d->count);
  for (unsigned i = 0; i < d->count; ++i) {
    rects.push_back(MapRect(api, d->dc, d->TL[i], d->BR[i]).toAlignedRect());
  }
  QRegion region;
  region.setRects(rects.data(), int(rects.size()));
  return region;
}

void RegionPaint(wmfAPI* api, wmfPolyRectangle_t* d) {
  QPainterPath path;
  path.addRegion(RegionOf(api, d));
  // As for PATCOPY in RopDraw, the brush alone paints; the null pen goes into a copy of the state.
  wmfDC dc = *d->dc;
  wmfPen none = *dc.pen;
  none.lopnStyle = PS_NULL;
  dc.pen = &none;
  FillAndStroke(api, &dc, path, true);
}

void RegionFrame(wmfAPI* api, wmfPolyRectangle_t* d) {
  const QRegion region = RegionOf(api, d);
  const QPointF s = Scale(Device(api), d->dc);
  // At least one pixel each way, so that a thin frame does not vanish when scaled down.
  const int across = std::max(1, int(std::lround(std::abs(d->width * s.x()))));
  const int down = std::max(1, int(std::lround(std::abs(d->height * s.y()))));
  QPainterPath path;
  // What stays inside the region when shifted each of the four ways is its interior, and taking
  // that away leaves the frame. For a rectangle of 100 by 50 with `across` 2 and `down` 3, the
  // interior is 96 by 44.
  path.addRegion(region.subtracted(region.translated(across, 0)
                                       .intersected(region.translated(-across, 0))
                                       .intersected(region.translated(0, down))
                                       .intersected(region.translated(0, -down))));
  FillAndStroke(api, d->dc, path, true);
}

void RegionClip(wmfAPI* api, wmfPolyRectangle_t* d) {
  QPainter& p = *Device(api).painter;
  // No rectangles means no clipping, not a clip that hides everything.
  if (d->count == 0) {
    p.setClipping(false);
  } else {
    p.setClipRegion(RegionOf(api, d));
  }
}

// Installs the drawing functions above (called by wmf_lite_create).
void InstallDevice(wmfAPI* api) {
  // Runs while the player is being created, before device_data is set, so Device() must not be
  // used here.
  auto* f = static_cast<wmfFunctionReference*>(api->function_reference);
  f->draw_pixel = DrawPixel;
  f->draw_pie = [](wmfAPI* a, wmfDrawArc_t* d) { DrawArc(a, d, ArcKind::kPie); };
  f->draw_chord = [](wmfAPI* a, wmfDrawArc_t* d) { DrawArc(a, d, ArcKind::kChord); };
  f->draw_arc = [](wmfAPI* a, wmfDrawArc_t* d) { DrawArc(a, d, ArcKind::kOpen); };
  f->draw_ellipse = DrawEllipse;
  f->draw_line = DrawLine;
  f->poly_line = PolyLine;
  f->draw_polygon = DrawPolygon;
  f->draw_polypolygon = DrawPolyPolygon;
  f->draw_rectangle = DrawRectangle;
  f->rop_draw = RopDraw;
  f->bmp_read = BitmapRead;
  f->bmp_draw = BitmapDraw;
  f->bmp_free = BitmapFree;
  f->draw_text = DrawText;
  f->region_frame = RegionFrame;
  f->region_paint = RegionPaint;
  f->region_clip = RegionClip;
}

MetafileDrawing PlayWindowsMetafile(const CheckedMetafile& metafile, QImage& image,
                                    int64_t& pixel_budget, std::string& why) {
  const WmfFunctions* wmf = WmfLibrary(why);
  if (!wmf) return MetafileDrawing::kNoLibrary;
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  WmfDevice device;
  device.painter = &painter;
  device.size = image.size();
  device.by_window = metafile.sets_window;
  device.pixel_budget = &pixel_budget;
  device.fonts.map = MapFont;
  device.fonts.stringwidth = StringWidth;
  // Like `device`, declared before the player is made and alive until lite_destroy, which gives
  // its blocks back through Release.
  PlayerMemory memory;
  wmfAPI_Options options{};
  options.context = &memory;
  options.malloc = Allocate;
  options.realloc = Reallocate;
  options.free = Release;
  options.function = InstallDevice;
  wmfAPI* api = nullptr;
  // The first two flags tell the library that the function and allocator fields of `options` are
  // filled in; WMF_OPT_IGNORE_NONFATAL lets it play on past lesser errors.
  const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_ALLOC | WMF_OPT_IGNORE_NONFATAL |
                              WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
  if (wmf->lite_create(&api, flags, &options) != wmf_E_None || !api) {
    why = "libwmflite cannot start";
    return MetafileDrawing::kUnreadable;
  }
  // Nothing is drawn before the metafile is played.
  api->device_data = &device;
  api->font_data = &device.fonts;
  // A copy, because mem_open takes bytes that are not const; it has to last until the player is
  // destroyed.
  std::string bytes = metafile.bytes;
  wmfD_Rect bounds{};
  bool played = wmf->mem_open(api, reinterpret_cast<unsigned char*>(bytes.data()),
                              long(bytes.size())) == wmf_E_None &&
                wmf->scan(api, 0, &bounds) == wmf_E_None;
  if (played) {
    // Must come before the play: without a window, Scale and Map place everything by these bounds.
    device.bounds = bounds;
    played = wmf->play(api, 0, &bounds) == wmf_E_None;
  }
  wmf->lite_destroy(api);
  // Looked at before `played`, since a play that left out a bitmap can still end well, and the
  // picture would lack it unnoticed.
  if (device.over_budget) {
    why = "its bitmaps pass the limits";
    return MetafileDrawing::kTooLarge;
  }
  if (!played) {
    why = "libwmflite cannot play it";
    return MetafileDrawing::kUnreadable;
  }
  return MetafileDrawing::kDrawn;
}

MetafileDrawing DrawEnhancedMetafile(const CheckedMetafile& metafile, QImage& image,
                                     int64_t& pixel_budget, std::string& why) {
  // The check has already counted the bitmaps' pixels, so a file over the budget is refused before
  // any SVG is made.
  if (metafile.bitmap_pixels > pixel_budget) {
    why = "its bitmaps pass the limits";
    return MetafileDrawing::kTooLarge;
  }
  const std::optional<std::string> svg =
      EnhancedMetafileSvg(metafile, image.width(), image.height(), why);
  if (!svg) return MetafileDrawing::kUnreadable;
  // Through Qt's SVG image plugin, which brings Qt SVG along when the first metafile is
  // drawn: linked with the program, Qt SVG would be loaded and bound at every start.
  QByteArray bytes(svg->data(), qsizetype(svg->size()));
  QBuffer buffer(&bytes);
  QImageReader reader(&buffer, "svg");
  // The SVG is rendered at the image's own size, rather than at its own and then stretched.
  reader.setScaledSize(image.size());
  const QImage drawing = reader.read();
  if (drawing.isNull()) {
    why = "its drawing cannot be read (" + reader.errorString().toStdString() + ")";
    return MetafileDrawing::kUnreadable;
  }
  // Paid only once the drawing has been read.
  pixel_budget -= metafile.bitmap_pixels;
  QPainter painter(&image);
  painter.drawImage(QPoint(0, 0), drawing);
  return MetafileDrawing::kDrawn;
}

}  // namespace

MetafileDrawing DrawMetafile(const CheckedMetafile& metafile, bool windows, QSize size,
                             int64_t& pixel_budget, QImage& image, std::string& why) {
  // Multiplied in 64 bits: 50000 by 50000 is 2.5 billion, more than an int holds.
  const int64_t pixels = int64_t(size.width()) * size.height();
  if (size.isEmpty() || pixels > kMaxPicturePixels || pixels > pixel_budget) {
    why = "it is too large";
    return MetafileDrawing::kTooLarge;
  }
  image = QImage(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  // The image is paid for first and its carried bitmaps get the rest: of 1,000,000 pixels, an
  // image of 800 by 500 leaves 600,000. A drawing that fails does not give them back.
  pixel_budget -= pixels;
  const MetafileDrawing drawn = windows ? PlayWindowsMetafile(metafile, image, pixel_budget, why)
                                        : DrawEnhancedMetafile(metafile, image, pixel_budget, why);
  // A failure can leave a half-drawn image; the caller gets a null one instead.
  if (drawn != MetafileDrawing::kDrawn) image = QImage();
  return drawn;
}

}  // namespace vorn::controls
