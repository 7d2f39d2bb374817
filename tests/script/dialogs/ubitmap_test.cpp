// The bitmap file routines: the written layout byte for byte, loading from an offset of
// a side file, and EXTRACTBMP from a table's picture column.
#include <sstream>

#include "../builtins/builtin_fixture.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "script/ubitmap.h"
#include "support/table_builder.h"

namespace vorn::script {
namespace {

DeviceBitmap MakeBitmap(uint16_t bits, int32_t width, int32_t height) {
  DeviceBitmap b;
  b.Width = width;
  b.Height = height;
  b.BitsPerPixel = bits;
  // Each row is padded to a multiple of four bytes: 24 bits by 10 pixels is 240 bits, 32 bytes a
  // row.
  b.Rows.assign(size_t(BytesPerScanLine(bits * width)) * size_t(height), 0);
  // The pattern repeats only after 256 bytes and fills the padding too, so shifted rows or changed
  // padding show up in a comparison.
  for (size_t i = 0; i < b.Rows.size(); ++i) b.Rows[i] = uint8_t(i * 5 + 1);
  // Four bytes for each colour: 8 bits give 1,024 bytes and 1 bit gives 8. Deeper bitmaps keep an
  // empty table.
  if (bits <= 8) b.ColorTable.assign(size_t(4) << bits, 0x44);
  return b;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  // A failed read is recorded but does not stop the test; the caller then compares whatever was
  // read.
  EXPECT_TRUE(platform::ReadWholeFile(path, bytes)) << path;
  return bytes;
}

TEST(BytesPerScanLine, RoundsUpToWholeInt32s) {
  const std::pair<int32_t, int32_t> cases[] = {{0, 0},  {1, 4},    {32, 4},
                                               {33, 8}, {240, 32}, {80, 12}};
  // One bit past a boundary costs a whole further group: 32 bits fit in 4 bytes, 33 need 8.
  for (auto [bits, bytes] : cases) EXPECT_EQ(BytesPerScanLine(bits), bytes) << bits;
}

class BitmapFileTest : public BuiltinTest {
 protected:
  // dir_ belongs to the base class and is therefore ready when this member is built.
  test::ScopedEnv cache_env_{"XDG_CACHE_HOME", dir_ / "cache"};
};

TEST_F(BitmapFileTest, SavedFilesFollowTheLayout) {
  struct Case {
    uint16_t bits;
    int32_t width, height;
    size_t table, line;
  };
  const Case cases[] = {
      {24, 10, 10, 0, 32},    // 30 bytes of pixels padded to 32: a file of 378 bytes
      {8, 10, 10, 1024, 12},  // rows at 1,082
      {32, 3, 2, 4, 12},      // the colour-table shift taken modulo 32: one entry
      {1, 9, 3, 8, 4},       {4, 3, 1, 64, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    const DeviceBitmap bitmap = MakeBitmap(c.bits, c.width, c.height);
    const std::string path = InSession("out.bmp");
    ASSERT_TRUE(SaveBitmapFile(path, &bitmap));
    const std::vector<uint8_t> f = ReadBytes(path);
    const size_t image = c.line * size_t(c.height);
    // 14 bytes of file header, 40 of bitmap header, the colour table, 4 extra bytes and the rows.
    // For 8 bits that is 1,024 + 58 + 120 = 1,202.
    ASSERT_EQ(f.size(), c.table + 58 + image);
    EXPECT_EQ(GetU16(f.data()), 19778);
    EXPECT_EQ(GetU32(f.data() + 2), f.size());
    EXPECT_EQ(GetU32(f.data() + 6), 0u);
    EXPECT_EQ(GetU32(f.data() + 10), c.table + 58);
    EXPECT_EQ(GetU32(f.data() + 14), 40u);
    EXPECT_EQ(GetI32(f.data() + 18), c.width);
    EXPECT_EQ(GetI32(f.data() + 22), c.height);
    EXPECT_EQ(GetU16(f.data() + 26), 1);
    EXPECT_EQ(GetU16(f.data() + 28), c.bits);
    EXPECT_EQ(GetU32(f.data() + 30), 0u);
    EXPECT_EQ(GetU32(f.data() + 34), image);
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 38, f.begin() + 54), std::vector<uint8_t>(16, 0));
    // Four zero bytes stand between the colour table and the rows. The offset field at byte 10
    // counts them, so a reader that follows it finds the rows.
    EXPECT_EQ(GetU32(f.data() + 54 + c.table), 0u);
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + ptrdiff_t(58 + c.table), f.end()), bitmap.Rows);
    if (c.bits <= 8) {
      EXPECT_EQ(f[54], 0x44);
    }
  }
}

TEST_F(BitmapFileTest, SaveFailures) {
  const std::string path = InSession("none.bmp");
  // Without a bitmap the call fails before any file is made, unlike the case below.
  EXPECT_FALSE(SaveBitmapFile(path, nullptr));
  EXPECT_FALSE(std::filesystem::exists(path));
  // Rows that cannot be read: the file is made but stays empty.
  DeviceBitmap empty = MakeBitmap(24, 4, 0);
  EXPECT_FALSE(SaveBitmapFile(path, &empty));
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

// A bitmap written by the independent script, placed after `offset` bytes of a side file.
std::string MakeSideFile(const std::string& side, const std::string& bmp, int bits, int width,
                         int height, int offset) {
  // The script writes the same bitmap twice: alone to `bmp`, as the reference, and behind the
  // leading bytes to `side`.
  const std::string command = std::string(VORN_PYTHON) + " " + VORN_SOURCE_DIR +
                              "/tests/tools/make_bmp.py " + std::to_string(bits) + " " +
                              std::to_string(width) + " " + std::to_string(height) + " " +
                              std::to_string(offset) + " " + side + " " + bmp;
  EXPECT_EQ(std::system(command.c_str()), 0);
  return side;
}

TEST_F(BitmapFileTest, LoadedFromAnOffsetAndSavedAgainByteForByte) {
  for (int bits : {1, 8, 24}) {
    SCOPED_TRACE(bits);
    const std::string side = InSession("pics.z1"), bmp = InSession("ref.bmp");
    MakeSideFile(side, bmp, bits, 7, 5, 300);
    int16_t width = 0, height = 0;
    auto bitmap = LoadDibFromFile(side, width, height, 300);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(width, 7);
    EXPECT_EQ(height, 5);
    ASSERT_TRUE(SaveBitmapFile(InSession("again.bmp"), bitmap.get()));
    // The reference must have the same four extra bytes before its rows, since the whole files are
    // compared and not just the pixels.
    EXPECT_EQ(ReadBytes(InSession("again.bmp")), ReadBytes(bmp));
  }
}

TEST_F(BitmapFileTest, LoadFailuresGiveNothing) {
  const std::string side = InSession("pics.z2"), bmp = InSession("ref.bmp");
  MakeSideFile(side, bmp, 8, 4, 4, 10);
  std::string bytes;
  ASSERT_TRUE(platform::ReadWholeFile(side, bytes));
  int16_t w = 0, h = 0;
  // Each call reads from a fresh stream, so a failed load leaves no position or error state for
  // the next.
  auto load = [&](const std::string& data, int32_t offset) {
    std::istringstream s(data);
    return LoadDibFromStream(s, w, h, offset) != nullptr;
  };
  EXPECT_TRUE(load(bytes, 10));
  EXPECT_FALSE(load(bytes, int32_t(bytes.size()) + 5));  // beyond the stream's end
  EXPECT_FALSE(load(bytes, -1));
  EXPECT_FALSE(load(bytes, 0));                               // no file header there
  EXPECT_FALSE(load(bytes.substr(0, bytes.size() - 1), 10));  // shorter than its size field
  std::string bad_rows = bytes;
  // The first 10 skips the bytes before the bitmap, the second reaches the header field that says
  // where the rows start.
  PutU32(reinterpret_cast<uint8_t*>(bad_rows.data()) + 10 + 10, 0x7FFFFF00);  // rows outside
  EXPECT_FALSE(load(bad_rows, 10));
  std::string compressed = bytes;
  // 10 bytes in front, 14 of file header, then 16 into the bitmap header: the compression field,
  // where only 0 means plain rows.
  PutU32(reinterpret_cast<uint8_t*>(compressed.data()) + 10 + 14 + 16, 1);
  EXPECT_FALSE(load(compressed, 10));
  EXPECT_EQ(LoadDibFromFile(InSession("missing.z1"), w, h, 0), nullptr);
}

TEST_F(BitmapFileTest, ExtractBmpTakesTheOffsetFromTheFieldAndTheSideFileFromTheColumn) {
  struct Case {
    std::string column;
    std::string side;
  };
  // The digits at the end of the column name pick the side file, and no digits mean 0. In P3X7
  // only the last 7 counts; the 3 is part of the name.
  const Case cases[] = {{"IMG12", "t.Z12"}, {"IMG", "t.Z0"}, {"P3X7", "t.Z7"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    testkit::TableBuilder()
        .Column(c.column, 'A', 10)
        .Row({"0"})
        .Row({"0"})
        .Row({"123"})
        .Write(InSession("t.fdb"));  // an own-format table
    const std::string bmp = InSession("ref.bmp");
    MakeSideFile(InSession(c.side), bmp, 8, 6, 3, 123);
    const std::string out = core::GetWorkDir() + "~~~.BMP";
    // The output name is the same for each case, so a file left by the previous one could pass for
    // this result.
    std::filesystem::remove(out);
    // Row 3 counts from one and holds 123, the offset used for the side file. The other rows hold
    // 0, so a wrong row would miss the bitmap.
    Call(Proc(77), {std::string("T.FDB"), c.column, 3.0});
    EXPECT_EQ(ReadBytes(out), ReadBytes(bmp)) << DebugLog();
    // Removed so that a later case cannot find its bitmap under an earlier case's name.
    std::filesystem::remove(InSession(c.side));
  }
}

}  // namespace
}  // namespace vorn::script
