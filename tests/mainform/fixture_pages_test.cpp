// Page messages with every element kind, written by an independent script from the
// message's layout, go through the mailbox into the page state; the reply sent for the
// page as it arrived must be the one the script derives from the reply's layout.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>

#include <unistd.h>

#include "core/state.h"
#include "link/exchange.h"
#include "link/mailbox.h"
#include "link/page_intake.h"
#include "mainform/headless_view.h"
#include "mainform/page_reply.h"
#include "mainform/termform.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "support/mailbox_fixtures.h"

namespace vorn::mainform {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FixturePagesTest : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  static void SetUpTestSuite() {
    // One folder per test process: CTest runs the tests of this suite side by side.
    dir_ = fs::path(VORN_BINARY_DIR) / "tests" / ("fixture_pages." + std::to_string(getpid()));
    fs::create_directories(dir_);
    std::string command = std::string(VORN_PYTHON) + " " + VORN_SOURCE_DIR +
                          "/tests/tools/page_messages.py " + dir_.string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  void SetUp() override {
    core::ResetStateForTesting();
    exchange_.Transport = std::make_unique<link::MailboxTransport>(exchange_);
    exchange_.Buffer.Allocate(1 << 20);
    platform::SetTickSource(&ticks_);
  }
  void TearDown() override { platform::SetTickSource(nullptr); }

  // The page as the session channel hands it over, decoded into the form.
  void Receive(const std::string& name) {
    Bytes message = ReadFile(dir_ / (name + ".msg"));
    ASSERT_FALSE(message.empty());
    testkit::HandOverPageMessage(message, exchange_);
    ASSERT_EQ(link::ReceivePageMessage(core::State(), exchange_, form_),
              link::ReceiveResult::kFullPage);
    EXPECT_EQ(size_t(exchange_.ReadPos), message.size());
  }

  void ExpectReply(const std::string& name) {
    Bytes expected = ReadFile(dir_ / (name + ".reply"));
    ASSERT_FALSE(expected.empty());
    auto& s = core::State();
    form_.PageShownTick = int32_t(ticks_.Ticks() - 2500);
    SendCurrentPageAnswers(s, exchange_, form_);
    Bytes written(exchange_.Data(), exchange_.Data() + exchange_.Length);
    ASSERT_EQ(written.size(), expected.size() + 4);
    EXPECT_EQ(Bytes(written.begin(), written.end() - 4), expected);
    uint32_t sum = std::accumulate(expected.begin(), expected.end(), 0u);
    EXPECT_EQ(GetU32(written.data() + expected.size()), sum);
  }

  static fs::path dir_;
  platform::FakeTickSource ticks_{7000};
  link::Ttermform0 form_;
  link::Exchange exchange_;
};

fs::path FixturePagesTest::dir_;

TEST_F(FixturePagesTest, ProfilePageWithEveryOtherElement) {
  Receive("profile");
  const auto& p = form_.Page;
  EXPECT_EQ(core::State().PageSequenceNumber, 987654321);
  EXPECT_EQ(p.PageTimed, 1);
  EXPECT_EQ(p.pagetext[1], "of two products");
  EXPECT_EQ(p.MessageColour, 0x00FFEEDD);
  EXPECT_EQ(p.PageColours[0], 0xFF);
  EXPECT_EQ(p.textitem.size(), 2u);
  EXPECT_EQ(link::ToStrings(p.InfoTextTable), (std::vector<std::u16string>{u"1", u"2"}));
  EXPECT_EQ(p.codeitem[1].Code, "R40");
  EXPECT_EQ(p.scaleitem[1].RangeLow, -10);
  EXPECT_EQ(p.echellem.AttributeIsRtf, (std::vector<uint8_t>{0, 0, 1}));
  EXPECT_EQ(p.echellem.attrtf[2].Height, 12);
  EXPECT_EQ(p.echellem.attrtf[2].Caption, u"l1\r\r\rl4");
  EXPECT_EQ(p.Answer2(0, 0), 0x40);
  EXPECT_EQ(p.rtf[0].Text.Lines(), (link::StringList{"{\\rtf1\\ansi hello}"}));
  EXPECT_EQ(p.catablock[0].ItemOrder, (std::vector<int32_t>{1, 4, 2, 3}));
  EXPECT_EQ(p.catablock[1].ItemCount, 4);
  EXPECT_EQ(p.ch_att2[0].LastGroup, 2);
  EXPECT_EQ(p.en_tx[0].Text, "ok");
  EXPECT_EQ(p.en_tx[1].WideText, u"\u00e9");
  EXPECT_EQ(p.etis[1].Caption, u"  Next page    ");
  EXPECT_EQ(p.AnswerOrder, 2);
  EXPECT_EQ(p.timeditem[0].Samples, (std::vector<uint8_t>{5, 6, 0}));
  EXPECT_EQ(p.codelist[0].BrushColour, -1);
  EXPECT_EQ(p.LastPageNo, 5);  // the choice list: 2 products x 2 pages from page 2
  ExpectReply("profile");
}

TEST_F(FixturePagesTest, TimeIntensityPage) {
  Receive("time_intensity");
  const auto& p = form_.Page;
  EXPECT_EQ(p.echellem.ScaleType, core::ScaleTypeCode{50});
  EXPECT_EQ(p.AttributeDuration, (std::vector<int16_t>{12, 9}));
  EXPECT_EQ(p.ptim.TiStopOnRelease, 1);
  EXPECT_EQ(p.ptim.TiStagedText[0], u"go");
  EXPECT_EQ(p.ptim.TiStagedTime[2], 2);
  EXPECT_EQ(p.TiBufferSize, 25);
  EXPECT_EQ(p.timeditem[0].Samples.size(), 6u);
  ExpectReply("time_intensity");
}

TEST_F(FixturePagesTest, NappingPage) {
  Receive("napping");
  const auto& p = form_.Page;
  EXPECT_EQ(p.PageFileNames, (std::vector<std::string>{"a.jpg", "", "c.png"}));
  EXPECT_EQ(p.echellem.AxisMin[1], -10);
  EXPECT_EQ(p.ListItemOrder, (std::vector<int32_t>{2, 4, 1, 5, 3}));
  ExpectReply("napping");
}

TEST_F(FixturePagesTest, AttributeIntensityPage) {
  Receive("intensity");
  const auto& p = form_.Page;
  EXPECT_EQ(link::ToStrings(p.AttributeNames),
            (std::vector<std::u16string>{u"plain", u"crisp", u"hard", u"soft", u"chewy"}));
  ExpectReply("intensity");
}

// The same pages through the page cycle: taken from the Mailbox by the timer, left from
// their first page by a forced go-to once the minimum display time has run, answered
// with the reply of the page as it arrived (20 s on the page).
TEST_F(FixturePagesTest, ThroughThePageCycle) {
  for (const char* name : {"profile", "time_intensity", "napping", "intensity"}) {
    SCOPED_TRACE(name);
    exchange_.Mailbox.Restart();  // each page a terminal started anew
    MessageQueue queue;
    HeadlessPageView view;
    ttermform form(core::State(), exchange_, view, queue);
    view.Attach(form);
    testkit::HandOverPageMessage(ReadFile(dir_ / (std::string(name) + ".msg")), exchange_);
    form.TimerTimer();
    ASSERT_EQ(form.PageCycleState(), PageCycle::kPageShown);
    ticks_.Advance(20000);
    form.GoToPage(255, true);
    for (int tick = 0; tick < 3; ++tick) form.TimerTimer();
    ASSERT_TRUE(exchange_.Mailbox.ReplyReady());
    Bytes expected = ReadFile(dir_ / (std::string(name) + ".reply"));
    ASSERT_GE(expected.size(), 18u);
    PutU32(expected.data() + 14, 20000);
    Bytes written(exchange_.Data(), exchange_.Data() + exchange_.Length);
    ASSERT_EQ(written.size(), expected.size() + 4);
    EXPECT_EQ(Bytes(written.begin(), written.end() - 4), expected);
  }
}

}  // namespace
}  // namespace vorn::mainform
