/*
 * Turns the answers held in the page state into the byte message of a reply and hands it to the
 * link. The encoder writes the fields in a fixed order with few markers between them, so counts
 * and padding come from the page's settings and must agree with what the reader expects. On a test
 * page, profile, cata and list answers are replaced by made-up ones of the same layout. The
 * sending functions reset the send buffer, encode, append and finish, in that order, and the
 * mailbox state decides whether a reply may be written at all.
 */
#include "mainform/page_reply.h"

#include <algorithm>
#include <optional>
#include <random>

#include "core/state.h"
#include "link/exchange.h"
#include "link/mailbox.h"
#include "platform/bytes.h"
#include "platform/clock.h"

namespace vorn::mainform {
namespace {

using link::PageState;

// Largest checked count the choice list's two count bytes carry (count div 2 in a byte).
constexpr size_t kMaxListAnswers = 511;

// Good for one reply: Encode moves the bytes out of the writer. It keeps references, so page and
// context must outlive it.
class ReplyEncoder {
 public:
  ReplyEncoder(PageState& page, const ReplyContext& context) : page_(page), context_(context) {}

  std::vector<uint8_t> Encode(int16_t page_number) {
    w_.I32(context_.PageSequenceNumber);
    std::string_view version = core::kProtocolVersion;
    w_.U8(uint8_t(version.size()));
    w_.Raw(version);
    w_.I32(context_.LaunchNumber);
    w_.U32(context_.MillisecondsOnPage);
    WritePageAnswers(page_number);
    WriteGroupAnswers();
    for (const auto& button : page_.etis) w_.U8(button.Answer);
    for (const auto& item : page_.yesnoitem) w_.U8(item.Answer);
    w_.U8(page_.AnswerOrder);
    for (const auto& item : page_.timeditem) {
      // The number of samples follows from the item's settings, not from what was recorded.
      // Samples not recorded go out as 0, which keeps the length fixed.
      int32_t n = link::TimedSampleCount(item.Duration, item.StartOffset, item.Interval);
      for (int32_t i = 0; i < n; ++i) {
        w_.U8(size_t(i) < item.Samples.size() ? item.Samples[size_t(i)] : 0);
      }
    }
    return std::move(w_.Bytes());
  }

 private:
  // Writes the low 16 bits, high byte first: 300 becomes 1, 44.
  void HighLow(int32_t value) {
    w_.U8(uint8_t(value >> 8));
    w_.U8(uint8_t(value));
  }

  // The built-in generator gives 0 to n - 1, and 0 for an empty range. A generator from the
  // context is not checked here, which is why callers clamp the result.
  int32_t Random(int32_t n) {
    if (context_.Random) return context_.Random(n);
    if (n <= 0) return 0;
    if (!generator_) generator_.emplace(std::random_device{}());
    return int32_t(std::uniform_int_distribution<int32_t>(0, n - 1)(*generator_));
  }

  void WriteReplyWideString(const std::u16string& text) {
    // The length has to fit in one byte, so text beyond 255 units is cut. Unlike HighLow, each
    // unit goes out low byte first.
    size_t n = std::min<size_t>(text.size(), 255);
    w_.U8(uint8_t(n));
    for (size_t i = 0; i < n; ++i) {
      w_.U8(uint8_t(text[i]));
      w_.U8(uint8_t(text[i] >> 8));
    }
  }

  void WriteReplyObject(const link::StringList& lines) {
    std::string text = link::StringListText(lines);
    w_.I32(int32_t(text.size()));
    w_.Raw(text);
  }

  void WritePageAnswers(int16_t page_number) {
    w_.U8(uint8_t(page_number));
    for (const auto& scale : page_.scaleitem) w_.U8(scale.Answer);
    for (const auto& cell : page_.scalecell) w_.U8(cell.Answer);
    for (const auto& pair : page_.pairitem) {
      for (size_t j = 0; j < pair.Count && j < pair.FirstAnswer.size(); ++j) {
        w_.U8(pair.FirstAnswer[j]);
        w_.U8(pair.SecondAnswer[j]);
      }
      w_.U8(pair.Option1);
    }
    for (int block = 0; block < page_.ScaleBlockCount; ++block) WriteScaleBlock();
  }

  void WriteScaleBlock() {
    const auto& e = page_.echellem;
    w_.U8(e.Option5);
    w_.U8(e.Option6);
    w_.U8(e.CurrentAttribute);
    w_.U8(e.CurrentProduct);
    int products = e.ProductCount;
    int attributes = e.AttributeCount;
    // A time-intensity scale sends its samples in place of the answer matrices, by product, then
    // attribute, then time, and the block ends there.
    if (!e.NappingSheet && core::IsTimeIntensity(e.ScaleType)) {
      const auto& t = page_.ptim;
      int32_t n = link::TimedSampleCount(t.TiDefaultDuration, t.TiStartOffset, t.TiInterval);
      for (int p = 0; p < products; ++p) {
        for (int a = 0; a < attributes; ++a) {
          for (int32_t i = 0; i < n; ++i) w_.U8(page_.TiSample(p, a, i));
        }
      }
      return;
    }
    // Attribute q of the message stands at the position whose order names it.
    std::vector<int> position(static_cast<size_t>(attributes));
    // Inverts AttributeOrder: with order {3, 1, 2}, attribute 1 stands at position 1, attribute 2
    // at 2 and attribute 3 at 0, all counted from 0. An attribute that the order does not name
    // keeps its own index.
    for (int q = 0; q < attributes; ++q) {
      position[size_t(q)] = q;
      for (int k = 0; k < attributes; ++k) {
        if (e.AttributeOrder[size_t(k)] == q + 1) {
          position[size_t(q)] = k;
          break;
        }
      }
    }
    // On a test page each answer byte carries this number, so terminal number 4 sends 5
    // throughout.
    uint8_t test_answer = uint8_t(context_.TerminalNumber + 1);
    for (int p = 0; p < products; ++p) {
      for (int q = 0; q < attributes; ++q) {
        int a = position[size_t(q)];
        bool numeric = !e.NappingSheet && link::ProfileAttributeIsNumeric(page_, a);
        if (page_.TestPageFlag) {
          if (numeric) w_.U8(test_answer);
          w_.U8(test_answer);
        } else {
          // A numeric attribute takes two bytes, the second answer before the first; the test
          // branch writes two as well, so both forms have equal length.
          if (numeric) w_.U8(page_.Answer2(p, a));
          w_.U8(page_.Answer1(p, a));
        }
      }
    }
    if (!e.NappingSheet) return;
    if (e.MaxGroups > 0) {
      for (int p = 0; p < products; ++p) {
        w_.U8(size_t(p) < e.ProductGroup.size() ? e.ProductGroup[size_t(p)] : 0);
      }
    }
    for (size_t axis = 0; axis < size_t(attributes) && axis < e.AxisNames.size(); ++axis) {
      if (e.GraduatedAxes) {
        HighLow(e.AxisMin[axis]);
        HighLow(e.AxisMax[axis]);
      }
      if (e.AxisNamesEditable) WriteReplyWideString(e.AxisNames[axis]);
    }
    if (e.GroupsNamed) {
      for (size_t g = 0; g < e.MaxGroups; ++g) {
        // MaxGroups names are sent even if fewer are stored; a missing one goes out as an empty
        // string, a single 0 length byte.
        WriteReplyWideString(g < e.GroupNames.size() ? e.GroupNames[g] : std::u16string());
      }
    }
    if (e.ProductsNamed) {
      for (size_t p = 0; p < size_t(products); ++p) {
        WriteReplyWideString(p < e.ProductNames.size() ? e.ProductNames[p] : std::u16string());
      }
    }
    // The marks: no answer, but the sheet shown again shows them where they were left.
    const size_t marks = std::min<size_t>(e.NappingMarks.size(), link::kNappingMarkCapacity);
    w_.U8(uint8_t(marks));
    for (size_t k = 0; k < marks; ++k) {
      const link::NappingMark& mark = e.NappingMarks[k];
      w_.U8(mark.XAxis);
      w_.U8(mark.YAxis);
      HighLow(mark.X);
      HighLow(mark.Y);
      WriteReplyWideString(mark.Text);
    }
  }

  void WriteGroupAnswers() {
    for (const auto& test : page_.testitem) {
      // These kinds always take two bytes, while the others take a count and then that many
      // positions.
      if (core::AnswersOnce(test.TestKind)) {
        w_.U8(test.Answer);
        w_.U8(uint8_t(test.CheckedCount));
        continue;
      }
      // The count announces exactly the positions that follow it.
      std::vector<uint8_t> chosen;
      for (size_t j = 0; j < test.CodeAnswers.size(); ++j) {
        // Positions are 1-based: CodeAnswers {0, 1, 1} sends 2, 2, 3, the first byte being the
        // count.
        if (test.CodeAnswers[j] == 1) chosen.push_back(uint8_t(j + 1));
      }
      w_.U8(uint8_t(chosen.size()));
      for (uint8_t j : chosen) w_.U8(j);
    }
    for (const auto& rr : page_.roundrobin) {
      for (uint8_t answer : rr.PairAnswer) w_.U8(answer);
    }
    for (const auto& rank : page_.rankitem) {
      for (uint8_t r : rank.Ranks) w_.U8(r);
    }
    for (const auto& block : page_.catablock) WriteCataBlock(block);
    for (const auto& list : page_.ch_att2) WriteChoiceList(list);
    for (const auto& entry : page_.en_tx) WriteTextEntry(entry);
  }

  void WriteCataBlock(const link::CataBlock& block) {
    size_t columns = size_t(std::max<int16_t>(block.ItemCount, 0));
    for (size_t r = 0; r < size_t(block.Questions()); ++r) {
      // A test page answers each row with one randomly drawn item, or with a count of 0 when there
      // is nothing to draw from.
      if (page_.TestPageFlag) {
        if (columns == 0 || block.ItemOrder.size() < columns) {
          HighLow(0);
          continue;
        }
        size_t c = size_t(std::clamp<int32_t>(Random(int32_t(columns)), 0, int32_t(columns) - 1));
        HighLow(1);
        HighLow(block.ItemOrder[c]);
        continue;
      }
      std::vector<int32_t> codes;
      if (r < block.Answers.size()) {
        const auto& row = block.Answers[r];
        for (size_t c = 0; c < columns && c < row.size(); ++c) {
          // Columns are in display order, so ItemOrder translates them to codes. Row {0, 1, 1}
          // with ItemOrder {7, 3, 5} sends count 2 and codes 3 and 5, two bytes each.
          if (row[c] == 1) codes.push_back(block.ItemOrder[c]);
        }
      }
      HighLow(int32_t(codes.size()));
      for (int32_t code : codes) HighLow(code);
    }
  }

  // Entries are 1-based; 0, meaning no choice, and numbers past the end give code 0.
  int32_t ListCode(int32_t entry) const {
    if (entry < 1 || size_t(entry) > page_.ListItemOrder.size()) return 0;
    return page_.ListItemOrder[size_t(entry - 1)];
  }

  void WriteChoiceList(const link::ChoiceList& list) {
    size_t entries = std::min(size_t(std::max(list.ItemCount, 0)), page_.ListItemOrder.size());
    for (size_t p = 0; p < list.ProductCount; ++p) {
      if (page_.TestPageFlag) {
        if (entries == 0) {
          w_.U8(0);
          w_.U8(0);
          continue;
        }
        int32_t e = std::clamp<int32_t>(Random(int32_t(entries)), 0, int32_t(entries) - 1) + 1;
        // Encoding a test page changes the page state: the last product's draw stays behind as the
        // chosen entry.
        page_.ListChosenEntry = e;
        w_.U8(0);
        w_.U8(1);
        if (core::ChoosesOne(list.ListMode)) {
          HighLow(ListCode(e));
        } else {
          w_.U8(uint8_t(ListCode(e)));
        }
        continue;
      }
      if (core::ChoosesOne(list.ListMode)) {
        w_.U8(0);
        w_.U8(1);
        // All products share the one chosen entry. The count is 1 even without a choice, and the
        // code is then 0.
        HighLow(ListCode(page_.ListChosenEntry));
        continue;
      }
      std::vector<uint8_t> codes;
      if (p < page_.ListPresets.size()) {
        const auto& row = page_.ListPresets[p];
        for (size_t e = 0; e < entries && e < row.size() && codes.size() < kMaxListAnswers; ++e) {
          if (row[e]) codes.push_back(uint8_t(page_.ListItemOrder[e]));
        }
      }
      // The count is split as half and remainder: 5 codes send 2, 1, and the limit of 511 sends
      // 255, 1.
      w_.U8(uint8_t(codes.size() / 2));
      w_.U8(uint8_t(codes.size() % 2));
      for (uint8_t code : codes) w_.U8(code);
    }
  }

  void WriteTextEntry(const link::TextEntry& entry) {
    size_t m = size_t(entry.MaxChars());
    if (entry.TextKind == core::TextInputKind::kSingleByte) {
      w_.U8(uint8_t(std::min(entry.Text.size(), m)));
      // The field always fills m characters: "ab" with m = 5 sends length 2, the two letters and
      // three blanks.
      for (size_t j = 0; j < m; ++j) w_.U8(j < entry.Text.size() ? uint8_t(entry.Text[j]) : ' ');
    } else if (entry.TextKind == core::TextInputKind::kWide) {
      WriteReplyWideString(entry.WideText);
      size_t length = std::min<size_t>(entry.WideText.size(), 255);
      // Padding counts two bytes per missing character, so 3 characters with m = 5 add 4 zero
      // bytes. Text longer than m is not shortened to it.
      if (m > length) w_.Zeros((m - length) * 2);
    } else {
      WriteReplyObject(entry.Comment);
    }
  }

  PageState& page_;
  const ReplyContext& context_;
  std::optional<std::mt19937> generator_;  // made on the first draw without context_.Random
  ByteWriter w_;
};

}  // namespace

std::vector<uint8_t> EncodePageReply(PageState& page, int16_t page_number,
                                     const ReplyContext& context) {
  page.ReplyPageNo = page_number;
  return ReplyEncoder(page, context).Encode(page_number);
}

void SendPageAnswers(core::SharedState& s, link::Exchange& x, link::Ttermform0& form,
                     int16_t page_number, link::ReplyKind kind) {
  link::ResetSendBuffer(s, x);
  ReplyContext context;
  context.PageSequenceNumber = s.PageSequenceNumber;
  context.LaunchNumber = s.LaunchNumber;
  // Unsigned subtraction stays right when the 32-bit tick count wraps: shown at 0xFFFFFFF0 and
  // answered at 0x10 gives 32.
  context.MillisecondsOnPage = platform::CurrentTickSource().Ticks() - uint32_t(form.PageShownTick);
  context.TerminalNumber = s.TerminalNumber;
  context.Random = form.ReplyRandom;
  std::vector<uint8_t> bytes = EncodePageReply(form.Page, page_number, context);
  // The byte hooks of the link do nothing: the reply goes in as one block.
  link::AppendSendBlock(x, bytes.data(), bytes.size());
  link::FinishSend(s, x, kind, &form.Page);
}

void SendCurrentPageAnswers(core::SharedState& s, link::Exchange& x, link::Ttermform0& form) {
  using Channel = core::PageChannel::State;
  core::PageChannel& mailbox = x.Mailbox;
  const Channel found = mailbox.Current();
  // Only the page the panelist has is answered: a page message still waiting in the
  // buffer, or a reply already handed over, is not written over.
  if (found != Channel::kPageTaken && found != Channel::kReplyBusy) return;
  // A reply already begun must not be begun again; it goes straight on to the writing. Reply()
  // comes last, once the message is complete in the buffer.
  if (found == Channel::kPageTaken) mailbox.BeginReply();
  SendPageAnswers(s, x, form, form.Page.CurrentPageNo, link::ReplyKind::kAnswer);
  mailbox.Reply();
}

}  // namespace vorn::mainform
