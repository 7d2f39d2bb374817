#pragma once
// A run's session folder in a work folder, ready for delivery: param.dat with the
// delivery mode and destination under test, a results table, and the client's state.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/datafolders.h"
#include "core/log.h"
#include "core/state.h"
#include "link/exchange.h"
#include "platform/ui.h"
#include "portable/client_state.h"
#include "portable/recording_view.h"
#include "script/scheduler.h"
#include "testutil.h"

namespace vorn::test {

// The lines of a text file (LF ends).
inline std::vector<std::string> FileLines(const std::string& path) {
  std::vector<std::string> lines;
  std::string text = ReadFile(path);
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

class DeliveryFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetStateForTesting();
    ui_.messages.clear();
    ui_.answers.clear();
    platform::SetUserInterface(&ui_);
    view_ = RecordingView();
    client_ = portable::ClientState();
    client_.WorkDir = root_.Path() + "/work/";
    client_.RunBlock = 1;
    client_.RunRepetition = 2;
    package_ = root_.Path() + "/pkgs/T.spo";
    std::filesystem::create_directories(root_.Path() + "/pkgs");
    core::State().PortableConfig.TerminalName = "portable";
    work_folder_ = core::GetWorkDir();
  }
  void TearDown() override {
    platform::SetUserInterface(nullptr);
    core::ResetStateForTesting();
  }

  // The session folder of T.spo (or of the package `stem`.spo) with param.dat's line 8
  // and line 10.
  void WriteSession(int mode, const std::string& destination, const std::string& stem = "T") {
    root_.Write("work/" + stem + "/param.dat",
                "1\r\n1\r\n1\r\n1\r\n1\r\n1\r\nC:\\made\\there\\T.SEA\r\n" + destination +
                    "\r\n\r\n " + std::to_string(mode) + "\r\n");
    root_.Write("work/" + stem + "/T.pfr", std::string("results\0table", 13));
  }

  std::string Message(size_t i) const {
    return i < ui_.messages.size() ? ui_.messages[i].text : std::string("<none>");
  }

  TempDir root_;
  ScopedEnv cache_{"XDG_CACHE_HOME", root_.Path() + "/cache"};
  platform::RecordingUserInterface ui_;
  // The page exchange the test's clients and forms share, as the program's do.
  link::Exchange exchange_;
  RecordingView view_;
  portable::ClientState client_;
  std::string package_;
  std::string work_folder_;  // the terminal's own work folder
};

// A fixture whose tests start runs of the demonstration package: the script run time
// started, its values and the data folders reset afterwards, the folder the test
// began in restored.
class RunFixture : public DeliveryFixture {
 protected:
  void SetUp() override {
    DeliveryFixture::SetUp();
    script::StartScriptRunTime();
    core::StartUp({});
    std::filesystem::create_directories(client_.WorkDir);
  }
  void TearDown() override {
    script::ResetScriptRunTimeForTesting();
    core::SetDataFolders({});
    std::filesystem::current_path(cwd_);
    DeliveryFixture::TearDown();
  }

  std::filesystem::path cwd_ = std::filesystem::current_path();
  const std::string demo_ = std::string(VORN_BINARY_DIR) + "/demo/demo.spo";
};

}  // namespace vorn::test
