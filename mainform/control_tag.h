#pragma once
// The Tag every control of a page carries: kind x $10000 + index x 256 + sub, with the
// kind the AnswerKind of the table below. The Tag is the only link between a control and
// the page element it answers: the answer handlers decode it, FindControlByTag finds
// controls by it and the page clearing frees every control whose Tag is not 0. Tag 1
// marks a page control that answers nothing; Tag 0 the form's own components.
//
// Ranking items carry $500000 more: ranking x $10000 + sample x 256 + rank once the
// offset is taken off (their plain kind reads as 80 + ranking).
#include <cstdint>

namespace vorn::mainform {

// AnswerKind values (the control each kind names is the one the page builder makes).
enum AnswerKind : int32_t {
  kKindText = 0,                 // page texts, product codes, symbol labels
  kKindScaleItem = 1,            // scaleitem k
  kKindChooseSamples = 2,        // choose-between-samples box: index test, sub sample
  kKindRankEdit = 3,             // rank edit: index ranking, sub rank number
  kKindIntensityBox = 4,         // attribute-intensity box (DesignInfo product x 256 + item)
  kKindCataBox = 5,              // check-all-that-apply box (DesignInfo question x 256 + item)
  kKindScaleCell = 6,            // scalecell k
  kKindProfileScale = 9,         // scales of profile cells (DesignInfo attribute group)
  kKindProfileButton = 10,       // attribute button (mode 'P'), product button (mode 'A')
  kKindListBox = 11,             // box of the attribute list
  kKindSymbolButton = 12,        // command button or symbol check box (etis)
  kKindYesNo = 13,               // yes/no question: sub 1 YES, sub 0 NO
  kKindProfileSwitch = 16,       // the A/P button of a profile cell
  kKindTextInput = 17,           // en_tx (index 0, sub k) and the sample-code labels of tests
  kKindPairSecond = 18,          // second box of a yes/no pair or same/different test
  kKindRoundRobinFirst = 19,     // round robin, first code of pair sub
  kKindRoundRobinSecond = 20,    // round robin, second code of pair sub
  kKindPairFirst = 21,           // first box of a yes/no pair or same/different test
  kKindTimedScale = 22,          // timeditem k
  kKindProfileLabel = 24,        // product-code and attribute labels of profiles
  kKindMessageLabel = 25,        // message texts of time-intensity cells and timed items
  kKindClock = 26,               // clock of a timed item or time-intensity recording
  kKindKeyboardButton = 27,      // "K" button of a text input
  kKindMinimumTime = 28,         // minimum display time (delayitem, sub = item number)
  kKindScaleKeyboard = 29,       // "K" button of a numeric scale answer
  kKindLetterButton = 30,        // letter "A".."Z" of a letter-indexed list; group titles
  kKindListCombo = 31,           // prompt labels; the drop-down list of a single choice
  kKindListPrevious = 32,        // "<<" of a paged list
  kKindListNext = 33,            // ">>" of a paged list
  kKindIdentification = 34,      // the panelist identification edit
  kKindTiStart = 36,             // " START " of a time-intensity cell
  kKindTiStop = 37,              // " STOP  " of a time-intensity cell
  kKindRIndexCertainlyYes = 41,  // the four boxes of an R-index test, 41 to 44
  kKindRIndexMaybeYes = 42,
  kKindRIndexMaybeNo = 43,
  kKindRIndexCertainlyNo = 44,
  kKindRankingBase = 80,  // 80 + r: items of ranking r (with the $500000 offset)
  kKindRtfPopup = 210,    // pop-up button of rich-text block index x 256 + sub
};

constexpr int32_t kDecorationTag = 1;
constexpr int32_t kRankingTagOffset = 0x500000;
// Index byte of the rank-number items of a ranking.
constexpr int32_t kRankNumberItem = 11;

// Plain integer arithmetic, without masking, as the factories compute it.
constexpr int32_t ControlTag(int32_t kind, int32_t index, int32_t sub) {
  return kind * 0x10000 + index * 256 + sub;
}
constexpr int32_t RankingItemTag(int32_t ranking, int32_t sample, int32_t rank) {
  return kRankingTagOffset + ControlTag(ranking, sample, rank);
}

// A Tag as the handlers decode it: kind = low byte of Tag div $10000, index = (Tag -
// kind x $10000) div 256, sub = low byte of Tag. Exact while index x 256 + sub is below
// $10000, and the two bytes apart only while sub is below 256.
struct DecodedTag {
  int32_t kind = 0, index = 0, sub = 0;
};
constexpr DecodedTag DecodeControlTag(int32_t tag) {
  DecodedTag d;
  d.kind = (tag / 0x10000) & 0xFF;
  d.index = (tag - d.kind * 0x10000) / 256;
  d.sub = tag & 0xFF;
  return d;
}
// A ranking item's Tag, its offset taken off: kind = ranking, index = sample, sub = rank.
constexpr bool IsRankingItemTag(int32_t tag) {
  return tag >= kRankingTagOffset && ((tag / 0x10000) & 0xFF) > kKindRankingBase &&
         ((tag / 0x10000) & 0xFF) <= kKindRankingBase + 20;
}
constexpr DecodedTag DecodeRankingTag(int32_t tag) {
  return DecodeControlTag(tag - kRankingTagOffset);
}

// A page control's Tag in its parts and its DesignInfo, as the factories take them.
struct ControlId {
  int32_t kind = 0, index = 0, sub = 0;
  int32_t design_info = 0;
  constexpr int32_t Tag() const { return ControlTag(kind, index, sub); }
};

// A cell of the page grid: column and row, as the factories take them, and whether the
// control made there has characters two cells wide and two cells high.
struct GridPlace {
  int32_t column = 0, row = 0;
  bool double_width = false, double_height = false;
};

// Where the factories put a control on the PageGrid, in pixels, for a grid column c and
// row r (cw x ch the cell size).
enum class GridPlacement {
  kLabel,          // labels, check boxes, speed buttons, ranking items, clocks
  kHalfRowBox,     // a check box in half-row mode
  kTextInput,      // one cell further right
  kRichTextLabel,  // plus its extra top offset
  kScale,
  kNumericAnswer,  // numeric answer of a scale
  kPictureButton,
};
struct GridPoint {
  int32_t left = 0, top = 0;
};
// At a double-high place, the text, box, picture-button and clock factories first move
// one row up so that the control covers the row above and the given row;
// `double_height_moves` says whether the caller is one of them.
constexpr GridPoint ControlGridPosition(GridPlacement placement, int32_t column, int32_t row,
                                        int32_t cw, int32_t ch, bool double_height_moves = false) {
  if (double_height_moves) --row;
  switch (placement) {
    case GridPlacement::kLabel:
      return {(column - 1) * cw + 8, row * ch + 22};
    case GridPlacement::kHalfRowBox:
      return {(column - 1) * cw + 8, ((row - 1) * ch) / 2 + 2};
    case GridPlacement::kTextInput:
      return {column * cw + 8, row * ch + 22};
    case GridPlacement::kRichTextLabel:
      return {(column - 1) * cw + 11, row * ch + 22};
    case GridPlacement::kScale:
      return {(column - 1) * cw + 11, row * ch + 19};
    case GridPlacement::kNumericAnswer:
      return {(column - 1) * cw + 11, row * ch + 20};
    case GridPlacement::kPictureButton:
      return {(column - 1) * cw + 8, row * ch + 20};
  }
  return {};
}

// The place of a page element at (column, row) whose control has characters two cells
// wide (`wide`) and two high (`high`): a double-high one is given the row below, which
// the factories that move a row up bring back, so that it covers its row and the next.
constexpr GridPlace ElementPlace(int32_t column, int32_t row, bool wide, bool high) {
  return {column, high ? row + 1 : row, wide, high};
}

}  // namespace vorn::mainform
