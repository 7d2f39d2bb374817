/*
 * Cuts script statements, argument lists, expressions and conditions into parts, in passes that
 * flip a flag at each double quote. The splits that depend on parenthesis depth hand a callback to
 * one shared scanner; the callback notes positions and may end the scan. Conditions must first be
 * rewritten into 16-bit text, because SplitCondition looks for tokens, not words. Nothing is kept
 * between calls, and returned views point into the caller's text or buffer, which must outlive
 * them.
 */
#include "script/compiler_text.h"

#include <array>

#include "platform/text.h"

namespace vorn::script {
namespace {

constexpr char kQuote = '"';

// Parenthesis balance of `text`, literals skipped.
template <class C>
int Balance(std::basic_string_view<C> text) {
  int balance = 0;
  bool literal = false;
  for (C c : text) {
    if (c == C(kQuote)) {
      literal = !literal;
    } else if (!literal) {
      if (c == C('(')) ++balance;
      if (c == C(')')) --balance;
    }
  }
  return balance;
}

template <class C>
bool HasOpenParenthesis(std::basic_string_view<C> text) {
  bool literal = false;
  for (C c : text) {
    if (c == C(kQuote)) literal = !literal;
    if (!literal && c == C('(')) return true;
  }
  return false;
}

template <class C>
bool Wrapped(std::basic_string_view<C> text) {
  return text.size() >= 2 && text.front() == C('(') && text.back() == C(')');
}

// Calls `visit(index, char, depth)` for every character outside string literals (the
// quotes themselves included, at the depth they stand at); stops when it returns true.
template <class C, class Visit>
void ScanOutsideLiterals(std::basic_string_view<C> text, Visit visit) {
  int depth = 0;
  bool literal = false;
  for (size_t i = 0; i < text.size(); ++i) {
    C c = text[i];
    if (c == C(kQuote)) {
      if (visit(i, c, depth)) return;
      literal = !literal;
      continue;
    }
    if (literal) continue;
    // The "(" is reported before the depth rises and its ")" after it falls, so both carry the
    // depth outside the pair: in "a(b)" the depths are 0, 0, 1, 0.
    if (c == C('(')) {
      if (visit(i, c, depth)) return;
      ++depth;
      continue;
    }
    if (c == C(')')) --depth;
    if (visit(i, c, depth)) return;
  }
}

// Each operator has its own level, "+" below "-" and "*" below "/", so that a cut at the lowest
// level keeps the arithmetic right: "a+b-c" becomes a + (b-c), and "a-b+c" becomes (a-b) + c.
int OperatorLevel(char c) {
  switch (c) {
    case '+':
      return 1;
    case '-':
      return 2;
    case '*':
      return 3;
    case '/':
      return 4;
    case '^':
      return 5;
    default:
      return 0;
  }
}

bool IsDelimiter(char c) {
  return c == ' ' || c == '(' || c == '[';
}

struct TokenSpelling {
  char16_t token;
  std::string_view text;
};
constexpr std::array<TokenSpelling, 4> kLogicWords = {{
    {kTokenOr, "OR"},
    {kTokenNot, "NOT"},
    {kTokenAnd, "AND"},
    {kTokenXor, "XOR"},
}};
// Two-character operators come first: if "<" were tried before "<=", the "=" of "A<=B" would
// become a token of its own.
constexpr std::array<TokenSpelling, 6> kComparisons = {{
    {kTokenNe, "<>"},
    {kTokenGe, ">="},
    {kTokenLe, "<="},
    {kTokenGt, ">"},
    {kTokenLt, "<"},
    {kTokenEq, "="},
}};

bool WordBoundary(char16_t c) {
  return c == u' ' || c == u'(' || c == u')';
}

bool MatchesAt(const ConditionText& text, size_t i, std::string_view word) {
  if (i + word.size() > text.size()) return false;
  for (size_t k = 0; k < word.size(); ++k) {
    if (text[i + k] != char16_t(uint8_t(word[k]))) return false;
  }
  return true;
}

// Replaces, outside literals, each word of `words` by its token; with `bounded`, only
// a word that stands between blanks or parentheses. At each place the words are tried
// in their order, which gives what replacing them one after the other gives: a
// bounded word cannot overlap another, and a longer operator comes before its prefix.
template <size_t N>
void ReplaceOutsideLiterals(ConditionText& text, const std::array<TokenSpelling, N>& words,
                            bool bounded) {
  // A replacement writes one unit for one or more read, so n never passes i and unread text is
  // never overwritten.
  size_t n = 0;  // characters kept so far, written over the text itself
  bool literal = false;
  for (size_t i = 0; i < text.size();) {
    char16_t c = text[i];
    if (c == u'"') literal = !literal;
    const TokenSpelling* found = nullptr;
    // Every word and operator begins with one of these.
    if (!literal &&
        (c == u'O' || c == u'N' || c == u'A' || c == u'X' || c == u'<' || c == u'>' || c == u'=')) {
      for (const TokenSpelling& w : words) {
        if (!MatchesAt(text, i, w.text)) continue;
        // The unit before the word is taken from the kept text, the one after it from the unread
        // text. A word at either end of the text is refused, which is why the caller pads it.
        if (bounded && (n == 0 || !WordBoundary(text[n - 1]) || i + w.text.size() >= text.size() ||
                        !WordBoundary(text[i + w.text.size()])))
          continue;
        found = &w;
        break;
      }
    }
    if (found) {
      text[n++] = found->token;
      i += found->text.size();
    } else {
      text[n++] = c;
      ++i;
    }
  }
  text.resize(n);
}

}  // namespace

bool MatchKeyword(std::string_view statement, std::string_view keyword, std::string* rest,
                  bool needs_delimiter) {
  statement = platform::TrimLeft(statement);
  if (keyword.empty() || statement.size() < keyword.size()) return false;
  for (size_t i = 0; i < keyword.size(); ++i) {
    // Only the statement's letter is upper-cased, so the keyword must be given in capitals.
    if (platform::AsciiUpper(statement[i]) != keyword[i]) return false;
  }
  if (needs_delimiter && statement.size() > keyword.size() &&
      !IsDelimiter(statement[keyword.size()]))
    return false;
  // The delimiter stays in the remainder: "if(A)" with the keyword "IF" gives "(A)". The new
  // string is complete before the assignment, so `rest` may own the text that `statement` views.
  if (rest) *rest = std::string(platform::Trim(statement.substr(keyword.size())));
  return true;
}

std::string NextArgument(std::string& list, bool* open_parenthesis) {
  std::string argument;
  int depth = 0;
  bool literal = false;
  size_t i = 0;
  bool separated = false;
  for (; i < list.size(); ++i) {
    char c = list[i];
    if (literal) {
      argument.push_back(c);
      if (c == kQuote) literal = false;
      continue;
    }
    if (c == kQuote) {
      literal = true;
      argument.push_back(c);
      continue;
    }
    // Tested before the depth changes, so a ")" at depth 0 ends the argument and the depth never
    // falls below zero. From "F(A, B),C" the argument is "F(A,B)" and "C" stays in the list.
    if (depth == 0 && (c == ',' || c == ')')) {
      separated = true;
      break;
    }
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c != ' ') argument.push_back(c);
  }
  if (open_parenthesis) *open_parenthesis = !separated && depth > 0;
  list.erase(0, separated ? i + 1 : i);
  return argument;
}

TokenSplit SplitAtToken(std::string_view text, std::string_view token) {
  TokenSplit split;
  if (token.empty()) return split;
  bool literal = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == kQuote) {
      literal = !literal;
      continue;
    }
    if (literal || text[i] != token[0] || text.compare(i, token.size(), token) != 0) continue;
    // The token must not reach into a literal.
    if (text.substr(i, token.size()).find(kQuote) != std::string_view::npos) continue;
    split.found = true;
    split.before = text.substr(0, i);
    split.after = text.substr(i + token.size());
    return split;
  }
  return split;
}

bool ParenthesisedWithoutInner(std::string_view text) {
  return Wrapped(text) && !HasOpenParenthesis(text.substr(1, text.size() - 2));
}

bool ParenthesisedWithoutInner(ConditionView text) {
  return Wrapped(text) && !HasOpenParenthesis(text.substr(1, text.size() - 2));
}

bool ParenthesisedBalanced(std::string_view text) {
  return Wrapped(text) && Balance(text.substr(1, text.size() - 2)) == 0;
}

bool ParenthesisedBalanced(ConditionView text) {
  return Wrapped(text) && Balance(text.substr(1, text.size() - 2)) == 0;
}

OperatorSplit SplitOperator(std::string_view text) {
  OperatorSplit split;
  ScanOutsideLiterals(text, [&](size_t i, char c, int depth) {
    int level = depth == 0 ? OperatorLevel(c) : 0;
    // With <=, a later operator of the same level replaces an earlier one: "a-b-c" is cut at
    // position 3. A sign counts as an operator too, so "-5" gives level 2 at position 0, with
    // nothing to its left.
    if (level != 0 && (split.level == 0 || level <= split.level)) {
      split.level = level;
      split.pos = i;
    }
    return false;
  });
  return split;
}

size_t ConcatenationSplit(std::string_view text) {
  size_t found = std::string_view::npos;
  // For an empty text, size() - 1 below would wrap around. Since the last character is left out, a
  // "+" that is found has text to its right.
  if (text.size() < 2) return found;
  ScanOutsideLiterals(text.substr(0, text.size() - 1), [&](size_t i, char c, int depth) {
    if (depth == 0 && c == '+') {
      found = i;
      return true;
    }
    return false;
  });
  return found;
}

bool HasTopLevelQuote(std::string_view text) {
  bool found = false;
  if (text.size() < 2) return false;
  ScanOutsideLiterals(text.substr(0, text.size() - 1), [&](size_t, char c, int depth) {
    // Overwriting this at each visit is correct because the scan stops at the first hit. The
    // quotes in F("x") stand at depth 1 and do not count.
    found = depth == 0 && c == kQuote;
    return found;
  });
  return found;
}

namespace {

bool HasDot(std::string_view text) {
  for (char c : text) {
    if (c == '.') return true;
  }
  return false;
}

}  // namespace

size_t FirstDot(std::string_view text) {
  size_t found = std::string_view::npos;
  // A plain search spares texts without a dot the full scan and does not change the result. In
  // "A(1.5).B" the dot at depth 1 is passed over and 6 is returned.
  if (!HasDot(text)) return found;
  ScanOutsideLiterals(text, [&](size_t i, char c, int depth) {
    if (depth == 0 && c == '.') {
      found = i;
      return true;
    }
    return false;
  });
  return found;
}

size_t LastDot(std::string_view text) {
  size_t found = std::string_view::npos;
  if (!HasDot(text)) return found;
  ScanOutsideLiterals(text, [&](size_t i, char c, int depth) {
    if (depth == 0 && c == '.') found = i;
    return false;
  });
  return found;
}

ConditionView RewriteLogicalOperators(std::string_view text, ConditionText& buffer) {
  // Padded with a blank at each end while the words are looked for.
  buffer.assign(text.size() + 2, u' ');
  // The step through uint8_t keeps bytes from 0x80 up within 0-255; a negative char would
  // otherwise widen to a value above the tokens.
  for (size_t i = 0; i < text.size(); ++i) buffer[i + 1] = char16_t(uint8_t(text[i]));
  ReplaceOutsideLiterals(buffer, kLogicWords, true);
  ReplaceOutsideLiterals(buffer, kComparisons, false);
  // The padding blanks are never replaced, so they are still the first and last units here and the
  // view can leave them out.
  return ConditionView(buffer).substr(1, buffer.size() - 2);
}

std::string ConditionToSource(ConditionView text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char16_t c : text) {
    if (c < 0x100) {
      out.push_back(char(uint8_t(c)));
      continue;
    }
    for (const TokenSpelling& w : kLogicWords) {
      if (w.token == c) out += w.text;
    }
    for (const TokenSpelling& w : kComparisons) {
      if (w.token == c) out += w.text;
    }
  }
  return out;
}

ConditionSplit SplitCondition(ConditionView text, char16_t first, char16_t last, bool skip_not) {
  // One scan notes each token's first place at depth 0; the first token in order wins.
  std::array<size_t, kTokenEq - kTokenOr + 1> first_at;
  first_at.fill(std::u16string_view::npos);
  ScanOutsideLiterals(text, [&](size_t i, char16_t c, int depth) {
    // For a source byte the subtraction wraps to a huge k, which the range tests reject before
    // first_at[k] is read.
    size_t k = size_t(c) - size_t(kTokenOr);
    if (depth == 0 && c >= first && c <= last && k < first_at.size() &&
        first_at[k] == ConditionView::npos)
      first_at[k] = i;
    return false;
  });
  // Token order outranks position: over the logic words, "A AND B OR C" is cut at OR. With
  // `skip_not`, "NOT A AND B" is cut at AND instead of NOT.
  for (char16_t token = first; token <= last; ++token) {
    size_t k = size_t(token) - size_t(kTokenOr);
    if ((skip_not && token == kTokenNot) || k >= first_at.size()) continue;
    if (first_at[k] != ConditionView::npos) return ConditionSplit{token, first_at[k]};
  }
  return {};
}

}  // namespace vorn::script
