#pragma once
// Check-all-that-apply questions: the blocks (a list of boxes, in a scroll box when it
// runs below the page, a drop-down list, a check tree, a table or tab sheets), the
// attribute list in its five modes (multiple and single choice, drop-down,
// identification, letter index) and the attribute-intensity section's check trees.
//
//   CataSection cata(canvas, state);
//   cata.BuildBlocks();   // the blocks' questions on the current page
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/state.h"
#include "link/string_list.h"
#include "mainform/page_view.h"

class QComboBox;
class QLineEdit;
class QWidget;

namespace vorn::controls {
class TtkCheckNode;
class TtkCheckTreeView;
}  // namespace vorn::controls

namespace vorn::mainform {

class PageCanvas;
class ttermform;

class CataSection {
 public:
  CataSection(PageCanvas& canvas, core::SharedState& state);

  void BuildBlocks();
  // The attribute list of the page, in its mode.
  void BuildChoiceList();
  void BuildIntensity();
  // A product of the intensity section on this page: its code, and the row its items
  // start at.
  std::optional<int32_t> PlaceIntensityProduct(int32_t product);
  // The letter index's window of entries, and its paging buttons released.
  void ShowListLetterWindow(const ListLetterWindow& window);
  void ReleaseListPageButtons();
  // The identification edit: black while it names one of the list's entries, red otherwise.
  void IdentificationChange(QLineEdit* edit);

 private:
  void BuildBlockQuestion(int32_t block, int32_t question);
  void AddBlockList(int32_t block, int32_t question);
  void AddBlockBoxes(int32_t block, int32_t question);
  void BuildCheckTree(int32_t block, int32_t question);
  void BuildTable(int32_t block, int32_t question);
  controls::TtkCheckTreeView* AddCheckTree(int32_t row, int32_t max_check);
  void InitIntensityNode(controls::TtkCheckNode& node, int32_t product, int32_t attribute,
                         int32_t node_limit);
  QComboBox* AddComboBox(int32_t left, int32_t top, int32_t tag, int32_t design_info,
                         const std::vector<std::u16string>& items);
  QWidget* AddRtfLabel(int32_t column, int32_t row, int32_t extra_top, const link::StringList& text,
                       const std::u16string& hint, QWidget* container, int32_t width,
                       int32_t height);
  void PlaceListWindow(const ListLetterWindow& window);

  PageCanvas& canvas_;
  ttermform& form_;
  core::SharedState& state_;
};

}  // namespace vorn::mainform
