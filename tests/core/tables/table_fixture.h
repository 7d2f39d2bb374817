#pragma once
// Shared set-up of the table tests: a private folder, recorded messages and beeps,
// and a sleeper that records the waits instead of sleeping.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "core/state.h"
#include "core/tables.h"
#include "platform/files.h"
#include "platform/ui.h"
#include "support/table_builder.h"
#include "support/tempdir.h"

namespace vorn::core {

// While it lives, no file of this process grows past `bytes`: a full disk (a write
// past the limit fails instead of raising SIGXFSZ).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(size_t bytes) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &old_action_);
    ::getrlimit(RLIMIT_FSIZE, &old_limit_);
    rlimit limit = old_limit_;
    limit.rlim_cur = rlim_t(bytes);
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_limit_);
    ::sigaction(SIGXFSZ, &old_action_, nullptr);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct sigaction old_action_ {};
  rlimit old_limit_{};
};

class TableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStateForTesting();
    platform::SetUserInterface(&ui);
    SetTableSleeper([this](int32_t ms) { waits.push_back(ms); });
  }
  void TearDown() override {
    SetTableSleeper(nullptr);
    platform::SetUserInterface(nullptr);
  }

  std::string File(const std::string& name) const { return dir.File(name); }
  std::vector<uint8_t> Bytes(const std::string& path) const {
    std::vector<uint8_t> bytes;
    platform::ReadWholeFile(path, bytes);
    return bytes;
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const auto& m : ui.messages) texts.push_back(m.text);
    return texts;
  }

  testkit::TempDir dir;
  platform::RecordingUserInterface ui;
  std::vector<int32_t> waits;
};

// The three-column table most tests use: NS (single-byte, 10), "CODE JUGE" (8) and
// TEXTE ("U", 20); R = 11 + 9 + 42 = 62.
inline testkit::TableBuilder SmallTable() {
  testkit::TableBuilder b;
  b.Column("NS", 'C', 10).Column("CODE JUGE", 'C', 8).Column("TEXTE", 'U', 20);
  return b;
}

}  // namespace vorn::core
