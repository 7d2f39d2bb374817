/*
 * Plays the terminal's side of a page exchange without a window: Serve takes one waiting message,
 * has it decoded into form.Page, fills in answers there and sends the page back as the reply.
 * AnswerByRule overwrites what the page brought, while AnswerWhatIsNotShown fills only single
 * choices and text inputs that are still empty. Serve chooses between them by looking the page up
 * in pages_seen_, which it extends only when going back is on. The helpers in the unnamed
 * namespace each answer one kind of element and write straight into the page state.
 */
#include "support/scripted_panelist.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

#include "core/convert.h"
#include "core/state.h"
#include "link/exchange.h"
#include "link/mailbox.h"
#include "mainform/page_reply.h"
#include "mainform/termform.h"

namespace vorn::testkit {

// This text is separate from the code that carries the rule out, so a change to an answer constant
// or to a branch below needs the same change here.
const char* const kPanelistRule =
    "The scripted panelist answers every page message the same way:\n"
    "  - it spends 2 seconds on the message (on the fake clock), answers every element\n"
    "    of every page of the message and leaves the last page; with --go-back, the\n"
    "    first time it is shown a page after the first of a panelist's identification\n"
    "    or session, it leaves the page's message with \"Previous page\" instead (when\n"
    "    the page has that button), and a page shown again it leaves with the answers\n"
    "    it shows, answering by the rule only what it does not show (a choice list\n"
    "    with no entry chosen, an empty text input);\n"
    "  - continuous scales, scale cells and profile cells: 51 (the middle of 1..101);\n"
    "  - discrete scales (types 5, 10, 40) and discrete profile attributes: the third\n"
    "    category (the last one when there are fewer);\n"
    "  - numeric profile attributes: 5;\n"
    "  - time-intensity recordings and timed scales: 51 at every sample;\n"
    "  - rankings: the k-th product shown gets rank k;\n"
    "  - tests that choose among samples: the first samples shown, as many as the test\n"
    "    asks for (at least one); yes/no and same/different tests: yes (same);\n"
    "  - round robin: the first sample of every pair;\n"
    "  - check-all-that-apply blocks: the first item shown, for every question;\n"
    "  - choice lists: the first entry (ticked for every product of a multiple choice);\n"
    "    on an identification page the first name offered, so the panelists of the\n"
    "    panel table come in their order, each once;\n"
    "  - yes/no questions: yes;\n"
    "  - text inputs: the text \"abc\" (numeric inputs: \"5\"), comments the line \"abc\";\n"
    "  - symbol check boxes: ticked; command buttons (previous, next, guide, operator\n"
    "    call, go to page): not pressed;\n"
    "  - test pages (\"$$TEST$$\"): where the terminal draws random answers, the first;\n"
    "  - napping sheets with axes: of n products, the k-th placed at 100k/(n+1) + 1 across\n"
    "    (1 to 101) and 101 - 100k/(n+1) up with two or three axes, 51 on the third, in\n"
    "    no group; sheets without axes and pair items: left as the message brings them;\n"
    "    on a sheet with axes that takes marks, the mark \"abc\" in the middle of the\n"
    "    plane of axes 1 and 2 (or of axis 1).\n";

namespace {

bool IsDiscreteType(int type) {
  return type == 5 || type == 10 || type == 40;
}

// The smaller of 3 and the number of categories: 9 categories give 3, 2 give 2. A count of zero or
// less sets no limit, so the answer is 3 then as well.
uint8_t CategoryAnswer(int categories) {
  if (categories <= 0) return kCategoryAnswer;
  return uint8_t(std::min<int>(kCategoryAnswer, categories));
}

// The scale type of profile attribute a: its own scale description's first "/" field
// when that is a whole number, else the section's.
int AttributeScaleType(const link::PageState& page, int a) {
  int type = core::CodeByte(page.echellem.ScaleType);
  if (size_t(a) < page.AttributeScales.size()) {
    const std::string& text = page.AttributeScales[size_t(a)];
    const std::string first = text.substr(0, text.find('/'));
    int own = 0;
    auto [end, ec] = std::from_chars(first.data(), first.data() + first.size(), own);
    // The number must fill the whole field: "10/x" gives type 10, while "10a/x" or an empty field
    // keeps the section's type. A text without "/" is taken whole.
    if (ec == std::errc() && end == first.data() + first.size() && !first.empty()) type = own;
  }
  return type;
}

// The products along the sheet's diagonal, from its bottom left to its top right, none
// in a group.
void PlaceNappingProducts(link::PageState& page) {
  link::ScaleBlock& e = page.echellem;
  const int axes = std::min<int>(e.AttributeCount, 3);
  // Capped by the size of ProductPlaced, which the loop writes without a further check;
  // ProductGroup may be shorter and is checked on its own.
  const int n = std::min<int>(e.ProductCount, int(e.ProductPlaced.size()));
  if (axes == 0 || page.AnswerMatrix.empty()) return;
  for (int k = 1; k <= n; ++k) {
    // The division drops the fraction: four products land at 21, 41, 61 and 81 across and, through
    // 102 - across, at 81, 61, 41 and 21 up. As k stays below n + 1, both values remain within 1
    // to 101.
    const uint8_t across = uint8_t(100 * k / (n + 1) + 1);
    page.Answer1(k - 1, 0) = across;
    if (axes >= 2) page.Answer1(k - 1, 1) = uint8_t(102 - across);
    if (axes >= 3) page.Answer1(k - 1, 2) = 51;
    e.ProductPlaced[size_t(k - 1)] = 1;
    if (size_t(k) <= e.ProductGroup.size()) e.ProductGroup[size_t(k - 1)] = 0;
  }
  // Assigning the list replaces marks that came with the message, so the sheet goes back with this
  // single mark.
  if (e.MarksAllowed) e.NappingMarks = {{1, 2, 5000, 5000, u"abc"}};
}

// Takes one of three ways, each with its own place for the answers: a napping sheet,
// time-intensity recordings in TiSamples, or ratings in the answer matrix. The first two return
// early so that the rating loop can't write over a sheet or touch the matrix for a recording.
void AnswerScaleBlock(link::PageState& page) {
  link::ScaleBlock& e = page.echellem;
  if (page.ScaleBlockCount == 0) return;
  if (e.NappingSheet) {
    PlaceNappingProducts(page);
    return;
  }
  const int products = e.ProductCount;
  const int attributes = std::min<int>(e.AttributeCount, link::kAttributeCapacity);
  if (core::IsTimeIntensity(e.ScaleType)) {
    const auto& t = page.ptim;
    const int32_t n = link::TimedSampleCount(t.TiDefaultDuration, t.TiStartOffset, t.TiInterval);
    for (int p = 0; p < products; ++p) {
      for (int a = 0; a < attributes; ++a) {
        uint8_t* samples = page.TiSamples(p, a);
        // The count is worked out from the message's durations, so it is clamped: a negative one
        // fills nothing, and a large one stops at the end of the sample buffer.
        std::fill(samples, samples + std::clamp<int32_t>(n, 0, link::kTiSampleCapacity),
                  kContinuousAnswer);
      }
    }
    return;
  }
  if (page.AnswerMatrix.empty()) return;
  for (int p = 0; p < products; ++p) {
    for (int a = 0; a < attributes; ++a) {
      // Numeric attributes are tested before the scale type because their value takes two cells,
      // the high part in Answer2 and the low part in Answer1; the other kinds write Answer1 alone.
      if (link::ProfileAttributeIsNumeric(page, a)) {
        page.Answer2(p, a) = core::PackedValueHigh(kNumericAnswer);
        page.Answer1(p, a) = core::PackedValueLow(kNumericAnswer);
      } else if (IsDiscreteType(AttributeScaleType(page, a))) {
        page.Answer1(p, a) = CategoryAnswer(e.Categories);
      } else {
        page.Answer1(p, a) = kContinuousAnswer;
      }
    }
  }
}

// Stores the answer in the one field that belongs to the input's kind. Only single-byte text is
// cut to MaxChars(): with a limit of 2, "abc" becomes "ab".
void AnswerTextInput(link::TextEntry& entry) {
  const std::string text = entry.Numeric ? kNumericTextAnswer : kTextAnswer;
  switch (entry.TextKind) {
    case core::TextInputKind::kSingleByte:
      entry.Text = text.substr(0, size_t(entry.MaxChars()));
      break;
    case core::TextInputKind::kWide:
      // Copying char by char into UTF-16 is right only while the answer constants stay ASCII.
      entry.WideText = std::u16string(text.begin(), text.end());
      break;
    default:
      entry.Comment = link::StringList{text};
      break;
  }
}

// A text input that shows nothing typed (blanks only).
bool ShowsNoText(const link::TextEntry& entry) {
  // Works on narrow and wide text alike. NUL counts as blank, and an empty text is blank too,
  // since all_of holds for an empty range; the same goes for a comment without lines.
  auto blank = [](auto text) {
    return std::all_of(text.begin(), text.end(), [](auto c) { return c == ' ' || c == 0; });
  };
  switch (entry.TextKind) {
    case core::TextInputKind::kSingleByte:
      return blank(std::string_view(entry.Text));
    case core::TextInputKind::kWide:
      return blank(std::u16string_view(entry.WideText));
    default:
      return std::all_of(entry.Comment.begin(), entry.Comment.end(),
                         [&](const std::string& line) { return blank(std::string_view(line)); });
  }
}

}  // namespace

bool AnswerWhatIsNotShown(link::PageState& page) {
  bool answered = false;
  for (const auto& list : page.ch_att2) {
    // Entry 0 means nothing is chosen. ListChosenEntry belongs to the page, not to a list, so once
    // it is 1 the lists that follow count as answered. Multiple-choice lists are passed over.
    if (core::ChoosesOne(list.ListMode) && page.ListChosenEntry == 0 && list.ItemCount > 0) {
      page.ListChosenEntry = 1;
      answered = true;
    }
  }
  for (auto& entry : page.en_tx) {
    if (!ShowsNoText(entry)) continue;
    AnswerTextInput(entry);
    answered = true;
  }
  return answered;
}

// Looks at no earlier answer, so calling it again on the same page gives the same result. Callers
// that want to keep what a page shows must use AnswerWhatIsNotShown instead.
void AnswerByRule(link::PageState& page) {
  for (auto& s : page.scaleitem) {
    s.Answer = core::IsDiscrete(s.ScaleType) ? CategoryAnswer(s.Option1) : kContinuousAnswer;
  }
  for (auto& c : page.scalecell) c.Answer = kContinuousAnswer;
  AnswerScaleBlock(page);
  for (auto& t : page.testitem) {
    if (core::AnswersOnce(t.TestKind)) {
      t.Answer = 1;
      continue;
    }
    // For tests that choose samples, TestKind serves as the number to tick: 2 with three samples
    // gives 1, 1, 0, and 0 is raised to 1.
    const size_t wanted = std::max<size_t>(1, core::CodeByte(t.TestKind));
    int16_t chosen = 0;
    for (size_t j = 0; j < t.CodeAnswers.size(); ++j) {
      t.CodeAnswers[j] = j < wanted ? 1 : 0;
      chosen = int16_t(chosen + t.CodeAnswers[j]);
    }
    // Counted from the ticks actually set, so it stays right when there are fewer samples than
    // wanted.
    t.CheckedCount = chosen;
  }
  for (auto& r : page.roundrobin) std::fill(r.PairAnswer.begin(), r.PairAnswer.end(), uint8_t(1));
  for (auto& r : page.rankitem) {
    for (size_t k = 0; k < r.Ranks.size(); ++k) r.Ranks[k] = uint8_t(k + 1);
  }
  for (auto& block : page.catablock) {
    if (block.ItemCount <= 0) continue;
    for (auto& row : block.Answers) {
      // Cleared first, so that ticks brought by the message don't remain beside the first item.
      std::fill(row.begin(), row.end(), uint8_t(0));
      if (!row.empty()) row[0] = 1;
    }
  }
  for (const auto& list : page.ch_att2) {
    if (core::ChoosesOne(list.ListMode)) {
      page.ListChosenEntry = list.ItemCount > 0 ? 1 : 0;
      continue;
    }
    for (auto& row : page.ListPresets) {
      std::fill(row.begin(), row.end(), uint8_t(0));
      if (!row.empty() && list.ItemCount > 0) row[0] = 1;
    }
  }
  for (auto& entry : page.en_tx) AnswerTextInput(entry);
  for (auto& button : page.etis) button.Answer = core::IsPushButton(button.Kind) ? 0 : 1;
  for (auto& y : page.yesnoitem) y.Answer = 1;
  for (auto& t : page.timeditem) {
    const int32_t n = link::TimedSampleCount(t.Duration, t.StartOffset, t.Interval);
    // The vector is sized here, and the clamp must come before the cast: a negative count would
    // turn into a huge size_t.
    t.Samples.assign(size_t(std::clamp<int32_t>(n, 0, link::kTimedSampleCapacity)),
                     kContinuousAnswer);
  }
}

// Returns true only once a reply is out. A page dropped for a stop or a refusal is neither counted
// in pages nor entered in pages_seen_.
bool ScriptedPanelist::Serve() {
  core::SharedState& s = core::State();
  link::Exchange& x = exchange_;
  if (!link::PollIncomingMessage(s, x)) return false;
  if (exchanged && x.MessageLength > 0) {
    exchanged(true, {x.Data(), size_t(x.MessageLength)});
  }
  const link::ReceiveResult result = link::ReceivePageMessage(s, x, form);
  if (result == link::ReceiveResult::kStopped || result == link::ReceiveResult::kRefused ||
      link::PollStopSignal(s, x)) {
    return false;
  }
  link::PageState& page = form.Page;
  // Taken before ticks is advanced below, so the thinking time falls after the moment the page was
  // shown.
  form.PageShownTick = int32_t(platform::CurrentTickSource().Ticks());
  if (received) received(page);
  // Going back, a page is answered at its first showing only: shown again, it carries
  // its answers, and they go back as the page shows them.
  const bool tracked = go_back && page_shown;
  const PageShown shown = tracked ? page_shown() : PageShown{};
  // Without go_back, or without a page_shown function, each page counts as a first showing and is
  // answered by the full rule.
  const bool first_showing = !tracked || !pages_seen_.contains(shown);
  if (first_showing) {
    AnswerByRule(page);
    if (adjust) adjust(page);
  } else {
    AnswerWhatIsNotShown(page);
  }
  if (ticks) ticks->Advance(kThinkMilliseconds);
  if (page.LastPageNo > page.CurrentPageNo) page.CurrentPageNo = page.LastPageNo;
  if (tracked) {
    // A page after the first of its run.
    const bool later = std::any_of(pages_seen_.begin(), pages_seen_.end(), [&](const PageShown& p) {
      return p.panelist == shown.panelist && p.identification == shown.identification;
    });
    // The search above must run before this page is inserted, or the page would count as its own
    // predecessor. With page 1 seen, page 2 goes back on its first showing; page 1 then returns as
    // seen and goes forward, and so does page 2 the next time.
    if (later && first_showing) {
      // Without a previous-page button nothing is pressed, and the page is left from its last page
      // as usual.
      if (mainform::PressPreviousPageButtons(page)) page.CurrentPageNo = 1;
    }
    pages_seen_.insert(shown);
  }
  // Where a test page draws its answers at random, the first entry.
  form.ReplyRandom = [](int32_t) { return 0; };
  x.Mailbox.BeginReply();
  mainform::SendPageAnswers(s, x, form, page.CurrentPageNo, link::ReplyKind::kAnswer);
  x.Mailbox.Reply();
  if (exchanged) exchanged(false, {x.Data(), size_t(x.Length)});
  // The fixed draw refers to this reply alone, so it is taken off the form once the reply is out.
  form.ReplyRandom = nullptr;
  ++pages;
  if (replied) replied(pages);
  return true;
}

}  // namespace vorn::testkit
