#include "script/compiler_text.h"

#include <array>

namespace vorn::script {
namespace {

constexpr char kQuote = '"';

template <class C>
std::basic_string_view<C> Trim(std::basic_string_view<C> text) {
  while (!text.empty() && text.front() == C(' ')) text.remove_prefix(1);
  while (!text.empty() && text.back() == C(' ')) text.remove_suffix(1);
  return text;
}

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
    if (c == C('(')) {
      if (visit(i, c, depth)) return;
      ++depth;
      continue;
    }
    if (c == C(')')) --depth;
    if (visit(i, c, depth)) return;
  }
}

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

char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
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

// Replaces every occurrence of `word` outside literals by `token`, when `bounded`
// requires it, only between blanks or parentheses.
void ReplaceOutsideLiterals(ConditionText& text, std::string_view word, char16_t token,
                            bool bounded) {
  ConditionText out;
  out.reserve(text.size());
  bool literal = false;
  for (size_t i = 0; i < text.size();) {
    char16_t c = text[i];
    if (c == u'"') literal = !literal;
    bool match = !literal && i + word.size() <= text.size();
    for (size_t k = 0; match && k < word.size(); ++k) {
      match = text[i + k] == char16_t(uint8_t(word[k]));
    }
    if (match && bounded) {
      match = !out.empty() && WordBoundary(out.back()) && i + word.size() < text.size() &&
              WordBoundary(text[i + word.size()]);
    }
    if (match) {
      out.push_back(token);
      i += word.size();
    } else {
      out.push_back(c);
      ++i;
    }
  }
  text = std::move(out);
}

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
  return Trim(text);
}

ConditionView TrimBlanks(ConditionView text) {
  return Trim(text);
}

std::string_view TrimLeftBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

bool MatchKeyword(std::string_view statement, std::string_view keyword, std::string* rest,
                  bool needs_delimiter) {
  statement = TrimLeftBlanks(statement);
  if (keyword.empty() || statement.size() < keyword.size()) return false;
  for (size_t i = 0; i < keyword.size(); ++i) {
    if (AsciiUpper(statement[i]) != keyword[i]) return false;
  }
  if (needs_delimiter && statement.size() > keyword.size() &&
      !IsDelimiter(statement[keyword.size()]))
    return false;
  if (rest) *rest = std::string(Trim(statement.substr(keyword.size())));
  return true;
}

std::string_view LeadingWord(std::string_view statement) {
  statement = TrimLeftBlanks(statement);
  size_t end = 0;
  while (end < statement.size() && !IsDelimiter(statement[end])) ++end;
  return statement.substr(0, end);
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
    if (literal || text.compare(i, token.size(), token) != 0) continue;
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
    found = depth == 0 && c == kQuote;
    return found;
  });
  return found;
}

size_t FirstDot(std::string_view text) {
  size_t found = std::string_view::npos;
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
  ScanOutsideLiterals(text, [&](size_t i, char c, int depth) {
    if (depth == 0 && c == '.') found = i;
    return false;
  });
  return found;
}

ConditionText RewriteLogicalOperators(std::string_view text) {
  ConditionText rewritten;
  rewritten.reserve(text.size() + 2);
  rewritten.push_back(u' ');
  for (char c : text) rewritten.push_back(char16_t(uint8_t(c)));
  rewritten.push_back(u' ');
  for (const TokenSpelling& w : kLogicWords)
    ReplaceOutsideLiterals(rewritten, w.text, w.token, true);
  for (const TokenSpelling& w : kComparisons)
    ReplaceOutsideLiterals(rewritten, w.text, w.token, false);
  return rewritten.substr(1, rewritten.size() - 2);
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
  for (char16_t token = first; token <= last; ++token) {
    if (skip_not && token == kTokenNot) continue;
    ConditionSplit split;
    ScanOutsideLiterals(text, [&](size_t i, char16_t c, int depth) {
      if (depth == 0 && c == token) {
        split.token = token;
        split.pos = i;
        return true;
      }
      return false;
    });
    if (split.token != 0) return split;
  }
  return {};
}

}  // namespace vorn::script
