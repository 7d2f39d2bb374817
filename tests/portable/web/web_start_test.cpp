// A web run started from a link: the package fetched for the code, the order from the
// service, the task started; a paused run resumed by the same link without a new order.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/datafolders.h"
#include "core/state.h"
#include "portable/client.h"
#include "portable/delivery/delivery_fixture.h"
#include "portable/web/spoex_server.h"
#include "script/scheduler.h"

namespace vorn::portable {
namespace {

namespace fs = std::filesystem;

class WebStart : public test::RunFixture {
 protected:
  std::vector<std::string> Calls(const test::SpoExServer& server) {
    std::vector<std::string> calls;
    for (const auto& line : server.Log()) {
      if (line.rfind("CALL\t", 0) == 0) calls.push_back(line.substr(5, line.find('\t', 5) - 5));
    }
    return calls;
  }
  test::ScopedEnv config_{"XDG_CONFIG_HOME", root_.Path() + "/config"};
};

TEST_F(WebStart, FetchesRunsAndResumesAPausedRun) {
  test::SpoExServer server(root_.Path() + "/calls.txt", "ok", demo_);
  PortableClient client(view_);
  ASSERT_TRUE(client.ProcessCommandLine({server.Link()}));
  ClientState& s = client.State();
  ASSERT_EQ(script::TaskList().size(), 1u);
  EXPECT_EQ(s.WebMode, 1);
  EXPECT_EQ(s.RunInProgress, 1);
  EXPECT_EQ(s.PackagePath, "sessions\\TASTE.spo");
  EXPECT_EQ(s.Order, 3);
  EXPECT_EQ(s.StopPhase, 2);
  EXPECT_TRUE(fs::exists(s.WorkDir + "processid.txt"));
  EXPECT_TRUE(fs::exists(s.WorkDir + "TASTE/DEMO.SEA"));
  EXPECT_EQ(Calls(server), (std::vector<std::string>{"getspofileFromcode", "getnextorder"}));
  EXPECT_FALSE(view_.Visible(MenuItem::kExecuter1));

  // Paused: the same link resumes without asking for an order.
  view_.stop_answer = StopChoice::kPause;
  EXPECT_FALSE(client.FormCloseQuery());  // SendPartialAnswer: the upload closes the window
  script::RunScheduler();
  EXPECT_TRUE(fs::exists(s.WorkDir + "TASTE/paused.txt"));
  script::ResetSchedulerForTesting();
  PortableClient again(view_);
  ASSERT_TRUE(again.ProcessCommandLine({server.Link()}));
  EXPECT_EQ(again.State().ResumeRun, 1);
  EXPECT_FALSE(fs::exists(s.WorkDir + "TASTE/paused.txt"));
  EXPECT_EQ(Calls(server),
            (std::vector<std::string>{"getspofileFromcode", "getnextorder", "getspofileFromcode"}));
}

TEST_F(WebStart, AnUnknownCodeEndsTheProgramWithAMessage) {
  test::SpoExServer server(root_.Path() + "/calls.txt", "fault", demo_);
  PortableClient client(view_);
  client.ProcessCommandLine({server.Link()});
  EXPECT_TRUE(script::TaskList().empty());
  EXPECT_EQ(view_.closed, 1);
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text,
            "Unable to start the session\rInvalid test number or session already answered");
}

}  // namespace
}  // namespace vorn::portable
