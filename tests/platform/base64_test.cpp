#include "platform/base64.h"

#include <gtest/gtest.h>

#include <random>

namespace vorn::platform {
namespace {

TEST(Base64, KnownTexts) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xFF\xFE\xFD", "//79"},
      {"\xFB\xEF", "++8="},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(EncodeBase64(bytes), text);
    EXPECT_EQ(DecodeBase64(text), std::string(bytes)) << text;
  }
}

TEST(Base64, InvalidTextIsRefused) {
  struct Case {
    std::string text;
    const char* ignore;
  } cases[] = {
      {"Zg", nullptr},            // padding missing
      {"Zg=", nullptr},           // padding short
      {"Zm8==", nullptr},         // padding too long
      {"Zm9v=", nullptr},         // padding after a whole group
      {"Zh==", nullptr},          // bits left over in the last group
      {"Zm9=", nullptr},          // the same with one padding character
      {"Z===", nullptr},          // one character cannot make a byte
      {"=", nullptr},             //
      {"Zg==Zg==", nullptr},      // data after the padding
      {"Zm9v!", nullptr},         // outside the alphabet
      {"Zm-_", nullptr},          // the URL alphabet
      {"Zm9v\xC3\xA9", nullptr},  // beyond ASCII
      {std::string("Zm\0v", 4), nullptr},
      {"Zm 9v", nullptr},       // blanks only where the caller allows them
      {"Zm 9v", "\r\n"},        //
      {"Zm9v\r\nYmF", "\r\n"},  // a broken group stays broken across lines
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeBase64(c.text, c.ignore), std::nullopt) << c.text;
  }
  // Ignorable characters may stand anywhere, in the padding too.
  EXPECT_EQ(DecodeBase64("Zm9v\r\nYmE\r\n=", "\r\n"), "fooba");
  EXPECT_EQ(DecodeBase64(" Zg= =\t", " \t"), "f");
}

TEST(Base64, RandomBytesSurviveTheRoundTrip) {
  for (uint32_t seed : {1u, 2u, 3u, 2024u}) {
    std::mt19937 rng(seed);
    for (int n = 0; n < 200; ++n) {
      std::string bytes(rng() % 300, '\0');
      for (char& b : bytes) b = char(rng());
      const std::string text = EncodeBase64(bytes);
      EXPECT_EQ(text.size() % 4, 0u);
      EXPECT_EQ(DecodeBase64(text), bytes) << "seed " << seed << " case " << n;
      // As a MIME body carries it: lines of 76 characters.
      std::string lines;
      for (size_t i = 0; i < text.size(); i += 76) lines += text.substr(i, 76) + "\r\n";
      EXPECT_EQ(DecodeBase64(lines, "\r\n"), bytes) << "seed " << seed << " case " << n;
    }
  }
}

}  // namespace
}  // namespace vorn::platform
