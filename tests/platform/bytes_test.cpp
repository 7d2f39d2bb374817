#include "platform/bytes.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

// The page message's two-byte number (value div 128, value mod 128, truncating) comes
// back signed; only a negative multiple of 128 cannot be told from its positive twin.
TEST(TwoByteNumber, ComesBackSignedButForNegativeMultiplesOf128) {
  struct Case {
    int32_t value;
    uint8_t first, second;
    int32_t read;
  };
  const Case cases[] = {
      {0, 0, 0, 0},
      {1, 0, 1, 1},
      {200, 1, 72, 200},
      {32767, 255, 127, 32767},
      {256, 2, 0, 256},
      {-1, 0, 255, -1},
      {-127, 0, 129, -127},
      {-500, 253, 140, -500},
      {-32767, 1, 129, -32767},
      {-128, 255, 0, 32640},
      {-256, 254, 0, 32512},
      {-32768, 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TwoByteNumberFirst(c.value), c.first) << c.value;
    EXPECT_EQ(TwoByteNumberSecond(c.value), c.second) << c.value;
    EXPECT_EQ(TwoByteNumberValue(c.first, c.second), c.read) << c.value;
    EXPECT_EQ(TwoByteNumberCarries(c.value), c.read == c.value) << c.value;
  }
}

}  // namespace
}  // namespace vorn
