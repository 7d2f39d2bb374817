/*
 * Checks how questionnaire files of many layout versions are read into a questrec. An external
 * script writes each sample file, and its manifest says what the record must then hold;
 * CheckManifest compares the two entry by entry. The remaining tests take a file of too new a
 * version, damage a good one or shorten it, and look at the ok flag and the values left in the
 * record. Loading by name reports these failures through the flag alone, while reading from an
 * input may also raise.
 */
#include "core/questfile.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/errors.h"
#include "core/recordfile.h"
#include "generated.h"
#include "platform/files.h"
#include "support/tempdir.h"

namespace vorn::core {
namespace {

using test::FileBytes;
using test::FromHex;
using test::ReadManifest;
using test::RunGenerator;

// The first word of a manifest line selects the accessor to check, and the other words give its
// indexes and the expected value. An ASSERT leaves this helper only, so the calling test goes on
// after it.
void CheckManifest(const questrec& q, const std::string& file) {
  auto manifest = ReadManifest(file);
  ASSERT_FALSE(manifest.empty());
  for (const auto& w : manifest) {
    SCOPED_TRACE(testing::PrintToString(w));
    const std::string& k = w[0];
    auto n = [&](size_t i) { return std::stoi(w[i]); };
    if (k == "count") {
      EXPECT_EQ(q.Count(n(1)), n(2));
    } else if (k == "elem") {
      auto e = q.ElementBytes(n(1), n(2));
      // The offset is cast to size_t before the check, so a negative one becomes huge and stops
      // here instead of indexing outside the element.
      ASSERT_LT(size_t(n(3)), e.size());
      EXPECT_EQ(e[size_t(n(3))], n(4));
    } else if (k == "byte") {
      EXPECT_EQ(q.Data()[n(1)], n(2));
    } else if (k == "qm") {
      // Manifest numbers start at 1 and the vector at 0: object 1 is element 0. With at(), an
      // object the reader did not produce raises instead of being read out of range.
      ConstQmView m = q.QmObjects.at(size_t(n(1) - 1)).Fields();
      EXPECT_EQ(m.Row(), n(2));
      EXPECT_EQ(m.Column(), n(3));
      EXPECT_EQ(m.TextSize(), n(4));
      EXPECT_EQ(m.Style(), n(5));
      EXPECT_EQ(m.Page(), n(6));
      EXPECT_EQ(m.Text(), FromHex(w[7]));
    } else if (k == "rtf") {
      EXPECT_EQ(q.RtfObjects.at(size_t(n(1) - 1)).Text(), FromHex(w[2]));
    } else if (k == "rtfbyte") {
      EXPECT_EQ(q.RtfObjects.at(size_t(n(1) - 1)).stored.at(size_t(n(2))), n(3));
    } else if (k == "name") {
      EXPECT_EQ(q.NameEntries.at(size_t(n(1) - 1)).stored.at(size_t(n(2))), n(3));
    } else if (k == "judges") {
      EXPECT_EQ(q.JudgeCount(), n(1));
    } else if (k == "repetitions") {
      EXPECT_EQ(q.RepetitionCount(), n(1));
    } else if (k == "blocksize") {
      EXPECT_EQ(q.BlockSizes(n(1)), n(2));
    } else if (k == "blockcount") {
      EXPECT_EQ(q.BlockCount(), n(1));
    } else if (k == "product") {
      EXPECT_EQ(q.ProductNames(n(1)), FromHex(w[2]));
    } else if (k == "version") {
      EXPECT_EQ(q.Version(), n(1));
    } else if (k != "size") {
      // The size entry is passed over unchecked; a key with no branch fails, so a new kind of
      // entry from the generator cannot go unnoticed.
      ADD_FAILURE() << "unknown manifest line";
    }
  }
}

struct Layout {
  const char* version;
  bool zero;
};

class QuestionnaireLayouts : public testing::TestWithParam<Layout> {};

TEST_P(QuestionnaireLayouts, ReadToTheGeneratorsValues) {
  testkit::TempDir dir;
  std::string file = dir.File(std::string("q") + GetParam().version + ".qst");
  RunGenerator("make_questfile.py",
               std::string(GetParam().version) + " " + file + (GetParam().zero ? " zero" : ""));
  questrec q;
  bool ok = false;
  LoadQuestionnaireFile(file, q, ok);
  ASSERT_TRUE(ok);
  CheckManifest(q, file);
}

INSTANTIATE_TEST_SUITE_P(
    EveryVersion, QuestionnaireLayouts,
    testing::Values(Layout{"256", true}, Layout{"258", false}, Layout{"260", false},
                    Layout{"261", true}, Layout{"262", false}, Layout{"512", false},
                    Layout{"513", false}, Layout{"514", false}, Layout{"515", false},
                    Layout{"516", false}, Layout{"768", false}, Layout{"769", false},
                    Layout{"770", false}, Layout{"771", false}, Layout{"772", false},
                    Layout{"774", false}, Layout{"775", false}, Layout{"776", true},
                    Layout{"784", false}, Layout{"785", false}, Layout{"786", false},
                    Layout{"786", true}),
    [](const auto& p) {
      // Version 786 runs twice, and test names must differ: the suffix gives v786 and
      // v786ZeroCounts.
      return std::string("v") + p.param.version + (p.param.zero ? "ZeroCounts" : "");
    });

TEST(QuestionnaireFile, NewerVersionIsRefusedWithoutLettingTheErrorOut) {
  testkit::TempDir dir;
  RunGenerator("make_questfile.py", "787 " + dir.File("q.qst"));
  questrec q;
  // Starts true, so that reading must clear it. The version in the message is hexadecimal: 787 is
  // 3 * 256 + 19, hence $313.
  bool ok = true;
  try {
    std::vector<uint8_t> bytes = FileBytes(dir.File("q.qst"));
    FileInput in(bytes);
    ReadQuestionnaireFile(in, q, ok);
    ADD_FAILURE();
  } catch (const EvornFileVersionException& e) {
    EXPECT_STREQ(e.what(), "Version de fichier questionnaire inconnue : $313");
    EXPECT_FALSE(ok);
  }
  ok = true;
  EXPECT_NO_THROW(LoadQuestionnaireFile(dir.File("q.qst"), q, ok));
  EXPECT_FALSE(ok);
}

TEST(QuestionnaireFile, FailuresGiveNotOkAndTheDefaults) {
  testkit::TempDir dir;
  RunGenerator("make_questfile.py", "786 " + dir.File("q.qst"));
  std::vector<uint8_t> good = FileBytes(dir.File("q.qst"));
  // Each damage is applied to a fresh copy of the good file. The last one keeps 64 + 777 + 100 =
  // 941 bytes.
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  } cases[] = {
      {"wrong signature", [](auto& b) { b[1] = 'C'; }},
      {"array 12 counts two", [](auto& b) { b[63] = 2; }},
      {"array 1 counts 255 records", [](auto& b) { b[56] = 255; }},
      {"cut inside array 1", [](auto& b) { b.resize(64 + 777 + 100); }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    ASSERT_TRUE(platform::WriteFileAtomic(dir.File("bad.qst"), bytes.data(), bytes.size()));
    questrec q;
    bool ok = true;
    LoadQuestionnaireFile(dir.File("bad.qst"), q, ok);
    EXPECT_FALSE(ok) << c.what;
    EXPECT_EQ(q.JudgeCount(), 10) << c.what;
    // Read from memory, the damage may raise; the flag says not ok all the same.
    FileInput in(bytes);
    // The load above left the flag false; without this line the check after the read would pass
    // whatever the read did.
    ok = true;
    try {
      ReadQuestionnaireFile(in, q, ok);
    } catch (const std::exception& e) {
      SCOPED_TRACE(e.what());
    }
    EXPECT_FALSE(ok) << c.what;
  }
  questrec q;
  bool ok = true;
  LoadQuestionnaireFile(dir.File("missing.qst"), q, ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(q.RepetitionCount(), 1);
  EXPECT_EQ(q.Data()[1546531], 1);
}

TEST(QuestionnaireFile, FileEndingInAFixedPartReadsWhatItHolds) {
  testkit::TempDir dir;
  RunGenerator("make_questfile.py", "258 " + dir.File("q.qst"));
  std::vector<uint8_t> bytes = FileBytes(dir.File("q.qst"));
  // Version 258 ends with: repetitions (2), array 21 (count and one 6-byte record), two
  // bytes, 10 block sizes (20) and 200 product names (3,200). Cut before the repetitions.
  bytes.resize(bytes.size() - (2 + 7 + 2 + 20 + 3200));
  questrec q;
  q.SetDefaults();
  bool ok = false;
  FileInput in(bytes);
  ReadQuestionnaireFile(in, q, ok);
  ASSERT_TRUE(ok);
  // The default is 10 judges, so 15 shows that the part before the cut was read. The fields after
  // it are expected to hold their defaults.
  EXPECT_EQ(q.JudgeCount(), 15);
  EXPECT_EQ(q.Count(19), 1);
  EXPECT_EQ(q.RepetitionCount(), 1);
  EXPECT_EQ(q.BlockCount(), 0);
  EXPECT_EQ(q.ProductNames(1), "");
}

}  // namespace
}  // namespace vorn::core
