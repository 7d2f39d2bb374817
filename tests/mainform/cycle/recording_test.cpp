// Time-intensity and timed-item recording on the fake clock: samples at their times,
// the page timer's end of a recording, staged texts, START and STOP, Redo and Skip.
#include "form_fixture.h"
#include "link/exchange.h"

namespace vorn::mainform::testing {
namespace {

using link::PageState;

// One time-intensity cell on page 1: one product, two attributes of 10 seconds each,
// a sample every 500 ms from the start (21 samples).
class RecordingTest : public FormTest {
 protected:
  void SetUp() override {
    auto& p = FreshPage();
    p.ScaleBlockCount = 1;
    auto& e = p.echellem;
    e.ScaleType = core::ScaleTypeCode{50};
    e.BlockCount = e.GroupCount = 1;
    e.ProductCount = 1;
    e.AttributeCount = 2;
    e.CellPage = {1};
    e.Required = 'O';
    auto& t = p.ptim;
    t.TiInterval = 500;
    t.TiDefaultDuration = 10;
    t.TiDuration = 10;
    t.TiSampleIndex = 1;
    t.TiCellClock = {0};
    p.AttributeDuration = {10, 10};
    p.TiBufferSize = 21;
    for (auto& table : p.TiSampleBuffers) table.assign(2, {});
    scale_ = &AddScale(ControlTag(kKindProfileScale, 1, 1), 1, &p.Answer1(0, 0), 1, 1);
    clock_ = &Add(ControlClass::kClock, ControlTag(kKindClock, 1, 1));
    label_ = &Add(ControlClass::kLabel, ControlTag(kKindMessageLabel, 1, 1));
  }
  uint8_t Sample(int n, int which = 0, int attribute = 1) {
    return P().TiSample(0, attribute - 1, n - 1, which);
  }
  void Move(TestScale& scale, uint8_t answer) {
    scale.Move(answer);
    form_.RecordTimeIntensity(scale);
  }
  // The staged texts, each with the second it comes at.
  void Stages(std::initializer_list<std::pair<std::u16string, int16_t>> stages) {
    auto& t = P().ptim;
    size_t k = 0;
    for (const auto& [text, second] : stages) {
      t.TiStagedText[k] = text;
      t.TiStagedTime[k++] = second;
    }
  }

  TestScale* scale_ = nullptr;
  PageControl* clock_ = nullptr;
  PageControl* label_ = nullptr;
};

TEST_F(RecordingTest, FirstMoveStartsTheRecording) {
  PageControl& start = Add(ControlClass::kPictureButton, ControlTag(kKindTiStart, 1, 1));
  const double now = core::MsClock();
  Move(*scale_, 40);
  EXPECT_EQ(P().ptim.TiCellClock[0], now);
  EXPECT_EQ(form_.CurrentTiScale, scale_);
  EXPECT_EQ(clock_->StartTime, now);
  EXPECT_EQ(clock_->LimitSeconds, 10);
  EXPECT_FALSE(start.Visible);
  EXPECT_EQ(form_.AnswerChanged, 1);
  EXPECT_EQ(P().ptim.TiSampleIndex, 2);
  EXPECT_EQ(Sample(1), 40);
  EXPECT_EQ(Sample(1, 1), 1) << "a change at sample 1";
}

TEST_F(RecordingTest, SamplesRepeatTheValueBetweenMoves) {
  Move(*scale_, 40);
  for (uint8_t answer : {50, 60, 70}) {  // three moves within one interval: one sample
    Advance(100);
    Move(*scale_, answer);
  }
  EXPECT_EQ(P().ptim.TiSampleIndex, 3);
  EXPECT_EQ(Sample(1), 40);
  EXPECT_EQ(Sample(2), 70);
  Advance(900);  // 1200 ms: samples up to 4 are due
  Move(*scale_, 20);
  EXPECT_EQ(P().ptim.TiSampleIndex, 5);
  EXPECT_EQ(Sample(2), 70);
  EXPECT_EQ(Sample(3), 70);
  EXPECT_EQ(Sample(4), 20);
  EXPECT_EQ(Sample(4, 1), 1);
  EXPECT_EQ(Sample(3, 1), 0);
}

TEST_F(RecordingTest, FirstSampleIsNeverZero) {
  form_.CurrentTiScale = scale_;
  P().ptim.TiCellClock[0] = core::MsClock();  // started by START
  Advance(600);
  Move(*scale_, 30);
  EXPECT_EQ(Sample(1), 1);
  EXPECT_EQ(Sample(3), 30);
}

TEST_F(RecordingTest, TimerEndsTheRecordingAtItsDuration) {
  Move(*scale_, 40);
  Tick(101);
  EXPECT_GT(P().ptim.TiCellClock[0], 0) << "10 s have not passed yet";
  Tick(2);  // the timer samples every second tick
  EXPECT_EQ(scale_->Value(), 200);
  EXPECT_EQ(P().Answer1(0, 0), 200);
  EXPECT_EQ(P().ptim.TiCellClock[0], 0);
  EXPECT_EQ(P().ptim.TiSampleIndex, 1);
}

TEST_F(RecordingTest, ReleasedScaleEndsTheRecording) {
  auto& t = P().ptim;
  t.TiStopOnRelease = 1;
  t.TiStopDelay = 2;
  Stages({{u"go", 0}, {u">Beep now", 1}, {u"end /233/t\u00e9", 10}});
  Move(*scale_, 40);
  Tick();
  EXPECT_EQ(label_->Text, u"go");
  Tick(10);
  EXPECT_EQ(ui_.beeps.size(), 1u) << ">BEEP sounds instead of showing";
  EXPECT_EQ(label_->Text, u"go");
  Advance(1000);
  Move(*scale_, 2);  // let go after the stop delay
  Tick(2);
  EXPECT_EQ(scale_->Value(), 200);
  EXPECT_EQ(P().Answer1(0, 0), 200);
  EXPECT_EQ(label_->Text, u"end \u00e9t\u00e9");
  EXPECT_EQ(form_.TiStagedTextIndex, 3);
  EXPECT_NEAR(clock_->StartTime, core::MsClock() - 100 - 10000, 1) << "full time shown";
  EXPECT_EQ(Sample(21), 0);
}

TEST_F(RecordingTest, PageIsKeptAfterTheStopSignalWhileItRecords) {
  Move(*scale_, 40);
  exchange_.Mailbox.Stop();
  Tick(50);
  EXPECT_EQ(form_.PageCycleState(), PageCycle::kPageShown);
  Tick(52);
  EXPECT_EQ(form_.PageCycleState(), PageCycle::kIdle);
  EXPECT_FALSE(exchange_.Mailbox.ReplyReady());
}

TEST_F(RecordingTest, StartAndStopInStartStopMode) {
  auto& t = P().ptim;
  t.TiStartStopMode = core::TiStartStop::kButtons;
  P().echellem.Option3 = 1;  // one scale at a time
  TestScale& second = AddScale(ControlTag(kKindProfileScale, 1, 2), 1, &P().Answer1(0, 1), 1, 2);
  form_.TiScaleList = {scale_, &second};
  PageControl& start = Add(ControlClass::kPictureButton, ControlTag(kKindTiStart, 1, 1));
  form_.AnswerControlClick(start);
  EXPECT_GT(t.TiCellClock[0], 0);
  EXPECT_FALSE(start.Visible);
  Move(*scale_, 40);
  EXPECT_EQ(Sample(1), 40);
  Advance(1000);
  Move(second, 60);
  EXPECT_EQ(P().Answer1(0, 0), 0) << "moving one scale zeroes the others";
  EXPECT_EQ(Sample(3, 0, 2), 60);
  EXPECT_EQ(Sample(3, 0, 1), 1);

  Advance(1000);
  form_.AnswerControlClick(Add(ControlClass::kPictureButton, ControlTag(kKindTiStop, 1, 1)));
  EXPECT_EQ(Sample(5, 0, 2), 60);
  EXPECT_EQ(Sample(5, 0, 1), 1) << "1 in place of 0";
  EXPECT_EQ(Sample(6, 0, 2), 0) << "the rest of the recording is 0";
  EXPECT_EQ(Sample(21, 0, 1), 0);
  EXPECT_EQ(scale_->Value(), 200);
  EXPECT_EQ(second.Value(), 200);
  EXPECT_EQ(P().Answer1(0, 1), 200);
  EXPECT_EQ(t.TiCellClock[0], 0);
  EXPECT_TRUE(form_.VerifyPage()) << "every scale has ended";
}

TEST_F(RecordingTest, RequiredStartStopCellWaitsForItsScales) {
  P().ptim.TiStartStopMode = core::TiStartStop::kButtons;
  form_.TiScaleList = {scale_};
  EXPECT_FALSE(form_.VerifyPage());
  scale_->value = 200;
  EXPECT_TRUE(form_.VerifyPage());
}

TEST_F(RecordingTest, RedoAndSkipAskForTheOperatorCode) {
  P().OperatorCodePrefix = "OPC";
  P().OperatorCodeNumber = 7;
  EXPECT_EQ(form_.OperatorCode(), "OPC17");

  view_.operator_code = u"OPC18";
  form_.AskRedoSkipCode(*scale_);
  EXPECT_EQ(view_.operator_prompts.back(), u"Skip : Password ?");
  EXPECT_EQ(ui_.beeps.size(), 1u);
  EXPECT_EQ(scale_->Value(), 0);
  EXPECT_EQ(form_.CodeKeyboardOpen, 0);

  view_.operator_code = u"OPC17";
  form_.AskRedoSkipCode(*scale_);  // skip an unstarted recording
  EXPECT_EQ(scale_->Value(), 200);
  EXPECT_EQ(P().Answer1(0, 0), 200);
  EXPECT_EQ(clock_->LimitSeconds, 10);
  EXPECT_EQ(clock_->StartTime, core::MsClock() - 10000);

  form_.AskRedoSkipCode(*scale_);  // redo the ended one
  EXPECT_EQ(view_.operator_prompts.back(), u"Redo : Password ?");
  EXPECT_EQ(scale_->Value(), 0);
  EXPECT_EQ(P().Answer1(0, 0), 0);
  EXPECT_TRUE(scale_->untouched);
  Move(*scale_, 33);
  EXPECT_GT(P().ptim.TiCellClock[0], 0) << "the next change starts a new recording";

  scale_->dragging = true;
  size_t prompts = view_.operator_prompts.size();
  form_.AskRedoSkipCode(*scale_);
  core::State().Settings.CanRedoTi = 0;
  scale_->dragging = false;
  form_.AskRedoSkipCode(*scale_);
  EXPECT_EQ(view_.operator_prompts.size(), prompts);
}

// A page built with a recording made before (shown again) shows it ended, its samples
// untouched: the scale ended, the clock run out, the start button gone, the stage text of
// its end shown; the page is left at once and its reply sends the samples. A cell without
// a recording waits for one.
TEST_F(RecordingTest, ARecordingShownAgainIsEndedAndKept) {
  Stages({{u"Go", 0}, {u"Stop", 10}, {u"late", 11}});
  PageControl& start = Add(ControlClass::kPictureButton, ControlTag(kKindTiStart, 1, 1));
  TestScale& other = AddScale(ControlTag(kKindProfileScale, 1, 1), 2, &P().Answer1(0, 1), 1, 2);
  std::vector<uint8_t> recorded(21);
  for (size_t n = 0; n < recorded.size(); ++n) recorded[n] = uint8_t(10 + n);
  std::copy(recorded.begin(), recorded.end(), P().TiSamples(0, 0));
  form_.ShowEndedRecordings();
  EXPECT_EQ(scale_->Value(), 200);
  EXPECT_EQ(other.Value(), 0) << "not recorded";
  EXPECT_EQ(clock_->LimitSeconds, 10);
  EXPECT_EQ(clock_->StartTime, core::MsClock() - 10000);
  EXPECT_FALSE(start.Visible);
  EXPECT_EQ(label_->Text, u"Stop");
  EXPECT_EQ(form_.AnswerChanged, 0);
  EXPECT_EQ(P().ptim.TiCellClock[0], 0);
  EXPECT_EQ(std::vector<uint8_t>(P().TiSamples(0, 0), P().TiSamples(0, 0) + 21), recorded);
  Tick(3);
  EXPECT_EQ(std::vector<uint8_t>(P().TiSamples(0, 0), P().TiSamples(0, 0) + 21), recorded);
}

// Each build of the page (its first, a build again on the same showing, the page shown
// again) shows the clock its recording gives: run out where a recording was made or
// skipped, a scale built at its start or built ended from its answer byte alike; not
// started where there is none.
TEST_F(RecordingTest, EveryBuildShowsTheClockItsRecordingGives) {
  struct Case {
    const char* name;
    bool samples;    // the recording's samples are there
    uint8_t answer;  // the scale's answer byte before the first build
    bool ended;      // the clock run out, the scale ended
  };
  const Case cases[] = {
      {"recorded", true, 0, true},
      {"recorded, its scale ended", true, 200, true},
      {"skipped: ended, no samples", false, 200, true},
      {"not recorded", false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::fill(P().TiSamples(0, 0), P().TiSamples(0, 0) + 21, uint8_t(c.samples ? 51 : 0));
    P().Answer1(0, 0) = c.answer;
    for (int build = 1; build <= 2; ++build) {
      SCOPED_TRACE(build);
      // A build makes the scale from its answer byte and the clock anew.
      scale_->value = P().Answer1(0, 0);
      clock_->StartTime = 0;
      clock_->LimitSeconds = 0;
      form_.ShowEndedRecordings();
      EXPECT_EQ(scale_->Value(), c.ended ? 200 : 0);
      EXPECT_EQ(clock_->StartTime, c.ended ? core::MsClock() - 10000 : 0);
      EXPECT_EQ(clock_->LimitSeconds, c.ended ? 10 : 0);
      EXPECT_EQ(P().ptim.TiCellClock[0], 0);
    }
  }
}

TEST_F(RecordingTest, ResetPopupClearsTheScale) {
  scale_->Move(40);
  form_.Reset1Click(*scale_);
  EXPECT_EQ(P().Answer1(0, 0), 0);
  EXPECT_EQ(scale_->Value(), 0);
}

// A timed scale of 3 seconds sampled every 500 ms: 7 samples.
class TimedItemTest : public FormTest {
 protected:
  void SetUp() override {
    auto& p = FreshPage();
    p.timeditem.resize(1);
    auto& item = p.timeditem[0];
    item.Duration = 3;
    item.Interval = 500;
    item.NextSample = 1;
    item.Required = 'O';
    item.Samples.assign(7, 0);
    item.StageText = {"one", "two", "", "four", ""};
    item.StageStart = {0, 1, 2, 2, 0};
    scale_ = &AddScale(ControlTag(kKindTimedScale, 1, 0), 0, &item.CurrentValue, 0, 0);
    clock_ = &Add(ControlClass::kClock, ControlTag(kKindClock, 0, 1));
    label_ = &Add(ControlClass::kLabel, ControlTag(kKindMessageLabel, 0, 1));
  }
  link::TimedItem& Item() { return form_.Page.timeditem[0]; }
  void Move(uint8_t answer) {
    scale_->Move(answer);
    form_.RecordTimedItemScale(*scale_);
  }

  TestScale* scale_ = nullptr;
  PageControl* clock_ = nullptr;
  PageControl* label_ = nullptr;
};

TEST_F(TimedItemTest, RecordsUntilItsDuration) {
  EXPECT_FALSE(form_.VerifyPage()) << "not started";
  Move(30);
  EXPECT_EQ(Item().StartTime, core::MsClock());
  EXPECT_EQ(clock_->StartTime, core::MsClock());
  Tick();
  EXPECT_EQ(label_->Text, u"one");
  Advance(1100);
  Move(50);
  EXPECT_EQ(Item().Samples, (std::vector<uint8_t>{50, 50, 50, 50, 0, 0, 0}));
  Tick(2);
  EXPECT_EQ(label_->Text, u"two") << "a stage with an empty text stops the stages";
  EXPECT_FALSE(form_.VerifyPage()) << "still running";
  Advance(2000);
  Tick(2);
  EXPECT_EQ(scale_->Value(), 200);
  EXPECT_EQ(label_->Text, u"") << "the stages end with the item's time";
  EXPECT_FALSE(label_->Visible);
  EXPECT_TRUE(form_.VerifyPage());
  EXPECT_EQ(Item().Samples, (std::vector<uint8_t>{50, 50, 50, 50, 50, 50, 50}));
}

// A timed item whose samples the page brings (shown again) has run its time: it shows
// ended, its clock run out and no stage text, the page is left at once, and its samples
// stay as they were.
TEST_F(TimedItemTest, ATimedItemShownAgainIsEndedAndKept) {
  // As the page decoder leaves an item whose samples the page brings.
  auto& item = Item();
  item.Samples = {20, 30, 30, 40, 50, 60, 70};
  item.StartTime = core::MsClock() - item.Duration * 1000.0 - 1;
  item.NextSample = 8;
  item.CurrentValue = 70;
  form_.ShowEndedRecordings();
  EXPECT_EQ(scale_->Value(), 200);
  EXPECT_EQ(clock_->StartTime, item.StartTime);
  EXPECT_FALSE(label_->Visible);
  EXPECT_EQ(form_.AnswerChanged, 0);
  Tick(2);
  EXPECT_TRUE(form_.VerifyPage());
  EXPECT_EQ(Item().Samples, (std::vector<uint8_t>{20, 30, 30, 40, 50, 60, 70}));
}

}  // namespace
}  // namespace vorn::mainform::testing
