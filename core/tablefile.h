#pragma once
// Pieces the table operations share: reading the header and descriptors from an
// open stream with the bounds checks, record positions, the attribute keeper of the
// writers, the zero fill and the messages. Internal to the table layer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/tables.h"
#include "core/txfilestream.h"

namespace vorn::core::tablefile {

struct Layout {
  int32_t header_bytes = 0;      // read of the 256
  int32_t descriptor_bytes = 0;  // read of the C × 21
  int32_t columns = 0;           // C
  int32_t record_size = 0;       // R
  int64_t data_start = 0;        // 256 + 21 × C

  int64_t RecordStart(int64_t n) const { return data_start + n * record_size; }
  // N = (file size − 256 − 21 × C) div R; 0 for R = 0 or a file that ends earlier.
  int64_t RecordCount(int64_t file_size) const;
};

// Reads the header, then the descriptors its column count announces, into `header`
// from the stream's start. A column count outside 0..5000 (checked before the
// descriptors are read) or a record size above 65,501 raises ETableDamaged.
Layout ReadLayout(txfilestream& stream, tableheader& header);
// A writer that wrote records only, its header and descriptors read whole: they are still
// the file's, and stay known past its own writes while nobody else changed the file.
// The header's bytes are shared with the layouts kept (see tableheader).
void KeepLayoutThroughRecordWrites(const txfilestream& stream, tableheader& header,
                                   const Layout& l);

// A column name as the column and field operations use it: trimmed, upper-cased,
// cut to 15 characters.
std::string FieldName(std::string_view name);
std::string TrimUpper(std::string_view text);

// A whole decimal integer (leading blanks and a sign allowed), else nothing.
[[nodiscard]] bool ParseWholeInt(std::string_view text, int32_t& value);

// Writers make a read-only table writable while they write and put its mode back
// afterwards. Declared before the stream, so that the stream is closed first.
class KeptAttributes {
 public:
  explicit KeptAttributes(const std::string& file_name);
  ~KeptAttributes();
  KeptAttributes(const KeptAttributes&) = delete;
  KeptAttributes& operator=(const KeptAttributes&) = delete;

 private:
  std::string path_;
  unsigned mode_ = 0;
  bool changed_ = false;
};

// A table's stream. When an open with write access is refused because the table is
// read-only, the table is made writable for the stream's life (KeptAttributes) and
// opened again: a writable table costs no look at its attributes.
class TableStream {
 public:
  TableStream(const std::string& file_name, uint16_t mode);
  txfilestream& Stream() { return *stream_; }

 private:
  std::optional<KeptAttributes> attributes_;  // first: the stream is closed before it goes
  std::optional<txfilestream> stream_;
};

// Appends zero bytes until the file is `end` bytes long, in pieces of at most 65,500.
void ExtendWithZeros(txfilestream& stream, int64_t end);

// A plain modal message with an OK button; `text` in UTF-8.
void ShowTableMessage(const std::string& text);
// The wait of the record reader after a failed open.
void TableWait(int32_t ms);
EngineTables* Engine();

// "Impossible de lire le fichier " + name, translated, in UTF-8 (ShownFileName).
std::string CannotReadText(const std::string& file_name);

}  // namespace vorn::core::tablefile
