// What the form draws itself on a large-set page (boxes, text items in their own fonts,
// product-information texts, HTML blocks), the page's rich-text blocks, and the small
// dialogs the page's buttons open.
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <cmath>

#include "controls/qt/control_tag.h"
#include "controls/qt/event_guard.h"
#include "controls/qt/html_bitmap.h"
#include "controls/qt/rtf_label.h"
#include "controls/qt/small_dialogs.h"
#include "controls/qt/winqt.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/state.h"
#include "link/string_list.h"
#include "mainform/qt/media_section.h"
#include "mainform/qt/page_canvas.h"
#include "mainform/qt/page_records.h"
#include "mainform/qt/page_sections.h"
#include "mainform/qt/termform_window.h"
#include "platform/cp1252.h"

namespace vorn::mainform {

namespace {

// A text or product-information font: style bits 0 bold, 1 italic, 2 strike-out,
// 3 underline; the size in points.
QFont ItemFont(const std::string& name, int32_t size, uint8_t style) {
  // The style bits are translated one at a time into FontSpec's own flags. Style 5 (1 + 4) gives
  // bold and strike-out.
  core::FontSpec spec;
  spec.face = name;
  spec.size = size;
  if (style & 1) spec.style |= core::FontSpec::kBold;
  if (style & 2) spec.style |= core::FontSpec::kItalic;
  if (style & 4) spec.style |= core::FontSpec::kStrikeOut;
  if (style & 8) spec.style |= core::FontSpec::kUnderline;
  return controls::FontSpecToQFont(spec);
}

// A colour that does not convert to a valid QColor is drawn black.
QColor ItemColour(int32_t colour) {
  const QColor c = controls::WinColorToQColor(colour);
  return c.isValid() ? c : QColor(0, 0, 0);
}

}  // namespace

// Paints in layers: boxes, then text items, product-information texts and HTML blocks, so a later
// layer covers an earlier one where they overlap. The cell size is settled first because
// PaintedBox, PageTextGlyphs and DrawInfoText read it from the page instead of taking it as an
// argument.
void TermFormWindow::PaintPage(QPainter& painter) {
  auto& page = form_.Page;
  if (!page.PageSizeSet) return;
  // Outside HTML mode the cell size follows the client area at each paint; in HTML mode the stored
  // size is kept. It is written before the page-state test below, so it is current even when
  // nothing gets drawn.
  if (!form_.HtmlMode) {
    const GridCellSize cell =
        ComputeGridCellSize(state_.Settings, form_.ClientWidth, form_.ClientHeight);
    page.CellWidth = cell.width;
    page.CellHeight = cell.height;
  }
  if (form_.PageCycleState() != PageCycle::kPageShown &&
      form_.PageCycleState() != PageCycle::kEndOfPages)
    return;
  const int cw = page.CellWidth, ch = page.CellHeight;
  const int16_t current = page.CurrentPageNo;
  for (const auto& box : page.codelist) {
    // The placement lists run in parallel: entry p of PlacePage belongs with entry p of
    // PlaceColumn and PlaceRow, which PaintedBox reads without a range check.
    for (size_t p = 0; p < box.PlacePage.size(); ++p) {
      if (!OnPage(box.PlacePage[p], current)) continue;
      // A negative brush colour means an outline alone, with what lies beneath left visible.
      if (box.BrushColour < 0) {
        painter.setBrush(Qt::NoBrush);
      } else {
        painter.setBrush(ItemColour(box.BrushColour));
      }
      painter.setPen(ItemColour(box.PenColour));
      painter.drawRect(PaintedBox(box, p));
    }
  }
  painter.setBrush(QColor(255, 255, 255));
  painter.setPen(QColor(0, 0, 0));
  for (const auto& item : page.textitem) {
    if (!OnPage(item.ElementPageNo, current)) continue;
    // The row goes in two less than stored, and PaintedTextRects does the same; the two must
    // change together. With cells 20 pixels high, an item in row 5 has its top at 3 * 20 + 22 =
    // 82.
    DrawPageText(painter, item.Column, item.Row - 2, platform::Cp1252ToUtf16(item.Text),
                 item.FontSize, item.FontStyle, item.FontColour, item.FontName);
  }
  for (const auto& info : page.infoitem) {
    if (info.InfoKind == 4 || info.InfoKind == 5) continue;
    for (size_t j = 0; j < info.PlacePage.size(); ++j) {
      // The page must match exactly here: page 0 does not stand for the whole message as it does
      // in OnPage.
      if (info.PlacePage[j] != current) continue;
      const size_t entry = size_t(info.FirstText) + j;  // 1-based FirstText + j
      // FirstText 3 with the second placement (j = 1) gives entry 4, held at index 3. Entry 0 is
      // refused because entry - 1 would wrap round.
      if (entry < 1 || entry > page.InfoTextTable.size()) continue;
      const std::u16string& text = page.InfoTextTable[entry - 1];
      // The names of the session's files are shown by their controls. A name the system
      // could not look at, told as the page was built, is taken for a file's: a file
      // there is not painted either.
      try {
        if (ExistingPageFile(platform::Utf16ToCp1252(text))) continue;
      } catch (const EFileFault&) {
        continue;
      }
      DrawInfoText(painter, info.PlaceColumn[j], info.PlaceRow[j], text, info.FontSize,
                   info.FontStyle, info.FontColour, info.FontName);
      // Written at each repaint of the text, not once a page.
      core::WriteDebugLog("INFP: " + platform::Utf16ToCp1252(text));
      core::WriteDebugLog("SZ: " + std::to_string(info.FontSize));
      core::WriteDebugLog("STYL: " + std::to_string(info.FontStyle));
      core::WriteDebugLog("COL: " + std::to_string(info.FontColour));
      core::WriteDebugLog("FNT: " + info.FontName.substr(0, 30));
    }
  }
  for (size_t n = 0; n < page.rtf.size(); ++n) {
    const auto& block = page.rtf[n];
    if (!block.IsHtml) continue;
    for (size_t p = 0; p < block.PlacePage.size(); ++p) {
      if (!OnPage(block.PlacePage[p], current)) continue;
      // With cells of 10 by 20 pixels, a block at column 1, row 3, 10 wide and 5 high, runs from
      // (22, 44) to (111, 143): 90 by 100 pixels. The height covers all 5 rows, the width one
      // column less than Width, so a block of Width 1 comes out empty and is skipped below. The
      // final - 1 is there because QRect counts both corner points as inside.
      const int first_column = block.PlaceColumn[p], first_row = block.PlaceRow[p] - 1;
      const int last_column = block.PlaceColumn[p] + block.Width - 1;
      const int last_row = block.PlaceRow[p] + block.Height - 1;
      const QRect rect(QPoint(first_column * cw + 12, first_row * ch + 4),
                       QPoint(last_column * cw + 12 - 1, last_row * ch + 4 - 1));
      if (rect.width() <= 0 || rect.height() <= 0) continue;
      // Rendered once a page (again when the cell size changed); the page clearing
      // drops the pictures.
      QImage& cached = html_cache_[n];
      // The size depends on the block and the cells, not on the placement, so a block placed twice
      // on a page can share the one picture kept under n.
      if (cached.size() != rect.size()) cached = QImage();
      controls::RenderHtmlToBitmap(block.Text, painter, rect, cached, block.Transparent != 0);
    }
  }
}

// The box starts in the middle of its first cell. With cells of 10 by 20 pixels, a box at column
// 2, row 3, 10 wide and 4 high, goes from (25, 70) to (121, 153), the last point left out.
// PaintPage and PaintedBoxSides both take the rectangle from here, so the reported sides stay on
// the drawn ones.
QRect TermFormWindow::PaintedBox(const link::CodeList& box, size_t placement) const {
  const auto& page = form_.Page;
  const int cw = page.CellWidth, ch = page.CellHeight;
  const int column = box.PlaceColumn[placement], row = box.PlaceRow[placement];
  const QPoint from(column * cw + cw / 2, row * ch + ch / 2);
  const QPoint to((column + box.Width) * cw + 1, (row + box.Height) * ch + ch / 2 + 3);
  // A Windows rectangle leaves out its right and bottom edges.
  return QRect(from, to - QPoint(1, 1));
}

// Gives four strips, one pixel thick, for each box placement on the current page, leaving out the
// inside. A corner pixel belongs to two strips. The result rests on the cell size stored in the
// page, which PaintPage refreshes outside HTML mode.
std::vector<QRect> TermFormWindow::PaintedBoxSides() const {
  std::vector<QRect> sides;
  const auto& page = form_.Page;
  if (!page.PageSizeSet) return sides;
  for (const auto& box : page.codelist) {
    for (size_t p = 0; p < box.PlacePage.size(); ++p) {
      if (!OnPage(box.PlacePage[p], page.CurrentPageNo)) continue;
      // The pen of one pixel covers the rectangle's edges and one more row and column.
      const QRect r = PaintedBox(box, p).adjusted(0, 0, 1, 1);
      sides.insert(
          sides.end(),
          {QRect(r.left(), r.top(), r.width(), 1), QRect(r.left(), r.bottom(), r.width(), 1),
           QRect(r.left(), r.top(), 1, r.height()), QRect(r.right(), r.top(), 1, r.height())});
    }
  }
  return sides;
}

// Works out where each character goes without drawing, so DrawPageText and PaintedTextRects share
// one layout. Columns count from 1. With size 16 and cells 10 wide, offset is 10 - 2 = 8 and a
// character in column 3 is centred on x = 20 + 8 + 8 = 36; if it is 9 wide it starts at 32. The
// next one stands two columns on, centred on 56.
std::vector<TermFormWindow::PaintedGlyph> TermFormWindow::PageTextGlyphs(int32_t column,
                                                                         int32_t row,
                                                                         const std::u16string& text,
                                                                         const QFont& font,
                                                                         int32_t size) const {
  const auto& page = form_.Page;
  const QFontMetrics metrics(font);
  // Size 20 with cells 10 wide gives 12.5, which rounds to the even 12, so offset is 10.
  const int offset = RoundEven(size * double(page.CellWidth) / 16) - 2;
  const int top = row * page.CellHeight + 22;
  std::vector<PaintedGlyph> glyphs;
  // One character at a time, centred in its cells: (size + 5) div 8 cells each.
  for (char16_t c : text) {
    const QString character{QChar(c)};
    const int w = metrics.horizontalAdvance(character) & 0xFF;
    const int x = (column - 1) * page.CellWidth + offset + 8 - w / 2;
    // The baseline is kept beside the box because QPainter::drawText with a point takes the
    // baseline, not the top.
    glyphs.push_back({character, QRect(x, top, w, metrics.height()), top + metrics.ascent()});
    // Size 10 moves on one cell (15 >> 3), size 11 two (16 >> 3).
    column += (size + 5) >> 3;
  }
  return glyphs;
}

void TermFormWindow::DrawPageText(QPainter& painter, int32_t column, int32_t row,
                                  const std::u16string& text, int32_t size, uint8_t style,
                                  int32_t colour, const std::string& font_name) {
  const QFont font = ItemFont(font_name, size, style);
  painter.setFont(font);
  painter.setPen(ItemColour(colour));
  for (const PaintedGlyph& g : PageTextGlyphs(column, row, text, font, size)) {
    painter.drawText(g.box.x(), g.baseline, g.character);
  }
}

// One rectangle for each non-empty text item on the current page, in the items' order. Font, size
// and row must be given as PaintPage gives them, or the rectangles drift from the drawn text.
std::vector<QRect> TermFormWindow::PaintedTextRects() {
  std::vector<QRect> rects;
  auto& page = form_.Page;
  if (!page.PageSizeSet) return rects;
  for (const auto& item : page.textitem) {
    if (!OnPage(item.ElementPageNo, page.CurrentPageNo) || item.Text.empty()) continue;
    // Starts as a null rectangle, which united() ignores, so the first glyph's box sets the
    // bounds.
    QRect whole;
    const QFont font = ItemFont(item.FontName, item.FontSize, item.FontStyle);
    for (const PaintedGlyph& g : PageTextGlyphs(
             item.Column, item.Row - 2, platform::Cp1252ToUtf16(item.Text), font, item.FontSize)) {
      whole = whole.united(g.box);
    }
    rects.push_back(whole);
  }
  return rects;
}

// Unlike DrawPageText, this draws a whole line at a time with the font's own spacing, and breaks
// the text into lines itself.
void TermFormWindow::DrawInfoText(QPainter& painter, int32_t column, int32_t row,
                                  const std::u16string& text, int32_t size, uint8_t style,
                                  int32_t colour, const std::string& font_name) {
  const auto& page = form_.Page;
  const QFont font = ItemFont(font_name, uint8_t(size), style);
  painter.setFont(font);
  painter.setPen(ItemColour(colour));
  const QFontMetrics metrics(font);
  const int offset = RoundEven(uint8_t(size) * double(page.CellWidth) / 16) - 2;
  // Lines stand closer than the font's full height: a height of 20 gives 14.4, rounded to 14
  // pixels.
  const int line_height = RoundEven(metrics.height() * 0.72);
  const int hp = metrics.horizontalAdvance(QStringLiteral("hp"));
  std::vector<std::u16string> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    // A carriage return ends a line and swallows a line feed right after it, so "a\r\nb" makes two
    // lines, not three. A line feed on its own stays in its line.
    if (text[i] == u'\r') {
      lines.emplace_back();
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      lines.back() += text[i];
    }
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    // Half the width of "hp" stands in for a centred character, so the lines share one left edge
    // whatever they contain.
    const int x = (column - 1) * page.CellWidth + offset + 8 - hp / 2;
    const int y = row * page.CellHeight + 22 + int(i) * line_height + metrics.ascent();
    painter.drawText(x, y, controls::QStringFromUtf16(lines[i]));
  }
}

void TermFormWindow::ShowRichTextPopup(int32_t block) {
  const auto& page = form_.Page;
  // Blocks are numbered from 1; a number outside the page's list opens nothing.
  if (block < 1 || size_t(block) > page.rtf.size()) return;
  const auto& record = page.rtf[size_t(block - 1)];
  ShowRichTextDialog(record.Caption, record.Text, record.Width * page.CellWidth,
                     record.Height * page.CellHeight);
}

void TermFormWindow::ShowRichTextDialog(const std::u16string& caption, const link::StringList& text,
                                        int width, int height) {
  controls::Ttermrtfdlg dialog(this);
  // The dialog is given the address of the caller's list, which therefore has to live until exec()
  // returns.
  dialog.SourceLines = &text;
  dialog.setWindowTitle(controls::QStringFromUtf16(caption));
  if (dialog.ToolBar1) dialog.ToolBar1->hide();
  dialog.Editor->setReadOnly(true);
  dialog.Editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The text area gets at least 100 by 60 pixels, and the panel's height comes on top: a height of
  // 40 becomes 60 plus the panel.
  dialog.resize(std::max(width, 100), std::max(height, 60) + dialog.Panel1->sizeHint().height());
  dialog.exec();
}

void TermFormWindow::ShowGuide() {
  const auto& page = form_.Page;
  QDialog guide(this);
  guide.setObjectName(QStringLiteral("Guide"));
  guide.setWindowTitle(QStringLiteral("Guide"));
  const bool large = page.PageSizeSet != 0;
  guide.setFixedSize(large ? 640 : 469, 432);
  QFont font(QStringLiteral("Courier New"));
  font.setPixelSize(13);
  font.setBold(true);
  // At most 24 lines of 80 characters. The last starts at 11 + 16 * 23 = 379, which leaves it
  // clear of the button at 402. The labels are children of the dialog and go with it.
  for (size_t i = 0; i < page.pagetext.size() && i < 24; ++i) {
    auto* line = new QLabel(controls::QStringFrom1252(page.pagetext[i].substr(0, 80)), &guide);
    line->setObjectName(QStringLiteral("Label%1").arg(i + 1));
    line->setFont(font);
    line->move(-1, 11 + 16 * int(i));
  }
  auto* ok = new QPushButton(QStringLiteral("OK"), &guide);
  ok->setObjectName(QStringLiteral("OKBtn"));
  ok->move(large ? 292 : 179, 402);
  connect(ok, &QPushButton::clicked, &guide, &QDialog::accept);
  guide.exec();
}

}  // namespace vorn::mainform
