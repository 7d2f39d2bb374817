#include "link/page_decoder.h"

#include <algorithm>
#include <cmath>

#include "link/ordering.h"
#include "platform/cp1252.h"

namespace vorn::link {
namespace {

// UiCaptions numbers the decoder names.
constexpr int kCaptionPrevious = 11;
constexpr int kCaptionAxis = 17;
constexpr int kCaptionGroup = 18;

const std::array<std::u16string, core::kCaptionCount + 1> kNoCaptions{};

// Reads one page message front to back, in the order the session's page sender writes
// it: the header, the mode byte, the page texts, then the page's sections. Nothing is
// looked up by position; each field is taken where the reader stands, so a step that
// reads one byte more or less than its writer shifts every field after it (the message
// reader's section name, set before each part, says where a damaged message went wrong).
// Some values are settled only after later fields are read: the page's last page grows
// with every element page byte, a box scale's length takes its repeat count, a test
// page's marker text overrides the header's time limit.
class PageDecoder {
 public:
  PageDecoder(std::span<const uint8_t> message, const DecodeOptions& options,
              DecodedPageMessage& out)
      : r_(message, 0, options.Stop, MessageReader::OnStop::kAbort),
        options_(options),
        out_(out),
        p_(out.Page),
        captions_(options.Captions ? *options.Captions : kNoCaptions) {}

  void Run() {
    ReadHeader();
    r_.SetSection("mode byte");
    uint8_t mode = r_.ReadMessageByte();
    out_.Header.MessageModeByte = mode;
    // A reminder carries nothing after its mode byte: the page on screen stays.
    if (mode == 1) {
      out_.Mode = MessageMode::kReminder;
      CheckEnd();
      return;
    }
    out_.Mode = mode == 2 ? MessageMode::kTextsOnly : MessageMode::kFullPage;
    DecodePageBody();
  }

 private:
  // --- wire forms ---------------------------------------------------------------
  uint8_t Byte() { return r_.ReadMessageByte(); }
  uint8_t Flag() { return r_.ReadMessageByte() == 1 ? 1 : 0; }
  uint8_t RowByte() { return uint8_t(r_.ReadMessageByte() - 1); }
  // An element page byte: the highest of them is the message's last page.
  uint8_t PageByte() {
    uint8_t b = r_.ReadMessageByte();
    if (int16_t(b) > p_.LastPageNo) p_.LastPageNo = b;
    return b;
  }
  uint8_t OptionalByte() { return options_.TransportActive ? r_.ReadMessageByte() : 0; }
  std::u16string Wide() { return r_.ReadMessageWideString(); }
  // A wide text left where it lies in the message.
  PageText WideText() { return PageText(r_.ReadWideTextInPlace()); }
  std::string Short(size_t width = 255) { return r_.ReadShortString(width); }
  std::string Code() { return r_.ReadChars(3); }

  int Count(int capacity, const char* what) {
    int n = Byte();
    r_.CheckCapacity(n, capacity, what);
    return n;
  }

  void Placements(PlacementList& list, bool rows_minus_one = true) {
    int n = Count(kPlaceCapacity, "a placement count");
    r_.CheckRoom(n, 3, "a placement count");
    list.PlaceColumn.resize(size_t(n));
    list.PlaceRow.resize(size_t(n));
    list.PlacePage.resize(size_t(n));
    for (size_t j = 0; j < size_t(n); ++j) {
      list.PlaceColumn[j] = Byte();
      list.PlaceRow[j] = rows_minus_one ? RowByte() : Byte();
      list.PlacePage[j] = PageByte();
    }
  }

  // The three lists of a placement written one after the other.
  void SplitPlacements(PlacementList& list, int n) {
    list.PlaceColumn.resize(size_t(n));
    list.PlaceRow.resize(size_t(n));
    list.PlacePage.resize(size_t(n));
    for (auto& c : list.PlaceColumn) c = Byte();
    for (auto& row : list.PlaceRow) row = RowByte();
  }

  // An embedded rich text as sent, where it stands in the message.
  PageRichText TextBlock() {
    int64_t length = r_.ReadInt32();
    std::span<const uint8_t> block = r_.ReadBlock(length);
    return PageRichText(
        std::string_view(reinterpret_cast<const char*>(block.data()), block.size()));
  }

  void CheckEnd() {
    out_.Consumed = r_.Position();
    if (options_.WholeMessage && r_.Remaining() != 0) {
      r_.Fail(std::to_string(r_.Remaining()) + " bytes follow the end of the message");
    }
  }

  // --- header -------------------------------------------------------------------
  void ReadHeader() {
    auto& h = out_.Header;
    h.PageSequenceNumber = r_.ReadInt32();
    h.ProtocolVersion = r_.ReadShortString();
    if (h.ProtocolVersion != core::kProtocolVersion) {
      throw ProtocolVersionConflict(core::TranslateText("Vorn/Roreriri version conflict ") +
                                    h.ProtocolVersion + "/" + core::kProtocolVersion);
    }
    h.LaunchNumber = r_.ReadInt32();
    h.SessionFileName = Short();
    if (Byte() == '1') {
      h.UdpNotify = 1;
      h.SupervisorAddress = Short();
      h.ExchangePollInterval = int16_t(r_.ReadHighFirst());
    }
    p_.AnswersOptional = Flag();
    h.InitialisationText = Short();
    p_.OrcSession = Flag();
    p_.PageTimed = Flag();
    p_.PageTimeLimit = int16_t(r_.ReadHi128());
    h.PresenceDeleteDelay = r_.ReadHi128();
    h.PresenceDeleteTries = r_.ReadHi128();
    h.PresenceLogThreshold = r_.ReadHi128();
    // A web page never turns by itself: its limit goes before AutoAdvance is taken from
    // it, and the deadline below then stands only for a timed page.
    if (options_.HtmlMode) p_.PageTimeLimit = 0;
    p_.AutoAdvance = p_.PageTimeLimit > 0;
    if (p_.OrcSession) p_.AnswersOptional = 1;
    h.ReplyMode = core::IntermediateReplyMode{Byte()};
    if (h.ReplyMode == core::IntermediateReplyMode::kPeriodic)
      h.ReplyInterval = r_.ReadHi128() * 1000;
    if (p_.PageTimed || p_.AutoAdvance) p_.PageDeadline = options_.Now + p_.PageTimeLimit * 1000.0;
  }

  // --- body ---------------------------------------------------------------------
  void DecodePageBody() {
    r_.SetSection("page texts");
    for (auto& text : p_.pagetext) text = Short(80);
    // A texts-only message ends with its page texts; the page's elements stay as shown.
    if (out_.Mode == MessageMode::kTextsOnly) {
      out_.Consumed = r_.Position();
      return;
    }
    p_.CurrentPageNo = Byte();
    // The sections follow in the order the page sender writes them (the session's
    // WritePageItems, then the body sections it writes itself). LastPageNo grows as each
    // section tells how far its elements reach, so it starts at 0 here.
    p_.LastPageNo = 0;
    DecodePageItems();
    DecodeScaleSection();
    DecodeTestSections();
    DecodeCataSections();

    r_.SetSection("command buttons");
    p_.etis.resize(size_t(Count(kEtisCapacity, "the command button count")));
    for (auto& e : p_.etis) {
      Placements(e);
      e.Kind = core::SymbolButtonKind{Byte()};
      if (e.Kind == core::SymbolButtonKind::kCheckBox && e.PlaceCount() > 0 &&
          e.PlacePage[0] > p_.LastPageNo) {
        p_.LastPageNo = e.PlacePage[0];
      }
      if (e.Kind == core::SymbolButtonKind::kGoToPage) {
        e.Option1 = Byte();
        e.Option2 = Flag();
        e.Option3 = Byte();
      }
      // The caption is in the message whatever the kind; a button of a fixed caption
      // then shows the terminal's own (its number follows the kind's code).
      e.Caption = Wide();
      if (core::HasFixedCaption(e.Kind)) {
        e.Caption = captions_[size_t(kCaptionPrevious + core::CodeByte(e.Kind) - 1)];
      }
      e.Answer = Byte();
    }

    r_.SetSection("yes/no items");
    p_.yesnoitem.resize(size_t(Count(kYesNoCapacity, "the yes/no item count")));
    for (auto& y : p_.yesnoitem) {
      y.Row = RowByte();
      y.Required = Byte();
      y.ElementPageNo = PageByte();
      y.Answer = Byte();
    }

    r_.SetSection("media items");
    p_.mediaitem.resize(size_t(Count(kMediaCapacity, "the media item count")));
    for (auto& m : p_.mediaitem) {
      Placements(m);
      m.Option1 = Byte();
      m.Option2 = Byte();
      m.Option3 = Byte();
      m.Option4 = Byte();
      m.FileName = Short();
    }

    r_.SetSection("answer order");
    p_.AnswerOrder = Byte();
    if (p_.AnswerOrder >= 64) p_.AnswerOrder -= 64;

    r_.SetSection("chronometer");
    p_.chronoitem.resize(size_t(Count(kChronoCapacity, "the chronometer count")));
    for (auto& c : p_.chronoitem) {
      // The chronometer's mode stands between its places' rows and their pages.
      int n = Count(kPlaceCapacity, "a placement count");
      SplitPlacements(c, n);
      c.Mode = Byte();
      for (auto& page : c.PlacePage) page = PageByte();
      c.StartTime = options_.Now;
    }

    if (p_.PageSizeSet) {
      r_.SetSection("minimum display times");
      p_.delayitem.resize(size_t(Count(kDelayCapacity, "the minimum display time count")));
      for (auto& d : p_.delayitem) {
        Placements(d);
        d.Delay = int16_t(r_.ReadHi128());
        d.Option1 = Byte();
        d.Option2 = Byte();
        d.Option3 = Byte();
        d.Option4 = Byte();
        d.Option5 = Byte();
      }
    }

    r_.SetSection("timed items");
    p_.timeditem.resize(size_t(Count(kTimedItemCapacity, "the timed item count")));
    for (size_t k = 0; k < p_.timeditem.size(); ++k) {
      auto& t = p_.timeditem[k];
      t.Column = Byte();
      t.Row = RowByte();
      t.Length = Byte();
      // The scale of the same rank, read with the page's items (its length already widened).
      t.ScaleLength = k < p_.scaleitem.size() ? p_.scaleitem[k].Length : 0;
      t.Kind = core::ScaleTypeCode{Byte()};
      t.Repeat = Byte();
      t.Required = Byte();
      t.ElementPageNo = PageByte();
      t.Mode = Byte();
      t.Duration = Byte();
      t.StartOffset = Byte();
      t.NextSample = 1;
      // A box row's length counts its repeats, known only now.
      if (t.Kind == core::ScaleTypeCode::kBoxRow)
        t.Length = uint8_t(t.Length + (t.Length - 1) * t.Repeat);
      for (size_t i = 0; i < 5; ++i) {
        t.StageStart[i] = Byte();
        t.StageText[i] = Short(15);
      }
      t.Interval = int16_t(r_.ReadHi128());
      int32_t n = TimedSampleCount(t.Duration, t.StartOffset, t.Interval);
      r_.CheckCapacity(n, kTimedSampleCapacity, "the timed item sample count");
      r_.CheckRoom(n, 1, "the timed item sample count");
      auto samples = r_.ReadBlock(n);
      t.Samples.assign(samples.begin(), samples.end());
      if (!t.Samples.empty() && t.Samples[0] != 0) {
        // A recording made before (the page is shown again) has run its time: it is
        // complete and the page can be left; a start still to come would hold the page
        // and then write the scale's value over the samples.
        t.StartTime = std::max(options_.Now - t.Duration * 1000.0 - 1, 1.0);
        t.NextSample = int16_t(std::min<int32_t>(n + 1, INT16_MAX));
        t.CurrentValue = t.Samples.back();
      } else {
        t.StartTime = 0;
        t.CurrentValue = 0;
      }
    }

    r_.SetSection("code lists");
    p_.codelist.resize(size_t(Count(kCodeListCapacity, "the code list count")));
    for (auto& c : p_.codelist) {
      Placements(c);
      c.Width = Byte();
      c.Height = Byte();
      c.PenColour = r_.ReadInt32();
      c.BrushColour = r_.ReadInt32();
    }
    CheckEnd();
  }

  void MessageCaption(int number) { out_.Captions[size_t(number)] = Wide(); }

  // The captions the message brings, the page's scale and colours, its size (the small
  // grid of 40 columns or the large one of 80) and the must-answer dialog's texts.
  void DecodePageSettings() {
    r_.SetSection("page settings");
    p_.TestPageFlag = 0;
    for (int c = 3; c <= 10; ++c) MessageCaption(c);
    p_.PageScaleFactor = r_.ReadSingle();
    p_.MessageColour = r_.ReadInt32();
    for (auto& colour : p_.PageColours) colour = r_.ReadInt32();
    // '8': the large page (80 columns), whose elements carry more fields; the decoder
    // reads them under `if (p_.PageSizeSet)`.
    p_.PageSizeSet = Byte() == '8' ? 1 : 0;
    int divisor = 40;
    if (p_.PageSizeSet) {
      p_.PageColumns = 80;
      p_.PageMiddleColumn = 40;
      p_.PageLabelColumns = 30;
      p_.ScaleEntryCount = 250;
      divisor = 80;
      p_.SetMarkerExtra = Byte();
    } else {
      p_.PageColumns = 40;
      p_.PageMiddleColumn = 20;
      p_.PageLabelColumns = 15;
      p_.ScaleEntryCount = 20;
    }
    if (options_.ClientWidth > 0) p_.CellWidth = int16_t(options_.ClientWidth / divisor);
    p_.MustAnswerCaption = Wide();
    p_.MustAnswerText = Wide();
    for (int c = 17; c <= 28; ++c) MessageCaption(c);
    for (int c = 37; c <= 45; ++c) MessageCaption(c);
    if (p_.PageSizeSet) {
      p_.OperatorCodeNumber = Byte();
      p_.OperatorCodePrefix = r_.ReadChars(3);
    }
  }

  // The page's settings (its size decides what the elements below carry), then its
  // elements as the session's WritePageItems writes them.
  void DecodePageItems() {
    DecodePageSettings();
    r_.SetSection("text items");
    int n = OptionalByte();
    r_.CheckCapacity(n, kTextItemCapacity, "the text item count");
    p_.textitem.resize(size_t(n));
    for (auto& t : p_.textitem) {
      if (p_.PageSizeSet) {
        t.FontSize = Byte();
        t.FontStyle = Byte();
        t.FontColour = r_.ReadInt32();
        t.FontName = Short(25);
      } else {
        t.DoubleWidth = Byte();
        t.DoubleHeight = Byte();
        t.Checked = Byte();
      }
      t.Column = Byte();
      t.Row = RowByte();
      t.Text = Short(80);
      // The test page's marker: it turns by itself at once, whatever time limit the
      // header gave (read before, and overridden here).
      if (t.Text == "$$TEST$$") {
        p_.TestPageFlag = 1;
        p_.PageTimeLimit = 1;
        p_.AutoAdvance = 1;
      }
      t.ElementPageNo = PageByte();
    }

    r_.SetSection("product-information items");
    p_.infoitem.resize(size_t(Count(kInfoItemCapacity, "the product-information item count")));
    p_.InfoTextIndex = 1;
    p_.PageFileNameIndex = 1;
    for (auto& item : p_.infoitem) {
      item.FontSize = Byte();
      item.FontStyle = Byte();
      item.FontColour = r_.ReadInt32();
      item.FontName = Short(25);
      item.Option1 = Byte();
      item.Option2 = Byte();
      int places = Count(kPlaceCapacity, "a placement count");
      SplitPlacements(item, places);
      for (auto& page : item.PlacePage) page = PageByte();
      item.InfoKind = Byte();
      item.Option3 = Byte();
      item.FirstText = p_.InfoTextIndex;
      for (int j = 0; j < places; ++j) {
        // Texts beyond the table's last entry overwrite that entry.
        size_t at = size_t(p_.InfoTextIndex - 1);
        if (p_.InfoTextTable.size() <= at) p_.InfoTextTable.resize(at + 1);
        p_.InfoTextTable[at] = WideText();
        if (p_.InfoTextIndex < kInfoTextCapacity) ++p_.InfoTextIndex;
      }
    }

    r_.SetSection("product codes");
    n = OptionalByte();
    r_.CheckCapacity(n, kCodeItemCapacity, "the product code count");
    p_.codeitem.resize(size_t(n));
    p_.CodeItemCount = int16_t(n);
    for (auto& c : p_.codeitem) {
      // Three bytes the terminal does not use.
      Byte();
      Byte();
      Byte();
      c.Column = Byte();
      c.Row = RowByte();
      c.Code = Short(3);
      c.ElementPageNo = PageByte();
    }

    r_.SetSection("scales");
    p_.scaleitem.resize(size_t(Count(kScaleItemCapacity, "the scale count")));
    for (auto& s : p_.scaleitem) {
      s.Column = Byte();
      s.Row = RowByte();
      s.Length = Byte();
      s.Option1 = Byte();
      s.ScaleType = core::ScaleTypeCode{Byte()};
      s.Repeat = Byte();
      s.Required = Byte();
      s.ElementPageNo = PageByte();
      if (p_.PageSizeSet) {
        s.Option2 = Byte();
        s.Option3 = Byte();
        s.HasRange = Byte();
        if (s.HasRange) {
          s.RangeLow = int16_t(r_.ReadLowFirst());
          s.RangeHigh = int16_t(r_.ReadLowFirst());
        }
        s.Option4 = Byte();
      }
      s.Answer = Byte();
      // A box row's length counts its repeats, given before its answer.
      if (s.ScaleType == core::ScaleTypeCode::kBoxRow)
        s.Length = uint8_t(s.Length + (s.Length - 1) * s.Repeat);
    }

    r_.SetSection("scale cells");
    p_.scalecell.resize(size_t(Count(kScaleCellCapacity, "the scale cell count")));
    for (auto& c : p_.scalecell) {
      c.Column = Byte();
      c.Row = RowByte();
      c.CellType = Byte();
      c.Required = Byte();
      c.ElementPageNo = PageByte();
      c.Answer = Byte();
    }

    r_.SetSection("pair items");
    p_.pairitem.resize(size_t(Count(kPairItemCapacity, "the pair item count")));
    for (auto& pair : p_.pairitem) {
      pair.Row = RowByte();
      pair.Count = uint8_t(Count(kPairEntryCapacity, "the pair entry count"));
      pair.Unused = Byte();
      pair.ElementPageNo = PageByte();
      for (size_t j = 0; j < pair.Count; ++j) {
        pair.Codes[j] = Code();
        pair.FirstAnswer[j] = Byte();
        pair.SecondAnswer[j] = Byte();
      }
      pair.Option1 = Byte();
    }
  }

  // --- scale section ------------------------------------------------------------
  void DecodeScaleSection() {
    r_.SetSection("scale block");
    p_.ScaleBlockCount = uint8_t(Count(kScaleBlockCapacity, "the scale block count"));
    for (int block = 0; block < p_.ScaleBlockCount; ++block) {
      auto& e = p_.echellem;
      for (int a = 0; a < kAttributeCapacity; ++a) e.AttributeOrder[size_t(a)] = int16_t(a + 1);
      e.NappingSheet = Flag();
      if (e.NappingSheet) {
        DecodeNappingBlock();
      } else {
        DecodeProfileBlock();
      }
    }
  }

  void SizeProducts(int products) {
    auto& e = p_.echellem;
    e.ProductCodes.assign(size_t(products), std::string());
    e.ProductGroup.assign(size_t(products), 0);
    e.ProductPlaced.assign(size_t(products), 0);
    e.ProductCheckedCount.assign(size_t(products), 0);
  }

  void SizeAttributes(int attributes) {
    size_t n = size_t(attributes);
    p_.AttributeNames.assign(n, {});
    p_.AttributeScales.assign(n, {});
    p_.AttributeChecks.assign(n, 0);
    p_.AttributeTexts1.assign(n, {});
    p_.AttributeTexts2.assign(n, {});
    p_.AttributeTexts3.assign(n, {});
    p_.AttributeLabels.assign(n, {});
    p_.AttributeHints.assign(n, {});
    for (auto& lines : p_.AttributeLines) lines.assign(n, {});
    p_.AttributePaths.assign(n, {});
    p_.AttributeValueA.assign(n, 0);
    p_.AttributeValueB.assign(n, 0);
    p_.AttributeDuration.assign(n, 0);
    p_.echellem.AttributeIsRtf.assign(n, 0);
    p_.echellem.attrtf.assign(n, {});
  }

  void DecodeNappingBlock() {
    auto& e = p_.echellem;
    e.SectionKind = core::ScaleSectionKind::kScales;
    e.ProductCount = uint8_t(Count(kProductCapacity, "the napping product count"));
    e.AttributeCount = Count(kAxisCapacity, "the napping axis count");
    e.BlockCount = 1;
    e.GroupCount = 1;
    e.BlockProductCount.assign(size_t(p_.ScaleEntryCount), 0);
    e.GroupAttributeCount.assign(size_t(p_.ScaleEntryCount), 0);
    e.BlockFirstProduct.assign(size_t(p_.ScaleEntryCount), 0);
    e.GroupFirstAttribute.assign(size_t(p_.ScaleEntryCount), 0);
    e.BlockProductCount[0] = e.ProductCount;
    e.GroupAttributeCount[0] = uint8_t(e.AttributeCount);
    e.BlockFirstProduct[0] = 1;
    e.GroupFirstAttribute[0] = 1;
    e.ProductsAsPictures = Flag();
    e.FirstPictureIndex = p_.PageFileNameIndex;
    r_.CheckRoom(e.ProductCount, 3, "the napping product count");
    SizeProducts(e.ProductCount);
    e.ProductNames.assign(size_t(kProductCapacity), {});
    for (int product = 0; product < e.ProductCount; ++product) {
      e.ProductCodes[size_t(product)] = Code();
      if (e.ProductsAsPictures) {
        // An empty name: the product has no picture and shows its code.
        size_t at = size_t(p_.PageFileNameIndex - 1);
        if (p_.PageFileNames.size() <= at) p_.PageFileNames.resize(at + 1);
        p_.PageFileNames[at] = Short();
        if (p_.PageFileNameIndex < kPageFileNameCapacity) ++p_.PageFileNameIndex;
      }
    }
    e.ScaleType = core::ScaleTypeCode::kEndBars;
    e.CellPage.assign(1, PageByte());
    e.CellRow.assign(1, 0);
    e.CellMode.assign(1, 0);
    e.Required = Byte();
    e.GroupingRequired = Flag();
    e.NappingOption = Flag();
    e.MaxGroups = uint8_t(Count(kNappingGroupCapacity, "the napping group count"));
    e.GroupsColoured = Flag();
    e.GroupsNamed = Flag();
    e.ProductsNamed = Flag();
    e.AxisNamesEditable = Flag();
    e.AxisLimitsEditable = Flag();
    e.GraduatedAxes = Flag();
    e.SquareSheet = Flag();
    e.MarksAllowed = Flag();
    SizeAttributes(e.AttributeCount);
    for (size_t axis = 0; axis < size_t(e.AttributeCount); ++axis) {
      e.AxisMin[axis] = int16_t(r_.ReadHighFirst());
      e.AxisMax[axis] = int16_t(r_.ReadHighFirst());
      e.AxisNames[axis] = out_.Captions[kCaptionAxis] + u" " + Number(int(axis) + 1);
      p_.AttributeChecks[axis] = ' ';
    }
    e.GroupNames.assign(size_t(kNappingGroupCapacity), {});
    for (int g = 0; g < e.MaxGroups; ++g) {
      e.GroupNames[size_t(g)] = out_.Captions[kCaptionGroup] + u" " + Number(g + 1);
    }
    // A sheet shown again: what the panelist left on it, in the order of the reply.
    r_.SetSection("napping answers");
    e.NappingMarks.clear();
    if (!Flag()) return;
    r_.CheckRoom(e.ProductCount, e.AttributeCount, "the napping coordinates");
    for (int product = 0; product < e.ProductCount; ++product) {
      bool placed = false;
      for (int axis = 0; axis < e.AttributeCount; ++axis) {
        p_.Answer1(product, axis) = Byte();
        placed = placed || p_.Answer1(product, axis) != 0;
      }
      e.ProductPlaced[size_t(product)] = placed ? 1 : 0;
    }
    if (e.MaxGroups > 0) {
      for (auto& group : e.ProductGroup) group = Byte();
    }
    for (size_t axis = 0; axis < size_t(e.AttributeCount); ++axis) {
      if (e.GraduatedAxes) {
        e.AxisMin[axis] = int16_t(r_.ReadHighFirst());
        e.AxisMax[axis] = int16_t(r_.ReadHighFirst());
      }
      if (e.AxisNamesEditable) e.AxisNames[axis] = Wide();
    }
    if (e.GroupsNamed) {
      for (int g = 0; g < e.MaxGroups; ++g) e.GroupNames[size_t(g)] = Wide();
    }
    if (e.ProductsNamed) {
      for (int product = 0; product < e.ProductCount; ++product) {
        e.ProductNames[size_t(product)] = Wide();
      }
    }
    e.NappingMarks.resize(Byte());
    for (NappingMark& mark : e.NappingMarks) {
      mark.XAxis = Byte();
      mark.YAxis = Byte();
      if (mark.XAxis < 1 || mark.XAxis > kAxisCapacity || mark.YAxis < 1 ||
          mark.YAxis > kAxisCapacity) {
        r_.Fail("a napping mark on the plane of axes " + std::to_string(mark.XAxis) + " and " +
                std::to_string(mark.YAxis));
      }
      mark.X = int16_t(r_.ReadHighFirst());
      mark.Y = int16_t(r_.ReadHighFirst());
      mark.Text = Wide();
    }
  }

  static std::u16string Number(int n) { return platform::Cp1252ToUtf16(std::to_string(n)); }

  // The section's head: its kind, counts and options, the products of each block and
  // the attributes of each group, the page and row of each cell (block by group), the
  // products' codes. Returns the number of cells.
  int DecodeProfileHead() {
    auto& e = p_.echellem;
    e.SectionKind = core::ScaleSectionKind{Byte()};
    e.BlockCount = Byte();
    e.GroupCount = Byte();
    e.ScaleWidth = Byte();
    e.Option1 = Byte();
    const uint8_t type = Byte();
    e.HasAttributeDurations = core::CarriesDurations(type);
    e.ScaleType = core::WithoutDurations(type);
    e.Categories = Byte();
    e.RowSpacing = Byte();
    e.Option2 = Byte();
    e.FactoryOption1 = Byte();
    e.FactoryOption2 = Byte();
    e.HideCodes = Byte();
    e.StartButton = Byte();
    e.StopButton = Byte();
    e.Option3 = Byte();
    e.Option4 = Byte();
    e.ProductCount = uint8_t(Count(kProductCapacity, "the product count"));
    e.AttributeCount = Count(kAttributeCapacity, "the attribute count");
    e.Option5 = Byte();
    e.Option6 = Byte();

    size_t entries = size_t(p_.ScaleEntryCount);
    e.BlockProductCount.assign(entries, 0);
    e.BlockFirstProduct.assign(entries, 0);
    e.GroupAttributeCount.assign(entries, 0);
    e.GroupFirstAttribute.assign(entries, 0);
    int32_t first = 1;
    for (size_t b = 0; b < entries; ++b) {
      e.BlockProductCount[b] = Byte();
      e.BlockFirstProduct[b] = first;
      first += e.BlockProductCount[b];
    }
    first = 1;
    for (size_t g = 0; g < entries; ++g) {
      e.GroupAttributeCount[g] = Byte();
      e.GroupFirstAttribute[g] = first;
      first += e.GroupAttributeCount[g];
    }
    // The cells' answer mode is read here and set once their count is known.
    uint8_t mode = Byte();
    e.Option7 = Byte();
    e.Required = Byte();
    int cells = e.BlockCount * e.GroupCount;
    r_.CheckCapacity(cells, kCellCapacity, "the profile cell count");
    r_.CheckRoom(cells, 2, "the profile cell count");
    e.CellPage.resize(size_t(cells));
    e.CellRow.resize(size_t(cells));
    for (auto& page : e.CellPage) page = PageByte();
    for (auto& row : e.CellRow) row = int8_t(Byte());
    SizeProducts(e.ProductCount);
    if (e.SectionKind == core::ScaleSectionKind::kAttributeIntensity) {
      e.MaxCheck = Byte();
      e.Option8 = Byte();
      e.IntensityAsTree = Flag();
      e.IntensityOption1 = Flag();
      e.SideList = Flag();
      e.Option9 = Byte();
    }
    e.ModeSwitch = mode == ' ' ? 1 : 0;
    e.CellMode.assign(size_t(cells), mode == ' ' ? uint8_t('A') : mode);
    e.CurrentAttribute = Byte();
    e.CurrentProduct = Byte();
    r_.CheckRoom(e.ProductCount, 3, "the product count");
    for (auto& code : e.ProductCodes) code = Code();
    e.LabelAlignment = Byte();
    return cells;
  }

  // Each attribute: its caption (plain, or a text block with its height), its scale,
  // checks, texts, hint and four lines, its two values; an intensity section's tree path,
  // and its own duration when the scale type carries durations.
  void DecodeProfileAttributes() {
    auto& e = p_.echellem;
    r_.SetSection("attributes");
    r_.CheckRoom(e.AttributeCount, 16, "the attribute count");
    SizeAttributes(e.AttributeCount);
    for (size_t a = 0; a < size_t(e.AttributeCount); ++a) {
      if (Byte() == 1) {
        e.AttributeIsRtf[a] = 1;
        e.attrtf[a].Text = TextBlock();
        e.attrtf[a].Shown = 0;
        int32_t high = OptionalByte();
        e.attrtf[a].Height = int16_t(high * 256 + OptionalByte());
      } else {
        p_.AttributeNames[a] = WideText();
      }
      p_.AttributeScales[a] = Short();
      p_.AttributeChecks[a] = Byte();
      p_.AttributeTexts1[a] = WideText();
      p_.AttributeTexts2[a] = WideText();
      p_.AttributeTexts3[a] = WideText();
      p_.AttributeLabels[a] = Short();
      p_.AttributeHints[a] = WideText();
      for (auto& lines : p_.AttributeLines) lines[a] = WideText();
      if (e.AttributeIsRtf[a]) {
        std::u16string caption;
        for (size_t l = 0; l < 4; ++l) {
          if (l) caption += u'\r';
          caption += p_.AttributeLines[l][a].str();
        }
        e.attrtf[a].Caption = caption;
      }
      p_.AttributeValueA[a] = int16_t(r_.ReadLowFirst());
      p_.AttributeValueB[a] = int16_t(r_.ReadLowFirst());
      if (e.SectionKind == core::ScaleSectionKind::kAttributeIntensity) {
        p_.AttributePaths[a] = WideText();
      }
      if (e.HasAttributeDurations) p_.AttributeDuration[a] = int16_t(r_.ReadHighFirst());
    }
  }

  // The answers the section shows again, product by attribute; a time-intensity section
  // brings its recordings later, with its settings.
  void DecodeProfileAnswers() {
    auto& e = p_.echellem;
    r_.SetSection("profile answers");
    if (!core::IsTimeIntensity(e.ScaleType)) {
      for (int product = 0; product < e.ProductCount; ++product) {
        for (int a = 0; a < e.AttributeCount; ++a) {
          const bool numeric = ProfileAttributeIsNumeric(p_, a);
          if (numeric) p_.Answer2(product, a) = Byte();
          p_.Answer1(product, a) = Byte();
          // An intensity section shown again counts the intensities it brings, as the
          // panelist's checks counted them.
          const bool given =
              p_.Answer1(product, a) != 0 || (numeric && p_.Answer2(product, a) != 0);
          if (e.SectionKind == core::ScaleSectionKind::kAttributeIntensity && given) {
            ++e.ProductCheckedCount[size_t(product)];
          }
        }
      }
    }
  }

  // A time-intensity section's settings (after the attributes: an attribute without its
  // own duration takes the section's), then the recordings shown again.
  void DecodeTimeIntensity(int cells) {
    auto& e = p_.echellem;
    auto& t = p_.ptim;
    r_.SetSection("time-intensity settings");
    uint8_t display = Byte();
    if (display > 9) {
      t.TiTimeDisplay = uint8_t(display - 10);
      t.TiStopOnRelease = 1;
      t.TiStopDelay = int16_t(r_.ReadHighFirst());
    } else {
      t.TiTimeDisplay = display;
      t.TiStopOnRelease = 0;
    }
    t.TiStartStopMode = core::TiStartStop{Byte()};
    t.TiDuration = int16_t(r_.ReadHighFirst());
    t.TiDefaultDuration = t.TiDuration;
    if (!e.HasAttributeDurations) {
      std::fill(p_.AttributeDuration.begin(), p_.AttributeDuration.end(), t.TiDuration);
    }
    t.TiStartOffset = Byte();
    t.TiSampleIndex = 1;
    t.TiCellClock.assign(size_t(cells), 0.0);
    t.TiRecording = 0;
    for (size_t i = 0; i < size_t(kStagedTextCount); ++i) {
      t.TiStagedTime[i] = int16_t(r_.ReadHi128());
      t.TiStagedText[i] = Wide();
    }
    t.TiInterval = int16_t(r_.ReadHi128());
    SizeSampleBuffers();
    // Shown again: the recordings the panelist made, each product's attribute by
    // attribute, as the reply gave them.
    r_.SetSection("time-intensity recordings");
    if (Flag()) {
      const int32_t n = TimedSampleCount(t.TiDefaultDuration, t.TiStartOffset, t.TiInterval);
      r_.CheckRoom(int64_t(e.ProductCount) * e.AttributeCount, n, "the recordings");
      for (int product = 0; product < e.ProductCount; ++product) {
        for (int a = 0; a < e.AttributeCount; ++a) {
          uint8_t* samples = p_.TiSamples(product, a);
          for (int32_t i = 0; i < n; ++i) {
            const uint8_t v = Byte();
            if (samples && i < p_.TiBufferSize) samples[i] = v;
          }
        }
      }
    }
  }

  // A scale section: its head, its attributes, the answers shown again, the block
  // settings, then a time-intensity section's own. The order is the page message's.
  void DecodeProfileBlock() {
    auto& e = p_.echellem;
    const int cells = DecodeProfileHead();
    DecodeProfileAttributes();
    DecodeProfileAnswers();
    r_.SetSection("scale block settings");
    if (p_.PageSizeSet) {
      e.Option10 = Byte();
      e.Option11 = Byte();
      e.Option12 = Byte();
      e.Option13 = int16_t(r_.ReadLowFirst());
      e.Option14 = int16_t(r_.ReadLowFirst());
    }
    // A box scale's width is widened by its categories once the section is read;
    // nothing read above uses it.
    if (core::HasBoxes(e.ScaleType)) {
      e.ScaleWidth = uint8_t(e.ScaleWidth + (e.ScaleWidth - 1) * e.Categories);
    }

    if (core::IsTimeIntensity(e.ScaleType)) DecodeTimeIntensity(cells);
    // Once every attribute is read: the list shown in place of a tree is put in order.
    if (e.SectionKind == core::ScaleSectionKind::kAttributeIntensity && !e.IntensityAsTree) {
      OrderAttributes();
    }
  }

  // The buffers hold the samples of the longest recording the section can make: the
  // section's duration or an attribute's own.
  void SizeSampleBuffers() {
    auto& e = p_.echellem;
    const auto& t = p_.ptim;
    int32_t most = TimedSampleCount(t.TiDefaultDuration, t.TiStartOffset, t.TiInterval);
    for (int16_t d : p_.AttributeDuration) {
      most = std::max(most, TimedSampleCount(d, t.TiStartOffset, t.TiInterval));
    }
    r_.CheckCapacity(most, kTiSampleCapacity, "the time-intensity sample count");
    p_.TiBufferSize = std::max(most, 1);
    size_t pairs = size_t(e.ProductCount) * size_t(e.AttributeCount);
    for (auto& table : p_.TiSampleBuffers) table.assign(pairs, {});
  }

  template <typename T>
  static void MoveColumns(AnswerTable<T>& matrix, int products, const std::vector<int>& order) {
    std::vector<T> row(order.size());
    for (int product = 0; product < products; ++product) {
      T* base = matrix.Row(product);
      for (size_t k = 0; k < order.size(); ++k) row[k] = base[order[k]];
      std::copy(row.begin(), row.end(), base);
    }
  }

  // Attribute-intensity section on tab sheets: every per-attribute entry moves with its
  // attribute, the answers already given included, so that they stay with it.
  void OrderAttributes() {
    auto& e = p_.echellem;
    std::vector<int> order = HierarchyOrder(p_.AttributePaths);
    ApplyOrder(p_.AttributeNames, order);
    ApplyOrder(p_.AttributePaths, order);
    ApplyOrder(p_.AttributeLabels, order);
    ApplyOrder(p_.AttributeScales, order);
    ApplyOrder(p_.AttributeChecks, order);
    ApplyOrder(p_.AttributeTexts1, order);
    ApplyOrder(p_.AttributeTexts2, order);
    ApplyOrder(p_.AttributeTexts3, order);
    ApplyOrder(p_.AttributeHints, order);
    for (auto& lines : p_.AttributeLines) ApplyOrder(lines, order);
    ApplyOrder(p_.AttributeValueA, order);
    ApplyOrder(p_.AttributeValueB, order);
    ApplyOrder(p_.AttributeDuration, order);
    ApplyOrder(e.AttributeIsRtf, order);
    ApplyOrder(e.attrtf, order);
    for (size_t k = 0; k < order.size(); ++k) e.AttributeOrder[k] = int16_t(order[k] + 1);
    MoveColumns(p_.AnswerMatrix, e.ProductCount, order);
    MoveColumns(p_.AnswerMatrix2, e.ProductCount, order);
  }

  // --- tests, round robin, rankings, rich texts -----------------------------------
  void DecodeTestSections() {
    r_.SetSection("tests");
    p_.testitem.resize(size_t(Count(kTestItemCapacity, "the test count")));
    for (auto& t : p_.testitem) {
      t.Count = uint8_t(Count(kTestCodeCapacity, "the test sample count"));
      t.TestKind = core::TestKindCode{Byte()};
      t.Row = RowByte();
      t.Required = Byte();
      t.ElementPageNo = PageByte();
      if (t.TestKind == core::TestKindCode::kYesNoOrRIndex) {
        t.Answer = Byte();
        t.Option1 = Byte();
      } else if (t.TestKind == core::TestKindCode::kSameDifferent) {
        t.Answer = Byte();
      }
      t.CheckedCount = Byte();
      bool per_code = !core::AnswersOnce(t.TestKind);
      t.Codes.resize(t.Count);
      t.CodeAnswers.assign(t.Count, 0);
      for (size_t j = 0; j < t.Count; ++j) {
        t.Codes[j] = Code();
        if (per_code) t.CodeAnswers[j] = Byte();
      }
    }

    r_.SetSection("round robin");
    p_.roundrobin.resize(size_t(Count(kRoundRobinCapacity, "the round robin count")));
    for (auto& rr : p_.roundrobin) {
      rr.Count = uint8_t(Count(kRoundRobinSampleCapacity, "the round robin sample count"));
      rr.Row = RowByte();
      rr.Required = Byte();
      rr.ElementPageNo = PageByte();
      size_t pairs = size_t(rr.Count) * (rr.Count > 0 ? rr.Count - 1 : 0) / 2;
      rr.FirstCode.resize(pairs);
      rr.SecondCode.resize(pairs);
      rr.PairAnswer.resize(pairs);
      for (size_t pair = 0; pair < pairs; ++pair) {
        rr.FirstCode[pair] = Code();
        rr.SecondCode[pair] = Code();
        rr.PairAnswer[pair] = Byte();
      }
    }

    r_.SetSection("rankings");
    p_.rankitem.resize(size_t(Count(kRankItemCapacity, "the ranking count")));
    for (auto& rank : p_.rankitem) {
      rank.Count = uint8_t(Count(kRankCodeCapacity, "the ranking sample count"));
      rank.Row = RowByte();
      rank.Required = Byte();
      rank.ElementPageNo = PageByte();
      rank.TiesAllowed = Byte();
      rank.Option1 = Byte();
      rank.Option2 = Byte();
      rank.Codes.resize(rank.Count);
      rank.Ranks.resize(rank.Count);
      for (size_t j = 0; j < rank.Count; ++j) {
        rank.Codes[j] = Code();
        rank.Ranks[j] = Byte();
      }
    }

    r_.SetSection("rich-text blocks");
    int32_t high = OptionalByte();
    p_.RichTextBlockCount = high * 256 + OptionalByte();
    r_.CheckCapacity(p_.RichTextBlockCount, kRtfCapacity, "the rich-text block count");
    r_.CheckRoom(p_.RichTextBlockCount, 11, "the rich-text block count");
    p_.rtf.resize(size_t(p_.RichTextBlockCount));
    for (auto& block : p_.rtf) {
      Placements(block, false);
      block.Width = Byte();
      block.Height = Byte();
      block.PopupButton = Flag();
      block.Caption = Wide();
      block.IsHtml = Flag();
      block.Transparent = Byte() != 0;
      block.Text = TextBlock();
    }
  }

  // --- check-all-that-apply, choice list, text inputs, labels ----------------------
  void DecodeCataSections() {
    r_.SetSection("check-all-that-apply blocks");
    int blocks = Count(kCataBlockCapacity, "the check-all-that-apply block count");
    p_.catablock.resize(size_t(blocks));
    p_.BlockItemNames.assign(size_t(blocks), {});
    p_.BlockItemPaths.assign(size_t(blocks), {});
    p_.BlockItemGroups.assign(size_t(blocks), {});
    p_.xaid.assign(size_t(blocks), {});
    p_.CataLists.assign(size_t(blocks), {});
    for (size_t k = 0; k < size_t(blocks); ++k) DecodeCataBlock(k);

    r_.SetSection("choice list");
    p_.ch_att2.resize(size_t(Count(kListCapacity, "the choice list count")));
    for (auto& list : p_.ch_att2) DecodeChoiceList(list);

    r_.SetSection("text inputs");
    int32_t high = Byte();
    p_.EntxCount = high * 256 + Byte();
    r_.CheckCapacity(p_.EntxCount, kEntxCapacity, "the text input count");
    r_.CheckRoom(p_.EntxCount, 6, "the text input count");
    p_.en_tx.resize(size_t(p_.EntxCount));
    for (auto& entry : p_.en_tx) {
      entry.Column = Byte();
      entry.Row = RowByte();
      entry.ElementPageNo = PageByte();
      entry.Width = Byte();
      entry.Lines = Byte();
      entry.TextKind = core::TextInputKind{Byte()};
      if (p_.PageSizeSet) {
        entry.PromptShown = Byte();
        entry.MinLength = Byte();
        entry.Numeric = Byte();
        entry.NoKeyboardButton = Byte();
        entry.Password = Byte();
      }
      if (core::ComesAsComment(entry.TextKind)) {
        // A comment brings the text it was given before (none on a first showing).
        const int64_t text = r_.ReadInt32();
        entry.Comment = LoadStringList(r_.ReadBlock(text));
        continue;
      }
      size_t length = Byte();
      size_t chars = size_t(entry.MaxChars());
      if (entry.TextKind == core::TextInputKind::kSingleByte) {
        // The text is the first length-byte characters of those sent.
        auto sent = r_.ReadBlock(int64_t(chars));
        entry.Text.assign(reinterpret_cast<const char*>(sent.data()), std::min(length, chars));
      } else {
        auto sent = r_.ReadBlock(int64_t(chars) * 2);
        for (size_t j = 0; j < chars; ++j) {
          char16_t c = char16_t(sent[2 * j] | (sent[2 * j + 1] << 8));
          if (c != 0) entry.WideText += c;
        }
      }
    }

    r_.SetSection("symbol labels");
    p_.etiq.resize(size_t(Count(kEtiqCapacity, "the symbol label count")));
    for (auto& label : p_.etiq) {
      Placements(label);
      label.Text = Wide();
    }
    r_.SetSection("vertical symbol labels");
    p_.etiv.resize(size_t(Count(kEtivCapacity, "the vertical symbol label count")));
    for (auto& label : p_.etiv) {
      Placements(label);
      label.Text = Wide();
    }
  }

  void DecodeCataBlock(size_t k) {
    auto& b = p_.catablock[k];
    int sent_items = r_.ReadHighFirst();
    r_.CheckCapacity(sent_items, kCataItemCapacity, "the item count");
    b.ItemCount = int16_t(sent_items);
    b.MaxCheck = Byte();
    b.RowSpacing = Byte();
    b.Layout = core::CataLayout{Byte()};
    if (b.Layout == core::CataLayout::kTable) {
      b.FirstColumnItem = Byte();
      b.Option3 = Byte();
      b.Option4 = Byte();
    }
    b.QuestionCount = uint8_t(Count(kCataQuestionCapacity, "the question count"));
    int questions = b.Questions();
    r_.CheckRoom(questions, 2, "the question count");
    b.QuestionRow.resize(size_t(questions));
    b.QuestionPage.resize(size_t(questions));
    for (auto& row : b.QuestionRow) row = RowByte();
    b.Option1 = Byte();
    for (auto& page : b.QuestionPage) page = PageByte();
    b.Hierarchy = Flag();
    if (b.Hierarchy) {
      b.AsCheckTree = Flag();
      b.SideList = Flag();
      b.Option5 = Byte();
      b.Option2 = Byte();
    }
    b.RowLayout = Byte();
    b.QuestionCodes.resize(b.QuestionCount);
    for (auto& code : b.QuestionCodes) code = Code();
    b.TableColumns = Byte();
    b.MaxItemWidth = p_.PageSizeSet ? 30 : 15;

    // A table's items are its cells.
    int items = sent_items;
    if (b.Layout == core::CataLayout::kTable && sent_items > 0) {
      items = int(b.TableColumns) * int(b.FirstColumnItem);
      r_.CheckCapacity(items, kCataItemCapacity, "the table cell count");
    }
    r_.CheckRoom(sent_items, 6, "the item count");
    size_t slots = size_t(std::max(items, sent_items));
    b.Answers.assign(size_t(questions), std::vector<uint8_t>(slots, 0));
    if (b.Hierarchy) b.LinkCounters.assign(size_t(questions), std::vector<uint8_t>(slots, 0));
    b.ItemOrder.resize(slots);
    for (size_t i = 0; i < slots; ++i) b.ItemOrder[i] = int32_t(i + 1);
    b.ItemIsRtf.assign(slots, 0);
    b.ItemHeight.assign(slots, 0);
    auto& names = p_.BlockItemNames[k];
    auto& paths = p_.BlockItemPaths[k];
    auto& groups = p_.BlockItemGroups[k];
    auto& texts = p_.xaid[k];
    auto& lists = p_.CataLists[k];
    // The sender writes no hierarchy texts for the rows of a table.
    const bool item_paths = b.Hierarchy && b.Layout != core::CataLayout::kTable;
    names.assign(slots, {});
    // Paths and groups only where a hierarchy has them, rich texts only once an item is
    // one: a large message's items take no room for what they do not hold.
    paths.assign(b.Hierarchy ? slots : 0, {});
    groups.assign(b.Hierarchy ? slots : 0, {});
    texts.assign(slots, {});
    lists.clear();
    for (size_t i = 0; i < size_t(sent_items); ++i) {
      if (Byte() == 1) {
        b.ItemIsRtf[i] = 1;
        if (lists.empty()) lists.resize(slots);
        lists[i] = TextBlock();
        int32_t high = OptionalByte();
        b.ItemHeight[i] = int16_t(high * 256 + OptionalByte());
      } else {
        names[i] = WideText();
        b.MaxItemWidth = std::max<int16_t>(b.MaxItemWidth, int16_t(names[i].size()));
      }
      if (item_paths) {
        paths[i] = WideText();
        groups[i] = WideText();
      }
      const PageText first_hint = WideText();
      for (int h = 1; h < 4; ++h) WideText();
      texts[i] = PageTextRun<4>(first_hint);
    }
    b.ItemCount = int16_t(items);

    if (item_paths && !b.AsCheckTree) {
      std::vector<int> order =
          HierarchyOrder(std::vector<PageText>(paths.begin(), paths.begin() + sent_items));
      ApplyOrder(names, order);
      ApplyOrder(paths, order);
      ApplyOrder(groups, order);
      ApplyOrder(texts, order);
      ApplyOrder(lists, order);
      ApplyOrder(b.ItemOrder, order);
      ApplyOrder(b.ItemIsRtf, order);
      ApplyOrder(b.ItemHeight, order);
    }

    b.PresetCount.assign(size_t(questions), 0);
    for (size_t c = 0; c < size_t(questions); ++c) {
      int32_t high = Byte();
      int32_t presets = high * 256 + Byte();
      r_.CheckRoom(presets, 2, "the preset answer count");
      b.PresetCount[c] = presets;
      for (int32_t n = 0; n < presets; ++n) {
        int32_t item = r_.ReadHighFirst();
        for (size_t i = 0; i < size_t(b.ItemCount); ++i) {
          if (b.ItemOrder[i] == item) {
            b.Answers[c][i] = 1;
            break;
          }
        }
      }
    }
  }

  void DecodeChoiceList(ChoiceList& list) {
    list.ItemCount = r_.ReadHighFirst();
    r_.CheckCapacity(list.ItemCount, kListItemCapacity, "the choice item count");
    list.Option1 = uint8_t(r_.ReadHi2());
    list.Row = RowByte();
    list.Option2 = uint8_t(r_.ReadHi2());
    list.ElementPageNo = PageByte();
    list.Hierarchy = Flag();
    if (list.Hierarchy) {
      list.AsCheckTree = Flag();
      list.Option3 = Byte();
      list.Height = Byte();
    }
    list.ListMode = core::ChoiceListMode{Byte()};
    int32_t start = 1;
    list.LastGroup = 0;
    for (size_t j = 0; j < size_t(kListGroupSizeCount); ++j) {
      list.GroupSize[j] = Byte();
      list.GroupStart[j] = start;
      start += list.GroupSize[j];
      if (list.GroupSize[j] != 0) list.LastGroup = uint8_t(j + 1);
    }
    list.GroupsRead = 1;

    size_t items = size_t(list.ItemCount);
    r_.CheckRoom(list.ItemCount, 1, "the choice item count");
    list.Items.resize(items);
    list.ItemPaths.assign(list.Hierarchy ? items : 0, {});
    p_.ListItemOrder.resize(items);
    for (size_t i = 0; i < items; ++i) {
      list.Items[i] = WideText();
      p_.ListItemOrder[i] = int32_t(i + 1);
      if (list.Hierarchy) list.ItemPaths[i] = WideText();
    }
    if (core::SortsByName(list.ListMode)) {
      std::vector<int> order = NameSortOrder(list.Items);
      ApplyOrder(list.Items, order);
      ApplyOrder(list.ItemPaths, order);
      ApplyOrder(p_.ListItemOrder, order);
      list.Sorted = 1;
      p_.ListLetter = 0;
      p_.ListMorePages = 0;
    }
    if (list.Hierarchy) {
      std::vector<int> order = HierarchyOrder(list.ItemPaths);
      ApplyOrder(list.Items, order);
      ApplyOrder(list.ItemPaths, order);
      ApplyOrder(p_.ListItemOrder, order);
    }

    if (p_.PageSizeSet) {
      list.ProductCount = uint8_t(r_.ReadHi2());
      r_.CheckCapacity(list.ProductCount, kListProductCapacity, "the choice list product count");
      list.ProductGap = Byte();
      list.RowLayout = Byte();
      list.ProductCodes.resize(list.ProductCount);
      for (auto& code : list.ProductCodes) code = Code();
      if (list.ProductCount == 0) {
        list.ProductCount = 1;
        list.RowLayout = 'N';
        list.ProductGap = 0;
        list.ProductCodes.resize(1);
      }
    } else {
      list.ProductCount = 1;
      list.ProductGap = 0;
      list.RowLayout = 'N';
      list.ProductCodes.resize(1);
    }
    // The presets come after the items were sorted: they name an item by its number in
    // the message, which ListItemOrder keeps wherever the sorting put it.
    size_t products = list.ProductCount;
    p_.ListPresets.assign(products, std::vector<uint8_t>(items, 0));
    if (list.Hierarchy) list.LinkCounters.assign(products, std::vector<uint8_t>(items, 0));
    list.PresetCount.assign(products, 0);
    for (size_t product = 0; product < products; ++product) {
      int32_t presets = r_.ReadHi2();
      list.PresetCount[product] = presets;
      for (int32_t n = 0; n < presets; ++n) {
        int32_t item = Byte();
        for (size_t j = 0; j < items; ++j) {
          if (p_.ListItemOrder[j] == item) {
            p_.ListPresets[product][j] = 1;
            break;
          }
        }
      }
    }
    // A single choice shown again is the entry it brings.
    if (core::ChoosesOne(list.ListMode)) {
      for (size_t j = 0; j < items && !p_.ListPresets.empty(); ++j) {
        if (p_.ListPresets[0][j]) {
          p_.ListChosenEntry = int32_t(j + 1);
          break;
        }
      }
    }
    if (!core::SortsByName(list.ListMode)) {
      int32_t last = int32_t(list.ProductCount) * list.LastGroup + list.ElementPageNo +
                     int32_t(list.ProductGap) * (list.ProductCount - 1) - 1;
      if (last > p_.LastPageNo) p_.LastPageNo = int16_t(std::min(last, 32767));
    }
  }

  MessageReader r_;
  const DecodeOptions& options_;
  DecodedPageMessage& out_;
  PageState& p_;
  const std::array<std::u16string, core::kCaptionCount + 1>& captions_;
};

}  // namespace

DecodedPageMessage DecodePageMessage(std::span<const uint8_t> message,
                                     const DecodeOptions& options) {
  DecodedPageMessage out = options.AnswerTables
                               ? DecodedPageMessage(std::move(*options.AnswerTables))
                               : DecodedPageMessage();
  // The page's texts stay in the message: in the buffer the page keeps, or in a copy.
  out.Page.message_buffer = options.MessageBuffer;
  if (!options.MessageBuffer) {
    auto copy = std::make_shared<const std::vector<uint8_t>>(message.begin(), message.end());
    out.Page.message_copy = copy;
    message = *copy;
  }
  PageDecoder(message, options, out).Run();
  return out;
}

}  // namespace vorn::link
