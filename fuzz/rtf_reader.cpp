// Rich texts of pages and comments: any bytes read without fault within the limits,
// the document well formed (every picture at its mark), and what the writer makes of
// it reads back the same. Its metafiles pass their check or are refused, and where the
// widgets are built every picture is drawn as a label draws it, within the limits.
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

void CheckShape(const vorn::controls::RtfDocument& doc) {
  using namespace vorn::controls;
  Check(!doc.paragraphs.empty() && doc.paragraphs.size() <= kRtfMaxParagraphs);
  Check(doc.fonts.size() <= kRtfMaxTableEntries && doc.colors.size() <= kRtfMaxTableEntries);
  size_t characters = 0, marks = 0, picture_bytes = 0;
  for (const auto& p : doc.paragraphs) {
    for (size_t r = 0; r < p.runs.size(); ++r) {
      Check(!p.runs[r].text.empty());
      Check(r == 0 || !(p.runs[r].format == p.runs[r - 1].format));
      for (char16_t c : p.runs[r].text) {
        Check(c >= 0x20 || c == u'\t');
        if (c == kRtfPictureMark) ++marks;
      }
      characters += p.runs[r].text.size();
    }
  }
  Check(characters <= kRtfMaxCharacters);
  // Every picture stands at its mark, within the limits.
  Check(marks == doc.pictures.size() && marks <= kRtfMaxPictures);
  for (const auto& picture : doc.pictures) {
    Check(!picture.data.empty());
    picture_bytes += picture.data.size();
  }
  Check(picture_bytes <= kRtfMaxPictureBytes);
}

void CheckPictures(const vorn::controls::RtfDocument& doc) {
  using namespace vorn::controls;
#if VORN_FUZZ_PICTURES
  vorn::fuzz::EnsurePictureApp();
  int64_t budget = kMaxDocumentPicturePixels;
#endif
  for (const RtfPicture& picture : doc.pictures) {
    std::string why;
    std::optional<CheckedMetafile> checked;
    if (picture.format == RtfPictureFormat::kWindowsMetafile) {
      checked = CheckWindowsMetafile(picture.data, why);
    } else if (picture.format == RtfPictureFormat::kEnhancedMetafile) {
      checked = CheckEnhancedMetafile(picture.data, why);
    }
    if (checked) Check(checked->bytes.size() <= picture.data.size());
#if VORN_FUZZ_PICTURES
    // A small screen keeps each drawing small.
    const ShownPicture shown = PictureForDisplay(picture, 12, budget);
    Check(budget >= 0 && !shown.image.isNull());
    Check(shown.size.width() <= kMaxShownPictureSide &&
          shown.size.height() <= kMaxShownPictureSide);
#endif
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn::controls;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  RtfDocument doc = ReadRichText(bytes);
  CheckShape(doc);
  CheckPictures(doc);
  CheckShape(ReadRtf(bytes));
  if (doc.truncated) return 0;
  std::string rtf = WriteRtf(doc);
  for (char c : rtf) Check(static_cast<unsigned char>(c) < 0x80);
  RtfDocument back = ReadRtf(rtf);
  Check(!back.truncated);
  Check(back.paragraphs == doc.paragraphs);
  Check(back.fonts == doc.fonts);
  Check(back.colors == doc.colors);
  Check(back.default_font == doc.default_font);
  Check(back.pictures == doc.pictures);
  return 0;
}
