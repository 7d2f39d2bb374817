// The page checks: the minimum display times, the required answers of the current page
// (VerifyPage) and the page timers that move a page on by itself.
#include <algorithm>
#include <array>
#include <cmath>

#include "controls/rtf_document.h"
#include "core/log.h"
#include "core/state.h"
#include "link/ordering.h"
#include "mainform/form_internal.h"
#include "mainform/page_rules.h"
#include "mainform/termform.h"
#include "platform/cp1252.h"

namespace vorn::mainform {

using detail::IsRequired;

namespace {

// The length of a rich-text comment as the panelist wrote it: the characters of its
// text, the line breaks between its paragraphs included, not those after the last one.
size_t CommentLength(const link::StringList& comment) {
  // A missing comment has length 0 without a trip through the rich-text reader.
  if (comment.empty()) return 0;
  // Lengths are in UTF-16 units, and the loop below strips all trailing breaks: "ab" followed by
  // two breaks counts 2, while a break between two paragraphs adds 2.
  std::u16string text = controls::ReadRichText(link::StringListText(comment)).PlainText();
  while (text.ends_with(u"\r\n")) text.resize(text.size() - 2);
  return text.size();
}

// The kind of the test picks one rule: enough samples checked, at least one checked, or an Answer
// other than 99. Kinds outside these three groups cannot fail.
bool TestFails(const link::TestItem& t) {
  if (core::CountsSamples(t.TestKind)) return t.CheckedCount < core::SamplesToChoose(t.TestKind);
  if (t.TestKind == core::TestKindCode::kReferenceFirst) return t.CheckedCount == 0;
  if (core::AnswersOnce(t.TestKind)) return t.Answer == 99;
  return false;
}

// Applies two independent rules: a required item needs a rank in each counted place, and without
// ties no rank may occur twice. Ranks {1, 2, 2} fail when ties are not allowed; {1, 0, 0} fail
// only when the item is required, because 0 means unranked and is not compared.
bool RankingFails(const link::RankItem& r) {
  std::array<uint8_t, 256> seen{};
  bool fails = false;
  for (size_t j = 0; j < r.Count && j < r.Ranks.size(); ++j) {
    uint8_t rank = r.Ranks[j];
    if (IsRequired(r.Required) && rank == 0) fails = true;
    if (!r.TiesAllowed && rank != 0) {
      if (seen[rank]) fails = true;
      seen[rank] = 1;
    }
  }
  return fails;
}

// The samples of a timed item up to now (rounded to the nearest sample), each the item's
// current value with 1 in place of 0.
void CompleteTimedItemSamples(link::TimedItem& item, double now) {
  // The interval divides both sums below, so a zero or negative one must leave here.
  if (item.Interval <= 0) return;
  // Clock and Interval are in milliseconds, Duration and StartOffset in seconds. With Interval
  // 500, StartOffset 2 and Duration 10, a call 5200 ms after the start gives due = 3200 / 500 =
  // 6.4, rounded to 6, and last = 8000 / 500 = 16.
  const int32_t due =
      detail::RoundedSamples((now - item.StartTime - item.StartOffset * 1000.0) / item.Interval);
  const int32_t last =
      detail::RoundedSamples((item.Duration - item.StartOffset) * 1000.0 / item.Interval);
  // NextSample remembers how far earlier calls came, so a repeated call fills only the new samples
  // and does not overwrite recorded ones. An index below 1 or beyond the array is stepped over
  // without a write.
  while (item.NextSample <= due && item.NextSample <= last) {
    if (item.NextSample >= 1 && size_t(item.NextSample) <= item.Samples.size()) {
      item.Samples[size_t(item.NextSample - 1)] = item.CurrentValue ? item.CurrentValue : 1;
    }
    ++item.NextSample;
  }
}

}  // namespace

// Returns true when nothing on the current page stands in the way of leaving it. A failed rule
// only clears ok and the later steps still run, because several of them also change the page: the
// chosen list entry, the current product and attribute, and the samples of timed items.
bool ttermform::VerifyPage() {
  // The flag works once: it is cleared here so that the next call checks again. On this path no
  // samples are completed and no list entry is set.
  if (ForcedPageEnd) {
    ForcedPageEnd = 0;
    return true;
  }
  core::WriteDebugLog("verif");
  auto& page = Page;
  const int16_t current = page.CurrentPageNo;
  const bool optional = page.AnswersOptional != 0;
  bool ok = true;

  if (!optional) {
    for (const auto& t : page.testitem) {
      if (IsRequired(t.Required) && OnCurrentPage(t.ElementPageNo) && TestFails(t)) ok = false;
    }
    for (const auto& r : page.rankitem) {
      if (!OnCurrentPage(r.ElementPageNo)) continue;
      // A ranking that is not required is still checked when ties are not allowed, so a duplicate
      // rank blocks the page even there.
      if ((IsRequired(r.Required) || !r.TiesAllowed) && RankingFails(r)) ok = false;
    }
    for (const auto& block : page.catablock) {
      for (int32_t row = 1; row <= block.Questions(); ++row) {
        // The rows of one block can lie on different pages, so each row is matched by its own
        // QuestionPage entry; a row without an entry is passed over.
        if (size_t(row) > block.QuestionPage.size() ||
            block.QuestionPage[size_t(row - 1)] != current) {
          continue;
        }
        // The table check also runs on a test page, whereas the plain count per row is waived
        // there.
        if (block.Layout == core::CataLayout::kTable) {
          if (!CataGridMinimumsMet(block, row)) ok = false;
        } else if (!page.TestPageFlag && CataRowCount(block, row) < BlockMinPerRow(block)) {
          ok = false;
        }
      }
    }
  }
  // The attribute list: a single choice without a choice takes entry 1 when answers are
  // optional, so this rule also runs then.
  for (const auto& list : page.ch_att2) {
    int32_t position = 0, item = 0;
    if (LocateCataItem(list, current, position, item) == -1) continue;
    // A list that runs over several pages is judged only on its last one, as the panelist may
    // still choose on the pages before it.
    if (!IsCataItemOnLastPage(list, current) || page.TestPageFlag) continue;
    if (core::ChoosesOne(list.ListMode)) {
      if (list.ListMode == core::ChoiceListMode::kIdentification) {
        // The entry is looked up afresh from the typed text. Clearing it first keeps an older
        // choice from surviving when the page has no identification edit.
        page.ListChosenEntry = 0;
        if (PageControl* edit = Controls.Find(ControlTag(kKindIdentification, 0, 0))) {
          page.ListChosenEntry = TypedListEntry(list.Items, edit->Text);
        }
      }
      // In such a session entry 1 replaces whatever was chosen or typed, so a single choice cannot
      // fail here.
      if (page.OrcSession) {
        page.ListChosenEntry = 1;
      } else if (page.ListChosenEntry == 0) {
        if (optional) {
          page.ListChosenEntry = 1;
        } else {
          ok = false;
        }
      }
    } else if (!optional && ListProductCount(page, item) < ListMinPerProduct(list)) {
      ok = false;
    }
  }
  if (!ok) core::WriteDebugLog("ok est false !!");

  if (!optional) {
    for (const auto& scale : page.scaleitem) {
      if (!IsRequired(scale.Required) || !OnCurrentPage(scale.ElementPageNo)) continue;
      core::WriteDebugLog("verif scale val" + std::to_string(scale.Answer));
      if (scale.Answer == 0) ok = false;
    }
    for (const auto& entry : page.en_tx) {
      if (entry.MinLength == 0 || entry.ElementPageNo != current) continue;
      // The unit follows the kind of text: bytes for single-byte text, UTF-16 units for wide text,
      // and the plain text without its formatting for a comment.
      size_t length = entry.TextKind == core::TextInputKind::kSingleByte ? entry.Text.size()
                      : entry.TextKind == core::TextInputKind::kWide     ? entry.WideText.size()
                                                                     : CommentLength(entry.Comment);
      if (length < entry.MinLength) ok = false;
    }
  }

  if (page.ScaleBlockCount > 0 && !page.TestPageFlag) {
    auto& e = page.echellem;
    if (e.SectionKind == core::ScaleSectionKind::kAttributeIntensity) {
      if (!optional && IsRequired(e.Required)) {
        // In this section kind CellPage has one entry per product, at index b - 1. A product
        // without a stored count is taken as 0 checked.
        for (int32_t b = 1; b <= e.ProductCount; ++b) {
          size_t i = size_t(b - 1);
          if (i >= e.CellPage.size() || e.CellPage[i] != current) continue;
          uint8_t count = i < e.ProductCheckedCount.size() ? e.ProductCheckedCount[i] : 0;
          if (count < IntensityMinPerProduct(e)) {
            ok = false;
            break;
          }
        }
      }
    } else {
      // Called even when answers are optional, since it also sets the current attribute and
      // product.
      VerifyProfileCells(ok);
    }
  }

  if (!optional && page.ScaleBlockCount > 0 && page.echellem.NappingSheet) {
    const auto& e = page.echellem;
    // The sheet's page is read from the first cell alone. With grouping required, one product left
    // in group 0 is enough to fail.
    if (!e.CellPage.empty() && e.CellPage[0] == current && e.GroupingRequired) {
      for (int32_t p = 0; p < e.ProductCount && size_t(p) < e.ProductGroup.size(); ++p) {
        if (e.ProductGroup[size_t(p)] == 0) ok = false;
      }
    }
  }

  if (!optional) {
    for (const auto& cell : page.scalecell) {
      if (IsRequired(cell.Required) && OnCurrentPage(cell.ElementPageNo) && cell.Answer == 0) {
        ok = false;
      }
    }
    for (const auto& rr : page.roundrobin) {
      if (!IsRequired(rr.Required) || !OnCurrentPage(rr.ElementPageNo)) continue;
      for (uint8_t pair : rr.PairAnswer) {
        // 0 and 1 are both given answers here and in the yes/no items below; a larger value counts
        // as unanswered.
        if (pair > 1) ok = false;
      }
    }
    for (const auto& item : page.yesnoitem) {
      if (IsRequired(item.Required) && OnCurrentPage(item.ElementPageNo) && item.Answer > 1) {
        ok = false;
      }
    }
    const double now = core::MsClock();
    for (auto& item : page.timeditem) {
      if (!IsRequired(item.Required) || !OnCurrentPage(item.ElementPageNo)) continue;
      if (item.StartTime == 0) {
        ok = false;
        continue;
      }
      // Samples are brought up to date before the time is judged, so they are stored even if the
      // page is then refused. The item passes only after its full Duration: started at 1000 with
      // 10 seconds, it still fails at 11000.
      CompleteTimedItemSamples(item, now);
      if (now <= item.StartTime + item.Duration * 1000.0) ok = false;
    }
  }
  return ok;
}

// The profile cells of the current page (scale block step of VerifyPage), and the
// time-intensity recordings on them.
void ttermform::VerifyProfileCells(bool& ok) {
  // Besides clearing ok, this leaves CurrentProduct and CurrentAttribute on an unanswered place.
  // The ok passed in may already be false from earlier checks, and that changes how far the walk
  // below goes.
  auto& page = Page;
  auto& e = page.echellem;
  const bool optional = page.AnswersOptional != 0;
  const int16_t current = page.CurrentPageNo;
  // Mark '1' makes the attribute required and a blank defers to the scale's own Required. Any
  // other mark, including the 0 used when the table has no entry, lets it pass.
  auto fails = [&](int32_t attribute) {
    if (optional) return false;
    uint8_t mark = size_t(attribute - 1) < page.AttributeChecks.size()
                       ? page.AttributeChecks[size_t(attribute - 1)]
                       : 0;
    return mark == '1' || (mark == ' ' && IsRequired(e.Required));
  };
  // One nonzero byte of the two is enough to count as answered.
  auto unanswered = [&](int32_t product, int32_t attribute) {
    return page.Answer1(product - 1, attribute - 1) == 0 &&
           page.Answer2(product - 1, attribute - 1) == 0;
  };
  for (int32_t p = 1; p <= e.BlockCount; ++p) {
    for (int32_t a = 1; a <= e.GroupCount; ++a) {
      size_t c = detail::CellIndex(e, p, a);
      if (c >= e.CellPage.size() || e.CellPage[c] != current) continue;
      if (size_t(p - 1) >= e.BlockFirstProduct.size() ||
          size_t(a - 1) >= e.GroupFirstAttribute.size()) {
        continue;
      }
      const int32_t first_product = e.BlockFirstProduct[size_t(p - 1)];
      // Blocks and groups are stored as first number and count: first 4 with count 3 covers 4 to
      // 6.
      const int32_t last_product = first_product + e.BlockProductCount[size_t(p - 1)] - 1;
      const int32_t first_attribute = e.GroupFirstAttribute[size_t(a - 1)];
      const int32_t last_attribute = first_attribute + e.GroupAttributeCount[size_t(a - 1)] - 1;
      const bool mode_p = c < e.CellMode.size() && e.CellMode[c] == 'P';
      // Walking backwards makes the last write the lowest unanswered product of the cell. Say
      // (1,2), (1,3) and (2,1), as product and attribute, are open and required. Outside mode 'P'
      // the walk ends on product 1, attribute 2; in mode 'P' the inner loop stops at the first
      // failure, so it ends on product 1, attribute 3.
      for (int32_t product = last_product; product >= first_product; --product) {
        if (product < 1 || product > link::kProductCapacity) continue;
        for (int32_t attribute = last_attribute; attribute >= first_attribute; --attribute) {
          if (attribute < 1 || attribute > link::kAttributeCapacity) continue;
          if (!unanswered(product, attribute)) continue;
          if (mode_p) {
            e.CurrentAttribute = uint8_t(attribute);
            e.CurrentProduct = uint8_t(product);
            if (fails(attribute)) {
              ok = false;
              break;
            }
            // Once ok is false, for whatever reason, each remaining product gives only its highest
            // unanswered attribute.
            if (!ok) break;
          } else {
            if (fails(attribute)) ok = false;
            e.CurrentAttribute = uint8_t(attribute);
            e.CurrentProduct = uint8_t(product);
          }
        }
      }
    }
  }

  if (!core::IsTimeIntensity(e.ScaleType) || optional) return;
  const auto& t = page.ptim;
  // Recordings that start on the first move are neither required to have ended nor completed here.
  if (t.TiStartStopMode == core::TiStartStop::kOnFirstMove) return;
  std::vector<size_t> cells;
  for (int32_t p = 1; p <= e.BlockCount; ++p) {
    for (int32_t a = 1; a <= e.GroupCount; ++a) {
      size_t c = detail::CellIndex(e, p, a);
      if (c < e.CellPage.size() && e.CellPage[c] == current) cells.push_back(c);
    }
  }
  if (IsRequired(e.Required) && !cells.empty()) {
    for (ScaleControl* scale : TiScaleList) {
      if (scale->Value() != detail::kRecordingEnded) ok = false;
    }
  }
  // Missing samples are filled in only when every check so far has passed, and a zero interval
  // must not reach the divisions below.
  if (!ok || t.TiInterval <= 0) return;
  const double now = core::MsClock();
  auto& ti = page.ptim;
  for (size_t c : cells) {
    const double start = c < ti.TiCellClock.size() ? ti.TiCellClock[c] : 0;
    const int32_t due =
        detail::RoundedSamples((now - start - ti.TiStartOffset * 1000.0) / ti.TiInterval);
    const int32_t last =
        detail::RoundedSamples((ti.TiDuration - ti.TiStartOffset) * 1000.0 / ti.TiInterval);
    // The cells share TiSampleIndex, so a later cell adds only samples that an earlier one did not
    // reach. Each step stores one sample for every scale in the list, with 1 in place of 0.
    while (ti.TiSampleIndex <= due && ti.TiSampleIndex <= last) {
      for (ScaleControl* scale : TiScaleList) {
        uint8_t answer = scale->Answer();
        StoreTiSample(*scale, ti.TiSampleIndex, answer ? answer : 1);
      }
      ++ti.TiSampleIndex;
    }
  }
}

// All minimum clocks must have run, and one that has not started holds the page. Started at 1000
// with a limit of 5 seconds, a clock blocks until 6000 and passes at exactly 6000.
bool ttermform::MinimumTimesElapsed() {
  if (Page.AnswersOptional || Page.OrcSession) return true;
  const double now = core::MsClock();
  for (PageControl* control : Controls.All()) {
    if (control->Class != ControlClass::kMinimumClock) continue;
    if (control->StartTime == 0) return false;
    if (now < control->StartTime + control->LimitSeconds * 1000.0) return false;
  }
  return true;
}

// The clock's Tag carries the 1-based number of its delay item. Callers must expect nullptr for a
// number outside the list.
const link::DelayItem* ttermform::DelayOf(const PageControl& clock) const {
  const int32_t number = DecodeControlTag(clock.Tag).sub;
  return number >= 1 && size_t(number) <= Page.delayitem.size()
             ? &Page.delayitem[size_t(number - 1)]
             : nullptr;
}

// Meant to be called repeatedly: each clock expires once, and the return value says whether some
// clock asks to move the page on at this call.
bool ttermform::CheckPageTimers() {
  // Nothing expires while a keyboard is open, but the clocks are not paused: a time that ran out
  // meanwhile takes effect at the first call after it closes.
  if (TextKeyboardOpen || CodeKeyboardOpen || NumberKeyboardOpen) return false;
  const double now = core::MsClock();
  bool advance = false;
  bool show_buttons = false;
  for (PageControl* clock : Controls.All()) {
    if (clock->Class != ControlClass::kMinimumClock) continue;
    const link::DelayItem* delay = DelayOf(*clock);
    if (!clock->Expired) {
      if (clock->StartTime != 0 && now >= clock->StartTime + clock->LimitSeconds * 1000.0) {
        if (delay && delay->Option3 == 1) core::MessageBeep(0);
        // This keeps the beep and the showing of buttons to a single time per clock.
        clock->Expired = true;
        if (delay && delay->Option4 == 1) show_buttons = true;
        if (delay && delay->Option1 == 1) {
          advance = true;
          clock->LastSignalTime = now;
        }
      }
    } else if (delay && delay->Option1 == 1 &&
               now >= clock->LastSignalTime + delay->Option5 * 1000.0) {
      // The request repeats while the page stays, Option5 seconds after the last one: with 3, a
      // signal at 10000 is followed by one at 13000 or at the first call after that. With 0 it
      // comes at each call.
      advance = true;
      clock->LastSignalTime = now;
    }
  }
  if (show_buttons) {
    for (PageControl* control : Controls.All()) {
      if (control->Class == ControlClass::kPictureButton && !control->Visible) {
        control->Visible = true;
        control->Changed();
      }
    }
  }
  return advance;
}

}  // namespace vorn::mainform
