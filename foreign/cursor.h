#pragma once
// What the system asks of a table of the database engine, behind one small interface
// that each table format implements: its field descriptors, its record count, and
// reading and writing one field of one record. Records are numbered from 0 in the
// order a cursor walks them (deleted dBASE records are not walked). Texts cross this
// interface in Windows-1252: each format converts from and to its own code page.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorn::foreign {

// The engine's logical field types.
enum LogicalType : int {
  kText = 1,
  kDate = 2,
  kBlob = 3,
  kLogical = 4,
  kInt16 = 5,
  kInt32 = 6,
  kFloat = 7,
  kBcd = 8,
  kBytes = 9,
  kTime = 10,
  kTimestamp = 11,
  kUInt16 = 12,
  kUInt32 = 13,
  kFloat10 = 14,
};

struct FieldDescriptor {
  std::string name;  // as stored
  int type = 0;      // LogicalType, 0 for kinds without one
  int length = 0;    // declared length of text fields
};

struct EngineDate {
  int year = 0, month = 0, day = 0;
};
struct EngineTime {
  int hour = 0, minute = 0;
};
// Nothing (a blank field, a text that puts nothing), text (Windows-1252), date,
// logical, integer, floating point, time.
using EngineValue =
    std::variant<std::monostate, std::string, EngineDate, bool, int64_t, double, EngineTime>;
inline bool IsBlank(const EngineValue& v) {
  return std::holds_alternative<std::monostate>(v);
}

class TableCursor {
 public:
  virtual ~TableCursor() = default;
  const std::vector<FieldDescriptor>& Fields() const { return fields_; }
  virtual int32_t RecordCount() = 0;
  // Field `field` (0-based) of record n; blank when it is.
  virtual EngineValue Read(int32_t record, int field) = 0;
  // Replaces one field of an existing record.
  virtual void Write(int32_t record, int field, const EngineValue& value) = 0;
  // Appends a record holding only `value` in `field` (a blank record for a blank).
  virtual void Append(int field, const EngineValue& value) = 0;

 protected:
  std::vector<FieldDescriptor> fields_;
};

// Open an existing table file (UTF-8 path); nothing when it cannot be opened.
// `writable` opens it for writing too.
std::unique_ptr<TableCursor> OpenDbaseTable(const std::string& path, bool writable);
std::unique_ptr<TableCursor> OpenParadoxTable(const std::string& path, bool writable);

// shapelib is loaded at the first dBASE table; when it cannot be, no dBASE table opens
// and the reason goes to the debug log once. DbaseLibraryProblem: that reason for
// `file`, empty when it loads with every function the tables use.
inline constexpr const char* kDbaseLibrary = "libshp.so.2";
std::string DbaseLibraryProblem(const char* file);

// pxlib is loaded at the first Paradox table; when it cannot be, no Paradox table opens
// and the reason goes to the debug log once. ParadoxLibraryProblem: that reason for
// `file`, empty when it loads with every function the tables use.
inline constexpr const char* kParadoxLibrary = "libpx.so.0";
std::string ParadoxLibraryProblem(const char* file);

// Text from one code page to another (iconv names); characters the target lacks
// become "?". An empty or equal name on either side returns the text unchanged.
std::string Recode(std::string_view text, const std::string& from, const std::string& to);

// ---- the value rules

// The text a field's value gives when read; nothing for the types that are not
// converted.
std::optional<std::string> EngineValueText(const FieldDescriptor& field, const EngineValue& value);
// How many bytes of element 1 the text fills: the field's declared length + 1 for
// texts, 12 for dates, the counted text for the others.
size_t ElementBytes(const FieldDescriptor& field, std::string_view text);
// The value a text puts into a field of `type`; blank when nothing is put (an
// empty text for the numeric, date and time types, a type without a text form, a
// date that does not exist). A year of one or two digits is read in a century
// window: 0 to 49 are 2000 to 2049, 50 to 99 are 1950 to 1999.
EngineValue TextToEngineValue(int type, std::string_view text);

}  // namespace vorn::foreign
