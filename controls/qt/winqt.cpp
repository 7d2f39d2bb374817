#include "controls/qt/winqt.h"

#include <sys/mman.h>
#include <unistd.h>

#include <QApplication>
#include <QBackingStore>
#include <QFontDatabase>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPointer>
#include <QProxyStyle>
#include <QTextDocument>
#include <QWidget>
#include <array>
#include <cmath>

#include "platform/cp1252.h"

namespace vorn::controls {

namespace {

// The Windows faces pages are laid out in, and their metric-compatible stand-ins in the
// order they are preferred.
struct StandIns {
  const char* windows;
  const char* first;
  const char* second;
};
constexpr std::array<StandIns, 3> kStandIns = {{
    {"Arial", "Liberation Sans", "Arimo"},
    {"Times New Roman", "Liberation Serif", "Tinos"},
    {"Courier New", "Liberation Mono", "Cousine"},
}};

// COLOR_SCROLLBAR .. COLOR_MENUBAR of the Windows standard scheme, as RGB.
constexpr std::array<uint32_t, 31> kSystemColors = {
    0xC8C8C8,  // 0 scroll bar
    0x000000,  // 1 desktop
    0x99B4D1,  // 2 active caption
    0xBFCDDB,  // 3 inactive caption
    0xF0F0F0,  // 4 menu
    0xFFFFFF,  // 5 window
    0x646464,  // 6 window frame
    0x000000,  // 7 menu text
    0x000000,  // 8 window text
    0x000000,  // 9 caption text
    0xB4B4B4,  // 10 active border
    0xF4F7FC,  // 11 inactive border
    0xABABAB,  // 12 application workspace
    0x3399FF,  // 13 highlight
    0xFFFFFF,  // 14 highlight text
    0xF0F0F0,  // 15 button face
    0xA0A0A0,  // 16 button shadow
    0x6D6D6D,  // 17 grey text
    0x000000,  // 18 button text
    0x434E54,  // 19 inactive caption text
    0xFFFFFF,  // 20 button highlight
    0x696969,  // 21 3-D dark shadow
    0xE3E3E3,  // 22 3-D light
    0x000000,  // 23 tooltip text
    0xFFFFE1,  // 24 tooltip background
    0xB5B5B5,  // 25 (unused)
    0x0066CC,  // 26 hot light
    0xB9D1EA,  // 27 gradient active caption
    0xD7E4F2,  // 28 gradient inactive caption
    0x3399FF,  // 29 menu highlight
    0xF0F0F0,  // 30 menu bar
};

}  // namespace

QColor SystemColor(int index) {
  if (index < 0 || size_t(index) >= kSystemColors.size()) return QColor(0, 0, 0);
  uint32_t rgb = kSystemColors[size_t(index)];
  return QColor(int(rgb >> 16), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
}

QColor WinColorToQColor(int32_t color) {
  if (color == kColorNone || color == kColorDefault) return QColor();
  auto bits = uint32_t(color);
  if ((bits & 0xFF000000u) == 0xFF000000u) return SystemColor(int(bits & 0xFF));
  // A palette-relative or palette-index number ($01 / $02 in the high byte) keeps its RGB.
  return QColor(int(bits & 0xFF), int((bits >> 8) & 0xFF), int((bits >> 16) & 0xFF));
}

int32_t QColorToWinColor(const QColor& color) {
  if (!color.isValid()) return kColorNone;
  return int32_t(uint32_t(color.red()) | uint32_t(color.green()) << 8 |
                 uint32_t(color.blue()) << 16);
}

int FontPixelHeight(int32_t points, int32_t pixels_per_inch) {
  // MulDiv rounds halves away from zero.
  int64_t product = int64_t(points) * pixels_per_inch;
  int64_t half = product >= 0 ? 36 : -36;
  return int((product + half) / 72);
}

QFont FontSpecToQFont(const core::FontSpec& spec) {
  QFont font(QStringFrom1252(spec.face));
  int pixels = FontPixelHeight(spec.size, spec.pixels_per_inch > 0 ? spec.pixels_per_inch : 96);
  if (pixels > 0) font.setPixelSize(pixels);
  font.setBold(spec.style & core::FontSpec::kBold);
  font.setItalic(spec.style & core::FontSpec::kItalic);
  font.setUnderline(spec.style & core::FontSpec::kUnderline);
  font.setStrikeOut(spec.style & core::FontSpec::kStrikeOut);
  return font;
}

bool PrefaultBackingStore(QWidget& window) {
#ifdef MADV_POPULATE_WRITE
  QBackingStore* store = window.backingStore();
  if (!store || window.size().isEmpty()) return false;
  // Qt paints into the store once it has the window's size; resizing it to that size
  // again later keeps the same image.
  if (store->size() != window.size()) store->resize(window.size());
  auto* image = dynamic_cast<QImage*>(store->paintDevice());
  if (!image || image->sizeInBytes() <= 0) return false;
  const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
  const uintptr_t bits = reinterpret_cast<uintptr_t>(image->constBits());
  const uintptr_t first = bits & ~(page - 1);
  const uintptr_t end = bits + uintptr_t(image->sizeInBytes());
  // NOLINTNEXTLINE(performance-no-int-to-ptr): a page's address, as madvise takes it
  return ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) == 0;
#else
  (void)window;
  return false;
#endif
}

namespace {

// A style's standard icon, made by the style when it is first drawn or measured.
class LaterIcon : public QIconEngine {
 public:
  LaterIcon(QStyle::StandardPixmap which, QProxyStyle* style) : which_(which), style_(style) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    Made().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return Made().actualSize(size, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return Made().pixmap(size, mode, state);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                       qreal scale) override {
    return Made().pixmap(size, scale, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return Made().availableSizes(mode, state);
  }
  bool isNull() override { return Made().isNull(); }
  QString key() const override { return QStringLiteral("LaterIcon"); }
  QIconEngine* clone() const override { return new LaterIcon(*this); }

 private:
  const QIcon& Made() {
    if (!made_ && style_) icon_ = style_->baseStyle()->standardIcon(which_);
    made_ = true;
    return icon_;
  }

  QStyle::StandardPixmap which_;
  QPointer<QProxyStyle> style_;
  bool made_ = false;
  QIcon icon_;
};

class QuickStartStyle : public QProxyStyle {
 public:
  QIcon standardIcon(StandardPixmap which, const QStyleOption* option,
                     const QWidget* widget) const override {
    if (which == SP_ToolBarHorizontalExtensionButton && !option) {
      return QIcon(new LaterIcon(which, const_cast<QuickStartStyle*>(this)));
    }
    return QProxyStyle::standardIcon(which, option, widget);
  }
};

}  // namespace

void UseQuickStartWindows() {
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
  QApplication::setStyle(new QuickStartStyle);  // the application owns it
}

void UseMetricCompatibleFonts() {
  for (const StandIns& face : kStandIns) {
    QFont::insertSubstitutions(QString::fromLatin1(face.windows),
                               {QString::fromLatin1(face.first), QString::fromLatin1(face.second)});
  }
}

QString InstalledFace(const QString& face) {
  // Built once the application's font list can be read, constant after.
  static const QHash<QString, QString> drawn_by = [] {
    QHash<QString, QString> map;
    const QStringList installed = QFontDatabase::families();
    auto has = [&](const char* name) {
      return installed.contains(QString::fromLatin1(name), Qt::CaseInsensitive);
    };
    for (const StandIns& f : kStandIns) {
      if (has(f.windows)) continue;
      for (const char* stand_in : {f.first, f.second}) {
        if (has(stand_in)) {
          map.insert(QString::fromLatin1(f.windows).toCaseFolded(), QString::fromLatin1(stand_in));
          break;
        }
      }
    }
    return map;
  }();
  return drawn_by.value(face.toCaseFolded(), face);
}

QColor FontSpecColor(const core::FontSpec& spec) {
  QColor c = WinColorToQColor(spec.color);
  return c.isValid() ? c : QColor(0, 0, 0);
}

QFont FontFromRef(const core::FontRef& ref, const QFont& fallback) {
  return ref ? FontSpecToQFont(*ref) : fallback;
}

core::FontSpec QFontToFontSpec(const QFont& font, const QColor& color, int32_t pixels_per_inch) {
  core::FontSpec spec;
  spec.face = QStringTo1252(font.family());
  spec.pixels_per_inch = pixels_per_inch;
  if (font.pixelSize() > 0) {
    spec.size = int32_t(std::lround(double(font.pixelSize()) * 72.0 / pixels_per_inch));
  } else {
    spec.size = int32_t(std::lround(font.pointSizeF()));
  }
  spec.color = color.isValid() ? QColorToWinColor(color) : 0;
  spec.style = uint8_t((font.bold() ? core::FontSpec::kBold : 0) |
                       (font.italic() ? core::FontSpec::kItalic : 0) |
                       (font.underline() ? core::FontSpec::kUnderline : 0) |
                       (font.strikeOut() ? core::FontSpec::kStrikeOut : 0));
  return spec;
}

QString QStringFrom1252(std::string_view bytes) {
  return QStringFromUtf16(platform::Cp1252ToUtf16(bytes));
}

std::string QStringTo1252(const QString& text) {
  return platform::Utf16ToCp1252(QStringToUtf16(text));
}

QString QStringFromUtf16(const std::u16string& text) {
  return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

std::u16string QStringToUtf16(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}

QString MemoTextToQString(const std::u16string& text) {
  QString lines = QStringFromUtf16(text);
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return lines;
}

std::u16string MemoTextFromQString(const QString& text) {
  QString lines = text;
  lines.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return QStringToUtf16(lines);
}

QString DocumentText(const QTextDocument& document) {
  QString text = document.toRawText();
  for (QChar& c : text) {
    switch (c.unicode()) {
      case QChar::ParagraphSeparator:
      case QChar::LineSeparator:
      case 0xFDD0:  // the beginning and end of a frame, which a plain text has none of
      case 0xFDD1:
        c = QLatin1Char('\n');
        break;
      default:
        break;
    }
  }
  return text;
}

QString FitMemoText(const QString& text, int limit) {
  qsizetype kept = 0;
  for (int used = 0; kept < text.size();) {
    const QChar c = text.at(kept);
    used += c == QLatin1Char('\n') ? 2 : 1;
    if (used > limit) break;
    const bool pair =
        c.isHighSurrogate() && kept + 1 < text.size() && text.at(kept + 1).isLowSurrogate();
    kept += pair ? 2 : 1;
  }
  return kept == text.size() ? text : text.left(kept);
}

}  // namespace vorn::controls
