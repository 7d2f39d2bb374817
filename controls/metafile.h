#pragma once
// Windows metafiles (\wmetafile) and enhanced metafiles (\emfblip) of rich texts,
// checked before a library reads them. The libraries that draw them (libwmflite,
// libemf2svg) trust their input, and a picture comes from a package: a metafile is
// handed on only when its header and every record lie within its bytes and agree with
// each other, it ends with its end record, it keeps within the limits below and, for an
// enhanced metafile, libuemf finds every record sound. A metafile cut short, one whose
// header or a record declares more than it holds, or one with a record that does not
// advance is refused with the reason.
//
// What passes is the metafile up to its end record; an enhanced metafile's header then
// counts the records and bytes it has, and its bounds are its frame, the rectangle a
// picture of it fills.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::controls {

// Records of one metafile; pixels of one bitmap an enhanced metafile carries.
constexpr size_t kMaxMetafileRecords = 100000;
constexpr int64_t kMaxMetafileBitmapPixels = 4096 * 4096;

struct CheckedMetafile {
  std::string bytes;          // what the library reads
  int64_t bitmap_pixels = 0;  // declared by the bitmaps of an enhanced metafile, together
  // The size the metafile gives itself (an enhanced metafile's frame, a placeable Windows
  // metafile's box), hundredths of a millimetre; 0 when it gives none.
  int32_t frame_width = 0, frame_height = 0;
  // A Windows metafile that sets its window extent: its drawing maps that window onto
  // the picture, else the drawing's own bounds.
  bool sets_window = false;
  // The window extent a Windows metafile sets first, in its logical units.
  int32_t window_width = 0, window_height = 0;
};

std::optional<CheckedMetafile> CheckWindowsMetafile(std::string_view data, std::string& why);
// libuemf is loaded for it at the first call; without it, nothing, and `why` says so.
std::optional<CheckedMetafile> CheckEnhancedMetafile(std::string_view data, std::string& why);

// A checked enhanced metafile as an SVG document `width` x `height` pixels, its frame
// filling it, through libemf2svg (loaded at the first call); nothing, with the reason,
// when the library cannot be loaded or refuses the metafile.
std::optional<std::string> EnhancedMetafileSvg(const CheckedMetafile& metafile, double width,
                                               double height, std::string& why);

// Whether the libraries of one kind of metafile are loaded (they are at the first call);
// when they cannot be, `why` says so.
bool MetafileLibrariesLoaded(bool windows, std::string& why);

// The libraries, loaded at their first use; a library that cannot be loaded is told once
// to the debug log. MetafileLibraryProblem: why `file` cannot serve as `library` (one of
// the names below), empty when it loads with every function used.
inline constexpr const char* kWindowsMetafileLibrary = "libwmflite-0.2.so.7";
inline constexpr const char* kEnhancedMetafileLibrary = "libemf2svg.so.1";
inline constexpr const char* kMetafileRecordLibrary = "libuemf.so.0";
std::string MetafileLibraryProblem(const char* library, const char* file);

}  // namespace vorn::controls
