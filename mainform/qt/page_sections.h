#pragma once
// Small rules the page builder and every page section share.
#include <cmath>
#include <cstdint>
#include <string>

#include "platform/cp1252.h"

namespace vorn::mainform {

// An element placed on page 0 stands on every page of its message.
inline bool OnPage(uint8_t page_no, int16_t current) {
  return page_no == 0 || page_no == current;
}

// Halves to even, as the page's layout rounds.
inline int RoundEven(double x) {
  return int(std::nearbyint(x));
}

// A code shown with its three characters, a shorter stored code padded with blanks.
inline std::u16string CodeText(const std::string& code) {
  std::string three = code.substr(0, 3);
  three.resize(3, ' ');
  return platform::Cp1252ToUtf16(three);
}

}  // namespace vorn::mainform
