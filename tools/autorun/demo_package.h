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

// The package of the showcase's pages `pages` only, in that order (its page p is
// pages[p - 1]); otherwise as WriteDemoPackage. A shorter run with the same kinds of
// answers, for tests that run a package many times over.
bool WriteDemoPackageOf(const std::string& package_path, const std::vector<DemoPage>& pages,
                        std::string* error = nullptr, const std::string& script = {});

// A package of one page that a layout check must refuse: the showcase's napping page with
// one more line of instructions on the sheet's first row, which the frame of the sheet's
// band crosses at any window size. The same files as the showcase's otherwise.
bool WriteCrossedTextPackage(const std::string& package_path, std::string* error = nullptr);

}  // namespace vorn::autorun
