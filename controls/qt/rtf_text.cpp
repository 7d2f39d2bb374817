#include "controls/qt/rtf_text.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextFragment>
#include <algorithm>
#include <cmath>

#include "controls/qt/winqt.h"

namespace vorn::controls {

namespace {

int TwipsToPixels(int32_t twips, int ppi) {
  return int(std::lround(double(twips) * ppi / 1440.0));
}

int32_t PixelsToTwips(double pixels, int ppi) {
  return int32_t(std::lround(pixels * 1440.0 / ppi));
}

QColor ModelColor(const RtfColor& c) {
  return QColor(c.red, c.green, c.blue);
}

QTextBlockFormat BlockFormat(const RtfParagraph& p, int ppi) {
  QTextBlockFormat f;
  switch (p.align) {
    case RtfAlign::kLeft:
      f.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
      break;
    case RtfAlign::kRight:
      f.setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
      break;
    case RtfAlign::kCenter:
      f.setAlignment(Qt::AlignHCenter);
      break;
    case RtfAlign::kJustify:
      f.setAlignment(Qt::AlignJustify);
      break;
  }
  f.setLeftMargin(std::max(0, TwipsToPixels(p.left_indent, ppi)));
  f.setRightMargin(std::max(0, TwipsToPixels(p.right_indent, ppi)));
  f.setTextIndent(TwipsToPixels(p.first_indent, ppi));
  f.setTopMargin(0);
  f.setBottomMargin(0);
  return f;
}

QTextCharFormat CharFormat(const RtfDocument& doc, const RtfCharFormat& c,
                           const RtfDefaults& defaults) {
  QTextCharFormat f;
  QFont font = defaults.font;
  int32_t font_number = c.font >= 0 ? c.font : doc.default_font;
  if (const RtfFont* entry = doc.FindFont(font_number)) {
    font.setFamilies({QStringFrom1252(entry->name)});
  }
  if (c.half_points > 0) {
    // MulDiv(half points, pixels per inch, 144).
    font.setPixelSize(
        std::max(1, int((int64_t(c.half_points) * defaults.pixels_per_inch + 72) / 144)));
  }
  // Plain text keeps the host font's style; RTF says every style itself.
  if (doc.rich) {
    font.setBold(c.bold);
    font.setItalic(c.italic);
    font.setUnderline(c.underline);
    font.setStrikeOut(c.strike);
  }
  f.setFont(font);
  const RtfColor* color = doc.FindColor(c.color);
  f.setForeground(color ? ModelColor(*color) : defaults.color);
  if (const RtfColor* back = doc.FindColor(c.highlight)) f.setBackground(ModelColor(*back));
  if (c.vertical > 0) f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
  if (c.vertical < 0) f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
  return f;
}

}  // namespace

void FillTextDocument(const RtfDocument& doc, const RtfDefaults& defaults, QTextDocument& target) {
  target.clear();
  target.setDocumentMargin(0);
  target.setDefaultFont(defaults.font);
  QTextCursor cursor(&target);
  QTextCharFormat plain;
  plain.setFont(defaults.font);
  plain.setForeground(defaults.color);
  for (size_t i = 0; i < doc.paragraphs.size(); ++i) {
    const RtfParagraph& p = doc.paragraphs[i];
    if (i == 0) {
      cursor.setBlockFormat(BlockFormat(p, defaults.pixels_per_inch));
      cursor.setBlockCharFormat(plain);
    } else {
      cursor.insertBlock(BlockFormat(p, defaults.pixels_per_inch), plain);
    }
    for (const RtfRun& r : p.runs) {
      cursor.insertText(QStringFromUtf16(r.text), CharFormat(doc, r.format, defaults));
    }
  }
}

void LoadRichText(std::string_view bytes, const RtfDefaults& defaults, QTextDocument& target) {
  FillTextDocument(ReadRichText(bytes), defaults, target);
}

RtfDocument DocumentFromQt(const QTextDocument& source, const RtfDefaults& defaults) {
  RtfDocument doc;
  doc.rich = true;
  doc.colors.push_back(RtfColor{});
  auto font_number = [&](const QString& family) {
    std::string name = QStringTo1252(family);
    for (const auto& f : doc.fonts) {
      if (f.name == name) return f.number;
    }
    auto number = int32_t(doc.fonts.size());
    doc.fonts.push_back({number, 0, name});
    return number;
  };
  auto color_index = [&](const QColor& c) {
    RtfColor entry{false, uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue())};
    for (size_t i = 1; i < doc.colors.size(); ++i) {
      if (doc.colors[i] == entry) return int32_t(i);
    }
    doc.colors.push_back(entry);
    return int32_t(doc.colors.size() - 1);
  };
  const int ppi = defaults.pixels_per_inch;
  const QFont base = source.defaultFont();
  for (QTextBlock block = source.begin(); block.isValid(); block = block.next()) {
    RtfParagraph p;
    QTextBlockFormat bf = block.blockFormat();
    Qt::Alignment h = bf.alignment() & Qt::AlignHorizontal_Mask;
    if (h & Qt::AlignHCenter) {
      p.align = RtfAlign::kCenter;
    } else if (h & Qt::AlignJustify) {
      p.align = RtfAlign::kJustify;
    } else if (h & Qt::AlignRight) {
      p.align = RtfAlign::kRight;
    }
    p.left_indent = PixelsToTwips(bf.leftMargin(), ppi);
    p.right_indent = PixelsToTwips(bf.rightMargin(), ppi);
    p.first_indent = PixelsToTwips(bf.textIndent(), ppi);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      QTextFragment fragment = it.fragment();
      if (!fragment.isValid()) continue;
      QTextCharFormat cf = fragment.charFormat();
      RtfCharFormat f;
      QStringList families = cf.fontFamilies().toStringList();
      f.font = font_number(families.isEmpty() ? base.family() : families.first());
      double half_points = 0;
      if (cf.hasProperty(QTextFormat::FontPixelSize)) {
        half_points = cf.intProperty(QTextFormat::FontPixelSize) * 144.0 / ppi;
      } else if (cf.hasProperty(QTextFormat::FontPointSize)) {
        half_points = cf.fontPointSize() * 2;
      } else if (base.pixelSize() > 0) {
        half_points = base.pixelSize() * 144.0 / ppi;
      } else {
        half_points = base.pointSizeF() * 2;
      }
      f.half_points = std::clamp(int32_t(std::lround(half_points)), 1, 3276);
      f.bold = cf.hasProperty(QTextFormat::FontWeight) ? cf.fontWeight() >= QFont::DemiBold
                                                       : base.bold();
      f.italic = cf.hasProperty(QTextFormat::FontItalic) ? cf.fontItalic() : base.italic();
      f.underline = cf.hasProperty(QTextFormat::FontUnderline) ||
                            cf.hasProperty(QTextFormat::TextUnderlineStyle)
                        ? cf.fontUnderline()
                        : base.underline();
      f.strike = cf.hasProperty(QTextFormat::FontStrikeOut) ? cf.fontStrikeOut() : base.strikeOut();
      if (cf.hasProperty(QTextFormat::ForegroundBrush) && cf.foreground().style() != Qt::NoBrush) {
        f.color = color_index(cf.foreground().color());
      }
      if (cf.hasProperty(QTextFormat::BackgroundBrush) && cf.background().style() != Qt::NoBrush) {
        f.highlight = color_index(cf.background().color());
      }
      if (cf.verticalAlignment() == QTextCharFormat::AlignSuperScript) f.vertical = 1;
      if (cf.verticalAlignment() == QTextCharFormat::AlignSubScript) f.vertical = -1;
      std::u16string text;
      for (QChar ch : fragment.text()) {
        char16_t c = ch.unicode();
        if (c == QChar::ObjectReplacementCharacter || (c < 0x20 && c != u'\t')) continue;
        text.push_back(c);
      }
      if (text.empty()) continue;
      if (!p.runs.empty() && p.runs.back().format == f) {
        p.runs.back().text += text;
      } else {
        p.runs.push_back({f, std::move(text)});
      }
    }
    doc.paragraphs.push_back(std::move(p));
  }
  if (doc.paragraphs.empty()) doc.paragraphs.emplace_back();
  return doc;
}

}  // namespace vorn::controls
