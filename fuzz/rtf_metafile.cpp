// Metafile pictures of a page's rich text: the input is a metafile's bytes, given to
// the rich-text reader as a label receives it, once as an enhanced metafile and once as
// a Windows metafile, in hexadecimal. What passes the check goes to the libraries: an
// enhanced metafile to libemf2svg, and where the widgets are built every picture is
// drawn as a label draws it, within the limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "controls/metafile.h"
#include "controls/rtf_document.h"
#if VORN_FUZZ_PICTURES
#include "controls/qt/rtf_picture.h"
#include "picture_app.h"
#endif

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// A rich text with the bytes as a picture of each kind.
std::string RichText(std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2 + bytes.size() / 32);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
    if (i % 32 == 31) hex += '\n';
  }
  return "{\\rtf1\\ansi a{\\pict\\emfblip\\picw2000\\pich1000 " + hex +
         "}b{\\pict\\wmetafile8\\picw2000\\pich1000 " + hex + "}c\\par}";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn::controls;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const RtfDocument doc = ReadRichText(RichText(bytes));
#if VORN_FUZZ_PICTURES
  vorn::fuzz::EnsurePictureApp();
  int64_t budget = kMaxDocumentPicturePixels;
#endif
  for (const RtfPicture& picture : doc.pictures) {
    Check(picture.data == bytes || 2 * bytes.size() > kRtfMaxPictureBytes);
    std::string why;
    if (picture.format == RtfPictureFormat::kEnhancedMetafile) {
      const std::optional<CheckedMetafile> checked = CheckEnhancedMetafile(picture.data, why);
      if (checked) {
        Check(checked->bytes.size() <= picture.data.size());
        (void)EnhancedMetafileSvg(*checked, 48, 24, why);
      }
    } else if (picture.format == RtfPictureFormat::kWindowsMetafile) {
      const std::optional<CheckedMetafile> checked = CheckWindowsMetafile(picture.data, why);
      if (checked) Check(checked->bytes.size() <= picture.data.size());
    }
#if VORN_FUZZ_PICTURES
    // A small screen keeps each drawing small.
    const ShownPicture shown = PictureForDisplay(picture, 12, budget);
    Check(budget >= 0 && !shown.image.isNull());
#endif
  }
  return 0;
}
