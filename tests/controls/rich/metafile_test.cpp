// Metafile pictures of rich texts: the check that stands before the libraries, the
// libraries themselves, and Windows and enhanced metafiles drawn inside rich texts at
// their size and crop (offscreen platform).
#include "controls/metafile.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QRect>
#include <functional>

#include "controls/qt/rtf_picture.h"
#include "platform/bytes.h"
#include "rtf_fixtures.h"
#include "support/metafile_writer.h"
#include "support/qt_app.h"

namespace vorn::controls {
namespace {

using testkit::MetafileWriter;

constexpr MetafileWriter::Kind kKinds[] = {MetafileWriter::kWindows, MetafileWriter::kEnhanced};

const char* KindName(MetafileWriter::Kind kind) {
  return kind == MetafileWriter::kWindows ? "Windows" : "enhanced";
}

// The drawing, 192 x 96 units (2 x 1 inches): a red square on the left, a blue bar across
// the top right and green text below the bar.
MetafileWriter Drawing(MetafileWriter::Kind kind) {
  MetafileWriter w(kind, 192, 96);
  w.NoPen().Brush({255, 0, 0}).Rectangle(8, 8, 88, 88);
  w.Pen({0, 0, 255}, 8).Line(104, 20, 184, 20);
  w.Text(104, 50, 30, "DejaVu Sans", {0, 128, 0}, "Hi");
  return w;
}

std::optional<CheckedMetafile> Check(MetafileWriter::Kind kind, std::string_view bytes,
                                     std::string& why) {
  return kind == MetafileWriter::kWindows ? CheckWindowsMetafile(bytes, why)
                                          : CheckEnhancedMetafile(bytes, why);
}

// The one picture of a rich text that carries `bytes` with the picture words `words`.
RtfPicture PictureIn(MetafileWriter::Kind kind, const std::string& words,
                     const std::string& bytes) {
  const std::string format = kind == MetafileWriter::kWindows ? "\\wmetafile8" : "\\emfblip";
  const RtfDocument doc =
      ReadRtf("{\\rtf1 a" + test_fixtures::HexPictureGroup(format + words, bytes) + "b}");
  EXPECT_EQ(doc.pictures.size(), 1u);
  return doc.pictures.empty() ? RtfPicture{} : doc.pictures[0];
}

TEST(MetafileCheck, WholeMetafilesPassUpToTheirEndRecord) {
  for (MetafileWriter::Kind kind : kKinds) {
    SCOPED_TRACE(KindName(kind));
    const std::string bytes = Drawing(kind).Bytes();
    std::string why;
    // Bytes after the end record are no part of it.
    const std::optional<CheckedMetafile> checked = Check(kind, bytes + "after", why);
    ASSERT_TRUE(checked) << why;
    EXPECT_EQ(checked->bytes.size(), bytes.size());
    EXPECT_EQ(checked->bitmap_pixels, 0);
    if (kind == MetafileWriter::kWindows) {
      EXPECT_EQ(checked->bytes, bytes);
      EXPECT_TRUE(checked->sets_window);
      EXPECT_EQ(checked->window_width, 192);
      EXPECT_EQ(checked->window_height, 96);
    } else {
      // The frame, and the bounds set to it in the reference device's pixels.
      EXPECT_EQ(checked->frame_width, 5079);
      EXPECT_EQ(checked->frame_height, 2539);
      const auto* header = reinterpret_cast<const uint8_t*>(checked->bytes.data());
      EXPECT_EQ(GetI32(header + 16), 192);
      EXPECT_EQ(GetI32(header + 20), 96);
      EXPECT_EQ(checked->bytes.substr(24), bytes.substr(24));
    }
  }
}

// A metafile damaged or made to harm is refused with the reason before any library reads
// it, and a rich text shows its placeholder in its place, drawing nothing from the
// pixels the document's pictures may take.
TEST(MetafileCheck, DamagedMetafilesAreRefusedAndShowThePlaceholder) {
  testkit::EnsureQtApp();
  // Where the records start and where the header keeps the metafile's size.
  auto first_record = [](MetafileWriter::Kind kind) -> size_t {
    return kind == MetafileWriter::kWindows ? 18 : 108;
  };
  auto size_field = [](MetafileWriter::Kind kind) -> size_t {
    return kind == MetafileWriter::kWindows ? 6 : 48;
  };
  static auto put32 = [](std::string& bytes, size_t at, uint32_t value) {
    PutU32(reinterpret_cast<uint8_t*>(bytes.data()) + at, value);
  };
  struct Case {
    const char* name;
    std::function<std::string(MetafileWriter::Kind, std::string)> damage;
    const char* why;  // part of the reason
  };
  const Case cases[] = {
      {"cut short", [](MetafileWriter::Kind, std::string b) { return b.substr(0, b.size() - 10); },
       "declares"},
      {"its end record cut off, its header made to agree",
       [&](MetafileWriter::Kind k, std::string b) {
         b.resize(b.size() - (k == MetafileWriter::kWindows ? 6 : 20));
         put32(b, size_field(k), uint32_t(k == MetafileWriter::kWindows ? b.size() / 2 : b.size()));
         return b;
       },
       "cut short before its end record"},
      {"a huge size in its header",
       [&](MetafileWriter::Kind k, std::string b) {
         put32(b, size_field(k), 0x7FFFFFFF);
         return b;
       },
       "declares"},
      {"a huge record",
       [&](MetafileWriter::Kind k, std::string b) {
         put32(b, first_record(k) + (k == MetafileWriter::kWindows ? 0 : 4), 0x40000000);
         return b;
       },
       "runs past its end"},
      {"a record that does not advance",
       [&](MetafileWriter::Kind k, std::string b) {
         put32(b, first_record(k) + (k == MetafileWriter::kWindows ? 0 : 4), 0);
         return b;
       },
       "has a size of 0"},
      {"not a metafile", [](MetafileWriter::Kind, std::string) { return std::string(200, 'x'); },
       "header"},
  };
  for (MetafileWriter::Kind kind : kKinds) {
    const MetafileWriter drawing = Drawing(kind);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(KindName(kind)) + ": " + c.name);
      const std::string bytes = c.damage(kind, drawing.Bytes());
      std::string why;
      EXPECT_FALSE(Check(kind, bytes, why));
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
      const RtfPicture picture = PictureIn(kind,
                                           "\\picw" + std::to_string(drawing.FrameWidth()) +
                                               "\\pich" + std::to_string(drawing.FrameHeight()),
                                           bytes);
      int64_t budget = kMaxDocumentPicturePixels;
      const ShownPicture shown = PictureForDisplay(picture, 96, budget);
      EXPECT_TRUE(shown.placeholder);
      EXPECT_EQ(shown.size, QSize(192, 96));
      EXPECT_EQ(budget, kMaxDocumentPicturePixels);
    }
  }
}

// The header's description and the region records' data are read by the libraries where
// their fields say: each must lie within the bytes handed over, whatever lies beyond.
// What passes is drawn.
TEST(MetafileCheck, DescriptionsAndRegionsLieWithinTheMetafile) {
  // A region record's parameters: `fields` (the size of the data at `size_at`, 0 when
  // it has none), then the region's header counting `count` rectangles, and `rects` of them.
  auto region = [](size_t fields, size_t size_at, uint32_t size, uint32_t count, uint32_t rects) {
    std::vector<uint8_t> v(fields + (size == 0 ? 0 : 32 + 16 * size_t(rects)), 0);
    PutU32(v.data() + size_at, size);
    if (size == 0) return v;
    uint8_t* header = v.data() + fields;
    PutU32(header, 32);
    PutU32(header + 4, 1);  // rectangles
    PutU32(header + 8, count);
    PutU32(header + 12, 16 * rects);
    for (uint32_t r = 0; r < rects; ++r) {
      PutU32(header + 32 + 16 * r + 8, 5);
      PutU32(header + 32 + 16 * r + 12, 5);
    }
    return v;
  };
  // A clipping region: its size and mode, then its data.
  auto selection = [&](uint32_t mode, uint32_t size, uint32_t count, uint32_t rects) {
    std::vector<uint8_t> v = region(8, 0, size, count, rects);
    PutU32(v.data() + 4, mode);
    return v;
  };
  // A filled region: its bounds, size and brush, then its data.
  auto filled = [&](uint32_t size, uint32_t count) { return region(24, 16, size, count, 0); };
  constexpr uint32_t kFillRegion = 71, kSelectClipRegion = 75, kAnd = 1, kCopy = 5;
  struct Case {
    const char* name;
    // An offset of ~0 - n: n bytes before the end.
    uint32_t description_count, description_offset;
    uint32_t record_type;  // 0: none
    std::vector<uint8_t> record;
    const char* why;  // nullptr: passes; else part of the reason
  };
  const uint32_t kAtEnd = ~uint32_t{0};
  const Case cases[] = {
      {"no description", 5, 0, 0, {}, nullptr},
      {"an empty description at the end", 0, kAtEnd, 0, {}, "description"},
      {"an empty description at the first record", 0, 108, 0, {}, nullptr},
      {"a description longer than the metafile", 0x40000000, 108, 0, {}, "description"},
      {"a description past the end", 0, 0x7FFFFFF0, 0, {}, "description"},
      {"an empty description whose second text has no end", 0, kAtEnd - 4, 0, {}, "description"},
      {"a clipping region copied empty", 0, 0, kSelectClipRegion, selection(kCopy, 0, 0, 0),
       nullptr},
      {"a clipping region joined with no data", 0, 0, kSelectClipRegion, selection(kAnd, 0, 0, 0),
       "has a region outside it"},
      {"a clipping region of one rectangle", 0, 0, kSelectClipRegion, selection(kAnd, 48, 1, 1),
       nullptr},
      {"a clipping region counting more rectangles than it has", 0, 0, kSelectClipRegion,
       selection(kAnd, 48, 2, 1), "has a region outside it"},
      {"a filled region counting a quarter of the 32-bit range", 0, 0, kFillRegion,
       filled(32, 0x40000000), "has a region outside it"},
      {"a filled region larger than its record", 0, 0, kFillRegion, filled(4096, 0),
       "has a region outside it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MetafileWriter w(MetafileWriter::kEnhanced, 10, 10);
    w.Brush({255, 0, 0});
    if (c.record_type != 0) w.Raw(c.record_type, c.record);
    w.Rectangle(1, 1, 8, 8);
    std::string bytes = w.Bytes();
    auto* header = reinterpret_cast<uint8_t*>(bytes.data());
    PutU32(header + 60, c.description_count);
    const uint32_t offset = c.description_offset;
    PutU32(header + 64,
           offset >= kAtEnd - 16 ? uint32_t(bytes.size()) - (kAtEnd - offset) : offset);
    std::string why;
    const std::optional<CheckedMetafile> checked = CheckEnhancedMetafile(bytes, why);
    if (c.why) {
      EXPECT_FALSE(checked);
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
      continue;
    }
    ASSERT_TRUE(checked) << why;
    EXPECT_TRUE(EnhancedMetafileSvg(*checked, 10, 10, why)) << why;
  }
}

TEST(MetafileCheck, LimitsOfRecordsAndBitmaps) {
  // One record past the limit.
  for (MetafileWriter::Kind kind : kKinds) {
    SCOPED_TRACE(KindName(kind));
    MetafileWriter w(kind, 10, 10);
    const std::vector<uint8_t> mode = kind == MetafileWriter::kWindows
                                          ? std::vector<uint8_t>{1, 0}
                                          : std::vector<uint8_t>{1, 0, 0, 0};
    for (size_t i = 0; i < kMaxMetafileRecords; ++i) {
      w.Raw(kind == MetafileWriter::kWindows ? 0x0102 : 18, mode);  // the background mode
    }
    std::string why;
    EXPECT_FALSE(Check(kind, w.Bytes(), why));
    EXPECT_NE(why.find("more than 100000 records"), std::string::npos) << why;
  }
  // An enhanced metafile's bitmap whose header declares more pixels than a picture may
  // have, in eight bytes of run-length data.
  MetafileWriter w(MetafileWriter::kEnhanced, 10, 10);
  std::vector<uint8_t> blit(16 + 24 + 16 + 8 + 8, 0);  // bounds, places, bitmap, use, size
  auto put = [](std::vector<uint8_t>& v, size_t at, uint32_t value) {
    PutU32(v.data() + at, value);
  };
  put(blit, 40, 80);        // the bitmap's header, after the record's own 8 bytes
  put(blit, 44, 44);        // its size, with one colour
  put(blit, 48, 124);       // the rows
  put(blit, 52, 8);         // their size
  put(blit, 60, 0xCC0020);  // SRCCOPY
  std::vector<uint8_t> info(44, 0);
  put(info, 0, 40);
  put(info, 4, 100000);
  put(info, 8, 100000);
  info[12] = 1;      // planes
  info[14] = 8;      // bits per pixel
  put(info, 16, 1);  // BI_RLE8
  put(info, 20, 8);  // the size of its rows
  put(info, 32, 1);  // one colour used
  blit.insert(blit.end(), info.begin(), info.end());
  blit.insert(blit.end(), {0, 0, 0, 1, 0, 0, 0, 0});  // end of line, end of bitmap
  w.Raw(81, blit);                                    // EMR_STRETCHDIBITS
  std::string why;
  EXPECT_FALSE(CheckEnhancedMetafile(w.Bytes(), why));
  EXPECT_NE(why.find("has a bitmap of 10000000000 pixels"), std::string::npos) << why;
}

// The libraries are loaded at the first metafile: one that cannot be loaded, or is not
// the library, is told with its name and what is not shown without it.
TEST(MetafileLibraries, LoadedWithTheirFunctionsOrRefusedWithTheReason) {
  struct Case {
    const char* library;
    const char* file;
    const char* error;  // nullptr: loaded; else part of the reason
  } cases[] = {
      {kWindowsMetafileLibrary, kWindowsMetafileLibrary, nullptr},
      {kEnhancedMetafileLibrary, kEnhancedMetafileLibrary, nullptr},
      {kMetafileRecordLibrary, kMetafileRecordLibrary, nullptr},
      {kWindowsMetafileLibrary, "libwmflite-missing.so.7",
       "libwmflite-missing.so.7 cannot be loaded, so Windows metafiles show a placeholder"},
      {kEnhancedMetafileLibrary, "libz.so.1", "it has no emf2svg"},
      {kMetafileRecordLibrary, "libz.so.1", "it has no U_emf_record_safe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string problem = MetafileLibraryProblem(c.library, c.file);
    if (!c.error) {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(c.error), std::string::npos) << problem;
    }
  }
}

// The drawing in a rich text at several sizes and crops: the square, the bar and the text
// where they belong in the image, in both forms.
TEST(MetafilePicture, DrawnAtItsSizeAndCrop) {
  testkit::EnsureQtApp();
  struct Case {
    const char* name;
    std::string words;  // the picture's own
    QSize shown;
    double across, down;  // image pixels per unit of the drawing
    QPoint cut;           // image pixels cut off the left and top (negative: a margin)
  };
  const Case cases[] = {
      {"its own size", "\\picw5080\\pich2540", {192, 96}, 1, 1, {0, 0}},
      {"goal size, scaled across",
       "\\picwgoal4320\\pichgoal2160\\picscalex50",
       {144, 144},
       0.75,
       1.5,
       {0, 0}},
      {"doubled", "\\picw5080\\pich2540\\picscalex200\\picscaley200", {384, 192}, 2, 2, {0, 0}},
      {"left half and a bottom strip cut",
       "\\picw5080\\pich2540\\piccropl1440\\piccropb360",
       {96, 72},
       1,
       1,
       {96, 0}},
      {"a margin above", "\\picw5080\\pich2540\\piccropt-720", {192, 144}, 1, 1, {0, -48}},
  };
  const QColor red(255, 0, 0), blue(0, 0, 255);
  for (MetafileWriter::Kind kind : kKinds) {
    const std::string bytes = Drawing(kind).Bytes();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(KindName(kind)) + ": " + c.name);
      int64_t budget = kMaxDocumentPicturePixels;
      const ShownPicture shown = PictureForDisplay(PictureIn(kind, c.words, bytes), 96, budget);
      ASSERT_FALSE(shown.placeholder);
      EXPECT_EQ(shown.size, c.shown);
      ASSERT_EQ(shown.image.size(), c.shown);
      // The drawing's pixels before the crop, and those of a margin, from the budget.
      const int64_t drawn = int64_t(192 * c.across) * int64_t(96 * c.down);
      EXPECT_EQ(budget, kMaxDocumentPicturePixels -
                            std::max<int64_t>(drawn, int64_t(c.shown.width()) * c.shown.height()));
      testkit::KeepShot(
          shown.image,
          (std::string("metafile-") + KindName(kind) + "-" + std::to_string(&c - cases)).c_str());
      // A unit of the drawing as the image's pixel.
      auto at = [&](double x, double y) {
        return QPoint(int(x * c.across) - c.cut.x(), int(y * c.down) - c.cut.y());
      };
      const struct {
        double x, y;
        QColor color;  // invalid: nothing drawn there
      } probes[] = {
          {48, 48, red}, {20, 20, red}, {80, 80, red}, {144, 20, blue}, {110, 20, blue},
          {4, 4, {}},    {96, 48, {}},  {144, 8, {}},  {144, 32, {}},   {180, 90, {}},
      };
      for (const auto& p : probes) {
        const QPoint pixel = at(p.x, p.y);
        if (!shown.image.rect().contains(pixel)) continue;
        if (!p.color.isValid()) {
          EXPECT_EQ(shown.image.pixelColor(pixel).alpha(), 0) << p.x << "," << p.y;
          continue;
        }
        // The colour there or beside it: a thin line may be shared by two rows.
        bool seen = false;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const QPoint near = pixel + QPoint(dx, dy);
            if (!shown.image.rect().contains(near)) continue;
            const QColor there = shown.image.pixelColor(near);
            seen |= there.alpha() >= 100 && std::abs(there.red() - p.color.red()) < 40 &&
                    std::abs(there.green() - p.color.green()) < 40 &&
                    std::abs(there.blue() - p.color.blue()) < 40;
          }
        }
        EXPECT_TRUE(seen) << p.x << "," << p.y;
      }
      // The text: green, below the bar and right of the square, whatever the face draws.
      QRect text;
      for (int y = 0; y < shown.image.height(); ++y) {
        for (int x = 0; x < shown.image.width(); ++x) {
          const QColor seen = shown.image.pixelColor(x, y);
          if (seen.alpha() > 200 && seen.green() > 90 && seen.red() < 60 && seen.blue() < 60) {
            text |= QRect(x, y, 1, 1);
          }
        }
      }
      ASSERT_FALSE(text.isEmpty());
      EXPECT_TRUE(QRect(at(100, 44), at(192, 96)).contains(text))
          << text.x() << "," << text.y() << " " << text.width() << "x" << text.height();
      EXPECT_GE(text.height(), int(12 * c.down));
      EXPECT_GE(text.width(), int(12 * c.across));
    }
  }
}

// An enhanced metafile that selects the isotropic or anisotropic mapping mode maps with
// the extents a device context starts with, 1 x 1, where it sets none of its own; one
// whose mapping cannot be drawn (an empty window) shows the placeholder, not a blank.
TEST(MetafilePicture, MappingModesWithoutExtents) {
  testkit::EnsureQtApp();
  constexpr uint32_t kSetWindowExt = 9, kSetViewportExt = 11, kSetMapMode = 17;
  constexpr uint32_t kIsotropic = 7, kAnisotropic = 8;
  struct Record {
    uint32_t type;
    std::vector<uint32_t> values;
  };
  struct Case {
    const char* name;
    std::vector<Record> records;  // before the drawing
    double scale;                 // image pixels per unit; 0: the placeholder
  };
  const Case cases[] = {
      {"anisotropic", {{kSetMapMode, {kAnisotropic}}}, 1},
      {"isotropic", {{kSetMapMode, {kIsotropic}}}, 1},
      {"anisotropic, its window only",
       {{kSetMapMode, {kAnisotropic}}, {kSetWindowExt, {2, 2}}},
       0.5},
      {"anisotropic, its viewport only",
       {{kSetMapMode, {kAnisotropic}}, {kSetViewportExt, {2, 2}}},
       2},
      {"anisotropic, an empty window", {{kSetMapMode, {kAnisotropic}}, {kSetWindowExt, {0, 0}}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MetafileWriter w(MetafileWriter::kEnhanced, 192, 96);
    for (const Record& r : c.records) {
      std::vector<uint8_t> bytes(r.values.size() * 4);
      for (size_t k = 0; k < r.values.size(); ++k) PutU32(bytes.data() + 4 * k, r.values[k]);
      w.Raw(r.type, bytes);
    }
    w.NoPen().Brush({255, 0, 0}).Rectangle(8, 8, 88, 88);
    int64_t budget = kMaxDocumentPicturePixels;
    const ShownPicture shown = PictureForDisplay(
        PictureIn(MetafileWriter::kEnhanced, "\\picw5080\\pich2540", w.Bytes()), 96, budget);
    EXPECT_EQ(shown.placeholder, c.scale == 0);
    if (c.scale == 0 || shown.placeholder) continue;
    ASSERT_EQ(shown.image.size(), QSize(192, 96));
    const double k = c.scale;
    const QColor inside = shown.image.pixelColor(int(30 * k), int(30 * k));
    EXPECT_TRUE(inside.alpha() > 200 && inside.red() > 200 && inside.green() < 60)
        << inside.name(QColor::HexArgb).toStdString();
    for (const QPoint outside : {QPoint(int(8 * k) - 4, int(30 * k)), QPoint(int(88 * k) + 6, 4),
                                 QPoint(int(88 * k) + 6, int(30 * k))}) {
      EXPECT_EQ(shown.image.pixelColor(outside).alpha(), 0) << outside.x() << "," << outside.y();
    }
  }
}

// A drawing that would take more pixels than the document has left is not drawn.
TEST(MetafilePicture, BeyondThePixelsLeftShowsThePlaceholder) {
  testkit::EnsureQtApp();
  for (MetafileWriter::Kind kind : kKinds) {
    SCOPED_TRACE(KindName(kind));
    int64_t budget = 192 * 96 - 1;
    const ShownPicture shown = PictureForDisplay(
        PictureIn(kind, "\\picw5080\\pich2540", Drawing(kind).Bytes()), 96, budget);
    EXPECT_TRUE(shown.placeholder);
    EXPECT_EQ(budget, 192 * 96 - 1);
  }
}

}  // namespace
}  // namespace vorn::controls
