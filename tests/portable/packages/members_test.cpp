// Extraction of package members: a hostile archive writes nothing outside the
// session folder, and only what the safe form allows inside it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "package_fixtures.h"
#include "platform/files.h"
#include "portable/package_members.h"

namespace vorn::portable {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Every file, folder and link below `root`, as paths relative to it.
std::set<std::string> Tree(const std::string& root) {
  std::set<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    out.insert(fs::relative(it->path(), root).string());
  }
  return out;
}

TEST(PackageMembers, HostileArchiveWritesOnlyInsideTheSessionFolder) {
  test::TempDir root;
  std::string session = root.Path() + "/work/data/T";
  fs::create_directories(session);
  std::string outside = root.Write("outside.txt", "untouched");
  // A link planted in the session folder must be replaced, not followed.
  ASSERT_EQ(symlink(outside.c_str(), (session + "/victim.pag").c_str()), 0);
  // A file of an earlier unpacking whose name differs only in case is replaced too.
  std::ofstream(session + "/OK.PAG") << "stale";
  std::string absolute_target = "/tmp/vorn-abs-" + std::to_string(getpid()) + ".pag";

  struct Case {
    test::ZipEntry entry;
    std::string written_as;  // file name in the session folder; empty: refused
  };
  const std::vector<Case> cases = {
      {{"ok.pag", "good"}, "ok.pag"},
      {{"../escape1.pag", "e1"}, "escape1.pag"},
      {{"../../../../escape2.pag", "e2"}, "escape2.pag"},
      {{"..\\..\\escape3.pag", "e3"}, "escape3.pag"},
      {{absolute_target, "abs"}, absolute_target.substr(5)},
      {{"C:\\a\\b.pag", "drive"}, "b.pag"},
      {{"\\\\server\\share\\unc.pag", "unc"}, "unc.pag"},
      {{"victim.pag", "replaced"}, "victim.pag"},
      {{"link.pag", "/etc/passwd", "\"mode\": 41471"}, ""},  // 0o120777
      {{"fifo.pag", "", "\"mode\": 4516"}, ""},              // 0o010644
      {{"chardev.pag", "", "\"mode\": 8612"}, ""},           // 0o020644
      {{"folder/", ""}, ""},
      {{"dosfolder", "", "\"system\": 0, \"dos_attr\": 16"}, ""},
      {{"unixfolder", "", "\"mode\": 16877"}, ""},  // 0o040755
      {{"enc.pag", "secret", "\"encrypted\": true"}, ""},
      {{"dup.pag", "first"}, "dup.pag"},
      {{"paused.txt", ""}, ""},
      {{"sub/PAUSED.TXT", ""}, ""},
      {{"lastrep.txt", "1\r\n1\r\n"}, ""},
      {{"processid.txt", "1"}, ""},
      {{"status.0", "O"}, ""},
      {{"id_reponses.0", ""}, ""},
      {{"_data.123", ""}, ""},
      {{"data.txt", "an ordinary member"}, "data.txt"},
      {{"..", "x"}, ""},
      {{"a/.", "x"}, ""},
      {{"", "x"}, ""},
      {{"C:", "x"}, ""},
      {{"bad\x01name.pag", "x"}, ""},
      {{"del\x7fname.pag", "x"}, ""},
      {{"caf\xe9.pag", "cp1252", "", "cp1252"}, "caf\xc3\xa9.pag"},
      {{"\xc3\xa9t\xc3\xa9.pag", "utf8"}, "\xc3\xa9t\xc3\xa9.pag"},
      {{"c1\x81.pag", "x", "", "cp1252"}, ""},  // 1252 leaves 0x81 as a C1 control
      // Without the flag: UTF-8 from a Unix host is UTF-8; from a DOS host every name is
      // 1252, code page 437 (0x82 is its e acute) and UTF-8 alike.
      {{"\xc3\xa9t\xc3\xa9u.pag", "unix", "\"utf8_flag\": false"}, "\xc3\xa9t\xc3\xa9u.pag"},
      {{"\xc3\xa9t\xc3\xa9s.pag", "dos", "\"utf8_flag\": false, \"system\": 0"},
       "\xc3\x83\xc2\xa9t\xc3\x83\xc2\xa9s.pag"},
      {{"caf\x82.pag", "437", "\"system\": 0", "cp1252"}, "caf\xe2\x80\x9a.pag"},
      // The Unicode path field holds the name when its CRC matches the stored name.
      {{"caf\x82u.pag", "field", "\"system\": 0, \"unicode_path\": \"caf\xc3\xa9u.pag\"", "cp1252"},
       "caf\xc3\xa9u.pag"},
  };
  std::vector<test::ZipEntry> entries;
  for (const auto& c : cases) entries.push_back(c.entry);
  std::string zip = root.Path() + "/hostile.spo";
  ASSERT_TRUE(test::WriteZip(root, zip, entries));

  std::set<std::string> before = Tree(root.Path());
  PackageLimits limits;
  limits.max_total_bytes = 1 << 20;
  ExtractReport report = ExtractPackageMembers(zip, session + "/", limits);
  ASSERT_TRUE(report.opened) << report.error;
  EXPECT_TRUE(report.error.empty()) << report.error;
  EXPECT_EQ(report.entry_count, cases.size());

  // Outside the session folder nothing changed; the planted link's target is intact.
  std::set<std::string> after = Tree(root.Path());
  for (const auto& p : after) {
    if (p.rfind("work/data/T/", 0) == 0) continue;
    EXPECT_TRUE(before.count(p)) << "written outside the session folder: " << p;
  }
  EXPECT_EQ(test::ReadFile(outside), "untouched");
  EXPECT_FALSE(fs::exists(absolute_target));
  EXPECT_FALSE(fs::exists(root.Path() + "/work/escape1.pag"));

  // Inside: exactly the accepted members, as regular files, with their content.
  std::vector<std::string> expected_members;
  std::map<std::string, std::string> expected_content;
  for (const auto& c : cases) {
    if (c.written_as.empty()) continue;
    expected_members.push_back(c.written_as);
    expected_content[c.written_as] = c.entry.data;
  }
  EXPECT_EQ(report.members, expected_members);
  std::set<std::string> inside;
  for (const auto& e : fs::directory_iterator(session)) {
    std::string name = e.path().filename().string();
    inside.insert(name);
    EXPECT_TRUE(e.is_regular_file() && !e.is_symlink()) << name;
    ASSERT_TRUE(expected_content.count(name)) << "unexpected file " << name;
    EXPECT_EQ(test::ReadFile(e.path().string()), expected_content[name]) << name;
  }
  EXPECT_EQ(inside.size(), expected_content.size());
  EXPECT_EQ(report.refused.size(), cases.size() - expected_members.size());
  for (const auto& r : report.refused) EXPECT_FALSE(r.reason.empty()) << r.entry;
}

// A damaged package writes nothing that stays: the files of an earlier unpacking keep
// their content, no temporary file is left, and the reason names the member (escaped
// and cut). A name this system cannot give (longer than a file name may be, a folder in
// the way) is refused before any member takes its name.
TEST(PackageMembers, DamagedPackageLeavesTheFolderAsItWas) {
  auto repeated = [](const std::string& text, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
  };
  struct Case {
    const char* what;
    std::vector<test::ZipEntry> entries;
    std::string error;  // a part of the reason
  };
  const std::string zeros_8m = "\"zeros\": 8388608";
  const std::vector<Case> cases = {
      {"a member holding more than it declares",
       {{"ok.pag", "good"}, {"liar.bin", "", zeros_8m + ", \"declared_size\": 1000"}},
       "\"liar.bin\" holds more than its declared size of 1000 bytes"},
      {"a member holding less than it declares",
       {{"short.bin", "abc", "\"declared_size\": 100"}},
       "shorter than its declared size"},
      {"a bad CRC",
       {{"badcrc.pag", "data", "\"crc\": 12345"}},
       "\"badcrc.pag\" cannot be read: CRC"},
      {"a stored member with a bad CRC",
       {{"stored.pag", "data", "\"method\": \"store\", \"crc\": 12345"}},
       "\"stored.pag\" cannot be read: CRC"},
      {"a stored member holding more than it declares",
       {{"stored.pag", "abcdef", "\"method\": \"store\", \"declared_size\": 3"}},
       "\"stored.pag\" holds more than its declared size of 3 bytes"},
      {"a damaged deflate stream",
       {{"ok.pag", "good"}, {"broken.pag", "abc", "\"packed_hex\": \"ffff\""}},
       "\"broken.pag\" cannot be read: Zlib error: data error"},
      {"a deflate stream cut short",
       {{"cut.pag", "abcdefgh", "\"repeat\": 100, \"packed_hex\": \"4b4c4a4e494d4bcf48\""}},
       "\"cut.pag\" cannot be read: "},
      {"members over the cap together",
       {{"a.bin", "", "\"zeros\": 600000"}, {"b.bin", "", "\"zeros\": 600000"}},
       "unpacks to more than the 1048576 bytes allowed (member \"b.bin\")"},
      {"one stream shared by two members",
       {{"film.avi", "", "\"zeros\": 100000"}, {"copy.avi", "", "\"alias_of\": 0"}},
       "the members \"film.avi\" and \"copy.avi\" share their bytes"},
      {"a valid Windows name too long here (130 x \"\xC3\xA9\")",
       {{"ok.pag", "good"}, {repeated("\xC3\xA9", 130) + ".pag", "x"}, {"P1.PAG", "new"}},
       "has a name of 264 bytes, and a file name has at most 255 bytes on this system"},
      {"a 4 KB name, cut in the message",
       {{"ok.pag", "good"}, {std::string(4000, 'A') + ".pag", "x"}},
       std::string(60, 'A') + "..." + std::string(56, 'A') + ".pag (4004 bytes)\" has a name"},
      {"a folder in the way",
       {{"ok.pag", "good"}, {"dir.pag", "x"}},
       "a folder of the session folder has the name of the member \"dir.pag\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir root;
    const std::string session = root.Path() + "/S/";
    fs::create_directories(session);
    std::ofstream(session + "ok.pag") << "old";
    std::ofstream(session + "P1.PAG") << "page";
    fs::create_directories(session + "dir.pag");
    const std::string zip = root.Path() + "/damaged.spo";
    ASSERT_TRUE(test::WriteZip(root, zip, c.entries));
    PackageLimits limits;
    limits.max_total_bytes = 1 << 20;
    ExtractReport report = ExtractPackageMembers(zip, session, limits);
    EXPECT_NE(report.error.find(c.error), std::string::npos) << report.error;
    EXPECT_LT(report.error.size(), 500u);
    EXPECT_TRUE(report.members.empty());
    EXPECT_EQ(Tree(session), (std::set<std::string>{"ok.pag", "P1.PAG", "dir.pag"}));
    EXPECT_EQ(test::ReadFile(session + "ok.pag"), "old");
    EXPECT_EQ(test::ReadFile(session + "P1.PAG"), "page");
  }
}

// A disk that fails while the folder or the package is opened or read, or the members
// are made, written, synced or named, fails the unpacking with the system's reason, and leaves no
// temporary file behind.
TEST(PackageMembers, AFailingDiskIsToldWithItsReason) {
  struct Case {
    platform::FileCall kind;
    uint64_t n;
    int error;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {platform::FileCall::kOpen, 1, EACCES, "/S/\" cannot be opened: Permission denied"},
      {platform::FileCall::kOpen, 2, EACCES, "p.spo\" cannot be opened: Permission denied"},
      // The third open lists the folder: one that fails spares no look, and fails nothing.
      {platform::FileCall::kOpen, 4, ENOSPC, "cannot be created: No space left on device"},
      {platform::FileCall::kRead, 1, EIO,
       "p.spo\" cannot be read as a package: Read error: Input/output error"},
      {platform::FileCall::kWrite, 1, ENOSPC, "No space left on device"},
      {platform::FileCall::kSync, 1, EIO, "Input/output error"},
      {platform::FileCall::kRename, 2, EACCES, "Permission denied"},
      // The names the members replace in another case: one missed would stay in its place.
      {platform::FileCall::kLook, 1, EIO, "/S/\" cannot be read: Input/output error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::FileCallName(c.kind));
    test::TempDir root;
    const std::string session = root.Path() + "/S/";
    fs::create_directories(session);
    const std::string zip = root.Path() + "/p.spo";
    ASSERT_TRUE(test::WriteZip(root, zip, {{"a.pag", "one"}, {"b.pag", "two"}}));
    platform::FailFileCallForTesting(c.kind, c.n, c.error);
    ExtractReport report = ExtractPackageMembers(zip, session);
    platform::FailFileCallForTesting(c.kind, 0, 0);
    EXPECT_NE(report.error.find(c.reason), std::string::npos) << report.error;
    for (const auto& name : Tree(session)) EXPECT_TRUE(name == "a.pag" || name == "b.pag") << name;
  }
}

TEST(PackageMembers, LimitsAndUnreadableArchives) {
  test::TempDir root;
  std::string session = root.Path() + "/S";
  fs::create_directories(session);
  std::string zip = root.Path() + "/many.spo";
  std::vector<test::ZipEntry> entries;
  for (int i = 0; i < 5; ++i) entries.push_back({"m" + std::to_string(i) + ".pag", "x"});
  ASSERT_TRUE(test::WriteZip(root, zip, entries));

  PackageLimits limits;
  limits.max_entries = 4;
  ExtractReport report = ExtractPackageMembers(zip, session, limits);
  EXPECT_NE(report.error.find("5 members"), std::string::npos) << report.error;
  EXPECT_TRUE(fs::is_empty(session));

  // A package over the cap is refused whole, before anything is written.
  limits.max_entries = 10;
  limits.max_total_bytes = 3;
  report = ExtractPackageMembers(zip, session, limits);
  EXPECT_NE(report.error.find("more than the 3 bytes allowed"), std::string::npos) << report.error;
  EXPECT_TRUE(report.members.empty());
  EXPECT_TRUE(fs::is_empty(session));

  // libzip refuses the whole archive when a name flagged UTF-8 is not.
  std::string bad_utf8 = root.Path() + "/badutf8.spo";
  ASSERT_TRUE(test::WriteZip(root, bad_utf8,
                             {{"ok.pag", "x"}, {"bad\xff\xfe.pag", "x", "\"utf8_flag\": true"}}));
  report = ExtractPackageMembers(bad_utf8, session);
  EXPECT_FALSE(report.opened);
  EXPECT_TRUE(report.members.empty());

  std::string garbage = root.Write("garbage.spo", "this is not a zip archive");
  report = ExtractPackageMembers(garbage, session);
  EXPECT_FALSE(report.opened);
  EXPECT_NE(report.error.find("garbage.spo"), std::string::npos);
  report = ExtractPackageMembers(zip, root.Path() + "/missing-folder");
  EXPECT_FALSE(report.error.empty());
}

// A package too large to hold in memory is read from its file, member by member, with
// the same checks: what it holds is written whole, and a bad CRC is told.
TEST(PackageMembers, ALargePackageIsReadFromItsFile) {
  const std::string big = "\"method\": \"store\", \"repeat\": 17000000";
  const std::vector<std::pair<std::vector<test::ZipEntry>, std::string>> cases = {
      {{{"a.pag", "one"}, {"film.avi", "x", big}}, ""},
      {{{"a.pag", "one"}, {"film.avi", "x", big + ", \"crc\": 12345"}},
       "\"film.avi\" cannot be read: CRC error"},
  };
  for (const auto& [entries, error] : cases) {
    SCOPED_TRACE(error);
    test::TempDir root;
    const std::string session = root.Path() + "/S/";
    fs::create_directories(session);
    const std::string zip = root.Path() + "/big.spo";
    ASSERT_TRUE(test::WriteZip(root, zip, entries));
    ASSERT_GT(fs::file_size(zip), 16u << 20);
    PackageLimits limits;
    limits.max_total_bytes = 32 << 20;
    ExtractReport report = ExtractPackageMembers(zip, session, limits);
    if (error.empty()) {
      EXPECT_EQ(report.error, "");
      EXPECT_EQ(test::ReadFile(session + "a.pag"), "one");
      EXPECT_EQ(fs::file_size(session + "film.avi"), 17000000u);
    } else {
      EXPECT_NE(report.error.find(error), std::string::npos) << report.error;
      EXPECT_TRUE(fs::is_empty(session));
    }
  }
}

// Names as other programs store them: a decomposed accent (macOS) is written composed,
// whichever way the name is stored, so the page a session names is found under it; names
// that differ only outside 1252 are two, and a member never replaces a file of another
// such name.
TEST(PackageMembers, NamesAreComposedAndDistinctNamesStayApart) {
  test::TempDir root;
  const std::string session = root.Path() + "/T/";
  fs::create_directories(session);
  std::ofstream(session + "\xC5\xBC.txt") << "kept";  // ż, from an earlier unpacking
  struct Case {
    test::ZipEntry entry;
    std::string written_as;  // empty: refused
  } cases[] = {
      {{"Cafe\xCC\x81.PAG", "flag"}, "Caf\xC3\xA9.PAG"},
      {{"e\xCC\x81t\xC3\xA9.pag", "unix", "\"utf8_flag\": false"}, "\xC3\xA9t\xC3\xA9.pag"},
      {{"s\x82"
        "ance.pag",
        "field",
        "\"system\": 0, \"unicode_path\": \"se\xCC\x81"
        "ance.pag\"",
        "cp1252"},
       "s\xC3\xA9"
       "ance.pag"},
      {{"\xC5\x81.txt", "\xC5\x81"}, "\xC5\x81.txt"},
      {{"\xC5\x9A.txt", "\xC5\x9A"}, "\xC5\x9A.txt"},
  };
  std::vector<test::ZipEntry> entries;
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    entries.push_back(c.entry);
    if (!c.written_as.empty()) expected.push_back(c.written_as);
  }
  const std::string zip = root.Path() + "/names.spo";
  ASSERT_TRUE(test::WriteZip(root, zip, entries));
  PackageLimits limits;
  limits.max_total_bytes = 1 << 20;
  ExtractReport report = ExtractPackageMembers(zip, session, limits);
  ASSERT_TRUE(report.error.empty()) << report.error;
  EXPECT_EQ(report.members, expected);
  for (const Case& c : cases) {
    if (!c.written_as.empty()) {
      EXPECT_EQ(test::ReadFile(session + c.written_as), c.entry.data) << c.written_as;
    }
  }
  EXPECT_TRUE(report.refused.empty());
  EXPECT_EQ(test::ReadFile(session + "\xC5\xBC.txt"), "kept");
}

// Two members that name one file (names equal once composed and without case): the
// package is refused, naming both; neither is written in the other's place.
TEST(PackageMembers, TwoMembersOfOneFileNameAreToldAndNothingIsWritten) {
  const struct {
    const char* name;
    std::string first, second;
  } cases[] = {
      {"case", "P1.PAG", "p1.pag"},
      {"Unicode form", "Cafe\xCC\x81.pag", "caf\xC3\xA9.pag"},
      {"both", "CAFE\xCC\x81.SEA", "caf\xC3\xA9.sea"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir root;
    const std::string session = root.Path() + "/T/";
    fs::create_directories(session);
    const std::string zip = root.Path() + "/twice.spo";
    ASSERT_TRUE(
        test::WriteZip(root, zip, {{"param.dat", "1"}, {c.first, "first"}, {c.second, "second"}}));
    ExtractReport report = ExtractPackageMembers(zip, session);
    EXPECT_NE(report.error.find("two members of one file name"), std::string::npos) << report.error;
    EXPECT_NE(report.error.find("\"" + c.second + "\""), std::string::npos) << report.error;
    EXPECT_TRUE(report.members.empty());
    EXPECT_TRUE(fs::is_empty(session));
  }
}

TEST(PackageMembers, MemberNamesAndControlFiles) {
  struct Case {
    std::string raw;
    bool utf8;
    std::string name;  // empty: refused
  };
  const Case cases[] = {
      {"dir/sub\\P1.PAG", false, "P1.PAG"},
      {"D:P2.PAG", false, "P2.PAG"},
      {"trailing/", false, ""},
      {"nul\0x"s, false, ""},
      {"\xe9", false, "\xc3\xa9"},
      {"\xc3\xa9", true, "\xc3\xa9"},
      {"\xc3", true, ""},
      {"\xc2\x85next", true, ""},  // U+0085, a C1 control
  };
  for (const auto& c : cases) {
    std::string reason;
    auto name = MemberFileName(c.raw, c.utf8, &reason);
    if (c.name.empty()) {
      EXPECT_FALSE(name) << c.raw;
      EXPECT_FALSE(reason.empty()) << c.raw;
    } else {
      ASSERT_TRUE(name) << c.raw << ": " << reason;
      EXPECT_EQ(*name, c.name);
    }
  }
  for (const char* n :
       {"paused.txt", "Unsent.TXT", "Guid.TXT", "checkpoint.0", "_CHECKPOINT.12", "index.0",
        "reponses.12", "_status.0", "id_index.999", "data.-1", "Running.LOCK"}) {
    EXPECT_TRUE(IsClientControlFileName(n)) << n;
  }
  for (const char* n :
       {"paused.txt.bak", "data.txt", "index.1000", "status.", "T.SEA", "my_data.0"}) {
    EXPECT_FALSE(IsClientControlFileName(n)) << n;
  }
}

}  // namespace
}  // namespace vorn::portable
