// What the configuration programs save is where the terminal works: the defaults they
// show, saved with OK, bring the terminal back to its own work and result folders, and
// a run left in the work folder before the save is offered for resume after it.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/config.h"
#include "core/state.h"
#include "platform/folders.h"
#include "portable/client.h"
#include "portable/delivery/delivery_fixture.h"
#include "portable/terminal_code.h"
#include "script/scheduler.h"

namespace vorn::config {
namespace {

namespace fs = std::filesystem;
using portable::PortableClient;

class TerminalFolders : public test::RunFixture {};

// The configuration's and the terminal's places under `home`, the program folder made and
// taken for the terminal's own.
ConfigPlaces PlacesIn(const std::string& home) {
  ConfigPlaces places;
  places.program_folder = home + "/prog/";
  places.store_folder = home + "/store/";
  places.data_folder = home + "/share/";
  places.secret_key = home + "/key/secret.key";
  places.terminal_program = home + "/prog/vornp";
  fs::create_directories(places.program_folder);
  core::State().RootDir = places.program_folder;
  return places;
}

TEST_F(TerminalFolders, SavedDefaultsKeepTheTerminalsFoldersAndItsStoppedRun) {
  ASSERT_TRUE(fs::exists(demo_));
  for (Build build : {Build::kFrench, Build::kEnglish}) {
    SCOPED_TRACE(build == Build::kFrench ? "Halmset_fr" : "Halmset_en");
    const std::string home = root_.Path() + (build == Build::kFrench ? "/fr" : "/en");
    test::ScopedEnv documents("XDG_DOCUMENTS_DIR", home + "/Documents");
    test::ScopedEnv config_home("XDG_CONFIG_HOME", home + "/config");
    const ConfigPlaces places = PlacesIn(home);
    portable::ClientPlaces client_places;
    client_places.store_folder = places.store_folder;

    // The terminal's first start, and a run stopped in its work folder.
    std::string work, destination;
    {
      PortableClient client(core::State(), exchange_, view_, client_places);
      ASSERT_TRUE(client.FormShow());
      work = client.State().WorkDir;
      destination = core::State().PortableConfig.DestinationFolder;
      EXPECT_EQ(work, portable::DefaultWorkFolder() + "/");
      EXPECT_EQ(destination, portable::DefaultDestinationFolder() + "/");
      client.RunSessionPackage(demo_);
      ASSERT_EQ(client.Scheduler().Tasks().size(), 1u);
      client.Stopsession1Click();
      client.Scheduler().Run();
      ASSERT_TRUE(client.Scheduler().Tasks().empty());
      ASSERT_TRUE(fs::is_directory(work + "demo"));
    }

    // The configuration shows the terminal's folders and saves them with OK.
    ConfigFields f = LoadSettings(build, places).value();
    EXPECT_EQ(platform::WithSlash(f.work_folder), work);
    EXPECT_EQ(platform::WithSlash(f.destination), destination);
    f.terminal_code = "0000A1B2C3D4E5F6";
    SaveOutcome saved = SaveSettings(build, f, places);
    ASSERT_TRUE(saved.ok()) << saved.problems.front();

    // The terminal starts in the same folders and offers the stopped run for resume.
    PortableClient client(core::State(), exchange_, view_, client_places);
    ASSERT_TRUE(client.FormShow());
    EXPECT_EQ(client.State().WorkDir, work);
    EXPECT_EQ(core::State().PortableConfig.DestinationFolder, destination);
    view_ = test::RecordingView();
    view_.resume_answer = portable::ResumeChoice::kKeep;
    client.RunSessionPackage(demo_);
    EXPECT_EQ(view_.resume_asked, 1);
    EXPECT_EQ(client.State().ResumeRun, 1);
    EXPECT_EQ(client.Scheduler().Tasks().size(), 1u);
    client.Stopsession1Click();
    client.Scheduler().Tasks().clear();
  }
}

// On a desktop in another alphabet the Documents folder is named in letters 1252 lacks:
// the terminal's default folders are made in it and a run works there, the configuration
// shows them as they are named, and folders named so in the configuration are where the
// terminal works after OK. Nothing is made under a name of question marks.
TEST_F(TerminalFolders, FoldersNamedInAnyLettersAreWhereTheTerminalWorks) {
  ASSERT_TRUE(fs::exists(demo_));
  struct Case {
    Build build;
    const char* documents;
    const char* work;         // typed in the configuration, under the home folder
    const char* destination;  // likewise
  };
  const Case cases[] = {
      {Build::kFrench, "\xD0\x94\xD0\xBE\xD0\xBA\xD1\x83\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x82\xD1\x8B",
       "\xCE\x88\xCE\xB3\xCE\xB3\xCF\x81\xCE\xB1\xCF\x86\xCE\xB1/data",
       "\xD0\x94\xD0\xBC\xD0\xB8\xD1\x82\xD1\x80\xD0\xB8\xD0\xB9/out"},
      {Build::kEnglish, "\xE6\x96\x87\xE6\xA1\xA3", "\xE4\xBD\x9C\xE6\xA5\xAD/data",
       "\xE7\xB5\x90\xE6\x9E\x9C/out"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.documents);
    const std::string home = root_.Path() + "/home" + std::to_string(++n);
    const std::string documents = home + "/" + c.documents;
    test::ScopedEnv documents_env("XDG_DOCUMENTS_DIR", documents);
    const ConfigPlaces places = PlacesIn(home);
    portable::ClientPlaces client_places;
    client_places.store_folder = places.store_folder;

    {  // The defaults, and a run in them.
      PortableClient client(core::State(), exchange_, view_, client_places);
      ASSERT_TRUE(client.FormShow());
      const std::string work = client.State().WorkDir;
      EXPECT_EQ(work, documents + "/Vorn Portable/data/");
      EXPECT_EQ(core::State().PortableConfig.DestinationFolder,
                documents + "/Vorn Portable/outdata/");
      EXPECT_TRUE(fs::is_directory(core::State().PortableConfig.DestinationFolder));
      client.RunSessionPackage(demo_);
      ASSERT_EQ(client.Scheduler().Tasks().size(), 1u);
      client.Stopsession1Click();
      client.Scheduler().Run();
      EXPECT_TRUE(fs::is_directory(work + "demo"));
    }

    // The configuration shows them whole, and saves folders typed in other letters.
    ConfigFields f = LoadSettings(c.build, places).value();
    EXPECT_EQ(f.work_folder, documents + "/Vorn Portable/data");
    EXPECT_EQ(f.destination, documents + "/Vorn Portable/outdata");
    f.work_folder = home + "/" + c.work + "/";
    f.destination = home + "/" + c.destination + "/";
    f.terminal_code = "0000A1B2C3D4E5F6";
    SaveOutcome saved = SaveSettings(c.build, f, places);
    ASSERT_TRUE(saved.ok()) << saved.problems.front();
    ConfigFields shown = LoadSettings(c.build, places).value();
    EXPECT_EQ(shown.work_folder, f.work_folder);
    EXPECT_EQ(shown.destination, f.destination);

    {  // The terminal works in the folders saved.
      PortableClient client(core::State(), exchange_, view_, client_places);
      ASSERT_TRUE(client.FormShow());
      EXPECT_EQ(client.State().WorkDir, f.work_folder);
      EXPECT_EQ(core::State().PortableConfig.DestinationFolder, f.destination);
      EXPECT_TRUE(fs::is_directory(f.work_folder));
      EXPECT_TRUE(fs::is_directory(f.destination));
    }
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
      EXPECT_EQ(entry.path().filename().string().find('?'), std::string::npos) << entry.path();
    }
  }
}

}  // namespace
}  // namespace vorn::config
