#pragma once
// What a section asks of the page view when a part of its page is another section's to
// build: the window hands each request to the section that builds that part, so that no
// section calls or includes another.
//
//   canvas.Requests().AddTextInput(args);   // a rank edit of a ranking
#include <cstdint>
#include <optional>
#include <string>

#include "core/page_codes.h"

class QLineEdit;
class QWidget;

namespace vorn::controls {
class testsc;
}  // namespace vorn::controls

namespace vorn::mainform {

// Where a text input goes and what it takes: grid column and row, the characters per
// line and the lines, its kind (a comment is a rich-text label); the Tag's kind, index and
// sub.
struct TextInputArgs {
  int32_t column = 0, row = 0, max_length = 0, lines = 0;
  core::TextInputKind text_kind = core::TextInputKind::kSingleByte;
  bool numeric = false, no_keyboard = true;
  int32_t password = 0;
  std::u16string initial;
  int32_t kind = 0, index = 0, sub = 0, width = 0;
};

// Where a scale goes (grid column and row, length in cells), its Tag's kind, index and
// sub, its type and look, and the answer bytes it shows and writes.
struct ScaleArgs {
  int32_t column = 0, row = 0, length = 0, value = 0;
  int32_t kind = 0, index = 0, sub = 0, design_info = 0;
  core::ScaleTypeCode scale_type{};
  int32_t category_count = 0, category_spacing = 0, anchor_inset = 0;
  uint8_t* answer = nullptr;
  uint8_t* high = nullptr;
  int32_t product = 0, attribute = 0, reference = 0, start = 0;
  int32_t short_ticks = 0, ticks = 0, number_place = 0, first_number = 0, last_number = 0;
  std::u16string upper, lower, attribute_caption;
  int32_t feedback_mode = 0, feedback_place = 0;
  std::string zones;
  int32_t feedback_round = 0, feedback_item = 0;
  QWidget* container = nullptr;
};

class SectionRequests {
 public:
  virtual ~SectionRequests() = default;
  // A text input on the page (rank edits, the identification edit).
  virtual QWidget* AddTextInput(const TextInputArgs& args) = 0;
  // A scale on the page (or in args.container); a number scale (type 4) gives nullptr.
  virtual controls::testsc* AddScale(const ScaleArgs& args) = 0;
  // Tab sheets for a hierarchy: of question `question` of check-all-that-apply block
  // `block`, of the attribute list for `product`, of the intensity section.
  virtual void BuildBlockSheets(int32_t block, int32_t question) = 0;
  virtual void BuildListSheets(int32_t product) = 0;
  virtual void BuildIntensitySheets() = 0;
  // A product of the intensity section on this page: its code placed above its list and
  // the row its list starts at; nothing on another page.
  virtual std::optional<int32_t> PlaceIntensityProduct(int32_t product) = 0;
  // The text of the identification edit changed.
  virtual void IdentificationChanged(QLineEdit* edit) = 0;
};

}  // namespace vorn::mainform
