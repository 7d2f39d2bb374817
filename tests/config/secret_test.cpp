// The mail password's protected form: sealed with a key of the current user, told
// apart from a value stored in the clear, which still reads as it stands.
#include "platform/secret.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "testutil.h"

namespace vorn::platform {
namespace {

class SecretTest : public ::testing::Test {
 protected:
  std::string Key() const { return dir_ / "config/vorn/secret.key"; }
  test::TempDir dir_;
};

TEST_F(SecretTest, ProtectedValuesOpenWithTheUsersKey) {
  const std::string values[] = {"", "s3cret",
                                "p\xE9"
                                "ch\xE9 \x80 %\t\r\n",
                                std::string(300, 'x'), std::string("nul\0inside", 10)};
  std::string first;
  for (const auto& clear : values) {
    std::string error;
    auto sealed = ProtectSecret(clear, &error, Key());
    ASSERT_TRUE(sealed) << error;
    EXPECT_TRUE(IsProtectedSecret(*sealed));
    for (char c : *sealed) EXPECT_TRUE(c > 0x20 && c < 0x7F) << "printable text only";
    if (clear.size() > 3) {
      EXPECT_EQ(sealed->find(clear), std::string::npos);
    }
    auto opened = UnprotectSecret(*sealed, &error, Key());
    ASSERT_TRUE(opened) << error;
    EXPECT_EQ(*opened, clear);
    if (first.empty()) first = *sealed;
  }
  // One key for every value; a new nonce every time.
  EXPECT_EQ(UnprotectSecret(first, nullptr, Key()), std::string());
  EXPECT_NE(*ProtectSecret("same", nullptr, Key()), *ProtectSecret("same", nullptr, Key()));
  EXPECT_EQ(test::FileMode(Key()), 0600u);
  EXPECT_EQ(test::FileMode(dir_ / "config/vorn"), 0700u);
}

TEST_F(SecretTest, ClearValuesReadAsTheyStand) {
  for (const char* clear : {"", "password", "{vorn-sealed", "vorn-sealed-1}x"}) {
    EXPECT_FALSE(IsProtectedSecret(clear));
    EXPECT_EQ(UnprotectSecret(clear, nullptr, Key()), std::string(clear));
  }
  EXPECT_FALSE(std::filesystem::exists(Key()));  // reading makes no key
}

TEST_F(SecretTest, ValuesThatCannotBeOpened) {
  std::string sealed = *ProtectSecret("s3cret", nullptr, Key());
  std::string other_key = dir_ / "other/secret.key";
  ASSERT_TRUE(ProtectSecret("x", nullptr, other_key));

  std::string damaged = sealed;
  damaged[damaged.size() / 2 + 8] = damaged[damaged.size() / 2 + 8] == 'A' ? 'B' : 'A';
  struct Case {
    const char* what;
    std::string stored;
    std::string key;
  };
  const Case cases[] = {
      {"another user's key", sealed, other_key},
      {"a damaged value", damaged, Key()},
      {"a cut value", sealed.substr(0, sealed.size() - 10), Key()},
      {"no text after the prefix", std::string(kProtectedPrefix), Key()},
      {"not base64", std::string(kProtectedPrefix) + "***", Key()},
      {"no key file", sealed, dir_ / "none/secret.key"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(UnprotectSecret(c.stored, &error, c.key)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "none"));
}

TEST_F(SecretTest, AnUnusableKeyFileIsNeverReplaced) {
  std::string bad = dir_.Write("bad/secret.key", "short");
  ASSERT_EQ(chmod(bad.c_str(), 0600), 0);
  std::string error;
  EXPECT_FALSE(ProtectSecret("s3cret", &error, bad));
  EXPECT_NE(error.find("is not a key"), std::string::npos) << error;
  EXPECT_EQ(test::ReadFile(bad), "short");
  EXPECT_FALSE(ProtectSecret("s3cret", &error, dir_.Path()));  // a folder
}

// A key that others may read, or that another user owns, protects nothing: it is
// refused, for sealing and for opening, with what to do about it, and left as it is.
TEST_F(SecretTest, AKeyFileOthersCanReadOrOwnIsRefused) {
  std::string sealed = *ProtectSecret("s3cret", nullptr, Key());
  const std::string key_bytes = test::ReadFile(Key());
  for (mode_t mode : {0644, 0640, 0604, 0660, 0602}) {
    ASSERT_EQ(chmod(Key().c_str(), mode), 0);
    std::string error;
    EXPECT_FALSE(UnprotectSecret(sealed, &error, Key())) << mode;
    EXPECT_NE(error.find("can be read or changed by other users"), std::string::npos) << error;
    EXPECT_NE(error.find("chmod 600"), std::string::npos) << error;
    error.clear();
    EXPECT_FALSE(ProtectSecret("new", &error, Key())) << mode;
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(test::ReadFile(Key()), key_bytes);
  }
  ASSERT_EQ(chmod(Key().c_str(), 0600), 0);
  EXPECT_EQ(UnprotectSecret(sealed, nullptr, Key()), std::string("s3cret"));
  // Only the superuser can give a file away; for others no such file can be made.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(Key().c_str(), 65534, 65534), 0);
    std::string error;
    EXPECT_FALSE(UnprotectSecret(sealed, &error, Key()));
    EXPECT_NE(error.find("belongs to another user"), std::string::npos) << error;
  }
}

// A wiped secret leaves nothing in its buffer, also when it was moved from: a short
// text moved away keeps its bytes in the string's own buffer with the size set to 0.
TEST(WipeSecret, TheWholeBufferIsOverwritten) {
  for (const std::string& text : {std::string("hunter2"), std::string(40, 'p')}) {
    std::string clear = text;
    std::string taken = std::move(clear);
    const char* buffer = clear.data();
    const size_t capacity = clear.capacity();
    WipeSecret(clear);
    EXPECT_TRUE(clear.empty());
    EXPECT_EQ(clear.data(), buffer);
    EXPECT_EQ(std::string(buffer, capacity), std::string(capacity, '\0')) << text;
    const char* held = taken.data();
    const size_t held_capacity = taken.capacity();
    WipeSecret(taken);
    EXPECT_EQ(std::string(held, held_capacity), std::string(held_capacity, '\0')) << text;
  }
}

}  // namespace
}  // namespace vorn::platform
