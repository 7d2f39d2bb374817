#pragma once
// The codes a page carries in its page file and its page message, and the tests that group
// their values. A code that is an enumeration has the bytes sent as its values: a byte that
// names no enumerator is still a value of its type, and the predicates beside it say what
// the code does with it. Code compares the names or asks the predicates, never a number.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace vorn::core {

// The byte a code is stored and sent as.
template <typename Code>
requires std::is_enum_v<Code>
constexpr std::underlying_type_t<Code> CodeByte(Code code) {
  return static_cast<std::underlying_type_t<Code>>(code);
}

// ---- Scale types -----------------------------------------------------------------------

inline bool IsType(int type, std::initializer_list<int> types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

inline bool IsHorizontalContinuous(int type) {
  return type == 0 || type == 1 || type == 2 || type == 3 || type == 6;
}
inline bool IsVerticalContinuous(int type) {
  return type == 30 || type == 31 || type == 32 || type == 33 || type == 36;
}

inline bool IsHorizontalCaptionType(int type) {
  return !(type == 20 || (type >= 30 && type <= 40));
}

inline bool VerticalScaleType(int t) {
  return t == 20 || (t >= 30 && t <= 40) || (t >= 80 && t <= 86);
}

inline bool VerticalType(int32_t type) {
  return (type >= 30 && type <= 40) || (type >= 80 && type <= 86);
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

}  // namespace vorn::core
