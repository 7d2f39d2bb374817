// The independent Python reader (tests/tools/vorn_table.py) and the C++ table layer
// agree on every fixture: tables written by our C++ writers and tables made by the
// Python writer, damaged ones included.
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/cp1252.h"
#include "table_fixture.h"

namespace vorn::core {
namespace {

// Skips the first character of the token and turns each following pair of hex digits into one
// byte: "x4e53" gives "NS". A token of the prefix alone gives an empty string, so an empty value
// is still a word that operator>> can extract. A lone digit at the end is ignored; std::stoi
// throws on a pair that doesn't start with a hex digit.
std::string Unhex(const std::string& token) {
  std::string out;
  for (size_t i = 1; i + 1 < token.size(); i += 2) {
    out += char(std::stoi(token.substr(i, 2), nullptr, 16));
  }
  return out;
}

// What the reader printed, parsed. Both maps are keyed by (record, column), with records counted
// from 0 and columns from 1, while the `column` vector holds column 1 at index 0.
struct Dump {
  bool damaged = false;
  int columns = 0, record_size = 0, records = 0, flag = 0;
  struct Column {
    int type, width, stored;
    std::string name;
  };
  std::vector<Column> column;
  std::map<std::pair<int, int>, std::string> fields;  // UTF-8
  std::map<std::pair<int, int>, std::vector<std::string>> lines;
};

// Runs the Python reader on `table` and parses its output line by line: the first word chooses the
// kind, the rest are its values. Text arrives as hex, so spaces and line breaks inside a value
// cannot split it.
Dump RunReader(const std::string& table) {
  std::string command = std::string(VORN_PYTHON) + " " + VORN_SOURCE_DIR +
                        "/tests/tools/vorn_table.py dump '" + table + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  std::string out;
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  // Closed only after the output is read to its end, so the child cannot block on a full pipe.
  // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
  EXPECT_EQ(::pclose(pipe), 0) << command;
  Dump d;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "damaged") {
      d.damaged = true;
    } else if (kind == "table") {
      words >> d.columns >> d.record_size >> d.records >> d.flag;
    } else if (kind == "column") {
      int i;
      Dump::Column c;
      std::string name;
      words >> i >> c.type >> c.width >> c.stored >> name;
      c.name = Unhex(name);
      // The printed index `i` isn't kept: the reader has to print the columns in order, as
      // ExpectAgreement looks them up by position.
      d.column.push_back(c);
    } else if (kind == "field") {
      int r, c;
      std::string value;
      words >> r >> c >> value;
      d.fields[{r, c}] = Unhex(value);
    } else if (kind == "lines") {
      int r, c, n;
      words >> r >> c >> n;
      // Creates the entry even when no token follows, so a text without lines is compared too.
      auto& list = d.lines[{r, c}];
      for (std::string token; words >> token;) list.push_back(Unhex(token));
    }
  }
  return d;
}

// Every fact of the Python dump against the C++ reads; returns the dump.
Dump ExpectAgreement(const std::string& table) {
  Dump d = RunReader(table);
  tableheader h;
  // For a damaged table the strict header read must throw and the count must be 0; nothing else in
  // the dump is compared.
  if (d.damaged) {
    EXPECT_THROW(ReadTableHeaderStrict(table, h), ETableDamaged);
    EXPECT_EQ(CountTableRecords(table), 0);
    return d;
  }
  ReadTableHeader(table, h);
  EXPECT_EQ(h.ColumnCount(), d.columns);
  EXPECT_EQ(RecordSize(h), d.record_size);
  EXPECT_EQ(CountTableRecords(table), d.records);
  EXPECT_EQ(h.Data()[kResultsScaleFlagOffset], d.flag);
  for (int i = 1; i <= d.columns; ++i) {
    const auto& c = d.column[size_t(i - 1)];
    EXPECT_EQ(h.Type(i), c.type);
    EXPECT_EQ(h.Width(i), c.width);
    EXPECT_EQ(h.StoredOffset(i), c.stored);
    EXPECT_EQ(platform::Cp1252ToUtf8(h.Name(i)), c.name);
  }
  // Goes through the fields the dump holds. The key gives the record first, whereas
  // ReadTableFieldWideByNumber takes the column first.
  for (const auto& [at, value] : d.fields) {
    auto [r, c] = at;
    EXPECT_EQ(platform::Utf16ToUtf8(ReadTableFieldWideByNumber(table, c, r, true)), value)
        << "record " << r << " column " << c;
    // Columns other than "U" are also read a second way, through the whole record, and both ways
    // must give the same text.
    if (h.Type(c) != 'U') {
      tablerecord rec;
      EXPECT_TRUE(ReadTableRecordRetry(table, h, rec, r));
      EXPECT_EQ(platform::Cp1252ToUtf8(GetRecordFieldByNumber(h, rec, c)), value);
    }
  }
  for (const auto& [at, expected] : d.lines) {
    auto [r, c] = at;
    std::vector<uint8_t> buffer(256);
    auto lines = ReadTableTextField(table, h.Name(c), buffer, r, true);
    EXPECT_TRUE(lines) << "record " << r << " column " << c;
    // Without this the loop below would dereference an empty result; the failure is already
    // recorded.
    if (!lines) continue;
    std::vector<std::string> utf8;
    for (const auto& l : *lines) utf8.push_back(platform::Cp1252ToUtf8(l));
    EXPECT_EQ(utf8, expected) << "record " << r << " column " << c;
  }
  return d;
}

using PythonReaderTest = TableTest;

TEST_F(PythonReaderTest, AgreesOnTablesOurWritersWrote) {
  testkit::TextSideBuilder side;
  int32_t first = side.Add("Remarque : très bien\r\nœuvre à revoir");
  int32_t second = side.Add("une ligne");
  side.Write(File("RESULTS.txb"));
  // COMMENT becomes column 4 and holds the number that side.Add returned, written as text.
  auto b = SmallTable().Column("COMMENT", 'T', 10).HeaderByte(kResultsScaleFlagOffset, 1);
  b.Row({"1", "J01", "Œuvre déjà vue – 5 €", std::to_string(first)});
  b.Row({"2", "Jő", "ő ∑", ""});
  b.Write(File("RESULTS.PFR"));

  tableheader h;
  ReadTableHeader(File("RESULTS.PFR"), h);
  tablerecord r;
  PutRecordFieldStr(h, r, "NS", "5");
  PutRecordFieldWide(h, r, "JUDGE CODE", u"\u00c9lodie");
  PutRecordFieldWide(h, r, "TEXTE", u"na\u00efve \u2013 \u3042");
  PutRecordFieldStr(h, r, "COMMENT", std::to_string(second));
  // The table has records 0 and 1 so far, so writing record 4 also creates 2 and 3; the next line
  // then fills record 2 with the same content.
  WriteTableRecord(File("RESULTS.PFR"), r, 4);
  EXPECT_TRUE(WriteTableRecordRetry(File("RESULTS.PFR"), r, 2));
  // Record 6 is beyond the end again, so the table grows to the 7 records expected below. The text
  // is given in single-byte cp1252 and lands in a "U" column.
  WriteTableField(File("RESULTS.PFR"), "TEXTE", "\xe9t\xe9", 6);

  Dump d = ExpectAgreement(File("RESULTS.PFR"));
  EXPECT_EQ(d.records, 7);
  // The inner parentheses keep the comma in {0, 3} from splitting the macro's arguments.
  EXPECT_EQ((d.fields[{0, 3}]), "Œuvre déjà vue – 5 €");
  // The letter ő isn't in cp1252, so the single-byte column stored a question mark for it.
  EXPECT_EQ((d.fields[{1, 2}]), "J?");
  EXPECT_EQ((d.fields[{4, 3}]), "naïve – あ");
  EXPECT_EQ((d.fields[{6, 3}]), "été");
  EXPECT_EQ((d.lines[{0, 4}]),
            (std::vector<std::string>{"Remarque : très bien", "œuvre à revoir"}));
  EXPECT_EQ((d.lines[{4, 4}]), std::vector<std::string>{"une ligne"});
}

// Tables made by the Python writer, read by both.
TEST_F(PythonReaderTest, AgreesOnTablesThePythonWriterMade) {
  struct Fixture {
    const char* name;
    const char* spec;
  } fixtures[] = {
      {"made.pfr", R"({"columns": [["NS", "C", 4], ["NOM", "U", 6], ["REMARQUE", "T", 8]],
         "header": {"144": 0},
         "records": [["1", "Zo\u00e9", "premi\u00e8re\r\nseconde"], ["2", "\u0151\u20ac", null],
                     ["3", "abcdefghij", "\u0153"]]})"},
      // A single-byte length of 200 in a field of width 4, a "U" length of 9 in a field of
      // width 6, a partial record at the end, a side-file length beyond its file.
      {"clamped.pfr", R"({"columns": [["NS", "C", 4], ["NOM", "U", 6], ["REMARQUE", "T", 8]],
         "records": [["1", "abc", "texte"], ["2", "d", null]],
         "patch": [[319, "c8"], [324, "0900"]], "truncate": 374,
         "side_patch": [[0, "ffffff00"]]})"},
      {"nocolumns.fdb", R"({"columns": [], "records": []})"},
      {"damaged.fdb", R"({"columns": [["NS", "C", 4]], "records": [["1"]],
         "patch": [[48, "5814"]]})"},
  };
  for (const auto& fixture : fixtures) {
    SCOPED_TRACE(fixture.name);
    std::string spec = File(std::string(fixture.name) + ".json");
    // The temporary stream is closed at the end of this statement, so the spec is complete on disk
    // before the command reads it.
    std::ofstream(spec) << fixture.spec;
    std::string command = std::string(VORN_PYTHON) + " " + VORN_SOURCE_DIR +
                          "/tests/tools/vorn_table.py make '" + spec + "' '" + File(fixture.name) +
                          "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ExpectAgreement(File(fixture.name));
  }
  // The facts themselves, besides the agreement.
  EXPECT_EQ(ReadTableFieldWide(File("made.pfr"), "NAME", 2, true), u"abcdef");
  EXPECT_EQ(ReadTableFieldWide(File("made.pfr"), "NOM", 1, true), u"\u0151\u20ac");
  // Smaller than the 17 bytes of record 0's text (8 + 2 + 7), so that text cannot fit into the
  // buffer at once.
  std::vector<uint8_t> buffer(9);
  EXPECT_EQ(*ReadTableTextField(File("made.pfr"), "REMARQUE", buffer, 0, true),
            (std::vector<std::string>{"premi\xe8re", "seconde"}));
  EXPECT_FALSE(ReadTableTextField(File("made.pfr"), "REMARQUE", buffer, 1, true));
  // Records start at 256 + 3 * 21 = 319 and take 5 + 14 + 9 = 28 bytes. Two would end at 375; cut
  // at 374, the second lacks one byte and isn't counted.
  EXPECT_EQ(CountTableRecords(File("clamped.pfr")), 1);
  // The patched length of 200 is limited to the width of 4, so the zero bytes after "1" come back
  // as characters. The explicit length 4 keeps them in the expected string.
  EXPECT_EQ(ReadTableFieldWide(File("clamped.pfr"), "NS", 0, true), std::u16string(u"1\0\0\0", 4));
  EXPECT_EQ(ReadTableFieldWide(File("clamped.pfr"), "NOM", 0, true).size(), 6u);
  EXPECT_EQ(*ReadTableTextField(File("clamped.pfr"), "REMARQUE", buffer, 0, true),
            std::vector<std::string>{"texte"});
  EXPECT_EQ(CountTableRecords(File("nocolumns.fdb")), 0);
}

}  // namespace
}  // namespace vorn::core
