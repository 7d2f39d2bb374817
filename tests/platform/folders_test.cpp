// The user's documents folder as the desktop keeps it: the environment, then the
// user-dirs.dirs file of the configuration folder, then ~/Documents.
#include "platform/folders.h"

#include <gtest/gtest.h>

#include "testutil.h"

namespace vorn::platform {
namespace {

// When the name is set twice in one file, the last line counts: A and then B gives /home/ann/B.
TEST(UserDirs, ReadsTheLinesTheDesktopWrites) {
  const std::string home = "/home/ann";
  const struct {
    const char* text;
    const char* folder;  // nullptr: none
  } cases[] = {
      {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", "/home/ann/Dokumente"},
      {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
       "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n",
       "/home/ann/Documents"},
      {"  XDG_DOCUMENTS_DIR = \"/srv/docs/ann\"  \r\n", "/srv/docs/ann"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/Mes \\\"documents\\\" \\\\ \\$HOME\"\n",
       "/home/ann/Mes \"documents\" \\ $HOME"},
      {"XDG_DOCUMENTS_DIR=\"$HOME\"\n", "/home/ann"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/A\"\nXDG_DOCUMENTS_DIR=\"$HOME/B\"\n", "/home/ann/B"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/A\"", "/home/ann/A"},  // no final line end
      // Not the forms of the file: ignored.
      {"#XDG_DOCUMENTS_DIR=\"$HOME/Commented\"\n", nullptr},
      {"XDG_DOCUMENTS_DIR=$HOME/Unquoted\n", nullptr},
      {"XDG_DOCUMENTS_DIR=\"relative/Docs\"\n", nullptr},
      {"XDG_DOCUMENTS_DIR=\"$HOMEDIR/x\"\n", nullptr},
      {"XDG_DOCUMENTS_DIR=\"$HOME/Unclosed\n", nullptr},
      {"XDG_DOCUMENTS_DIRS=\"$HOME/Other\"\n", nullptr},
      {"XDG_MUSIC_DIR=\"$HOME/Music\"\n", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The home folder is handed over with a final slash, which must be neither doubled nor left
    // over: "$HOME/Dokumente" gives /home/ann/Dokumente, and "$HOME" alone gives /home/ann.
    auto folder = UserDirFromDirsFile(c.text, "XDG_DOCUMENTS_DIR", home + "/");
    EXPECT_EQ(folder.has_value(), c.folder != nullptr);
    if (folder && c.folder) {
      EXPECT_EQ(*folder, c.folder);
    }
  }
}

TEST(UserDirs, TheEnvironmentThenTheFileThenDocuments) {
  test::TempDir dir;
  // Both $HOME in the dirs file and the last fallback are taken from here, so the expected paths
  // lie in the temporary folder.
  test::ScopedEnv home("HOME", dir.Path());
  test::ScopedEnv config("XDG_CONFIG_HOME", dir.Path() + "/config");
  {
    // Keeps a value from the tester's own environment out of the two checks in this block.
    test::ScopedEnv unset("XDG_DOCUMENTS_DIR", "");
    EXPECT_EQ(DocumentsFolder(), dir.Path() + "/Documents/");
    // Written between two calls in one process, so the second passes only if the file is looked up
    // afresh.
    dir.Write("config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ(DocumentsFolder(), dir.Path() + "/Dokumente/");
  }
  // The dirs file still names Dokumente, so this answer shows that the environment wins over it.
  test::ScopedEnv documents("XDG_DOCUMENTS_DIR", "/srv/docs");
  EXPECT_EQ(DocumentsFolder(), "/srv/docs/");
}

}  // namespace
}  // namespace vorn::platform
