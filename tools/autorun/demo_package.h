#pragma once
// The demonstration package, made by our own writers: a showcase of every kind of answer
// a session can ask, one page each (see kDemoPages), each laid out inside the 81 x 27
// grid with a "Next page" button and, from the second page on, a "Previous page"
// button. Besides the pages it holds a numbered session script that shows them in order,
// an empty results table with a column for every answer, the page table and the tables
// it names (product designs, attributes, pairs, test codes), a picture, and param.dat
// for one panelist. The names stored in the session file and the page table are those
// of the computer that made the package ("C:\Vorn\Sessions\Demo\..."): unpacking
// relocates them.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vorn::autorun {

constexpr const char* kDemoSessionFile = "DEMO.SEA";

// The pages of the showcase, in the order the script shows them (page p is "Pp.PAG").
enum DemoPage {
  kWelcomePage = 1,
  kContinuousPage,
  kCategoryPage,
  kTickBoxPage,
  kTestsPage,
  kRoundRobinPage,
  kRankingPage,
  kCataListPage,
  kCataTablePage,
  kCataTreePage,
  kIntensityPage,
  kProfilePage,
  kTimeIntensityPage,
  kTimedPage,
  kNappingPage,
  kYesNoPage,
  kTextPage,
  kPicturePage,
  kThanksPage,
};
constexpr int kDemoPageCount = kThanksPage;

// Each page's title, as its first text line shows it.
extern const std::array<const char*, kDemoPageCount> kDemoPageTitles;
// The colour of a bar of the chart that the page of pictures shows in its rich text, a
// Windows metafile: red, green and blue, a colour nothing else on the page has.
constexpr uint8_t kDemoChartColor[3] = {40, 170, 150};

// Writes the package (a zip archive) to `package_path`, atomically. False, with
// `error`, when it cannot. `script`, when not empty, is the session script the package
// holds in place of the showcase's (which shows every page in order). With `rounds`
// above 1 the showcase comes that many times over, as pages of their own (page p is of
// the kind (p - 1) % kDemoPageCount + 1): a long session, for measuring a run (up to 11
// rounds, as long as the page table's record holds the names of every page).
bool WriteDemoPackage(const std::string& package_path, std::string* error = nullptr,
                      const std::string& script = {}, int rounds = 1);

// How the panelists of a package identify themselves before their session.
enum class Identification {
  kNone,     // they do not: the session task takes the next free row
  kPages,    // on the identification pages the session names (the terminal writes the
             // script that shows them)
  kSession,  // in an identification session of the package's own, with its script
};

// The panelists of the panel table PANEL.FJD, in its order: number (column NJ), code
// (written to a row's CJ), name (UTF-8, what the identification list shows). Each
// identifies himself with the password "ABC", in any letter case.
struct Panelist {
  const char* number;
  const char* code;
  const char* name;
};
extern const std::array<Panelist, 3> kPanelists;

// Who runs a package's session. With identification, its first page (ID1.PAG) lists the
// names of the panel and holds a previous-page button (which shows them afresh), the
// second (ID2.PAG) asks for the password. A package of one panelist without
// identification is the showcase's: no panel table, param.dat for position 1.
// Otherwise param.dat names positions 1 to `panelists`, the session that many judges,
// and the package ships the panel table.
struct PanelOptions {
  Identification identification = Identification::kNone;
  int panelists = 1;  // 1 to kPanelists.size()
  // The previous-page button on the password's page (back to the names) instead of on
  // the names' page.
  bool back_from_password = false;
};

// The package of the showcase's pages `pages` only, in that order (its page p is
// pages[p - 1]), with the panel `panel`; otherwise as WriteDemoPackage. A shorter run
// with the same kinds of answers, for tests that run a package many times over.
bool WriteDemoPackageOf(const std::string& package_path, const std::vector<DemoPage>& pages,
                        std::string* error = nullptr, const std::string& script = {},
                        const PanelOptions& panel = {});

// The small packages that identify their panelists, built beside the showcase: three
// panelists, `identification` kPages or kSession, the showcase's pages
// kPanelPackagePages; the way back on the password's page with `back_from_password`.
extern const std::vector<DemoPage> kPanelPackagePages;
bool WritePanelPackage(const std::string& package_path, Identification identification,
                       std::string* error = nullptr, bool back_from_password = false);

// A package of one page that a layout check must refuse: the showcase's napping page with
// one more line of instructions on the sheet's first row, which the frame of the sheet's
// band crosses at any window size. The same files as the showcase's otherwise.
bool WriteCrossedTextPackage(const std::string& package_path, std::string* error = nullptr);

}  // namespace vorn::autorun
