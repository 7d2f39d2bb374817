#include "controls/metafile.h"

// libemf2svg's and libuemf's headers declare C functions; they are only read for the
// functions' types, the libraries being loaded at the first metafile.
#include <emf2svg.h>
#include <uemf_safe.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "platform/bytes.h"
#include "platform/shared_library.h"

// libwmf's headers come last: they define words as short as U8 and OPAQUE.
#include "controls/wmf_functions.h"

namespace vorn::controls {

namespace {

const uint8_t* At(std::string_view data, size_t offset) {
  return reinterpret_cast<const uint8_t*>(data.data()) + offset;
}

std::nullopt_t Refuse(std::string& why, std::string reason) {
  why = std::move(reason);
  return std::nullopt;
}

// Loads `file` for the metafiles of kind `what`, taking each function `take` names; the
// reason, saying what cannot be shown without it, when it cannot.
template <class Functions, class Take>
std::optional<Functions> LoadLibrary(const char* file, const char* what, Take take,
                                     std::string& error) {
  std::string why;
  std::optional<platform::SharedLibrary> library = platform::SharedLibrary::Open(file, &why);
  if (library) {
    Functions f{};
    take(*library, f);
    if (library->Missing().empty()) return f;
    why = "it has no " + library->Missing() + " (not the library, or too old a one)";
  }
  error = std::string(file) + " cannot be loaded, so " + what + " show a placeholder: " + why;
  return std::nullopt;
}

struct EmfFunctions {
  decltype(&::emf2svg) convert;
};

struct UemfFunctions {
  decltype(&::U_emf_record_safe) record_safe;
};

std::optional<WmfFunctions> LoadWmf(const char* file, std::string& error) {
  return LoadLibrary<WmfFunctions>(
      file, "Windows metafiles",
      [](platform::SharedLibrary& l, WmfFunctions& f) {
        l.Take(f.lite_create, "wmf_lite_create");
        l.Take(f.lite_destroy, "wmf_lite_destroy");
        l.Take(f.mem_open, "wmf_mem_open");
        l.Take(f.scan, "wmf_scan");
        l.Take(f.play, "wmf_play");
      },
      error);
}

std::optional<EmfFunctions> LoadEmf(const char* file, std::string& error) {
  return LoadLibrary<EmfFunctions>(
      file, "enhanced metafiles",
      [](platform::SharedLibrary& l, EmfFunctions& f) { l.Take(f.convert, "emf2svg"); }, error);
}

std::optional<UemfFunctions> LoadUemf(const char* file, std::string& error) {
  return LoadLibrary<UemfFunctions>(
      file, "enhanced metafiles",
      [](platform::SharedLibrary& l, UemfFunctions& f) {
        l.Take(f.record_safe, "U_emf_record_safe");
      },
      error);
}

// Each library is loaded once, at its first use, and kept for the process's life.
template <class Functions>
const Functions* Loaded(const std::optional<Functions>& functions, const std::string& error,
                        std::string& why) {
  if (functions) return &*functions;
  why = error;
  return nullptr;
}

template <class Functions>
std::optional<Functions> LoadAndTell(std::optional<Functions> (*load)(const char*, std::string&),
                                     const char* file, std::string& error) {
  std::optional<Functions> loaded = load(file, error);
  if (!loaded) core::WriteDebugLog(error);
  return loaded;
}

const UemfFunctions* UemfLibrary(std::string& why) {
  static std::string error;
  static const std::optional<UemfFunctions> functions =
      LoadAndTell(&LoadUemf, kMetafileRecordLibrary, error);
  return Loaded(functions, error, why);
}

const EmfFunctions* EmfLibrary(std::string& why) {
  static std::string error;
  static const std::optional<EmfFunctions> functions =
      LoadAndTell(&LoadEmf, kEnhancedMetafileLibrary, error);
  return Loaded(functions, error, why);
}

// Windows metafiles.
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr size_t kPlaceableSize = 22, kWmfHeaderSize = 18;
constexpr uint16_t kWmfSetWindowExt = 0x020C;

// Enhanced metafiles.
constexpr uint32_t kEmfHeader = 1, kEmfEof = 14;
constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"
constexpr size_t kEmfHeaderMinimum = 88;

// Where the bitmaps of a bitmap record are: the offsets of the offset and size of each
// bitmap's header (up to two: the source and the mask).
struct BitmapRecord {
  uint32_t type;
  uint32_t headers[2];
};
constexpr BitmapRecord kBitmapRecords[] = {
    {76, {84, 0}},    // EMR_BITBLT
    {77, {84, 0}},    // EMR_STRETCHBLT
    {78, {84, 108}},  // EMR_MASKBLT
    {79, {96, 124}},  // EMR_PLGBLT
    {80, {48, 0}},    // EMR_SETDIBITSTODEVICE
    {81, {48, 0}},    // EMR_STRETCHDIBITS
    {93, {16, 0}},    // EMR_CREATEMONOBRUSH
    {94, {16, 0}},    // EMR_CREATEDIBPATTERNBRUSHPT
    {114, {84, 0}},   // EMR_ALPHABLEND
    {116, {84, 0}},   // EMR_TRANSPARENTBLT
};

// The pixels a bitmap header within `record` declares; -1 when the header does not lie
// within the record.
int64_t DeclaredPixels(std::string_view record, uint32_t offset_at) {
  if (size_t(offset_at) + 8 > record.size()) return -1;
  const uint32_t offset = GetU32(At(record, offset_at));
  const uint32_t size = GetU32(At(record, offset_at + 4));
  if (size == 0) return 0;
  if (offset > record.size() || size > record.size() - offset || size < 12) return -1;
  const uint8_t* header = At(record, offset);
  const uint32_t header_size = GetU32(header);
  if (header_size == 12) return int64_t(GetU16(header + 4)) * GetU16(header + 6);
  if (header_size < 40 || header_size > size) return -1;
  return std::abs(int64_t(GetI32(header + 4))) * std::abs(int64_t(GetI32(header + 8)));
}

// Region records: where the size of their region data is, and where the data starts.
struct RegionRecord {
  uint32_t type;
  uint32_t size;
  uint32_t data;
};
constexpr uint32_t kEmfExtSelectClipRgn = 75, kRegionCopy = 5;
constexpr RegionRecord kRegionRecords[] = {
    {71, 24, 32},                   // EMR_FILLRGN
    {72, 24, 40},                   // EMR_FRAMERGN
    {73, 24, 28},                   // EMR_INVERTRGN
    {74, 24, 28},                   // EMR_PAINTRGN
    {kEmfExtSelectClipRgn, 8, 16},  // EMR_EXTSELECTCLIPRGN, its mode at 12
};
constexpr uint32_t kRegionHeaderSize = 32, kRegionRectSize = 16;

// Whether the region data of a region `record` of `type` lies within it: its header and
// the rectangles the header counts. libuemf reads the count before it knows the header
// is there, and lets through counts whose rectangles run past the data.
bool RegionWithin(std::string_view record, uint32_t type) {
  for (const RegionRecord& r : kRegionRecords) {
    if (r.type != type) continue;
    if (record.size() < r.data) return false;
    const uint32_t size = GetU32(At(record, r.size));
    // A selection that copies no region clears the clipping.
    if (type == kEmfExtSelectClipRgn && size == 0 && GetU32(At(record, 12)) == kRegionCopy) {
      return true;
    }
    if (size < kRegionHeaderSize || size > record.size() - r.data) return false;
    const uint64_t rects = GetU32(At(record, r.data + 8));
    return kRegionHeaderSize + rects * kRegionRectSize <= size;
  }
  return true;
}

// Where a UTF-16 text from `offset` in `bytes` ends, after its terminating zero; nothing
// when no zero comes before the end of the bytes.
std::optional<size_t> TextEnd(std::string_view bytes, size_t offset) {
  for (size_t at = offset; at <= bytes.size() && bytes.size() - at >= 2; at += 2) {
    if (GetU16(At(bytes, at)) == 0) return at + 2;
  }
  return std::nullopt;
}

// Whether the description of an enhanced metafile's header lies within `bytes`, its
// whole bytes, as libemf2svg reads it: when its offset is not 0, `count` characters
// from there or, with a count of 0, up to a zero; up to the first zero from there in any
// case; and `count` characters again, or up to a zero, after that first zero.
bool DescriptionWithin(std::string_view bytes) {
  const uint64_t count = GetU32(At(bytes, 60)), offset = GetU32(At(bytes, 64));
  if (offset == 0) return true;
  if (offset > bytes.size()) return false;
  const std::optional<size_t> first = TextEnd(bytes, offset);
  if (!first || offset + 2 * count > bytes.size()) return false;
  if (count > 0) return *first + 2 * count <= bytes.size();
  return TextEnd(bytes, *first).has_value();
}

}  // namespace

const WmfFunctions* WmfLibrary(std::string& why) {
  static std::string error;
  static const std::optional<WmfFunctions> functions =
      LoadAndTell(&LoadWmf, kWindowsMetafileLibrary, error);
  return Loaded(functions, error, why);
}

bool MetafileLibrariesLoaded(bool windows, std::string& why) {
  if (windows) return WmfLibrary(why) != nullptr;
  return UemfLibrary(why) && EmfLibrary(why);
}

std::string MetafileLibraryProblem(const char* library, const char* file) {
  std::string error;
  const std::string_view name(library);
  if (name == kWindowsMetafileLibrary) return LoadWmf(file, error) ? "" : error;
  if (name == kEnhancedMetafileLibrary) return LoadEmf(file, error) ? "" : error;
  return LoadUemf(file, error) ? "" : error;
}

std::optional<CheckedMetafile> CheckWindowsMetafile(std::string_view data, std::string& why) {
  CheckedMetafile checked;
  size_t start = 0;
  if (data.size() >= kPlaceableSize && GetU32(At(data, 0)) == kPlaceableKey) {
    // The placeable form's box, in units of which `inch` make an inch.
    const int32_t width = std::abs(GetI16(At(data, 10)) - GetI16(At(data, 6)));
    const int32_t height = std::abs(GetI16(At(data, 12)) - GetI16(At(data, 8)));
    const uint16_t inch = GetU16(At(data, 14));
    if (inch > 0) {
      checked.frame_width = int32_t(int64_t(width) * 2540 / inch);
      checked.frame_height = int32_t(int64_t(height) * 2540 / inch);
    }
    start = kPlaceableSize;
  }
  if (data.size() - start < kWmfHeaderSize) return Refuse(why, "the header is cut short");
  const uint8_t* header = At(data, start);
  const uint16_t type = GetU16(header), header_words = GetU16(header + 2);
  const uint16_t version = GetU16(header + 4);
  const uint64_t declared_bytes = uint64_t(GetU32(header + 6)) * 2;
  const uint64_t max_record_bytes = uint64_t(GetU32(header + 12)) * 2;
  if ((type != 1 && type != 2) || header_words != 9 || (version != 0x0100 && version != 0x0300)) {
    return Refuse(why, "it has no Windows metafile header");
  }
  const size_t available = data.size() - start;
  if (declared_bytes > available) {
    return Refuse(why, "its header declares " + std::to_string(declared_bytes) +
                           " bytes, and it has " + std::to_string(available));
  }
  if (max_record_bytes > available) {
    return Refuse(why, "its header declares a record larger than the metafile");
  }
  size_t at = start + kWmfHeaderSize;
  for (size_t records = 0;; ++records) {
    if (records >= kMaxMetafileRecords) {
      return Refuse(why, "it has more than " + std::to_string(kMaxMetafileRecords) + " records");
    }
    if (data.size() - at < 6) return Refuse(why, "it is cut short before its end record");
    const uint64_t size = uint64_t(GetU32(At(data, at))) * 2;
    const uint16_t function = GetU16(At(data, at + 4));
    if (size < 6) {
      return Refuse(
          why, "a record at byte " + std::to_string(at) + " has a size of " + std::to_string(size));
    }
    if (size > data.size() - at) {
      return Refuse(why, "a record at byte " + std::to_string(at) + " runs past its end");
    }
    if (size > max_record_bytes) {
      return Refuse(why,
                    "a record at byte " + std::to_string(at) + " is larger than its header allows");
    }
    if (function == 0) {
      if (size != 6) return Refuse(why, "its end record has a size");
      at += size;
      break;
    }
    if (function == kWmfSetWindowExt && size >= 10 && !checked.sets_window) {
      checked.sets_window = true;
      checked.window_height = GetI16(At(data, at + 6));
      checked.window_width = GetI16(At(data, at + 8));
    }
    at += size;
  }
  checked.bytes = std::string(data.substr(0, at));
  return checked;
}

std::optional<CheckedMetafile> CheckEnhancedMetafile(std::string_view data, std::string& why) {
  if (data.size() < kEmfHeaderMinimum || GetU32(At(data, 0)) != kEmfHeader ||
      GetU32(At(data, 40)) != kEmfSignature) {
    return Refuse(why, "it has no enhanced metafile header");
  }
  const UemfFunctions* uemf = UemfLibrary(why);
  if (!uemf) return std::nullopt;
  const uint32_t declared_bytes = GetU32(At(data, 48));
  if (declared_bytes > data.size()) {
    return Refuse(why, "its header declares " + std::to_string(declared_bytes) +
                           " bytes, and it has " + std::to_string(data.size()));
  }
  CheckedMetafile checked;
  size_t at = 0, records = 0;
  for (;; ++records) {
    if (records >= kMaxMetafileRecords) {
      return Refuse(why, "it has more than " + std::to_string(kMaxMetafileRecords) + " records");
    }
    if (data.size() - at < 8) return Refuse(why, "it is cut short before its end record");
    const uint32_t type = GetU32(At(data, at)), size = GetU32(At(data, at + 4));
    const std::string place = "a record at byte " + std::to_string(at);
    if (size < 8 || size % 4 != 0)
      return Refuse(why, place + " has a size of " + std::to_string(size));
    if (size > data.size() - at) return Refuse(why, place + " runs past its end");
    if ((records == 0) != (type == kEmfHeader) || (records == 0 && size < kEmfHeaderMinimum)) {
      return Refuse(why, place + " is out of place");
    }
    const std::string_view record = data.substr(at, size);
    if (!RegionWithin(record, type)) return Refuse(why, place + " has a region outside it");
    // The record is copied to aligned memory: the checks read its fields in place.
    const std::string aligned(record);
    if (!uemf->record_safe(aligned.data())) return Refuse(why, place + " is not sound");
    for (const BitmapRecord& b : kBitmapRecords) {
      if (b.type != type) continue;
      for (uint32_t header : b.headers) {
        if (header == 0) continue;
        const int64_t pixels = DeclaredPixels(record, header);
        if (pixels < 0) return Refuse(why, place + " has a bitmap outside it");
        if (pixels > kMaxMetafileBitmapPixels) {
          return Refuse(why, place + " has a bitmap of " + std::to_string(pixels) + " pixels");
        }
        checked.bitmap_pixels += pixels;
      }
    }
    at += size;
    if (type == kEmfEof) break;
  }
  checked.bytes = std::string(data.substr(0, at));
  if (!DescriptionWithin(checked.bytes)) {
    return Refuse(why, "its header's description runs past its end");
  }
  uint8_t* header = reinterpret_cast<uint8_t*>(checked.bytes.data());
  PutU32(header + 48, uint32_t(at));
  PutU32(header + 52, uint32_t(records + 1));
  // The frame, hundredths of a millimetre, inclusive; the reference device in pixels and
  // millimetres.
  const int32_t frame[4] = {GetI32(header + 24), GetI32(header + 28), GetI32(header + 32),
                            GetI32(header + 36)};
  checked.frame_width =
      int32_t(std::min<int64_t>(INT32_MAX, std::abs(int64_t(frame[2]) - frame[0])));
  checked.frame_height =
      int32_t(std::min<int64_t>(INT32_MAX, std::abs(int64_t(frame[3]) - frame[1])));
  const int32_t device[2] = {GetI32(header + 72), GetI32(header + 76)};
  const int32_t millimetres[2] = {GetI32(header + 80), GetI32(header + 84)};
  if (device[0] > 0 && device[1] > 0 && millimetres[0] > 0 && millimetres[1] > 0) {
    for (int i = 0; i < 4; ++i) {
      const double scale = double(device[i % 2]) / (millimetres[i % 2] * 100.0);
      PutI32(header + 8 + size_t(4) * size_t(i),
             int32_t(std::clamp(std::lround(frame[i] * scale), long(INT32_MIN), long(INT32_MAX))));
    }
  }
  return checked;
}

namespace {

constexpr uint32_t kEmfSetWindowExtEx = 9, kEmfSetViewportExtEx = 11, kEmfSetMapMode = 17;
constexpr uint32_t kIsotropic = 7, kAnisotropic = 8;

// A device context starts with window and viewport extents of 1 x 1, which the isotropic
// and anisotropic mapping modes keep until the metafile sets its own; libemf2svg starts
// them at 0 x 0 and divides by them. A checked metafile that selects one of these modes
// gets both extents set to 1 x 1 right after its header, as a device context has them.
std::string WithUnitExtents(std::string bytes) {
  bool scaled = false;
  for (size_t at = 0; bytes.size() - at >= 12;) {
    const uint32_t type = GetU32(At(bytes, at)), size = GetU32(At(bytes, at + 4));
    if (size < 8 || size > bytes.size() - at || type == kEmfEof) break;
    if (type == kEmfSetMapMode) {
      const uint32_t mode = GetU32(At(bytes, at + 8));
      scaled |= mode == kIsotropic || mode == kAnisotropic;
    }
    at += size;
  }
  if (!scaled) return bytes;
  std::string extents(32, '\0');
  for (size_t k = 0; k < 2; ++k) {
    auto* record = reinterpret_cast<uint8_t*>(extents.data()) + 16 * k;
    PutU32(record, k == 0 ? kEmfSetWindowExtEx : kEmfSetViewportExtEx);
    PutU32(record + 4, 16);
    PutU32(record + 8, 1);
    PutU32(record + 12, 1);
  }
  bytes.insert(GetU32(At(bytes, 4)), extents);
  auto* header = reinterpret_cast<uint8_t*>(bytes.data());
  PutU32(header + 48, GetU32(header + 48) + 32);
  PutU32(header + 52, GetU32(header + 52) + 2);
  return bytes;
}

bool IsNameCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == ':' || c == '_';
}

// Whether an attribute of the SVG's elements holds "nan" or "inf" where a number
// belongs: a coordinate libemf2svg divided by zero, drawn as nothing. Texts and font
// names are not looked at.
bool HasNonNumbers(std::string_view svg) {
  auto not_a_number = [](std::string_view value) {
    for (size_t at = 0; at + 3 <= value.size(); ++at) {
      const std::string_view word = value.substr(at, 3);
      if (!(word == "nan" || word == "inf" || word == "NAN" || word == "INF")) continue;
      const bool starts = at == 0 || !std::isalpha(static_cast<unsigned char>(value[at - 1]));
      if (starts) return true;
    }
    return false;
  };
  for (size_t at = svg.find('<'); at != std::string_view::npos; at = svg.find('<', at)) {
    if (svg.substr(at, 9) == "<![CDATA[") {
      at = svg.find("]]>", at);
      continue;
    }
    const size_t end = svg.find('>', at);
    if (end == std::string_view::npos) break;
    const std::string_view tag = svg.substr(at, end - at);
    for (size_t quote = tag.find('"'); quote != std::string_view::npos;) {
      const size_t close = tag.find('"', quote + 1);
      if (close == std::string_view::npos) break;
      size_t name_end = quote;
      while (name_end > 0 && (tag[name_end - 1] == '=' || tag[name_end - 1] == ' ')) --name_end;
      size_t name_start = name_end;
      while (name_start > 0 && IsNameCharacter(tag[name_start - 1])) --name_start;
      const std::string_view name = tag.substr(name_start, name_end - name_start);
      if (name != "font-family" && not_a_number(tag.substr(quote + 1, close - quote - 1))) {
        return true;
      }
      quote = tag.find('"', close + 1);
    }
    at = end;
  }
  return false;
}

}  // namespace

std::optional<std::string> EnhancedMetafileSvg(const CheckedMetafile& metafile, double width,
                                               double height, std::string& why) {
  const EmfFunctions* emf = EmfLibrary(why);
  if (!emf) return std::nullopt;
  std::string bytes = WithUnitExtents(metafile.bytes);
  char name_space[] = "";
  generatorOptions options{};
  options.nameSpace = name_space;
  options.verbose = false;
  options.emfplus = false;  // the plain records every such file also carries
  options.svgDelimiter = true;
  options.imgWidth = width;
  options.imgHeight = height;
  char* out = nullptr;
  size_t length = 0;
  const int ok = emf->convert(bytes.data(), bytes.size(), &out, &length, &options);
  std::string svg = out ? std::string(out, length) : std::string();
  std::free(out);
  if (!ok || svg.empty()) return Refuse(why, "libemf2svg cannot read it");
  if (HasNonNumbers(svg)) return Refuse(why, "libemf2svg cannot place its drawing");
  return svg;
}

}  // namespace vorn::controls
