// One page with an element of every kind goes the whole road: the page sender builds its
// message, the session channel hands it over through the Mailbox, the terminal decodes it
// into its PageState (every field is checked against the page file and its tables), the
// terminal's reply writer answers it through the Mailbox and ProcessReply records the
// answers in the results row. Both readers must consume every byte.
#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>
#include <vector>

#include "core/convert.h"
#include "core/pagefile.h"
#include "core/state.h"
#include "link/exchange.h"
#include "link/mailbox.h"
#include "link/page_intake.h"
#include "mainform/page_reply.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "session/message/fake_task.h"
#include "session/message/message_support.h"
#include "session/sendpage.h"
#include "support/table_builder.h"
#include "task_reply_host.h"

namespace vorn::session::testing {
namespace {

using core::PageArray;
using Bytes = std::vector<uint8_t>;

// The page sender's task whose channel is the real one: the message goes to the Mailbox.
class MailboxTask : public FakeTask {
 public:
  // The channel gets the inherited message area and the terminal's line. Base members are built
  // before members of this class, so messages already exists when channel is constructed. The
  // exchange passed as line has to outlive the task.
  explicit MailboxTask(core::TerminalLine& line) : channel{0, messages, &line} {}
  // The copy in sent is taken before the channel runs, because SendMessage appends its four-byte
  // sum to the message area and raises the Length by four. SendAndReceive later holds the
  // terminal's read position against sent.size(). Clearing Length afterwards leaves the area empty
  // for the next message, and sends lets a test prove that one call produced exactly one message.
  void SendMessageNow() override {
    sent = std::string(out.Bytes());
    ++sends;
    channel.SendMessage();
    messages.Length = 0;
  }
  Tlocalprotocol channel;
};

// Compares the three parallel lists that place an element's entries. The expected rows are as the
// terminal counts them, usually one less than in the page file: information entries set at rows 5
// and 6 are expected at 4 and 5. Columns and page numbers arrive unchanged. The rich-text block is
// an exception, its row 12 stays 12.
void ExpectPlaces(const link::PlacementList& l, const Bytes& columns, const Bytes& rows,
                  const Bytes& pages) {
  EXPECT_EQ(l.PlaceColumn, columns);
  EXPECT_EQ(l.PlaceRow, rows);
  EXPECT_EQ(l.PlacePage, pages);
}

// Entries j = 1.. of an element's three tables.
template <typename View>
void SetEntries(View e, const Bytes& column, const Bytes& row, const Bytes& page) {
  // The vectors count from 0 and the tables from 1, so columns {10, 20} fill entries 1 and 2. The
  // length of column sets the number of entries, so row and page must be at least as long. This
  // doesn't set the element's entry count, which the caller does where it needs more than the
  // default.
  for (size_t j = 0; j < column.size(); ++j) {
    e.SetEntryColumn(int(j + 1), column[j]);
    e.SetEntryRow(int(j + 1), row[j]);
    e.SetEntryPage(int(j + 1), page[j]);
  }
}

// Fixture for one round trip. A test fills page, SendAndReceive turns it into form.Page, the test
// writes answers into that same state, and AnswerThroughTheMailbox carries them back into the
// results row. The page sender's side (task, host) and the terminal's side (form) meet in
// exchange_, and global settings such as the captions and panelist positions live in
// core::State().
class EveryElement : public MessageTest {
 protected:
  // Prepares what the pages share: the exchange with its transport, the panelist range 1 to 10, a
  // design table, a second design table for the triangle test and an attribute table. The results
  // table is left out because its columns depend on the page, so each page builds its own before
  // sending.
  void SetUp() override {
    MessageTest::SetUp();
    auto& s = core::State();
    // The buffer must be allocated before a page goes out, since the channel copies the message
    // into it. The transport is what later puts the terminal's reply into the same exchange, so
    // it's built on exchange_ itself.
    exchange_.Buffer.Allocate(core::kBufferSize);
    exchange_.Transport = std::make_unique<link::MailboxTransport>(exchange_);
    s.FirstPanelistPosition = 1;
    s.LastPanelistPosition = 10;
    testkit::TableBuilder design;
    for (const char* c : {"C1", "C2", "C3", "C4", "C5", "C6"}) design.Column(c, 'C', 3);
    for (const char* c : {"R1", "R2", "R3", "R4", "R5", "R6"}) design.Column(c, 'C', 3);
    design.Column("P1", 'C', 10).Column("E1", 'C', 3);
    // Values follow the order of the columns: six sample codes for C1 to C6, then 1, 2, 3, 4, 2, 3
    // for R1 to R6, then P1 and E1. Six codes are needed because the round robin of three pairs
    // uses them up, two for a pair. Changing a code here changes the expected codes in many tests
    // below.
    design.Row(
        {"A12", "B34", "C56", "D78", "E90", "F11", "1", "2", "3", "4", "2", "3", "abc", "1"});
    design.Write(task.File("design.fco"));
    // The codes T01 to T03 don't occur in the design table, so finding them in the third test
    // proves that its own table was read and not the shared one.
    testkit::TableBuilder()
        .Column("C1", 'C', 3)
        .Column("C2", 'C', 3)
        .Column("C3", 'C', 3)
        .Column("R1", 'C', 3)
        .Column("R2", 'C', 3)
        .Column("R3", 'C', 3)
        .Row({"T01", "T02", "T03", "1", "1", "2"})
        .Write(task.File("triangle.fco"));
    // The first row fills nearly all columns, so that each can be followed to its place in the
    // page state. The second leaves TEXTE blank and gives its name in ATTRIBUTS, which is then
    // used: "Bitter". The third has a name and nothing else, to show what blanks turn into. The
    // CLASSE paths put the rows in the order 3, 1, 2 wherever a hierarchy is shown.
    testkit::TableBuilder()
        .Column("TEXTE", 'U', 20)
        .Column("ATTRIBUTS", 'C', 30)
        .Column("ECHELLE", 'C', 20)
        .Column("FORCE", 'C', 5)
        .Column("GRADUATION", 'U', 10)
        .Column("GRADUATION2", 'U', 10)
        .Column("GRADUATION3", 'U', 10)
        .Column("COULEUR", 'C', 10)
        .Column("GROUPE", 'U', 10)
        .Column("AIDE", 'U', 10)
        .Column("AIDE2", 'U', 10)
        .Column("AIDE3", 'U', 10)
        .Column("AIDE4", 'U', 10)
        .Column("CONTROLE", 'C', 5)
        .Column("INITIAL", 'C', 5)
        .Column("CLASSE", 'U', 20)
        .Row({"Sweet", "", "4", "1", "a;b", "c", "d", "red", "g1", "h1", "h2", "h3", "h4", "2", "5",
              "fruit"})
        .Row({"", "Bitter", "", "", "", "", "", "", "", "", "", "", "", "", "", "fruit,citrus"})
        .Row({"Salt", "", "", "", "", "", "", "", "", "", "", "", "", "", "", ""})
        .Write(task.File("attr.fma"));
    task.ContinueRun();
    task.NameTables(u"design.fco", u"attr.fma");
    // Entries are keyed by page, kind of element and number, and hold more than table names: the
    // SS entries are button captions and the PIC entry is a picture's file name. P1_DT_3 sends the
    // third test to the triangle table, and P1_ANA_1 names the table of the shared test although
    // that test is item 4 and its answer goes to P1_ANA_4.
    task.page_table["P1_CA_2"] = u"design.fco";
    task.page_table["P1_DT_3"] = u"triangle.fco";
    task.page_table["P1_ANA_1"] = u"design.fco";
    task.page_table["P1_SS_1"] = u"Tick";
    task.page_table["P1_SS_3"] = u"More";
    task.page_table["P1_PIC_1"] = u"pic.png";
  }
  void TearDown() override {
    // AnswerThroughTheMailbox leaves the global tick source pointing at still_, a member of this
    // fixture. It is pointed back at the inherited ticks_ before the base class tears down and
    // before still_ is destroyed, so the pointer doesn't outlive its object.
    platform::SetTickSource(&ticks_);
    MessageTest::TearDown();
  }

  // Writes a results table with one row in which NS alone has a value, so a field that later holds
  // something got it from the reply. Columns in wide have type U and must be read with WideField,
  // the others with Field. Names in the list must match the elements of the page being tested.
  void Results(const std::vector<std::string>& columns, const std::vector<std::string>& wide) {
    testkit::TableBuilder b;
    b.Column("NS", 'C', 5);
    for (const auto& c : columns) b.Column(c, 'C', 20);
    for (const auto& c : wide) b.Column(c, 'U', 20);
    b.Row({"1"});
    b.Write(task.ResultsFileName());
  }

  // The page with every element, sent and received by the terminal.
  const link::PageState& SentPage() {
    // Returns a reference to form.Page, not a copy, so a later receive or an answer written to the
    // form shows through it. A failed ASSERT in SendAndReceive ends just that helper, and the
    // caller then goes on with whatever the form holds, which is why tests check list sizes with
    // ASSERT before they index.
    BuildPageWithEveryElement();
    SendAndReceive();
    return form.Page;
  }

  // Page file -> SendPage -> Mailbox -> the terminal's PageState.
  void SendAndReceive() {
    // The record goes through a file because SendPage takes a path, so the test also covers
    // writing and reading the page file. The same path serves again when the reply is processed,
    // so the file has to stay as it is until then.
    core::SavePageFile(task.File("p.pag"), page);
    // The count is taken beforehand because a test may send more than once; comparing against a
    // fixed 1 would fail on the second page of the journal test.
    const int sends = task.sends;
    ASSERT_TRUE(SendPage(task, task.File("p.pag"), 1));
    ASSERT_EQ(task.sends, sends + 1);
    ASSERT_TRUE(exchange_.Mailbox.PageWaiting());
    // The order is fixed: the poll picks up the waiting page, and then ReceivePageMessage decodes
    // it into the form. The decoded result must be a full page, as the tests go on to look at the
    // whole page state.
    ASSERT_TRUE(link::PollIncomingMessage(core::State(), exchange_));
    ASSERT_EQ(link::ReceivePageMessage(core::State(), exchange_, form),
              link::ReceiveResult::kFullPage);
    // The read position starts at 0 for a new message, so equality with the length of sent means
    // the terminal consumed exactly what the page sender wrote. A field written but not read, or
    // read with another width, would leave the two apart even if the fields before it were right.
    EXPECT_EQ(size_t(exchange_.ReadPos), task.sent.size());
    EXPECT_FALSE(exchange_.Mailbox.PageWaiting());
  }

  // The terminal's reply after 2,500 ms on the page -> Mailbox -> ProcessReply.
  void AnswerThroughTheMailbox() {
    // A separate tick source is used while answering, so the time on the page is set by the next
    // line: PageShownTick lies 2,500 below the current tick. The results row then holds "2" in
    // P1_TR. Starting at 100,000 keeps the difference well above zero.
    platform::SetTickSource(&still_);
    form.PageShownTick = int32_t(still_.Ticks() - 2500);
    mainform::SendCurrentPageAnswers(core::State(), exchange_, form);
    // The reply flag is checked from both ends, on the Mailbox that the terminal raised it in and
    // through the protocol object that ProcessReply works with. This separates a reply that was
    // never sent from one that the session side doesn't see.
    ASSERT_TRUE(exchange_.Mailbox.ReplyReady());
    ASSERT_TRUE(host.Protocol().ReplyReady());
    ProcessReply(host, task.File("p.pag"), 1, 0);
  }

  // Reads the record from the file again for each field, so the checks see what was really written
  // and not what the task still holds in memory. The read is checked with EXPECT because ASSERT
  // can't be used in a function that returns a value.
  std::string Field(const std::string& column) {
    EXPECT_TRUE(core::ReadTableRecordRetry(task.ResultsFileName(), task.results_header,
                                           task.result_record, 0));
    return task.ResultField(column);
  }
  // U columns hold wide text, so the field is fetched as UTF-16 instead of through ResultField. As
  // in Field, the record is read from the file first, which overwrites task.result_record.
  std::u16string WideField(const std::string& column) {
    EXPECT_TRUE(core::ReadTableRecordRetry(task.ResultsFileName(), task.results_header,
                                           task.result_record, 0));
    std::u16string text;
    core::GetRecordFieldWide(task.results_header, task.result_record, column, text);
    return text;
  }

  // A page with an element of every kind (the scale block a profile), its tables and
  // its results table.
  void BuildPageWithEveryElement() {
    // The columns match the answers that AnswerEveryElement gives, plus some cells it leaves
    // unanswered on purpose, such as P1_P1_A3. P1_TE_2 is in the wide list because the second code
    // item takes wide text. The table is written before the page is sent.
    Results({"P1_TR",      "P1_EC_1",    "P1_EC_2",    "P1_EV_1",  "P1_P1_A1", "P1_P1_A2",
             "P1_P1_A3",   "P1_P2_A1",   "P1_P2_A2",   "P1_PA_1",  "P1_CA_2",  "P1_DT_3",
             "P1_ANA_4",   "P1_P1_P2_1", "P1_P3_P4_1", "P1_CL1_1", "P1_CL4_1", "P1_AT1_1",
             "P1_AT_1",    "P1_AM_1_2",  "P1_A21_1",   "P1_A22_1", "P1_A2_1",  "P1_P1_TE_1",
             "P1_P2_TE_1", "P1_TE_3",    "P1_SS_1",    "P1_ON_1",  "P1_PI_1",  "P1_PI_2",
             "P1_TI1_1",   "P1_TI2_1"},
            {"P1_TE_2"});
    task.session.SetPageOptions(1, 'O');
    task.session.SetPageTimeLimits(1, 200);
    // These two captions travel with the page and come out as MustAnswerCaption and
    // MustAnswerText. The accented letter shows that wide text survives the road.
    auto& captions = core::State().UiCaptions;
    captions[15] = u"Attention";
    captions[16] = u"Répondez";

    // Of the 24 lines just the first and the last have text, so the terminal's pagetext[0] and
    // pagetext[23] prove that neither end is shifted or cut off.
    for (int i = 1; i <= 24; ++i) page.SetPageText(i, i == 1 ? "Title" : i == 24 ? "End" : "");
    core::Int32TableView int32 = page.Int32Table();
    // Slot 0 becomes the message colour and the rest the page colours, so the index drops by one
    // on the way: slot 1 arrives as PageColours[0] and slot 255 as PageColours[254]. The -5 in the
    // last slot checks that the sign is kept.
    int32.SetValue(0, 0x123456);
    int32.SetValue(1, 7);
    int32.SetValue(255, -5);

    // An array's count is set before a view of one of its items is taken, here and for the arrays
    // below. Fields that aren't set keep the record's defaults, and the tests rely on several of
    // them, such as the element page number 0.
    page.SetCount(PageArray::TextItems, 1);
    core::TextItemView text = page.TextItems(1);
    text.SetGridColumn(3);
    text.SetGridRow(4);
    text.SetTextSize(16);
    text.SetStyle(5);
    text.SetColour(0xFF00);
    text.SetFontName("Arial");
    text.SetText("Hello");
    text.SetElementPageNo(2);

    // Two items of different kinds share one table of texts on the terminal. The item of kind 6
    // has two entries and takes texts 1 and 2; the item of kind 0 has one and starts at text 3
    // with the sample code A12. That leaves 4 as the next free index.
    page.SetCount(PageArray::InfoItems, 2);
    core::InfoItemView info = page.InfoItems(1);
    info.SetOption1(6);
    info.SetOption2(2);
    info.SetEntryCount(2);
    info.SetInfoKind(6);
    info.SetOption3(1);
    info.SetTextSize(12);
    info.SetStyle(2);
    info.SetColour(0xFF);
    info.SetFontName("Times");
    SetEntries(info, {10, 20}, {5, 6}, {0, 1});
    core::InfoItemView info2 = page.InfoItems(2);
    info2.SetEntryCount(1);
    info2.SetInfoKind(0);
    SetEntries(info2, {30}, {7}, {0});

    // Three code items give four text inputs: the first has two entries, the second is a wide
    // password field and the third a comment. Just the first is marked as sent, so its two codes
    // are also shown and codeitem has two elements. Answer kinds 0, 1 and 2 arrive as kSingleByte,
    // kWide and kComment.
    page.SetCount(PageArray::CodeItems, 3);
    core::CodeItemView code = page.CodeItems(1);
    code.SetSizeFactor(2);
    code.SetEntryCount(2);
    code.SetSent('O');
    code.SetMinLength(3);
    code.SetPromptShown(1);
    code.SetNumeric(1);
    code.SetNoKeyboardButton(1);
    code.SetAnswerLength(4);
    code.SetAnswerKind(0);
    SetEntries(code, {5, 15}, {8, 9}, {0, 0});
    core::CodeItemView wide = page.CodeItems(2);
    wide.SetSizeFactor(1);
    wide.SetAnswerLength(5);
    wide.SetAnswerKind(1);
    wide.SetPassword(1);
    SetEntries(wide, {7}, {12}, {0});
    core::CodeItemView object = page.CodeItems(3);
    object.SetSizeFactor(1);
    object.SetAnswerLength(1);
    object.SetAnswerKind(2);

    // The two scales take different paths. The first sends its limits 0 to 10 along, while the
    // second is discrete with a kind whose length is worked out from its categories and their
    // spacing, and it carries no range.
    page.SetCount(PageArray::ScaleItems, 2);
    core::ScaleItemView scale = page.ScaleItems(1);
    scale.SetGridColumn(2);
    scale.SetGridRow(3);
    scale.SetLength(40);
    scale.SetRequired('O');
    scale.SetElementPageNo(1);
    scale.SetUpperLimit(10);
    scale.SetCategoryCount(5);
    scale.SetScaleKind(1);
    scale.SetRepeat(9);
    scale.SetOption3(11);
    scale.SetOption2(12);
    scale.SetLimitsSent(1);
    core::ScaleItemView steps = page.ScaleItems(2);
    steps.SetDiscrete(1);
    steps.SetLowerLimit(1);
    steps.SetCategoryCount(5);
    steps.SetScaleKind(10);
    steps.SetRepeat(2);

    page.SetCount(PageArray::ScaleCells, 1);
    core::ScaleCellView cell = page.ScaleCells(1);
    cell.SetGridColumn(4);
    cell.SetGridRow(6);
    cell.SetCategoryCount(5);
    cell.SetRequired('O');
    cell.SetUpperLimit(10);

    // Two products with three attributes. The row table 1, 1 gives each product its own block, and
    // the column table 3 puts the attributes in one group. The cells stand at rows 5 and 6 on
    // pages 1 and 2. The limits 2 to 12 start above zero on purpose, so that a position mistaken
    // for a value shows up in the results.
    page.SetCount(PageArray::ScaleBlock, 1);
    core::ScaleBlockView b = page.ScaleBlock();
    b.SetScaleWidth(7);
    b.SetAttributeCount(3);
    b.SetSpacing(1);
    b.SetLayoutStyle('P');
    b.SetOption7(2);
    b.SetRowTable(1, 1);
    b.SetRowTable(2, 1);
    b.SetColumnTable(1, 3);
    b.SetRequired('O');
    b.SetProductCount(2);
    b.SetLowerLimit(2);
    b.SetUpperLimit(12);
    b.SetCategoryCount(10);
    b.SetScaleType(1);
    b.SetCategories(9);
    b.SetOption11(12);
    b.SetOption10(11);
    b.SetOption12(13);
    b.SetLabelAlignment(1);
    b.SetCell(1, 5);
    b.SetCell(2, 6);
    b.SetSecondCell(1, 1);
    b.SetSecondCell(2, 2);
    b.SetHideCodes(1);
    b.SetStopButton(1);
    b.SetStep(3);
    b.SetFactoryOption1(4);
    b.SetFactoryOption2(5);

    // The four tests draw their codes from different tables: the third from the triangle table,
    // the others from the design table. Their item numbers matter, because they appear in the
    // table keys set in SetUp and in the results columns P1_PA_1, P1_CA_2, P1_DT_3 and P1_ANA_4.
    page.SetCount(PageArray::TestItems, 4);
    core::TestItemView pick = page.TestItems(1);
    pick.SetGridRow(8);
    pick.SetAnswerMode(1);
    pick.SetSampleCount(2);
    pick.SetTestForm(2);
    pick.SetRequired('O');
    pick.SetTestKind(1);
    core::TestItemView pair = page.TestItems(2);
    pair.SetAnswerMode(1);
    pair.SetSampleCount(2);
    pair.SetTestForm(30);
    pair.SetTestKind(0);
    core::TestItemView triangle = page.TestItems(3);
    triangle.SetAnswerMode(1);
    triangle.SetSampleCount(3);
    triangle.SetTestForm(1);
    triangle.SetTestKind(3);
    // A test of the shared design table: its place among such tests picks the column.
    core::TestItemView shared = page.TestItems(4);
    shared.SetAnswerMode(3);
    shared.SetSampleCount(2);
    shared.SetTestForm(30);
    shared.SetTestKind(255);
    page.SetCount(PageArray::TestSettings, 1);
    page.TestSettings().SetFirstTestNumber(4);

    page.SetCount(PageArray::RoundRobinItem, 1);
    core::RoundRobinItemView rr = page.RoundRobinItem();
    rr.SetGridRow(10);
    rr.SetSampleCount(3);
    rr.SetRequired('O');

    page.SetCount(PageArray::RankItems, 1);
    core::RankItemView rank = page.RankItems(1);
    rank.SetGridRow(12);
    rank.SetProductCount(4);
    rank.SetRequired('O');
    rank.SetTiesAllowed(1);
    rank.SetOption1(1);
    rank.SetOption2(1);

    page.RtfObjects.resize(1);
    core::q_rtf& rtf = page.RtfObjects[0];
    rtf.lines = {"{\\rtf1 one}"};
    core::RtfAttributesView ra = rtf.Attributes();
    ra.SetWidth(20);
    ra.SetHeight(5);
    ra.SetTransparent(1);
    ra.SetEntryColumn(1, 11);
    ra.SetEntryRow(1, 12);
    ra.SetPopupButton(1);
    // Four hex digits stand for one UTF-16 unit, so 0041 and 0042 arrive as the caption "AB".
    ra.SetHexText("00410042");

    page.SetCount(PageArray::CataBlocks, 2);
    // The entry's column holds what the terminal calls the question's row, again one less: 9
    // arrives as QuestionRow 8, and 14 in the matrix below as 13. The two answer slots become
    // MaxCheck 2. Classes switch on the hierarchy, which reorders the items.
    core::CataBlockView list = page.CataBlocks(1);
    list.SetAnswerSlots(2);
    list.SetOption1(4);
    list.SetRowLayout('N');
    list.SetClasses(1);
    list.SetSideList(1);
    list.SetOption5(6);
    list.SetColumnCount(2);
    list.SetEntryColumn(1, 9);
    list.SetEntryPage(1, 1);
    list.SetRowSpacing(3);
    core::CataBlockView matrix = page.CataBlocks(2);
    matrix.SetMode(2);
    matrix.SetRowCount(2);
    matrix.SetColumnCount(1);
    matrix.SetAnswerSlots(1);
    matrix.SetOption1(2);
    matrix.SetEntryColumn(1, 14);

    page.SetCount(PageArray::CataAttributes, 1);
    // A product gap of 2 and row layout 'Y' are set although the page has no products for this
    // list. The terminal is expected to get 0 and 'N', so these settings check that they're
    // dropped in that case.
    core::CataAttributesView choice = page.CataAttributes();
    choice.SetGridRow(4);
    choice.SetChoiceCount(3);
    choice.SetAttributeCount(3);
    choice.SetOption2(5);
    choice.SetColumnSize(1, 3);
    choice.SetProductGap(2);
    choice.SetRowLayout('Y');
    choice.SetClasses(1);
    choice.SetOption3(7);

    // The first label shows the panelist's number, padded to three characters. The second has two
    // entries with the last one dropped, so a single place, column 31, arrives.
    page.SetCount(PageArray::LabelItems, 2);
    core::LabelItemView panelist = page.LabelItems(1);
    panelist.SetPanelistLabel(1);
    SetEntries(panelist, {30}, {2}, {0});
    core::LabelItemView from_table = page.LabelItems(2);
    from_table.SetTableText(1);
    from_table.SetEntryCount(2);
    from_table.SetDropLast(1);
    SetEntries(from_table, {31, 32}, {3, 4}, {0, 0});

    page.SetCount(PageArray::VariableLabels, 1);
    core::VariableLabelView variable = page.VariableLabels(1);
    variable.SetTableText(1);
    SetEntries(variable, {33}, {5}, {0});

    // Four buttons of different kinds. The first keeps the default kind and becomes a check box.
    // Items 1 and 3 take their captions from page_table, item 2 takes one of the program's own
    // captions, and item 4 is left without any.
    page.SetCount(PageArray::StringLabels, 4);
    SetEntries(page.StringLabels(1), {34}, {6}, {0});
    page.StringLabels(2).SetLabelKind(2);
    core::StringLabelView options = page.StringLabels(3);
    options.SetLabelKind(8);
    options.SetOptionByte(9);
    options.SetOptionFlag(1);
    options.SetOptionFlag2(1);
    page.StringLabels(4).SetLabelKind(7);

    page.SetCount(PageArray::YesNoItems, 1);
    core::YesNoItemView yes_no = page.YesNoItems(1);
    yes_no.SetGridRow(7);
    yes_no.SetRequired('O');

    page.SetCount(PageArray::MediaItems, 2);
    core::MediaItemView media = page.MediaItems(1);
    media.SetOption1(6);
    media.SetOption2(4);
    media.SetOption3(1);
    media.SetOption4(2);
    SetEntries(media, {40}, {3}, {0});

    page.SetCount(PageArray::ChronoItem, 1);
    core::ChronoItemView chrono = page.ChronoItem();
    chrono.SetMode(1);
    chrono.SetEntryCount(2);
    SetEntries(chrono, {1, 2}, {3, 4}, {0, 0});

    page.SetCount(PageArray::DelayItems, 1);
    core::DelayItemView delay = page.DelayItems(1);
    delay.SetDelay(300);
    SetEntries(delay, {50}, {20}, {0});
    delay.SetOption1(1);
    delay.SetOption2(1);
    delay.SetOption3(1);
    delay.SetOption4(1);
    delay.SetOption5(4);

    // A duration of 10 s sampled each 500 ms needs 10,000 / 500 + 1 = 21 samples, the extra one
    // being the sample at the start. Changing either number changes the size expected in the media
    // and clocks test.
    page.SetCount(PageArray::TimedItems, 1);
    core::TimedItemView timed = page.TimedItems(1);
    timed.SetGridColumn(5);
    timed.SetGridRow(9);
    timed.SetLength(30);
    timed.SetRequired('O');
    timed.SetHighValue(10);
    timed.SetScaleKind(1);
    timed.SetMode(3);
    timed.SetDuration(10);
    timed.SetStagedStart(1, 2);
    timed.SetStagedText(1, "go");
    timed.SetSamplingInterval(500);

    page.SetCount(PageArray::CodeLists, 1);
    core::CodeListView box = page.CodeLists(1);
    box.SetWidth(3);
    box.SetHeight(2);
    box.SetPenColour(0x112233);
    box.SetBrushColour(-1);
    SetEntries(box, {60}, {21}, {0});
  }

  // The panelist's answers to that page, as the answer controls leave them in the
  // page state.
  void AnswerEveryElement() {
    // Answers are written straight into the received page, so a page must have come through
    // SendAndReceive first; otherwise the lists indexed here would be empty. Values use the
    // terminal's own coding, in which the mark for an unanswered element differs by type: 0 for
    // scales, 2 for pairs and yes/no items, 99 for a test's single answer.
    link::PageState& a = form.Page;
    // A one-byte position counts from 1 so that 0 can mean no answer. On the scale from 0 to 10,
    // position 51 is 50 steps of a hundred, recorded as 5.00. The second scale is discrete, and
    // its answer 3 is recorded as it stands.
    a.scaleitem[0].Answer = 51;
    a.scaleitem[1].Answer = 3;
    a.scalecell[0].Answer = 51;
    // Indexes are product, then attribute. The first cell uses both matrices to hold 7.5 as two
    // bytes; the next two use one byte. On the scale from 2 to 12, position 101 is the top, 12.00,
    // and position 1 the bottom, 2.00, which is an answer and not a gap. Cells not set here are
    // recorded as -32000.
    a.Answer2(0, 0) = core::PackedValueHigh(7.5);
    a.Answer1(0, 0) = core::PackedValueLow(7.5);
    a.Answer1(0, 1) = 101;
    a.Answer1(1, 1) = 1;
    a.testitem[0].CodeAnswers[0] = 1;
    a.testitem[1].Answer = 1;
    a.testitem[2].CodeAnswers[0] = 1;
    // Zero is a real answer here, since an untouched test holds 99. Writing it out makes the test
    // choose the second answer, whose recorded value is 2.
    a.testitem[3].Answer = 0;
    // The third pair keeps the 2 it started with, so a skipped pair goes over the road along with
    // two answered ones.
    a.roundrobin[0].PairAnswer = {1, 0, 2};
    a.rankitem[0].Ranks = {4, 3, 2, 1};
    // Indexes are places on the terminal, not rows of the attribute table. Place 0 is "Salt", row
    // 3, so the row number 3 is recorded. The choice list below works the same way: places 0 and 2
    // are rows 3 and 2, recorded as "2;3" in P1_A2_1.
    a.catablock[0].Answers[0][0] = 1;
    a.catablock[1].Answers[0][1] = 1;
    a.ListPresets[0][0] = 1;
    a.ListPresets[0][2] = 1;
    a.en_tx[0].Text = "ok";
    // The spaces at the end are there on purpose. The results field gives back "x y", while the
    // journal must return the text with its spaces to the terminal.
    a.en_tx[1].Text = "x y  ";
    a.en_tx[2].WideText = u"é!";
    // The comment is read from exactly six bytes, the four letters and the line end, and that's
    // the length found in front of the text in the side file.
    a.en_tx[3].Comment = link::LoadStringList(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("note\r\n"), 6));
    a.etis[0].Answer = 1;
    a.etis[1].Answer = 5;
    a.yesnoitem[0].Answer = 0;
    a.AnswerOrder = 2;
    a.timeditem[0].Samples[1] = 51;
  }

  // The order of these members matters: task takes exchange_ in its constructor and host takes
  // both, and members are built in the order they're declared and destroyed in reverse.
  link::Exchange exchange_;
  MailboxTask task{exchange_};
  TaskReplyHost host{task, exchange_};
  link::Ttermform0 form;
  core::pagerec page;
  platform::FakeTickSource still_{100000};
};

// The header and the page's settings.
TEST_F(EveryElement, PageStateHeaderAndPageSettings) {
  const link::PageState& p = SentPage();
  EXPECT_EQ(core::State().PageSequenceNumber, 123456789);
  EXPECT_EQ(core::State().LaunchNumber, -1);
  EXPECT_EQ(p.AnswersOptional, 0);
  EXPECT_EQ(p.OrcSession, 0);
  EXPECT_EQ(p.PageTimed, 1);
  EXPECT_EQ(p.PageTimeLimit, 200);
  EXPECT_EQ(p.AutoAdvance, 1);
  EXPECT_EQ(p.pagetext[0], "Title");
  EXPECT_EQ(p.pagetext[23], "End");
  EXPECT_EQ(p.CurrentPageNo, 1);
  EXPECT_EQ(p.TestPageFlag, 0);
  EXPECT_FLOAT_EQ(p.PageScaleFactor, 0.1f);
  EXPECT_EQ(p.MessageColour, 0x123456);
  EXPECT_EQ(p.PageColours[0], 7);
  EXPECT_EQ(p.PageColours[254], -5);
  EXPECT_EQ(p.PageSizeSet, 1);
  EXPECT_EQ(p.PageColumns, 80);
  EXPECT_EQ(p.ScaleEntryCount, 250);
  EXPECT_EQ(p.MustAnswerCaption, u"Attention");
  EXPECT_EQ(p.MustAnswerText, u"Répondez");
  EXPECT_EQ(p.OperatorCodeNumber, 1);
  EXPECT_EQ(p.OperatorCodePrefix, "   ");
  EXPECT_EQ(p.AnswerOrder, 0);
  // The highest element page: the text item's 2.
  EXPECT_EQ(p.LastPageNo, 2);
}

// Texts, information items and codes.
TEST_F(EveryElement, PageStateTextsInfosAndCodes) {
  const link::PageState& p = SentPage();
  ASSERT_EQ(p.textitem.size(), 1u);
  const link::TextItem& t = p.textitem[0];
  EXPECT_EQ(t.FontSize, 16);
  EXPECT_EQ(t.FontStyle, 5);
  EXPECT_EQ(t.FontColour, 0xFF00);
  EXPECT_EQ(t.FontName, "Arial");
  EXPECT_EQ(t.Column, 3);
  EXPECT_EQ(t.Row, 3);
  EXPECT_EQ(t.Text, "Hello");
  EXPECT_EQ(t.ElementPageNo, 2);

  ASSERT_EQ(p.infoitem.size(), 2u);
  const link::InfoItem& in = p.infoitem[0];
  EXPECT_EQ(in.FontSize, 12);
  EXPECT_EQ(in.FontStyle, 2);
  EXPECT_EQ(in.FontColour, 0xFF);
  EXPECT_EQ(in.FontName, "Times");
  EXPECT_EQ(in.Option1, 6);
  EXPECT_EQ(in.Option2, 2);
  ExpectPlaces(in, {10, 20}, {4, 5}, {0, 1});
  EXPECT_EQ(in.InfoKind, 6);
  EXPECT_EQ(in.Option3, 1);
  // Text numbers count from 1 and run on across items, so the second item starts at 1 + 2 = 3.
  EXPECT_EQ(in.FirstText, 1);
  EXPECT_EQ(p.infoitem[1].InfoKind, 0);
  EXPECT_EQ(p.infoitem[1].FirstText, 3);
  ExpectPlaces(p.infoitem[1], {30}, {6}, {0});
  EXPECT_EQ(link::ToStrings(p.InfoTextTable), (std::vector<std::u16string>{u"1", u"2", u"A12"}));
  EXPECT_EQ(p.InfoTextIndex, 4);

  ASSERT_EQ(p.codeitem.size(), 2u);
  EXPECT_EQ(p.CodeItemCount, 2);
  // The shown code stands one column right of its input, at 6 for an input at 5, and three rows
  // above it, at row 7 for an input at row 10.
  EXPECT_EQ(p.codeitem[0].Column, 6);
  EXPECT_EQ(p.codeitem[0].Row, 7);
  EXPECT_EQ(p.codeitem[0].Code, "A12");
  EXPECT_EQ(p.codeitem[0].ElementPageNo, 0);
  EXPECT_EQ(p.codeitem[1].Column, 16);
  EXPECT_EQ(p.codeitem[1].Row, 8);
  EXPECT_EQ(p.codeitem[1].Code, "B34");
}

// Single scales and scale cells.
TEST_F(EveryElement, PageStateScalesAndScaleCells) {
  const link::PageState& p = SentPage();
  ASSERT_EQ(p.scaleitem.size(), 2u);
  const link::ScaleItem& s = p.scaleitem[0];
  EXPECT_EQ(s.Column, 2);
  EXPECT_EQ(s.Row, 2);
  EXPECT_EQ(s.Length, 40);
  EXPECT_EQ(s.Option1, 5);
  EXPECT_EQ(s.ScaleType, core::ScaleTypeCode::kEndBars);
  EXPECT_EQ(s.Repeat, 9);
  EXPECT_EQ(s.Required, 'O');
  EXPECT_EQ(s.ElementPageNo, 1);
  EXPECT_EQ(s.Option2, 12);
  EXPECT_EQ(s.Option3, 11);
  EXPECT_EQ(s.HasRange, 1);
  EXPECT_EQ(s.RangeLow, 0);
  EXPECT_EQ(s.RangeHigh, 10);
  EXPECT_EQ(s.Option4, 10);  // the step a file stores as 0
  EXPECT_EQ(s.Answer, 0);
  // Kind 10: five categories spread two cells apart.
  EXPECT_EQ(p.scaleitem[1].ScaleType, core::ScaleTypeCode::kBoxRow);
  EXPECT_EQ(p.scaleitem[1].Length, 5 + 4 * 2);
  EXPECT_EQ(p.scaleitem[1].HasRange, 0);

  ASSERT_EQ(p.scalecell.size(), 1u);
  EXPECT_EQ(p.scalecell[0].Column, 4);
  EXPECT_EQ(p.scalecell[0].Row, 5);
  EXPECT_EQ(p.scalecell[0].CellType, 5);
  EXPECT_EQ(p.scalecell[0].Required, 'O');
  EXPECT_EQ(p.scalecell[0].ElementPageNo, 0);
  EXPECT_EQ(p.scalecell[0].Answer, 0);
  EXPECT_TRUE(p.pairitem.empty());
}

// Follows the scale block and the attribute table into the terminal's state. The tables on the
// page are parallel, with one place for each attribute, so blank cells must still arrive as a
// blank or a zero to keep the later attributes aligned.
TEST_F(EveryElement, PageStateProfileBlock) {
  const link::PageState& p = SentPage();
  // The profile block and its attribute table.
  ASSERT_EQ(p.ScaleBlockCount, 1);
  const link::ScaleBlock& e = p.echellem;
  EXPECT_EQ(e.NappingSheet, 0);
  EXPECT_EQ(e.SectionKind, core::ScaleSectionKind::kScales);
  EXPECT_EQ(e.BlockCount, 2);
  EXPECT_EQ(e.GroupCount, 1);
  EXPECT_EQ(e.ScaleWidth, 7);
  EXPECT_EQ(e.Option1, 10);
  EXPECT_EQ(e.ScaleType, core::ScaleTypeCode::kEndBars);
  EXPECT_EQ(e.HasAttributeDurations, 0);
  EXPECT_EQ(e.Categories, 9);
  EXPECT_EQ(e.RowSpacing, 1);
  EXPECT_EQ(e.Option2, 3);
  EXPECT_EQ(e.FactoryOption1, 4);
  EXPECT_EQ(e.FactoryOption2, 5);
  EXPECT_EQ(e.HideCodes, 1);
  EXPECT_EQ(e.StartButton, 0);
  EXPECT_EQ(e.StopButton, 1);
  EXPECT_EQ(e.Option3, 0);
  EXPECT_EQ(e.Option4, 1);
  EXPECT_EQ(e.ProductCount, 2);
  EXPECT_EQ(e.AttributeCount, 3);
  EXPECT_EQ(e.Option5, 1);
  EXPECT_EQ(e.Option6, 1);
  // Counts and first indexes belong together: blocks of 1 and 1 products put the second block's
  // first product at 2, and a group of three attributes puts the start of a next group at 4, one
  // past the last. Unused places stay 0.
  EXPECT_EQ(Bytes(e.BlockProductCount.begin(), e.BlockProductCount.begin() + 3), (Bytes{1, 1, 0}));
  EXPECT_EQ(e.BlockFirstProduct[1], 2);
  EXPECT_EQ(Bytes(e.GroupAttributeCount.begin(), e.GroupAttributeCount.begin() + 2), (Bytes{3, 0}));
  EXPECT_EQ(e.GroupFirstAttribute[1], 4);
  EXPECT_EQ(e.CellMode, (Bytes{'P', 'P'}));
  EXPECT_EQ(e.ModeSwitch, 0);
  EXPECT_EQ(e.Option7, 2);
  EXPECT_EQ(e.Required, 'O');
  EXPECT_EQ(e.CellPage, (Bytes{1, 2}));
  EXPECT_EQ(e.CellRow, (std::vector<int8_t>{5, 6}));
  EXPECT_EQ(e.CurrentAttribute, 1);
  EXPECT_EQ(e.CurrentProduct, 1);
  EXPECT_EQ(e.ProductCodes, (std::vector<std::string>{"A12", "B34"}));
  EXPECT_EQ(e.LabelAlignment, 1);
  EXPECT_EQ(e.Option10, 11);
  EXPECT_EQ(e.Option11, 12);
  EXPECT_EQ(e.Option12, 13);
  EXPECT_EQ(e.Option13, 2);
  EXPECT_EQ(e.Option14, 12);
  EXPECT_EQ(e.AttributeIsRtf, (Bytes{0, 0, 0}));
  EXPECT_EQ(link::ToStrings(p.AttributeNames),
            (std::vector<std::u16string>{u"Sweet", u"Bitter", u"Salt"}));
  EXPECT_EQ(p.AttributeScales, (std::vector<std::string>{"4", "", ""}));
  EXPECT_EQ(p.AttributeChecks, (Bytes{'1', ' ', ' '}));
  EXPECT_EQ(p.AttributeTexts1[0], u"a\rb");
  EXPECT_EQ(p.AttributeTexts2[0], u"c");
  EXPECT_EQ(p.AttributeTexts3[0], u"d");
  EXPECT_EQ(p.AttributeLabels[0], "red");
  EXPECT_EQ(p.AttributeHints[0], u"g1");
  EXPECT_EQ(p.AttributeLines[0][0], u"h1");
  EXPECT_EQ(p.AttributeLines[1][0], u"h2");
  EXPECT_EQ(p.AttributeLines[2][0], u"h3");
  EXPECT_EQ(p.AttributeLines[3][0], u"h4");
  // CONTROLE 2 and INITIAL 5 on the continuous scale from 2 to 12: positions 1 and 3001.
  EXPECT_EQ(p.AttributeValueA, (std::vector<int16_t>{1, 0, 0}));
  EXPECT_EQ(p.AttributeValueB, (std::vector<int16_t>{3001, 0, 0}));
}

// Checks both the codes each element took from its table and the starting answers. The starting
// values matter, because an element the panelist doesn't touch sends them back as they are.
TEST_F(EveryElement, PageStateTestsRoundRobinsAndRankings) {
  const link::PageState& p = SentPage();
  // Tests: a choice of two, a pair of form 30, a triangle (kind 3, sent as a blank) and a
  // test of the shared table.
  ASSERT_EQ(p.testitem.size(), 4u);
  const link::TestItem& t1 = p.testitem[0];
  EXPECT_EQ(t1.Count, 2);
  EXPECT_EQ(core::SamplesToChoose(t1.TestKind), 2);
  EXPECT_EQ(t1.Row, 7);
  EXPECT_EQ(t1.Required, 'O');
  EXPECT_EQ(t1.ElementPageNo, 0);
  EXPECT_EQ(t1.CheckedCount, 0);
  EXPECT_EQ(t1.Codes, (std::vector<std::string>{"A12", "B34"}));
  EXPECT_EQ(t1.CodeAnswers, (Bytes{0, 0}));
  const link::TestItem& t2 = p.testitem[1];
  EXPECT_EQ(t2.TestKind, core::TestKindCode::kYesNoOrRIndex);
  EXPECT_EQ(t2.Answer, 99);
  EXPECT_EQ(t2.Option1, 0);
  EXPECT_EQ(t2.Codes, (std::vector<std::string>{"A12", "B34"}));
  const link::TestItem& t3 = p.testitem[2];
  EXPECT_EQ(t3.TestKind, core::TestKindCode::kReferenceFirst);
  EXPECT_EQ(t3.Codes, (std::vector<std::string>{"T01", "T02", "T03"}));
  EXPECT_EQ(t3.CodeAnswers, (Bytes{0, 0, 0}));
  EXPECT_EQ(p.testitem[3].TestKind, core::TestKindCode::kYesNoOrRIndex);
  EXPECT_EQ(p.testitem[3].Codes, (std::vector<std::string>{"A12", "A12"}));

  ASSERT_EQ(p.roundrobin.size(), 1u);
  const link::RoundRobin& r = p.roundrobin[0];
  EXPECT_EQ(r.Count, 3);
  EXPECT_EQ(r.Row, 9);
  EXPECT_EQ(r.Required, 'O');
  EXPECT_EQ(r.ElementPageNo, 0);
  // The six codes of the design row are dealt out in twos: A12 with B34, C56 with D78, E90 with
  // F11.
  EXPECT_EQ(r.FirstCode, (std::vector<std::string>{"A12", "C56", "E90"}));
  EXPECT_EQ(r.SecondCode, (std::vector<std::string>{"B34", "D78", "F11"}));
  EXPECT_EQ(r.PairAnswer, (Bytes{2, 2, 2}));

  ASSERT_EQ(p.rankitem.size(), 1u);
  const link::RankItem& k = p.rankitem[0];
  EXPECT_EQ(k.Count, 4);
  EXPECT_EQ(k.Row, 11);
  EXPECT_EQ(k.Required, 'O');
  EXPECT_EQ(k.ElementPageNo, 0);
  EXPECT_EQ(k.TiesAllowed, 1);
  EXPECT_EQ(k.Option1, 1);
  EXPECT_EQ(k.Option2, 1);
  EXPECT_EQ(k.Codes, (std::vector<std::string>{"A12", "B34", "C56", "D78"}));
  EXPECT_EQ(k.Ranks, (Bytes{0, 0, 0, 0}));
}

// A rich-text block, the list blocks and the choice list.
TEST_F(EveryElement, PageStateRichTextAndLists) {
  const link::PageState& p = SentPage();
  ASSERT_EQ(p.RichTextBlockCount, 1);
  const link::RichTextBlock& rt = p.rtf[0];
  ExpectPlaces(rt, {11}, {12}, {0});
  EXPECT_EQ(rt.Width, 20);
  EXPECT_EQ(rt.Height, 5);
  EXPECT_EQ(rt.PopupButton, 1);
  EXPECT_EQ(rt.Caption, u"AB");
  EXPECT_EQ(rt.IsHtml, 0);
  EXPECT_EQ(rt.Transparent, 1);
  // Each line of a rich text ends in a carriage return and line feed, the last one too.
  EXPECT_EQ(link::StringListText(rt.Text), "{\\rtf1 one}\r\n");

  // A list block with a hierarchy (items put into hierarchy order: "Salt" has no path,
  // "Sweet" is "fruit", "Bitter" "fruit,citrus"), and a matrix.
  ASSERT_EQ(p.catablock.size(), 2u);
  const link::CataBlock& c1 = p.catablock[0];
  EXPECT_EQ(c1.ItemCount, 3);
  EXPECT_EQ(c1.MaxCheck, 2);
  EXPECT_EQ(c1.RowSpacing, 3);
  EXPECT_EQ(c1.Layout, core::CataLayout::kCheckBoxes);
  EXPECT_EQ(c1.QuestionCount, 0);
  EXPECT_EQ(c1.QuestionRow, (Bytes{8}));
  EXPECT_EQ(c1.Option1, 4);
  EXPECT_EQ(c1.QuestionPage, (Bytes{1}));
  EXPECT_EQ(c1.Hierarchy, 1);
  EXPECT_EQ(c1.AsCheckTree, 0);
  EXPECT_EQ(c1.SideList, 1);
  EXPECT_EQ(c1.Option5, 6);
  EXPECT_EQ(c1.Option2, 3);
  EXPECT_EQ(c1.RowLayout, 'N');
  EXPECT_TRUE(c1.QuestionCodes.empty());
  EXPECT_EQ(c1.TableColumns, 2);
  EXPECT_EQ(c1.MaxItemWidth, 30);
  // Place by place, the number of the table row shown there: row 3 comes first because it has no
  // path, then rows 1 and 2. The names, paths and groups below are already in this order, and the
  // recorded answers are turned back into row numbers.
  EXPECT_EQ(c1.ItemOrder, (std::vector<int32_t>{3, 1, 2}));
  EXPECT_EQ(c1.ItemIsRtf, (Bytes{0, 0, 0}));
  EXPECT_EQ(c1.PresetCount, (std::vector<int32_t>{0}));
  EXPECT_EQ(c1.Answers, (std::vector<Bytes>{{0, 0, 0}}));
  EXPECT_EQ(link::ToStrings(p.BlockItemNames[0]),
            (std::vector<std::u16string>{u"Salt", u"Sweet", u"Bitter"}));
  EXPECT_EQ(link::ToStrings(p.BlockItemPaths[0]),
            (std::vector<std::u16string>{u"", u"fruit", u"fruit,citrus"}));
  EXPECT_EQ(link::ToStrings(p.BlockItemGroups[0]), (std::vector<std::u16string>{u"", u"red", u""}));
  EXPECT_EQ(link::ToStrings(p.xaid[0][1]),
            (std::vector<std::u16string>{u"h1", u"h2", u"h3", u"h4"}));
  const link::CataBlock& c2 = p.catablock[1];
  EXPECT_EQ(c2.Layout, core::CataLayout::kTable);
  EXPECT_EQ(c2.MaxCheck, 1);
  EXPECT_EQ(c2.FirstColumnItem, 2);
  EXPECT_EQ(c2.Option3, 1);
  EXPECT_EQ(c2.Option4, 2);
  EXPECT_EQ(c2.TableColumns, 1);
  EXPECT_EQ(c2.Option1, 0);
  EXPECT_EQ(c2.QuestionRow, (Bytes{13}));
  EXPECT_EQ(c2.Hierarchy, 0);
  // Two rows of the attribute table and one column: a table of 1 x 2 cells.
  EXPECT_EQ(c2.ItemCount, 2);
  EXPECT_EQ(p.BlockItemNames[1][0], u"Sweet");
  EXPECT_EQ(p.BlockItemNames[1][2], u"Sweet");

  // The choice list with classes: hierarchy order "Salt", "Sweet", "Bitter".
  ASSERT_EQ(p.ch_att2.size(), 1u);
  const link::ChoiceList& l = p.ch_att2[0];
  EXPECT_EQ(l.ItemCount, 3);
  EXPECT_EQ(l.Option1, 3);
  EXPECT_EQ(l.Row, 4);
  EXPECT_EQ(l.Option2, 5);
  EXPECT_EQ(l.ElementPageNo, 0);
  EXPECT_EQ(l.Hierarchy, 1);
  EXPECT_EQ(l.AsCheckTree, 0);
  EXPECT_EQ(l.Option3, 7);
  EXPECT_EQ(l.Height, 1);
  EXPECT_EQ(l.ListMode, core::ChoiceListMode::kMultipleChoice);
  EXPECT_EQ(l.GroupSize[0], 3);
  EXPECT_EQ(l.GroupSize[1], 0);
  EXPECT_EQ(l.LastGroup, 1);
  EXPECT_EQ(l.GroupsRead, 1);
  EXPECT_EQ(link::ToStrings(l.Items), (std::vector<std::u16string>{u"Salt", u"Sweet", u"Bitter"}));
  EXPECT_EQ(link::ToStrings(l.ItemPaths),
            (std::vector<std::u16string>{u"", u"fruit", u"fruit,citrus"}));
  EXPECT_EQ(p.ListItemOrder, (std::vector<int32_t>{3, 1, 2}));
  EXPECT_EQ(l.Sorted, 0);
  // No products: one, without a header.
  EXPECT_EQ(l.ProductCount, 1);
  EXPECT_EQ(l.ProductGap, 0);
  EXPECT_EQ(l.RowLayout, 'N');
  EXPECT_EQ(l.PresetCount, (std::vector<int32_t>{0}));
  EXPECT_EQ(p.ListPresets, (std::vector<Bytes>{{0, 0, 0}}));
}

// Checks the elements that come from the code items, the labels and the buttons. Several texts
// aren't in the page file but are looked up while sending, in the design table, in page_table or
// among the program's captions.
TEST_F(EveryElement, PageStateTextInputsLabelsAndButtons) {
  const link::PageState& p = SentPage();
  const auto& captions = core::State().UiCaptions;
  // Text inputs: the product entry list of the code items.
  ASSERT_EQ(p.EntxCount, 4);
  const link::TextEntry& x = p.en_tx[1];
  EXPECT_EQ(x.Column, 15);
  EXPECT_EQ(x.Row, 11);
  EXPECT_EQ(x.ElementPageNo, 0);
  // The names don't match the source fields: Width gets the size factor 2 and Lines the answer
  // length 4. The wide input below shows the same with 1 and 5.
  EXPECT_EQ(x.Width, 2);
  EXPECT_EQ(x.Lines, 4);
  EXPECT_EQ(x.TextKind, core::TextInputKind::kSingleByte);
  EXPECT_EQ(x.PromptShown, 1);
  EXPECT_EQ(x.MinLength, 3);
  EXPECT_EQ(x.Numeric, 1);
  EXPECT_EQ(x.NoKeyboardButton, 1);
  EXPECT_EQ(x.Password, 0);
  EXPECT_EQ(x.Text, "");
  EXPECT_EQ(p.en_tx[0].Column, 5);
  EXPECT_EQ(p.en_tx[0].Row, 10);
  const link::TextEntry& w = p.en_tx[2];
  EXPECT_EQ(w.Column, 7);
  EXPECT_EQ(w.Row, 11);
  EXPECT_EQ(w.Width, 1);
  EXPECT_EQ(w.Lines, 5);
  EXPECT_EQ(w.TextKind, core::TextInputKind::kWide);
  EXPECT_EQ(w.PromptShown, 0);
  EXPECT_EQ(w.Password, 1);
  EXPECT_EQ(w.WideText, u"");
  EXPECT_EQ(p.en_tx[3].TextKind, core::TextInputKind::kComment);

  // Labels: the panelist's order number, a column of the design table (one entry of
  // two, the last dropped), and a variable label from the same column.
  ASSERT_EQ(p.etiq.size(), 2u);
  ExpectPlaces(p.etiq[0], {30}, {1}, {0});
  EXPECT_EQ(p.etiq[0].Text, u"  1");
  // One place is left of the two entries, since the second was dropped before sending.
  ExpectPlaces(p.etiq[1], {31}, {2}, {0});
  EXPECT_EQ(p.etiq[1].Text, u"A12");
  ASSERT_EQ(p.etiv.size(), 1u);
  ExpectPlaces(p.etiv[0], {33}, {4}, {0});
  EXPECT_EQ(p.etiv[0].Text, u"A12");

  ASSERT_EQ(p.etis.size(), 4u);
  ExpectPlaces(p.etis[0], {34}, {5}, {0});
  EXPECT_EQ(p.etis[0].Kind, core::SymbolButtonKind::kCheckBox);
  EXPECT_EQ(p.etis[0].Caption, u"Tick");
  EXPECT_EQ(p.etis[0].Answer, 0);
  EXPECT_EQ(p.etis[1].Kind, core::SymbolButtonKind::kNextPage);
  EXPECT_EQ(p.etis[1].Caption, captions[12]);
  EXPECT_EQ(p.etis[2].Kind, core::SymbolButtonKind::kGoToPage);
  EXPECT_EQ(p.etis[2].Option1, 9);
  EXPECT_EQ(p.etis[2].Option2, 1);
  EXPECT_EQ(p.etis[2].Option3, 1);
  EXPECT_EQ(p.etis[2].Caption, u"More");
  EXPECT_EQ(p.etis[3].Kind, core::SymbolButtonKind{7});
  EXPECT_EQ(p.etis[3].Caption, u"");

  ASSERT_EQ(p.yesnoitem.size(), 1u);
  EXPECT_EQ(p.yesnoitem[0].Row, 6);
  EXPECT_EQ(p.yesnoitem[0].Required, 'O');
  EXPECT_EQ(p.yesnoitem[0].ElementPageNo, 0);
  EXPECT_EQ(p.yesnoitem[0].Answer, 2);
}

// Media, clocks, delays, timed scales and code lists.
TEST_F(EveryElement, PageStateMediaClocksAndCodeLists) {
  const link::PageState& p = SentPage();
  ASSERT_EQ(p.mediaitem.size(), 2u);
  const link::MediaItem& m = p.mediaitem[0];
  ExpectPlaces(m, {40}, {2}, {0});
  EXPECT_EQ(m.Option1, 6);
  EXPECT_EQ(m.Option2, 4);
  EXPECT_EQ(m.Option3, 1);
  EXPECT_EQ(m.Option4, 2);
  EXPECT_EQ(m.FileName, "pic.png");
  EXPECT_EQ(p.mediaitem[1].FileName, "");

  ASSERT_EQ(p.chronoitem.size(), 1u);
  ExpectPlaces(p.chronoitem[0], {1, 2}, {2, 3}, {0, 0});
  EXPECT_EQ(p.chronoitem[0].Mode, 1);

  ASSERT_EQ(p.delayitem.size(), 1u);
  const link::DelayItem& d = p.delayitem[0];
  ExpectPlaces(d, {50}, {19}, {0});
  EXPECT_EQ(d.Delay, 300);
  EXPECT_EQ(d.Option1, 1);
  EXPECT_EQ(d.Option2, 1);
  EXPECT_EQ(d.Option3, 1);
  EXPECT_EQ(d.Option4, 1);
  EXPECT_EQ(d.Option5, 4);

  ASSERT_EQ(p.timeditem.size(), 1u);
  const link::TimedItem& ti = p.timeditem[0];
  EXPECT_EQ(ti.Column, 5);
  EXPECT_EQ(ti.Row, 8);
  EXPECT_EQ(ti.Length, 30);
  EXPECT_EQ(ti.ScaleLength, 40);
  EXPECT_EQ(ti.Kind, core::ScaleTypeCode::kEndBars);
  EXPECT_EQ(ti.Repeat, 0);
  EXPECT_EQ(ti.Required, 'O');
  EXPECT_EQ(ti.ElementPageNo, 0);
  EXPECT_EQ(ti.Mode, 3);
  EXPECT_EQ(ti.Duration, 10);
  EXPECT_EQ(ti.StartOffset, 0);
  EXPECT_EQ(ti.NextSample, 1);
  EXPECT_EQ(ti.StageStart[0], 2);
  EXPECT_EQ(ti.StageText[0], "go");
  EXPECT_EQ(ti.Interval, 500);
  EXPECT_EQ(ti.Samples, Bytes(21, 0));
  EXPECT_EQ(ti.StartTime, 0);

  ASSERT_EQ(p.codelist.size(), 1u);
  ExpectPlaces(p.codelist[0], {60}, {20}, {0});
  EXPECT_EQ(p.codelist[0].Width, 3);
  EXPECT_EQ(p.codelist[0].Height, 2);
  EXPECT_EQ(p.codelist[0].PenColour, 0x112233);
  EXPECT_EQ(p.codelist[0].BrushColour, -1);
}

// Every element answered on the terminal: the reply the reader records, into the row.
TEST_F(EveryElement, ResultsRowAfterTheWholeRoad) {
  SentPage();
  AnswerEveryElement();
  AnswerThroughTheMailbox();

  EXPECT_EQ(Field("P1_TR"), "2");
  EXPECT_EQ(Field("P1_EC_1"), "5.00");
  EXPECT_EQ(Field("P1_EC_2"), "3");
  EXPECT_EQ(Field("P1_EV_1"), "5.00");
  EXPECT_EQ(task.variables["P1_EV_1"], 125.0);
  EXPECT_EQ(Field("P1_P1_A1"), "7.50");
  EXPECT_EQ(Field("P1_P1_A2"), "12.00");
  // -32000 is what the row holds for a cell without an answer. Product 1 lacks the third attribute
  // and product 2 the first, which shows that gaps before and after an answer don't shift it.
  EXPECT_EQ(Field("P1_P1_A3"), "-32000");
  EXPECT_EQ(Field("P1_P2_A1"), "-32000");
  EXPECT_EQ(Field("P1_P2_A2"), "2.00");
  EXPECT_EQ(Field("P1_PA_1"), "1");
  EXPECT_EQ(Field("P1_CA_2"), "1");
  EXPECT_EQ(Field("P1_DT_3"), "1");
  EXPECT_EQ(Field("P1_ANA_4"), "2");  // product R1 = 1, the second answer: 2 x 1
  EXPECT_EQ(Field("P1_P1_P2_1"), "1");
  EXPECT_EQ(Field("P1_P3_P4_1"), "0");
  EXPECT_EQ(Field("P1_CL1_1"), "4");
  EXPECT_EQ(Field("P1_CL4_1"), "1");
  EXPECT_EQ(Field("P1_AT1_1"), "3");
  EXPECT_EQ(Field("P1_AT_1"), "3");
  EXPECT_EQ(Field("P1_AM_1_2"), "2");
  EXPECT_EQ(Field("P1_A21_1"), "3");
  EXPECT_EQ(Field("P1_A22_1"), "2");
  EXPECT_EQ(Field("P1_A2_1"), "2;3");
  EXPECT_EQ(Field("P1_P1_TE_1"), "ok");
  EXPECT_EQ(Field("P1_P2_TE_1"), "x y");
  EXPECT_EQ(WideField("P1_TE_2"), u"é!");
  // The field holds the comment's offset in the side file, not its text. It's the first text
  // written there, so the offset is 0; the file then has the length 6 in four bytes, low byte
  // first, followed by the text.
  EXPECT_EQ(Field("P1_TE_3"), "0");
  std::vector<uint8_t> side;
  ASSERT_TRUE(platform::ReadWholeFile(task.File("s.TXB"), side));
  EXPECT_EQ(side, (Bytes{6, 0, 0, 0, 'n', 'o', 't', 'e', 13, 10}));
  EXPECT_EQ(Field("P1_SS_1"), "1");
  // The button's answer 5 isn't looked up in a results column but shows as the task's next page.
  EXPECT_EQ(task.NextPage, 5);
  EXPECT_EQ(Field("P1_ON_1"), "0");
  EXPECT_EQ(Field("P1_PI_1"), "0");
  EXPECT_EQ(Field("P1_PI_2"), "1");
  EXPECT_EQ(Field("P1_TI1_1"), "-32000");
  EXPECT_EQ(Field("P1_TI2_1"), "5.00");
}

// The answers journal holds the reply as the reply reader read it; sent again, the page
// carries it back to the terminal, every answer in its place.
TEST_F(EveryElement, AnswersComeBackWhenThePageIsSentAgain) {
  BuildPageWithEveryElement();
  SendAndReceive();
  AnswerEveryElement();
  // A real copy, because form.Page is replaced by an empty state below and the answers would be
  // lost with a reference.
  const link::PageState answered = form.Page;
  AnswerThroughTheMailbox();
  ASSERT_FALSE(host.journal.empty());
  // The journal is stored under page number 1, the page sent again below, and marked as created.
  // Together these make the sender add the earlier answers to its message.
  task.stored_replies[1] = host.journal;
  task.journal_created = true;
  platform::SetTickSource(&ticks_);
  // Starting from an empty state means that answers found after the second send can have come from
  // the message alone.
  form.Page = link::PageState();

  SendAndReceive();
  const link::PageState& p = form.Page;
  EXPECT_EQ(p.CurrentPageNo, 1);
  EXPECT_EQ(p.scaleitem[0].Answer, 51);
  EXPECT_EQ(p.scaleitem[1].Answer, 3);
  EXPECT_EQ(p.scalecell[0].Answer, 51);
  EXPECT_EQ(p.echellem.Option5, 1);
  EXPECT_EQ(p.echellem.Option6, 1);
  EXPECT_EQ(p.AnswerMatrix, answered.AnswerMatrix);
  EXPECT_EQ(p.AnswerMatrix2, answered.AnswerMatrix2);
  EXPECT_EQ(p.testitem[0].CheckedCount, 1);
  EXPECT_EQ(p.testitem[0].CodeAnswers, (Bytes{1, 0}));
  EXPECT_EQ(p.testitem[1].Answer, 1);
  EXPECT_EQ(p.testitem[2].CodeAnswers, (Bytes{1, 0, 0}));
  EXPECT_EQ(p.testitem[3].Answer, 0);
  EXPECT_EQ(p.roundrobin[0].PairAnswer, (Bytes{1, 0, 2}));
  EXPECT_EQ(p.rankitem[0].Ranks, (Bytes{4, 3, 2, 1}));
  EXPECT_EQ(p.catablock[0].Answers, answered.catablock[0].Answers);
  EXPECT_EQ(p.catablock[1].Answers, answered.catablock[1].Answers);
  EXPECT_EQ(p.ListPresets, answered.ListPresets);
  EXPECT_EQ(p.en_tx[0].Text, "ok");
  EXPECT_EQ(p.en_tx[1].Text, "x y  ");
  EXPECT_EQ(p.en_tx[2].WideText, u"é!");
  EXPECT_EQ(p.etis[0].Answer, 1);
  EXPECT_EQ(p.etis[1].Answer, 0);  // buttons show no answer again
  EXPECT_EQ(p.yesnoitem[0].Answer, 0);
  EXPECT_EQ(p.AnswerOrder, 2);
  EXPECT_EQ(p.timeditem[0].Samples, answered.timeditem[0].Samples);
}

// The scale block's other forms: the napping sheet, time-intensity and attribute
// intensity, each the only element of its page.
TEST_F(EveryElement, NappingSheet) {
  // Replaces the usual results table with the columns of this form: positions, groups and axis
  // limits as plain fields, and the names the panelist can edit as wide ones. The page built below
  // holds the scale block alone.
  Results({"P1_XM1", "P1_P1_A1", "P1_P1_A2", "P1_PG1", "P1_PG2", "P1_PG3", "P1_XL1", "P1_XH1",
           "P1_XL2", "P1_XH2"},
          {"P1_ANU1", "P1_GNU2", "P1_PNU3"});
  auto& captions = core::State().UiCaptions;
  captions[17] = u"Axe";
  captions[18] = u"Groupe";
  page.SetCount(PageArray::ScaleBlock, 1);
  core::ScaleBlockView b = page.ScaleBlock();
  b.SetBlockKind(10);
  b.SetProductCount(3);
  b.SetAttributeCount(2);
  b.SetSentWithKind10(1);
  b.SetSecondCell(1, 2);
  b.SetRequired('O');
  b.SetGroupingRequired(1);
  b.SetNappingOption(1);
  // One more group than there are products, to reach the cap of three that is checked below; the
  // fourth group name must then stay empty.
  b.SetGroupCount(4);
  b.SetGroupsColoured(1);
  b.SetGroupTexts(1);
  b.SetAttributeTexts(1);
  b.SetAxisLimitsEditable(1);
  b.SetAttributeRange(1);
  b.SetSquareSheet(1);
  b.SetMarksAllowed(1);
  b.SetProductTexts(1);
  b.SetAxisLow(1, -10);
  b.SetAxisLow(2, 0);
  b.SetAxisHigh(1, 10);
  b.SetAxisHigh(2, 50);
  SendAndReceive();
  const link::PageState& p = form.Page;
  const link::ScaleBlock& e = p.echellem;
  ASSERT_EQ(p.ScaleBlockCount, 1);
  EXPECT_EQ(e.NappingSheet, 1);
  EXPECT_EQ(e.SectionKind, core::ScaleSectionKind::kScales);
  EXPECT_EQ(e.ProductCount, 3);
  EXPECT_EQ(e.AttributeCount, 2);
  EXPECT_EQ(e.BlockCount, 1);
  EXPECT_EQ(e.GroupCount, 1);
  EXPECT_EQ(e.BlockProductCount[0], 3);
  EXPECT_EQ(e.GroupAttributeCount[0], 2);
  EXPECT_EQ(e.BlockFirstProduct[0], 1);
  EXPECT_EQ(e.GroupFirstAttribute[0], 1);
  EXPECT_EQ(e.ProductsAsPictures, 1);
  EXPECT_EQ(e.FirstPictureIndex, 1);
  EXPECT_EQ(e.ProductCodes, (std::vector<std::string>{"A12", "B34", "C56"}));
  EXPECT_EQ(p.PageFileNames, (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(p.PageFileNameIndex, 4);
  EXPECT_EQ(e.ProductGroup, (Bytes{0, 0, 0}));
  EXPECT_EQ(e.ProductPlaced, (Bytes{0, 0, 0}));
  EXPECT_EQ(e.ScaleType, core::ScaleTypeCode::kEndBars);
  EXPECT_EQ(e.CellPage, (Bytes{2}));
  EXPECT_EQ(p.LastPageNo, 2);
  EXPECT_EQ(e.Required, 'O');
  EXPECT_EQ(e.GroupingRequired, 1);
  EXPECT_EQ(e.NappingOption, 1);
  EXPECT_EQ(e.MaxGroups, 3);  // no more groups than products
  EXPECT_EQ(e.GroupsColoured, 1);
  EXPECT_EQ(e.GroupsNamed, 1);
  EXPECT_EQ(e.ProductsNamed, 1);
  EXPECT_EQ(e.AxisNamesEditable, 1);
  EXPECT_EQ(e.AxisLimitsEditable, 1);
  EXPECT_EQ(e.GraduatedAxes, 1);
  EXPECT_EQ(e.SquareSheet, 1);
  EXPECT_EQ(e.MarksAllowed, 1);
  EXPECT_EQ(e.AxisMin[0], -10);
  EXPECT_EQ(e.AxisMax[0], 10);
  EXPECT_EQ(e.AxisMin[1], 0);
  EXPECT_EQ(e.AxisMax[1], 50);
  EXPECT_EQ(e.AxisNames[0], u"Axe 1");
  EXPECT_EQ(e.AxisNames[1], u"Axe 2");
  EXPECT_EQ(p.AttributeChecks, (Bytes{' ', ' '}));
  EXPECT_EQ(e.GroupNames[0], u"Groupe 1");
  EXPECT_EQ(e.GroupNames[2], u"Groupe 3");
  EXPECT_EQ(e.GroupNames[3], u"");

  link::PageState& a = form.Page;
  // The two attributes are the sheet's axes. Positions 51 and 101 are recorded as 50.00 and
  // 100.00, which are places on the sheet and don't depend on the axis limits.
  a.Answer1(0, 0) = 51;
  a.Answer1(0, 1) = 101;
  // The second product gets neither a group nor a place, so its group field must show -32000
  // instead of 0. The other two are in groups 1 and 2.
  a.echellem.ProductGroup = {1, 0, 2};
  // The first axis alone is changed, so the results show edited limits, -20 and 20, beside limits
  // that come back as they were sent, 0 and 50.
  a.echellem.AxisMin[0] = -20;
  a.echellem.AxisMax[0] = 20;
  a.echellem.AxisNames[0] = u"Sucré";
  a.echellem.GroupNames[1] = u"G2";
  a.echellem.ProductNames[2] = u"Top";
  AnswerThroughTheMailbox();
  EXPECT_EQ(Field("P1_XM1"), "100");
  EXPECT_EQ(Field("P1_P1_A1"), "50.00");
  EXPECT_EQ(Field("P1_P1_A2"), "100.00");
  EXPECT_EQ(Field("P1_PG1"), "1");
  EXPECT_EQ(Field("P1_PG2"), "-32000");  // neither placed nor grouped
  EXPECT_EQ(Field("P1_PG3"), "2");
  EXPECT_EQ(Field("P1_XL1"), "-20");
  EXPECT_EQ(Field("P1_XH1"), "20");
  EXPECT_EQ(Field("P1_XL2"), "0");
  EXPECT_EQ(Field("P1_XH2"), "50");
  EXPECT_EQ(WideField("P1_ANU1"), u"Sucré");
  EXPECT_EQ(WideField("P1_GNU2"), u"G2");
  EXPECT_EQ(WideField("P1_PNU3"), u"Top");
}

// A scale block whose answers are recordings over time. It checks the settings, attributes with
// rich text and durations of their own, and then the way back, where the results field describes a
// recording and the samples themselves go to a separate binary file.
TEST_F(EveryElement, TimeIntensity) {
  testkit::TableBuilder results;
  // The columns are 14 wide, the exact length of the binary field expected below, so the table is
  // built here instead of through Results, which makes them 20 wide.
  results.Column("NS", 'C', 5).Column("P1_T1_A1", 'C', 14).Column("P1_T2_A2", 'C', 14);
  results.Row({"1"}).Write(task.ResultsFileName());
  // Attributes as rich texts from the table's side file, each with its own duration.
  testkit::TextSideBuilder side;
  // Add returns the place of the text in the side file, and the attribute table stores that number
  // in RTFTEXT. The row with a rich text then arrives with an empty plain name, although TEXTE
  // says "Hot".
  const int32_t at = side.Add("{\\rtf1 hot}\r\nline");
  side.Write(task.File("rich.TXB"));
  testkit::TableBuilder()
      .Column("TEXTE", 'U', 10)
      .Column("RTFTEXT", 'C', 10)
      .Column("VOFFSET", 'C', 5)
      .Column("AIDE", 'U', 10)
      .Column("DUREE", 'C', 5)
      .Row({"Hot", std::to_string(at), "7", "l1", "12"})
      .Row({"Cold", "", "", "", ""})
      .Write(task.File("rich.fma"));
  task.page_table["P1_TMA_1"] = u"rich.fma";
  page.SetCount(PageArray::ScaleBlock, 1);
  core::ScaleBlockView b = page.ScaleBlock();
  b.SetAttributeCount(2);
  b.SetLayoutStyle('A');
  b.SetRowTable(1, 2);
  b.SetColumnTable(1, 2);
  b.SetProductCount(2);
  b.SetUpperLimit(100);
  b.SetCategoryCount(100);
  b.SetScaleType(51);
  core::TimeIntensityBlockView ti = page.TimeIntensityBlock();
  ti.SetTimeDisplay(3);
  ti.SetStart(1);
  ti.SetStopOnRelease(1);
  ti.SetStopDelay(4);
  ti.SetDefaultDuration(3);
  ti.SetSamplingInterval(250);
  ti.SetAttributeValue(1, 5);
  // The mark in front says that hex digits of UTF-16 follow, so the terminal shows "A".
  ti.SetAttributeText(1, "!W0041");
  SendAndReceive();
  const link::PageState& p = form.Page;
  const link::ScaleBlock& e = p.echellem;
  const link::TimeIntensity& t = p.ptim;
  EXPECT_EQ(e.ScaleType, core::ScaleTypeCode{51});
  EXPECT_EQ(e.HasAttributeDurations, 1);
  EXPECT_EQ(e.ProductCount, 2);
  EXPECT_EQ(e.AttributeCount, 2);
  EXPECT_EQ(t.TiTimeDisplay, 3);
  EXPECT_EQ(t.TiStopOnRelease, 1);
  EXPECT_EQ(t.TiStopDelay, 4);
  EXPECT_EQ(t.TiStartStopMode, core::TiStartStop::kOnFirstMove);
  EXPECT_EQ(t.TiDuration, 3);
  EXPECT_EQ(t.TiDefaultDuration, 3);
  EXPECT_EQ(t.TiStartOffset, 1);
  EXPECT_EQ(t.TiSampleIndex, 1);
  EXPECT_EQ(t.TiRecording, 0);
  EXPECT_EQ(t.TiCellClock, (std::vector<double>{0.0}));
  EXPECT_EQ(t.TiStagedTime[0], 5);
  EXPECT_EQ(t.TiStagedText[0], u"A");
  EXPECT_EQ(t.TiStagedTime[1], 0);
  EXPECT_EQ(t.TiInterval, 250);
  // The first attribute has its own 12 s; the blank DUREE of the second falls back to the block's
  // default of 3 s.
  EXPECT_EQ(p.AttributeDuration, (std::vector<int16_t>{12, 3}));
  EXPECT_EQ(e.AttributeIsRtf, (Bytes{1, 0}));
  EXPECT_EQ(link::StringListText(e.attrtf[0].Text), "{\\rtf1 hot}\r\nline\r\n");
  EXPECT_EQ(e.attrtf[0].Height, 7);
  EXPECT_EQ(e.attrtf[0].Shown, 0);
  EXPECT_EQ(e.attrtf[0].Caption, u"l1\r\r\r");
  EXPECT_EQ(link::ToStrings(p.AttributeNames), (std::vector<std::u16string>{u"", u"Cold"}));
  EXPECT_EQ(link::ToStrings(p.AttributeLines[0]), (std::vector<std::u16string>{u"l1", u""}));
  // Buffers for the longest recording: 12 s of an attribute's own.
  EXPECT_EQ(p.TiBufferSize, (12 - 1) * 4 + 1);
  // No answer bytes on the wire: the samples are recorded on the terminal.
  EXPECT_EQ(p.Answer1(0, 0), 0);

  link::PageState& a = form.Page;
  // The two recordings get ranges that don't overlap, 10 to 18 and 50 to 58, so that samples
  // stored for the wrong cell are noticed. The other two cells stay at zero.
  for (int i = 0; i < 9; ++i) {
    a.TiSamples(0, 0)[i] = uint8_t(10 + i);
    a.TiSamples(1, 1)[i] = uint8_t(50 + i);
  }
  AnswerThroughTheMailbox();
  // Nine samples ((3 - 1) s at 250 ms, and the first), each recording after the last.
  EXPECT_EQ(Field("P1_T1_A1"),
            std::string("\x00\x09\x00\xFA\x00\x01\x00\x00\x00\x64\x00\x00\x00\x00", 14));
  EXPECT_EQ(Field("P1_T2_A2"),
            std::string("\x00\x09\x00\xFA\x00\x01\x00\x00\x00\x64\x1B\x00\x00\x00", 14));
  std::vector<uint8_t> blb;
  ASSERT_TRUE(platform::ReadWholeFile(task.File("s.BLB"), blb));
  // Two products by two attributes, nine samples each, make 36 bytes. Cells without samples take
  // their place too, so the last cell starts at 3 x 9 = 27.
  ASSERT_EQ(blb.size(), 36u);
  EXPECT_EQ(Bytes(blb.begin(), blb.begin() + 9), (Bytes{10, 11, 12, 13, 14, 15, 16, 17, 18}));
  EXPECT_EQ(Bytes(blb.begin() + 27, blb.end()), (Bytes{50, 51, 52, 53, 54, 55, 56, 57, 58}));
}

// Checks that sorting the attributes into the hierarchy moves the tables along with them, and that
// the answers find their way back to the columns of the original table rows.
TEST_F(EveryElement, AttributeIntensityInHierarchyOrder) {
  Results({"P1_P1_A1", "P1_P1_A2", "P1_P1_A3"}, {});
  page.SetCount(PageArray::ScaleBlock, 1);
  core::ScaleBlockView b = page.ScaleBlock();
  b.SetBlockKind(11);
  b.SetAttributeCount(3);
  b.SetRowTable(1, 1);
  b.SetColumnTable(1, 3);
  b.SetProductCount(1);
  b.SetUpperLimit(10);
  b.SetCategoryCount(10);
  b.SetScaleType(1);
  b.SetMaxCheck(2);
  b.SetOption8(3);
  b.SetSideList(1);
  b.SetOption9(4);
  // With the flag set, attributes left unanswered are recorded as 4 and not as -32000. "Sweet"
  // shows that this default also goes before the INITIAL value of the attribute table, which is 5.
  b.SetDefaultAnswer(4);
  b.SetDefaultFlag(1);
  SendAndReceive();
  const link::PageState& p = form.Page;
  const link::ScaleBlock& e = p.echellem;
  EXPECT_EQ(e.SectionKind, core::ScaleSectionKind::kAttributeIntensity);
  EXPECT_EQ(e.MaxCheck, 2);
  EXPECT_EQ(e.Option8, 3);
  EXPECT_EQ(e.IntensityAsTree, 0);
  EXPECT_EQ(e.IntensityOption1, 1);
  EXPECT_EQ(e.SideList, 1);
  EXPECT_EQ(e.Option9, 4);
  // Attributes in hierarchy order, every table moving with its attribute.
  EXPECT_EQ(link::ToStrings(p.AttributeNames),
            (std::vector<std::u16string>{u"Salt", u"Sweet", u"Bitter"}));
  EXPECT_EQ(link::ToStrings(p.AttributePaths),
            (std::vector<std::u16string>{u"", u"fruit", u"fruit,citrus"}));
  EXPECT_EQ(p.AttributeScales, (std::vector<std::string>{"", "4", ""}));
  EXPECT_EQ(p.AttributeLabels, (std::vector<std::string>{"", "red", ""}));
  EXPECT_EQ(p.AttributeValueB, (std::vector<int16_t>{0, 5000, 0}));  // INITIAL 5 of 0..10
  // A fourth entry is compared as well: past the three attributes the order simply holds its own
  // number, 4.
  EXPECT_EQ(std::vector<int16_t>(e.AttributeOrder.begin(), e.AttributeOrder.begin() + 4),
            (std::vector<int16_t>{3, 1, 2, 4}));

  // "Bitter" answered at its new place; "Sweet" (two bytes) and "Salt" left: the default.
  form.Page.Answer1(0, 2) = 101;
  AnswerThroughTheMailbox();
  EXPECT_EQ(Field("P1_P1_A1"), "4");
  EXPECT_EQ(Field("P1_P1_A2"), "10.00");
  EXPECT_EQ(Field("P1_P1_A3"), "4");
}

}  // namespace
}  // namespace vorn::session::testing
