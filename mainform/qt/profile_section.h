#pragma once
// The profile and time-intensity section of a page: one cell per product block and
// attribute group, in mode 'P' (one attribute, a scale per product) or 'A' (one product,
// a scale per attribute), with the recording's message, clock and START/STOP buttons.
//
//   ProfileSection profile(canvas, state);
//   profile.Build(0, 0);           // every cell on the current page
//   profile.FreeCell(group, block); profile.Build(group, block);   // one cell again
#include <cstddef>
#include <cstdint>

#include "core/state.h"
#include "mainform/page_rules.h"

namespace vorn::controls {
class testsc;
}

namespace vorn::mainform {

class PageCanvas;
class ttermform;

class ProfileSection {
 public:
  ProfileSection(PageCanvas& canvas, core::SharedState& state);

  // BuildProfileSection: every cell of the page (both 0) or the one cell.
  void Build(int32_t group, int32_t block);
  // FreeProfileBlockControls: the controls of a cell.
  void FreeCell(int32_t group, int32_t block);
  // The cell's scales show the product's answers, its product button the choice.
  void ProductChosen(int32_t block, int32_t group, int32_t product);

 private:
  // A cell: its block and group, its place in the cell arrays, its first grid row and
  // the products and attributes it shows.
  struct CellPlace {
    int32_t block = 0, group = 0;
    size_t index = 0;
    int32_t row = 0;
    int32_t first_product = 0, products = 0;
    int32_t first_attribute = 0, attributes = 0;
  };
  void AddTimedCellControls(const CellPlace& cell, const core::TerminalSettings& settings);
  void AddGroupTitle(const CellPlace& cell, const core::TerminalSettings& settings);
  void BuildCellByProduct(const CellPlace& cell, const core::TerminalSettings& settings);
  void BuildCellByAttribute(const CellPlace& cell, const core::TerminalSettings& settings);
  controls::testsc* AddScale(int32_t column, int32_t row, int32_t block, int32_t group, int32_t sub,
                             int32_t product, int32_t attribute);

  PageCanvas& canvas_;
  ttermform& form_;
  core::SharedState& state_;
  AttributeScaleSettings scale_;  // the scale settings of the attribute being built
};

}  // namespace vorn::mainform
