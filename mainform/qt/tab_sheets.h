#pragma once
// Hierarchies shown as nested tab sheets: the items of a check-all-that-apply question,
// of the attribute list or of the attribute-intensity section, one sheet per level of
// their paths, with the summary panel of the checked items and the links between general
// and precise terms.
//
//   TabSheets sheets(canvas, state);
//   sheets.BuildCata(block, question);   // the question's items on their sheets
#include <QPointer>
#include <QRect>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/state.h"

class QLabel;
class QWidget;

namespace vorn::mainform {

class PageControl;
class PageCanvas;
class ttermform;

// NormalizeLinkCaption: a caption as the links of tab sheets compare it: upper case,
// without the info mark (Windows-1252) and without a trailing number in parentheses.
std::u16string NormalizeLinkCaption(const std::u16string& caption, const std::string& info_mark);

class TabSheets {
 public:
  TabSheets(PageCanvas& canvas, core::SharedState& state);

  void BuildCata(int32_t block, int32_t question);
  void BuildList(int32_t product);
  void BuildIntensity();
  // The page's widgets are gone: the sheets, summaries and links are forgotten.
  void Clear();

  void RefreshRowSummary(int32_t block, int32_t row);
  void RefreshProductSummary(int32_t product);
  // The checked boxes on the sheet of a box.
  int32_t CountChecked(const PageControl& box) const;
  void LinkCheckedBox(const PageControl& box);
  void UnlinkUncheckedBox(const PageControl& box);

 private:
  struct Items {
    int32_t kind = 0;
    bool normalise = false;   // link captions through NormalizeLinkCaption
    int32_t height_rows = 0;  // 0: down to row 23
    std::vector<std::u16string> names, paths;
    std::vector<std::array<std::u16string, 4>> hints;
    std::vector<bool> checked;
    std::vector<int32_t> index, sub, design;
    // The summary panel of the checked items: block (or 0 for a product) and row.
    bool summary = false;
    int32_t summary_block = 0, summary_row = 0;
  };
  struct Node {
    std::u16string caption;
    int parent = -1;
    std::vector<int> children, items;
    std::vector<QWidget*> boxes;
    QWidget* box = nullptr;
    QWidget* tabs = nullptr;
  };
  struct Tree {
    std::vector<Node> nodes;
    std::map<const QWidget*, int> node_of_box;
    bool link_by_normalised = false;
  };
  void Build(const Items& items, int32_t row);
  // A summary panel of checked items, found again by (block, row) or (0, product).
  void AddSummaryPanel(QWidget* parent, const QRect& rect, int32_t block, int32_t row);
  std::pair<Tree*, int> SheetOf(const QWidget* box) const;
  QWidget* GeneralTermOf(const QWidget* box) const;
  std::vector<QWidget*> PreciseTermsOf(const QWidget* box) const;

  PageCanvas& canvas_;
  ttermform& form_;
  core::SharedState& state_;
  std::vector<std::shared_ptr<Tree>> trees_;
  std::map<QWidget*, int> link_counters_;
  std::map<std::pair<int32_t, int32_t>, QPointer<QLabel>> summaries_;
};

}  // namespace vorn::mainform
