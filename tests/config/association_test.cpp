// The session file type: a MIME type and a desktop entry in the user's data folder,
// read back by an independent reader of the freedesktop formats.
#include "platform/filetypes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testutil.h"

namespace vorn::platform {
namespace {

std::vector<std::string> ReadAssociation(const std::string& package, const std::string& entry) {
  // The single quotes keep a path with spaces as one argument for the shell.
  std::string cmd = std::string(VORN_PYTHON) + " " + VORN_SOURCE_DIR +
                    "/tests/tools/read_association.py '" + package + "' '" + entry + "'";
  int status = 0;
  auto lines = test::CommandLines(cmd, &status);
  // A failing reader marks the test failed but does not stop it; callers still get the lines and
  // must check their number before indexing.
  EXPECT_EQ(status, 0) << cmd;
  return lines;
}

// Registers into a share folder below a temporary directory and records each refresh of the MIME
// data instead of running it. The share folder itself is not created here, so a test can tell
// whether a registration wrote anything.
class AssociationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMimeRefreshForTesting([this](const std::string& data) { refreshed_.push_back(data); });
  }
  // The hook captures this fixture, so it must be gone before the fixture is destroyed.
  void TearDown() override { SetMimeRefreshForTesting({}); }

  std::string Data() const { return dir_.Path() + "/share/"; }
  std::string Package(const std::string& ext) const {
    return Data() + "mime/packages/vorn-vornportfile-" + ext + ".xml";
  }
  // The name holds no extension: extensions of one type share this entry, while each has its own
  // package.
  std::string Entry() const { return Data() + "applications/vorn-vornportfile.desktop"; }

  test::TempDir dir_;
  std::vector<std::string> refreshed_;
};

TEST_F(AssociationTest, TypeGlobAndProgramReadBack) {
  // A program path with every character the Exec quoting must carry.
  std::string program = dir_.Path() + "/my progs/50% \"vorn\" $HOME `x` back\\slash/vornp";
  std::string error;
  ASSERT_TRUE(RegisterFileType("ABC", "VornPortFile", program, &error, Data())) << error;
  EXPECT_EQ(refreshed_, std::vector<std::string>{Data()});

  std::vector<std::string> expected = {
      "type application/x-vornportfile",
      "glob *.ABC",
      "entry Type=Application",
      "entry Name=VornPortFile",
      "entry Exec=" + std::string(),  // compared below
      "arg " + program,
      "arg %f",
      "entry MimeType=application/x-vornportfile;",
      "entry NoDisplay=true",
      "entry Terminal=false",
  };
  // The package's file name is in lower case although the extension was given as "ABC"; the glob
  // keeps the case given.
  auto lines = ReadAssociation(Package("abc"), Entry());
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    // Only the prefix of the quoted Exec line is checked; the "arg" lines after it show that
    // unquoting gives back the exact program path and %f.
    if (i == 4) {
      EXPECT_EQ(lines[i].rfind("entry Exec=", 0), 0u);
      continue;
    }
    EXPECT_EQ(lines[i], expected[i]);
  }
  EXPECT_EQ(test::FileMode(Package("abc")), 0644u);
}

TEST_F(AssociationTest, EachExtensionKeepsItsOwnPackage) {
  ASSERT_TRUE(RegisterFileType("spo", "VornPortFile", "/opt/vorn/vornp", nullptr, Data()));
  // Byte E9 is é in 1252; the package's file name and its glob must both carry it as C3 A9.
  ASSERT_TRUE(RegisterFileType("\xE9t\xE9", "VornPortFile", "/opt/vorn/vornp", nullptr, Data()));
  EXPECT_TRUE(std::filesystem::exists(Package("spo")));
  auto lines = ReadAssociation(Package("\xC3\xA9t\xC3\xA9"), Entry());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], "glob *.\xC3\xA9t\xC3\xA9");  // 1252 é as UTF-8
  EXPECT_EQ(refreshed_.size(), 2u);
}

TEST_F(AssociationTest, RefusedArguments) {
  for (const char* ext : {"", "a/b", "*", "a b", "x.", "..", "a\"b", "a&b", "tab\t"}) {
    EXPECT_FALSE(IsAssociableExtension(ext)) << ext;
    // Declared inside the loop, so a message left by an earlier extension cannot satisfy the
    // check.
    std::string error;
    EXPECT_FALSE(RegisterFileType(ext, "VornPortFile", "/opt/vornp", &error, Data())) << ext;
    EXPECT_FALSE(error.empty());
  }
  // A dot inside is accepted, as in "tar.gz", while the trailing one in "x." is refused above.
  for (const char* ext : {"spo", "SPO2", "tar.gz", "a-b_c+d~", "\xE9t\xE9"}) {
    EXPECT_TRUE(IsAssociableExtension(ext)) << ext;
  }
  EXPECT_FALSE(RegisterFileType("spo", "Vorn Port", "/opt/vornp", nullptr, Data()));
  EXPECT_FALSE(RegisterFileType("spo", "VornPortFile", "/opt/vo\nrnp", nullptr, Data()));
  // Refusal must come before any effect: no refresh was asked for and not even the data folder was
  // created.
  EXPECT_TRUE(refreshed_.empty());
  EXPECT_FALSE(std::filesystem::exists(Data()));
}

}  // namespace
}  // namespace vorn::platform
