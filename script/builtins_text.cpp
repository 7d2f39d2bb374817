// Timing and sound, numbers and text, dates and times, the shared flags.
#include <cmath>

#include "core/convert.h"
#include "core/datetime.h"
#include "core/log.h"
#include "core/runtime_random.h"
#include "core/state.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "script/builtins_internal.h"
#include "script/fisher.h"
#include "script/scheduler.h"

namespace vorn::script {
namespace {

using namespace builtins;

// ---- Timing and sound ----

// Runs again until MsClock passes its end. DelayActive, not WakeTime, tells a first
// execution from a later one: the session task leaves its reply-poll time in WakeTime,
// and a DELAY just after a PAGE would otherwise take that for its own end.
void Delay(tskdat2& t) {
  const double now = core::MsClock();
  if (!t.DelayActive) {
    t.WakeTime = now + t.ArgNumbers[1] * 1000;
    t.DelayActive = 1;
    t.RepeatBuiltinCall();
  } else if (!(now > t.WakeTime)) {
    t.RepeatBuiltinCall();
  } else {
    t.WakeTime = 0;
    t.DelayActive = 0;
  }
}

void Beep(tskdat2&) {
  core::MessageBeep(0);
}

void GetTimer(tskdat2& t) {
  SetResult(t, double(platform::CurrentTickSource().Ticks()));
}

// ---- Numbers and text ----

void Format(tskdat2& t) noexcept {
  t.FormatWidth = int8_t(RoundedArg(t, 1));
  t.FormatDecimals = int8_t(RoundedArg(t, 2));
}

void Str(tskdat2& t) noexcept {
  SetResult(t, core::FloatToStrWidth(t.FormatWidth, t.FormatDecimals, t.ArgNumbers[1]));
}

void Chr(tskdat2& t) noexcept {
  const char c = char(uint8_t(RoundedArg(t, 1)));
  SetResult(t, std::string_view(&c, 1));
}

void Mid(tskdat2& t) noexcept {
  const std::string_view text = t.ArgStrings[1].Text();
  int64_t start = RoundedArg(t, 2);
  const int64_t count = RoundedArg(t, 3);
  if (start < 1) start = 1;
  if (start > int64_t(text.size()) || count <= 0) {
    SetResult(t, std::string_view());
    return;
  }
  SetResult(t, text.substr(size_t(start - 1), size_t(count)));
}

// Straight into S, character by character: no text is built on the way.
void Upper(tskdat2& t) noexcept {
  const CountedString& from = t.ArgStrings[1];
  CountedString& to = t.StrAccumulator;
  const uint8_t n = from.bytes[0];
  to.bytes[0] = n;
  for (size_t i = 1; i <= n; ++i) to.bytes[i] = platform::Cp1252Upper(from.bytes[i]);
}

void Len(tskdat2& t) noexcept {
  SetResult(t, double(t.ArgStrings[1].Length()));
}

// An empty text gives 0 (the first character's place holds whatever was there before).
void Asc(tskdat2& t) noexcept {
  const CountedString& s = t.ArgStrings[1];
  SetResult(t, s.Length() == 0 ? 0.0 : double(s.bytes[1]));
}

void Val(tskdat2& t) noexcept {
  SetResult(t, core::ParseFloatLocale(t.ArgStrings[1].Text()).value);
}

void Instr(tskdat2& t) noexcept {
  const std::string_view part = t.ArgStrings[1].Text();
  const std::string_view text = t.ArgStrings[2].Text();
  const size_t at = part.empty() ? std::string_view::npos : text.find(part);
  SetResult(t, at == std::string_view::npos ? 0.0 : double(at + 1));
}

void Random(tskdat2& t) noexcept {
  SetResult(t, double(core::RuntimeRandom(RoundedArg(t, 1))));
}

// The degrees of freedom are 16-bit values.
void Fisher(tskdat2& t) noexcept {
  SetResult(
      t, FisherProbability(int16_t(RoundedArg(t, 1)), int16_t(RoundedArg(t, 2)), t.ArgNumbers[3]));
}

// A 14-character code whose last four characters hold a little-endian 32-bit counter.
void IncTi(tskdat2& t) noexcept {
  const CountedString& s = t.ArgStrings[1];
  if (s.Length() != 14) return;
  t.StrAccumulator.CopyFrom(s);
  uint8_t* counter = t.StrAccumulator.bytes.data() + 11;
  PutU32(counter, GetU32(counter) + uint32_t(RoundedArg(t, 2)));
}

void GetFlag(tskdat2& t) {
  const int32_t n = RoundedArg(t, 1);
  if (n >= 1 && n <= kScriptFlagCount) SetResult(t, t.Tables().Flags[size_t(n)]);
}

void GetProfileStr(tskdat2& t) {
  SetResult(t, std::string_view());
}

void ProgName(tskdat2& t) {
  SetResult(t, t.ScriptFileName);
}

// ---- Dates and times ----

double Now() {
  return core::EncodeDateTime(platform::CurrentWallClock().Now());
}

void Date(tskdat2& t) {
  SetResult(t, core::FormatDateTime(core::DateFormats().ShortDateFormat, Now()));
}

void Hour(tskdat2& t) {
  SetResult(t, core::FormatDateTime(core::DateFormats().LongTimeFormat, Now()));
}

void RealToDate(tskdat2& t) {
  SetResult(t, core::FormatDateTime(core::DateFormats().ShortDateFormat, t.ArgNumbers[1]));
}

void RealToDateFmt(tskdat2& t) {
  SetResult(t, core::FormatDateTime(t.ArgStrings[1].Text(), std::nearbyint(t.ArgNumbers[2])));
}

void DateToReal(tskdat2& t) {
  SetResult(t, core::StrToDateTime(t.ArgStrings[1].Text()));
}

}  // namespace

void InstallTextBuiltins(BuiltinTable<tskdat2>& table) {
  table.Set(Procedure(3), Delay);
  table.SetPlain(Procedure(5), Format);
  table.Set(Procedure(8), Beep);
  table.SetPlain(NumericFunction(3), Instr);
  table.SetPlain(NumericFunction(4), Len);
  table.SetPlain(NumericFunction(5), Val);
  table.SetPlain(NumericFunction(6), Asc);
  table.Set(NumericFunction(29), GetFlag);
  table.SetPlain(NumericFunction(44), Random);
  table.Set(NumericFunction(61), DateToReal);
  table.SetPlain(NumericFunction(69), Fisher);
  table.Set(NumericFunction(73), GetTimer);
  table.SetPlain(StringFunction(1), Mid);
  table.SetPlain(StringFunction(2), Chr);
  table.SetPlain(StringFunction(3), Str);
  table.Set(StringFunction(5), Date);
  table.Set(StringFunction(6), Hour);
  table.SetPlain(StringFunction(7), Upper);
  table.SetPlain(StringFunction(20), IncTi);
  table.Set(StringFunction(23), GetProfileStr);
  table.Set(StringFunction(24), RealToDate);
  table.Set(StringFunction(26), RealToDateFmt);
  table.Set(StringFunction(31), ProgName);
}

}  // namespace vorn::script
