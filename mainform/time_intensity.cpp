// Time-intensity and timed-item recording: the page timer's sampling and staged texts,
// the scales' change handlers, START and STOP, and the operator's Redo and Skip.
//
// Sample n of a recording stands for start + offset + (n - 1) x interval; the buffers hold
// sample n at n - 1 and drop samples past their end.
#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "core/state.h"
#include "link/ordering.h"
#include "mainform/form_internal.h"
#include "mainform/termform.h"
#include "platform/cp1252.h"
#include "platform/scope_guard.h"
#include "platform/text.h"

namespace vorn::mainform {

using detail::DueSample;
using detail::kRecordingEnded;
using detail::LastSample;

// Bounds check behind the sample reads and writes of a scale. Sample n lies at n - 1, and
// ProductNo and AttributeNo count from 1 as well. Callers must expect nullptr, both for n outside
// 1..TiBufferSize and when the page has no buffer for the pair. The pointer leads into the page's
// own buffer, so a write through it changes the recording.
uint8_t* ttermform::TiSample(const ScaleControl& scale, int32_t n, int which) {
  if (n < 1 || n > Page.TiBufferSize) return nullptr;
  uint8_t* buffer = Page.TiSamples(scale.ProductNo() - 1, scale.AttributeNo() - 1, which);
  return buffer ? buffer + (n - 1) : nullptr;
}

// A sample without a place in the buffer is dropped silently. RecordTimeIntensity relies on this
// when it stores at TiSampleIndex - 1 while the index is still 1.
void ttermform::StoreTiSample(const ScaleControl& scale, int32_t n, uint8_t value, int which) {
  if (uint8_t* sample = TiSample(scale, n, which)) *sample = value;
}

// Each due sample not yet written repeats the one before it (the first is never 0).
void ttermform::FillDueSamples(const std::vector<ScaleControl*>& scales, int32_t due) {
  // TiSampleIndex is the next sample to write and is shared by the scales: it moves on once for
  // the whole list, so a scale left out of `scales` gets no value for the samples passed here.
  // With the index at 4 and `due` 7, samples 4 to 7 take the value of sample 3 and the index ends
  // at 8. A `due` below the index changes nothing.
  auto& t = Page.ptim;
  const int32_t last = std::min(due, LastSample(t.TiDuration, t.TiStartOffset, t.TiInterval));
  // NOLINTNEXTLINE(bugprone-too-small-loop-variable): bounded by kTiSampleLimit
  for (; t.TiSampleIndex <= last; ++t.TiSampleIndex) {
    const int32_t n = t.TiSampleIndex;
    for (ScaleControl* scale : scales) {
      uint8_t* sample = TiSample(*scale, n);
      if (!sample) continue;
      if (n > 1) {
        if (const uint8_t* previous = TiSample(*scale, n - 1)) *sample = *previous;
      } else if (*sample == 0) {
        *sample = 1;
      }
    }
  }
}

// The limit is touched only with `set_limit`; otherwise `limit_seconds` is ignored and each clock
// keeps the limit it has.
void ttermform::SetCellClocks(int32_t block, int32_t group, double start, bool set_limit,
                              int32_t limit_seconds) {
  for (PageControl* clock : Controls.FindAll(ControlTag(kKindClock, block, group))) {
    if (!clock->IsClock()) continue;
    clock->StartTime = start;
    if (set_limit) clock->LimitSeconds = limit_seconds;
    clock->Changed();
  }
}

// The order matters. RecordTimeIntensity tests for the ended value before it looks at the cell's
// clock, so with the value set first a change reported after the clock is 0 fills remaining
// samples instead of starting a new recording.
void ttermform::EndTiRecording(size_t cell) {
  auto& t = Page.ptim;
  const bool start_stop = core::StartsWithButtons(t.TiStartStopMode);
  std::vector<ScaleControl*> scales = start_stop ? TiScaleList : std::vector<ScaleControl*>{};
  if (!start_stop && CurrentTiScale) scales.push_back(CurrentTiScale);
  for (ScaleControl* scale : scales) scale->SetValue(kRecordingEnded);
  if (cell < t.TiCellClock.size()) t.TiCellClock[cell] = 0;
  t.TiRecording = 0;
  for (ScaleControl* scale : scales) scale->SetAnswer(kRecordingEnded);
  // The index serves one cell after another, so the next recording has to begin at sample 1 again.
  // In START/STOP mode it stays where it is.
  if (!start_stop) t.TiSampleIndex = 1;
}

void ttermform::ShowStagedText(PageControl* label, const std::u16string& text, bool decode) {
  // A text starting with >BEEP in either case is a signal, not a caption: it sounds even when the
  // cell has no label, and a label keeps its former text.
  if (platform::Cp1252UpperCase(text.substr(0, 5)) == u">BEEP") {
    core::MessageBeep(0);
    return;
  }
  if (!label) return;
  label->Text = decode ? DecodeCharCodes(text) : text;
  label->Changed();
}

// Works through the cells of the current page whose clock runs (TiCellClock above 0). For each it
// brings up due texts, has idle cursors repainted, and then ends the recording if its time is over
// or the scale was released. Values are not sampled here while a recording goes on:
// RecordTimeIntensity fills the gap at the next change or at the end.
void ttermform::SampleTimeIntensity() {
  if (Page.ScaleBlockCount == 0 || !core::IsTimeIntensity(Page.echellem.ScaleType)) return;
  auto& e = Page.echellem;
  auto& t = Page.ptim;
  const auto& settings = shared_.Settings;
  for (int32_t p = 1; p <= e.BlockCount; ++p) {
    for (int32_t a = 1; a <= e.GroupCount; ++a) {
      const size_t c = detail::CellIndex(e, p, a);
      if (c >= e.CellPage.size() || c >= t.TiCellClock.size()) continue;
      if (e.CellPage[c] != Page.CurrentPageNo) continue;
      const double start = t.TiCellClock[c];
      if (start <= 0) continue;

      // Staged texts whose time has come.
      double now = core::MsClock();
      // Rounded to whole milliseconds first, then cut to whole seconds: 2999.6 ms counts as 3 s,
      // 2999.4 ms as 2 s.
      TiElapsedSeconds = int16_t(int64_t(std::nearbyint(now - start)) / 1000);
      int32_t j = std::max(TiStagedTextIndex, 0);
      // Stops at the first empty text or the first one not yet due, so the times have to ascend: a
      // text with an earlier time behind a later one waits for it.
      while (j < link::kStagedTextCount && !t.TiStagedText[size_t(j)].empty() &&
             t.TiStagedTime[size_t(j)] <= TiElapsedSeconds) {
        ++j;
      }
      PageControl* label = Controls.Find(ControlTag(kKindMessageLabel, p, a));
      // Texts that fell due together are shown one after the other, so that each beep sounds and
      // the last caption stands.
      for (int32_t k = std::max(TiStagedTextIndex, 0); k < j; ++k) {
        ShowStagedText(label, t.TiStagedText[size_t(k)], false);
      }
      TiStagedTextIndex = j;

      // A cursor left alone for CURSORTIME disappears at its next paint.
      if (settings.CursorTimeMs < 999999 && core::StartsWithButtons(t.TiStartStopMode)) {
        for (ScaleControl* scale : TiScaleList) {
          if (scale->CursorShown() && now - scale->LastChangeTime() > settings.CursorTimeMs) {
            scale->Repaint();
          }
        }
      }

      const double elapsed = now - start;
      // Release counts only after TiStopDelay seconds; before that an answer of 2 or less, as at
      // the very start, does not end the recording.
      const bool released = t.TiStopOnRelease && elapsed > t.TiStopDelay * 1000.0 &&
                            CurrentTiScale && CurrentTiScale->Answer() <= 2;
      // Tested after the staged texts, so a text timed at the duration itself still appears: with
      // a duration of 60, a tick at 60050 ms shows the text of second 60 and then ends the
      // recording.
      const bool timed_out = elapsed > t.TiDuration * 1000.0;
      if (!released && !timed_out) continue;
      if (released) {
        for (PageControl* clock : Controls.FindAll(ControlTag(kKindClock, p, a))) {
          if (!clock->IsClock()) continue;
          // Moves the start back by the clock's own limit, so that it reads as run out although
          // the recording stopped early.
          clock->StartTime = now - clock->LimitSeconds * 1000.0;
          clock->Changed();
        }
        CurrentTiScale->SetAnswer(0);
        // The samples up to the planned end are written now, as no later change will do it. With
        // duration 60, offset 0 and interval 500 the quotient is 120. An interval of 0 gives 0,
        // which avoids the division and skips the loop.
        const int32_t last =
            t.TiInterval > 0
                ? detail::RoundedSamples((t.TiDuration - t.TiStartOffset) * 1000.0 / t.TiInterval)
                : 0;
        // NOLINTNEXTLINE(bugprone-too-small-loop-variable): bounded by kTiSampleLimit
        for (; t.TiSampleIndex <= last; ++t.TiSampleIndex) {
          StoreTiSample(*CurrentTiScale, t.TiSampleIndex, CurrentTiScale->Answer());
          if (core::StartsWithButtons(t.TiStartStopMode)) {
            // The other scales of the cell share the index, so their samples must be written in
            // the same pass; each keeps its own answer.
            for (ScaleControl* scale : TiScaleList) {
              if (scale != CurrentTiScale) StoreTiSample(*scale, t.TiSampleIndex, scale->Answer());
            }
          }
        }
        int32_t k = std::max(TiStagedTextIndex, 0);
        // Texts timed exactly at the duration belong to the end and would not be reached by the
        // clock any more, so they are shown now.
        while (k < link::kStagedTextCount && !t.TiStagedText[size_t(k)].empty() &&
               t.TiStagedTime[size_t(k)] == t.TiDuration) {
          ShowStagedText(label, t.TiStagedText[size_t(k)], true);
          ++k;
        }
        TiStagedTextIndex = k;
      }
      EndTiRecording(c);
    }
  }
}

// Recomputes the stage from the start time at each call instead of keeping a position, so ticks
// left out do no harm. An item keeps its StartTime after its end, and the ended state is simply
// set again.
void ttermform::ShowTimedItemStages() {
  const double now = core::MsClock();
  for (size_t k = 0; k < Page.timeditem.size(); ++k) {
    auto& item = Page.timeditem[k];
    if (item.StartTime <= 0 || !OnCurrentPage(item.ElementPageNo)) continue;
    TiElapsedSeconds = int16_t(int64_t(std::nearbyint(now - item.StartTime)) / 1000);
    size_t stage = 0;
    // Stage 0 holds from the start, whatever its own StageStart. With later starts of 10 and 20,
    // second 12 gives stage 1. An empty text ends the list.
    while (stage + 1 < item.StageText.size() && !item.StageText[stage + 1].empty() &&
           item.StageStart[stage + 1] <= TiElapsedSeconds) {
      ++stage;
    }
    const int32_t number = int32_t(k + 1);
    // Once the item has run its time its stages are over: no text urges the panelist on.
    const bool ended = now - item.StartTime > item.Duration * 1000.0;
    if (PageControl* label = Controls.Find(ControlTag(kKindMessageLabel, 0, number))) {
      label->Text = ended ? std::u16string() : platform::Cp1252ToUtf16(item.StageText[stage]);
      label->Visible = !ended;
      label->Changed();
    }
    if (ended) {
      // The item number is the tag's index for the scale but its subindex for the label and the
      // clocks, where the index is 0.
      if (ScaleControl* scale = Controls.FindScale(ControlTag(kKindTimedScale, number, 0))) {
        scale->SetValue(kRecordingEnded);
      }
    }
  }
}

// Handles a change of a scale in one of three ways: an ended scale has its remaining samples
// filled, a running cell gets the samples due since the last change, and a cell whose clock is 0
// starts recording. AnswerChanged is set before the checks, so even a change that records nothing
// counts for the intermediate reply.
void ttermform::RecordTimeIntensity(ScaleControl& scale) {
  AnswerChanged = 1;
  if (Page.ScaleBlockCount == 0) return;
  auto& e = Page.echellem;
  auto& t = Page.ptim;
  const int32_t p = DecodeControlTag(scale.Tag).index;
  const int32_t a = scale.DesignInfo & 0xFF;
  const size_t c = detail::CellIndex(e, p, a);
  if (p < 1 || a < 1 || c >= t.TiCellClock.size()) return;
  const bool start_stop = core::StartsWithButtons(t.TiStartStopMode);
  const std::vector<ScaleControl*> filled =
      start_stop ? TiScaleList : std::vector<ScaleControl*>{&scale};
  // The changed scale may be missing from TiScaleList. Without this it would get no fill for the
  // samples that the shared index passes.
  auto with_scale = [&](std::vector<ScaleControl*> scales) {
    if (std::find(scales.begin(), scales.end(), &scale) == scales.end()) scales.push_back(&scale);
    return scales;
  };
  // FillDueSamples leaves the index one past the last sample written, so index - 1 is the sample
  // of this moment. Its repeated value is replaced by the new answer, and the second buffer marks
  // that a change happened there.
  auto mark_last = [&](ScaleControl& s) {
    StoreTiSample(s, t.TiSampleIndex - 1, s.Answer());
    StoreTiSample(s, t.TiSampleIndex - 1, 1, 1);
  };

  if (scale.Value() == kRecordingEnded) {
    FillDueSamples(filled, LastSample(t.TiDuration, t.TiStartOffset, t.TiInterval));
    return;
  }
  const double now = core::MsClock();
  if (t.TiCellClock[c] > 0) {
    // The time before this change still belongs to the old value, so the gap is filled first. With
    // the index at 2 and sample 4 due, samples 2 to 4 repeat sample 1, and mark_last then puts the
    // new answer into sample 4.
    FillDueSamples(with_scale(filled),
                   DueSample(now, t.TiCellClock[c], t.TiStartOffset, t.TiInterval));
    // With Option3 at 1 only one scale of the cell stands raised: an answer above 1 drops the
    // others to 0, and their current sample becomes 1, the lowest value a running recording gets
    // from the fill.
    if (start_stop && e.Option3 == 1 && scale.Answer() > 1) {
      for (ScaleControl* other : TiScaleList) {
        if (other == &scale) continue;
        other->SetAnswer(0);
        other->SetValue(0);
        StoreTiSample(*other, t.TiSampleIndex - 1, 1);
      }
    }
    mark_last(scale);
    return;
  }

  // The first change starts the cell's recording.
  t.TiCellClock[c] = now;
  TiStagedTextIndex = 0;
  const int16_t duration = RecordingDuration(scale);
  for (PageControl* clock : Controls.FindAll(ControlTag(kKindClock, p, a))) {
    bool counter = clock->Class == ControlClass::kCounter;
    bool chronometer =
        clock->Class == ControlClass::kClock || clock->Class == ControlClass::kMinimumClock;
    if ((t.TiTimeDisplay == 0 && chronometer) || (t.TiTimeDisplay == 1 && counter)) {
      clock->StartTime = now;
      clock->LimitSeconds = duration;
      clock->Changed();
    }
  }
  if (start_stop) {
    for (ScaleControl* other : TiScaleList) {
      if (other != &scale) other->CommitInitialAnswer();
    }
  }
  if (PageControl* start = Controls.Find(ControlTag(kKindTiStart, p, a))) {
    start->Visible = false;
    start->Changed();
  }
  CurrentTiScale = &scale;
  // Must be set before the fill below, which limits itself by TiDuration; the time-out in
  // SampleTimeIntensity uses it too.
  t.TiDuration = duration;
  TimerTickCount = 0;
  FillDueSamples(with_scale(filled), DueSample(now, now, t.TiStartOffset, t.TiInterval));
  mark_last(scale);
  // When no sample is due yet the index is still 1 and mark_last has stored nothing. This puts the
  // first answer into sample 1, which FillDueSamples later keeps unless it is 0.
  StoreTiSample(scale, t.TiSampleIndex, scale.Answer());
}

// An attribute number outside the list falls back to the default; a duration in the list is taken
// as it stands, even 0.
int16_t ttermform::RecordingDuration(const ScaleControl& scale) const {
  const int32_t attribute = scale.AttributeNo();
  return attribute >= 1 && size_t(attribute) <= Page.AttributeDuration.size()
             ? Page.AttributeDuration[size_t(attribute - 1)]
             : Page.ptim.TiDefaultDuration;
}

void ttermform::ShowEndedRecordings() {
  // Nothing the panelist did: no answer changes.
  const uint8_t changed = AnswerChanged;
  const double now = core::MsClock();
  auto& t = Page.ptim;
  const auto& e = Page.echellem;
  if (Page.ScaleBlockCount > 0 && !e.NappingSheet && core::IsTimeIntensity(e.ScaleType)) {
    const bool start_stop = core::StartsWithButtons(t.TiStartStopMode);
    for (PageControl* control : Controls.All()) {
      auto* scale = dynamic_cast<ScaleControl*>(control);
      if (!scale || DecodeControlTag(scale->Tag).kind != kKindProfileScale) continue;
      const int32_t p = DecodeControlTag(scale->Tag).index;
      const int32_t a = scale->DesignInfo & 0xFF;
      const size_t c = detail::CellIndex(e, p, a);
      const uint8_t* first = TiSample(*scale, 1);
      // A recording begins with a sample that is never 0; one still running goes on. A
      // scale built ended (its answer byte says so: built again once its recording ended,
      // or skipped) shows it ended as well, its clock run out as it was.
      const bool recorded = first && *first != 0;
      if ((!recorded && scale->Value() != kRecordingEnded) || c >= t.TiCellClock.size() ||
          t.TiCellClock[c] != 0) {
        continue;
      }
      // Its end fills no sample: they are all there.
      t.TiSampleIndex = int16_t(Page.TiBufferSize + 1);  // the buffer holds at most 6001
      scale->SetValue(kRecordingEnded);
      scale->SetAnswer(kRecordingEnded);
      if (!start_stop) t.TiSampleIndex = 1;
      const int16_t duration = RecordingDuration(*scale);
      for (PageControl* clock : Controls.FindAll(ControlTag(kKindClock, p, a))) {
        const bool counter = clock->Class == ControlClass::kCounter;
        if (!clock->IsClock() || (t.TiTimeDisplay == 1) != counter) continue;
        clock->LimitSeconds = duration;
        clock->StartTime = now - duration * 1000.0;
        clock->Changed();
      }
      if (PageControl* start = Controls.Find(ControlTag(kKindTiStart, p, a))) {
        start->Visible = false;
        start->Changed();
      }
      // The stage texts that had come by its end, the last one standing.
      PageControl* label = Controls.Find(ControlTag(kKindMessageLabel, p, a));
      int32_t k = 0;
      while (k < link::kStagedTextCount && !t.TiStagedText[size_t(k)].empty() &&
             t.TiStagedTime[size_t(k)] <= duration) {
        // Beep entries are passed over silently, since the page is only being shown again.
        if (label &&
            platform::Cp1252UpperCase(t.TiStagedText[size_t(k)].substr(0, 5)) != u">BEEP") {
          label->Text = t.TiStagedText[size_t(k)];
          label->Changed();
        }
        ++k;
      }
      // Marks these texts as done, so that they are not brought up a second time.
      TiStagedTextIndex = k;
    }
  }
  for (size_t k = 0; k < Page.timeditem.size(); ++k) {
    const auto& item = Page.timeditem[k];
    if (item.StartTime <= 0 || !OnCurrentPage(item.ElementPageNo)) continue;
    const int32_t number = int32_t(k + 1);
    for (PageControl* clock : Controls.FindAll(ControlTag(kKindClock, 0, number))) {
      if (!clock->IsClock()) continue;
      // The clock gets the item's true start, so an item still running goes on from its real
      // elapsed time after the page is rebuilt.
      clock->StartTime = item.StartTime;
      clock->Changed();
    }
    if (now - item.StartTime <= item.Duration * 1000.0) continue;
    if (PageControl* label = Controls.Find(ControlTag(kKindMessageLabel, 0, number))) {
      label->Text.clear();
      label->Visible = false;
      label->Changed();
    }
    if (ScaleControl* scale = Controls.FindScale(ControlTag(kKindTimedScale, number, 0))) {
      scale->SetValue(kRecordingEnded);
    }
  }
  AnswerChanged = changed;
}

// Starts the cell's clock without storing a sample or an answer; the scales' changes then take the
// running branch of RecordTimeIntensity. A cell whose clock already runs ignores the click, so a
// second one cannot move the start.
void ttermform::TiStartClick(PageControl& sender, int32_t block, int32_t group) {
  if (Page.ScaleBlockCount == 0) return;
  auto& t = Page.ptim;
  const size_t c = detail::CellIndex(Page.echellem, block, group);
  if (block < 1 || group < 1 || c >= t.TiCellClock.size() || t.TiCellClock[c] != 0) return;
  const double now = core::MsClock();
  t.TiCellClock[c] = now;
  sender.Visible = false;
  sender.Changed();
  SetCellClocks(block, group, std::nearbyint(now), false, 0);
}

// Fills the samples up to now with the current answers, sets the clocks to run out, writes 0 for
// the rest of the planned time in START/STOP mode, and leaves the closing to EndTiRecording.
void ttermform::TiStopClick(int32_t block, int32_t group) {
  if (Page.ScaleBlockCount == 0) return;
  auto& t = Page.ptim;
  const size_t c = detail::CellIndex(Page.echellem, block, group);
  if (block < 1 || group < 1 || c >= t.TiCellClock.size()) return;
  const double now = core::MsClock();
  if (t.TiInterval > 0) {
    const int32_t due = DueSample(now, t.TiCellClock[c], t.TiStartOffset, t.TiInterval);
    const int32_t limit =
        detail::RoundedSamples((t.TiDuration - t.TiStartOffset) * 1000.0 / t.TiInterval) - 1;
    // NOLINTNEXTLINE(bugprone-too-small-loop-variable): bounded by kTiSampleLimit
    for (; t.TiSampleIndex <= std::min(due, limit); ++t.TiSampleIndex) {
      for (ScaleControl* scale : TiScaleList) {
        uint8_t answer = scale->Answer();
        // An answer of 0 is stored as 1 while the recording ran, which keeps this part apart from
        // the zeros written after the stop.
        StoreTiSample(*scale, t.TiSampleIndex, answer ? answer : 1);
      }
    }
  }
  SetCellClocks(block, group, now - t.TiDuration * 1000.0, false, 0);
  if (core::StartsWithButtons(t.TiStartStopMode)) {
    for (ScaleControl* scale : TiScaleList) scale->SetAnswer(0);
    // Runs to the last sample, so the index ends past it and the fill set off by EndTiRecording
    // has nothing left to overwrite.
    const int32_t last = LastSample(t.TiDuration, t.TiStartOffset, t.TiInterval);
    // NOLINTNEXTLINE(bugprone-too-small-loop-variable): bounded by kTiSampleLimit
    for (; t.TiSampleIndex <= last; ++t.TiSampleIndex) {
      for (ScaleControl* scale : TiScaleList) StoreTiSample(*scale, t.TiSampleIndex, 0);
    }
  }
  int32_t k = std::max(TiStagedTextIndex, 0);
  // End texts are only stepped over here: unlike a release, STOP neither shows them nor beeps.
  while (k < link::kStagedTextCount && !t.TiStagedText[size_t(k)].empty() &&
         t.TiStagedTime[size_t(k)] == t.TiDuration) {
    ++k;
  }
  TiStagedTextIndex = k;
  EndTiRecording(c);
}

// The parts are joined without separators or padding: prefix "AB", page 3 and number 27 give
// "AB327". The code thus changes with the page shown.
std::string ttermform::OperatorCode() const {
  return Page.OperatorCodePrefix + std::to_string(Page.CurrentPageNo) +
         std::to_string(Page.OperatorCodeNumber);
}

void ttermform::AskRedoSkipCode(ScaleControl& scale) {
  if (!shared_.Settings.CanRedoTi || scale.Dragging()) return;
  // Taken before the dialog opens, so that the action carried out is the one the prompt named.
  const bool ended = scale.Value() == kRecordingEnded;
  CodeKeyboardOpen = 1;
  std::optional<std::u16string> typed;
  {
    // The flag is cleared however the dialog ends, also by an exception; otherwise it would stay
    // set.
    platform::ScopeGuard closed([&] { CodeKeyboardOpen = 0; });
    typed = view_.AskOperatorCode(ended ? u"Redo : Password ?" : u"Skip : Password ?");
  }
  if (!typed) return;
  if (platform::Utf16ToCp1252(typed->substr(0, 80)) != OperatorCode()) {
    core::MessageBeep(0);
    return;
  }
  auto& t = Page.ptim;
  const int32_t p = DecodeControlTag(scale.Tag).index;
  const int32_t a = scale.DesignInfo & 0xFF;
  // Without a scale block there is no cell; SIZE_MAX fails the bounds check below, so no clock is
  // touched.
  const size_t c = Page.ScaleBlockCount ? detail::CellIndex(Page.echellem, p, a) : SIZE_MAX;
  if (ended) {
    scale.SetValue(0);
    scale.Repaint();
    scale.SetAnswer(0);
    scale.SetUntouched(true);
    scale.SetDragging(false);
    // A clock of 0 makes the next change count as the first one, which starts the new recording in
    // RecordTimeIntensity.
    if (c < t.TiCellClock.size()) t.TiCellClock[c] = 0;
    TiStagedTextIndex = 0;
    return;
  }
  scale.SetValue(kRecordingEnded);
  scale.Repaint();
  const double now = core::MsClock();
  for (PageControl* clock : Controls.FindAll(ControlTag(kKindClock, p, a))) {
    bool counter = clock->Class == ControlClass::kCounter;
    if ((t.TiTimeDisplay == 1) == counter && clock->IsClock()) {
      clock->LimitSeconds = t.TiDuration;
      clock->StartTime = now - t.TiDuration * 1000.0;
      clock->Changed();
    }
  }
  scale.SetAnswer(kRecordingEnded);
}

// The first change only starts the item and its clocks and stores no sample. Later changes fill
// the samples that have come due, and a change after the duration leaves the samples as they are.
void ttermform::RecordTimedItemScale(ScaleControl& scale) {
  AnswerChanged = 1;
  const int32_t k = DecodeControlTag(scale.Tag).index;
  if (k < 1 || size_t(k) > Page.timeditem.size()) return;
  auto& item = Page.timeditem[size_t(k - 1)];
  const double now = core::MsClock();
  if (item.StartTime > 0) {
    if (now - item.StartTime > item.Duration * 1000.0) return;
    const int32_t due = std::min(DueSample(now, item.StartTime, item.StartOffset, item.Interval),
                                 LastSample(item.Duration, item.StartOffset, item.Interval));
    // NOLINTNEXTLINE(bugprone-too-small-loop-variable): bounded by kTiSampleLimit
    for (; item.NextSample <= due; ++item.NextSample) {
      if (item.NextSample >= 1 && size_t(item.NextSample) <= item.Samples.size()) {
        item.Samples[size_t(item.NextSample - 1)] = item.CurrentValue;
      }
    }
    return;
  }
  item.StartTime = now;
  for (PageControl* clock : Controls.FindAll(ControlTag(kKindClock, 0, k))) {
    if (!clock->IsClock()) continue;
    clock->StartTime = now;
    clock->Changed();
  }
}

}  // namespace vorn::mainform
