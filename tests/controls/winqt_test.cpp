// Windows colour numbers, font specs and 1252 texts as the widgets see them.
#include "controls/qt/winqt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QMainWindow>
#include <QMenuBar>
#include <QStyle>
#include <QToolButton>

#include "support/qt_app.h"

namespace vorn::controls {
namespace {

TEST(WinQt, ColourNumbers) {
  struct Case {
    int32_t win;
    QColor qt;
  } cases[] = {
      {0, QColor(0, 0, 0)},
      {255, QColor(255, 0, 0)},           // red in the low byte
      {16711680, QColor(0, 0, 255)},      // blue in the third byte
      {12632256, QColor(192, 192, 192)},  // the default page background
      {8421504, QColor(128, 128, 128)},
      {core::kColorBtnFace, QColor(240, 240, 240)},
      {int32_t(0xFF000005), QColor(255, 255, 255)},  // clWindow
      {int32_t(0xFF000008), QColor(0, 0, 0)},        // clWindowText
      {int32_t(0xFF0000FF), QColor(0, 0, 0)},        // no such system colour
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WinColorToQColor(c.win), c.qt) << c.win;
  }
  EXPECT_FALSE(WinColorToQColor(kColorNone).isValid());
  EXPECT_FALSE(WinColorToQColor(kColorDefault).isValid());
  EXPECT_EQ(QColorToWinColor(QColor(1, 2, 3)), 0x030201);
  EXPECT_EQ(QColorToWinColor(QColor()), kColorNone);
}

TEST(WinQt, FontSpecs) {
  EXPECT_EQ(FontPixelHeight(8, 96), 11);  // 10.67 rounds up, as MulDiv does
  EXPECT_EQ(FontPixelHeight(12, 96), 16);
  EXPECT_EQ(FontPixelHeight(10, 120), 17);  // 16.67
  EXPECT_EQ(FontPixelHeight(-9, 96), -12);

  core::FontSpec spec;
  spec.face = "Courier New";
  spec.size = 12;
  spec.color = 255;
  spec.style = core::FontSpec::kBold | core::FontSpec::kStrikeOut;
  QFont f = FontSpecToQFont(spec);
  EXPECT_EQ(f.family(), "Courier New");
  EXPECT_EQ(f.pixelSize(), 16);
  EXPECT_TRUE(f.bold());
  EXPECT_FALSE(f.italic());
  EXPECT_FALSE(f.underline());
  EXPECT_TRUE(f.strikeOut());
  EXPECT_EQ(FontSpecColor(spec), QColor(255, 0, 0));
  EXPECT_EQ(QFontToFontSpec(f, QColor(255, 0, 0)), spec);

  QFont fallback("Tahoma");
  EXPECT_EQ(FontFromRef(nullptr, fallback).family(), "Tahoma");
  EXPECT_EQ(FontFromRef(std::make_shared<core::FontSpec>(spec), fallback).family(), "Courier New");
}

// Every test sees the test kit's fonts only, whatever the machine has installed, so that a
// text measures the same everywhere.
TEST(TestKit, FontsAreItsOwn) {
  testkit::EnsureQtApp();
  // With the generic names Qt gives the aliases of its font configuration.
  EXPECT_EQ(QFontDatabase::families().join(", ").toStdString(),
            "DejaVu Sans, DejaVu Sans Mono, DejaVu Serif, Liberation Mono, Liberation Sans, "
            "Liberation Serif, Monospace, Sans Serif, Serif");
}

TEST(WinQt, WindowsFacesDrawInTheirMetricCompatibleFaces) {
  testkit::EnsureQtApp();
  const QString line =
      QStringLiteral("Notez l'intensit\u00e9 du go\u00fbt sucr\u00e9 (0 \u00e0 10)");
  for (const auto& [windows, compatible] :
       {std::pair{"Arial", "Liberation Sans"}, std::pair{"Times New Roman", "Liberation Serif"},
        std::pair{"Courier New", "Liberation Mono"}}) {
    core::FontSpec spec;
    spec.face = windows;
    spec.size = 12;
    const QFont font = FontSpecToQFont(spec);
    EXPECT_EQ(font.family().toStdString(), windows);  // the name the settings keep
    EXPECT_EQ(QFontInfo(font).family().toStdString(), compatible);
    QFont stand_in(compatible);
    stand_in.setPixelSize(font.pixelSize());
    EXPECT_EQ(QFontMetrics(font).horizontalAdvance(line),
              QFontMetrics(stand_in).horizontalAdvance(line))
        << windows;
    EXPECT_EQ(InstalledFace(QString::fromLatin1(windows)).toStdString(), compatible);
  }
  // A face installed, or without a stand-in, draws by its own name; the Windows names
  // are found in any letter case.
  for (const auto& [face, drawn_by] :
       {std::pair{"arial", "Liberation Sans"}, std::pair{"DejaVu Sans", "DejaVu Sans"},
        std::pair{"Liberation Mono", "Liberation Mono"}, std::pair{"Tahoma", "Tahoma"}}) {
    EXPECT_EQ(InstalledFace(QString::fromLatin1(face)).toStdString(), drawn_by) << face;
  }
}

// A program that starts quickly keeps its menus in its window, and its menu bar's
// overflow button still shows the style's own icon once it is drawn.
TEST(WinQt, QuickStartWindowsKeepTheirMenusAndTheOverflowIcon) {
  testkit::EnsureQtApp();
  const QImage icon = QApplication::style()
                          ->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton)
                          .pixmap(16, 16)
                          .toImage();
  ASSERT_FALSE(icon.isNull());
  UseQuickStartWindows();
  QMainWindow window;
  window.menuBar()->addMenu(QStringLiteral("&Action"));
  EXPECT_FALSE(window.menuBar()->isNativeMenuBar());
  EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_DontUseNativeMenuBar));
  auto* overflow = window.menuBar()->findChild<QToolButton*>();
  ASSERT_NE(overflow, nullptr);
  EXPECT_FALSE(overflow->icon().isNull());
  EXPECT_EQ(overflow->icon().pixmap(16, 16).toImage(), icon);
  EXPECT_EQ(overflow->icon().actualSize(QSize(16, 16)), icon.size());
}

TEST(WinQt, Texts1252) {
  std::string bytes = "Caf\xE9 \x80 \x9C";
  QString text = QStringFrom1252(bytes);
  EXPECT_EQ(text, QString::fromUtf8("Café € œ"));
  EXPECT_EQ(QStringTo1252(text), bytes);
  EXPECT_EQ(QStringTo1252(QString::fromUtf8("日")), "?");
  EXPECT_EQ(QStringToUtf16(QStringFromUtf16(u"é\u65e5")), u"é\u65e5");
}

}  // namespace
}  // namespace vorn::controls
