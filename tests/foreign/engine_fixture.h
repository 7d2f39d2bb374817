#pragma once
// A temporary folder and the engine layer installed for the table operations.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/datafolders.h"
#include "core/tables.h"
#include "foreign/foreign_tables.h"
#include "support/tempdir.h"

namespace vorn::foreign {

// One field of a record in a table.
struct FieldCase {
  const char* column;
  int32_t record;
  std::string text;  // "untouched" when nothing is read
};

class EngineTest : public ::testing::Test {
 protected:
  void Install(TableAliases aliases) {
    core::SetDataFolders({});
    engine_ = std::make_unique<ForeignTables>(std::move(aliases));
    core::SetEngineTables(engine_.get());
  }
  void TearDown() override { core::SetEngineTables(nullptr); }

  // Element 1 of a column read through the table operations, as its counted text.
  static std::string Read(const std::string& table, const std::string& column, int32_t first) {
    std::vector<uint8_t> element(64, 0xAA);
    core::ReadTableColumn(table, column, element, first, 1, true);
    if (element[0] == 0xAA) return "untouched";
    return std::string(reinterpret_cast<const char*>(element.data()) + 1, element[0]);
  }

  static void ExpectFields(const std::string& table, const std::vector<FieldCase>& cases) {
    for (const FieldCase& c : cases) {
      EXPECT_EQ(Read(table, c.column, c.record), c.text) << c.column << " " << c.record;
    }
  }

  testkit::TempDir dir_;
  std::unique_ptr<ForeignTables> engine_;
};

}  // namespace vorn::foreign
