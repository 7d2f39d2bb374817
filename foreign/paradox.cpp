// Paradox tables through pxlib, loaded at the first Paradox table: with libgsf, libxml2
// and GLib's I/O libraries it would cost every start of the terminal more than all its
// own tables.
// pxlib's header declares C functions without saying so.
extern "C" {
#include <paradox.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/log.h"
#include "foreign/cursor.h"
#include "foreign/table_library.h"

namespace vorn::foreign {
namespace {

// The pxlib functions the tables use, from the loaded library.
struct PxFunctions {
  // decltype takes each pointer's type from pxlib's header without evaluating the name, so the
  // program needs no link-time reference to the library.
  decltype(&::PX_boot) boot;
  decltype(&::PX_new2) new2;
  decltype(&::PX_open_fp) open_fp;
  decltype(&::PX_close) close;
  // delete is a C++ keyword, so PX_delete goes under another name here.
  decltype(&::PX_delete) remove;
  decltype(&::PX_get_num_fields) get_num_fields;
  decltype(&::PX_get_fields) get_fields;
  decltype(&::PX_get_num_records) get_num_records;
  decltype(&::PX_retrieve_record) retrieve_record;
  decltype(&::PX_update_record) update_record;
  decltype(&::PX_insert_record) insert_record;
  decltype(&::PX_SdnToGregorian) sdn_to_gregorian;
  decltype(&::PX_GregorianToSdn) gregorian_to_sdn;
};

// Resolves the functions without booting pxlib; Px() boots it, while ParadoxLibraryProblem uses
// this as a plain load test.
std::optional<PxFunctions> LoadPxFunctions(const char* file, std::string* error) {
  return LoadTableLibrary<PxFunctions>(
      "pxlib", file, "Paradox",
      [](platform::SharedLibrary& l, PxFunctions& f) {
        // A symbol name is a plain string that the compiler cannot check against the member, so
        // the two must be kept in step by hand.
        l.Take(f.boot, "PX_boot");
        l.Take(f.new2, "PX_new2");
        l.Take(f.open_fp, "PX_open_fp");
        l.Take(f.close, "PX_close");
        l.Take(f.remove, "PX_delete");
        l.Take(f.get_num_fields, "PX_get_num_fields");
        l.Take(f.get_fields, "PX_get_fields");
        l.Take(f.get_num_records, "PX_get_num_records");
        l.Take(f.retrieve_record, "PX_retrieve_record");
        l.Take(f.update_record, "PX_update_record");
        l.Take(f.insert_record, "PX_insert_record");
        l.Take(f.sdn_to_gregorian, "PX_SdnToGregorian");
        l.Take(f.gregorian_to_sdn, "PX_GregorianToSdn");
      },
      error);
}

// Loaded and booted once; nullptr, told once to the debug log, when it cannot be.
const PxFunctions* Px() {
  // The static is initialised once, and a failed load is kept like a good one: later calls get
  // nullptr without another attempt.
  static const std::optional<PxFunctions> functions =
      LoadTelling<PxFunctions>([](std::string* error) {
        auto loaded = LoadPxFunctions(kParadoxLibrary, error);
        if (loaded) loaded->boot();
        return loaded;
      });
  return functions ? &*functions : nullptr;
}

// Within a table, which exists only once pxlib is loaded.
const PxFunctions& Api() {
  // Dereferenced unchecked, because OpenParadoxTable returns before making a ParadoxTable when
  // Px() gives nullptr.
  return *Px();
}

// Paradox dates count days from 1 January of year 1; pxlib's day numbers are Julian.
constexpr long kDayNumberOffset = 1721425;
constexpr long kMsPerMinute = 60'000;

// The engine reports nothing: pxlib's messages are dropped.
void QuietErrors(pxdoc_t*, int, const char*, void*) {}
// calloc(0) may return null, which would look like a lack of memory, so at least one byte is asked
// for.
void* Allocate(pxdoc_t*, size_t size, const char*) {
  return std::calloc(1, size == 0 ? 1 : size);
}
// realloc to size 0 may free the block and return null; one byte keeps it alive. Unlike in
// Allocate, bytes gained by growing are not zeroed.
void* Reallocate(pxdoc_t*, void* mem, size_t size, const char*) {
  return std::realloc(mem, size == 0 ? 1 : size);
}
void Free(pxdoc_t*, void* mem) {
  std::free(mem);
}

// Several pxlib types share one logical type, so the mapping cannot be reversed; ParadoxTable
// keeps the raw types as well. An unknown type gives 0, but its column stays in the list so that
// field indexes still match pxlib's.
int LogicalTypeOf(char px_type) {
  switch (px_type) {
    case pxfAlpha:
      return kText;
    case pxfDate:
      return kDate;
    case pxfShort:
      return kInt16;
    case pxfLong:
    case pxfAutoInc:
      return kInt32;
    case pxfCurrency:
    case pxfNumber:
      return kFloat;
    case pxfLogical:
      return kLogical;
    case pxfTime:
      return kTime;
    case pxfTimestamp:
      return kTimestamp;
    case pxfBCD:
      return kBcd;
    case pxfBytes:
      return kBytes;
    case pxfMemoBLOb:
    case pxfBLOb:
    case pxfFmtMemoBLOb:
    case pxfOLE:
    case pxfGraphic:
      return kBlob;
    default:
      return 0;
  }
}

// Tells which member of the value union is in use. For these types it is a pointer to a buffer;
// for the others the same bytes hold a number, which must not be freed or followed.
bool HoldsText(int px_type) {
  switch (px_type) {
    case pxfAlpha:
    case pxfBCD:
    case pxfBytes:
    case pxfMemoBLOb:
    case pxfBLOb:
    case pxfFmtMemoBLOb:
    case pxfOLE:
    case pxfGraphic:
      return true;
    default:
      return false;
  }
}

// The values of one record as pxlib hands them out; freed with it.
class Record {
 public:
  // Takes ownership of the array, the values and their buffers. The count must be the table's
  // field count; the array may be null when retrieval failed.
  Record(pxdoc_t* px, pxval_t** values, int count) : px_(px), values_(values), count_(count) {}
  ~Record() {
    if (!values_) return;
    for (int i = 0; i < count_; ++i) {
      pxval_t* v = values_[i];
      if (!v) continue;
      // The buffer goes before the value that points to it, and the array goes last because the
      // loop still reads it.
      if (HoldsText(v->type) && v->value.str.val) px_->free(px_, v->value.str.val);
      px_->free(px_, v);
    }
    px_->free(px_, static_cast<void*>(values_));
  }
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  pxval_t** Values() { return values_; }
  // Does not test the array, so callers check Values() first.
  pxval_t* operator[](int i) { return values_[i]; }

 private:
  pxdoc_t* px_;
  pxval_t** values_;
  int count_;
};

// Owns the pxlib document and its stream. fields_ and px_types_ run in parallel, indexed by
// pxlib's column number. Text is CP1252 on the caller's side and in the table's code page on
// pxlib's side.
class ParadoxTable : public TableCursor {
 public:
  ParadoxTable(pxdoc_t* px, FILE* file) : px_(px), file_(file) {
    // Texts are kept in the code page the header declares; they are converted here
    // (pxlib's own conversion is not used: it does not convert what is written).
    if (px_->px_head && px_->px_head->px_doscodepage > 0) {
      code_page_ = "CP" + std::to_string(px_->px_head->px_doscodepage);
    }
    int n = Api().get_num_fields(px_);
    pxfield_t* f = Api().get_fields(px_);
    for (int i = 0; i < n && f; ++i) {
      px_types_.push_back(static_cast<unsigned char>(f[i].px_ftype));
      fields_.push_back(
          FieldDescriptor{Recode(f[i].px_fname ? f[i].px_fname : "", code_page_, "CP1252"),
                          LogicalTypeOf(f[i].px_ftype), f[i].px_flen});
    }
  }
  ~ParadoxTable() override {
    // The document is closed and deleted before the stream it works through.
    Api().close(px_);
    Api().remove(px_);
    std::fclose(file_);
  }
  ParadoxTable(const ParadoxTable&) = delete;
  ParadoxTable& operator=(const ParadoxTable&) = delete;

  int32_t RecordCount() override { return std::max(Api().get_num_records(px_), 0); }

  EngineValue Read(int32_t record, int field) override {
    Record r(px_, Api().retrieve_record(px_, record), int(fields_.size()));
    // A failed retrieval, a missing value and a null field all give the same empty value.
    if (!r.Values() || !r[field] || r[field]->isnull) return {};
    const pxval_t& v = *r[field];
    switch (fields_[size_t(field)].type) {
      case kText:
        return EngineValue(Recode(std::string(v.value.str.val ? v.value.str.val : "",
                                              v.value.str.val ? size_t(v.value.str.len) : 0),
                                  code_page_, "CP1252"));
      case kDate: {
        int y = 0, m = 0, d = 0;
        // Day 1 becomes 1721426, the day number of 1 January of year 1.
        Api().sdn_to_gregorian(v.value.lval + kDayNumberOffset, &y, &m, &d);
        return EngineValue(EngineDate{y, m, d});
      }
      case kTime:
        // Milliseconds since midnight, with seconds dropped: 45,296,000 (12:34:56) gives 12 hours,
        // and 754 minutes % 60 gives 34.
        return EngineValue(EngineTime{int(v.value.lval / (60 * kMsPerMinute)),
                                      int(v.value.lval / kMsPerMinute % 60)});
      case kLogical:
        return EngineValue(v.value.lval != 0);
      case kInt16:
      case kInt32:
        return EngineValue(int64_t(v.value.lval));
      case kFloat:
        return EngineValue(v.value.dval);
      // Timestamps, BCD numbers, bytes and blobs come out empty even when the record holds a
      // value.
      default:
        return {};
    }
  }

  // Retrieves the whole record, replaces one value and hands all of them back, so the other fields
  // keep their contents. WriteField does not pass blank values here.
  void Write(int32_t record, int field, const EngineValue& value) override {
    Record r(px_, Api().retrieve_record(px_, record), int(fields_.size()));
    if (!r.Values()) return;
    pxval_t* v = r[field];
    if (!v) return;
    std::string text;
    // Put points the value at the buffer of `text`. pxlib's own pointer is saved and put back
    // after the update; otherwise the Record would free memory belonging to the string and leak
    // the original.
    char* kept = HoldsText(v->type) ? v->value.str.val : nullptr;
    Put(*v, value, text);
    Api().update_record(px_, r.Values(), record);
    if (HoldsText(v->type)) v->value.str.val = kept;  // freed with the record
  }

  // The values live in a local vector, not in a Record, since pxlib did not allocate them. The
  // vector has its full size before addresses are taken, so the pointers stay valid.
  void Append(int field, const EngineValue& value) override {
    std::vector<pxval_t> values(fields_.size());
    std::vector<pxval_t*> pointers;
    for (size_t i = 0; i < values.size(); ++i) {
      values[i].isnull = 1;
      values[i].type = px_types_[i];
      pointers.push_back(&values[i]);
    }
    std::string text;
    // A blank value leaves its field null too, so the new record is added with every field null.
    if (!IsBlank(value)) Put(values[size_t(field)], value, text);
    Api().insert_record(px_, pointers.data());
  }

 private:
  // The value into a pxlib value; `text` holds the bytes a text points to, in the
  // table's code page.
  void Put(pxval_t& v, const EngineValue& value, std::string& text) {
    // Callers keep blank values out, as one would clear the null mark without storing anything.
    v.isnull = 0;
    if (auto* s = std::get_if<std::string>(&value)) {
      text = Recode(*s, "CP1252", code_page_);
      // Borrowed, not copied: `text` must stay alive and unchanged until pxlib has taken the
      // record.
      v.value.str.val = text.data();
      v.value.str.len = int(text.size());
    } else if (auto* d = std::get_if<EngineDate>(&value)) {
      v.value.lval = Api().gregorian_to_sdn(d->year, d->month, d->day) - kDayNumberOffset;
    } else if (auto* t = std::get_if<EngineTime>(&value)) {
      // The reverse of Read: 12:34 is 754 minutes, stored as 45,240,000.
      v.value.lval = (long(t->hour) * 60 + t->minute) * kMsPerMinute;
    } else if (auto* b = std::get_if<bool>(&value)) {
      v.value.lval = *b ? 1 : 0;
    } else if (auto* i = std::get_if<int64_t>(&value)) {
      v.value.lval = long(*i);
    } else if (auto* f = std::get_if<double>(&value)) {
      v.value.dval = *f;
    }
  }

  pxdoc_t* px_;
  FILE* file_;
  std::string code_page_;
  std::vector<unsigned char> px_types_;  // pxlib's field types (pxf...), small codes
};

}  // namespace

// Empty when the library loads, otherwise the reason it does not. The result kept by Px() is
// neither used nor changed.
std::string ParadoxLibraryProblem(const char* file) {
  std::string error;
  return LoadPxFunctions(file, &error) ? std::string() : error;
}

std::unique_ptr<TableCursor> OpenParadoxTable(const std::string& path, bool writable) {
  const PxFunctions* api = Px();
  if (!api) return nullptr;
  // Both modes need an existing file and neither truncates it, so a wrong path fails instead of
  // creating a table.
  FILE* file = std::fopen(path.c_str(), writable ? "r+b" : "rb");
  if (!file) return nullptr;
  pxdoc_t* px = api->new2(QuietErrors, Allocate, Reallocate, Free);
  if (!px) {
    std::fclose(file);
    return nullptr;
  }
  // No ParadoxTable exists yet to clean up, so the document and the stream are released by hand.
  if (api->open_fp(px, file) < 0) {
    api->remove(px);
    std::fclose(file);
    return nullptr;
  }
  // From here the table's destructor releases both.
  return std::make_unique<ParadoxTable>(px, file);
}

}  // namespace vorn::foreign
