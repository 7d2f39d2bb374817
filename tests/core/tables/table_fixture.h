#pragma once
// Shared set-up of the table tests: a private folder, recorded messages and beeps,
// and a sleeper that records the waits instead of sleeping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/state.h"
#include "core/tables.h"
#include "platform/files.h"
#include "platform/ui.h"
#include "support/file_size_limit.h"
#include "support/table_builder.h"
#include "support/tempdir.h"

namespace vorn::core {

using testkit::FileSizeLimit;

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
