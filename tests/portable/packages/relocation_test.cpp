// A session package made on another computer, unpacked: every file name stored in
// its session files points into the session folder, and the session loads from there.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "core/datafolders.h"
#include "core/sessionfile.h"
#include "core/tables.h"
#include "package_fixtures.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/ui.h"
#include "portable/archive.h"

namespace vorn::portable {
namespace {

namespace fs = std::filesystem;
using test::JsonString;

// Pads to three digits: 1 gives P001.PAG and 250 gives P250.PAG, eight characters and a terminator
// in a buffer of 16.
std::string PageName(int p) {
  char buffer[16];
  snprintf(buffer, sizeof buffer, "P%03d.PAG", p);
  return buffer;
}

// Each test builds a package from a JSON description, unpacks it into session_, then reads the
// session files and tables back to see which names now point there.
class Relocation : public ::testing::Test {
 protected:
  // The folder ends with a slash because the tests append file names to it directly. Its path
  // holds a space, so the names written into the session files do too.
  void SetUp() override {
    platform::SetUserInterface(&ui_);
    session_ = root_.Path() + "/Vorn Portable/data/TASTE/";
    fs::create_directories(session_);
  }
  // Both settings are global and outlive the test: the interface pointer would be left pointing at
  // a destroyed ui_, and the data folders at a removed directory.
  void TearDown() override {
    platform::SetUserInterface(nullptr);
    core::SetDataFolders({});
  }

  // Builds the package with tests/tools/make_session_package.py; `members` is the
  // JSON list of [name, content] pairs.
  std::string Package(const std::string& members) {
    // The description and the package have fixed names, so a second call in one test overwrites
    // the first package. Unpack one before building the next.
    std::string spec = root_.Write("spec.json", "{\"members\": [" + members + "]}");
    std::string package = root_.Path() + "/TASTE.spo";
    int status = 0;
    test::RunCommand(
        std::string(VORN_PYTHON) + " " +
            test::Quoted(std::string(VORN_SOURCE_DIR) + "/tests/tools/make_session_package.py") +
            " " + test::Quoted(spec) + " " + test::Quoted(package),
        &status);
    // An ASSERT cannot be used in a function that returns a value, so a failed script is recorded
    // here and the test runs on.
    EXPECT_EQ(status, 0);
    return package;
  }

  // The name is encoded here but the content goes in as it is and must already be JSON: a quoted
  // string for plain bytes, or an object describing a session or a table.
  static std::string Member(const std::string& name, const std::string& content) {
    return "[" + JsonString(name) + ", " + content + "]";
  }

  test::TempDir root_;
  std::string session_;
  platform::RecordingUserInterface ui_;
};

TEST_F(Relocation, GeneratedPackageUnpacksAndItsRelocatedSessionLoads) {
  std::string pages, members;
  for (int p = 1; p <= 250; ++p) {
    // The separator is left out before the first page only, while each member below gets one
    // because the list already starts with TASTE.SEA.
    pages += (p > 1 ? ", " : "") + JsonString("C:\\Sessions\\Taste\\pages\\" + PageName(p));
    members += ", " + Member(PageName(p), JsonString("page"));
  }
  // The stored names come from several folders and two drives, so the relocation has to replace
  // whole paths and not one common prefix. The identification session is spelt Id.sea here but
  // ID.SEA in the package.
  std::string session = "{\"session\": {\"pages\": [" + pages +
                        "], \"design_file\": \"C:\\\\Sessions\\\\Taste\\\\DESIGN.FCO\", "
                        "\"panel_table\": \"D:\\\\Panels\\\\PANEL.FCO\", "
                        "\"ident_session\": \"C:\\\\Sessions\\\\Id.sea\"}}";
  // This session names a further identification session that the package does not hold, which
  // shows that the passes do not follow the chain beyond the first link.
  std::string ident =
      "{\"session\": {\"pages\": [\"C:\\\\Other\\\\IDP1.PAG\"], "
      "\"ident_session\": \"C:\\\\Never\\\\X.SEA\"}}";
  std::string package =
      Package(Member("TASTE.SEA", session) + members + ", " + Member("DESIGN.FCO", "\"d\"") + ", " +
              Member("PANEL.FCO", "\"p\"") + ", " + Member("ID.SEA", ident) + ", " +
              Member("IDP1.PAG", "\"i\"") + ", " + Member("TASTE.frs", "\"results\"") + ", " +
              Member("param.dat", "\"1\\r\\n\""));

  std::vector<std::string> files;
  UnpackResult result = UnpackSessionPackage(files, session_, package);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_TRUE(result.extract.refused.empty());
  EXPECT_EQ(result.session_file, session_ + "TASTE.SEA");
  EXPECT_TRUE(ui_.messages.empty());

  // Paths on disk are UTF-8, while the session files and the core functions that read them use
  // code page 1252. Comparisons with stored names need this converted form.
  const std::string folder = platform::Utf8ToCp1252(session_);
  core::searec rec;
  ASSERT_TRUE(core::LoadSessionFile(folder + "TASTE.SEA", rec));
  for (int p = 1; p <= 250; ++p) ASSERT_EQ(rec.PageFiles(p), folder + PageName(p)) << p;
  EXPECT_EQ(rec.DesignFile(), folder + "DESIGN.FCO");
  EXPECT_EQ(rec.PanelTableName(), folder + "PANEL.FCO");
  // The name keeps the spelling stored in the session, Id.sea, although the member on disk is
  // ID.SEA: only the folder part is replaced.
  EXPECT_EQ(rec.IdentificationSessionFile(), folder + "Id.sea");

  // The identification session got its own pass: its pages point here too, its own
  // identification name is left alone, and its run files are listed.
  core::searec id;
  ASSERT_TRUE(core::LoadSessionFile(folder + "ID.SEA", id));
  EXPECT_EQ(id.PageFiles(1), folder + "IDP1.PAG");
  EXPECT_EQ(id.IdentificationSessionFile(), "C:\\Never\\X.SEA");
  // No member is called ID.pfr, so its presence in the list comes from the pass over the
  // identification session. The test without a second pass checks that it is absent.
  EXPECT_NE(std::find(files.begin(), files.end(), session_ + "ID.pfr"), files.end());
  // The results were packed as TASTE.frs and are found under the extension .pfr after unpacking.
  EXPECT_EQ(test::ReadFile(session_ + "TASTE.pfr"), "results");

  // The relocated names resolve inside the session folder, the last page included.
  core::SetDataFolders({session_});
  auto path = core::ResolveDataFileName(rec.PageFiles(250), false);
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, session_ + "P250.PAG");
}

TEST_F(Relocation, TableFieldsNamingPackagedFilesAreRelocated) {
  // PICTURE holds names that the package has, one with a folder and one without. NOTE holds a path
  // that is not packaged and a plain text. NAME holds a text that equals a packaged name but must
  // stay.
  std::string info =
      "{\"table\": {\"columns\": [[\"SAMPLE\", 10], [\"NAME\", 20], [\"PICTURE\", 200], "
      "[\"NOTE\", 200]], \"records\": ["
      "[\"101\", \"a.jpg\", \"C:\\\\pics\\\\a.jpg\", \"C:\\\\pics\\\\missing.jpg\"], "
      "[\"102\", \"B\", \"b.JPG\", \"plain text\"]]}}";
  // DESIGN.FCO is packaged and none.fco is not. The second record repeats the first design name to
  // show that this table is handled differently from the product information, where both records
  // are rewritten.
  std::string pages =
      "{\"table\": {\"columns\": [[\"P1F1\", 100], [\"P1F2\", 100], [\"P2F1\", 100]], "
      "\"records\": [[\"C:\\\\des\\\\DESIGN.FCO\", \"label\", \"C:\\\\x\\\\none.fco\"], "
      "[\"C:\\\\des\\\\DESIGN.FCO\", \"\", \"\"]]}}";
  std::string package =
      Package(Member("TASTE.SEA", "{\"session\": {\"pages\": [\"C:\\\\S\\\\P1.PAG\"]}}") + ", " +
              Member("TASTE_sea_productinfo.fdb", info) + ", " + Member("TASTE.fpa", pages) + ", " +
              Member("a.jpg", "\"a\"") + ", " + Member("B.jpg", "\"b\"") + ", " +
              Member("DESIGN.FCO", "\"d\""));
  std::vector<std::string> files;
  UnpackResult result = UnpackSessionPackage(files, session_, package);
  ASSERT_TRUE(result.ok) << result.error;

  const std::string folder = platform::Utf8ToCp1252(session_);
  // Records are counted from 0. The wide text is brought to code page 1252 so that it compares
  // with folder.
  auto field = [&](const std::string& table, const char* column, int record) {
    return platform::Utf16ToCp1252(core::ReadTableFieldWide(folder + table, column, record, true));
  };
  const std::string info_table = "TASTE_sea_productinfo.fdb";
  EXPECT_EQ(field(info_table, "PICTURE", 0), folder + "a.jpg");
  // b.JPG matches the member B.jpg without regard to case, and a bare name gains the folder while
  // keeping its own spelling.
  EXPECT_EQ(field(info_table, "PICTURE", 1), folder + "b.JPG");
  EXPECT_EQ(field(info_table, "NAME", 0), "a.jpg");  // the first two columns are not names
  // A field is rewritten only when the package holds the file it names, so a path to a missing
  // file keeps its old folder.
  EXPECT_EQ(field(info_table, "NOTE", 0), "C:\\pics\\missing.jpg");
  EXPECT_EQ(field(info_table, "NOTE", 1), "plain text");
  EXPECT_EQ(field("TASTE.fpa", "P1F1", 0), folder + "DESIGN.FCO");
  EXPECT_EQ(field("TASTE.fpa", "P1F2", 0), "label");
  EXPECT_EQ(field("TASTE.fpa", "P2F1", 0), "C:\\x\\none.fco");
  EXPECT_EQ(field("TASTE.fpa", "P1F1", 1), "C:\\des\\DESIGN.FCO");  // first record only
}

// The members, the fields rewritten and the names reach the disk in a fixed number of
// syncs, however many there are.
TEST_F(Relocation, AnUnpackingSyncsAsOftenWhateverItsMembersAndFields) {
  // Each page adds one page name, one table column with a field to rewrite, and one member, so all
  // three grow together with the argument.
  auto syncs_of_unpacking = [&](int pages) {
    std::string page_names, columns, values, members;
    for (int p = 1; p <= pages; ++p) {
      const std::string sep = p > 1 ? ", " : "";
      page_names += sep + JsonString("C:\\S\\" + PageName(p));
      columns += sep + "[\"P" + std::to_string(p) + "F1\", 100]";
      values += sep + JsonString("C:\\des\\DESIGN.FCO");
      members += ", " + Member(PageName(p), JsonString("page"));
    }
    const std::string package = Package(
        Member("TASTE.SEA", "{\"session\": {\"pages\": [" + page_names + "]}}") + ", " +
        Member("TASTE.fpa",
               "{\"table\": {\"columns\": [" + columns + "], \"records\": [[" + values + "]]}}") +
        ", " + Member("DESIGN.FCO", "\"d\"") + ", " + Member("TASTE.frs", "\"r\"") + members);
    // Both measurements start from an empty folder, so files left by the run of 2 pages cannot
    // change the count for the run of 60.
    fs::remove_all(session_);
    fs::create_directories(session_);
    std::vector<std::string> files;
    // The counter is a running total, so it is read after the package is built and the folder
    // prepared, and subtracted at the end.
    const uint64_t before = platform::CountedFileOperations().syncs;
    UnpackResult result = UnpackSessionPackage(files, session_, package);
    EXPECT_TRUE(result.ok) << result.error;
    // Shows that fields really were rewritten. Without it, two unpackings that rewrote nothing
    // would also give equal counts.
    EXPECT_EQ(platform::Utf16ToCp1252(core::ReadTableFieldWide(
                  platform::Utf8ToCp1252(session_) + "TASTE.fpa", "P1F1", 0, true)),
              platform::Utf8ToCp1252(session_) + "DESIGN.FCO");
    return platform::CountedFileOperations().syncs - before;
  };
  // 60 pages bring 58 more members and fields than 2, so even one sync for each of them would make
  // the counts differ by 58.
  EXPECT_EQ(syncs_of_unpacking(2), syncs_of_unpacking(60));
}

// Here the main session carries identification pages of its own. Its names are relocated, but the
// identification session file is not opened for rewriting, unlike in the first test.
TEST_F(Relocation, IdentificationPagesAndSessionRelocatedWithoutASecondPass) {
  std::string session =
      "{\"session\": {\"pages\": [\"C:\\\\S\\\\P1.PAG\"], \"has_ident_pages\": 1, "
      "\"ident_pages\": [\"C:\\\\S\\\\ID1.PAG\", \"\", \"C:\\\\S\\\\ID3.PAG\"], "
      "\"ident_session\": \"C:\\\\S\\\\ID.SEA\"}}";
  std::string ident = "{\"session\": {\"pages\": [\"C:\\\\Other\\\\IDP1.PAG\"]}}";
  // None of the pages named is a member, yet their names are expected to be relocated: for session
  // pages, unlike table fields, presence in the package is not required.
  std::string package = Package(Member("TASTE.SEA", session) + ", " + Member("ID.SEA", ident));
  std::vector<std::string> files;
  UnpackResult result = UnpackSessionPackage(files, session_, package);
  ASSERT_TRUE(result.ok) << result.error;

  const std::string folder = platform::Utf8ToCp1252(session_);
  core::searec rec;
  ASSERT_TRUE(core::LoadSessionFile(folder + "TASTE.SEA", rec));
  EXPECT_EQ(rec.IdentificationPages(1), folder + "ID1.PAG");
  // An unused page must stay empty. Prefixing it blindly would turn it into the bare folder path.
  EXPECT_EQ(rec.IdentificationPages(2), "");
  EXPECT_EQ(rec.IdentificationPages(3), folder + "ID3.PAG");
  EXPECT_EQ(rec.IdentificationSessionFile(), folder + "ID.SEA");
  core::searec id;
  ASSERT_TRUE(core::LoadSessionFile(folder + "ID.SEA", id));
  EXPECT_EQ(id.PageFiles(1), "C:\\Other\\IDP1.PAG");
  EXPECT_EQ(std::find(files.begin(), files.end(), session_ + "ID.pfr"), files.end());
}

// A disk that fails once, at each write, sync, rename and truncation an unpacking makes
// (the members, the former results removed, the results table made from the shipped one,
// the fields of the page and product-information tables, the zone list, the session file,
// the last sync of the folder): the unpacking fails with the system's reason, never ends
// as a success with a name of the authoring computer left in place.
TEST_F(Relocation, EveryWriteAndSyncOfAnUnpackingThatFailsFailsIt) {
  const std::string info =
      "{\"table\": {\"columns\": [[\"SAMPLE\", 10], [\"NAME\", 20], [\"PICTURE\", 200]], "
      "\"records\": [[\"101\", \"a\", \"C:\\\\pics\\\\a.jpg\"]]}}";
  const std::string pages =
      "{\"table\": {\"columns\": [[\"P1F1\", 100]], "
      "\"records\": [[\"C:\\\\des\\\\DESIGN.FCO\"]]}}";
  // The members are chosen so that the unpacking goes through each of its kinds of rewriting:
  // session, both tables, zone list and results. A step without a member here would have no
  // failing call to test.
  const std::string package =
      Package(Member("TASTE.SEA", "{\"session\": {\"pages\": [\"C:\\\\S\\\\P1.PAG\"]}}") + ", " +
              Member("TASTE_sea_productinfo.fdb", info) + ", " + Member("TASTE.fpa", pages) + ", " +
              Member("TASTE.SZL", JsonString("1\r\nzone\r\nC:\\pics\\a.jpg\r\n0\r\n0\r\n")) + ", " +
              Member("TASTE.frs", "\"results\"") + ", " + Member("P1.PAG", "\"page\"") + ", " +
              Member("a.jpg", "\"a\"") + ", " + Member("DESIGN.FCO", "\"d\""));
  const platform::FileCall kinds[] = {platform::FileCall::kWrite, platform::FileCall::kSync,
                                      platform::FileCall::kRename, platform::FileCall::kTruncate};
  // Restores the same starting state each time, so that call number n falls on the same operation
  // in each run. The old TASTE.BLB gives the unpacking a former result to remove.
  auto unpack = [&]() {
    fs::remove_all(session_);
    fs::create_directories(session_);
    std::ofstream(session_ + "TASTE.BLB") << "samples of a former run";
    std::vector<std::string> files;
    return UnpackSessionPackage(files, session_, package);
  };
  std::map<platform::FileCall, uint64_t> calls;
  // The counts are totals for the process, so they are taken before and after one undisturbed
  // unpacking. With 40 before and 52 after, that unpacking made 12 calls of the kind.
  for (platform::FileCall kind : kinds) calls[kind] = platform::FileCallCount(kind);
  ASSERT_TRUE(unpack().ok);
  for (platform::FileCall kind : kinds) calls[kind] = platform::FileCallCount(kind) - calls[kind];
  const std::string folder = platform::Utf8ToCp1252(session_);
  EXPECT_EQ(
      platform::Utf16ToCp1252(core::ReadTableFieldWide(folder + "TASTE.fpa", "P1F1", 0, true)),
      folder + "DESIGN.FCO");
  // A count of zero would make the loop below pass without testing anything. Truncation has no
  // such check, so its loop may run no times.
  EXPECT_GT(calls[platform::FileCall::kWrite], 0u);
  EXPECT_GT(calls[platform::FileCall::kSync], 0u);
  EXPECT_GT(calls[platform::FileCall::kRename], 0u);
  for (platform::FileCall kind : kinds) {
    // Calls are numbered from 1, and each gets a fresh unpacking in which it alone fails.
    for (uint64_t n = 1; n <= calls[kind]; ++n) {
      SCOPED_TRACE(std::string(platform::FileCallName(kind)) + " #" + std::to_string(n));
      platform::FailFileCallForTesting(kind, n, EIO, 1);
      const UnpackResult result = unpack();
      // Disarmed before the checks, so that a fault the unpacking did not reach cannot hit a later
      // file call.
      platform::FailFileCallForTesting(kind, 0, 0);
      EXPECT_FALSE(result.ok);
      EXPECT_NE(result.error.find(std::strerror(EIO)), std::string::npos) << result.error;
    }
  }
}

TEST_F(Relocation, ANameThatWouldNotFitIsAnErrorNeverCut) {
  // 230 characters of folder leave room for "P1.PAG" but not for the long page name.
  std::string deep = root_.Path() + "/";
  // Fills up to exactly 230 with the final slash: a path of 30 so far gets 199 letters and the
  // slash. The size is unsigned, so a temporary root of 230 characters or more would wrap round.
  deep += std::string(230 - deep.size() - 1, 'd') + "/";
  ASSERT_EQ(deep.size(), 230u);
  fs::create_directories(deep);
  // 30 letters and .PAG make 34 characters, so this name comes to 264 with its folder, against 236
  // for P1.PAG.
  std::string long_name = std::string(30, 'L') + ".PAG";
  std::string session = "{\"session\": {\"pages\": [\"C:\\\\S\\\\P1.PAG\", " +
                        JsonString("C:\\S\\" + long_name) + "]}}";
  std::string package = Package(Member("TASTE.SEA", session));
  std::vector<std::string> files;
  UnpackResult result = UnpackSessionPackage(files, deep, package);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.find(long_name), std::string::npos) << result.error;

  // A table column narrower than the relocated name is an error as well.
  std::string info =
      "{\"table\": {\"columns\": [[\"SAMPLE\", 10], [\"NAME\", 20], [\"PICTURE\", 40]], "
      "\"records\": [[\"101\", \"A\", \"a.jpg\"]]}}";
  // The relocated picture name is the temporary root plus 31 characters, so the column of 40 is
  // too narrow once the root has at least 10.
  std::string narrow =
      Package(Member("TASTE.SEA", "{\"session\": {}}") + ", " +
              Member("TASTE_sea_productinfo.fdb", info) + ", " + Member("a.jpg", "\"a\""));
  result = UnpackSessionPackage(files, session_, narrow);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.find("PICTURE"), std::string::npos) << result.error;
  // The field still holds its shipped value, neither cut to 40 characters nor emptied.
  EXPECT_EQ(
      platform::Utf16ToCp1252(core::ReadTableFieldWide(
          platform::Utf8ToCp1252(session_) + "TASTE_sea_productinfo.fdb", "PICTURE", 0, true)),
      "a.jpg");
  // The session file stays as shipped: no page name was cut.
  core::searec rec;
  ASSERT_TRUE(core::LoadSessionFile(platform::Utf8ToCp1252(deep) + "TASTE.SEA", rec));
  // P1.PAG would have fitted, but it is not rewritten either: one name that does not fit leaves
  // the whole session file unchanged.
  EXPECT_EQ(rec.PageFiles(1), "C:\\S\\P1.PAG");
  EXPECT_EQ(rec.PageFiles(2), "C:\\S\\" + long_name);
}

}  // namespace
}  // namespace vorn::portable
