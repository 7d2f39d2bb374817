// Fonts sized to the page grid; settings fonts given to widgets; control tags.
#include "controls/qt/cellfont.h"

#include <gtest/gtest.h>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <string>

#include "controls/qt/control_tag.h"
#include "controls/qt/touch_targets.h"
#include "tests/support/qt_app.h"

namespace vorn::controls {
namespace {

// The font's pixel size is the largest whose character cell fits the height, as trying
// every size down from the height finds it (1 when none fits).
TEST(SetFontHeightWidth, CharacterCellFitsTheGridCell) {
  testkit::EnsureQtApp();
  QFont base("Courier New");
  base.setBold(true);
  for (int height : {12, 15, 30}) {
    QFont f = SetFontHeightWidth(base, height, 0);
    EXPECT_LE(QFontMetrics(f).height(), height);
    EXPECT_GE(QFontMetrics(f).height(), height - 3);
    EXPECT_TRUE(f.bold());
  }
  auto largest_fitting = [](QFont font, int height) {
    int pixels = height;
    for (; pixels > 1; --pixels) {
      font.setPixelSize(pixels);
      if (QFontMetrics(font).height() <= height) break;
    }
    return pixels;
  };
  for (const char* face : {"Courier New", "Arial", "DejaVu Sans"}) {
    for (int height : {1, 2, 3, 7, 12, 19, 37, 64, 74, 130}) {
      SCOPED_TRACE(std::string(face) + " " + std::to_string(height));
      EXPECT_EQ(SetFontHeightWidth(QFont(face), height, 0).pixelSize(),
                largest_fitting(QFont(face), height));
    }
  }
  QFont narrow = SetFontHeightWidth(base, 30, 6);
  QFont wide = SetFontHeightWidth(base, 30, 20);
  EXPECT_LT(QFontMetrics(narrow).horizontalAdvance("MMMMMMMMMM"),
            QFontMetrics(wide).horizontalAdvance("MMMMMMMMMM"));
}

// A glyph button's font is the smallest bold size from the text font's up whose text
// height reaches the button's touch target, as trying every size up from there finds
// it, and never more than four times the target.
TEST(GlyphButtonFont, SmallestSizeReachingTheTouchTarget) {
  testkit::EnsureQtApp();
  auto stepping_up = [](const QFont& text_font, bool doubled) {
    const int height = TouchTargetSide(text_font, doubled);
    QFont glyph = text_font;
    glyph.setBold(true);
    int pixels = std::max(QFontInfo(glyph).pixelSize(), 1);
    glyph.setPixelSize(pixels);
    while (QFontMetrics(glyph).height() < height && pixels < 4 * height) {
      glyph.setPixelSize(++pixels);
    }
    return pixels;
  };
  for (const char* face : {"Courier New", "Arial", "DejaVu Sans"}) {
    for (int pixels : {1, 6, 10, 13, 17, 40, 90}) {
      for (bool doubled : {false, true}) {
        SCOPED_TRACE(std::string(face) + " " + std::to_string(pixels) + (doubled ? " x2" : ""));
        QFont text_font(face);
        text_font.setPixelSize(pixels);
        const QFont glyph = GlyphButtonFont(text_font, doubled);
        EXPECT_EQ(glyph.pixelSize(), stepping_up(text_font, doubled));
        EXPECT_TRUE(glyph.bold());
      }
    }
  }
}

// Each font is kept by all it is made from: asked in any order, each answer is the one
// made afresh.
TEST(FontFits, KeepsEachFontByFaceStyleAndCell) {
  testkit::EnsureQtApp();
  QFont courier("Courier New");
  QFont bold = courier;
  bold.setBold(true);
  QFont italic = courier;
  italic.setItalic(true);
  QFont arial("Arial");
  struct Case {
    const QFont* font;
    int height, width;
  };
  const Case cases[] = {{&courier, 30, 0}, {&courier, 15, 0}, {&courier, 30, 6}, {&courier, 30, 20},
                        {&bold, 30, 0},    {&italic, 30, 0},  {&arial, 30, 0}};
  FontFits fits;
  for (int pass = 0; pass < 2; ++pass) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.font->key().toStdString() + " " + std::to_string(c.height) + "x" +
                   std::to_string(c.width));
      EXPECT_EQ(fits.CellFont(*c.font, c.height, c.width),
                SetFontHeightWidth(*c.font, c.height, c.width));
    }
  }
  QFont small = courier;
  small.setPixelSize(10);
  for (const QFont* font : {&courier, &small}) {
    for (bool doubled : {false, true, false}) {
      EXPECT_EQ(fits.GlyphFont(*font, doubled), GlyphButtonFont(*font, doubled));
    }
  }
  EXPECT_NE(fits.GlyphFont(small, false), fits.GlyphFont(small, true));
}

TEST(ApplyFontRef, SettingsFontAndItsColour) {
  testkit::EnsureQtApp();
  QLabel label;
  QFont own = label.font();
  ApplyFontRef(&label, nullptr);
  EXPECT_EQ(label.font(), own);
  auto spec = std::make_shared<core::FontSpec>();
  spec->face = "Arial";
  spec->size = 10;
  spec->color = 16711680;
  ApplyFontRef(&label, spec);
  EXPECT_EQ(label.font().pixelSize(), 13);
  EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(0, 0, 255));
}

TEST(ControlTag, AnyWidgetCarriesTagAndDesignInfo) {
  testkit::EnsureQtApp();
  QLabel label;
  EXPECT_EQ(Tag(&label), 0);  // the form's own components
  SetTag(&label, 13 * 0x10000 + 256 + 2);
  SetDesignInfo(&label, -7);
  EXPECT_EQ(Tag(&label), 0xD0102);
  EXPECT_EQ(DesignInfo(&label), -7);
  EXPECT_EQ(Tag(nullptr), 0);
}

}  // namespace
}  // namespace vorn::controls
