#pragma once
// The database-engine layer: tables that are not in the own format (core/tables.h
// sends them here once an engine is installed). dBASE ".DBF" tables are read and
// written through shapelib, Paradox ".DB" tables through pxlib; any other table
// behaves as a table the engine cannot open (nothing read, nothing written, 0 records).
//
// A table name "ALIAS:TABLE" (a colon at the third character or later) names TABLE
// in the folder the alias is mapped to; any other name is a file name resolved like
// every name from data (core/datafolders.h). A table name without an extension is
// looked for as ".DB", then ".DBF". Aliases come from the [ALIASES] section of
// VORNP.INI, one per key, the value a folder (relative to the ini file's folder when
// it is not absolute):
//
//   [ALIASES]
//   PANELS=/srv/vorn/panels
//
// Installing the engine at start-up:
//
//   static foreign::ForeignTables engine(foreign::ReadTableAliases(core::GetRootDir() +
//                                                                  "VORNP.INI"));
//   core::SetEngineTables(&engine);
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/tables.h"

namespace vorn::foreign {

class TableCursor;

// Alias names (compared ignoring case) and their folders (UTF-8 paths).
class TableAliases {
 public:
  void Add(std::string name, std::string folder);
  // The alias's folder, or nothing.
  const std::string* Find(std::string_view name) const;

 private:
  std::vector<std::pair<std::string, std::string>> aliases_;
};

// The [ALIASES] section of an ini file; a missing file gives no aliases, one that cannot
// be read raises EFileFault naming it (core::LoadSettingsFile).
TableAliases ReadTableAliases(const std::string& ini_file);

class ForeignTables : public core::EngineTables {
 public:
  explicit ForeignTables(TableAliases aliases) : aliases_(std::move(aliases)) {}

  // Element 1 of `array` gets the value of record `first` (by column name, or by
  // number when `column` is empty), as the field's text form; a blank value, a
  // missing field or record, or a table that cannot be opened leave it as it was.
  void ReadColumn(const std::string& file_name, std::string_view column, int32_t column_number,
                  std::span<uint8_t> array, int32_t first) override;
  // Writes `value` into the named field of record n, or appends a record holding only
  // that field when the table has no record n.
  void WriteField(const std::string& file_name, std::string_view column, std::string_view value,
                  int32_t record) override;
  // The whole count.
  int32_t CountRecords(const std::string& file_name) override;

  // The table a name designates, opened; nothing when it cannot be.
  std::unique_ptr<TableCursor> Open(const std::string& file_name, bool writable) const;

 private:
  TableAliases aliases_;
};

}  // namespace vorn::foreign
