// Page files older than version 788, written by an independent generator that also
// writes the version-788 file each must become.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "core/pagefile.h"
#include "core/recordfile.h"
#include "generated.h"
#include "page_arrays.h"
#include "platform/files.h"
#include "support/tempdir.h"

namespace vorn::core {
namespace {

using test::FromHex;
using test::ReadManifest;
using test::RunGenerator;

using test::kInitialLayoutFactor;

// Every layout and its boundaries: the oldest fixed sets (small files cut to 12,000
// bytes, "s"), 257-258 that end after their test settings, the 90-byte time-intensity
// block of 260, the counted layouts of 512-769 and 770-787 with each version that
// changed a record size or added a section.
const char* const kCases[] = {"100", "200s", "256", "257", "258", "259", "260",
                              "261", "300s", "511", "512", "700", "767", "768",
                              "769", "770",  "771", "772", "773", "774", "775",
                              "776", "777",  "783", "784", "785", "786", "787"};

class OlderPageFile : public ::testing::TestWithParam<const char*> {};

TEST_P(OlderPageFile, ReadsAsTheCurrentPageTheGeneratorExpects) {
  testkit::TempDir dir;
  const std::string file = dir.File(std::string("page") + GetParam() + ".pag");
  RunGenerator("make_oldpage.py", std::string(GetParam()) + " " + file);
  std::vector<uint8_t> expected;
  ASSERT_TRUE(platform::ReadWholeFile(file + ".788", expected));

  pagerec page;
  ASSERT_TRUE(LoadPageFile(file, page, kInitialLayoutFactor));
  EXPECT_EQ(page.Version(), pagerec::kVersion);
  for (const auto& line : ReadManifest(file)) {
    const std::string& kind = line.at(0);
    if (kind == "rtfbyte") {
      size_t i = std::stoul(line.at(1));
      ASSERT_LE(i, page.RtfObjects.size());
      EXPECT_EQ(page.RtfObjects[i - 1].stored.at(std::stoul(line.at(2))), std::stoi(line.at(3)))
          << line.at(1) << " " << line.at(2);
      continue;
    }
    auto bytes = page.ElementBytes(test::PageArraysByName().at(line.at(1)), std::stoi(line.at(2)));
    size_t off = std::stoul(line.at(3));
    if (kind == "byte") {
      EXPECT_EQ(bytes[off], std::stoi(line.at(4)))
          << line.at(1) << " " << line.at(2) << " @" << off;
    } else {
      EXPECT_EQ(GetCounted(bytes.data() + off, 255), FromHex(line.at(4)))
          << line.at(1) << " " << line.at(2) << " @" << off;
    }
  }

  std::vector<uint8_t> written = test::EncodePage(page);
  ASSERT_EQ(written.size(), expected.size());
  for (size_t i = 0; i < written.size(); ++i) {
    ASSERT_EQ(written[i], expected[i]) << "first difference at byte " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, OlderPageFile, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string("v") + p.param; });

// ---- counts that do not fit

TEST(OlderPageFileCounts, CountsBeyondTheirArraysAreRefused) {
  struct Case {
    int16_t version;
    size_t count_offset;
    uint8_t count;
  } cases[] = {
      {700, 59, 21},   // labels: 20 at most
      {300, 51, 101},  // media items: 100 at most, whatever the fixed set holds
      {775, 52, 2},    // one scale block
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(20000, 0);
    bytes[0] = 4;
    bytes[1] = 'B';
    bytes[2] = bytes[3] = bytes[4] = '!';
    PutI16(bytes.data() + 5, c.version);
    bytes[c.count_offset] = c.count;
    FileInput in(bytes, "old.pag");
    pagerec page;
    EXPECT_THROW((void)ReadPageFile(in, page, kInitialLayoutFactor), DamagedFileError) << c.version;
  }
}

TEST(OlderPageFileCounts, ACountedArrayBeyondTheEndIsRefusedAFixedSetIsNot) {
  std::vector<uint8_t> bytes(66, 0);
  bytes[0] = 4;
  bytes[1] = 'B';
  bytes[2] = bytes[3] = bytes[4] = '!';
  bytes[48] = 3;  // three text items
  pagerec page;
  PutI16(bytes.data() + 5, 600);
  FileInput counted(bytes, "old.pag");
  EXPECT_THROW((void)ReadPageFile(counted, page, kInitialLayoutFactor), DamagedFileError);

  // The fixed sets of the oldest layout: a file that ends early reads as zeros.
  PutI16(bytes.data() + 5, 400);
  FileInput fixed(bytes, "old.pag");
  ASSERT_TRUE(ReadPageFile(fixed, page, kInitialLayoutFactor));
  EXPECT_EQ(page.Count(PageArray::TextItems), 3);
  EXPECT_EQ(page.TextItems(1).FontName(), "Courier new");
  EXPECT_EQ(page.TextItems(1).GridColumn(), 255);  // 2 x 0 - 1 in a byte
}

}  // namespace
}  // namespace vorn::core
