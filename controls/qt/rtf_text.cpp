/*
 * Carries rich text between the RTF model and a QTextDocument in both directions. On the way in,
 * paragraphs become blocks and runs become formatted text through one cursor, and each picture
 * mark becomes an image backed by two named resources, the pixels to draw and the model picture
 * behind them. On the way out, blocks and fragments are walked in order, and the image name leads
 * back to the kept picture. Lengths are scaled by the pixels per inch in RtfDefaults, so a round
 * trip needs the same value both times.
 */
#include "controls/qt/rtf_text.h"

#include <QBuffer>
#include <QPixmap>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFragment>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <optional>

#include "controls/qt/rtf_picture.h"
#include "controls/qt/winqt.h"

// The picture a document's image stands for, kept beside it for the way back to RTF.
Q_DECLARE_METATYPE(vorn::controls::RtfPicture)

namespace vorn::controls {

namespace {

// There are 1440 twips to the inch, so 720 twips at 96 pixels per inch give 48 pixels. The product
// is taken in double, so a large indent cannot overflow before the division.
int TwipsToPixels(int32_t twips, int ppi) {
  return int(std::lround(double(twips) * ppi / 1440.0));
}

// Takes fractional pixels because Qt keeps margins and image sizes as floating-point numbers. At
// 96 pixels per inch one pixel is 15 twips, so 48 pixels give 720.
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
      // AlignAbsolute pins the text to the left side. Without it Qt mirrors left and right in
      // right-to-left paragraphs.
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
  // Negative side indents are cut to 0. The first-line indent below keeps its sign, since a
  // negative one makes a hanging indent.
  f.setLeftMargin(std::max(0, TwipsToPixels(p.left_indent, ppi)));
  f.setRightMargin(std::max(0, TwipsToPixels(p.right_indent, ppi)));
  f.setTextIndent(TwipsToPixels(p.first_indent, ppi));
  f.setTopMargin(0);
  f.setBottomMargin(0);
  return f;
}

// Starts from the host's font and overrides only what the run or the font table states, so
// whatever is missing falls back to the defaults.
QTextCharFormat CharFormat(const RtfDocument& doc, const RtfCharFormat& c,
                           const RtfDefaults& defaults) {
  QTextCharFormat f;
  QFont font = defaults.font;
  // A negative font number means the run names none, and the document's default font is looked up.
  // If the table has no such entry, the host's family stays.
  int32_t font_number = c.font >= 0 ? c.font : doc.default_font;
  if (const RtfFont* entry = doc.FindFont(font_number)) {
    const QString face = QStringFrom1252(entry->name);
    font.setFamilies({defaults.drawn_only ? InstalledFace(face) : face});
  }
  // A size of 0 or less keeps the host's size. 24 half points at 96 pixels per inch give (2304 +
  // 72) / 144 = 16 pixels. The product is 64-bit against overflow, and the result is at least 1
  // because Qt refuses a pixel size of 0.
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
    font.setCapitalization(c.caps ? QFont::AllUppercase : QFont::MixedCase);
  }
  f.setFont(font);
  // A colour number that finds no entry falls back to the host's text colour. A highlight without
  // an entry sets no background at all.
  const RtfColor* color = doc.FindColor(c.color);
  f.setForeground(color ? ModelColor(*color) : defaults.color);
  if (const RtfColor* back = doc.FindColor(c.highlight)) f.setBackground(ModelColor(*back));
  if (c.vertical > 0) f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
  if (c.vertical < 0) f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
  return f;
}

// Resources are found by name whatever their type: the picture an image was made from
// is kept under a name of its own.
QUrl SourceName(const QUrl& image_name) {
  // For example, vorn-picture:0 becomes vorn-picture:0#source. PictureOfImage builds the same name
  // to find the picture again, so both sides must go through this function.
  QUrl name = image_name;
  name.setFragment(QStringLiteral("source"));
  return name;
}

// The document's pictures, put in as images in the order of their marks.
class PictureInserter {
 public:
  PictureInserter(const RtfDocument& doc, const RtfDefaults& defaults, QTextDocument& target)
      : doc_(doc), ppi_(defaults.pixels_per_inch), target_(target) {}

  // Cuts the run at its picture marks: "ab", a mark and "c" become text, image, text. The picture
  // counter runs on from one call to the next, so one inserter must serve the whole document and
  // get its runs in order.
  void InsertRun(QTextCursor& cursor, const std::u16string& text, const QTextCharFormat& format) {
    size_t start = 0;
    for (size_t mark = text.find(kRtfPictureMark); mark != std::u16string::npos;
         mark = text.find(kRtfPictureMark, start)) {
      if (mark > start)
        cursor.insertText(QStringFromUtf16(text.substr(start, mark - start)), format);
      InsertPicture(cursor, format);
      start = mark + 1;
    }
    if (start < text.size()) cursor.insertText(QStringFromUtf16(text.substr(start)), format);
  }

 private:
  void InsertPicture(QTextCursor& cursor, const QTextCharFormat& format) {
    // A mark with no picture left in the list is dropped, and the text after it still goes in.
    if (next_ >= doc_.pictures.size()) return;
    const RtfPicture& picture = doc_.pictures[next_];
    // The budget is passed by reference and shared by the whole document, so what earlier pictures
    // take is gone for later ones.
    const ShownPicture shown = PictureForDisplay(picture, ppi_, budget_);
    const QUrl name(QStringLiteral("vorn-picture:%1").arg(next_++));
    target_.addResource(QTextDocument::ImageResource, name, shown.image);
    target_.addResource(QTextDocument::UserResource, SourceName(name),
                        QVariant::fromValue(picture));
    QTextImageFormat image;
    // The run's format goes in first, so the image carries the run's font and colours and
    // DocumentFromQt can read them back. The name and size are set afterwards so that the merge
    // cannot replace them.
    image.merge(format);
    image.setName(name.toString());
    image.setWidth(shown.size.width());
    image.setHeight(shown.size.height());
    cursor.insertImage(image);
  }

  const RtfDocument& doc_;
  const int ppi_;
  QTextDocument& target_;
  size_t next_ = 0;
  int64_t budget_ = kMaxDocumentPicturePixels;
};

// The picture behind an image of a Qt document: the one it was made from, else the
// image itself as PNG (an image that came in some other way).
std::optional<RtfPicture> PictureOfImage(const QTextDocument& source,
                                         const QTextImageFormat& format, int ppi) {
  const QUrl name(format.name());
  const QVariant kept = source.resource(QTextDocument::UserResource, SourceName(name));
  // The kept picture is returned unchanged, even if a placeholder was shown for it. The size in
  // the image format is not consulted in this case.
  if (kept.canConvert<RtfPicture>()) return kept.value<RtfPicture>();
  const QVariant resource = source.resource(QTextDocument::ImageResource, name);
  // The resource may be held as a QImage or as a QPixmap, so the second is tried when the first
  // gives nothing.
  QImage image = resource.value<QImage>();
  if (image.isNull()) image = resource.value<QPixmap>().toImage();
  if (image.isNull()) return std::nullopt;
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return std::nullopt;
  RtfPicture picture;
  picture.width = image.width();
  picture.height = image.height();
  // The goal size is the size on screen, which can differ from the pixel size above: an image
  // shown 96 pixels wide at 96 pixels per inch gets 1440 twips.
  if (format.width() > 0) picture.goal_width = PixelsToTwips(format.width(), ppi);
  if (format.height() > 0) picture.goal_height = PixelsToTwips(format.height(), ppi);
  // The length is given explicitly because PNG data contains zero bytes.
  picture.data.assign(png.constData(), size_t(png.size()));
  return picture;
}

}  // namespace

void FillTextDocument(const RtfDocument& doc, const RtfDefaults& defaults, QTextDocument& target) {
  target.clear();
  target.setDocumentMargin(0);
  target.setDefaultFont(defaults.font);
  QTextCursor cursor(&target);
  PictureInserter pictures(doc, defaults, target);
  // One edit: the document is laid out once, not after every run.
  cursor.beginEditBlock();
  // The format of the blocks themselves. It gives a paragraph without runs the height of the
  // default font.
  QTextCharFormat plain;
  plain.setFont(defaults.font);
  plain.setForeground(defaults.color);
  for (size_t i = 0; i < doc.paragraphs.size(); ++i) {
    const RtfParagraph& p = doc.paragraphs[i];
    // A cleared document still has one empty block. The first paragraph takes it over, since
    // inserting a block here would leave a blank line on top.
    if (i == 0) {
      cursor.setBlockFormat(BlockFormat(p, defaults.pixels_per_inch));
      cursor.setBlockCharFormat(plain);
    } else {
      cursor.insertBlock(BlockFormat(p, defaults.pixels_per_inch), plain);
    }
    for (const RtfRun& r : p.runs) {
      pictures.InsertRun(cursor, r.text, CharFormat(doc, r.format, defaults));
    }
  }
  cursor.endEditBlock();
}

void LoadRichText(std::string_view bytes, const RtfDefaults& defaults, QTextDocument& target) {
  FillTextDocument(ReadRichText(bytes), defaults, target);
}

RtfDocument DocumentFromQt(const QTextDocument& source, const RtfDefaults& defaults) {
  RtfDocument doc;
  // Without this flag CharFormat would ignore bold, italic and the other styles when the result is
  // shown again.
  doc.rich = true;
  // Entry 0 is set aside, and color_index searches from 1. A colour set in the text, black
  // included, thus gets a number of 1 or higher.
  doc.colors.push_back(RtfColor{});
  // Returns the number of a family, adding it on first use. Numbers are positions in the table:
  // the first family gets 0, the next new one 1. Names are compared after conversion to code page
  // 1252.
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
    // The mask removes the vertical and absolute flags. Left has no branch below and keeps the
    // model's default.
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
      // The fragment's own size wins over the document font's, and pixels win over points. 16
      // pixels at 96 per inch give 24 half points, which is 12 points.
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
      // The lower bound matters because CharFormat reads 0 as "no size given".
      f.half_points = std::clamp(int32_t(std::lround(half_points)), 1, 3276);
      // An unset property reads as Qt's default, not as the document font's value. Each style is
      // therefore tested for presence first and otherwise taken from the base font.
      f.bold = cf.hasProperty(QTextFormat::FontWeight) ? cf.fontWeight() >= QFont::DemiBold
                                                       : base.bold();
      f.italic = cf.hasProperty(QTextFormat::FontItalic) ? cf.fontItalic() : base.italic();
      f.underline = cf.hasProperty(QTextFormat::FontUnderline) ||
                            cf.hasProperty(QTextFormat::TextUnderlineStyle)
                        ? cf.fontUnderline()
                        : base.underline();
      f.strike = cf.hasProperty(QTextFormat::FontStrikeOut) ? cf.fontStrikeOut() : base.strikeOut();
      f.caps = (cf.hasProperty(QTextFormat::FontCapitalization)
                    ? cf.fontCapitalization()
                    : base.capitalization()) == QFont::AllUppercase;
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
        // Qt stores an image as this character, and one fragment can hold several images of equal
        // format. A mark is written only after its picture was added, so marks and pictures stay
        // equal in number and order. Objects that are not images, and images that cannot be read,
        // leave neither.
        if (c == QChar::ObjectReplacementCharacter) {
          if (!cf.isImageFormat()) continue;
          auto picture = PictureOfImage(source, cf.toImageFormat(), ppi);
          if (!picture) continue;
          doc.pictures.push_back(std::move(*picture));
          c = kRtfPictureMark;
        } else if (c < 0x20 && c != u'\t') {
          continue;
        }
        text.push_back(c);
      }
      if (text.empty()) continue;
      // Neighbouring fragments can differ in Qt yet be equal in the model, as an image and the
      // text beside it often are. They are joined into one run.
      if (!p.runs.empty() && p.runs.back().format == f) {
        p.runs.back().text += text;
      } else {
        p.runs.push_back({f, std::move(text)});
      }
    }
    doc.paragraphs.push_back(std::move(p));
  }
  // The model returned has at least one paragraph, even if the walk found no block.
  if (doc.paragraphs.empty()) doc.paragraphs.emplace_back();
  return doc;
}

}  // namespace vorn::controls
