#pragma once
// LC_NUMERIC with a comma for the decimal point and a point between thousands, as a
// German or French desktop session has it once Qt has set the locale from the
// environment. The locale is made with localedef from a definition of our own, so no
// installed locale is needed.
#include <string>

namespace vorn::testkit {

class CommaDecimalLocale {
 public:
  // Switches LC_NUMERIC; when that cannot be done, Active() is false and Why() says why.
  CommaDecimalLocale();
  // Back to the C locale.
  ~CommaDecimalLocale();
  CommaDecimalLocale(const CommaDecimalLocale&) = delete;
  CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

  bool Active() const { return why_.empty(); }
  const std::string& Why() const { return why_; }

 private:
  std::string why_;
};

}  // namespace vorn::testkit
