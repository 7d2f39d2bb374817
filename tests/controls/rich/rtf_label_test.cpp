// The two rich-text labels on screen (offscreen platform).
#include "controls/qt/rtf_label.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFontMetrics>
#include <QTest>
#include <QTextBlock>
#include <QTextFragment>
#include <functional>
#include <memory>
#include <string>

#include "controls/qt/rtf_picture.h"
#include "controls/qt/rtf_text.h"
#include "rtf_fixtures.h"
#include "support/metafile_writer.h"
#include "support/qt_app.h"
#include "support/tempdir.h"

namespace vorn::controls {
namespace {

using testkit::MetafileWriter;

class RtfLabelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    page_.resize(600, 400);
    QPalette palette = page_.palette();
    palette.setColor(QPalette::Window, QColor(0, 0, 255));
    page_.setPalette(palette);
    page_.setAutoFillBackground(true);
    QFont font("DejaVu Sans");
    font.setPixelSize(14);
    page_.setFont(font);
  }
  QApplication& app_ = testkit::EnsureQtApp();  // before any widget
  QWidget page_;
};

constexpr const char* kTwoParagraphs =
    "{\\rtf1\\ansi{\\fonttbl{\\f0 DejaVu Sans;}}\\f0\\fs20 "
    "\\b Bold\\b0  words\\par second line}";

TEST_F(RtfLabelTest, OleLabelReadsRtfAndPlainText) {
  ToleRtfLabel label(&page_);
  label.SetCaption(kTwoParagraphs);
  const QTextDocument& doc = label.Document();
  EXPECT_EQ(doc.blockCount(), 2);
  EXPECT_EQ(doc.toPlainText(), "Bold words\nsecond line");
  QTextFragment first = doc.begin().begin().fragment();
  EXPECT_EQ(first.text(), "Bold");
  EXPECT_TRUE(first.charFormat().font().bold());
  EXPECT_EQ(first.charFormat().font().pixelSize(), 13);  // 10 pt at 96 pixels per inch

  label.SetCaption("{\\b not rtf}\r\n\xE9t\xE9");
  EXPECT_EQ(label.Document().toPlainText(), QString::fromUtf8("{\\b not rtf}\nété"));
  label.LoadFromMemoryStream("{\\rtf1 x}");
  EXPECT_EQ(label.Caption(), "{\\rtf1 x}");
  EXPECT_EQ(label.Document().toPlainText(), "x");
}

// The text is drawn in the label's font, whenever that font is set: a font set after the
// caption takes the text along, the same font set again leaves it as it is.
TEST_F(RtfLabelTest, OleLabelTextFollowsTheLabelsFont) {
  ToleRtfLabel label(&page_);
  label.SetCaption("plain words");
  const double small = label.Document().size().height();
  QFont font = label.font();
  font.setPixelSize(28);
  label.setFont(font);
  const double large = label.Document().size().height();
  EXPECT_GT(large, 1.5 * small);
  label.setFont(font);
  EXPECT_EQ(label.Document().size().height(), large);
  font.setPixelSize(14);
  label.setFont(font);
  EXPECT_EQ(label.Document().size().height(), small);
}

TEST_F(RtfLabelTest, OleLabelAutoSize) {
  page_.show();
  ToleRtfLabel label(&page_);
  label.show();
  EXPECT_TRUE(label.AutoSize());
  label.move(10, 20);
  label.Padding().SetAll(10);
  label.SetCaption(kTwoParagraphs);
  // Word wrap off: the label takes the text's width and height plus the padding.
  int text_height = int(std::ceil(label.Document().size().height()));
  EXPECT_EQ(label.height(), text_height + 20);
  EXPECT_EQ(label.width(), int(std::ceil(label.Document().idealWidth())) + 20);
  EXPECT_EQ(label.pos(), QPoint(10, 20));

  // Word wrap on: the width stays, the height follows the wrapped text.
  label.SetWordWrap(true);
  label.resize(60, 10);
  EXPECT_EQ(label.width(), 60);
  EXPECT_GT(label.height(), text_height + 20);
  int wrapped = label.height();
  label.Padding().SetTop(0);
  EXPECT_EQ(label.height(), wrapped - 10);

  label.SetZoom(200);
  EXPECT_GE(label.height(), 2 * (wrapped - 20) - 2);
  label.SetZoom(0);
  EXPECT_EQ(label.Zoom(), 100);

  // Auto size off: the size stays whatever the text.
  label.SetAutoSize(false);
  label.resize(40, 40);
  label.SetCaption("{\\rtf1 a\\par b\\par c\\par d}");
  EXPECT_EQ(label.size(), QSize(40, 40));
}

// A label that shrinks its text to fit keeps all of it in its box: a text too tall for
// the box, or with a word wider than its lines, is drawn smaller until it fits, each word
// whole on its line; a text that fits keeps its size, and a label that does not shrink
// keeps every text at its own size. Given room again, the text takes its size again. The
// still ticker label does the same in its room (its text drawn from (2, 2)).
TEST_F(RtfLabelTest, BothLabelsShrinkTheirTextToFitTheirBox) {
  struct Case {
    const char* name;
    const char* rtf;
    QSize box;
    bool shrinks;
  } const cases[] = {
      {"fits", "{\\rtf1\\fs24 Sweet}", QSize(200, 60), false},
      {"too tall", "{\\rtf1\\fs24 one\\par two\\par three\\par four}", QSize(200, 60), true},
      {"a word too wide", "{\\rtf1\\b\\fs24 Sweetness}", QSize(50, 60), true},
      {"wraps, then too tall", "{\\rtf1\\fs26 Put the sample in your mouth and tap the line.}",
       QSize(120, 40), true},
  };
  page_.show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToleRtfLabel label(&page_);
    label.SetWordWrap(true);
    label.SetAutoSize(false);
    label.Padding().SetAll(5);
    label.resize(c.box);
    label.SetCaption(c.rtf);
    label.show();
    EXPECT_EQ(label.Scale(), 1.0) << "shrinking is off";
    label.SetShrinkToFit(true);
    const double scale = label.Scale();
    if (c.shrinks) {
      EXPECT_LT(scale, 1.0);
      EXPECT_GE(scale, 0.4);
    } else {
      EXPECT_EQ(scale, 1.0);
    }
    auto expect_whole = [&](const QTextDocument& doc, double drawn_at, QSize room) {
      EXPECT_LE(doc.size().height() * drawn_at, room.height() + 0.5);
      for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
          const QTextLine line = layout->lineAt(i);
          EXPECT_LE(line.naturalTextWidth() * drawn_at, room.width() + 0.5);
          const QString text = block.text();
          const int end = line.textStart() + line.textLength();
          if (end < text.size()) {
            EXPECT_EQ(text.at(end - 1), QLatin1Char(' ')) << "a word split at " << end;
          }
        }
      }
    };
    expect_whole(label.Document(), scale, c.box - QSize(10, 10));
    // Made wrapped in its box at once, a label lays its text out as the one above.
    ToleRtfLabel boxed(&page_, ToleRtfLabel::Sizing::kWrappedInBox);
    EXPECT_TRUE(boxed.WordWrap());
    EXPECT_FALSE(boxed.AutoSize());
    boxed.SetShrinkToFit(true);
    boxed.setGeometry(QRect(QPoint(0, 0), c.box));
    boxed.SetCaption(c.rtf);
    boxed.Padding().SetAll(5);
    EXPECT_EQ(boxed.size(), c.box);
    EXPECT_EQ(boxed.Scale(), scale);
    EXPECT_EQ(boxed.Document().size(), label.Document().size());
    label.resize(600, 300);
    EXPECT_EQ(label.Scale(), 1.0) << "given room";

    TlmbRTFLabel ticker(&page_);
    ticker.resize(c.box);
    ticker.SetText({c.rtf});
    ticker.SetShrinkToFit(true);
    ticker.RebuildPicture();
    if (c.shrinks) {
      EXPECT_LT(ticker.Scale(), 1.0);
    } else {
      EXPECT_EQ(ticker.Scale(), 1.0);
    }
    expect_whole(ticker.Document(), ticker.Scale(), c.box - QSize(2, 2));
  }
}

// The text is laid out again after whatever changes its room, in whatever order the
// changes come after the text: a text that fits its box is shrunk once the box, its
// padding or its zoom leaves it too little room.
TEST_F(RtfLabelTest, OleLabelShrinksAfterEachChangeThatTakesItsRoom) {
  struct Case {
    const char* name;
    std::function<void(ToleRtfLabel&)> change;
  } const cases[] = {
      {"smaller box", [](ToleRtfLabel& l) { l.resize(60, 30); }},
      {"wider padding", [](ToleRtfLabel& l) { l.Padding().SetAll(40); }},
      {"zoomed in", [](ToleRtfLabel& l) { l.SetZoom(300); }},
  };
  page_.show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToleRtfLabel label(&page_);
    label.SetWordWrap(true);
    label.SetShrinkToFit(true);
    label.SetAutoSize(false);
    label.Padding().SetAll(5);
    label.resize(200, 100);
    label.SetCaption("{\\rtf1\\fs24 Sweet\\par and sour}");
    label.show();
    EXPECT_EQ(label.Scale(), label.Zoom() / 100.0) << "the text fits";
    c.change(label);
    EXPECT_LT(label.Scale(), label.Zoom() / 100.0);
    // What is painted is the shrunk text: no line passes the room.
    const QSize room = label.size() - QSize(label.Padding().Left() + label.Padding().Right(),
                                            label.Padding().Top() + label.Padding().Bottom());
    EXPECT_LE(label.Document().size().height() * label.Scale(), room.height() + 0.5);
  }
}

// Labels that share what shrinking found are laid out as a label that searched alone:
// the second label of a text and box takes the first one's scale, a box of another size
// or a text in another font finds its own.
TEST_F(RtfLabelTest, OleLabelsSharingTheirFitsLayOutAsAloneOnes) {
  struct Case {
    const char* name;
    QSize box;
    int pixels;
  } const cases[] = {
      {"fits", {300, 200}, 14},
      {"shrinks", {90, 40}, 14},
      {"another box", {120, 40}, 14},
      {"another font", {90, 40}, 20},
  };
  page_.show();
  auto memory = std::make_shared<RtfFitMemory>();
  auto make = [&](const Case& c, bool shared) {
    auto label = std::make_unique<ToleRtfLabel>(&page_);
    QFont font = label->font();
    font.setPixelSize(c.pixels);
    label->setFont(font);
    label->SetWordWrap(true);
    label->SetAutoSize(false);
    label->SetShrinkToFit(true);
    if (shared) label->SetFitMemory(memory);
    label->resize(c.box);
    label->SetCaption("Sweet and sour, then bitter at the end");
    return label;
  };
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (round ? " again" : " first"));
      const auto alone = make(c, false);
      const auto sharing = make(c, true);
      EXPECT_EQ(sharing->Scale(), alone->Scale());
      EXPECT_EQ(sharing->Document().size(), alone->Document().size());
      EXPECT_EQ(sharing->Document().textWidth(), alone->Document().textWidth());
    }
  }
}

// A label of the same text, font, font colour, box and zoom as one laid out before
// draws that label's document; whatever of these differs is laid out anew, and a label
// that changes after sharing makes a document of its own, leaving the other as it was.
TEST_F(RtfLabelTest, OleLabelsShareALayoutOnlyForTheSameTextFontColourAndRoom) {
  constexpr const char* kText = "{\\rtf1\\fs24 Sweet and sour, then bitter at the end}";
  struct Case {
    const char* name;
    std::function<void(ToleRtfLabel&)> change;  // before the text is laid out
    bool shares;
  } const cases[] = {
      {"the same", [](ToleRtfLabel&) {}, true},
      {"another text", [](ToleRtfLabel& l) { l.SetCaption("{\\rtf1\\fs24 Sweet}"); }, false},
      {"another font",
       [](ToleRtfLabel& l) {
         QFont font = l.font();
         font.setPixelSize(20);
         l.setFont(font);
       },
       false},
      {"another colour", [](ToleRtfLabel& l) { l.SetFontColor(QColor(200, 0, 0)); }, false},
      {"another width", [](ToleRtfLabel& l) { l.resize(l.width() + 1, l.height()); }, false},
      {"another height", [](ToleRtfLabel& l) { l.resize(l.width(), l.height() + 1); }, false},
      {"another padding", [](ToleRtfLabel& l) { l.Padding().SetAll(6); }, false},
      {"another zoom", [](ToleRtfLabel& l) { l.SetZoom(150); }, false},
  };
  page_.show();
  auto make = [&](const std::shared_ptr<RtfFitMemory>& memory) {
    auto label = std::make_unique<ToleRtfLabel>(&page_, ToleRtfLabel::Sizing::kWrappedInBox);
    label->SetShrinkToFit(true);
    label->SetFitMemory(memory);
    label->setGeometry(0, 0, 90, 40);
    label->SetCaption(kText);
    label->Padding().SetAll(5);
    label->show();
    return label;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto memory = std::make_shared<RtfFitMemory>();
    const auto first = make(memory);
    const QTextDocument* laid_out = &first->Document();
    const QSizeF first_size = laid_out->size();
    const auto second = make(memory);
    c.change(*second);
    const auto alone = make(nullptr);
    c.change(*alone);
    EXPECT_EQ(&second->Document() == laid_out, c.shares);
    EXPECT_EQ(second->Scale(), alone->Scale());
    EXPECT_EQ(second->Document().size(), alone->Document().size());
    EXPECT_EQ(second->Document().toPlainText(), alone->Document().toPlainText());
    // A change after the text was laid out.
    second->resize(150, 60);
    alone->resize(150, 60);
    EXPECT_NE(&second->Document(), laid_out);
    EXPECT_EQ(second->Document().size(), alone->Document().size());
    EXPECT_EQ(&first->Document(), laid_out);
    EXPECT_EQ(laid_out->size(), first_size);
  }
}

TEST_F(RtfLabelTest, OleLabelTransparentAndOpaque) {
  page_.show();
  ToleRtfLabel label(&page_);
  label.show();
  label.SetAutoSize(false);
  label.setGeometry(0, 0, 100, 40);
  label.SetCaption("");
  label.SetColor(QColor(0, 255, 0));
  label.SetTransparent(true);
  QImage shot = page_.grab().toImage();
  EXPECT_EQ(shot.pixelColor(50, 20), QColor(0, 0, 255));  // the page shows through
  label.SetTransparent(false);
  shot = page_.grab().toImage();
  EXPECT_EQ(shot.pixelColor(50, 20), QColor(0, 255, 0));
}

TEST_F(RtfLabelTest, OleLabelClicks) {
  page_.show();
  ToleRtfLabel label(&page_);
  label.show();
  label.SetCaption("click");
  int clicks = 0, doubles = 0;
  label.OnClick = [&](ClickableLabel* sender) { clicks += sender == &label; };
  label.OnDblClick = [&](ClickableLabel*) { ++doubles; };
  QTest::mouseClick(&label, Qt::LeftButton);
  QTest::mouseDClick(&label, Qt::LeftButton);
  EXPECT_GE(clicks, 1);
  EXPECT_EQ(doubles, 1);
  // A handler that raises does not leave the event loop.
  label.OnClick = [](ClickableLabel*) { throw std::runtime_error("handler"); };
  QTest::mouseClick(&label, Qt::LeftButton);
}

TEST_F(RtfLabelTest, TickerPictureIsTwiceTheLabelForOnePage) {
  TlmbRTFLabel label(&page_);
  label.resize(200, 60);
  label.SetText({"{\\rtf1 one line}"});
  label.RebuildPicture();
  EXPECT_EQ(label.Picture().height(), 120);
  EXPECT_EQ(label.Picture().width(), 200);

  // Many lines: whole pages of the label's height.
  link::StringList lines = {"{\\rtf1 "};
  for (int i = 0; i < 30; ++i) lines.push_back("line " + std::to_string(i) + "\\par");
  lines.push_back("}");
  label.SetText(lines);
  label.RebuildPicture();
  int line_height = QFontMetrics(label.font()).lineSpacing();
  int per_page = 60 / line_height;
  int pages = (31 + per_page - 1) / per_page;
  EXPECT_NEAR(label.Picture().height(), pages * 60, 60);
  EXPECT_EQ(label.Picture().height() % 60, 0);

  // No text: the label's own height.
  label.SetText({});
  label.RebuildPicture();
  EXPECT_EQ(label.Picture().height(), 60);

  label.resize(200, 0);
  EXPECT_THROW(label.RebuildPicture(), RtfEmptyPicture);
  page_.show();
  label.show();
  label.repaint();  // logged, not raised
}

TEST_F(RtfLabelTest, TickerScrollsAndStops) {
  TlmbRTFLabel label(&page_);
  label.resize(100, 20);
  label.SetText({"{\\rtf1 x}"});
  label.SetScrollPixels(10);
  label.SetRepetitions(2);
  label.SetActive(true);
  EXPECT_TRUE(label.Active());
  label.RebuildPicture();
  int ticks = 0;
  while (label.Active() && ticks < 100) {
    label.TimerTick();
    ++ticks;
  }
  EXPECT_EQ(ticks, 8);  // 40 pixels a pass, two passes
  EXPECT_FALSE(label.Active());
  EXPECT_EQ(label.Scroll().Passes(), 2);

  // Changing the speed or the text stops the scrolling.
  label.SetActive(true);
  label.TimerTick();
  label.SetScrollPixels(3);
  EXPECT_FALSE(label.Active());
  EXPECT_EQ(label.Scroll().Offset(), 0);
  label.SetActive(true);
  label.SetText({"y"});
  EXPECT_FALSE(label.Active());
}

TEST_F(RtfLabelTest, TickerDrawsItsTextOverThePage) {
  page_.show();
  TlmbRTFLabel label(&page_);
  label.show();
  label.setGeometry(10, 10, 200, 40);
  label.SetText({"{\\rtf1\\fs40 MMMM}"});
  QImage shot = page_.grab().toImage();
  // Transparent: the white of the picture shows the blue page, the text is dark.
  EXPECT_EQ(shot.pixelColor(10 + 150, 10 + 20), QColor(0, 0, 255));
  bool dark = false;
  for (int x = 12; x < 60; ++x) {
    for (int y = 12; y < 40; ++y) dark |= shot.pixelColor(x, y) == QColor(0, 0, 0);
  }
  EXPECT_TRUE(dark);

  label.SetTransparent(false);
  label.SetOutline(true);
  shot = page_.grab().toImage();
  EXPECT_EQ(shot.pixelColor(10 + 150, 10 + 20), QColor(255, 255, 255));
  EXPECT_EQ(shot.pixelColor(10 + 1, 10 + 1), QColor(0, 0, 0));
  EXPECT_EQ(shot.pixelColor(10 + 198, 10 + 38), QColor(0, 0, 0));
  EXPECT_EQ(shot.pixelColor(10 + 0, 10 + 0), QColor(255, 255, 255));
}

TEST_F(RtfLabelTest, TickerLoadsAFileAndClicks) {
  testkit::TempDir dir;
  TlmbRTFLabel label(&page_);
  EXPECT_FALSE(label.LoadTextFromFile(dir.File("missing.rtf")));
  {
    FILE* f = fopen(dir.File("ready.rtf").c_str(), "wb");
    fputs("{\\rtf1 Pr\\'eat\r\n\\par}\r\n", f);
    fclose(f);
  }
  ASSERT_TRUE(label.LoadTextFromFile(dir.File("ready.rtf")));
  EXPECT_EQ(label.Text(), (link::StringList{"{\\rtf1 Pr\\'eat", "\\par}"}));

  page_.show();
  label.show();
  int clicks = 0, doubles = 0;
  label.OnClick = [&](ClickableLabel* sender) { clicks += sender == &label; };
  label.OnDblClick = [&](ClickableLabel*) { ++doubles; };
  QTest::mouseClick(&label, Qt::LeftButton);
  QTest::mouseDClick(&label, Qt::LeftButton);
  EXPECT_GE(clicks, 1);
  EXPECT_EQ(doubles, 1);
}

// An image as the bytes of a file of `format` ("PNG", "JPEG", "BMP").
std::string ImageFile(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes.toStdString();
}

// A picture group of the given format words around the bytes, shown 600 x 450 twips.
std::string PictureGroup(const std::string& words, const std::string& bytes) {
  return test_fixtures::HexPictureGroup(words + "\\picwgoal600\\pichgoal450", bytes);
}

QImage Filled(int width, int height, QColor color, QImage::Format format) {
  QImage image(width, height, format);
  image.fill(color);
  return image;
}

// The pixels of `shot` within `tolerance` of `color` on each channel.
int CountPixels(const QImage& shot, QColor color, int tolerance = 0) {
  int count = 0;
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      count += std::abs(c.red() - color.red()) <= tolerance &&
               std::abs(c.green() - color.green()) <= tolerance &&
               std::abs(c.blue() - color.blue()) <= tolerance;
    }
  }
  return count;
}

// A metafile of 40 x 30 units filled orange, edge to edge.
std::string OrangeMetafile(MetafileWriter::Kind kind) {
  return MetafileWriter(kind, 40, 30)
      .NoPen()
      .Brush({255, 128, 0})
      .Rectangle(-5, -5, 45, 35)
      .Bytes();
}

TEST_F(RtfLabelTest, PicturesAreShownInsideTheText) {
  const QColor kPlaceholder(0xEE, 0xEE, 0xEE);
  const std::string bmp =
      ImageFile(Filled(40, 30, QColor(0, 128, 0), QImage::Format_RGB888), "BMP");
  const std::string paletted = ImageFile(Filled(40, 30, QColor(255, 128, 0), QImage::Format_RGB32)
                                             .convertToFormat(QImage::Format_Indexed8),
                                         "BMP");
  struct Case {
    const char* name;
    std::string picture;  // the picture group
    QColor color;         // what fills most of the picture's place
    int tolerance;
  };
  const Case cases[] = {
      {"png",
       PictureGroup("\\pngblip", ImageFile(Filled(40, 30, Qt::red, QImage::Format_RGB32), "PNG")),
       QColor(255, 0, 0), 0},
      {"jpeg",
       PictureGroup("\\jpegblip",
                    ImageFile(Filled(40, 30, Qt::blue, QImage::Format_RGB32), "JPEG")),
       QColor(0, 0, 255), 8},
      // Device-independent bitmaps: the BMP file without its file header.
      {"bitmap", PictureGroup("\\dibitmap0", bmp.substr(14)), QColor(0, 128, 0), 0},
      {"paletted", PictureGroup("\\dibitmap0", paletted.substr(14)), QColor(255, 128, 0), 0},
      // Metafiles drawn to fill their place; one cut short shows the placeholder.
      {"windows metafile", PictureGroup("\\wmetafile8", OrangeMetafile(MetafileWriter::kWindows)),
       QColor(255, 128, 0), 0},
      {"enhanced metafile", PictureGroup("\\emfblip", OrangeMetafile(MetafileWriter::kEnhanced)),
       QColor(255, 128, 0), 0},
      {"damaged metafile",
       PictureGroup("\\wmetafile8", OrangeMetafile(MetafileWriter::kWindows).substr(0, 40)),
       kPlaceholder, 0},
      // An object shows its result's picture in its place.
      {"object",
       "{\\object\\objemb{\\*\\objclass Paint.Picture}{\\*\\objdata 0102}{\\result" +
           PictureGroup("\\emfblip", OrangeMetafile(MetafileWriter::kEnhanced)) + "}}",
       QColor(255, 128, 0), 0},
      {"too-large",
       PictureGroup("\\pngblip",
                    ImageFile(Filled(5000, 4000, Qt::white, QImage::Format_Mono), "PNG")),
       kPlaceholder, 0},
      {"unreadable", PictureGroup("\\pngblip", "not a picture"), kPlaceholder, 0},
  };
  page_.show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TlmbRTFLabel label(&page_);
    label.SetTransparent(false);
    label.setGeometry(10, 10, 300, 60);
    label.SetText({"{\\rtf1\\fs40 MM" + c.picture + "MM}"});
    label.show();
    const QImage shot = label.grab().toImage();
    testkit::KeepShot(shot, (std::string("rich-text-picture-") + c.name).c_str());
    // The picture at its goal size (600 x 450 twips: 40 x 30 pixels) between the words,
    // which are shown as they would be without it.
    EXPECT_GE(CountPixels(shot, c.color, c.tolerance),
              c.color == kPlaceholder ? 40 * 30 / 2 : 40 * 30);
    const int dark = CountPixels(shot.copy(0, 0, 40, 60), Qt::black, 60) +
                     CountPixels(shot.copy(shot.width() - 200, 0, 200, 60), Qt::black, 60);
    EXPECT_GT(dark, 50) << "the words on both sides";
  }
}

TEST(RtfPicture, CroppingCutsThePictureAndItsPlace) {
  testkit::EnsureQtApp();
  // Four quadrants of one image pixel row each: red and blue above, green and yellow
  // below; shown at 600 x 300 twips (40 x 20 pixels), 150 twips to an image pixel.
  QImage quadrants(4, 2, QImage::Format_RGB32);
  for (int x = 0; x < 4; ++x) {
    quadrants.setPixelColor(x, 0, x < 2 ? Qt::red : Qt::blue);
    quadrants.setPixelColor(x, 1, x < 2 ? Qt::green : Qt::yellow);
  }
  RtfPicture png;
  png.format = RtfPictureFormat::kPng;
  png.goal_width = 600;
  png.goal_height = 300;
  png.data = ImageFile(quadrants, "PNG");
  RtfPicture metafile;
  metafile.format = RtfPictureFormat::kEnhancedMetafile;
  metafile.width = 2540;  // hundredths of a millimetre: 96 x 48 pixels
  metafile.height = 1270;
  metafile.data = "\x01";
  RtfPicture tiny = png;  // 15 twips: margins of many pixels for few twips
  tiny.goal_width = tiny.goal_height = 15;
  struct Case {
    const char* name;
    RtfPicture picture;
    std::array<int32_t, 4> crop;  // left, top, right, bottom
    int32_t scale_x;
    QSize shown, image;
    bool placeholder;
    std::vector<std::pair<QPoint, QColor>> pixels;  // of the image
  };
  const QColor clear(0, 0, 0, 0);
  const Case cases[] = {
      {"whole", png, {0, 0, 0, 0}, 100, {40, 20}, {4, 2}, false, {{{0, 0}, Qt::red}}},
      {"left half cut",
       png,
       {300, 0, 0, 0},
       100,
       {20, 20},
       {2, 2},
       false,
       {{{0, 0}, Qt::blue}, {{1, 1}, Qt::yellow}}},
      {"top and right cut",
       png,
       {0, 150, 300, 0},
       100,
       {20, 10},
       {2, 1},
       false,
       {{{0, 0}, Qt::green}, {{1, 0}, Qt::green}}},
      {"cut, then scaled", png, {300, 0, 0, 0}, 50, {10, 20}, {2, 2}, false, {}},
      {"an empty margin",
       png,
       {-300, 0, 0, 0},
       100,
       {60, 20},
       {6, 2},
       false,
       {{{0, 0}, clear}, {{1, 1}, clear}, {{2, 0}, Qt::red}, {{5, 1}, Qt::yellow}}},
      {"cut away", png, {400, 0, 400, 0}, 100, {1, 20}, {1, 1}, false, {{{0, 0}, clear}}},
      {"a metafile's place", metafile, {720, 0, 0, 0}, 100, {48, 48}, {48, 48}, true, {}},
      {"margins beyond the limits",
       tiny,
       {-(1 << 20), -(1 << 20), 0, 0},
       100,
       {4096, 4096},
       {1024, 1024},
       true,
       {}},
  };
  for (const Case& c : cases) {
    RtfPicture picture = c.picture;
    picture.crop_left = c.crop[0];
    picture.crop_top = c.crop[1];
    picture.crop_right = c.crop[2];
    picture.crop_bottom = c.crop[3];
    picture.scale_x = c.scale_x;
    int64_t budget = kMaxDocumentPicturePixels;
    const ShownPicture shown = PictureForDisplay(picture, 96, budget);
    EXPECT_EQ(shown.size, c.shown) << c.name;
    EXPECT_EQ(shown.placeholder, c.placeholder) << c.name;
    EXPECT_EQ(shown.image.size(), c.image) << c.name;
    for (const auto& [at, color] : c.pixels) {
      EXPECT_EQ(shown.image.pixelColor(at), color) << c.name << " " << at.x() << "," << at.y();
    }
  }
}

TEST(RtfText, PicturesGoBackToTheModelAsTheyCame) {
  testkit::EnsureQtApp();
  RtfDefaults defaults;
  const std::string png = ImageFile(Filled(4, 3, Qt::red, QImage::Format_RGB32), "PNG");
  RtfDocument doc = ReadRtf("{\\rtf1 a" + PictureGroup("\\pngblip\\picscalex50", png) + "b" +
                            PictureGroup("\\emfblip\\picw2540\\pich1270", "\x01\x02") + "}");
  ASSERT_EQ(doc.pictures.size(), 2u);
  QTextDocument qt;
  FillTextDocument(doc, defaults, qt);
  // The shown sizes: the goal size times the scale, the metafile's goal size.
  std::vector<QSizeF> sizes;
  for (QTextBlock block = qt.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat format = it.fragment().charFormat();
      if (format.isImageFormat()) {
        sizes.emplace_back(format.toImageFormat().width(), format.toImageFormat().height());
      }
    }
  }
  EXPECT_EQ(sizes, (std::vector<QSizeF>{{20, 30}, {40, 30}}));
  RtfDocument back = DocumentFromQt(qt, defaults);
  EXPECT_EQ(back.pictures, doc.pictures);
  EXPECT_EQ(back.PlainText(), u"a\uFFFCb\uFFFC");
  EXPECT_EQ(ReadRtf(WriteRtf(back)).pictures, doc.pictures);

  // An image that came in some other way goes back as PNG at the size it is shown.
  QTextDocument pasted;
  pasted.addResource(QTextDocument::ImageResource, QUrl("pasted"),
                     Filled(8, 6, Qt::blue, QImage::Format_RGB32));
  QTextImageFormat image;
  image.setName("pasted");
  image.setWidth(16);
  QTextCursor(&pasted).insertImage(image);
  back = DocumentFromQt(pasted, defaults);
  ASSERT_EQ(back.pictures.size(), 1u);
  EXPECT_EQ(back.pictures[0].format, RtfPictureFormat::kPng);
  EXPECT_EQ(back.pictures[0].width, 8);
  EXPECT_EQ(back.pictures[0].goal_width, 240);
  QImage again;
  ASSERT_TRUE(again.loadFromData(QByteArray::fromStdString(back.pictures[0].data), "PNG"));
  EXPECT_EQ(again.pixelColor(0, 0), QColor(Qt::blue));
}

TEST(RtfText, QtDocumentsGoBackToTheModel) {
  testkit::EnsureQtApp();
  RtfDefaults defaults;
  defaults.font = QFont("DejaVu Sans");
  defaults.font.setPixelSize(16);
  RtfDocument doc = ReadRtf(
      "{\\rtf1{\\fonttbl{\\f0 DejaVu Serif;}}{\\colortbl ;\\red200\\green0\\blue0;}"
      "\\pard\\qc\\li720\\fi-360\\f0\\fs24\\b\\cf1 red\\b0\\i\\highlight1  it\\line x\\par"
      "\\pard\\qr\\plain\\f0\\fs30\\ul\\strike\\caps u\\tab\\super s}");
  QTextDocument qt;
  FillTextDocument(doc, defaults, qt);
  RtfDocument back = DocumentFromQt(qt, defaults);
  ASSERT_EQ(back.paragraphs.size(), 2u);
  EXPECT_EQ(back.paragraphs[0].align, RtfAlign::kCenter);
  EXPECT_EQ(back.paragraphs[0].left_indent, 720);
  EXPECT_EQ(back.paragraphs[0].first_indent, -360);
  EXPECT_EQ(back.paragraphs[1].align, RtfAlign::kRight);
  ASSERT_EQ(back.paragraphs[0].runs.size(), 2u);
  const RtfRun& red = back.paragraphs[0].runs[0];
  EXPECT_EQ(red.text, u"red");
  EXPECT_TRUE(red.format.bold);
  EXPECT_EQ(red.format.half_points, 24);
  EXPECT_EQ(back.fonts[size_t(red.format.font)].name, "DejaVu Serif");
  EXPECT_EQ(*back.FindColor(red.format.color), (RtfColor{false, 200, 0, 0}));
  const RtfRun& it = back.paragraphs[0].runs[1];
  EXPECT_EQ(it.text, u" it\u2028x");
  EXPECT_TRUE(it.format.italic);
  EXPECT_FALSE(it.format.bold);
  EXPECT_EQ(*back.FindColor(it.format.highlight), (RtfColor{false, 200, 0, 0}));
  const auto& second = back.paragraphs[1].runs;
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].text, u"u\t");
  EXPECT_TRUE(second[0].format.underline && second[0].format.strike && second[0].format.caps);
  EXPECT_FALSE(back.paragraphs[0].runs[0].format.caps);
  EXPECT_EQ(second[0].format.half_points, 30);
  EXPECT_EQ(second[1].format.vertical, 1);
  // Through RTF and back once more: the same document.
  RtfDocument again = ReadRtf(WriteRtf(back));
  EXPECT_EQ(again.paragraphs, back.paragraphs);
}

// A label's text names the face installed for a Windows face of its font table (the
// test kit has Liberation Sans, not Arial), and draws as the Windows name did; a document
// that may be written back keeps the name it came with.
TEST(RtfText, OnlyADrawnDocumentNamesTheInstalledFace) {
  testkit::EnsureQtApp();
  const char* rtf = "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0\\fs24 Notez le go\\'fbt}";
  QWidget page;
  ToleRtfLabel label(&page);
  label.SetCaption(rtf);
  const QTextCharFormat drawn = label.Document().begin().begin().fragment().charFormat();
  EXPECT_EQ(drawn.fontFamilies().toStringList(), QStringList{"Liberation Sans"});

  RtfDefaults defaults;
  defaults.font = QFont("DejaVu Sans");
  QTextDocument edited;
  FillTextDocument(ReadRtf(rtf), defaults, edited);
  const QTextCharFormat kept = edited.begin().begin().fragment().charFormat();
  EXPECT_EQ(kept.fontFamilies().toStringList(), QStringList{"Arial"});
  const RtfDocument back = DocumentFromQt(edited, defaults);
  ASSERT_EQ(back.paragraphs.size(), 1u);
  EXPECT_EQ(back.fonts[size_t(back.paragraphs[0].runs[0].format.font)].name, "Arial");
  const QString text = edited.toPlainText();
  EXPECT_EQ(QFontMetrics(drawn.font()).horizontalAdvance(text),
            QFontMetrics(kept.font()).horizontalAdvance(text));
}

TEST(RtfText, TheShownTextIsTheReadersText) {
  testkit::EnsureQtApp();
  RtfDefaults defaults;
  auto fixtures = test_fixtures::CodePageFixtures();
  EXPECT_FALSE(fixtures.empty());
  for (const auto& f : test_fixtures::FeatureFixtures()) fixtures.push_back(f);
  for (const auto& f : fixtures) {
    const RtfDocument doc = ReadRtf(f.rtf);
    QTextDocument qt;
    FillTextDocument(doc, defaults, qt);
    std::u16string read = doc.PlainText();
    for (size_t at = read.find(u"\r\n"); at != std::u16string::npos; at = read.find(u"\r\n", at)) {
      read.replace(at, 2, 1, u'\u2029');
    }
    EXPECT_EQ(qt.toRawText().toStdU16String(), read) << f.name;
  }
  // Capitals are shown as capitals; the text stays as written.
  QTextDocument qt;
  FillTextDocument(ReadRtf("{\\rtf1 \\caps Big{\\caps0  small}}"), defaults, qt);
  std::vector<std::pair<QString, QFont::Capitalization>> shown;
  for (auto it = qt.begin().begin(); !it.atEnd(); ++it) {
    shown.emplace_back(it.fragment().text(), it.fragment().charFormat().font().capitalization());
  }
  EXPECT_EQ(shown, (std::vector<std::pair<QString, QFont::Capitalization>>{
                       {"Big", QFont::AllUppercase}, {" small", QFont::MixedCase}}));
}

TEST(RtfText, ManyRunsFillTheDocumentInOneEdit) {
  testkit::EnsureQtApp();
  RtfDefaults defaults;
  defaults.font = QFont("DejaVu Sans");
  RtfDocument doc;
  doc.rich = true;
  doc.paragraphs.resize(2);
  std::u16string all;
  for (int i = 0; i < 300; ++i) {
    RtfRun run;
    run.format.bold = i % 2 == 1;
    run.text = i % 3 == 0 ? u"a" : u"bc";
    all += run.text;
    doc.paragraphs[1].runs.push_back(run);
  }
  QTextDocument qt;
  qt.setPlainText("before");
  FillTextDocument(doc, defaults, qt);
  ASSERT_EQ(qt.blockCount(), 2);
  EXPECT_EQ(qt.lastBlock().text(), QString::fromStdU16String(all));
  int fragments = 0;
  for (auto it = qt.lastBlock().begin(); !it.atEnd(); ++it) ++fragments;
  EXPECT_EQ(fragments, 300);
  // Laid out once: the whole fill is one edit of the document, which one undo takes back.
  qt.undo();
  EXPECT_TRUE(qt.isEmpty()) << qt.toPlainText().size();
}

}  // namespace
}  // namespace vorn::controls
