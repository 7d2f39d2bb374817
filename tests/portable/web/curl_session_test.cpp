// libcurl is loaded when a mail or the session server first needs it: a library that
// cannot be loaded, or is not libcurl, gives a message that names it and what cannot
// be done without it.
#include <gtest/gtest.h>

#include <string>

#include "portable/curl_session.h"

namespace vorn::portable {
namespace {

TEST(CurlLibrary, LoadedWithItsFunctionsOrRefusedWithTheReason) {
  struct Case {
    const char* file;
    const char* error;  // nullptr: loaded; else part of the message
  } cases[] = {
      {kCurlLibrary, nullptr},
      {"libcurl-missing.so.4", "libcurl (libcurl-missing.so.4) cannot be loaded"},
      {"libz.so.1", "it has no curl_global_init"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string error;
    const auto functions = LoadCurlFunctions(c.file, &error);
    if (!c.error) {
      ASSERT_TRUE(functions) << error;
      EXPECT_TRUE(functions->easy_setopt && functions->url_get && functions->free);
      continue;
    }
    EXPECT_FALSE(functions);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_NE(error.find("mail cannot be sent and the session server cannot be reached"),
              std::string::npos)
        << error;
  }
}

TEST(CurlLibrary, AHandleStartsOnceLoaded) {
  CurlEasy curl;
  ASSERT_TRUE(curl) << curl.StartError();
  EXPECT_EQ(Curl(), &curl.Api());
  CurlList list;
  list.Append("Expect:");
  ASSERT_NE(list.get(), nullptr);
  EXPECT_STREQ(list.get()->data, "Expect:");
}

}  // namespace
}  // namespace vorn::portable
