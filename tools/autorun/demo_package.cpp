#include "autorun/demo_package.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/pagefile.h"
#include "core/sessionfile.h"
#include "core/tables.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "portable/archive.h"
#include "support/metafile_writer.h"
#include "support/table_builder.h"

namespace vorn::autorun {

const std::array<const char*, kDemoPageCount> kDemoPageTitles = {
    "Welcome",
    "Continuous scales",
    "Category scales",
    "Tick boxes",
    "Discrimination tests",
    "Round robin",
    "Ranking",
    "Check all that apply: a list",
    "Check all that apply: a table",
    "Check all that apply: a tree",
    "Attribute intensity",
    "Profile",
    "Time-intensity",
    "Timed items",
    "Napping",
    "Yes or no",
    "Typed answers",
    "Pictures and formatted text",
    "Thank you",
};

const std::array<Panelist, 3> kPanelists = {{
    {"1", "J01", "Zoë Müller-Lüdenscheidt"},
    {"2", "J02", "Олег Петров"},
    {"3", "J03", "Νίκος Παπαδάκης"},
}};

namespace {

using core::PageArray;

// The package ships the panel table: it identifies its panelists, or more than one
// panelist shares its session.
bool HasPanel(const PanelOptions& panel) {
  return panel.identification != Identification::kNone || panel.panelists > 1;
}

// Where the package was made: the names its session file and page table store.
constexpr const char* kMadeIn = "C:\\Vorn\\Sessions\\Demo\\";

// The grid row of the navigation buttons: double height, they end on row 25.
constexpr int kNavigationRow = 24;

// The products: their numbers and the three-digit codes of the design tables.
constexpr const char* kCodes[] = {"", "147", "316", "582", "903"};
// The order in which the panelist of each row of the product design is served the four
// products: the showcase's design holds the first two rows, a panel of three all three.
constexpr int kOrder[3][4] = {{3, 1, 4, 2}, {2, 4, 1, 3}, {4, 3, 2, 1}};

std::vector<uint8_t> Bytes(std::string_view text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

std::string Page(int p) {
  return "P" + std::to_string(p);
}

// Entry k (1-based) of an element's three 250-byte tables: column, row and page.
template <typename View>
void SetEntry(View v, int k, int column, int row, int page = 0) {
  v.SetEntryColumn(k, uint8_t(column));
  v.SetEntryRow(k, uint8_t(row));
  v.SetEntryPage(k, uint8_t(page));
}

// Everything the package holds besides the session file, gathered page by page.
class Showcase {
 public:
  explicit Showcase(int panelists = 1) : panelists_(panelists) {}
  // The panelists whose rows the product design holds (two at least).
  int DesignRows() const { return std::max(panelists_, 2); }
  int Panelists() const { return panelists_; }

  // The page table's record: a page-table text for each name.
  void Names(const std::string& name, const std::string& text) {
    page_table_.emplace_back(name, text);
  }
  // A table of the session folder, named in the page table by its made-in path (written
  // once however many pages name it).
  std::string Table(const std::string& file, std::vector<uint8_t> bytes) {
    if (std::none_of(files_.begin(), files_.end(),
                     [&](const auto& f) { return f.first == file; })) {
      files_.emplace_back(file, std::move(bytes));
    }
    return kMadeIn + file;
  }
  // A results column.
  void Result(const std::string& name, int width = 10) { results_.emplace_back(name, width); }
  // Page `page` records the panelist's time on it (its results column "Pn_TR").
  void TimeOnPage(int page) {
    timed_pages_.push_back(page);
    Result(Page(page) + "_TR", 5);
  }

  const std::vector<std::pair<std::string, std::string>>& PageTable() const { return page_table_; }
  const std::vector<std::pair<std::string, int>>& Results() const { return results_; }
  std::vector<std::pair<std::string, std::vector<uint8_t>>>& Files() { return files_; }
  const std::vector<int>& TimedPages() const { return timed_pages_; }

 private:
  std::vector<std::pair<std::string, std::string>> page_table_;
  std::vector<std::pair<std::string, int>> results_;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files_;
  std::vector<int> timed_pages_;
  int panelists_;
};

// The RTF of a text block: Arial, the colours navy (cf1) and dark red (cf2).
std::string RtfText(std::string_view body) {
  return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}"
         "{\\colortbl;\\red0\\green0\\blue128;\\red160\\green0\\blue0;}\\f0 " +
         std::string(body) + "}";
}

// One page record being written: its number and the showcase it adds names to.
class PageWriter {
 public:
  PageWriter(Showcase& showcase, int number, std::string_view title)
      : showcase_(showcase), number_(number), title_(title) {
    page_.SetSignature();
  }

  core::pagerec& Record() { return page_; }
  int Number() const { return number_; }
  Showcase& Package() { return showcase_; }
  std::string Name(const char* family, int element) const {
    return Page(number_) + family + std::to_string(element);
  }

  // Formatted text (RTF `body`) over `columns` columns from `column` and `rows` grid rows
  // from `top`, on a transparent label (margins of 10 pixels inside).
  PageWriter& Rtf(int column, int top, int columns, int rows, std::string_view body) {
    core::q_rtf& rtf = page_.RtfObjects.emplace_back();
    rtf.SetText(RtfText(body));
    core::RtfAttributesView a = rtf.Attributes();
    a.SetWidth(uint8_t(columns));
    a.SetHeight(uint8_t(rows));
    a.SetTransparent(1);
    a.SetEntryColumn(1, uint8_t(column));
    a.SetEntryRow(1, uint8_t(top + 1));
    return *this;
  }
  // The page's title and its instructions (one paragraph each) at the top of the page.
  PageWriter& Intro(std::initializer_list<std::string_view> paragraphs, int rows = 5, int top = 1) {
    std::string body = "\\fs36\\cf1\\b " + title_ + "\\b0\\cf0\\par\\fs8\\par\\fs26 ";
    // A small empty line between two paragraphs.
    for (std::string_view p : paragraphs) {
      if (&p != paragraphs.begin()) body += "\\fs10\\par\\fs26 ";
      body += std::string(p) + "\\par ";
    }
    return Rtf(3, top, 76, rows, body);
  }
  // The page's title with a one-line instruction beside it, above a section that starts
  // on the fourth row (the napping sheet's band): both fit in rows 0 to 2 at any window
  // height from 600 pixels up, where a second line would run into the section's frame.
  PageWriter& Heading(std::string_view instruction) {
    return Rtf(
        3, 0, 76, 3,
        "\\fs36\\cf1\\b " + title_ + "\\b0\\cf0\\fs26    " + std::string(instruction) + "\\par ");
  }
  // A short text on grid row `row`: bold for a question, right-aligned to end at the
  // last of its columns when asked.
  PageWriter& Label(int column, int row, int columns, std::string_view text, bool bold = false,
                    bool right = false) {
    std::string body = std::string(right ? "\\qr" : "\\ql") + "\\fs24" + (bold ? "\\b " : " ") +
                       std::string(text) + (bold ? "\\b0" : "");
    return Rtf(column, row, columns, 2, body);
  }
  // A painted number or code centred on a grid column, on grid row `row`.
  PageWriter& Mark(int column, int row, std::string_view text) {
    const int n = Add(PageArray::TextItems);
    core::TextItemView t = page_.TextItems(n);
    t.SetGridColumn(uint8_t(column));
    t.SetGridRow(uint8_t(row + 2));
    t.SetTextSize(16);
    t.SetStyle(1);
    t.SetFontName("Arial");
    t.SetText(text);
    return *this;
  }

  // A symbol label on grid row `row`: a tick box (kind 0, its caption from the page
  // table), or the previous-page (1) and next-page (2) buttons.
  PageWriter& Symbol(int kind, int column, int row, std::string_view caption = {}) {
    const int n = Add(PageArray::StringLabels);
    core::StringLabelView s = page_.StringLabels(n);
    s.SetLabelKind(uint8_t(kind));
    SetEntry(s, 1, column, row + 2);
    if (kind == 0) showcase_.Names(Name("_SS_", n), std::string(caption));
    return *this;
  }

  // The navigation buttons every page ends with.
  void Navigation() {
    if (number_ > 1) Symbol(1, 3, kNavigationRow);
    Symbol(2, 66, kNavigationRow);
  }

  // Adds one element to a counted array; its number.
  int Add(PageArray array) {
    const int n = page_.Count(array) + 1;
    page_.SetCount(array, n);
    return n;
  }

 private:
  Showcase& showcase_;
  int number_;
  std::string title_;
  core::pagerec page_;
};

// A design table: for each panelist position one record of codes C1.. and product
// numbers R1.. (the products in `order`, or the same list for both positions).
std::vector<uint8_t> DesignTable(const std::vector<std::vector<int>>& products,
                                 const std::vector<std::vector<std::string>>& codes) {
  testkit::TableBuilder t;
  const size_t n = products[0].size();
  for (size_t k = 1; k <= n; ++k) t.Column("C" + std::to_string(k), 'C', 3);
  for (size_t k = 1; k <= n; ++k) t.Column("R" + std::to_string(k), 'C', 3);
  for (size_t row = 0; row < products.size(); ++row) {
    std::vector<std::string> values = codes[row];
    for (int p : products[row]) values.push_back(std::to_string(p));
    t.Row(values);
  }
  return t.Bytes();
}

// The four products in the order each row of the design is served them, with their
// codes.
std::vector<uint8_t> ProductDesign(int rows) {
  std::vector<std::vector<int>> products;
  std::vector<std::vector<std::string>> codes;
  for (const auto& order : std::span(kOrder).first(size_t(rows))) {
    products.emplace_back(std::begin(order), std::end(order));
    codes.emplace_back();
    for (int p : order) codes.back().push_back(kCodes[p]);
  }
  return DesignTable(products, codes);
}

// An attribute table: one record per attribute, the columns named.
std::vector<uint8_t> AttributeTable(const std::vector<std::string>& columns,
                                    const std::vector<std::vector<std::string>>& rows) {
  testkit::TableBuilder t;
  for (const std::string& c : columns) t.Column(c, c == "TEXTE" ? 'U' : 'C', 40);
  for (const auto& r : rows) t.Row(r);
  return t.Bytes();
}

// ---------------------------------------------------------------------------------
// The pages

void Welcome(PageWriter& w) {
  w.Intro({"This session shows every kind of question the terminal can ask, one page each. "
           "Answer as you like: nothing is at stake.",
           "Tap the controls with your finger or click them with the mouse. Where a question "
           "must be answered, the page does not go on until it is.",
           "\\b Next page\\b0  (bottom right) goes on, \\b Previous page\\b0  (bottom left) "
           "goes back.",
           "The demonstration serves four samples: 147, 316, 582 and 903."},
          14);
  w.Navigation();
}

// A scale item on grid row `row`: `kind` 1, 3 (continuous), 5, 10 (discrete) or 31,
// 40 (vertical); required.
core::ScaleItemView ScaleItem(PageWriter& w, int column, int row, int length, int kind, int low,
                              int high, int categories = 0) {
  const int n = w.Add(PageArray::ScaleItems);
  core::ScaleItemView s = w.Record().ScaleItems(n);
  s.SetGridColumn(uint8_t(column));
  s.SetGridRow(uint8_t(row + 2));
  s.SetLength(uint8_t(length));
  s.SetRequired('O');
  s.SetScaleKind(uint8_t(kind));
  s.SetLowerLimit(int16_t(low));
  s.SetUpperLimit(int16_t(high));
  if (categories > 0) {
    s.SetDiscrete(1);
    s.SetCategoryCount(int16_t(categories));
  }
  w.Package().Result(w.Name("_EC_", n));
  return s;
}

void ContinuousScales(PageWriter& w) {
  w.Package().TimeOnPage(w.Number());
  w.Intro({"Tap the line where the intensity of the sample lies; drag to move the mark."});
  w.Label(3, 7, 10, "Sweetness", true);
  core::ScaleItemView sweet = ScaleItem(w, 14, 8, 44, 1, 0, 10);
  sweet.SetOption3(9);  // a long tick at every whole number, the numbers under them
  sweet.SetLimitsSent(1);
  w.Label(13, 9, 12, "not sweet").Label(46, 9, 12, "very sweet", false, true);
  w.Label(3, 13, 10, "Saltiness", true);
  ScaleItem(w, 14, 14, 44, 3, 0, 100).SetScaleStep(10);  // anchors 10 % in from each end
  w.Label(16, 15, 12, "weak").Label(44, 15, 12, "strong", false, true);
  w.Label(60, 6, 18, "Bitterness", true);
  ScaleItem(w, 66, 8, 14, 31, 0, 10);
  w.Label(68, 8, 12, "very bitter").Label(68, 20, 12, "not bitter");
  w.Navigation();
}

void CategoryScales(PageWriter& w) {
  w.Intro({"Tap the box that fits best. Tap another box to change your answer."});
  w.Label(3, 6, 60, "How much do you like this sample?", true);
  ScaleItem(w, 5, 8, 72, 5, 1, 9, 9);
  for (int k = 0; k < 9; ++k) w.Mark(8 * k + 8, 9, std::to_string(k + 1));
  w.Label(4, 10, 20, "dislike extremely").Label(57, 10, 20, "like extremely", false, true);
  w.Label(3, 13, 40, "How crunchy is it?", true);
  // Five boxes, six columns apart: a row of five columns, then one box a category.
  ScaleItem(w, 8, 15, 5, 10, 1, 5, 5).SetRepeat(5);
  w.Label(6, 16, 12, "not at all").Label(23, 16, 13, "very crunchy", false, true);
  w.Label(50, 13, 28, "How dark is it?", true);
  ScaleItem(w, 52, 15, 7, 40, 1, 4, 4).SetRepeat(1);
  const char* shades[] = {"pale", "light", "medium", "dark"};
  // Each shade's word on its box's row, where a tap on it chooses the box, a small empty
  // line above it bringing it level with the box's middle.
  for (int k = 0; k < 4; ++k) {
    w.Rtf(54, 14 + 2 * k, 12, 2, "\\fs14\\par\\ql\\fs24 " + std::string(shades[k]));
  }
  w.Navigation();
}

void TickBoxes(PageWriter& w) {
  w.Intro({"Which of these did you notice? Tick all that apply."});
  const char* words[] = {"Fruity", "Nutty", "Floral", "Spicy", "Earthy", "Smoky"};
  for (int i = 0; i < 6; ++i) {
    w.Symbol(0, i % 2 == 0 ? 12 : 42, 8 + 3 * (i / 2), words[i]);
    w.Package().Result(w.Name("_SS_", i + 1));
  }
  w.Navigation();
}

// A test of the samples of `table` on grid row `row`: `form` below 30 chooses that many
// samples, 31 asks same or different; `kind` names the test's design-table family.
void Test(PageWriter& w, int row, int samples, int form, int kind, const char* family,
          const std::string& table) {
  const int n = w.Add(PageArray::TestItems);
  core::TestItemView t = w.Record().TestItems(n);
  t.SetGridRow(uint8_t(row + 2));
  t.SetAnswerMode(1);
  t.SetSampleCount(uint8_t(samples));
  t.SetTestForm(uint8_t(form));
  t.SetRequired('O');
  t.SetTestKind(uint8_t(kind));
  w.Package().Names(w.Name(family, n), table);
  w.Package().Result(w.Name(family, n));
}

void DiscriminationTests(PageWriter& w) {
  Showcase& s = w.Package();
  w.Intro({"Taste the samples from left to right."});
  w.Label(3, 6, 76, "Triangle test: two of these samples are alike. Tick the odd one.", true);
  Test(w, 8, 3, 1, 2, "_TR_",
       s.Table("DEMO_TR.FCO", DesignTable({{2, 1, 1}, {1, 2, 1}},
                                          {{"491", "208", "735"}, {"386", "652", "119"}})));
  w.Label(3, 11, 76, "Paired comparison: tick the sweeter sample.", true);
  Test(w, 13, 2, 1, 1, "_PA_",
       s.Table("DEMO_PA.FCO", DesignTable({{1, 2}, {2, 1}}, {{"264", "853"}, {"853", "264"}})));
  w.Label(3, 16, 76, "Are these two samples the same or different?", true);
  Test(w, 18, 2, 31, 8, "_SD_",
       s.Table("DEMO_SD.FCO", DesignTable({{1, 2}, {1, 1}}, {{"517", "380"}, {"517", "924"}})));
  w.Navigation();
}

void RoundRobin(PageWriter& w) {
  w.Intro({"Each pair stands in a column: tick the sample you prefer in every pair."});
  w.Record().SetCount(PageArray::RoundRobinItem, 1);
  core::RoundRobinItemView r = w.Record().RoundRobinItem();
  r.SetGridRow(10);
  r.SetSampleCount(4);
  r.SetRequired('O');
  // The six pairs of the four products, each pair's codes one after the other.
  std::vector<int> products;
  std::vector<std::string> codes;
  for (int a = 1; a <= 4; ++a) {
    for (int b = a + 1; b <= 4; ++b) {
      for (int p : {a, b}) {
        products.push_back(p);
        codes.push_back(kCodes[p]);
      }
      w.Package().Result(Page(w.Number()) + "_P" + std::to_string(a) + "_P" + std::to_string(b) +
                         "_1");
    }
  }
  w.Package().Names(
      w.Name("_CM_", 1),
      w.Package().Table("DEMO_RR.FCO", DesignTable({products, products}, {codes, codes})));
  w.Navigation();
}

void Ranking(PageWriter& w) {
  w.Intro(
      {"Drag each sample onto its rank, from the sweetest (1) to the least sweet (4). "
       "You can also tap a sample and type its rank."});
  const int n = w.Add(PageArray::RankItems);
  core::RankItemView r = w.Record().RankItems(n);
  r.SetGridRow(18);  // the samples not yet ranked stack up above the ranks
  r.SetProductCount(4);
  r.SetRequired('O');
  w.Package().Names(w.Name("_CL_", n), kMadeIn + std::string("DEMO.FCO"));
  for (int p = 1; p <= 4; ++p)
    w.Package().Result(Page(w.Number()) + "_CL" + std::to_string(p) + "_1");
  w.Navigation();
}

// A check-all-that-apply block of the page: one screen on row `row`.
core::CataBlockView CataBlock(PageWriter& w, int row) {
  const int n = w.Add(PageArray::CataBlocks);
  core::CataBlockView b = w.Record().CataBlocks(n);
  b.SetEntryColumn(1, uint8_t(row));  // the screen's row
  b.SetEntryPage(1, 1);               // and its page
  b.SetRowLayout('N');                // no product-code header
  return b;
}

void CataList(PageWriter& w) {
  w.Intro({"Tick every word that describes the sample (at least one)."});
  const std::vector<std::string> words = {"Sweet",  "Sour",   "Bitter",  "Salty",
                                          "Fruity", "Creamy", "Crunchy", "Smooth"};
  core::CataBlockView b = CataBlock(w, 10);
  b.SetAnswerSlots(uint8_t(words.size()));
  b.SetOption1(1);  // at least one ticked
  b.SetAttributeCount(int16_t(words.size()));
  b.SetColumnCount(2);
  b.SetRowSpacing(1);  // an empty row between two lines
  std::vector<std::vector<std::string>> rows;
  for (const auto& word : words) rows.push_back({word});
  w.Package().Names(w.Name("_AT_", 1),
                    w.Package().Table("DEMO_CL.FMA", AttributeTable({"TEXTE"}, rows)));
  for (size_t o = 1; o <= words.size(); ++o) {
    w.Package().Result(Page(w.Number()) + "_AT" + std::to_string(o) + "_1");
  }
  w.Package().Result(w.Name("_AT_", 1), 30);
  w.Navigation();
}

void CataTable(PageWriter& w) {
  w.Intro({"When do you notice each taste? Tick every cell that applies."});
  core::CataBlockView b = CataBlock(w, 10);
  b.SetMode(2);
  b.SetRowCount(2);
  b.SetColumnCount(4);
  b.SetAnswerSlots(2);  // both moments may be ticked for a taste
  b.SetRowSpacing(1);
  w.Package().Names(
      w.Name("_AT_", 1),
      w.Package().Table("DEMO_CTR.FMA",
                        AttributeTable({"TEXTE"}, {{"At first sip"}, {"In the aftertaste"}})));
  w.Package().Names(
      w.Name("_ATQ_", 1),
      w.Package().Table("DEMO_CTC.FMA",
                        AttributeTable({"TEXTE"}, {{"Sweet"}, {"Sour"}, {"Bitter"}, {"Fruity"}})));
  for (int a = 1; a <= 4; ++a) {
    w.Package().Result(Page(w.Number()) + "_AM_" + std::to_string(a) + "_1");
  }
  w.Navigation();
}

// Attributes of a hierarchy: a name and its path (levels separated by commas).
const std::vector<std::vector<std::string>> kAromaTree = {
    {"Lemon", "Fruity,Citrus"}, {"Orange", "Fruity,Citrus"}, {"Apple", "Fruity,Orchard"},
    {"Pear", "Fruity,Orchard"}, {"Rose", "Floral"},          {"Violet", "Floral"},
    {"Pepper", "Spicy"},        {"Clove", "Spicy"},
};

void CataTree(PageWriter& w) {
  w.Intro({"Open the branches (+) and tick every aroma you notice (at least one)."});
  core::CataBlockView b = CataBlock(w, 10);
  b.SetAnswerSlots(uint8_t(kAromaTree.size()));
  b.SetOption1(1);
  b.SetAttributeCount(int16_t(kAromaTree.size()));
  b.SetClasses(1);
  b.SetAsCheckTree(1);
  w.Package().Names(w.Name("_AT_", 1),
                    w.Package().Table("DEMO_TREE.FMA",
                                      AttributeTable({"TEXTE", "CLASSE", "COULEUR"}, kAromaTree)));
  for (size_t o = 1; o <= kAromaTree.size(); ++o) {
    w.Package().Result(Page(w.Number()) + "_AT" + std::to_string(o) + "_1");
  }
  w.Package().Result(w.Name("_AT_", 1), 30);
  w.Navigation();
}

// The page's scale block: one block of `products` products and one group of
// `attributes` attributes on row `row`, rated on scales of `type` from 0 to 10 and
// `width` columns.
core::ScaleBlockView ScaleBlock(PageWriter& w, int products, int attributes, int row, int type,
                                int width) {
  w.Record().SetCount(PageArray::ScaleBlock, 1);
  core::ScaleBlockView b = w.Record().ScaleBlock();
  b.SetProductCount(uint8_t(products));
  b.SetAttributeCount(uint8_t(attributes));
  b.SetRowTable(1, uint8_t(products));       // block 1: its products
  b.SetColumnTable(1, uint8_t(attributes));  // group 1: its attributes
  b.SetCell(1, uint8_t(row));
  b.SetSecondCell(1, 1);  // the cell's page
  b.SetScaleType(uint8_t(type));
  b.SetScaleWidth(uint8_t(width));
  b.SetLowerLimit(0);
  b.SetUpperLimit(10);
  return b;
}

// The results columns of a scale block's answers: family "_P" (rated) or "_T"
// (recorded), the first `products` products served to the panelist of any row of the
// product design (in the order of the first row's, then those others are served), then
// the attribute. Every row counts, not only the package's panelists: a web service may
// give a one-panelist package any row as its order.
void AnswerColumns(PageWriter& w, const char* family, int products, int attributes) {
  std::vector<int> served;
  for (int row = 0; row < w.Package().DesignRows(); ++row) {
    for (int k = 0; k < products; ++k) {
      if (std::find(served.begin(), served.end(), kOrder[row][k]) == served.end()) {
        served.push_back(kOrder[row][k]);
      }
    }
  }
  for (int product : served) {
    for (int a = 1; a <= attributes; ++a) {
      w.Package().Result(
          Page(w.Number()) + family + std::to_string(product) + "_A" + std::to_string(a),
          family[1] == 'T' ? 14 : 10);
    }
  }
}

// The products of the page's scale block: codes and numbers from the product design.
void ScaleBlockProducts(PageWriter& w, const char* family) {
  w.Package().Names(w.Name(family, 1), kMadeIn + std::string("DEMO.FCO"));
}

void Intensity(PageWriter& w) {
  w.Intro(
      {"Open the branches and tick each aroma you notice: a scale opens for its "
       "intensity."});
  core::ScaleBlockView b = ScaleBlock(w, 1, int(kAromaTree.size()), 10, 1, 30);
  b.SetBlockKind(11);
  b.SetMaxCheck(uint8_t(kAromaTree.size()));  // how many may be ticked
  b.SetIntensityAsTree(1);
  ScaleBlockProducts(w, "_MP_");
  w.Package().Names(w.Name("_MA_", 1),
                    w.Package().Table("DEMO_INT.FMA",
                                      AttributeTable({"TEXTE", "CLASSE", "COULEUR"}, kAromaTree)));
  AnswerColumns(w, "_P", 1, int(kAromaTree.size()));
  w.Navigation();
}

void Profile(PageWriter& w) {
  w.Intro(
      {"Rate each attribute of the sample whose code is pressed on the right; then tap "
       "the other code and rate that sample."});
  core::ScaleBlockView b = ScaleBlock(w, 2, 3, 11, 1, 40);
  b.SetSpacing(2);
  b.SetLayoutStyle('A');
  b.SetRequired('O');
  ScaleBlockProducts(w, "_MP_");
  // The group's title goes with its first attribute.
  w.Package().Names(w.Name("_MA_", 1),
                    w.Package().Table("DEMO_PRO.FMA",
                                      AttributeTable({"TEXTE", "GRADUATION"},
                                                     {{"Sweet", "Taste"}, {"Sour"}, {"Bitter"}})));
  w.Label(32, 7, 10, "none").Label(62, 7, 12, "strong", false, true);
  AnswerColumns(w, "_P", 2, 3);
  w.Navigation();
}

void TimeIntensity(PageWriter& w) {
  w.Intro(
      {"Put the sample in your mouth and tap the line: from then on keep the mark on the "
       "sweetness you feel, until the clock shows 00:00."});
  ScaleBlock(w, 1, 1, 12, 51, 50);
  core::TimeIntensityBlockView t = w.Record().TimeIntensityBlock();
  t.SetSamplingInterval(500);
  t.SetDefaultDuration(10);  // the first move of the mark starts the recording
  ScaleBlockProducts(w, "_TMP_");
  w.Package().Names(w.Name("_TMA_", 1),
                    w.Package().Table("DEMO_TI.FMA", AttributeTable({"TEXTE"}, {{"Sweetness"}})));
  w.Label(15, 12, 12, "none").Label(54, 12, 12, "very sweet", false, true);
  AnswerColumns(w, "_T", 1, 1);
  w.Navigation();
}

void TimedItems(PageWriter& w) {
  w.Intro(
      {"Tap the line and move the mark as the taste changes, while the clock counts "
       "down."});
  const int n = w.Add(PageArray::TimedItems);
  core::TimedItemView t = w.Record().TimedItems(n);
  t.SetGridColumn(14);
  t.SetGridRow(9);  // a timed scale is not moved up
  t.SetLength(44);
  t.SetScaleKind(1);
  t.SetLowValue(0);
  t.SetHighValue(10);
  t.SetDuration(4);
  t.SetSamplingInterval(1000);
  t.SetStagedStart(1, 0);
  t.SetStagedText(1, "Go!");
  t.SetStagedStart(2, 2);
  t.SetStagedText(2, "Keep going");
  for (int o = 1; o <= 5; ++o) {
    w.Package().Result(Page(w.Number()) + "_TI" + std::to_string(o) + "_1");
  }
  w.Label(13, 10, 12, "weak").Label(46, 10, 12, "strong", false, true);
  // A chronometer counts the time on the page; a minimum display time keeps the page
  // for ten seconds, its clock counting down and the next-page button held back.
  w.Record().SetCount(PageArray::ChronoItem, 1);
  core::ChronoItemView chrono = w.Record().ChronoItem();
  chrono.SetMode(1);  // from the moment the page is shown
  SetEntry(chrono, 1, 60, 17);
  w.Label(30, 14, 28, "Time on this page:", true, true);
  const int d = w.Add(PageArray::DelayItems);
  core::DelayItemView delay = w.Record().DelayItems(d);
  delay.SetDelay(10);
  SetEntry(delay, 1, 60, 21);
  delay.SetOption4(1);
  w.Label(30, 18, 28, "This page stays for:", true, true);
  w.Navigation();
}

void Napping(PageWriter& w) {
  w.Heading("Drag the samples onto the sheet: alike ones close together.");
  core::ScaleBlockView b = ScaleBlock(w, 4, 2, 8, 1, 0);
  b.SetBlockKind(10);
  b.SetRequired('N');
  b.SetAttributeRange(1);  // graduated axes: their ends shown, sent back with the answers
  b.SetMarksAllowed(1);    // the panelist may write marks on the sheet
  for (int axis = 1; axis <= 2; ++axis) {
    b.SetAxisLow(axis, 0);  // the axis from 0 to 100
    b.SetAxisHigh(axis, 100);
  }
  ScaleBlockProducts(w, "_MP_");
  AnswerColumns(w, "_P", 4, 2);
  for (int a = 1; a <= 2; ++a) {
    for (const char* column : {"_XM", "_XL", "_XH"}) {
      w.Package().Result(Page(w.Number()) + column + std::to_string(a));
    }
  }
  w.Navigation();
}

void YesNo(PageWriter& w) {
  w.Intro({"Tick yes or no."});
  const char* questions[] = {"Would you buy this product?", "Would you recommend it to a friend?"};
  for (int i = 0; i < 2; ++i) {
    w.Label(3, 7 + 7 * i, 76, questions[i], true);
    const int n = w.Add(PageArray::YesNoItems);
    core::YesNoItemView y = w.Record().YesNoItems(n);
    y.SetGridRow(uint8_t(11 + 7 * i));  // the two boxes stand on the two rows above
    y.SetRequired('O');
    w.Package().Result(w.Name("_ON_", n));
  }
  w.Navigation();
}

// A typed answer on grid row `row`, from `column`: `width` characters on each of
// `lines` lines; at least `minimum` characters.
void TextInput(PageWriter& w, int column, int row, int width, int lines, bool numeric,
               int minimum) {
  const int n = w.Add(PageArray::CodeItems);
  core::CodeItemView c = w.Record().CodeItems(n);
  c.SetSizeFactor(uint8_t(width));
  c.SetAnswerLength(uint8_t(lines));
  c.SetNumeric(numeric ? 1 : 0);
  c.SetMinLength(uint8_t(minimum));
  SetEntry(c, 1, column + 1, row + 2);
  w.Package().Result(w.Name("_TE_", n), 40);
}

void TypedAnswers(PageWriter& w) {
  w.Intro({"Type with the keyboard, or tap K for a keyboard on the screen."});
  w.Label(3, 6, 76, "Describe the sample in a few words:", true);
  TextInput(w, 4, 8, 30, 1, false, 1);
  w.Label(3, 11, 76, "Anything else? (optional)", true);
  TextInput(w, 4, 13, 50, 3, false, 0);
  w.Label(3, 18, 76, "How many grams of this would you eat? (a number)", true);
  TextInput(w, 4, 20, 6, 1, true, 1);
  w.Navigation();
}

// A picture of four cups on a tray, as a 24-bit BMP.
std::vector<uint8_t> TrayPicture() {
  constexpr int kWidth = 240, kHeight = 150;
  const int row_bytes = (kWidth * 3 + 3) / 4 * 4;
  ByteWriter out;
  out.Raw("BM");
  out.U32(uint32_t(54 + row_bytes * kHeight));
  out.U32(0);
  out.U32(54);
  out.U32(40);
  out.I32(kWidth);
  out.I32(kHeight);
  out.U16(1);
  out.U16(24);
  out.U32(0);
  out.U32(uint32_t(row_bytes * kHeight));
  out.I32(2835);
  out.I32(2835);
  out.U32(0);
  out.U32(0);
  // Blue, green, red of the four drinks.
  const uint8_t drinks[4][3] = {{40, 170, 240}, {60, 60, 200}, {70, 160, 90}, {150, 90, 60}};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t pixel[3] = {200, 225, 240};  // the tray
      if (y < 12 || y >= kHeight - 12 || x < 12 || x >= kWidth - 12) {
        pixel[0] = 60, pixel[1] = 90, pixel[2] = 130;  // its rim
      }
      for (int cup = 0; cup < 4; ++cup) {
        const int cx = 42 + cup * 52, cy = 75;
        const int dx = x - cx, dy = y - cy;
        const int d2 = dx * dx + dy * dy;
        if (d2 <= 22 * 22) {
          pixel[0] = pixel[1] = pixel[2] = 250;  // the cup
          if (d2 <= 17 * 17) {
            for (int c = 0; c < 3; ++c) pixel[c] = drinks[cup][c];
          }
        }
      }
      out.Raw(pixel, 3);
    }
    for (int pad = kWidth * 3; pad < row_bytes; ++pad) {
      out.U8(0);
    }
  }
  return out.Bytes();
}

// A bar chart of the sugar in the four drinks, as a Windows metafile (charts pasted from
// office programs come as metafiles): a bar for each sample on an axis, its code under
// it.
testkit::MetafileWriter SugarChart() {
  constexpr int kBase = 74;
  const testkit::MetaColor drinks[4] = {
      {250, 190, 20},
      {210, 40, 90},
      {kDemoChartColor[0], kDemoChartColor[1], kDemoChartColor[2]},
      {90, 70, 200}};
  const int grams[4] = {60, 55, 48, 4};
  const char* codes[4] = {"147", "316", "582", "903"};
  testkit::MetafileWriter chart(testkit::MetafileWriter::kWindows, 240, 96);
  chart.NoPen();
  for (int i = 0; i < 4; ++i) {
    const int left = 24 + 56 * i;
    chart.Brush(drinks[i]).Rectangle(left, kBase - grams[i], left + 36, kBase);
    chart.Text(left + 4, kBase + 4, 16, "Arial", {40, 40, 40}, codes[i]);
  }
  return chart.Pen({40, 40, 40}, 2).Line(12, kBase, 232, kBase);
}

void Pictures(PageWriter& w) {
  w.Intro({"A page can show pictures, films, sounds and formatted text."});
  const int m = w.Add(PageArray::MediaItems);
  core::MediaItemView media = w.Record().MediaItems(m);
  media.SetOption1(24);  // width and height in cells
  media.SetOption2(7);
  SetEntry(media, 1, 4, 8);
  w.Package().Names(w.Name("_PIC_", m), w.Package().Table("TRAY.BMP", TrayPicture()));
  w.Package().Result(w.Name("_PI_", m));
  w.Rtf(34, 7, 44, 12,
        "\\fs30\\cf1\\b Today's samples\\b0\\cf0\\par\\fs24 Four drinks of the \\i same\\i0 "
        " recipe, each made with another sugar:\\par"
        "\\bullet  147: white sugar\\par\\bullet  316: cane sugar\\par"
        "\\bullet  582: honey\\par\\bullet  903: \\cf2\\b no sugar\\b0\\cf0  at all\\par"
        "\\fs20 Sugar in each, grams per litre:\\par " +
            SugarChart().RtfPicture("\\picwgoal3600\\pichgoal1440") + "\\par");
  w.Navigation();
}

void Thanks(PageWriter& w) {
  w.Intro({"That was the last page. Thank you for trying the terminal.",
           "\\b Next page\\b0  ends the session; the operator then sends the answers."});
  w.Navigation();
}

// A napping page whose last instruction stands on the sheet's first row: the band's
// frame runs through it at any window size.
void NappingWithATextOnTheSheet(PageWriter& w) {
  Napping(w);
  // Marks allowed: the band above the sheet holds the "New mark" button, and its frame
  // runs through the text.
  w.Record().ScaleBlock().SetMarksAllowed(1);
  w.Label(3, 3, 76, "Put the samples that seem alike close together.");
}

// The panel's names, of which the panelist taps his own.
void NameList(PageWriter& w) {
  w.Intro({"Tap your name, then \\b Next page\\b0 ."}, 4);
  w.Add(PageArray::CataAttributes);
  core::CataAttributesView list = w.Record().CataAttributes();
  list.SetGridRow(9);  // the names from row 7, two a row
  list.SetChoiceCount(uint8_t(kPanelists.size()));
  list.SetAttributeCount(1);
  list.SetColumnSize(1, uint8_t(kPanelists.size()));
  list.SetFirstScreen(1);
}

// The first identification page: the names. Its previous-page button shows the names
// afresh (the identification script's first line goes back to itself), as the session
// sends a list of names every time.
void WhoAreYou(PageWriter& w) {
  NameList(w);
  w.Symbol(1, 3, kNavigationRow);
  w.Navigation();
}

// The second: the text that proves it.
void Password(PageWriter& w) {
  w.Intro({"Type your panel password (any letter case), then \\b Next page\\b0 ."}, 4);
  w.Label(3, 7, 40, "Password:", true);
  TextInput(w, 4, 9, 12, 1, false, 1);
  w.Symbol(2, 66, kNavigationRow);
}

// The identification pages with the way back on the password's page instead: the names
// with the next-page button only, then the password with a previous-page button that
// shows the names again.
void WhoAreYouOnward(PageWriter& w) {
  NameList(w);
  w.Navigation();
}
void PasswordOrBack(PageWriter& w) {
  Password(w);
  w.Symbol(1, 3, kNavigationRow);
}

using PageMaker = void (*)(PageWriter&);
constexpr PageMaker kMakers[kDemoPageCount] = {
    Welcome,    ContinuousScales, CategoryScales, TickBoxes,  DiscriminationTests,
    RoundRobin, Ranking,          CataList,       CataTable,  CataTree,
    Intensity,  Profile,          TimeIntensity,  TimedItems, Napping,
    YesNo,      TypedAnswers,     Pictures,       Thanks,
};

struct PageSpec {
  const char* title;
  PageMaker make;
};

std::vector<uint8_t> PageBytes(core::pagerec& page) {
  ByteWriter out;
  core::WritePageFile(out, page);
  return out.Bytes();
}

std::string PageFileName(int p) {
  return "P" + std::to_string(p) + ".PAG";
}

// The stored names of the identification's files.
constexpr const char* kPanelTable = "PANEL.FJD";
constexpr const char* kIdentSession = "IDENT.SEA";
constexpr const char* kIdentPages[] = {"ID1.PAG", "ID2.PAG"};

std::vector<uint8_t> SessionBytes(int page_count, const Showcase& showcase,
                                  const PanelOptions& panel) {
  core::searec s;
  core::SetNewSessionValues(s);
  for (int p = 1; p <= page_count; ++p) s.SetPageFiles(p, kMadeIn + PageFileName(p));
  s.SetJudgeCount(int16_t(
      panel.panelists == 1 && panel.identification == Identification::kNone ? 2 : panel.panelists));
  s.SetRepetitionCount(1);
  for (int p : showcase.TimedPages()) s.SetPageOptions(p, 'O');
  if (HasPanel(panel)) s.SetPanelTableName(std::string(kMadeIn) + kPanelTable);
  switch (panel.identification) {
    case Identification::kNone:
      break;
    case Identification::kPages:
      s.SetHasIdentificationPages(1);
      for (int i = 1; i <= 2; ++i) {
        s.SetIdentificationPages(i, std::string(kMadeIn) + kIdentPages[i - 1]);
      }
      break;
    case Identification::kSession:
      s.SetIdentificationSessionFile(std::string(kMadeIn) + kIdentSession);
      break;
  }
  ByteWriter out;
  core::WriteSessionFile(out, s);
  return out.Bytes();
}

// The identification session: the two identification pages, shown by its own script.
std::vector<uint8_t> IdentSessionBytes() {
  core::searec s;
  core::SetNewSessionValues(s);
  for (int i = 1; i <= 2; ++i) s.SetPageFiles(i, std::string(kMadeIn) + kIdentPages[i - 1]);
  ByteWriter out;
  core::WriteSessionFile(out, s);
  return out.Bytes();
}

// The panel table: number, code, the text a panelist types to identify himself (in any
// letter case), and the name the list shows.
std::vector<uint8_t> PanelTableBytes() {
  testkit::TableBuilder t;
  t.Column("NJ", 'C', 5).Column("CODE", 'C', 10).Column("MOTPASSE", 'C', 10);
  t.Column("UNICODENAME", 'U', 30);
  for (const Panelist& p : kPanelists) t.Row({p.number, p.code, "ABC", p.name});
  return t.Bytes();
}

std::vector<uint8_t> ResultsTableBytes(const Showcase& showcase) {
  testkit::TableBuilder t;
  t.Column("NS", 'C', 5)
      .Column("NR", 'C', 5)
      .Column("NO", 'C', 5)
      .Column("TERMINAL", 'C', 16)
      .Column("TERMNAME", 'C', 20)
      .Column("DATE", 'C', 10)  // the sixth column: a four-digit year
      .Column("HEURE", 'C', 8)
      .Column("CJ", 'C', 10)
      .Column("NJ", 'C', 10);
  for (const auto& [name, width] : showcase.Results()) t.Column(name, 'C', width);
  return t.Bytes();
}

constexpr int kPageTableWidth = 250;

std::vector<uint8_t> PageTableBytes(const Showcase& showcase) {
  testkit::TableBuilder t;
  std::vector<std::string> values;
  for (const auto& [name, text] : showcase.PageTable()) {
    t.Column(name, 'C', kPageTableWidth);
    values.push_back(text);
  }
  t.Row(values);
  return t.Bytes();
}

// The session's own settings: fonts a panelist reads at arm's length from a touch
// screen, black sample codes (the terminal's own are yellow), light push buttons,
// buttons twice as high, and typed answers as high as their 40-pixel "K" buttons.
constexpr const char* kSessionSettings =
    "[FONTS]\r\n"
    "CODES=Arial,12,0,fsbold\r\n"
    "ATTRIBUTES=Arial,13,0\r\n"
    "PROFILEATTRIBUTES=Arial,13,0,fsbold\r\n"
    "SYMBOLS=Arial,13,0\r\n"
    "YESNO=Arial,14,0,fsbold\r\n"
    "YESNOSURE=Arial,13,0\r\n"
    "GROUPS=Arial,14,8388608,fsbold\r\n"
    "TIMESSAGES=Arial,14,128,fsbold\r\n"
    "BUTTONS=Arial,13,0,fsbold\r\n"
    "TEXTINPUT=Arial,12,0\r\n"
    "GRADUATIONS=Arial,9,8388608\r\n"
    "[SCALES]\r\n"
    "BUTTONCOLOR=16443110\r\n"
    "[BUTTONS]\r\n"
    "DOUBLESIZE=1\r\n"
    "[TEXTINPUT]\r\n"
    "VSIZE=40\r\n";

std::string Script(int page_count) {
  std::string script;
  for (int p = 1; p <= page_count; ++p) {
    script += std::to_string(10 * p) + " PAGE(" + std::to_string(p) + ")\r\n";
  }
  return script;
}

// The package of `specs`, page p showing specs[p - 1], written to `package_path`; its
// script `script`, or one that shows the pages in order when that is empty; its panel
// and identification as `panel` says.
bool WritePackage(const std::string& package_path, const std::vector<PageSpec>& specs,
                  std::string* error, const std::string& script = {},
                  const PanelOptions& panel = {}) {
  if (panel.panelists < 1 || panel.panelists > int(kPanelists.size())) {
    if (error) *error = "a panel of 1 to " + std::to_string(kPanelists.size()) + " panelists";
    return false;
  }
  Showcase showcase(panel.panelists);
  const int count = int(specs.size());
  std::vector<std::vector<uint8_t>> pages;
  for (int p = 1; p <= count; ++p) {
    PageWriter w(showcase, p, specs[size_t(p - 1)].title);
    specs[size_t(p - 1)].make(w);
    pages.push_back(PageBytes(w.Record()));
  }
  showcase.Table("DEMO.FCO", ProductDesign(showcase.DesignRows()));
  if (showcase.PageTable().size() * (kPageTableWidth + 1) > size_t(core::kRecordBufferSize)) {
    if (error)
      *error = "the page table of " + std::to_string(count) + " pages passes a record's size";
    return false;
  }

  std::vector<portable::ArchiveMember> members;
  auto add = [&](const std::string& name, std::vector<uint8_t> data) {
    portable::ArchiveMember m;
    m.name = name;
    m.data = std::move(data);
    // A fixed date: the package is the same whatever day it is built.
    m.mtime = 1704103200;  // 2024-01-01 10:00 UTC
    members.push_back(std::move(m));
  };
  add(kDemoSessionFile, SessionBytes(count, showcase, panel));
  add("DEMO.ord", Bytes(script.empty() ? Script(count) : script));
  for (int p = 1; p <= count; ++p) add(PageFileName(p), std::move(pages[size_t(p - 1)]));
  add("DEMO.frs", ResultsTableBytes(showcase));
  add("DEMO.fpa", PageTableBytes(showcase));
  for (auto& [name, bytes] : showcase.Files()) add(name, std::move(bytes));
  if (HasPanel(panel)) add(kPanelTable, PanelTableBytes());
  if (panel.identification != Identification::kNone) {
    // The identification's pages answer into nothing of the session's.
    Showcase identification;
    const PageSpec specs_of_identification[] = {
        {"Who are you?", panel.back_from_password ? WhoAreYouOnward : WhoAreYou},
        {"Your password", panel.back_from_password ? PasswordOrBack : Password}};
    for (int i = 1; i <= 2; ++i) {
      PageWriter w(identification, i, specs_of_identification[i - 1].title);
      specs_of_identification[i - 1].make(w);
      add(kIdentPages[i - 1], PageBytes(w.Record()));
    }
    if (panel.identification == Identification::kSession) {
      add(kIdentSession, IdentSessionBytes());
      // As the script the terminal writes for these pages.
      add("IDENT.ord", Bytes(panel.back_from_password
                                 ? "10 PAGE(1)\r\n20 PAGE(2)\r\nIF PREVP=1 THEN GOTO 10\r\n"
                                 : "10 PAGE(1)\r\nIF PREVP=1 THEN GOTO 10\r\n20 PAGE(2)\r\n"));
    }
  }
  // One panelist, position 1, or the panel's positions from 1; repetition 1, block 1; the
  // session file; no destination; delivery beside the package.
  add("RORERIRI.INI", Bytes(kSessionSettings));
  add("param.dat", Bytes("1\r\n" + std::to_string(panel.panelists) +
                         "\r\n1\r\n1\r\n1\r\n1\r\nDEMO.SEA\r\n\r\n\r\n0\r\n"));

  std::vector<uint8_t> bytes;
  if (!portable::BuildZipArchive(members, bytes, error)) return false;
  return platform::WriteFileAtomic(package_path, bytes.data(), bytes.size(), error, 0644);
}

}  // namespace

bool WriteDemoPackage(const std::string& package_path, std::string* error,
                      const std::string& script, int rounds) {
  if (rounds < 1 || rounds * kDemoPageCount > core::searec::kPages) {
    if (error)
      *error = "a session holds at most " + std::to_string(core::searec::kPages) + " pages";
    return false;
  }
  std::vector<DemoPage> pages;
  for (int round = 0; round < rounds; ++round) {
    for (int p = 1; p <= kDemoPageCount; ++p) pages.push_back(DemoPage(p));
  }
  return WriteDemoPackageOf(package_path, pages, error, script);
}

bool WriteDemoPackageOf(const std::string& package_path, const std::vector<DemoPage>& pages,
                        std::string* error, const std::string& script, const PanelOptions& panel) {
  std::vector<PageSpec> specs;
  for (DemoPage p : pages) specs.push_back({kDemoPageTitles[size_t(p - 1)], kMakers[p - 1]});
  return WritePackage(package_path, specs, error, script, panel);
}

const std::vector<DemoPage> kPanelPackagePages = {kWelcomePage,       kContinuousPage, kTickBoxPage,
                                                  kTimeIntensityPage, kTextPage,       kThanksPage};

bool WritePanelPackage(const std::string& package_path, Identification identification,
                       std::string* error, bool back_from_password) {
  return WriteDemoPackageOf(package_path, kPanelPackagePages, error, {},
                            {identification, int(kPanelists.size()), back_from_password});
}

bool WriteCrossedTextPackage(const std::string& package_path, std::string* error) {
  return WritePackage(package_path,
                      {{kDemoPageTitles[kNappingPage - 1], NappingWithATextOnTheSheet}}, error);
}

}  // namespace vorn::autorun
