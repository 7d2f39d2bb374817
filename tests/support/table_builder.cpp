/*
 * Builds tables and their text side files in memory and writes them to disk. Column, HeaderByte
 * and Row only collect what they are given; the layout is worked out when bytes are asked for, so
 * columns and rows may be added in either order. The order of the columns fixes the descriptors,
 * the field offsets and the place of each value in a record.
 */
#include "support/table_builder.h"

#include <fstream>
#include <stdexcept>

#include "core/tables.h"
#include "platform/bytes.h"
#include "platform/cp1252.h"

namespace vorn::testkit {

TableBuilder& TableBuilder::Column(std::string name, char type, int width) {
  columns_.push_back({std::move(name), type, width});
  return *this;
}

TableBuilder& TableBuilder::HeaderByte(int offset, uint8_t value) {
  header_bytes_.emplace_back(offset, value);
  return *this;
}

TableBuilder& TableBuilder::Row(std::vector<std::string> values) {
  rows_.push_back(std::move(values));
  return *this;
}

// Each field takes one unit more than its width, for the length in front of the text: with
// two-byte units, a width of 30 takes 62 bytes. HeaderBytes and RecordBytes repeat this formula,
// and all three must agree.
int32_t TableBuilder::RecordSize() const {
  int32_t size = 0;
  for (const auto& c : columns_) size += core::ColumnUnitSize(uint8_t(c.type)) * (c.width + 1);
  return size;
}

std::vector<uint8_t> TableBuilder::HeaderBytes() const {
  std::vector<uint8_t> bytes(
      size_t(core::kTableHeaderSize) + columns_.size() * core::kColumnDescriptorSize, 0);
  PutI16(bytes.data() + core::kColumnCountOffset, int16_t(columns_.size()));
  // Applied after the column count, which a given byte can therefore replace, and before the
  // descriptors, whose own fields win. Offsets must lie within the header and descriptors.
  for (auto [offset, value] : header_bytes_) bytes[size_t(offset)] = value;
  uint16_t field_offset = 0;
  for (size_t i = 0; i < columns_.size(); ++i) {
    const auto& c = columns_[i];
    uint8_t* d = bytes.data() + core::kTableHeaderSize + i * core::kColumnDescriptorSize;
    d[core::kDescriptorWidth] = uint8_t(c.width);
    PutU16(d + core::kDescriptorOffset, field_offset);
    d[core::kDescriptorType] = uint8_t(c.type);
    PutCounted(d + core::kDescriptorName, core::kMaxColumnNameLength, c.name);
    field_offset = uint16_t(field_offset + core::ColumnUnitSize(uint8_t(c.type)) * (c.width + 1));
  }
  return bytes;
}

std::vector<uint8_t> TableBuilder::RecordBytes(const std::vector<std::string>& values) const {
  std::vector<uint8_t> record(size_t(RecordSize()), 0);
  size_t at = 0;
  for (size_t i = 0; i < columns_.size(); ++i) {
    const auto& c = columns_[i];
    std::string value = i < values.size() ? values[i] : std::string();
    uint8_t* p = record.data() + at;
    if (c.type == 'U') {
      // The width counts UTF-16 units, so a character stored as a surrogate pair uses two.
      std::u16string wide = platform::Utf8ToUtf16(value).substr(0, size_t(c.width));
      PutU16(p, uint16_t(wide.size()));
      for (size_t k = 0; k < wide.size(); ++k) PutU16(p + 2 + 2 * k, uint16_t(wide[k]));
    } else {
      PutCounted(p, size_t(c.width), platform::Utf8ToCp1252(value));
    }
    at += size_t(core::ColumnUnitSize(uint8_t(c.type)) * (c.width + 1));
  }
  return record;
}

std::vector<uint8_t> TableBuilder::Bytes() const {
  std::vector<uint8_t> bytes = HeaderBytes();
  for (const auto& row : rows_) {
    auto record = RecordBytes(row);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

void TableBuilder::Write(const std::string& path) const {
  WriteBytes(path, Bytes());
}

// The offset returned is that of the length, not of the text: in an empty builder "abc" gets 0 and
// takes 4 + 3 bytes, so the next text gets 7.
int32_t TextSideBuilder::Add(std::string_view text) {
  auto offset = int32_t(bytes_.size());
  std::string bytes = platform::Utf8ToCp1252(text);
  uint8_t length[4];
  PutI32(length, int32_t(bytes.size()));
  bytes_.insert(bytes_.end(), length, length + 4);
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return offset;
}

void TextSideBuilder::Write(const std::string& path) const {
  WriteBytes(path, bytes_);
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // One check covers both steps, since a file that failed to open leaves the stream in a failed
  // state.
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace vorn::testkit
