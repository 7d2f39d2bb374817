// The sections the page sender writes itself, against goldens written by hand, and the
// page sender: position choice, identity columns, replay, capacity and end of session.
#include <fstream>
#include <functional>
#include <string>

#include "core/datafolders.h"
#include "core/pagefile.h"
#include "fake_task.h"
#include "message_support.h"
#include "platform/bytes.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/ui.h"
#include "session/pagutil.h"
#include "session/sendpage.h"
#include "support/table_builder.h"

namespace vorn::session::testing {
namespace {

using core::PageArray;

class Sender : public MessageTest {
 protected:
  void SetUp() override {
    MessageTest::SetUp();
    testkit::TableBuilder()
        .Column("C1", 'C', 3)
        .Column("C2", 'C', 3)
        .Row({"A12", "B34"})
        .Write(task.File("design.fco"));
  }
  template <typename F>
  std::string Section(F write) {
    task.out.Start();
    write();
    return std::string(task.out.Bytes());
  }
  void Untrimmed() { task.spare = task.current; }

  FakeTask task;
};

TEST_F(Sender, BodyStart) {
  auto& captions = core::State().UiCaptions;
  for (auto& c : captions) c.clear();
  captions[3] = u"Y";
  captions[15] = u"W";
  captions[45] = u"Z";
  task.current.SetPageText(1, "T");
  task.current.Int32Table().SetValue(0, 0x11223344);
  task.OrderIndex = 6;
  const std::string expected_tail = Wide("Y") + Zeros(7) + Hex("CD CC CC 3D 44 33 22 11") +
                                    Zeros(255 * 4) + Hex("38 00") + Wide("W") + Zeros(13 + 8) +
                                    Wide("Z") + Hex("07 20 20 20");
  EXPECT_EQ(ToHex(Section([&] { WriteBodyStart(task); })),
            ToHex(Hex("01 54") + Zeros(23) + Hex("01") + expected_tail));

  // A replayed page skips the stored reply's header and opens on its screen; a screen
  // set by the script wins over it and is sent once.
  MemoryJournal journal(Hex("01 02 03 04 05 32 2E 35 31 41 FF FF FF FF 10 00 00 00 03 09"));
  task.out.SetReplay(&journal);
  EXPECT_EQ(ToHex(Section([&] { WriteBodyStart(task); })),
            ToHex(Hex("01 54") + Zeros(23) + Hex("03") + expected_tail));
  EXPECT_EQ(journal.Position(), 19u);
  task.StartScreen = 2;
  MemoryJournal again(Hex("01 02 03 04 05 32 2E 35 31 41 FF FF FF FF 10 00 00 00 03 09"));
  task.out.SetReplay(&again);
  EXPECT_EQ(ToHex(Section([&] { WriteBodyStart(task); })),
            ToHex(Hex("01 54") + Zeros(23) + Hex("02") + expected_tail));
  EXPECT_EQ(task.StartScreen, 0);
}

TEST_F(Sender, RtfObjects) {
  task.current.RtfObjects.resize(2);
  core::RtfAttributesView a = task.current.RtfObjects[0].Attributes();
  a.SetEntryColumn(1, 1);
  a.SetEntryRow(1, 2);
  a.SetEntryPage(1, 1);
  a.SetWidth(5);
  a.SetHeight(6);
  a.SetPopupButton(1);
  a.SetHexText("0041");
  a.SetTransparent(3);
  task.current.RtfObjects[0].lines = {"ab"};
  core::RtfAttributesView b = task.current.RtfObjects[1].Attributes();
  b.SetEntryCount(3);
  b.SetDropLast(1);
  Untrimmed();
  EXPECT_BYTES(Section([&] { WriteRtfObjects(task); }),
               "00 02"
               "01 01 02 01 05 06 01 01 41 00 00 03 04 00 00 00 61 62 0D 0A"  // count 0: one entry
               "02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");  // 3 products, one dropped
}

TEST_F(Sender, CataBlocks) {
  testkit::TableBuilder()
      .Column("TEXTE", 'U', 10)
      .Column("CLASSE", 'U', 5)
      .Column("COULEUR", 'U', 5)
      .Column("AIDE", 'U', 5)
      .Row({"a", "c1", "r", "h1"})
      .Row({"b", "c2", "g", ""})
      .Row({"c", "", "", ""})
      .Write(task.File("cata.fct"));
  for (int e = 1; e <= 3; ++e) task.page_table["P1_AT_" + std::to_string(e)] = u"cata.fct";
  task.page_table["P1_ATQ_3"] = u"cata.fct";
  core::pagerec& p = task.current;
  p.SetCount(PageArray::CataBlocks, 3);
  for (int e = 1; e <= 2; ++e) {
    core::CataBlockView c = p.CataBlocks(e);
    c.SetAttributeCount(5);  // the table has 3: the count sent becomes 3
    c.SetAnswerSlots(2);
    c.SetRowSpacing(1);
    c.SetEntryColumn(1, 4);
    c.SetOption1(1);
    c.SetEntryPage(1, 1);
    c.SetClasses(1);
  }
  p.CataBlocks(2).SetReverseNumbering(1);
  core::CataBlockView m = p.CataBlocks(3);  // a matrix: 1 row, 1 column
  m.SetMode(2);
  m.SetRowCount(1);
  m.SetColumnCount(1);
  Untrimmed();
  const std::string rec1 = Hex("00") + Wide("a") + Wide("c1") + Wide("r") + Wide("h1") + Zeros(3);
  const std::string rec2 = Hex("00") + Wide("b") + Wide("c2") + Wide("g") + Zeros(4);
  const std::string rec3 = Hex("00") + Wide("c") + Zeros(6);
  const std::string head = Hex("00 03 02 01 00 00 04 01 01 01 00 00 00 03 00 00");
  const std::string matrix_row = Hex("00") + Wide("a") + Wide("h1") + Zeros(3);
  EXPECT_EQ(ToHex(Section([&] { WriteCataBlocks(task, 1); })),
            ToHex(Hex("03") + head + rec1 + rec2 + rec3 + Hex("00 00") +  //
                  head + rec3 + rec2 + rec1 + Hex("00 00") +              // reverse order
                  Hex("00 02 01 00 02 01 00 00 00 00 00 00 00 00 01") + matrix_row + matrix_row +
                  Hex("00 00")));
  EXPECT_EQ(p.CataBlocks(1).AttributeCount(), 3);

  // A stored answer block: a count of 2 pairs.
  MemoryJournal journal(Hex("00 02 00 01 00 03"));
  task.out.SetReplay(&journal);
  p.SetCount(PageArray::CataBlocks, 1);
  const std::string replayed = Section([&] { WriteCataBlocks(task, 1); });
  EXPECT_EQ(ToHex(replayed.substr(replayed.size() - 6)), "00 02 00 01 00 03");
}

TEST_F(Sender, CataBlockAttributeCounts) {
  testkit::TableBuilder big;
  big.Column("TEXTE", 'C', 5);
  for (int r = 0; r < 600; ++r) big.Row({"t"});
  big.Write(task.File("big.fct"));
  task.page_table["P1_AT_1"] = u"big.fct";
  task.page_table["P1_AT_2"] = u"big.fct";
  core::pagerec& p = task.current;
  p.SetCount(PageArray::CataBlocks, 2);
  p.CataBlocks(1).SetClasses(1);  // a hierarchy: as many rows as the table, at most 500
  p.CataBlocks(2).SetAttributeCount(7);
  Untrimmed();
  const std::string out = Section([&] { WriteCataBlocks(task, 1); });
  EXPECT_EQ(ToHex(out.substr(0, 3)), "02 01 F4");
  EXPECT_EQ(p.CataBlocks(1).AttributeCount(), 500);
  EXPECT_EQ(p.CataBlocks(2).AttributeCount(), 7);
}

TEST_F(Sender, AttributeList) {
  testkit::TableBuilder()
      .Column("TEXTE", 'U', 10)
      .Column("ATTRIBUTS", 'C', 30)
      .Row({"one", ""})
      .Row({"", "two"})
      .Row({"three", ""})
      .Write(task.File("list.fct"));
  task.page_table["P1_A2_1"] = u"list.fct";
  core::pagerec& p = task.current;
  p.SetCount(PageArray::CataAttributes, 1);
  core::CataAttributesView e = p.CataAttributes();
  e.SetChoiceCount(5);  // the table has 3
  e.SetAttributeCount(3);
  e.SetFirstScreen(1);
  e.SetColumnSize(1, 2);
  e.SetColumnSize(2, 2);
  e.SetColumnSize(3, 1);
  PrepareChoiceList(task, 1);
  Untrimmed();
  EXPECT_EQ(ToHex(Section([&] { WriteCataAttributes(task, 1); })),
            ToHex(Hex("01 00 03 01 01 01 00 00 01 00 00 02 01 00 00 00 00 00 00 00 00") +
                  Wide("one") + Wide("two") + Wide("three") + Hex("00 00 00 00 00 00")));

  // Several answers allowed: one byte per stored answer, 2h + l of them.
  MemoryJournal several(Hex("01 00 04 09"));
  task.out.SetReplay(&several);
  std::string replayed = Section([&] { WriteCataAttributes(task, 1); });
  EXPECT_EQ(ToHex(replayed.substr(replayed.size() - 4)), "01 00 04 09");

  // Single choice: the stored answers are two bytes each; the terminal takes one.
  e.SetTwoByteAnswers(1);
  MemoryJournal journal(Hex("00 02 00 05 00 07 AA"));
  task.out.SetReplay(&journal);
  replayed = Section([&] { WriteCataAttributes(task, 1); });
  EXPECT_EQ(ToHex(replayed.substr(replayed.size() - 4)), "00 02 05 07");
  EXPECT_EQ(journal.Position(), 6u);
}

// The list reads the panel table once, however many panelists it holds; a position is
// known to have run by the number in the table's first column.
TEST_F(Sender, IdentificationListReadsThePanelTableOnce) {
  auto opens_for = [&](int panelists) {
    testkit::TableBuilder b;
    b.Column("NJ", 'C', 5).Column("NAME", 'C', 30);
    for (int i = 1; i <= panelists; ++i) {
      b.Row({std::to_string(100 + i), "P" + std::to_string(i)});
    }
    b.Write(task.File("panel.fjd"));
    task.identification = true;
    task.main_session.SetPanelTableName("panel.fjd");
    task.main_session.JudgesDone.clear();
    core::AddPresrec(task.main_session.JudgesDone, 2, 1, "panel.fjd", 1);  // stored as 102
    core::pagerec& p = task.current;
    p.SetCount(PageArray::CataAttributes, 1);
    p.CataAttributes().SetColumnSize(1, 10);
    const uint64_t before = platform::CountedFileOperations().opens;
    EXPECT_EQ(CountFreePanelPositions(task), panelists - 1);
    PrepareChoiceList(task, 1);
    const uint64_t opens = platform::CountedFileOperations().opens - before;
    const std::vector<int32_t>& positions = task.SendState.PanelChoices.Positions;
    EXPECT_EQ(positions.size(), size_t(panelists - 1));
    EXPECT_EQ(positions[1], 3);
    EXPECT_EQ(task.SendState.PanelChoices.Texts.back(),
              platform::Utf8ToUtf16("P" + std::to_string(panelists)));
    return opens;
  };
  EXPECT_EQ(opens_for(50), opens_for(200));
}

TEST_F(Sender, IdentificationList) {
  testkit::TableBuilder()
      .Column("NJ", 'C', 5)
      .Column("NAME", 'C', 30)
      .Column("UNICODENAME", 'U', 20)
      .Row({"1", "Ann", ""})
      .Row({"2", "Bob", ""})
      .Row({"3", "Cy", "Cyril"})
      .Write(task.File("panel.fjd"));
  task.identification = true;
  task.main_session.SetPanelTableName("panel.fjd");
  core::AddPresrec(task.main_session.JudgesDone, 2, 1, "panel.fjd", 1);  // Bob has run
  core::pagerec& p = task.current;
  p.SetCount(PageArray::CataAttributes, 1);
  core::CataAttributesView e = p.CataAttributes();
  e.SetColumnSize(1, 1);
  e.SetColumnSize(2, 3);
  e.SetColumnSize(3, 3);
  EXPECT_EQ(CountFreePanelPositions(task), 2);
  PrepareChoiceList(task, 1);
  Untrimmed();
  EXPECT_EQ(ToHex(Section([&] { WriteCataAttributes(task, 1); })),
            ToHex(Hex("01 00 02 00 00 01 00 00 00 00 01 01 01 00 00 00 00 00 00 00 00") +
                  Wide("Ann") + Wide("Cyril") + Hex("00 00 00 00 00 00")));
  EXPECT_EQ(task.SendState.PanelChoices.Positions, (std::vector<int32_t>{1, 3}));
  // Shown again within the identification, the list shows the name chosen in it; a
  // choice outside the list shows none.
  for (const auto& [choice, answers] : {std::pair{2, "00 01 02"}, {3, "00 00"}}) {
    task.IdentChoice = choice;
    EXPECT_EQ(ToHex(Section([&] { WriteCataAttributes(task, 1); })),
              ToHex(Hex("01 00 02 00 00 01 00 00 00 00 01 01 01 00 00 00 00 00 00 00 00") +
                    Wide("Ann") + Wide("Cyril") + Hex("00 00 00 00") + Hex(answers)));
  }

  // The panelist label shows the name chosen so far.
  p.SetCount(PageArray::LabelItems, 1);
  p.LabelItems(1).SetPanelistLabel(1);
  task.IdentChoice = 2;
  EXPECT_EQ(ToHex(Section([&] { WriteLabelItems(task, 1); })),
            ToHex(Hex("01 01 00 00 00") + Wide("Cyril")));

  // A next identification page without a list keeps the positions the choice is taken
  // from at the end of the identification, and still shows the name chosen.
  p.SetCount(PageArray::CataAttributes, 0);
  PrepareChoiceList(task, 2);
  EXPECT_EQ(task.SendState.PanelChoices.Positions, (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(ToHex(Section([&] { WriteLabelItems(task, 2); })),
            ToHex(Hex("01 01 00 00 00") + Wide("Cyril")));
}

// A panel table that cannot be read, or holds nobody, stops the identification page with
// its cause: counted as no free position, it would end the session as finished. A
// failure met once is read again.
TEST_F(Sender, APanelTableThatCannotBeCountedStopsThePage) {
  const auto table = [](const std::string& path) {
    testkit::TableBuilder().Column("NJ", 'C', 5).Row({"1"}).Row({"2"}).Write(path);
  };
  const auto text = [](const char* content) {
    return [content](const std::string& path) { std::ofstream(path) << content; };
  };
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
    platform::FileCall kind;
    int error;
    uint64_t times;
    const char* cause;  // in the error or a message shown; none: counted
  } cases[] = {
      {"missing", [](const std::string&) {}, platform::FileCall::kOpen, 0, 0,
       "Impossible de lire la taille"},
      {"empty", text(""), platform::FileCall::kOpen, 0, 0, "Impossible de lire la taille"},
      {"not a table", text("NJ;NAME\n1;Ann\n"), platform::FileCall::kOpen, 0, 0,
       "Impossible de lire la taille"},
      {"no record",
       [](const std::string& path) { testkit::TableBuilder().Column("NJ", 'C', 5).Write(path); },
       platform::FileCall::kOpen, 0, 0, "holds no panelist"},
      {"open fails", table, platform::FileCall::kOpen, EIO, 1000, std::strerror(EIO)},
      {"read fails", table, platform::FileCall::kRead, EIO, 1000, std::strerror(EIO)},
      {"open fails once", table, platform::FileCall::kOpen, EIO, 1, nullptr},
      {"read fails once", table, platform::FileCall::kRead, EIO, 1, nullptr},
  };
  platform::RecordingUserInterface ui;
  platform::SetUserInterface(&ui);
  task.identification = true;
  int made = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "panel" + std::to_string(++made) + ".fjd";
    c.make(task.File(name));
    task.main_session.SetPanelTableName(name);
    ui.messages.clear();
    if (c.error != 0) platform::FailFileCallForTesting(c.kind, 1, c.error, c.times);
    try {
      const int32_t free = CountFreePanelPositions(task);
      EXPECT_EQ(c.cause, nullptr) << free << " free positions";
      if (!c.cause) {
        EXPECT_EQ(free, 2);
      }
    } catch (const VornError& e) {
      std::string told = e.what();
      for (const auto& m : ui.messages) told += "\n" + m.text;
      EXPECT_NE(c.cause, nullptr) << told;
      if (c.cause) {
        EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        EXPECT_NE(told.find(c.cause), std::string::npos) << told;
      }
    }
    platform::FailFileCallForTesting(c.kind, 0, 0);
  }
  platform::SetUserInterface(nullptr);
}

TEST_F(Sender, ProductEntryList) {
  core::pagerec& p = task.current;
  p.SetCount(PageArray::CodeItems, 3);
  core::CodeItemView a = p.CodeItems(1);
  a.SetEntryCount(2);
  a.SetSent('O');
  a.SetSizeFactor(5);
  a.SetMinLength(3);
  a.SetPromptShown(1);
  a.SetNoKeyboardButton(1);
  a.SetAnswerLength(2);
  a.SetEntryColumn(1, 1);
  a.SetEntryColumn(2, 2);
  a.SetEntryRow(1, 4);
  a.SetEntryRow(2, 5);
  a.SetEntryPage(1, 1);
  a.SetEntryPage(2, 1);
  core::CodeItemView b = p.CodeItems(2);
  b.SetEntryColumn(1, 9);
  b.SetEntryRow(1, 2);
  b.SetEntryPage(1, 2);
  b.SetSizeFactor(1);
  b.SetAnswerLength(1);
  b.SetAnswerKind(1);
  p.CodeItems(3).SetAnswerKind(2);
  Untrimmed();
  const std::string blanks(10, ' ');
  EXPECT_EQ(ToHex(Section([&] { WriteProductEntryList(task); })),
            ToHex(Hex("00 04") +                                         //
                  Hex("01 07 01 05 02 00 01 03 00 01 00 00") + blanks +  // text answers, blank
                  Hex("02 08 01 05 02 00 01 03 00 01 00 00") + blanks +  //
                  Hex("09 02 02 01 01 01 00 00 00 00 00 00 00 00") +     // one wide character
                  Hex("00 00 00 00 00 02 00 00 00 00 00") +              // an object,
                  Hex("00 00 00 00")));                                  // its text not given yet
}

// A page shown again shows the texts typed before, but an identification page never its
// password (its first input, not numeric): each try starts empty. The stored answer is
// passed over all the same, so that the inputs after it show theirs.
TEST_F(Sender, AnIdentificationPageShowsItsPasswordEmpty) {
  core::pagerec& p = task.current;
  p.SetCount(PageArray::CodeItems, 2);
  for (int i : {1, 2}) {
    p.CodeItems(i).SetSizeFactor(1);
    p.CodeItems(i).SetAnswerLength(3);
  }
  p.CodeItems(2).SetNumeric(1);  // numeric: the order
  Untrimmed();
  const std::string head = "00 02 ", password = "00 00 00 01 03 00 00 00 00 00 00 ",
                    order = "00 00 00 01 03 00 00 00 01 00 00 ";
  for (bool identification : {false, true}) {
    SCOPED_TRACE(identification);
    task.identification = identification;
    MemoryJournal journal(Hex("03 61 62 63 02 31 32 20"));
    task.out.SetReplay(&journal);
    EXPECT_EQ(ToHex(Section([&] { WriteProductEntryList(task); })),
              ToHex(Hex(head + password + (identification ? "00 20 20 20 " : "03 61 62 63 ") +
                        order + "02 31 32 20")));
    EXPECT_EQ(journal.Position(), 8u);
  }
}

// The reply answers every record: a list that holds all of them is sent whole, a page
// with one answer more than the terminal's 5000 text inputs is not sent.
TEST_F(Sender, ProductEntryListHoldsEveryAnswerOrThePageIsNotSent) {
  core::pagerec& p = task.current;
  p.SetCount(PageArray::CodeItems, 21);
  for (int i = 1; i <= 21; ++i) {
    core::CodeItemView e = p.CodeItems(i);
    e.SetEntryCount(i <= 20 ? 250 : 0);
    e.SetAnswerKind(2);
    for (int j = 1; j <= 250; ++j) {
      e.SetEntryColumn(j, uint8_t(j));
      e.SetEntryRow(j, uint8_t(i));
    }
  }
  p.SetCount(PageArray::CodeItems, 20);
  Untrimmed();
  const std::string out = Section([&] { WriteProductEntryList(task); });
  ASSERT_EQ(out.size(), 2u + 5000u * 15u);  // each object with the length of its text
  EXPECT_EQ(ToHex(out.substr(0, 2)), "13 88");
  EXPECT_EQ(ToHex(out.substr(out.size() - 15, 2)), "FA 14");  // element 20, product 250

  p.SetCount(PageArray::CodeItems, 21);
  Untrimmed();
  try {
    Section([&] { WriteProductEntryList(task); });
    ADD_FAILURE() << "sent";
  } catch (const UnsendablePage& e) {
    EXPECT_STREQ(e.what(), "text inputs: more than 5000 answers");
  }
}

TEST_F(Sender, LabelItemsAndCodeLists) {
  core::pagerec& p = task.current;
  p.SetCount(PageArray::LabelItems, 4);
  p.LabelItems(1).SetPanelistLabel(1);
  p.LabelItems(2).SetTableText(1);
  p.LabelItems(4).SetSelectionIndex(1);
  task.page_table["P1_SYF_2"] = u"design.fco ";
  task.page_table["P1_SYC_2"] = u"C1";
  task.page_table["P1_SY_3"] = u"hey";
  task.OrderIndex = 6;
  task.IdentOrder = 4;
  // Row 6 of the design table does not exist: the label from a table is empty.
  EXPECT_EQ(ToHex(Section([&] { WriteLabelItems(task, 1); })),
            ToHex(Hex("04 01 00 00 00") + Wide("  7") + Hex("01 00 00 00 00") + Hex("01 00 00 00") +
                  Wide("hey") + Hex("01 00 00 00") + Wide("  5")));
  task.OrderIndex = 0;
  EXPECT_EQ(ToHex(Section([&] { WriteLabelItems(task, 1); })),
            ToHex(Hex("04 01 00 00 00") + Wide("  1") + Hex("01 00 00 00") + Wide("A12") +
                  Hex("01 00 00 00") + Wide("hey") + Hex("01 00 00 00") + Wide("  5")));

  p.SetCount(PageArray::CodeLists, 2);
  core::CodeListView c = p.CodeLists(1);
  c.SetEntryColumn(1, 3);
  c.SetEntryRow(1, 4);
  c.SetEntryPage(1, 1);
  c.SetWidth(10);
  c.SetHeight(20);
  c.SetPenColour(0x01020304);
  c.SetBrushColour(-1);
  p.CodeLists(2).SetEntryCount(3);
  p.CodeLists(2).SetDropLast(1);
  Untrimmed();
  EXPECT_BYTES(Section([&] { WriteCodeLists(task); }),
               "02 01 03 04 01 0A 14 04 03 02 01 FF FF FF FF"
               "02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(p.CodeLists(2).EntryCount(), 2);
}

// ---- The page sender ----

class SendPageTest : public Sender {
 protected:
  void SetUp() override {
    Sender::SetUp();
    core::State().FirstPanelistPosition = 1;
    core::State().LastPanelistPosition = 10;
    core::State().PortableConfig.TerminalCode = "T01";
    platform::SetWallClock(&clock);
    task.session.SetJudgeCount(10);
    task.OrderIndex = -1;
    results.Column("NS", 'C', 5)
        .Column("NR", 'C', 5)
        .Column("NO", 'C', 5)
        .Column("CJ", 'C', 15)
        .Column("NJ", 'C', 5)
        .Column("DATE", 'C', 8)
        .Column("HEURE", 'C', 8)
        .Column("TERMINAL", 'C', 16)
        .Column("TERMNAME", 'C', 20)
        .Column("P1_1", 'C', 5);
    page.SetCount(PageArray::TextItems, 1);
    page.TextItems(1).SetText("Hello");
    core::SavePageFile(task.File("p1.pag"), page);
  }
  void TearDown() override {
    platform::SetWallClock(nullptr);
    Sender::TearDown();
  }
  std::string Row(int32_t n, std::string_view column) {
    core::tableheader header;
    core::tablerecord record;
    EXPECT_TRUE(core::ReadTableRecordRetry(task.ResultsFileName(), header, record, n));
    std::string text;
    core::GetRecordFieldStr(header, record, column, text);
    return text;
  }
  bool Send() { return SendPage(task, task.File("p1.pag"), 1); }

  platform::FakeWallClock clock{{2007, 3, 5, 14, 5, 9, 0}};
  testkit::TableBuilder results;
  core::pagerec page;
};

// A task that chose its own position stores NJ and CJ empty after every page, whatever
// its panel table holds (NJ's variable keeps the panel's number), in one write a page.
TEST_F(SendPageTest, AChosenPositionStoresItsRowOnceAPageWithoutTheJudge) {
  results.Write(task.ResultsFileName());
  testkit::TableBuilder()
      .Column("NJ", 'C', 5)
      .Column("CJ", 'C', 15)
      .Row({"7", "JUDGE"})
      .Write(task.File("panel.fjd"));
  task.session.SetPanelTableName("panel.fjd");
  for (int sent = 1; sent <= 2; ++sent) {
    SCOPED_TRACE(sent);
    const int32_t before = task.written_results;
    ASSERT_TRUE(Send());
    EXPECT_TRUE(task.SendState.NewPosition);
    EXPECT_EQ(task.written_results - before, 1);
    EXPECT_EQ(Row(0, "NS"), "1");
    EXPECT_EQ(Row(0, "NJ"), "");
    EXPECT_EQ(Row(0, "CJ"), "");
    EXPECT_EQ(task.variables["NJ"], 7.0);
  }
}

TEST_F(SendPageTest, FirstPageOfARunTakesTheFirstFreePosition) {
  results.Write(task.ResultsFileName());
  ASSERT_TRUE(Send());
  EXPECT_EQ(task.OrderIndex, 0);
  EXPECT_EQ(task.Position, 1);
  EXPECT_TRUE(task.SendState.NewPosition);
  EXPECT_EQ(task.Judge, 1);
  EXPECT_EQ(task.PlannedOrderIndex, 0);
  EXPECT_EQ(Row(0, "NS"), "1");
  EXPECT_EQ(Row(0, "NR"), "1");
  EXPECT_EQ(Row(0, "NO"), "1");
  EXPECT_EQ(Row(0, "DATE"), "05/03/07");  // the sixth column is 8 wide
  EXPECT_EQ(Row(0, "HEURE"), "14:05:09");
  EXPECT_EQ(Row(0, "TERMINAL"), "T01");
  EXPECT_EQ(Row(0, "TERMNAME"), "portable");
  EXPECT_EQ(Row(0, "CJ"), "");
  EXPECT_EQ(task.variables["NO"], 1.0);
  core::searec saved;
  ASSERT_TRUE(core::LoadSessionFile(task.SessionFileName, saved));
  EXPECT_EQ(saved.RunCounts(1, 1), 1);
  // The run's row is in its checkpoint before anything is written there: a run resumed
  // after a death in between goes on in that row, and takes no other.
  ASSERT_FALSE(task.checkpoints.empty());
  EXPECT_EQ(task.checkpoints[0], "order 0 rows written 0");

  ASSERT_EQ(task.sends, 1);
  EXPECT_EQ(task.LastPageSent, -1);
  EXPECT_EQ(task.SentSequenceNumber, 123456789);
  EXPECT_EQ(task.CurrentPageNumber, 1);
  std::string header = Hex("15 CD 5B 07 05 32 2E 35 31 41 FF FF FF FF");
  header += char(task.SessionFileName.size()) + task.SessionFileName;
  header += Hex("30 00 00 00 00 00 00 00 0A 00 03 00 03 00 00");
  EXPECT_EQ(ToHex(task.sent.substr(0, header.size())), ToHex(header));
  // The body opens with the 24 page texts and the start screen 1.
  EXPECT_EQ(ToHex(task.sent.substr(header.size(), 25)), ToHex(Zeros(24) + Hex("01")));
  // The text item, after the order number 1 and its three blanks.
  EXPECT_NE(task.sent.find(Hex("01 20 20 20 01 00 00 00 00 00 00 00 00 00 05 48 65 6C 6C 6F")),
            std::string::npos);

  // A later page of the run leaves the identity columns alone.
  clock.Set({2007, 3, 5, 15, 0, 0, 0});
  ASSERT_TRUE(Send());
  EXPECT_EQ(Row(0, "HEURE"), "14:05:09");
  EXPECT_EQ(task.sends, 2);
}

TEST_F(SendPageTest, BlockTwoWritesItsOwnColumns) {
  results.Column("DATE_B2", 'C', 10).Column("HR_B2", 'C', 8).Write(task.ResultsFileName());
  task.session.SetBlockSizes(1, 4);
  task.session.SetBlockSizes(2, 6);
  task.Block = 2;
  ASSERT_TRUE(Send());
  EXPECT_EQ(task.BlockStart, 4);
  EXPECT_EQ(task.LargestBlockSize, 6);
  EXPECT_EQ(Row(0, "DATE_B2"), "05/03/07");
  EXPECT_EQ(Row(0, "HR_B2"), "14:05:09");
  EXPECT_EQ(Row(0, "HEURE"), "");
}

TEST_F(SendPageTest, NoFreePositionEndsTheSession) {
  for (int i = 0; i < 10; ++i) results.Row({"1"});
  results.Write(task.ResultsFileName());
  task.has_identification_task = true;
  task.Position = 4;
  task.session.SetPanelTableName("");
  task.session.SetRunCounts(1, 1, 3);
  core::AddPresrec(task.session.JudgesDone, 4, 1, "", 1);
  ASSERT_TRUE(Send());
  EXPECT_EQ(task.sends, 0);
  EXPECT_EQ(task.session_finished, 1);
  EXPECT_EQ(task.OrderIndex, -1);
  EXPECT_EQ(task.stops, 1);
  EXPECT_TRUE(task.stopped_linked);
  EXPECT_EQ(task.session.RunCounts(1, 1), 2);  // the identification's reservation undone
  EXPECT_TRUE(task.session.JudgesDone.empty());

  // Without an identification task the run keeps its count.
  task.has_identification_task = false;
  task.OrderIndex = -1;
  task.session_finished = 0;
  ASSERT_TRUE(Send());
  EXPECT_EQ(task.session.RunCounts(1, 1), 3);
  EXPECT_EQ(task.sends, 0);
}

TEST_F(SendPageTest, SecondCandidateAfterATakenRow) {
  results.Row({"1"}).Write(task.ResultsFileName());
  ASSERT_TRUE(Send());
  EXPECT_EQ(task.Position, 2);
  EXPECT_EQ(task.OrderIndex, 1);
  EXPECT_EQ(Row(1, "NS"), "1");
}

TEST_F(SendPageTest, StoredAnswersAreReplayed) {
  results.Row({"1", "1", "1", "", "", "05/03/07", "14:05:09"}).Write(task.ResultsFileName());
  page.SetCount(PageArray::YesNoItems, 1);
  core::SavePageFile(task.File("p1.pag"), page);
  task.OrderIndex = 0;
  task.Position = 1;
  // The stored reply of page 1: header, screen 2, the yes/no answer 1, the answer order.
  std::string block =
      Hex("01 02 03 04 05 32 2E 35 31 41 FF FF FF FF 10 00 00 00 02") + Hex("01 00") + Zeros(50);
  task.stored_replies[1].assign(block.begin(), block.end());
  task.journal_created = true;
  ASSERT_TRUE(Send());
  EXPECT_EQ(task.ReplayAnswers, 1);
  // No string label, the yes/no item with its answer, no media, the answer order.
  const std::string yes_no = Hex("00 01 00 00 00 01 00 00");
  EXPECT_NE(task.sent.find(yes_no), std::string::npos);

  // In no-reply mode the page is sent with its defaults.
  task.no_reply_mode = 1;
  ASSERT_TRUE(Send());
  EXPECT_EQ(task.ReplayAnswers, 0);
  EXPECT_EQ(task.sent.find(yes_no), std::string::npos);
  EXPECT_NE(task.sent.find(Hex("00 01 00 00 00 02 00 00")), std::string::npos);
}

TEST_F(SendPageTest, TooLargeAPageIsNotSent) {
  results.Write(task.ResultsFileName());
  task.out.SetCapacity(100);
  EXPECT_THROW(Send(), PageCapacityError);
  EXPECT_EQ(task.sends, 0);
  EXPECT_EQ(task.LastPageSent, 0);
  // The next page starts again from the start of the buffer.
  task.out.SetCapacity(core::kMessageCapacity);
  ASSERT_TRUE(Send());
  EXPECT_EQ(task.sends, 1);
}

TEST_F(SendPageTest, MissingPageFile) {
  results.Write(task.ResultsFileName());
  try {
    (void)SendPage(task, task.File("none.pag"), 1);
    FAIL();
  } catch (const VornError& e) {
    EXPECT_EQ(std::string(e.what()), "Impossible de lire le fichier \"" + task.File("none.pag") +
                                         "\" : The system cannot find the file specified");
  }
  // The run's row taken, then the state the page failed in.
  EXPECT_EQ(task.saves, 2);
  EXPECT_EQ(task.sends, 0);
}

TEST_F(SendPageTest, IdentificationPageWithoutFreePosition) {
  testkit::TableBuilder().Column("NJ", 'C', 5).Row({"1"}).Write(task.File("panel.fjd"));
  task.identification = true;
  task.main_session.SetPanelTableName("panel.fjd");
  task.main_session.SetJudgeCount(10);
  core::AddPresrec(task.main_session.JudgesDone, 1, 1, "panel.fjd", 1);
  page.SetCount(PageArray::CataAttributes, 1);
  core::SavePageFile(task.File("p1.pag"), page);
  ASSERT_TRUE(Send());
  EXPECT_EQ(task.sends, 0);
  EXPECT_EQ(task.session_finished, 1);
  EXPECT_EQ(task.no_reply_mode, 1);
  EXPECT_TRUE(task.stopped_linked);
}

TEST_F(SendPageTest, IdentificationPageWhosePanelTableIsMissingDoesNotEndTheSession) {
  platform::RecordingUserInterface ui;
  platform::SetUserInterface(&ui);
  task.identification = true;
  task.main_session.SetPanelTableName("panel.fjd");
  page.SetCount(PageArray::CataAttributes, 1);
  core::SavePageFile(task.File("p1.pag"), page);
  EXPECT_THROW(Send(), VornError);
  platform::SetUserInterface(nullptr);
  EXPECT_EQ(task.sends, 0);
  EXPECT_EQ(task.session_finished, 0);
  EXPECT_FALSE(task.stopped_linked);
}

TEST_F(SendPageTest, NamesThatLeaveTheSessionFolderReadAsMissing) {
  testkit::TempDir outside;
  testkit::TableBuilder().Column("C1", 'C', 3).Row({"OUT"}).Write(outside.File("d.fco"));
  results.Write(task.ResultsFileName());
  page.SetCount(PageArray::RankItems, 1);
  page.RankItems(1).SetProductCount(1);
  core::SavePageFile(task.File("p1.pag"), page);
  std::string leaving =
      "..\\" + outside.Path().substr(outside.Path().rfind('/', outside.Path().size() - 2) + 1) +
      "d.fco";
  task.page_table["P1_CL_1"] = platform::Cp1252ToUtf16(leaving);
  ASSERT_TRUE(Send());
  EXPECT_EQ(task.sent.find("OUT"), std::string::npos);
  EXPECT_NE(task.sent.find(Hex("01 01 00 00 00 00 00 00 20 20 20 00")), std::string::npos);
}

}  // namespace
}  // namespace vorn::session::testing
