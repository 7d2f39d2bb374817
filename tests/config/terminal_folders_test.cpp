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

TEST_F(TerminalFolders, SavedDefaultsKeepTheTerminalsFoldersAndItsStoppedRun) {
  ASSERT_TRUE(fs::exists(demo_));
  for (Build build : {Build::kFrench, Build::kEnglish}) {
    SCOPED_TRACE(build == Build::kFrench ? "Halmset_fr" : "Halmset_en");
    const std::string home = root_.Path() + (build == Build::kFrench ? "/fr" : "/en");
    test::ScopedEnv documents("XDG_DOCUMENTS_DIR", home + "/Documents");
    test::ScopedEnv config_home("XDG_CONFIG_HOME", home + "/config");
    ConfigPlaces places;
    places.program_folder = home + "/prog/";
    places.store_folder = home + "/store/";
    places.data_folder = home + "/share/";
    places.secret_key = home + "/key/secret.key";
    places.terminal_program = home + "/prog/vornp";
    fs::create_directories(places.program_folder);
    core::State().RootDir = places.program_folder;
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

}  // namespace
}  // namespace vorn::config
