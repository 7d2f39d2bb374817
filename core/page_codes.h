#pragma once
// The codes a page carries in its page file and its page message, and the tests that group
// their values. A code that is an enumeration has the bytes sent as its values: a byte that
// names no enumerator is still a value of its type, and the predicates beside it say what
// the code does with it. Code compares the names or asks the predicates, never a number.
#include <cstdint>
#include <type_traits>

namespace vorn::core {

// The byte a code is stored and sent as.
template <typename Code>
requires std::is_enum_v<Code>
constexpr std::underlying_type_t<Code> CodeByte(Code code) {
  return static_cast<std::underlying_type_t<Code>>(code);
}

// ---- Scale types -----------------------------------------------------------------------
// ScaleType of a page's scale (scaleitem, echellem, the session page file's scale block)
// and of a scale control. A vertical look is its horizontal look + 30; a time-intensity
// scale is its look + 50 (its control is handed the look, ControlLook); a profile's byte in
// a message is + 128 when the attribute durations follow (the page keeps it without).
enum class ScaleTypeCode : uint8_t {
  kFramedBar = 0,           // continuous, a framed bar
  kEndBars = 1,             // continuous, a line with end bars
  kInsetEnds = 2,           // continuous, end margins of one cell
  kAnchorBars = 3,          // continuous, anchor bars set in by a percentage
  kNumeric = 4,             // a number typed in an edit (never a scale control)
  kButtons = 5,             // discrete, a row of push buttons filling the scale
  kBareLine = 6,            // continuous, a line without end bars
  kBoxRow = 10,             // discrete, a row of boxes at a fixed pitch
  kFromTop = 20,            // vertical, continuous, counted from the top
  kVerticalFramedBar = 30,  // the looks above, up the page from the bottom
  kVerticalEndBars = 31,    // (a vertical look is its horizontal look + 30)
  kVerticalInsetEnds = 32,
  kVerticalAnchorBars = 33,
  kVerticalNumeric = 34,
  kVerticalBareLine = 36,
  kBoxColumn = 40,  // discrete, a column of boxes, category 1 at the top
};

// What a vertical look adds to its horizontal look, a time-intensity scale to its look,
// and a message's profile byte that carries attribute durations.
constexpr uint8_t kVerticalShift = 30;
constexpr uint8_t kTimeIntensityShift = 50;
constexpr uint8_t kDurationsFlag = 128;

// The time-intensity type whose control has the look.
constexpr ScaleTypeCode TimeIntensityType(ScaleTypeCode look) {
  return ScaleTypeCode(CodeByte(look) + kTimeIntensityShift);
}
// A time-intensity type (its samples are recorded over time).
constexpr bool IsTimeIntensity(ScaleTypeCode type) {
  return CodeByte(type) >= kTimeIntensityShift;
}
// The look a scale control is handed: a time-intensity type less its shift.
constexpr ScaleTypeCode ControlLook(ScaleTypeCode type) {
  return IsTimeIntensity(type) ? ScaleTypeCode(CodeByte(type) - kTimeIntensityShift) : type;
}
// A message's profile byte that carries attribute durations, and the type it stands for.
constexpr bool CarriesDurations(uint8_t byte) {
  return byte >= kDurationsFlag;
}
constexpr ScaleTypeCode WithoutDurations(uint8_t byte) {
  return ScaleTypeCode(CarriesDurations(byte) ? byte - kDurationsFlag : byte);
}

// The code of a type given as a number (an attribute's scale text). A number past a byte
// reads as a byte that names no look on its side of the time-intensity codes: below 0 as
// the last code below them, above 255 as 255.
constexpr ScaleTypeCode ScaleTypeOfNumber(int32_t number) {
  if (number < 0) return ScaleTypeCode(kTimeIntensityShift - 1);
  return ScaleTypeCode(number > UINT8_MAX ? UINT8_MAX : number);
}

// The continuous looks that run along the page (0, 1, 2, 3, 6), and up it (+ 30).
constexpr bool IsHorizontalContinuous(ScaleTypeCode type) {
  using enum ScaleTypeCode;
  return type == kFramedBar || type == kEndBars || type == kInsetEnds || type == kAnchorBars ||
         type == kBareLine;
}
constexpr bool IsVerticalContinuous(ScaleTypeCode type) {
  return CodeByte(type) >= kVerticalShift &&
         IsHorizontalContinuous(ScaleTypeCode(CodeByte(type) - kVerticalShift));
}
// The looks whose answer is a category (5, 10, 40).
constexpr bool IsDiscrete(ScaleTypeCode type) {
  using enum ScaleTypeCode;
  return type == kButtons || type == kBoxRow || type == kBoxColumn;
}
// The looks with a margin of one cell at either end (2, 32).
constexpr bool HasInsetEnds(ScaleTypeCode type) {
  return type == ScaleTypeCode::kInsetEnds || type == ScaleTypeCode::kVerticalInsetEnds;
}
// The looks of boxes at a fixed pitch (10, 40).
constexpr bool HasBoxes(ScaleTypeCode type) {
  return type == ScaleTypeCode::kBoxRow || type == ScaleTypeCode::kBoxColumn;
}
// The codes of the vertical band, from the framed bar to the box column (30 to 40).
constexpr bool InVerticalBand(ScaleTypeCode type) {
  return type >= ScaleTypeCode::kVerticalFramedBar && type <= ScaleTypeCode::kBoxColumn;
}
// A control's look that runs down the page (20, 30 to 40).
constexpr bool IsVerticalLook(ScaleTypeCode type) {
  return type == ScaleTypeCode::kFromTop || InVerticalBand(type);
}
// A vertical time-intensity type (80 to 86).
constexpr bool IsVerticalTimeIntensity(ScaleTypeCode type) {
  return type >= TimeIntensityType(ScaleTypeCode::kVerticalFramedBar) &&
         type <= TimeIntensityType(ScaleTypeCode::kVerticalBareLine);
}
// A time-intensity type from the first vertical one on (80 and above): a cell sets its
// message and clock above its scales.
constexpr bool HasClockOnTop(ScaleTypeCode type) {
  return type >= TimeIntensityType(ScaleTypeCode::kVerticalFramedBar);
}
// A page's type laid out upright: 30 to 40 and 80 to 86.
constexpr bool IsUprightType(ScaleTypeCode type) {
  return InVerticalBand(type) || IsVerticalTimeIntensity(type);
}
// A page's type whose scales run down the page: 20, 30 to 40 and 80 to 86.
constexpr bool IsVerticalType(ScaleTypeCode type) {
  return type == ScaleTypeCode::kFromTop || IsUprightType(type);
}

// ---- Discrimination test kinds ---------------------------------------------------------
// TestKind of a message's test (testitem). A code below the first named kind is the
// number of samples the panelist chooses.
enum class TestKindCode : uint8_t {
  kYesNoOrRIndex = 30,   // one answer: a yes/no pair, or an R-index (Option1 1)
  kSameDifferent = 31,   // one answer: same or different
  kReferenceFirst = 32,  // the first code is a reference shown as a label, then one chosen
};

// The kinds whose code is the number of samples to choose.
constexpr bool CountsSamples(TestKindCode kind) {
  return CodeByte(kind) < CodeByte(TestKindCode::kYesNoOrRIndex);
}
// The kinds whose answer is the samples chosen.
constexpr bool ChoosesSamples(TestKindCode kind) {
  return CountsSamples(kind) || kind == TestKindCode::kReferenceFirst;
}
// The kinds answered by one answer byte (Answer) rather than a byte per code.
constexpr bool AnswersOnce(TestKindCode kind) {
  return kind == TestKindCode::kYesNoOrRIndex || kind == TestKindCode::kSameDifferent;
}
// How many samples the panelist may choose: a reference kind chooses one, another kind
// its code.
constexpr int SamplesToChoose(TestKindCode kind) {
  return kind == TestKindCode::kReferenceFirst ? 1 : CodeByte(kind);
}

// ---- Session test kinds ----------------------------------------------------------------
// TestKind of a session page file's test: the family of its design table and results. A
// message carries its TestForm instead (TestKindCode), or a reference first for a duo-trio.
enum class SessionTestKind : uint8_t {
  kChoice = 0,            // "_CA_" when its form answers once as a yes/no pair, else "_CE_"
  kPaired = 1,            // "_PA_"
  kTriangle = 2,          // "_TR_"
  kDuoTrio = 3,           // "_DT_": success is a choice that differs from the reference
  kTwoOutOfFive = 4,      // "_25_"
  kPairedTwo = 5,         // "_PB_": a success is recorded as 2
  kDuoTrioMatch = 6,      // "_DT_": success is a choice that matches the reference
  kThreeAlternative = 7,  // "_3A_"
  kSameDifferent = 8,     // "_SD_"
  kTwoAlternative = 9,    // "_2A_"
  kANotA = 255,           // "_ANA_" ("_ANR_" with a reminder): the page's tests share a table
};

// The duo-trio kinds, sent with their reference first.
constexpr bool IsDuoTrio(SessionTestKind kind) {
  return kind == SessionTestKind::kDuoTrio || kind == SessionTestKind::kDuoTrioMatch;
}
// The kind whose tests share one design table ("_ANA_1").
constexpr bool SharesDesignTable(SessionTestKind kind) {
  return kind == SessionTestKind::kANotA;
}

// ---- Attribute list layouts ------------------------------------------------------------
// Layout of a message's attribute list (catablock).
enum class CataLayout : uint8_t {
  kCheckBoxes = 0,    // a check box per item, in one or two columns
  kDropDownList = 1,  // the items as a drop-down list, one of them chosen
  kTable = 2,         // a table whose cells are the items
  kBlank = 3,         // nothing is shown (any other code is logged as unknown)
};

// ---- Text input kinds ------------------------------------------------------------------
// TextKind of a message's text input (en_tx).
enum class TextInputKind : uint8_t {
  kSingleByte = 0,  // a Windows-1252 text
  kWide = 1,        // a UTF-16 text
  kComment = 2,     // a rich-text comment
};

// The kinds whose text comes as a rich-text string list: a comment and the codes above.
constexpr bool ComesAsComment(TextInputKind kind) {
  return kind >= TextInputKind::kComment;
}

// ---- Scale section kinds ---------------------------------------------------------------
// SectionKind of a message's scale block (echellem).
enum class ScaleSectionKind : uint8_t {
  kScales = 0,               // a scale per product and attribute
  kAttributeIntensity = 11,  // attributes checked first, each checked one then rated
};

// ---- Time-intensity start and stop -----------------------------------------------------
// TiStartStopMode of a message's time-intensity settings (ptim).
enum class TiStartStop : uint8_t {
  kOnFirstMove = 0,  // the first move of a scale starts a recording
  kButtons = 1,      // the START and STOP buttons start and stop it
};

// Whether the recording is started and stopped by buttons.
constexpr bool StartsWithButtons(TiStartStop mode) {
  return mode == TiStartStop::kButtons;
}

// ---- Symbol button kinds ---------------------------------------------------------------
// Kind of a message's command button or symbol check box (etis).
enum class SymbolButtonKind : uint8_t {
  kCheckBox = 0,      // a symbol check box, ticked and cleared by a click
  kPreviousPage = 1,  // " Previous page "
  kNextPage = 2,      // "  Next page    "
  kGuidePage = 3,     // "  GUIDE PAGE   "
  kOperatorCall = 4,  // " OPERATOR CALL "
  kGoToPage = 8,      // a jump to a page (Option1, relative with Option2, force byte Option3)
};

// The kinds that are buttons (a click answers 1), not a check box.
constexpr bool IsPushButton(SymbolButtonKind kind) {
  return kind != SymbolButtonKind::kCheckBox;
}
// The kinds whose caption is one of the message's four fixed captions, in the order of
// the kinds.
constexpr bool HasFixedCaption(SymbolButtonKind kind) {
  return kind >= SymbolButtonKind::kPreviousPage && kind <= SymbolButtonKind::kOperatorCall;
}

// ---- Choice list modes -----------------------------------------------------------------
// ListMode of a message's choice list (ch_att2).
enum class ChoiceListMode : uint8_t {
  kMultipleChoice = 0,  // any number of items per product
  kSingleChoice = 1,    // one item per product
  kSortedChoice = 2,    // one item, the items sorted by name
  kIdentification = 3,  // the panelist's own name, from the panel table
  kLetterChoice = 4,    // one item, reached by its first letter
};

// The modes that take one item (every mode but the multiple choice).
constexpr bool ChoosesOne(ChoiceListMode mode) {
  return mode != ChoiceListMode::kMultipleChoice;
}
// The modes whose items are sorted by name and whose list lies on its first page alone.
constexpr bool SortsByName(ChoiceListMode mode) {
  return mode >= ChoiceListMode::kSortedChoice;
}

// ---- Reply modes -----------------------------------------------------------------------
// ReplyMode of a page message's header: when a terminal with a number sends a reply
// before the last one of the page.
enum class IntermediateReplyMode : uint8_t {
  kNone = 0,            // only the reply that ends the page
  kOnPageChange = 1,    // on leaving each message page
  kOnAnswerChange = 2,  // after an answer changed
  kPeriodic = 3,        // every ReplyInterval milliseconds
};

}  // namespace vorn::core
