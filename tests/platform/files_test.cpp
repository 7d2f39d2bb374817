#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/clock.h"
#include "platform/uuid.h"
#include "testutil.h"

namespace vorn::platform {
namespace {

TEST(Files, AtomicWriteReplacesAndKeepsMode) {
  test::TempDir dir;
  std::string path = dir.Write("a.dat", "old");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(WriteFileAtomic(path, std::string_view("new content")));
  EXPECT_EQ(test::ReadFile(path), "new content");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // A new file is private.
  std::string fresh = dir / "b.dat";
  ASSERT_TRUE(WriteFileAtomic(fresh, std::string_view("x")));
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary file stays behind; a missing folder is reported.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2);
  std::string error;
  EXPECT_FALSE(WriteFileAtomic(dir / "none/c.dat", std::string_view("x"), &error));
  EXPECT_NE(error.find("none/c.dat"), std::string::npos);
}

TEST(Files, AtomicWriteOfNamesUpToTheLimit) {
  // The temporary name beside the file must fit the limit on names too.
  std::string utf8_255 = "a";  // then 127 times é: the cut falls inside a character
  for (int i = 0; i < 127; ++i) utf8_255 += "\xC3\xA9";
  struct Case {
    std::string name;
    bool written;
  } cases[] = {
      {"a", true},
      {std::string(233, 'b'), true},
      {std::string(234, 'c'), true},
      {std::string(255, 'd'), true},
      {utf8_255, true},
      {std::string(256, 'e'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.size());
    test::TempDir dir;
    std::string error;
    EXPECT_EQ(WriteFileAtomic(dir / c.name, std::string_view("bytes"), &error), c.written) << error;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
      left.push_back(entry.path().filename().string());
    }
    if (c.written) {
      EXPECT_EQ(left, std::vector<std::string>{c.name});
      EXPECT_EQ(test::ReadFile(dir / c.name), "bytes");
    } else {
      EXPECT_TRUE(left.empty());
      EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    }
  }
}

TEST(Files, WindowsAttributes) {
  test::TempDir dir;
  std::string file = dir.Write("f.txt", "x");
  std::string hidden = dir.Write(".h", "x");
  EXPECT_EQ(GetFileAttributes(file), kAttrArchive);
  EXPECT_EQ(GetFileAttributes(dir.Path()), kAttrDirectory);
  EXPECT_EQ(GetFileAttributes(hidden), kAttrArchive | kAttrHidden);
  EXPECT_EQ(GetFileAttributes(dir / "missing"), kInvalidFileAttributes);
  ASSERT_TRUE(SetFileAttributes(file, kAttrReadOnly));
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_EQ(GetFileAttributes(file), kAttrArchive | kAttrReadOnly);  // for root too
  ASSERT_TRUE(SetFileAttributes(file, 0));
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_NE(st.st_mode & 0200, 0u);
  EXPECT_EQ(WindowsErrorFromErrno(ENOENT), 2u);
  EXPECT_EQ(WindowsErrorFromErrno(EACCES), 5u);
}

TEST(Clock, MsClockIsMonotonicAcrossTheTickWrap) {
  FakeTickSource ticks(4294967000u);
  MsClockState clock;
  EXPECT_EQ(clock.Read(ticks), 4294967000.0);
  ticks.Set(200);  // wrapped
  EXPECT_EQ(clock.Read(ticks), 4294967496.0);
  ticks.Advance(100);
  EXPECT_EQ(clock.Read(ticks), 4294967596.0);
  ticks.Advance(4294967000u);  // wraps a second time: 300 + 4294967000 - 2^32 = 4
  EXPECT_EQ(clock.Read(ticks), 2.0 * 4294967296.0 + 4.0);
}

TEST(Uuid, TextFormAndInjectedSource) {
  SetUuidSourceForTesting([] {
    Uuid u{};
    for (size_t i = 0; i < u.size(); ++i) u[i] = uint8_t(i * 17);
    return u;
  });
  EXPECT_EQ(UuidText(NewUuid()), "00112233-4455-6677-8899-aabbccddeeff");
  SetUuidSourceForTesting(nullptr);
  Uuid a = NewUuid(), b = NewUuid();
  EXPECT_NE(a, b);
  EXPECT_EQ(UuidText(a).size(), 36u);
}

}  // namespace
}  // namespace vorn::platform
