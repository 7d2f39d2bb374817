// Session packages unpacked into their session folder, zone lists relocated,
// result packages packed, and the names both modes give result packages.
#include "portable/archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "package_fixtures.h"
#include "platform/cp1252.h"
#include "platform/ui.h"
#include "platform/uuid.h"
#include "support/table_builder.h"

namespace vorn::portable {
namespace {

namespace fs = std::filesystem;

class Packages : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetUserInterface(&ui_);
    session_ = root_.Path() + "/data/T/";
    fs::create_directories(session_);
  }
  void TearDown() override { platform::SetUserInterface(nullptr); }

  std::string Zip(const std::string& name, const std::vector<test::ZipEntry>& entries) {
    std::string path = root_.Path() + "/" + name;
    EXPECT_TRUE(test::WriteZip(root_, path, entries));
    return path;
  }

  test::TempDir root_;
  std::string session_;
  platform::RecordingUserInterface ui_;
};

TEST_F(Packages, UnpackListsMembersAndRunFilesAndTakesTheFirstSessionFile) {
  std::string old_results = session_ + "T.PFR";
  std::ofstream(old_results) << "results of a former run";
  // Its side files: time-intensity samples and object answers.
  std::ofstream(session_ + "T.blb") << "samples of a former run";
  std::ofstream(session_ + "T.TXB") << "texts of a former run";
  std::string package = Zip("T.spo", {{"dir\\P1.PAG", "page"},
                                      {"T.SEA", "first session"},
                                      {"T.frs", "shipped results"},
                                      {"OTHER.sea", "second session"},
                                      {"param.dat", "1\r\n1\r\n"}});
  std::vector<std::string> files = {"left from an earlier unpacking"};
  UnpackResult result = UnpackSessionPackage(files, session_, package);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.session_file, session_ + "T.SEA");
  EXPECT_TRUE(ui_.messages.empty());

  std::vector<std::string> expected;
  for (const char* m : {"P1.PAG", "T.SEA", "T.frs", "OTHER.sea", "param.dat"}) {
    expected.push_back(session_ + m);
  }
  for (const char* r :
       {"T.pfr", "T.BLB", "T.TXB", "checkpoint.0", "_checkpoint.0", "data.0", "status.0", "index.0",
        "reponses.0", "T.rpo", "guid.txt", "_data.0", "_status.0", "id_index.0", "id_reponses.0",
        "__identification.sea", "__identification.ord", "T.rpo", "guid.txt"}) {
    expected.push_back(session_ + r);
  }
  EXPECT_EQ(files, expected);

  // The shipped results table became a fresh T.pfr; the former results are gone, and
  // so are their side files, which the next run would otherwise deliver.
  EXPECT_FALSE(fs::exists(old_results));
  EXPECT_FALSE(fs::exists(session_ + "T.frs"));
  EXPECT_EQ(test::ReadFile(session_ + "T.pfr"), "shipped results");
  EXPECT_FALSE(fs::exists(session_ + "T.blb"));
  EXPECT_FALSE(fs::exists(session_ + "T.TXB"));
}

// A side file of the answers a run records that the package brings would be delivered
// as written by the run: the package is refused, the member named. A text side file is
// the tables' own when a table the package brings under the session's name has a text
// ("T") column: it is kept, and the former run's recordings still go.
TEST_F(Packages, APackageBringingTheRunsSideFilesIsRefused) {
  testkit::TableBuilder texts_table;
  texts_table.Column("NAME", 'C', 10).Column("NOTE", 'T', 10).Row({"a", "0"});
  const std::vector<uint8_t> table_bytes = texts_table.Bytes();
  const std::string table(table_bytes.begin(), table_bytes.end());
  testkit::TableBuilder plain_table;
  plain_table.Column("NAME", 'C', 10).Row({"a"});
  const std::vector<uint8_t> plain_bytes = plain_table.Bytes();
  const std::string plain(plain_bytes.begin(), plain_bytes.end());
  const struct {
    const char* name;
    std::vector<test::ZipEntry> entries;
    const char* refused;  // the member named; nullptr: unpacked
  } cases[] = {
      {"recordings", {{"T.SEA", "session"}, {"T.BLB", "samples"}}, "T.BLB"},
      {"recordings in small letters", {{"T.SEA", "session"}, {"t.blb", "samples"}}, "t.blb"},
      {"object answers", {{"T.SEA", "session"}, {"T.TXB", "answers"}}, "T.TXB"},
      {"object answers beside a table without texts",
       {{"T.SEA", "session"}, {"T.FDB", plain}, {"T.txb", "answers"}},
       "T.txb"},
      {"the texts of a table with a text column",
       {{"T.SEA", "session"}, {"T.FDB", table}, {"T.txb", "texts of the tables"}},
       nullptr},
      {"another session's side files",
       {{"T.SEA", "session"}, {"OTHER.BLB", "samples"}, {"OTHER.TXB", "texts"}},
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(session_);
    fs::create_directories(session_);
    std::ofstream(session_ + "T.blb") << "samples of a former run";
    std::vector<std::string> files;
    const UnpackResult result = UnpackSessionPackage(files, session_, Zip("T.spo", c.entries));
    if (c.refused) {
      EXPECT_FALSE(result.ok);
      EXPECT_NE(result.error.find("\"" + std::string(c.refused) + "\""), std::string::npos)
          << result.error;
      EXPECT_NE(result.error.find("would be delivered as this run's"), std::string::npos)
          << result.error;
      continue;
    }
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_FALSE(fs::exists(session_ + "T.blb"));
    for (const test::ZipEntry& e : c.entries) {
      if (e.name != "T.SEA") {
        EXPECT_EQ(test::ReadFile(session_ + e.name), e.data) << e.name;
      }
    }
  }
}

// The session prepared is the one a run loads, the one param.dat names: a look-alike
// listed first (a Cyrillic "О") is not taken for it, nor is a session param.dat does not
// name; only without such a line the first ".SEA" member is.
TEST_F(Packages, TheSessionPreparedIsTheOneParamDatNames) {
  const std::string param = "1\r\n1\r\n1\r\n1\r\n1\r\n1\r\nC:\\made\\there\\demo.sea\r\n";
  const struct {
    const char* name;
    std::vector<test::ZipEntry> entries;
    std::string session;  // the file prepared; empty: none
  } cases[] = {
      {"a look-alike first",
       {{"DEM\xD0\x9E.SEA", "look-alike"}, {"DEMO.SEA", "named"}, {"param.dat", param}},
       "DEMO.SEA"},
      {"another session first",
       {{"A.SEA", "other"}, {"DEMO.SEA", "named"}, {"param.dat", param}},
       "DEMO.SEA"},
      {"the named session missing", {{"A.SEA", "other"}, {"param.dat", param}}, ""},
      {"no session line: the first", {{"A.SEA", "first"}, {"param.dat", "1\r\n"}}, "A.SEA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(session_);
    fs::create_directories(session_);
    std::vector<test::ZipEntry> entries = c.entries;
    entries.push_back({"demo.frs", "shipped results"});
    std::vector<std::string> files;
    UnpackResult result = UnpackSessionPackage(files, session_, Zip("T.spo", entries));
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.session_file, c.session.empty() ? "" : session_ + c.session);
    // The results table of the session a run loads is the one made ready.
    EXPECT_EQ(fs::exists(session_ + "DEMO.pfr"), c.session == "DEMO.SEA");
  }
}

TEST_F(Packages, EmptyPackageSaysSoAndAPackageWithoutSessionIsNoError) {
  std::vector<std::string> files;
  UnpackResult result = UnpackSessionPackage(files, session_, Zip("E.spo", {}));
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text, "No data in " + root_.Path() + "/E.spo");
  EXPECT_TRUE(result.session_file.empty());
  EXPECT_TRUE(files.empty());

  result = UnpackSessionPackage(files, session_, Zip("N.spo", {{"a.pag", "x"}}));
  EXPECT_TRUE(result.ok);
  EXPECT_TRUE(result.session_file.empty());
  EXPECT_EQ(files, std::vector<std::string>{session_ + "a.pag"});

  // An unreadable package is an error, not an empty one.
  std::string bad = root_.Write("bad.spo", "not a zip");
  result = UnpackSessionPackage(files, session_, bad);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.find("bad.spo"), std::string::npos);
  EXPECT_EQ(ui_.messages.size(), 1u);
}

TEST_F(Packages, ZoneListPathsPointIntoTheSessionFolder) {
  std::ofstream(session_ + "zone1.bmp") << "x";
  std::ofstream(session_ + "Zone2.BMP") << "x";
  const std::string list =
      "2\r\n"
      "first zone\r\n"
      "C:\\Sessions\\pics\\zone1.bmp\r\n"
      " 1 \r\n"
      "a1\r\nb1\r\n"
      "0\r\n"
      "second zone\r\n"
      "D:/elsewhere/zone2.bmp\r\n"
      "0\r\n"
      "2\r\n"
      "c1\r\nd1\r\nc2\r\nd2\r\n"
      "trailing line\n";
  std::string path = root_.Write("data/T/T.SZL", list);
  std::string error;
  ASSERT_TRUE(RelocateZoneList(path, session_, &error)) << error;
  EXPECT_EQ(test::ReadFile(path), "2\r\nfirst zone\r\n" + session_ +
                                      "ZONE1.BMP\r\n1\r\na1\r\nb1\r\n0\r\n" + "second zone\r\n" +
                                      session_ + "ZONE2.BMP\r\n0\r\n2\r\nc1\r\nd1\r\nc2\r\nd2\r\n" +
                                      "trailing line\r\n");

  // A path naming a file the package did not bring keeps its stored form.
  root_.Write("data/T/K.szl", "1\nz\nC:\\x\\missing.bmp\n0\n0\n");
  ASSERT_TRUE(RelocateZoneList(session_ + "K.szl", session_, &error)) << error;
  EXPECT_EQ(test::ReadFile(session_ + "K.szl"), "1\r\nz\r\nC:\\x\\missing.bmp\r\n0\r\n0\r\n");

  // Saved as UTF-8 with its byte-order mark: read past it, written in 1252 as the
  // system's own lists are.
  root_.Write("data/T/U.szl",
              "\xEF\xBB\xBF"
              "1\r\nz\xC3\xA9ro\r\nC:\\x\\zone1.bmp\r\n0\r\n0\r\n");
  ASSERT_TRUE(RelocateZoneList(session_ + "U.szl", session_, &error)) << error;
  EXPECT_EQ(test::ReadFile(session_ + "U.szl"),
            "1\r\nz\xE9ro\r\n" + session_ + "ZONE1.BMP\r\n0\r\n0\r\n");
}

TEST_F(Packages, MalformedZoneListsAreLeftAsTheyWere) {
  std::ofstream(session_ + "z.bmp") << "x";
  const char* lists[] = {
      "",                                        // no count
      "many\r\nx\r\nC:\\z.bmp\r\n0\r\n0\r\n",    // count not a number
      "2\r\nx\r\nC:\\z.bmp\r\n0\r\n0\r\n",       // second zone missing
      "1\r\nx\r\nC:\\z.bmp\r\n3\r\na\r\nb\r\n",  // pair lines missing
      "1\r\nx\r\nC:\\z.bmp\r\n0\r\n",            // second count missing
  };
  for (const char* list : lists) {
    std::string path = root_.Write("data/T/M.szl", list);
    std::string error;
    EXPECT_FALSE(RelocateZoneList(path, session_, &error)) << list;
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(test::ReadFile(path), list);
  }
  EXPECT_FALSE(RelocateZoneList(session_ + "none.szl", session_));
}

TEST_F(Packages, UnpackingRelocatesTheSessionZoneList) {
  std::string package =
      Zip("T.spo",
          {{"T.SEA", "s"}, {"t.szl", "1\r\nz\r\nC:\\p\\pic.bmp\r\n0\r\n0\r\n"}, {"pic.bmp", "p"}});
  std::vector<std::string> files;
  ASSERT_TRUE(UnpackSessionPackage(files, session_, package).ok);
  EXPECT_EQ(test::ReadFile(session_ + "t.szl"), "1\r\nz\r\n" + session_ + "PIC.BMP\r\n0\r\n0\r\n");
}

TEST_F(Packages, RelocatedNamesNeverCut) {
  auto name = RelocatedName("/home/u/data/T/", "C:\\SESSIONS\\Test\\P1.PAG");
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, "/home/u/data/T/P1.PAG");
  EXPECT_EQ(*RelocatedName("/s/T", "p2.pag"), "/s/T/p2.pag");
  // A folder in UTF-8 is stored as the 1252 text the session file holds.
  EXPECT_EQ(*RelocatedName("/home/\xc3\xa9t\xc3\xa9/", "x.pag"), "/home/\xe9t\xe9/x.pag");

  std::string folder = "/" + std::string(240, 'f') + "/";
  EXPECT_TRUE(RelocatedName(folder, "C:\\a\\b1234567.pag"));   // 242 + 12 = 254
  EXPECT_TRUE(RelocatedName(folder, "C:\\a\\b12345678.pag"));  // 255
  std::string error;
  EXPECT_FALSE(RelocatedName(folder, "C:\\a\\b123456789.pag", &error));  // 256
  EXPECT_NE(error.find("256"), std::string::npos) << error;
}

TEST_F(Packages, ResultPackageMembersInOrderAsPythonReadsThem) {
  root_.Write("data/T/param.dat", "1\r\n1\r\n");
  platform::SetUuidSourceForTesting([] {
    platform::Uuid u{};
    u.fill(0xab);
    return u;
  });
  ASSERT_TRUE(WriteGuidFileIfMissing(session_));
  platform::SetUuidSourceForTesting(nullptr);
  EXPECT_EQ(test::ReadFile(session_ + "guid.txt"), "abababab-abab-abab-abab-abababababab\r\n");
  // An existing guid.txt is kept: later deliveries of a run repeat its identifier.
  ASSERT_TRUE(WriteGuidFileIfMissing(session_));
  EXPECT_EQ(test::ReadFile(session_ + "guid.txt"), "abababab-abab-abab-abab-abababababab\r\n");
  root_.Write("data/T/T.pfr", "results");
  root_.Write("data/T/other.txb", "not ours");

  auto names = [&](const std::string& package) {
    int status = 0;
    std::vector<std::string> out;
    for (const auto& line : test::PythonZipListing(package, &status)) {
      out.push_back(line.substr(0, line.find('\t')));
    }
    EXPECT_EQ(status, 0) << "Python's zipfile found a damaged member";
    return out;
  };
  std::string package = root_.Path() + "/T_1_1_portable.rpo";
  std::string error;
  ASSERT_TRUE(PackResultPackage(package, session_ + "T.pfr", &error)) << error;
  EXPECT_EQ(names(package), (std::vector<std::string>{"param.dat", "guid.txt", "T.pfr"}));

  // With both side files, in the documented order, replacing the earlier package.
  root_.Write("data/T/T.txb", "texts");
  root_.Write("data/T/T.BLB", "blobs");
  ASSERT_TRUE(PackResultPackage(package, session_ + "T.pfr", &error)) << error;
  EXPECT_EQ(names(package),
            (std::vector<std::string>{"param.dat", "guid.txt", "T.BLB", "T.txb", "T.pfr"}));
  int status = 0;
  auto listing = test::PythonZipListing(package, &status);
  ASSERT_EQ(listing.size(), 5u);
  EXPECT_NE(listing[4].find("\t0\t"), std::string::npos);  // names stored without the UTF-8 flag

  // A missing param.dat fails and leaves the earlier package as it was: a package is
  // replaced only by a complete one.
  const std::string earlier = test::ReadFile(package);
  fs::remove(session_ + "param.dat");
  EXPECT_FALSE(PackResultPackage(package, session_ + "T.pfr", &error));
  EXPECT_NE(error.find("param.dat"), std::string::npos);
  EXPECT_EQ(test::ReadFile(package), earlier);
}

TEST_F(Packages, ResultPackagesOfLargeTablesStreamIntactIntoNewFiles) {
  root_.Write("data/T/param.dat", "1\r\n");
  root_.Write("data/T/guid.txt", "g\r\n");
  // 3 MB, far beyond the blocks the archive is written in: rows of answers, and rows of
  // bytes that do not compress.
  std::string table;
  std::mt19937 random(7);
  for (int row = 0; table.size() < (3u << 20); ++row) {
    if (row % 3 == 2) {
      for (int i = 0; i < 1200; ++i) table.push_back(char(random()));
    } else {
      table += std::to_string(row) + ";5.25;-32000;P12_AT3_1;" + std::string(1170, ' ');
    }
  }
  root_.Write("data/T/T.pfr", table);
  const std::string digest =
      test::RunCommand(std::string(VORN_PYTHON) +
                       " -c 'import hashlib,sys; "
                       "print(hashlib.sha256(open(sys.argv[1],\"rb\").read()).hexdigest())' " +
                       test::Quoted(session_ + "T.pfr"));
  ASSERT_EQ(digest.size(), 65u) << digest;

  const std::string out = root_.Path() + "/out/";
  fs::create_directories(out);
  std::string error;
  for (const std::string expected : {"T.rpo", "T (2).rpo"}) {
    auto written = PackNewResultPackage(out, "T.rpo", session_ + "T.pfr", &error);
    ASSERT_TRUE(written) << error;
    EXPECT_EQ(*written, out + expected);
    int status = 0;
    auto listing = test::PythonZipListing(*written, &status);
    EXPECT_EQ(status, 0) << "Python's zipfile found a damaged member";
    ASSERT_EQ(listing.size(), 3u);
    EXPECT_EQ(listing[2], "T.pfr\t0\t" + digest.substr(0, 64));
  }
  // The earlier package is never replaced, and no temporary file stays behind.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(out)) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"T (2).rpo", "T.rpo"}));
}

TEST_F(Packages, ResultPackageNamesForFileAndWebMode) {
  EXPECT_EQ(FileModeResultName("/pkgs/TASTE.spo", 2, 13, "portable"), "TASTE_2_13_portable.rpo");
  EXPECT_EQ(FileModeResultName("TASTE.spo", 0, 0, "00001a2b3c4d5e6f"),
            "TASTE_0_0_00001a2b3c4d5e6f.rpo");
  // The terminal name comes from the settings: it cannot lead the file elsewhere.
  EXPECT_EQ(FileModeResultName("/p/T.spo", 1, 1, "../x/y:z\\w*"), "T_1_1_.._x_y_z_w_.rpo");
  EXPECT_EQ(FileModeResultName("/p/T.spo", 1, 1, "caf\xe9"), "T_1_1_caf\xc3\xa9.rpo");
  EXPECT_EQ(MailedResultName("/pkgs/TASTE.spo"), "TASTE.rpo");
  EXPECT_EQ(WebLocalResultPath("/w/TASTE", "SESS"), "/w/TASTE/SESS.rpo");
  EXPECT_EQ(WebResultName("dir\\sub\\TASTE.spo", 7, 1234), "dir\\sub\\TASTE_J7_1234.rpo");
  EXPECT_EQ(WebResultName("TASTE.spo", 7, -1), "TASTE_J7_-1.rpo");
  // A taken name: the n-th package of that name in its folder.
  EXPECT_EQ(NumberedName("T_1_1_portable.rpo", 1), "T_1_1_portable.rpo");
  EXPECT_EQ(NumberedName("T_1_1_portable.rpo", 2), "T_1_1_portable (2).rpo");
  EXPECT_EQ(NumberedName("T.v2.rpo", 12), "T.v2 (12).rpo");
  EXPECT_EQ(NumberedName("results", 3), "results (3)");
  EXPECT_EQ(NumberedName(".rpo", 2), ".rpo (2)");

  EXPECT_EQ(*SessionFolderFor("/w/data/", "/pkgs/TASTE.spo"), "/w/data/TASTE/");
  EXPECT_EQ(*SessionFolderFor("/w/data", "srv\\..\\TASTE.v2.spo"), "/w/data/TASTE.v2/");
  for (const char* bad : {"", ".spo", "../..", "x/..", "a\x01b.spo"}) {
    EXPECT_FALSE(SessionFolderFor("/w/data/", bad)) << bad;
  }

  std::string folder, name, extension;
  SplitPath("C:\\a.b\\file.tar.gz", folder, name, extension);
  EXPECT_EQ(folder, "C:\\a.b\\");
  EXPECT_EQ(name, "file.tar");
  EXPECT_EQ(extension, ".gz");
  SplitPath("/x/README", folder, name, extension);
  EXPECT_EQ(folder, "/x/");
  EXPECT_EQ(name, "README");
  EXPECT_EQ(extension, "");
}

// A result name too long for a file name (a package named in another alphabet) is cut
// before its extension at a whole character of whatever width, followed by "~" and 16
// hexadecimal digits that keep apart names cut alike; a name that fits is as it was, and
// so is the numbering of the packages after it, which stays within the limit.
TEST_F(Packages, ResultNamesTooLongForAFileNameAreCutAtAWholeCharacter) {
  auto times = [](const std::string& letter, size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text += letter;
    return text;
  };
  const struct {
    const char* name;
    std::string stem;
    bool fits;
  } cases[] = {
      {"ASCII", times("a", 240), false},
      {"Cyrillic", "x" + times("\xD0\x94", 122), false},
      {"Cyrillic, 255 bytes in all", times("\xD0\x94", 119), true},
      {"Cyrillic, 256 bytes in all", times("\xD0\x94", 119) + "a", false},
      {"CJK", "x" + times("\xE6\x96\x87", 80), false},
      {"outside the BMP", times("\xF0\x9F\x8D\xB7", 60), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string whole = c.stem + "_1_2_portable.rpo";
    const std::string name = FileModeResultName("/p/" + c.stem + ".spo", 1, 2, "portable");
    EXPECT_LE(name.size(), 255u);
    EXPECT_TRUE(platform::IsValidUtf8(name)) << name;
    if (c.fits) {
      EXPECT_EQ(name, whole);
    } else {
      ASSERT_GE(name.size(), 21u);
      const std::string kept = name.substr(0, name.size() - 21);
      EXPECT_EQ(whole.compare(0, kept.size(), kept), 0) << name;
      EXPECT_GT(kept.size(), 255u - 21 - 4) << "more is cut than a whole character";
      EXPECT_EQ(name[kept.size()], '~');
      EXPECT_EQ(name.substr(kept.size() + 1, 16).find_first_not_of("0123456789abcdef"),
                std::string::npos);
      EXPECT_EQ(name.substr(name.size() - 4), ".rpo");
      EXPECT_NE(name, FileModeResultName("/p/" + c.stem + ".spo", 1, 3, "portable"));
    }
    for (int n : {2, 10, 1000}) {
      const std::string numbered = NumberedName(name, n);
      EXPECT_LE(numbered.size(), 255u) << numbered;
      EXPECT_TRUE(platform::IsValidUtf8(numbered)) << numbered;
      const std::string suffix = " (" + std::to_string(n) + ").rpo";
      EXPECT_EQ(numbered.substr(numbered.size() - suffix.size()), suffix);
      EXPECT_EQ(name.compare(0, numbered.size() - suffix.size(), numbered, 0,
                             numbered.size() - suffix.size()),
                0);
    }
  }
}

}  // namespace
}  // namespace vorn::portable
