// Columns and single fields read straight from a table file, and one field written
// in place.
#include <cstring>
#include <optional>

#include "core/log.h"
#include "core/state.h"
#include "core/tablefile.h"
#include "core/tables.h"
#include "core/txfilestream.h"
#include "platform/bytes.h"
#include "platform/cp1252.h"
#include "platform/files.h"

namespace vorn::core {

using tablefile::FieldName;
using tablefile::Layout;

namespace {

// The caller's array seen as elements `spacing` bytes apart; element i is 1-based.
// Elements that do not fit in the array are skipped.
class Elements {
 public:
  Elements(std::span<uint8_t> array, int64_t spacing) : array_(array), spacing_(spacing) {}
  uint8_t* At(int64_t i) {
    int64_t start = (i - 1) * spacing_;
    if (i < 1 || start + spacing_ > int64_t(array_.size())) return nullptr;
    return array_.data() + start;
  }
  void Empty(int64_t i) {
    if (uint8_t* p = At(i)) p[0] = 0;
  }
  void EmptyAll(int64_t n) {
    for (int64_t i = 1; i <= n; ++i) Empty(i);
  }
  int64_t Spacing() const { return spacing_; }

 private:
  std::span<uint8_t> array_;
  int64_t spacing_;
};

// An open table with its header and layout.
struct OpenTable {
  OpenTable(const std::string& file_name, uint16_t mode)
      : opened(file_name, mode), stream(opened.Stream()) {
    layout = tablefile::ReadLayout(stream, header);
  }
  tablefile::TableStream opened;
  // Positions at the field of column `place` in record n; false when that position
  // cannot be reached.
  bool SeekField(int64_t n, int32_t field_offset) {
    int64_t at = layout.RecordStart(n) + field_offset;
    return n >= 0 && stream.SetPosition(at);
  }
  txfilestream& stream;
  tableheader header;
  Layout layout;
};

// The offset of column k, computed from the descriptors before it.
int32_t ComputedOffset(const tableheader& header, int32_t column) {
  int32_t offset = 0;
  for (int32_t i = 1; i < column; ++i) offset += header.FieldSize(i);
  return offset;
}

// Reads a "U" field at the position: its length (kept to the width) and code units.
std::u16string ReadWideAtPosition(txfilestream& stream, size_t width) {
  uint8_t length[2] = {0, 0};
  if (stream.Read(length, 2) < 2) return {};
  size_t n = std::min<size_t>(GetU16(length), width);
  std::vector<uint8_t> units(2 * n);
  size_t got = size_t(stream.Read(units.data(), int32_t(units.size()))) / 2;
  std::u16string text(got, u'\0');
  for (size_t i = 0; i < got; ++i) text[i] = char16_t(GetU16(units.data() + 2 * i));
  return text;
}

// Reads `size` raw bytes of a field at the position into `element` of `capacity`
// bytes; a single-byte text's length is kept inside both the field and the element.
void ReadRawAtPosition(txfilestream& stream, uint8_t* element, int64_t capacity, int32_t size,
                       uint8_t type, size_t width) {
  element[0] = 0;
  int32_t n = int32_t(std::min<int64_t>(size, capacity));
  stream.Read(element, n);
  if (type != 'U') {
    size_t most = std::min<size_t>(width, size_t(capacity - 1));
    if (element[0] > most) element[0] = uint8_t(most);
  }
}

// Stores a wide text as a counted single-byte text of at most `width` characters.
void StoreConverted(uint8_t* element, size_t width, std::u16string_view text) {
  std::string bytes = platform::Utf16ToCp1252(text).substr(0, 255);
  size_t n = std::min(bytes.size(), width);
  element[0] = uint8_t(n);
  std::copy_n(bytes.begin(), n, element + 1);  // counted: no terminating zero
}

[[noreturn]] void RaiseCannotRead(const std::string& file_name) {
  throw VornError(Utf8Text{tablefile::CannotReadText(file_name)});
}

// The wide text of column k in record n of an open table.
std::u16string WideFieldOf(OpenTable& table, int32_t column, int32_t offset, int32_t n) {
  if (column == 0 || !table.SeekField(n, offset)) return {};
  size_t width = table.header.Width(column);
  if (table.header.Type(column) == 'U') return ReadWideAtPosition(table.stream, width);
  std::vector<uint8_t> field(width + 1, 0);
  table.stream.Read(field.data(), int32_t(field.size()));
  return platform::Cp1252ToUtf16(GetCounted(field.data(), width));
}

// Lines of a text as the string list loads them: split at CR LF, CR or LF; a break at
// the very end adds no empty line.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.emplace_back(text.substr(start, i - start));
      ++i;
      if (c == '\r' && i < text.size() && text[i] == '\n') ++i;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

}  // namespace

std::string TextSideFileName(const std::string& table_file_name) {
  return StripExtension(table_file_name) + ".txb";
}

void ReadTableColumn(const std::string& file_name, std::string_view column,
                     std::span<uint8_t> array, int32_t first, int32_t n, bool raise) {
  if (file_name.empty()) return;
  if (!IsOwnFormatTable(file_name)) {
    if (EngineTables* engine = tablefile::Engine()) {
      engine->ReadColumn(file_name, column, 0, array, first);
    }
    return;
  }
  try {
    OpenTable table(file_name, kOpenRead);
    TableColumnPlace place;
    Elements elements(array, 1);
    try {
      place = FindTableColumn(table.header, FieldName(column));
      if (place.column == 0) {
        elements.Empty(1);
        return;
      }
      size_t width = table.header.Width(place.column);
      uint8_t type = table.header.Type(place.column);
      elements = Elements(array, int64_t(width) + 1);
      for (int64_t i = 1; i <= n; ++i) {
        uint8_t* element = elements.At(i);
        if (!element) break;
        if (!table.SeekField(first + i - 1, place.offset)) {
          element[0] = 0;
        } else if (type == 'U') {
          StoreConverted(element, width, ReadWideAtPosition(table.stream, width));
        } else {
          ReadRawAtPosition(table.stream, element, elements.Spacing(), int32_t(width) + 1, type,
                            width);
        }
      }
    } catch (const EFileFault&) {
      throw;  // told: a file there that fails is no missing or empty one
    } catch (const std::exception&) {
      elements.Empty(1);
      if (place.column != 0) elements.EmptyAll(n);
      if (!raise) return;
      throw;
    }
  } catch (const EFileFault&) {
    throw;  // the open's or the read's: no missing table, whether or not that raises
  } catch (const std::exception&) {
    if (raise) RaiseCannotRead(file_name);
  }
}

namespace {

// ReadTableColumnArray and ReadTableColumnByNumber: elements E + 1 bytes apart.
// The column is found by name when `column_name` is given, else by number.
void ReadColumnElements(const std::string& file_name, std::optional<std::string_view> column_name,
                        int32_t column_number, std::span<uint8_t> array, int32_t element_width,
                        int32_t n, int32_t first, bool raise) {
  if (file_name.empty()) return;
  if (!IsOwnFormatTable(file_name)) {
    if (EngineTables* engine = tablefile::Engine()) {
      engine->ReadColumn(file_name, column_name.value_or(""), column_number, array, first);
    }
    return;
  }
  Elements elements(array, int64_t(std::max(element_width, 0)) + 1);
  bool by_number = !column_name;
  try {
    OpenTable table(file_name, kOpenRead);
    int32_t column = column_number;
    int32_t offset = 0;
    if (by_number) {
      if (column < 1 || column > table.layout.columns) column = 0;
      if (column != 0) offset = ComputedOffset(table.header, column);
    } else {
      auto place = FindTableColumn(table.header, FieldName(*column_name));
      column = place.column;
      offset = place.offset;
    }
    if (column == 0) {
      elements.EmptyAll(n);
      return;
    }
    size_t width = table.header.Width(column);
    uint8_t type = table.header.Type(column);
    for (int64_t i = 1; i <= n; ++i) {
      uint8_t* element = elements.At(i);
      if (!element) break;
      if (!table.SeekField(first + i - 1, offset)) {
        element[0] = 0;
      } else if (type == 'U' && !by_number) {
        StoreConverted(element, std::min<size_t>(width, size_t(elements.Spacing() - 1)),
                       ReadWideAtPosition(table.stream, width));
      } else {
        ReadRawAtPosition(table.stream, element, elements.Spacing(), table.header.FieldSize(column),
                          type, width);
      }
    }
  } catch (const EFOpenError&) {
    elements.EmptyAll(n);
    if (raise) RaiseCannotRead(file_name);
  }
}

}  // namespace

void ReadTableColumnArray(const std::string& file_name, std::string_view column,
                          std::span<uint8_t> array, int32_t element_width, int32_t n, int32_t first,
                          bool raise) {
  ReadColumnElements(file_name, column, 0, array, element_width, n, first, raise);
}

void ReadTableColumnByNumber(const std::string& file_name, int32_t column, std::span<uint8_t> array,
                             int32_t element_width, int32_t n, int32_t first, bool raise) {
  ReadColumnElements(file_name, std::nullopt, column, array, element_width, n, first, raise);
}

void ReadTableFieldByNumber(const std::string& file_name, int32_t column, std::span<uint8_t> array,
                            int32_t n, int32_t first, bool raise) {
  if (file_name.empty()) return;
  if (first < 0) {
    if (!array.empty()) array[0] = 0;
    return;
  }
  auto clear_all = [&] { std::fill(array.begin(), array.end(), uint8_t(0)); };
  try {
    OpenTable table(file_name, kOpenRead);
    if (column < 1 || column > table.layout.columns) {
      clear_all();
      return;
    }
    int32_t size = table.header.FieldSize(column);
    int32_t offset = ComputedOffset(table.header, column);
    Elements elements(array, size);
    for (int64_t i = 1; i <= n; ++i) {
      uint8_t* element = elements.At(i);
      if (!element) break;
      if (!table.SeekField(first + i - 1, offset)) {
        element[0] = 0;
      } else {
        ReadRawAtPosition(table.stream, element, size, size, table.header.Type(column),
                          table.header.Width(column));
      }
    }
  } catch (const EFOpenError&) {
    clear_all();
    if (raise) RaiseCannotRead(file_name);
  }
}

void ReadTableField(const std::string& file_name, std::string_view column,
                    std::span<uint8_t> buffer, int32_t record, bool raise) {
  if (file_name.empty() || buffer.empty()) return;
  try {
    OpenTable table(file_name, kOpenRead);
    auto place = FindTableColumn(table.header, FieldName(column));
    if (place.column == 0 || !table.SeekField(record, place.offset)) {
      buffer[0] = 0;
      return;
    }
    ReadRawAtPosition(table.stream, buffer.data(), int64_t(buffer.size()),
                      table.header.FieldSize(place.column), table.header.Type(place.column),
                      table.header.Width(place.column));
  } catch (const EFOpenError&) {
    if (raise) RaiseCannotRead(file_name);
  }
}

std::u16string ReadTableFieldWide(const std::string& file_name, std::string_view column,
                                  int32_t record, bool raise) {
  if (file_name.empty()) return {};
  try {
    OpenTable table(file_name, kOpenRead);
    auto place = FindTableColumn(table.header, FieldName(column));
    return WideFieldOf(table, place.column, place.offset, record);
  } catch (const EFOpenError&) {
    if (raise) RaiseCannotRead(file_name);
    return {};
  }
}

std::u16string ReadTableFieldWideByNumber(const std::string& file_name, int32_t column,
                                          int32_t record, bool raise) {
  if (file_name.empty()) return {};
  try {
    OpenTable table(file_name, kOpenRead);
    if (column < 1 || column > table.layout.columns) return {};
    return WideFieldOf(table, column, ComputedOffset(table.header, column), record);
  } catch (const EFOpenError&) {
    if (raise) RaiseCannotRead(file_name);
    return {};
  }
}

std::optional<std::vector<std::string>> ReadTableTextField(const std::string& file_name,
                                                           std::string_view column,
                                                           std::span<uint8_t> buffer,
                                                           int32_t record, bool raise) {
  if (file_name.empty() || buffer.empty()) return std::nullopt;
  try {
    OpenTable table(file_name, kOpenRead);
    auto place = FindTableColumn(table.header, FieldName(column));
    if (place.column == 0 || table.header.Type(place.column) != 'T') return std::nullopt;
    if (!table.SeekField(record, place.offset)) {
      buffer[0] = 0;
    } else {
      ReadRawAtPosition(table.stream, buffer.data(), int64_t(buffer.size()),
                        table.header.FieldSize(place.column), 'T',
                        table.header.Width(place.column));
    }
  } catch (const EFOpenError&) {
    buffer[0] = 0;
    if (raise) RaiseCannotRead(file_name);
    return std::nullopt;
  }
  std::string offset_text = CountedText(buffer);
  if (offset_text.empty()) return std::nullopt;

  std::vector<std::string> lines;
  try {
    txfilestream side(TextSideFileName(file_name), kOpenRead);
    int32_t offset = 0;
    if (!tablefile::ParseWholeInt(offset_text, offset)) return lines;
    uint8_t length[4];
    if (!side.SetPosition(offset) || side.Read(length, 4) < 4) return lines;
    // A stored length beyond the side file is kept to what the file holds.
    int64_t n =
        std::clamp<int64_t>(GetI32(length), 0, std::max<int64_t>(side.Size() - offset - 4, 0));
    std::string text(size_t(n), '\0');
    text.resize(size_t(side.Read(text.data(), int32_t(n))));
    lines = SplitLines(text);
  } catch (const EFileFault&) {
    throw;  // told: a file there that fails is no missing or empty one
  } catch (const std::exception&) {
    // A missing or unreadable side file gives the list as far as it was filled.
  }
  return lines;
}

void WriteTableField(const std::string& file_name, std::string_view column, std::string_view value,
                     int32_t record, platform::DeferredSyncs* later, std::string* error) {
  if (file_name.empty()) return;
  if (!IsOwnFormatTable(file_name)) {
    if (EngineTables* engine = tablefile::Engine()) {
      engine->WriteField(file_name, column, value, record);
    }
    return;
  }
  if (record < 0) return;
  try {
    OpenTable table(file_name, kOpenReadWrite);
    auto place = FindTableColumn(table.header, FieldName(column));
    if (place.column == 0) return;
    int64_t end = table.layout.RecordStart(int64_t(record) + 1);
    if (table.stream.Size() < end) tablefile::ExtendWithZeros(table.stream, end);
    if (!table.SeekField(record, place.offset)) return;
    size_t width = table.header.Width(place.column);
    std::vector<uint8_t> field;
    if (table.header.Type(place.column) == 'U') {
      std::u16string wide = platform::Cp1252ToUtf16(value);
      size_t n = std::min(wide.size(), width);
      field.resize(2 + 2 * n);
      PutU16(field.data(), uint16_t(n));
      for (size_t i = 0; i < n; ++i) PutU16(field.data() + 2 + 2 * i, uint16_t(wide[i]));
    } else {
      field.assign(size_t(table.header.FieldSize(place.column)), 0);
      PutCounted(field.data(), width, value);
    }
    // The script goes on as the write statement gives no result; the event log keeps a
    // value that did not reach the disk from being lost without a trace.
    std::string why;
    if (table.stream.Write(field.data(), int32_t(field.size())) != int32_t(field.size())) {
      why = table.stream.WriteError();
    } else if (later ? !later->Add(table.stream.Descriptor(), table.stream.Device(),
                                   table.stream.Inode(), table.stream.Path(), &why)
                     : !table.stream.Sync()) {
      if (!later) why = std::strerror(errno);
    }
    tablefile::KeepLayoutThroughRecordWrites(table.stream, table.header, table.layout);
    if (!why.empty()) {
      const std::string text = "Cannot write the field " + platform::Cp1252ToUtf8(column) +
                               " of record " + std::to_string(record) + " in " +
                               ShownPath(table.stream.Path()) + ": " + why;
      ReportEventLog(platform::Utf8ToCp1252(text));
      if (error) *error = text;
    }
  } catch (const EFOpenError&) {
    // Nothing written, nothing shown.
  }
}

}  // namespace vorn::core
