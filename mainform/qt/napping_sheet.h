#pragma once
// The napping sheet of a page: the sheet with its axis bands, the box of the products not
// yet placed, the band of buttons, the product items and the marks. It writes where each
// product stands, its group and its name into the page's answers.
//
//   NappingSheet napping(canvas, state);
//   napping.Build();   // the page's sheet, when the page shows one
#include <QObject>
#include <QPointer>
#include <QSize>
#include <map>

#include "controls/qt/itemdrag.h"
#include "core/state.h"
#include "mainform/napping_rules.h"

class QFrame;
class QLabel;
class QMenu;

namespace vorn::controls {
class tclasslabel;
}

namespace vorn::mainform {

class PageCanvas;
class ttermform;

class NappingSheet : public QObject {
  Q_OBJECT
 public:
  NappingSheet(PageCanvas& canvas, core::SharedState& state);

  // BuildNappingSheet: the sheet of the current page (nothing when the page has none).
  void Build();
  // The page's widgets are gone: the sheet is forgotten.
  void Clear();

  controls::tclasslabel* Product(int32_t product) const;
  NappingPlaneAxes CurrentPlane() const { return napping_.plane; }

 protected:
  // AxisLabelClick on the labels of the bands.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void AddButtons(QFrame* buttons, bool square);
  void AddAxisBands(QWidget* sheet);
  void AddProducts(QWidget* box, const controls::DragHandlers& handlers, int32_t n,
                   int32_t label_width, const core::TerminalSettings& settings);
  void PutPlacedProductsOnTheSheet();
  void LayoutProductBox(bool at_build);
  void StackProducts();
  void ArrangeGroupColumns();
  void UpdateProductHint(int32_t product);
  void ShowPlane();
  void SelectPlane(NappingPlaneAxes plane);
  void ChooseProductGroup(int32_t product, int32_t group);
  bool DragOver(QWidget* target, QWidget* source) const;
  void DragDrop(QWidget* target, QWidget* source, QPoint pos);
  static bool IsItem(const QWidget* widget);
  void PlaceProduct(int32_t product, int32_t x, int32_t y, bool on_item);
  void JoinNearestGroup(int32_t product, int32_t x);
  void ProductRightClick(controls::tclasslabel* item);
  void EditProductName(int32_t product);
  void ShowGroupsDialog();
  void NewMark();
  QWidget* AddMark(size_t index);
  void KeepMarkPlace(const QWidget* item);
  void AxisLabelClick(int32_t tag);

  PageCanvas& canvas_;
  ttermform& form_;
  core::SharedState& state_;
  struct Shown {
    QPointer<QWidget> sheet, box;
    int32_t axes = 0, label_width = 4;
    NappingPlaneAxes plane;
    QSize picture_size{50, 50};
    std::map<int32_t, QPointer<QLabel>> labels;  // the band labels by their Tag, negated
    QPointer<QWidget> mark;                      // the mark under the popup
    QPointer<QMenu> group_menu;
  } napping_;
};

}  // namespace vorn::mainform
