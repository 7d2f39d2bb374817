#include "foreign/foreign_tables.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>

#include "core/datafolders.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/tablefile.h"
#include "foreign/cursor.h"
#include "platform/cp1252.h"
#include "platform/ini.h"
#include "platform/winpath.h"

namespace vorn::foreign {
namespace {

constexpr size_t kMaxTableName = 255;
constexpr size_t kMaxFieldName = 15;

std::string Extension(const std::string& path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return platform::Cp1252UpperCase(path.substr(dot));
}

// The engine picks the format by the extension; a name without one is looked for as
// a Paradox table, then as a dBASE table.
std::optional<std::string> FindTableFile(
    std::string_view name,
    const std::function<std::optional<std::string>(std::string_view)>& resolve) {
  if (!Extension(platform::WindowsFileName(name)).empty()) return resolve(name);
  for (const char* ext : {".DB", ".DBF"}) {
    if (auto path = resolve(std::string(name) + ext)) return path;
  }
  return std::nullopt;
}

// Field by name (trimmed, upper-cased, cut to 15 characters; the last match wins) or
// by number (1-based); -1 when there is none.
int FindField(const TableCursor& table, std::string_view column, int32_t column_number) {
  const auto& fields = table.Fields();
  if (column.empty()) {
    return column_number >= 1 && size_t(column_number) <= fields.size() ? column_number - 1 : -1;
  }
  std::string wanted = core::tablefile::TrimUpper(column).substr(0, kMaxFieldName);
  int found = -1;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (core::tablefile::TrimUpper(fields[i].name) == wanted) found = int(i);
  }
  return found;
}

}  // namespace

void TableAliases::Add(std::string name, std::string folder) {
  aliases_.emplace_back(std::move(name), std::move(folder));
}

const std::string* TableAliases::Find(std::string_view name) const {
  for (const auto& [alias, folder] : aliases_) {
    if (platform::Cp1252EqualNoCase(alias, name)) return &folder;
  }
  return nullptr;
}

TableAliases ReadTableAliases(const std::string& ini_file) {
  const platform::ProfileFile ini(core::LoadSettingsFile(ini_file));
  std::string base;
  if (size_t slash = ini_file.find_last_of('/'); slash != std::string::npos) {
    base = ini_file.substr(0, slash + 1);
  }
  TableAliases aliases;
  for (const std::string& key : ini.Data().Keys("ALIASES")) {
    std::string folder = platform::Cp1252ToUtf8(ini.GetString("ALIASES", key, "", 4096));
    if (folder.empty()) continue;
    if (folder[0] != '/') folder.insert(0, base);
    aliases.Add(key, folder);
  }
  return aliases;
}

std::unique_ptr<TableCursor> ForeignTables::Open(const std::string& file_name,
                                                 bool writable) const {
  std::optional<std::string> path;
  size_t colon = file_name.find(':');
  if (colon != std::string::npos && colon >= 2) {
    // ALIAS:TABLE; a colon at the second character is a drive letter.
    const std::string* folder = aliases_.Find(std::string_view(file_name).substr(0, colon));
    if (!folder) return nullptr;
    platform::PathResolver inside({*folder});
    std::string_view table = std::string_view(file_name).substr(colon + 1, kMaxTableName);
    path = FindTableFile(table, [&](std::string_view name) {
      return inside.Resolve(name, *folder, platform::PathResolver::Want::kExisting);
    });
  } else {
    path = FindTableFile(
        file_name, [](std::string_view name) { return core::ResolveDataFileName(name, false); });
  }
  if (!path) return nullptr;
  std::string ext = Extension(*path);
  if (ext == ".DBF") return OpenDbaseTable(*path, writable);
  if (ext == ".DB") return OpenParadoxTable(*path, writable);
  return nullptr;
}

void ForeignTables::ReadColumn(const std::string& file_name, std::string_view column,
                               int32_t column_number, std::span<uint8_t> array, int32_t first) {
  // Engine failures are never reported: the element keeps its value.
  try {
    auto table = Open(file_name, false);
    if (!table) return;
    int field = FindField(*table, column, column_number);
    if (field < 0 || array.empty()) return;
    int32_t record = std::max(first, 0);
    if (record >= table->RecordCount()) return;  // a blank buffer
    EngineValue value = table->Read(record, field);
    if (IsBlank(value)) return;
    const FieldDescriptor& desc = table->Fields()[size_t(field)];
    std::optional<std::string> text = EngineValueText(desc, value);
    if (!text) return;
    // A counted text in the bytes the field's kind fills, never past the caller's array.
    size_t fill = std::min(ElementBytes(desc, *text), array.size());
    size_t len = std::min({text->size(), fill - 1, size_t(255)});
    std::fill(array.begin(), array.begin() + long(fill), uint8_t(0));
    array[0] = uint8_t(len);
    std::memcpy(array.data() + 1, text->data(), len);
  } catch (const std::exception&) {
    // Engine failures are never raised: the field reads blank, as one of a table that
    // cannot be opened does.
  }
}

void ForeignTables::WriteField(const std::string& file_name, std::string_view column,
                               std::string_view value, int32_t record) {
  try {
    auto table = Open(file_name, true);
    if (!table) return;
    int field = FindField(*table, column, 0);
    if (field < 0) return;
    EngineValue put = TextToEngineValue(table->Fields()[size_t(field)].type, value);
    if (record < 0) return;
    if (record + 1 > table->RecordCount()) {
      table->Append(field, put);
    } else if (!IsBlank(put)) {
      table->Write(record, field, put);
    }
  } catch (const std::exception& e) {
    // Engine failures are never raised and the write statement gives no result: the
    // event log keeps a value that did not reach its table from being lost without a
    // trace, as for the own tables.
    core::ReportEventLog("Cannot write the field " + std::string(column) + " of record " +
                         std::to_string(record) + " in " + file_name + ": " + e.what());
  }
}

int32_t ForeignTables::CountRecords(const std::string& file_name) {
  try {
    auto table = Open(file_name, false);
    return table ? table->RecordCount() : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace vorn::foreign
