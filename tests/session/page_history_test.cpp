// The PAGE statements a run can go back through: the differences kept between their
// memory images, going back, the depth, and the form a checkpoint keeps them in.
#include "session/page_history.h"

#include <gtest/gtest.h>

#include <numeric>

namespace vorn::session::test {
namespace {

std::vector<uint8_t> Image(size_t size, uint8_t fill = 0) {
  return std::vector<uint8_t>(size, fill);
}

TEST(PageHistoryDelta, TurnsOneImageIntoTheOther) {
  std::vector<uint8_t> counting(300);
  std::iota(counting.begin(), counting.end(), uint8_t(0));
  std::vector<uint8_t> spread = counting;
  for (size_t i : {0u, 5u, 40u, 41u, 299u}) spread[i] ^= 0xFF;
  struct Case {
    const char* name;
    std::vector<uint8_t> from, to;
    size_t most_runs;
  };
  const Case cases[] = {
      {"equal", counting, counting, 0},         {"scattered bytes", counting, spread, 3},
      {"grown", Image(10, 1), Image(40, 2), 2}, {"shrunk", Image(40, 1), Image(10, 2), 1},
      {"from nothing", {}, counting, 1},        {"to nothing", counting, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ImageDelta delta = DiffImages(c.from, c.to);
    EXPECT_LE(delta.runs.size(), c.most_runs);
    std::vector<uint8_t> turned = c.from;
    ApplyDelta(delta, turned);
    EXPECT_EQ(turned, c.to);
  }
  // Runs close together are one run; far apart, two.
  EXPECT_EQ(DiffImages(counting, spread).runs.size(), 3u);  // 0-5, 40-41, 299
}

PageHistory ThreeStatements() {
  PageHistory history;
  for (int k = 1; k <= 3; ++k) {
    std::vector<uint8_t> image = Image(100, uint8_t(k));
    image[0] = uint8_t(10 * k);
    history.Push({k * 100, image});
  }
  return history;
}

TEST(PageHistory, GoingBackGivesEachEarlierStatementThenTheFirstAgain) {
  PageHistory history = ThreeStatements();
  EXPECT_EQ(history.Size(), 3u);
  for (int k : {2, 1, 1}) {
    std::optional<PageHistory::Statement> s = history.Back();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->pc, k * 100);
    EXPECT_EQ(s->image[0], 10 * k);
    EXPECT_EQ(s->image[99], k);
  }
  EXPECT_EQ(history.Size(), 1u);
  EXPECT_EQ(history.Newest()->pc, 100);
  history.Clear();
  EXPECT_FALSE(history.Back());
  EXPECT_FALSE(history.Newest());
}

TEST(PageHistory, KeepsTheNewestStatementsUpToItsDepth) {
  PageHistory history;
  const int pushed = int(kPageHistoryDepth) + 10;
  for (int k = 1; k <= pushed; ++k) history.Push({k, Image(8, uint8_t(k))});
  EXPECT_EQ(history.Size(), kPageHistoryDepth);
  std::optional<PageHistory::Statement> oldest;
  for (size_t k = 0; k < kPageHistoryDepth; ++k) oldest = history.Back();
  EXPECT_EQ(oldest->pc, pushed - int(kPageHistoryDepth) + 1);
  EXPECT_EQ(oldest->image, Image(8, uint8_t(oldest->pc)));
}

TEST(PageHistory, ACheckpointKeepsItAgainstItsBase) {
  PageHistory history = ThreeStatements();
  const std::vector<uint8_t> base = Image(100, 7);
  const std::vector<uint8_t> bytes = history.Encode(base);
  EXPECT_EQ(history.Encode(base), bytes);

  PageHistory restored;
  ASSERT_TRUE(restored.Decode(bytes, base, 100));
  EXPECT_EQ(restored.Size(), 3u);
  // What the restored statements name belongs to the process that saved them; one
  // pushed after the restore is this process's own.
  EXPECT_TRUE(restored.NewestFromEarlierProcess());
  restored.Push({400, Image(100, 4)});
  EXPECT_FALSE(restored.NewestFromEarlierProcess());
  ASSERT_TRUE(restored.Back());
  for (int k : {3, 2, 1}) {
    std::optional<PageHistory::Statement> s = k == 3 ? restored.Newest() : restored.Back();
    ASSERT_TRUE(s);
    EXPECT_TRUE(restored.NewestFromEarlierProcess());
    EXPECT_EQ(s->pc, k * 100);
    std::vector<uint8_t> expected = Image(100, uint8_t(k));
    expected[0] = uint8_t(10 * k);
    EXPECT_EQ(s->image, expected);
  }
  // Encoded again, it is what was decoded: the older statements as they were stored.
  ASSERT_TRUE(restored.Decode(bytes, base, 100));
  EXPECT_EQ(restored.Encode(base), bytes);

  // Bytes that do not hold together leave the history empty.
  const std::vector<uint8_t> short_bytes(bytes.begin(), bytes.end() - 1);
  std::vector<uint8_t> long_bytes = bytes;
  long_bytes.push_back(0);
  for (const auto& damaged : {short_bytes, long_bytes}) {
    EXPECT_FALSE(restored.Decode(damaged, base, 100));
    EXPECT_EQ(restored.Size(), 0u);
  }
  EXPECT_FALSE(restored.Decode(bytes, base, 101));  // images shorter than the script's
  EXPECT_TRUE(restored.Decode(PageHistory().Encode(base), base, 100));
  EXPECT_EQ(restored.Size(), 0u);
}

// A page adds one statement and going back drops one; a checkpoint's bytes are the
// same whichever way the history came to hold what it holds.
TEST(PageHistory, EachPageAddsOrDropsOneEncodedStatement) {
  const std::vector<uint8_t> base = Image(100, 7);
  PageHistory history, straight;
  for (int k = 1; k <= 5; ++k) {
    history.Push({k, Image(100, uint8_t(k))});
    if (k <= 3) straight.Push({k, Image(100, uint8_t(k))});
  }
  const size_t five = history.Encode(base).size();
  history.Back();
  const size_t four = history.Encode(base).size();
  history.Back();
  EXPECT_EQ(history.Encode(base), straight.Encode(base));
  EXPECT_GT(five, four);
  EXPECT_GT(four, history.Encode(base).size());
}

// A checkpoint's data bytes carry their sections after them, the last written last.
TEST(CheckpointSections, EachFoundFromTheEnd) {
  std::vector<uint8_t> data = Image(40, 1);
  EXPECT_EQ(CheckpointDataSize(data), 40u);
  AppendCheckpointSection(data, Image(5, 2), kMachineSection);
  AppendCheckpointSection(data, Image(9, 3), kHistorySection);
  EXPECT_EQ(CheckpointDataSize(data), 40u);
  const std::optional<size_t> history = CheckpointSectionStart(data, kHistorySection);
  ASSERT_TRUE(history);
  EXPECT_EQ(*history, 40u + 5 + 12);
  EXPECT_FALSE(CheckpointSectionStart(data, kMachineSection));
  const std::optional<size_t> machine =
      CheckpointSectionStart(std::span<const uint8_t>(data).first(*history), kMachineSection);
  ASSERT_TRUE(machine);
  EXPECT_EQ(*machine, 40u);
}

}  // namespace
}  // namespace vorn::session::test
