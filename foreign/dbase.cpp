// dBASE tables through shapelib, loaded at the first dBASE table: bound with the program,
// it would cost every start of the terminal, and few sessions have such tables.
#include <locale.h>
#include <shapefil.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>

#include "core/log.h"
#include "foreign/cursor.h"
#include "foreign/table_library.h"
#include "platform/cp1252.h"
#include "platform/text.h"
#include "platform/unicode.h"

namespace vorn::foreign {
namespace {

// The shapelib functions the tables use, from the loaded library.
struct ShpFunctions {
  decltype(&::DBFClose) Close;
  decltype(&::DBFGetCodePage) GetCodePage;
  decltype(&::DBFGetFieldCount) GetFieldCount;
  decltype(&::DBFGetFieldInfo) GetFieldInfo;
  decltype(&::DBFGetNativeFieldType) GetNativeFieldType;
  decltype(&::DBFGetRecordCount) GetRecordCount;
  decltype(&::DBFIsAttributeNULL) IsAttributeNULL;
  decltype(&::DBFIsRecordDeleted) IsRecordDeleted;
  decltype(&::DBFOpen) Open;
  decltype(&::DBFReadDoubleAttribute) ReadDoubleAttribute;
  decltype(&::DBFReadStringAttribute) ReadStringAttribute;
  decltype(&::DBFReadTuple) ReadTuple;
  decltype(&::DBFWriteAttributeDirectly) WriteAttributeDirectly;
  decltype(&::DBFWriteDoubleAttribute) WriteDoubleAttribute;
  decltype(&::DBFWriteIntegerAttribute) WriteIntegerAttribute;
  decltype(&::DBFWriteLogicalAttribute) WriteLogicalAttribute;
  decltype(&::DBFWriteNULLAttribute) WriteNULLAttribute;
  decltype(&::DBFWriteStringAttribute) WriteStringAttribute;
};

std::optional<ShpFunctions> LoadShpFunctions(const char* file, std::string* error) {
  return LoadTableLibrary<ShpFunctions>(
      "shapelib", file, "dBASE",
      [](platform::SharedLibrary& l, ShpFunctions& f) {
        l.Take(f.Close, "DBFClose");
        l.Take(f.GetCodePage, "DBFGetCodePage");
        l.Take(f.GetFieldCount, "DBFGetFieldCount");
        l.Take(f.GetFieldInfo, "DBFGetFieldInfo");
        l.Take(f.GetNativeFieldType, "DBFGetNativeFieldType");
        l.Take(f.GetRecordCount, "DBFGetRecordCount");
        l.Take(f.IsAttributeNULL, "DBFIsAttributeNULL");
        l.Take(f.IsRecordDeleted, "DBFIsRecordDeleted");
        l.Take(f.Open, "DBFOpen");
        l.Take(f.ReadDoubleAttribute, "DBFReadDoubleAttribute");
        l.Take(f.ReadStringAttribute, "DBFReadStringAttribute");
        l.Take(f.ReadTuple, "DBFReadTuple");
        l.Take(f.WriteAttributeDirectly, "DBFWriteAttributeDirectly");
        l.Take(f.WriteDoubleAttribute, "DBFWriteDoubleAttribute");
        l.Take(f.WriteIntegerAttribute, "DBFWriteIntegerAttribute");
        l.Take(f.WriteLogicalAttribute, "DBFWriteLogicalAttribute");
        l.Take(f.WriteNULLAttribute, "DBFWriteNULLAttribute");
        l.Take(f.WriteStringAttribute, "DBFWriteStringAttribute");
      },
      error);
}

// Loaded once; nullptr, told once to the debug log, when it cannot be.
const ShpFunctions* LoadedShp() {
  static const std::optional<ShpFunctions> functions = LoadTelling<ShpFunctions>(
      [](std::string* error) { return LoadShpFunctions(kDbaseLibrary, error); });
  return functions ? &*functions : nullptr;
}

// Within a table, which exists only once shapelib is loaded.
const ShpFunctions& Shp() {
  return *LoadedShp();
}

// shapelib reads and writes numbers with atof and snprintf, which follow LC_NUMERIC
// (a comma on many desktops once Qt has set the locale): its number calls run in the
// C locale, for this thread only.
class CNumbers {
 public:
  CNumbers() : saved_(uselocale(Locale())) {}
  ~CNumbers() { uselocale(saved_); }
  CNumbers(const CNumbers&) = delete;
  CNumbers& operator=(const CNumbers&) = delete;

 private:
  static locale_t Locale() {
    static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
    return c;
  }
  locale_t saved_;
};

// The iconv name of the code page a ".cpg" file names, as the programs that write one
// spell it: "UTF-8", "UTF8" or "65001"; "1252", "ANSI 1252", "CP850", "OEM 850",
// "Windows-1251", "IBM437" (the Windows and DOS code pages); "88591", "8859_1",
// "ISO-8859-1"; any other name as iconv knows it.
std::string CodePageNamed(std::string_view cpg) {
  if (cpg.substr(0, platform::kUtf8ByteOrderMark.size()) == platform::kUtf8ByteOrderMark) {
    cpg.remove_prefix(platform::kUtf8ByteOrderMark.size());
  }
  std::string name =
      platform::AsciiUpperCase(platform::Trim(cpg, platform::Blanks::kSpacesAndTabs));
  if (name == "UTF-8" || name == "UTF8" || name == "65001" || name == "CP65001") return "UTF-8";
  if (const size_t iso = name.find("8859"); iso != std::string::npos) {
    std::string part = name.substr(iso + 4);
    if (!part.empty() && (part[0] == '-' || part[0] == '_')) part.erase(0, 1);
    return "ISO-8859-" + part;
  }
  for (std::string_view prefix : {"ANSI ", "OEM ", "WINDOWS-", "CP", "IBM", "DOS", ""}) {
    if (name.rfind(prefix, 0) != 0) continue;
    std::string_view number = std::string_view(name).substr(prefix.size());
    number = platform::Trim(number);
    if (!number.empty() && number.find_first_not_of("0123456789") == std::string_view::npos) {
      return "CP" + std::string(number);
    }
  }
  return name;
}

// The code page a dBASE table declares in its language driver byte (shapelib gives it
// as "LDID/n"), or in a ".cpg" file beside it.
std::string CodePageOf(const char* declared) {
  if (!declared || !*declared) return {};
  std::string_view cp(declared);
  if (cp.substr(0, 5) == "LDID/") {
    int ldid = 0;
    std::from_chars(cp.data() + 5, cp.data() + cp.size(), ldid);
    struct Driver {
      int ldid;
      const char* code_page;
    };
    static const Driver kDrivers[] = {
        {0x01, "CP437"},  {0x02, "CP850"},  {0x03, "CP1252"}, {0x08, "CP865"},  {0x09, "CP437"},
        {0x0A, "CP850"},  {0x0B, "CP437"},  {0x0D, "CP437"},  {0x0E, "CP850"},  {0x0F, "CP437"},
        {0x10, "CP850"},  {0x11, "CP437"},  {0x12, "CP850"},  {0x14, "CP850"},  {0x15, "CP437"},
        {0x16, "CP850"},  {0x17, "CP865"},  {0x18, "CP437"},  {0x19, "CP437"},  {0x1A, "CP850"},
        {0x1B, "CP437"},  {0x1C, "CP863"},  {0x1D, "CP850"},  {0x1F, "CP852"},  {0x22, "CP852"},
        {0x23, "CP852"},  {0x24, "CP860"},  {0x25, "CP850"},  {0x26, "CP866"},  {0x37, "CP850"},
        {0x40, "CP852"},  {0x57, "CP1252"}, {0x58, "CP1252"}, {0x59, "CP1252"}, {0x64, "CP852"},
        {0x65, "CP866"},  {0x66, "CP865"},  {0x67, "CP861"},  {0x6A, "CP737"},  {0x6B, "CP857"},
        {0xC8, "CP1250"}, {0xC9, "CP1251"}, {0xCA, "CP1254"}, {0xCB, "CP1253"}, {0xCC, "CP1257"},
    };
    for (const Driver& d : kDrivers) {
      if (d.ldid == ldid) return d.code_page;
    }
    return {};  // none declared: the bytes are taken as they are
  }
  return CodePageNamed(cp);
}

// The table formats shapelib reads: dBASE III to 5 (the low three bits of the version
// byte 3, with or without a memo) and the FoxPro tables. dBASE 7 describes its fields
// in 48 bytes, not 32, and dBASE II has another header altogether: read as the others,
// they give fields that are not there.
std::optional<std::string> UnknownLevel(uint8_t version) {
  if ((version & 0x07) == 3) return std::nullopt;
  for (uint8_t fox : {0x30, 0x31, 0x32, 0xF5, 0xFB}) {
    if (version == fox) return std::nullopt;
  }
  char byte[8];
  std::snprintf(byte, sizeof byte, "0x%02X", version);
  if ((version & 0x07) == 4) return std::string("dBASE level 7 (version byte ") + byte + ")";
  if (version == 0x02) return std::string("dBASE II (version byte ") + byte + ")";
  return std::string("an unknown level (version byte ") + byte + ")";
}

int LogicalTypeOf(char native, int width, int decimals) {
  switch (native) {
    case 'C':
      return kText;
    case 'D':
      return kDate;
    case 'L':
      return kLogical;
    case 'N':
    case 'F':
      return decimals == 0 && width <= 9 ? kInt32 : kFloat;
    case 'M':
      return kBlob;
    default:
      return 0;
  }
}

class DbaseTable : public TableCursor {
 public:
  // `declared`: the code page the table names, as shapelib gives it; none for a table
  // that names none.
  DbaseTable(DBFHandle h, const char* declared)
      : h_(h), code_page_(CodePageOf(declared)), undeclared_(!declared || !*declared) {
    if (code_page_ == kUtf8) {
      code_page_.clear();
      utf8_ = true;
    }
    int offset = 1;  // after the deletion flag
    for (int i = 0; i < Shp().GetFieldCount(h_); ++i) {
      char name[XBASE_FLDNAME_LEN_READ + 1] = {};
      int width = 0, decimals = 0;
      Shp().GetFieldInfo(h_, i, name, &width, &decimals);
      fields_.push_back(FieldDescriptor{
          Text(name), LogicalTypeOf(Shp().GetNativeFieldType(h_, i), width, decimals), width});
      field_offsets_.push_back(offset);
      offset += width;
    }
    for (int r = 0; r < Shp().GetRecordCount(h_); ++r) {
      if (!Shp().IsRecordDeleted(h_, r)) rows_.push_back(r);
    }
  }
  ~DbaseTable() override { Shp().Close(h_); }
  DbaseTable(const DbaseTable&) = delete;
  DbaseTable& operator=(const DbaseTable&) = delete;

  int32_t RecordCount() override { return int32_t(rows_.size()); }

  EngineValue Read(int32_t record, int field) override {
    int row = rows_.at(size_t(record));
    if (Shp().IsAttributeNULL(h_, row, field)) return {};
    const char* raw = Shp().ReadStringAttribute(h_, row, field);
    std::string_view s = raw ? raw : "";
    switch (fields_[size_t(field)].type) {
      case kText:
        return EngineValue(Text(StoredText(row, field)));
      case kDate: {
        int y = 0, m = 0, d = 0;
        // NOLINTNEXTLINE(bugprone-unchecked-string-to-number-conversion): 4 and 2 digits
        if (s.size() != 8 || std::sscanf(raw, "%4d%2d%2d", &y, &m, &d) != 3) return {};
        return EngineValue(EngineDate{y, m, d});
      }
      case kLogical:
        return EngineValue(!s.empty() && std::strchr("TtYy", s[0]) != nullptr);
      case kInt32: {
        int64_t v = 0;
        size_t b = s.find_first_not_of(' ');
        if (b == std::string_view::npos) return {};
        std::from_chars(s.data() + b, s.data() + s.size(), v);
        return EngineValue(v);
      }
      case kFloat: {
        CNumbers c_numbers;
        return EngineValue(Shp().ReadDoubleAttribute(h_, row, field));
      }
      default:
        return {};
    }
  }

  void Write(int32_t record, int field, const EngineValue& value) override {
    Put(rows_.at(size_t(record)), field, value);
  }

  void Append(int field, const EngineValue& value) override {
    int row = Shp().GetRecordCount(h_);
    if (!IsBlank(value)) {
      Put(row, field, value);
    } else {
      Shp().WriteNULLAttribute(h_, row, field);
    }
    rows_.push_back(row);
  }

 private:
  void Put(int row, int field, const EngineValue& value) {
    if (auto* s = std::get_if<std::string>(&value)) {
      // Written in the encoding the table is read in: a file of one encoding only.
      std::string stored;
      if (WritesUtf8()) {
        stored = platform::Cp1252ToUtf8(*s);
        // Cut at a whole character where the field ends, not inside one.
        const size_t width = size_t(std::max(fields_[size_t(field)].length, 0));
        if (stored.size() > width) {
          size_t end = width;
          while (end > 0 && (uint8_t(stored[end]) & 0xC0) == 0x80) --end;
          stored.resize(end);
        }
      } else {
        stored = Recode(*s, "CP1252", code_page_);
      }
      Shp().WriteStringAttribute(h_, row, field, stored.c_str());
    } else if (auto* d = std::get_if<EngineDate>(&value)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%04d%02d%02d", d->year % 10000, d->month, d->day);
      // shapelib formats a date field as a number: its 8 characters go in as they are.
      Shp().WriteAttributeDirectly(h_, row, field, buf);
    } else if (auto* b = std::get_if<bool>(&value)) {
      Shp().WriteLogicalAttribute(h_, row, field, *b ? 'T' : 'F');
    } else if (auto* i = std::get_if<int64_t>(&value)) {
      Shp().WriteIntegerAttribute(h_, row, field, int(*i));
    } else if (auto* f = std::get_if<double>(&value)) {
      CNumbers c_numbers;
      Shp().WriteDoubleAttribute(h_, row, field, *f);
    }
  }

  // A text field as stored, without the blanks that pad it at the end: its leading
  // blanks are part of the value (a right-justified code "    7"), which shapelib's own
  // reading trims away. A NUL ends it, as it ends shapelib's.
  std::string_view StoredText(int row, int field) {
    const char* record = Shp().ReadTuple(h_, row);
    const int offset = field_offsets_[size_t(field)], width = fields_[size_t(field)].length;
    if (!record || width < 0 || offset + width > h_->nRecordLength) return {};
    std::string_view text(record + offset, size_t(width));
    text = text.substr(0, text.find('\0'));
    return platform::TrimRight(text);
  }

  // A text of the table in 1252. A table that names no code page (LibreOffice writes
  // none on a UTF-8 desktop) has its texts taken as UTF-8 where they read as UTF-8
  // beyond ASCII, else as they are.
  std::string Text(std::string_view stored) const {
    if (platform::IsAscii(stored)) return std::string(stored);
    if (utf8_ || (undeclared_ && platform::IsValidUtf8(stored))) {
      return platform::Utf8ToCp1252(platform::ComposedUtf8(stored));
    }
    return Recode(stored, code_page_, "CP1252");
  }

  // Whether texts are written in UTF-8: the table says so, or it names no code page and
  // its first text beyond ASCII (field names first, then the records) is UTF-8. A table
  // that names none and holds only ASCII is written in 1252, the engine's own.
  bool WritesUtf8() {
    if (utf8_ || !undeclared_) return utf8_;
    if (!undeclared_utf8_) {
      undeclared_utf8_ = false;
      auto decide = [&](std::string_view text) {
        if (platform::IsAscii(text)) return false;
        undeclared_utf8_ = platform::IsValidUtf8(text);
        return true;
      };
      bool decided = false;
      for (int f = 0; f < Shp().GetFieldCount(h_) && !decided; ++f) {
        char name[XBASE_FLDNAME_LEN_READ + 1] = {};
        Shp().GetFieldInfo(h_, f, name, nullptr, nullptr);
        decided = decide(name);
      }
      for (int row : rows_) {
        for (size_t f = 0; f < fields_.size() && !decided; ++f) {
          if (fields_[f].type == kText) decided = decide(StoredText(row, int(f)));
        }
        if (decided) break;
      }
    }
    return undeclared_utf8_.value_or(false);
  }

  static constexpr const char* kUtf8 = "UTF-8";
  DBFHandle h_;
  std::string code_page_;  // iconv's name; empty for 1252 and for UTF-8
  bool undeclared_;
  bool utf8_ = false;  // the table says its texts are UTF-8
  std::optional<bool> undeclared_utf8_;
  std::vector<int> field_offsets_;  // in the record, by field
  std::vector<int> rows_;           // the records a cursor walks: those not deleted
};

}  // namespace

std::string DbaseLibraryProblem(const char* file) {
  std::string error;
  return LoadShpFunctions(file, &error) ? std::string() : error;
}

std::unique_ptr<TableCursor> OpenDbaseTable(const std::string& path, bool writable) {
  if (!LoadedShp()) return nullptr;
  DBFHandle h = Shp().Open(path.c_str(), writable ? "rb+" : "rb");
  if (!h) return nullptr;
  uint8_t version = 0;
  if (h->sHooks.FSeek(h->fp, 0, SEEK_SET) != 0 || h->sHooks.FRead(&version, 1, 1, h->fp) != 1) {
    Shp().Close(h);
    return nullptr;
  }
  if (auto level = UnknownLevel(version)) {
    Shp().Close(h);
    core::ReportEventLog("The dBASE table " + platform::Utf8ToCp1252(path) + " is of " + *level +
                         ", which the terminal does not read: save it as dBASE III or IV");
    return nullptr;
  }
  // The records the header claims must be in the file: a damaged count would have the
  // table walk (and a cursor keep) records that are not there.
  const int64_t claimed = Shp().GetRecordCount(h);
  int64_t length = -1;
  if (h->sHooks.FSeek(h->fp, 0, SEEK_END) == 0) length = int64_t(h->sHooks.FTell(h->fp));
  const int64_t room = length - int64_t(h->nHeaderLength);
  const int64_t record_length = h->nRecordLength;
  if (claimed < 0 || length < 0 ||
      (claimed > 0 && (record_length <= 0 || room < 0 || claimed > room / record_length))) {
    Shp().Close(h);
    const int64_t held = record_length > 0 && room > 0 ? room / record_length : 0;
    core::ReportEventLog("The dBASE table " + platform::Utf8ToCp1252(path) +
                         " is damaged: its header claims " + std::to_string(claimed) +
                         " records, and the file holds " + std::to_string(held));
    return nullptr;
  }
  return std::make_unique<DbaseTable>(h, Shp().GetCodePage(h));
}

}  // namespace vorn::foreign
