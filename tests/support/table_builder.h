#pragma once
// Makes own-format tables for tests. The system itself never creates a table header:
// tables arrive in session packages; this builder stands in for the tools that make
// them. Descriptors get the computed field offsets and zeros in the bytes the system
// does not interpret.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::testkit {

class TableBuilder {
 public:
  // `name` is Windows-1252 text (at most 15 characters are kept); `type` is 'U', 'T'
  // or any other character for single-byte text.
  TableBuilder& Column(std::string name, char type, int width);
  TableBuilder& HeaderByte(int offset, uint8_t value);
  // One record, values in column order as UTF-8 text: "U" fields as UTF-16, other
  // fields in code page 1252 (a "T" field holds the decimal side-file offset). Values
  // are cut to the column width; missing values are empty.
  TableBuilder& Row(std::vector<std::string> values);

  int32_t RecordSize() const;
  std::vector<uint8_t> HeaderBytes() const;  // header and descriptors
  std::vector<uint8_t> RecordBytes(const std::vector<std::string>& values) const;
  std::vector<uint8_t> Bytes() const;
  // Writes the table; throws std::runtime_error when it cannot.
  void Write(const std::string& path) const;

 private:
  struct ColumnSpec {
    std::string name;
    char type;
    int width;
  };
  std::vector<ColumnSpec> columns_;
  std::vector<std::pair<int, uint8_t>> header_bytes_;
  std::vector<std::vector<std::string>> rows_;
};

// A ".txb" side file: texts one after another, each an int32 length and its bytes.
class TextSideBuilder {
 public:
  // Adds a text (UTF-8, stored in code page 1252); returns its offset.
  int32_t Add(std::string_view text);
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  void Write(const std::string& path) const;

 private:
  std::vector<uint8_t> bytes_;
};

// Writes bytes to a file; throws std::runtime_error when it cannot.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace vorn::testkit
