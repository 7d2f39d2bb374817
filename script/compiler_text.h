#pragma once
// Text scanning of the script compiler: keyword matching, argument lists, the splits
// of expressions and conditions. Every scan skips the inside of string literals, so
// that a literal keeps its parentheses, operators, dots and comparison characters.
//
// Conditions are rewritten into a text of 16-bit units: the bytes of the source stay
// 0-255 and the logic words and comparison operators become tokens from 0x100 on, so
// no character of a literal can be taken for one.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace vorn::script {

// Tokens of a rewritten condition, in the order the splits look for them.
enum ConditionToken : char16_t {
  kTokenOr = 0x100,
  kTokenNot,
  kTokenAnd,
  kTokenXor,
  kTokenNe,  // <>
  kTokenGe,  // >=
  kTokenLe,  // <=
  kTokenGt,  // >
  kTokenLt,  // <
  kTokenEq,  // =
};

using ConditionText = std::u16string;
using ConditionView = std::u16string_view;

// The keyword test: `statement` (leading blanks skipped) begins with the keyword's
// letters (compared upper-cased) followed by a blank, "(" or "[", or is the keyword
// alone; with `needs_delimiter` false (PRINT, FPRINT) nothing need follow. On a match
// `rest` gets the text after the keyword without its leading and trailing blanks.
bool MatchKeyword(std::string_view statement, std::string_view keyword, std::string* rest,
                  bool needs_delimiter = true);

// The leading word of a statement as MatchKeyword sees it: from the first non-blank up
// to the first blank, "(" or "[", upper-cased.
inline std::string_view LeadingWord(std::string_view statement) {
  statement = platform::TrimLeft(statement);
  size_t end = 0;
  while (end < statement.size() && statement[end] != ' ' && statement[end] != '(' &&
         statement[end] != '[')
    ++end;
  return statement.substr(0, end);
}

// Takes the next argument from the front of `list`: the characters up to the first
// "," or ")" outside parentheses and literals, without the blanks outside literals;
// the separator is removed too. `open_parenthesis` is set when the list ends with a
// "(" still open.
std::string NextArgument(std::string& list, bool* open_parenthesis);

// The first occurrence of `token` outside string literals.
struct TokenSplit {
  bool found = false;
  std::string_view before;
  std::string_view after;
};
TokenSplit SplitAtToken(std::string_view text, std::string_view token);

// "(" ... ")" whose inside holds no "(".
bool ParenthesisedWithoutInner(std::string_view text);
bool ParenthesisedWithoutInner(ConditionView text);
// "(" ... ")" whose inside has as many "(" as ")".
bool ParenthesisedBalanced(std::string_view text);
bool ParenthesisedBalanced(ConditionView text);

// The operator split of a numeric expression: level 1 "+", 2 "-", 3 "*", 4 "/",
// 5 "^"; the loosest level present at depth 0, at its last occurrence (so equal
// operators group from the left). Level 0 when there is none.
struct OperatorSplit {
  int level = 0;
  size_t pos = 0;
};
OperatorSplit SplitOperator(std::string_view text);

// The first "+" at depth 0 (the last character not examined); npos when none.
size_t ConcatenationSplit(std::string_view text);

// A double quote outside parentheses (the last character not examined).
bool HasTopLevelQuote(std::string_view text);

// The first and the last "." at depth 0; npos when none.
size_t FirstDot(std::string_view text);
size_t LastDot(std::string_view text);

// Rewrites a condition: the logic words OR, NOT, AND, XOR standing between blanks or
// parentheses and the comparison operators become tokens, outside string literals.
// The result views `buffer`.
ConditionView RewriteLogicalOperators(std::string_view text, ConditionText& buffer);
// Back to source text (tokens as the words and operators they stand for).
std::string ConditionToSource(ConditionView text);

// The first of the tokens [first, last] (in that order of preference) at depth 0.
struct ConditionSplit {
  char16_t token = 0;
  size_t pos = 0;
};
ConditionSplit SplitCondition(ConditionView text, char16_t first, char16_t last, bool skip_not);

}  // namespace vorn::script
