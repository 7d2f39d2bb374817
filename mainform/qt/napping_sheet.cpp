// The napping sheet: the sheet with its axis bands, the box of products not yet
// placed, the band of buttons, the product items, and what a drag, a drop, a group
// choice, a name or a mark does to the section's answers.
#include <QCursor>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <cmath>

#include "controls/qt/cellfont.h"
#include "controls/qt/classlabel_widget.h"
#include "controls/qt/control_tag.h"
#include "controls/qt/event_guard.h"
#include "controls/qt/itemdrag.h"
#include "controls/qt/keyboards.h"
#include "controls/qt/page_pictures.h"
#include "controls/qt/small_dialogs.h"
#include "controls/qt/turned_label.h"
#include "controls/qt/winqt.h"
#include "core/convert.h"
#include "core/datafolders.h"
#include "mainform/napping_rules.h"
#include "mainform/qt/form_dialogs.h"
#include "mainform/qt/napping_sheet.h"
#include "mainform/qt/page_canvas.h"
#include "mainform/qt/page_records.h"
#include "mainform/qt/page_sections.h"
#include "platform/cp1252.h"
#include "platform/ui.h"

namespace vorn::mainform {

namespace {

// Tags tell the drop rules what a widget is. Product k carries kProductTag + k, so product 5 is
// 0xA0005, and a mark carries kMarkTag plus its two axes. Panels and buttons carry -1, and
// DragOver relies on the sheet, box and item tags lying above 0x8FFFF.
constexpr int32_t kSheetTag = 0x90099;
constexpr int32_t kBoxTag = 0x90098;
constexpr int32_t kProductTag = 0xA0000;
constexpr int32_t kMarkTag = 0xA1000;
// A mark's place is kept in these parts of the sheet's width and height: finer than its
// pixels, it comes back to the same one.
constexpr double kMarkPlaceUnits = 10000;
constexpr int kPanelDefaultWidth = 185;  // a panel's width when nothing sets it

// The explicit show is needed because Qt does not show a child that is added to a parent already
// on screen.
QFrame* Panel(QWidget* parent, int32_t tag) {
  auto* panel = new QFrame(parent);
  panel->setFrameShape(QFrame::StyledPanel);
  controls::SetTag(panel, tag);
  panel->show();
  return panel;
}

QString Number(int value) {
  return QString::number(value);
}

}  // namespace

NappingSheet::NappingSheet(PageCanvas& canvas, core::SharedState& state)
    : canvas_(canvas), form_(canvas.Form()), state_(state) {}

// Forgets the widgets without deleting them. With the sheet null, Product, StackProducts,
// ArrangeGroupColumns, ShowPlane and DragDrop return at once, and a null box stops
// LayoutProductBox.
void NappingSheet::Clear() {
  napping_.sheet = nullptr;
  napping_.box = nullptr;
  napping_.labels.clear();
}

// Marks pass as well as products, since kMarkTag lies above kProductTag; callers that need a
// product must compare with kMarkTag too.
bool NappingSheet::IsItem(const QWidget* w) {
  return w && controls::Tag(w) >= kProductTag;
}

// Sets the state first and the widgets after it: the placed flags, the geometry, then buttons,
// axis bands, products and marks. ShowPlane comes near the end because it fills labels and moves
// items that must exist by then.
void NappingSheet::Build() {
  auto& page = form_.Page;
  auto& e = page.echellem;
  napping_ = {};
  // The state is already reset here, so a page without a napping sheet leaves no pointers to the
  // last page's widgets. The empty test must stay before the look at the first element.
  if (form_.HtmlMode || e.CellPage.empty() || e.CellPage[0] != page.CurrentPageNo) return;
  const auto& settings = state_.Settings;
  const int ch = page.CellHeight;
  const int32_t axes = std::min<int32_t>(e.AttributeCount, 3);
  // Held to the number of codes because AddProducts reads a code for each product up to n.
  const int32_t n = std::min<int32_t>(e.ProductCount, int32_t(e.ProductCodes.size()));
  // A product whose coordinates are recorded (without axes: whose group is) stands on the
  // sheet, where the reply will say it is, when the page is shown again; the others wait
  // in the box.
  std::fill(e.ProductPlaced.begin(), e.ProductPlaced.end(), uint8_t(0));
  for (int32_t k = 1; k <= n && size_t(k) <= e.ProductPlaced.size(); ++k) {
    bool answered =
        axes == 0 && size_t(k) <= e.ProductGroup.size() && e.ProductGroup[size_t(k - 1)];
    // Zero stands for no coordinate: the places run from 1 to 101, and taking a product off the
    // sheet writes zeros. One axis with a value is enough to count the product as placed.
    for (int32_t a = 0; a < axes; ++a) answered = answered || page.Answer1(k - 1, a) != 0;
    e.ProductPlaced[size_t(k - 1)] = answered ? 1 : 0;
  }
  napping_.plane = {};
  // The label width of the products; without axes it shrinks with the groups.
  int32_t label_width = settings.ProductLabelWidth;
  // More groups need narrower columns. A setting of 5 with 20 groups becomes 3, and a setting of 4
  // with 40 groups becomes 2; a setting outside 3 to 5 stays as it is.
  if (axes == 0) {
    const int32_t g = e.MaxGroups;
    if (label_width == 3) label_width = g < 33 ? 3 : 2;
    if (label_width == 4) label_width = g < 17 ? 4 : (g < 33 ? 3 : 2);
    if (label_width == 5) label_width = g < 13 ? 5 : (g < 17 ? 4 : (g < 33 ? 3 : 2));
  }
  napping_.label_width = label_width;

  auto* container = Panel(canvas_.Surface(), -1);
  // The container only holds the sheet, the box and the band of buttons, each framed.
  container->setFrameShape(QFrame::NoFrame);
  container->setGeometry(5, 3 * ch + 20, canvas_.Surface()->width() - 5, 19 * ch);
  canvas_.Register(container, ControlClass::kOther, -1);
  const int H = container->height();
  QRect sheet_rect, panel_rect, box_rect;
  const bool square = e.SquareSheet != 0;
  if (square) {
    // With two or more axes the sheet is H by H, and the 20 pixels of the left band and of the
    // bottom band leave a square to place products in.
    const int sheet_width = axes < 2 ? H + 20 : H;
    sheet_rect = QRect(0, 0, sheet_width, H);
    panel_rect = QRect(container->width() - kPanelDefaultWidth, 0, kPanelDefaultWidth, H);
    // The box takes what remains between the sheet and the buttons' panel at the right edge.
    box_rect = QRect(sheet_width, 0, panel_rect.left() - sheet_width, H);
  } else {
    const int panel_height = 2 * ch;
    panel_rect = QRect(0, 0, container->width(), panel_height);
    // With two axes or more, the part beside and above the bands gets a ratio of 3 to 2. For H 480
    // and a panel of 40 the sheet is 420 * 1.5 + 20 = 650 wide, which leaves 630 by 420.
    const int sheet_width = axes < 2 ? RoundEven((H - panel_height) * 1.5) + 20
                                     : RoundEven((H - panel_height - 20) * 1.5) + 20;
    sheet_rect = QRect(0, panel_height, sheet_width, H - panel_height);
    box_rect = QRect(sheet_width, panel_height, container->width() - sheet_width, H - panel_height);
  }
  auto* buttons = Panel(container, -1);
  buttons->setGeometry(panel_rect);
  auto* sheet = Panel(container, kSheetTag);
  sheet->setGeometry(sheet_rect);
  QPalette white = sheet->palette();
  white.setColor(QPalette::Window, QColor(255, 255, 255));
  sheet->setPalette(white);
  sheet->setAutoFillBackground(true);
  auto* scroll = new QScrollArea(container);
  scroll->setGeometry(box_rect);
  controls::SetTag(scroll, -1);
  auto* box = new QWidget();
  controls::SetTag(box, kBoxTag);
  // High enough for all products in one column of labels; when that is more than the scroll area
  // shows, the area scrolls.
  box->resize(std::max(1, box_rect.width() - 4),
              std::max(box_rect.height() - 4, (n + 1) * ch + 10));
  // The scroll area takes ownership of the box, which was made without a parent. Showing the area
  // after this call shows the box with it.
  scroll->setWidget(box);
  scroll->show();
  // These three are set before the helpers below run: AddButtons and AddAxisBands read the axes,
  // Product searches the sheet and the box, and AddMark makes its label on the sheet.
  napping_.sheet = sheet;
  napping_.box = box;
  napping_.axes = axes;
  // One pair of handlers serves the sheet, the box and each product, so a drop on a product
  // reaches DragDrop just as a drop on the bare sheet does.
  const controls::DragHandlers handlers{
      [this](QWidget* target, QWidget* source, QPoint) { return DragOver(target, source); },
      [this](QWidget* target, QWidget* source, QPoint pos) { DragDrop(target, source, pos); }};
  controls::SetDragHandlers(sheet, handlers);
  controls::SetDragHandlers(box, handlers);

  AddButtons(buttons, square);
  AddAxisBands(sheet);
  AddProducts(box, handlers, n, label_width, settings);
  // Needs the items AddProducts made, and must come before LayoutProductBox and ShowPlane, which
  // expect a placed product to be a child of the sheet.
  PutPlacedProductsOnTheSheet();
  // The marks written before the page was built; the plane shows its own.
  if (axes >= 1) {
    for (size_t m = 0; m < e.NappingMarks.size(); ++m) AddMark(m);
  }
  LayoutProductBox(true);
  ShowPlane();
  // With no axes ShowPlane only sets the columns across. The heights follow here, because stacking
  // depends on the final left edges; with one axis ShowPlane stacks by itself.
  if (axes == 0) StackProducts();
}

// The products placed before the page was built, onto the sheet; with one axis across at
// their place on it (the drop's rule read backwards): the stacking, the group columns or
// the plane put them where they stand.
void NappingSheet::PutPlacedProductsOnTheSheet() {
  const auto& page = form_.Page;
  const auto& e = page.echellem;
  const int W = napping_.sheet->width();
  for (int32_t k = 1; k <= e.ProductCount && size_t(k) <= e.ProductPlaced.size(); ++k) {
    if (!e.ProductPlaced[size_t(k - 1)]) continue;
    controls::tclasslabel* item = Product(k);
    if (!item) continue;
    item->setParent(napping_.sheet);
    if (napping_.axes == 1) {
      // The answer gives the item's centre: 51 on a sheet 600 wide is 50 * 600 / 100 = 300, less
      // half the item's width. The height is left to StackProducts.
      item->move(RoundEven((page.Answer1(k - 1, 0) - 1) * W / 100.0) - item->width() / 2,
                 item->y());
    }
    // Qt hides a widget when its parent changes, so each move between box and sheet in this class
    // is followed by a show.
    item->show();
  }
}

// The band of buttons: groups, new mark and, with three axes, the planes.
void NappingSheet::AddButtons(QFrame* buttons, bool square) {
  auto& e = form_.Page.echellem;
  const int32_t axes = napping_.axes;
  const int cw = form_.Page.CellWidth, ch = form_.Page.CellHeight;
  int button_count = 0;
  // Each call takes the next free slot, so a button that is left out leaves no gap. In the square
  // layout the slots run down the panel, else along it.
  auto add_button = [&](const std::u16string& text, std::function<void()> action) {
    auto* button = new controls::tclasslabel(buttons);
    button->SetCaption(text);
    if (square) {
      button->setGeometry((buttons->width() - 14 * cw) / 2, 5 + button_count * (ch + 5), 14 * cw,
                          ch);
    } else {
      button->setGeometry(5 + button_count * (14 * cw + 5), ch / 2, 14 * cw, ch);
    }
    // The action is copied into the handler, since the parameter is gone by the time of a click.
    button->OnClick = [action](controls::tclasslabel*) {
      controls::RunControlEvent("NappingButton", [&] { action(); });
    };
    controls::SetTag(button, -1);
    button->show();
    ++button_count;
  };
  if (e.MaxGroups != 0 && e.GroupsNamed)
    add_button(canvas_.Caption(19, u"Groups"), [this] { ShowGroupsDialog(); });
  if (e.MarksAllowed && axes >= 1)
    add_button(canvas_.Caption(20, u"New mark"), [this] { NewMark(); });
  if (axes == 3) {
    // The numbers are the axis across, the axis upwards and the hidden one. PlaceProduct gives the
    // hidden axis a middle value, so the three must always be different.
    add_button(canvas_.Caption(17, u"Axis") + u" 1-2", [this] { SelectPlane({1, 2, 3}); });
    add_button(canvas_.Caption(17, u"Axis") + u" 1-3", [this] { SelectPlane({1, 3, 2}); });
    add_button(canvas_.Caption(17, u"Axis") + u" 2-3", [this] { SelectPlane({2, 3, 1}); });
  }
  // A band without buttons keeps its place but shows no empty frame.
  if (button_count == 0) buttons->setFrameShape(QFrame::NoFrame);
}

// The axis bands of the sheet and their labels.
void NappingSheet::AddAxisBands(QWidget* sheet) {
  auto& e = form_.Page.echellem;
  const int32_t axes = napping_.axes;
  const int W = sheet->width(), SH = sheet->height();
  auto* bottom = Panel(sheet, -1);
  // The bottom band runs the full width and the left band ends above it, so the corner belongs to
  // the bottom band. The 20 pixels here are the same 20 that the stacking, the drop limits and
  // ShowPlane leave free.
  bottom->setGeometry(0, SH - 20, W, 20);
  QFrame* left = nullptr;
  if (axes >= 2) {
    left = Panel(sheet, -1);
    left->setGeometry(0, 0, 20, SH - 20);
  }
  // The left band's labels are turned to run along the vertical axis.
  auto band_label = [&](QWidget* band, int32_t tag, const QString& text) {
    auto* label = band == left ? new controls::TurnedLabel(text, band) : new QLabel(text, band);
    controls::SetTag(label, tag);
    label->adjustSize();
    label->show();
    // The labels have no click handler of their own; the filter turns a mouse release on them into
    // AxisLabelClick.
    label->installEventFilter(this);
    // Kept under the positive number, so tag -3 is found as 3. With axes, 1 and 2 are the limits
    // across, 3 and 4 the limits upwards, 5 and 6 the names; without axes the same numbers stand
    // for groups.
    napping_.labels[-tag] = label;
    return label;
  };
  // Made without text here. ShowPlane writes the limits of the axes in view, then moves the labels
  // whose place depends on the text's size.
  if (e.GraduatedAxes && axes >= 1) {
    band_label(bottom, -1, {})->move(23, 3);
    band_label(bottom, -2, {});
    if (left) {
      band_label(left, -3, {});
      // At the band's top, inside its frame: the frame's line would cross the number.
      band_label(left, -4, {})->move(3, left->frameWidth());
    }
  }
  if (e.AxisNamesEditable && axes >= 1) {
    band_label(bottom, -5, {});
    if (left) band_label(left, -6, {});
  }
  if (axes == 0) {
    for (int32_t g = 1; g <= e.MaxGroups; ++g) {
      // The first letter of the caption and the number, so "Group" gives "G3" for group 3; an
      // empty caption falls back to G.
      auto* label = band_label(
          bottom, -g,
          QString(QChar(canvas_.Caption(18, u"Group").empty() ? u'G'
                                                              : canvas_.Caption(18, u"Group")[0])) +
              Number(g));
      // Out of sight to the left until ArrangeGroupColumns finds the group's number within the
      // range in use.
      label->move(-100, 3);
    }
  }
}

// The products in the box, as pictures or labels, each dragged onto the sheet.
void NappingSheet::AddProducts(QWidget* box, const controls::DragHandlers& handlers, int32_t n,
                               int32_t label_width, const core::TerminalSettings& settings) {
  auto& page = form_.Page;
  auto& e = page.echellem;
  const int cw = page.CellWidth, ch = page.CellHeight;
  QSize picture_size(50, 50);
  // Pictures are read before any item is made, because the first one decides the size of all
  // items. A negative count gives an empty list.
  std::vector<QImage> pictures(static_cast<size_t>(std::max<int32_t>(n, 0)));
  if (e.ProductsAsPictures) {
    for (int32_t k = 1; k <= n; ++k) {
      // Counts from 1: with a first index of 4, product 3 has entry 6, the element at 5. A
      // negative result turns into a huge unsigned number and fails the range test below.
      const size_t entry = size_t(e.FirstPictureIndex + k - 1);
      if (entry >= 1 && entry <= page.PageFileNames.size()) {
        // A picture that is not there leaves the product's label without one; one the
        // system fails to look at or read raises, and the build tells it.
        const auto path = core::ExistingDataFile(page.PageFileNames[entry - 1]);
        if (path) pictures[size_t(k - 1)] = controls::ReadPictureFile(*path);
      }
    }
    // The first product's picture sets one size for all products; without it they stay at 50 by
    // 50, whatever the others measure.
    if (!pictures.empty() && !pictures[0].isNull()) picture_size = pictures[0].size();
  }
  napping_.picture_size = picture_size;
  for (int32_t k = 1; k <= n; ++k) {
    controls::tclasslabel* item;
    if (e.ProductsAsPictures) {
      auto* image = new controls::tNappImage(box);
      if (!pictures[size_t(k - 1)].isNull()) image->SetBitmap(pictures[size_t(k - 1)]);
      image->resize(picture_size);
      item = image;
    } else {
      item = new controls::tclasslabel(box);
      item->resize(label_width * cw, ch - 2);
    }
    std::string code = e.ProductCodes[size_t(k - 1)].substr(0, 3);
    item->SetCaption(platform::Cp1252ToUtf16(code));
    if (settings.GroupingButtonsFont) {
      controls::ApplyFontRef(item, settings.GroupingButtonsFont);
    } else {
      QFont font(QStringLiteral("MS Sans Serif"));
      font.setPointSize(8);
      item->setFont(font);
    }
    item->Drag = controls::DragMode::kAutomatic;
    controls::SetDragHandlers(item, handlers);
    // Connected only when the menu can have an entry, a name to edit or a group to choose.
    if (e.MaxGroups != 0 || e.ProductsNamed) {
      item->Onrclick = [this](controls::tclasslabel* sender) { ProductRightClick(sender); };
    }
    item->show();
    // This tag is the item's identity: Product finds it by the tag in whichever parent it stands,
    // and DragDrop takes k back out of it.
    canvas_.Register(item, ControlClass::kOther, kProductTag + k);
  }
}

// Looks through the direct children of the sheet and then of the box, as an item changes its
// parent while it is dragged about. Gives null before a build, after Clear, or for a number
// without an item.
controls::tclasslabel* NappingSheet::Product(int32_t k) const {
  if (!napping_.sheet) return nullptr;
  for (QWidget* parent : {napping_.sheet.data(), napping_.box.data()}) {
    for (auto* item : parent->findChildren<controls::tclasslabel*>(Qt::FindDirectChildrenOnly)) {
      if (controls::Tag(item) == kProductTag + k) return item;
    }
  }
  return nullptr;
}

// LayoutProductBox: the products not placed go back into the box, in columns.
void NappingSheet::LayoutProductBox(bool at_build) {
  const auto& page = form_.Page;
  const auto& e = page.echellem;
  if (!napping_.box) return;
  const int cw = page.CellWidth, ch = page.CellHeight;
  const int box_width = napping_.box->width();
  const int32_t n = std::min<int32_t>(e.ProductCount, int32_t(e.ProductPlaced.size()));
  const int w = napping_.picture_size.width(), h = napping_.picture_size.height();
  int j = 0;
  for (int32_t k = 1; k <= n; ++k) {
    if (e.ProductPlaced[size_t(k - 1)]) continue;
    controls::tclasslabel* item = Product(k);
    if (!item) continue;
    if (item->parentWidget() != napping_.box) item->setParent(napping_.box);
    item->show();
    // At the build each product keeps the slot of its own number, so placed ones leave holes;
    // later the waiting ones close up. With product 2 of 4 on the sheet, product 3 has index 2 at
    // the build and 1 afterwards.
    const int index = at_build ? k - 1 : j;
    int left, top;
    if (e.ProductsAsPictures) {
      // A picture wider than the box gives one column, and three is the most: a box of 320 with
      // pictures of 100 gives 3 + 1, cut to 3. The inner limit of 1 avoids a division by zero.
      const int columns = std::min(3, box_width / std::max(1, w) + 1);
      if (columns == 1) {
        left = (box_width - w) / 2;
        top = index * (h - 1) + 5;
      } else if (columns == 2) {
        const int x = at_build ? (box_width - 2 * w) / 3 : (box_width - w) / 3;
        top = (index / 2) * (h - 1) + 5;
        left = index % 2 == 0 ? x : (at_build ? 2 * x + w : 2 * x + 4 * cw);
      } else {
        const int x = (box_width - 12 * cw) / 4;
        top = (index / 3) * (h - 1) + 5;
        left = index % 3 == 0 ? x : (index % 3 == 1 ? 2 * x + w : 3 * x + 2 * w);
      }
    } else {
      // The column count follows from all products, not from those still waiting, so it does not
      // change while the box empties. The limits are lower after the build: 16 products stand in
      // one column at first and in two after the first drop.
      const int one = at_build ? 17 : 15, two = at_build ? 34 : 30;
      if (n <= one) {
        left = (box_width - 4 * cw) / 2;
        top = index * (ch - 1) + 5;
      } else if (n <= two) {
        // Three equal gaps around two labels of four cells each. A box of 240 with cells of 10
        // gives 53, so the second column starts at 2 * 53 + 40 = 146.
        const int x = (box_width - 8 * cw) / 3;
        top = (index / 2) * (ch - 1) + 5;
        left = index % 2 == 0 ? x : 2 * x + 4 * cw;
      } else {
        const int x = (box_width - 12 * cw) / 4;
        top = (index / 3) * (ch - 1) + 5;
        left = index % 3 == 0 ? x : (index % 3 == 1 ? 2 * x + 4 * cw : 3 * x + 8 * cw);
      }
    }
    item->move(left, top);
    ++j;
  }
}

// Marks and products may go to the sheet, to the box or onto another item, but not onto
// themselves. Other widgets are refused by their tag.
bool NappingSheet::DragOver(QWidget* target, QWidget* source) const {
  if (!IsItem(source)) return false;
  const int32_t tag = controls::Tag(target);
  if (tag == kSheetTag || tag == kBoxTag) return true;
  return qobject_cast<controls::tclasslabel*>(target) && tag > 0x8FFFF && target != source;
}

// Records a drop at x, y in the sheet's pixels as answers for the axes in view. The caller must
// have checked that the sheet exists and that k is a product's number, as neither is tested here.
void NappingSheet::PlaceProduct(int32_t k, int32_t x, int32_t y, bool on_item) {
  auto& page = form_.Page;
  auto& e = page.echellem;
  const bool graduated = e.GraduatedAxes != 0;
  const int W = napping_.sheet->width(), H = napping_.sheet->height();
  const auto& plane = napping_.plane;
  // Only the first placing sets the hidden axis, to 51, the middle of 1 to 101; later moves keep
  // what another plane gave it. The test must therefore come before the flag is set on the next
  // line.
  if (!e.ProductPlaced[size_t(k - 1)]) page.Answer1(k - 1, plane.hidden - 1) = 51;
  e.ProductPlaced[size_t(k - 1)] = 1;
  // Without axes nothing is written here; ArrangeGroupColumns later derives the answer from the
  // group's column.
  if (napping_.axes >= 1) {
    page.Answer1(k - 1, plane.x - 1) = on_item
                                           ? NappingItemX(x, W, graduated)
                                           : NappingSheetX(x, W, graduated && napping_.axes >= 2);
  }
  if (napping_.axes >= 2) page.Answer1(k - 1, plane.y - 1) = NappingY(y, H, graduated);
}

// Gives a product without a group a free one while there is any, else the nearest one. It leaves
// an existing group alone, and it must run after PlaceProduct, whose coordinates it compares.
void NappingSheet::JoinNearestGroup(int32_t k, int32_t x) {
  auto& page = form_.Page;
  auto& e = page.echellem;
  if (e.MaxGroups == 0 || e.ProductGroup[size_t(k - 1)] != 0) return;
  const int32_t free = FirstFreeGroup(e.ProductGroup, e.MaxGroups);
  if (free > 0) {
    e.ProductGroup[size_t(k - 1)] = uint8_t(free);
    return;
  }
  std::vector<double> point;
  if (napping_.axes == 0) {
    // Without axes the drop point itself is compared, on the scale ArrangeGroupColumns writes: 150
    // on a sheet 600 wide becomes 26.
    point.push_back(RoundEven(100.0 * x / std::max(1, napping_.sheet->width()) + 1));
  } else {
    for (int32_t a = 1; a <= 3; ++a) point.push_back(page.Answer1(k - 1, a - 1));
  }
  const int32_t nearest = NearestGroup(page, point, std::max<int32_t>(1, napping_.axes));
  if (nearest > 0) e.ProductGroup[size_t(k - 1)] = uint8_t(nearest);
}

// Sorts a drop by its target: the sheet, the box or another item. It first updates the item and
// the answers, then lays out again what may have shifted. An exception ends in a message here and
// does not travel on into the code that delivered the drop.
void NappingSheet::DragDrop(QWidget* target, QWidget* source, QPoint pos) {
  try {
    auto& page = form_.Page;
    auto& e = page.echellem;
    auto* item = qobject_cast<controls::tclasslabel*>(source);
    if (!item || !napping_.sheet) return;
    const int32_t tag = controls::Tag(source);
    const bool mark = tag >= kMarkTag;
    // A mark has no product number. Every step that indexes with k - 1, the clear function
    // included, has to stay behind a test for marks.
    const int32_t k = mark ? 0 : tag - kProductTag;
    const bool graduated = e.GraduatedAxes != 0;
    const int W = napping_.sheet->width(), H = napping_.sheet->height();
    // All three axes go back to zero, since a single value left over would make the next Build put
    // the product on the sheet again. LayoutProductBox at the end moves the item itself.
    auto clear = [&] {
      for (int32_t a = 0; a < 3; ++a) page.Answer1(k - 1, a) = 0;
      e.ProductPlaced[size_t(k - 1)] = 0;
      e.ProductGroup[size_t(k - 1)] = 0;
    };
    const int32_t target_tag = controls::Tag(target);
    if (target_tag == kSheetTag) {
      item->setParent(napping_.sheet);
      item->show();
      // With fewer than two axes a product keeps its height for now, as StackProducts sets it
      // below; a mark always follows the pointer.
      int top = item->y();
      if (mark || napping_.axes >= 2) top = pos.y() - item->height() / 2;
      item->move(pos.x() - item->width() / 2, top);
      item->raise();
      if (!mark) {
        PlaceProduct(k, pos.x(), pos.y(), false);
        // Without axes the place decides the group, so the old one is dropped to let
        // JoinNearestGroup choose again. With axes a moved product keeps its group.
        if (napping_.axes == 0) e.ProductGroup[size_t(k - 1)] = 0;
        JoinNearestGroup(k, pos.x());
      }
    } else if (target_tag == kBoxTag) {
      if (!mark) clear();
    } else {
      QWidget* parent = target->parentWidget();
      // A drop on an item that lies in the box counts as a drop in the box. A mark leaves at once,
      // with no change recorded.
      if (parent == napping_.box) {
        if (mark) return;
        clear();
      } else {
        item->setParent(parent);
        item->show();
        // The position is relative to the item dropped on, so that item's own place is added: 12
        // within an item at 200 is 212 on the sheet.
        int y = pos.y() + target->y();
        int x = pos.x() + target->x();
        int top = item->y();
        if (mark || napping_.axes >= 2) {
          // Dropping on an item near an edge could point outside the sheet. On a graduated sheet
          // the centre also stays clear of the 20 pixels of the bottom band, as x does of the left
          // one.
          y = std::max(y, 0);
          if (graduated) y = std::min(y, H - 20);
          top = y - item->height() / 2;
        }
        x = std::min(x, W);
        if (graduated) x = std::max(x, 20);
        item->move(x - item->width() / 2, top);
        item->raise();
        if (!mark) {
          PlaceProduct(k, x, y, true);
          const int32_t other = controls::Tag(target) - kProductTag;
          // Dropping onto a product joins its group. The upper limit keeps marks out, whose tags
          // would otherwise give a product number far too high.
          if (other >= 1 && other <= e.ProductCount && controls::Tag(target) < kMarkTag) {
            e.ProductGroup[size_t(k - 1)] = e.ProductGroup[size_t(other - 1)];
          }
          JoinNearestGroup(k, x);
        }
      }
    }
    form_.AnswerChanged = 1;
    if (mark) KeepMarkPlace(item);
    if (!mark) UpdateProductHint(k);
    // The order matters: the columns set the left edges, the stacking reads them to find overlaps,
    // and the box then closes up around what is left in it.
    if (napping_.axes == 0) ArrangeGroupColumns();
    if (napping_.axes <= 1) StackProducts();
    LayoutProductBox(false);
  } catch (const std::exception& error) {
    platform::CurrentUserInterface().ShowMessage(
        platform::MessageKind::kError, platform::MessageButtons::kOk,
        "FormDragDrop (" + std::to_string(controls::Tag(source)) + ") " + error.what(), "");
  }
}

// Goes through the placed products by number and raises each one above those it overlaps, so lower
// numbers lie further down. With a sheet 400 high, an item of 18 and a step of 20, level 2 puts
// the top at 400 - 18 - 40 - 20 = 322.
void NappingSheet::StackProducts() {
  const auto& e = form_.Page.echellem;
  if (!napping_.sheet) return;
  const int H = napping_.sheet->height();
  const int step = e.ProductsAsPictures ? napping_.picture_size.height() : form_.Page.CellHeight;
  std::vector<StackedItem> placed;
  for (int32_t k = 1; k <= e.ProductCount && size_t(k) <= e.ProductPlaced.size(); ++k) {
    if (!e.ProductPlaced[size_t(k - 1)]) continue;
    controls::tclasslabel* item = Product(k);
    if (!item) continue;
    const int32_t level = StackLevel(placed, item->x(), item->width());
    placed.push_back({item->x(), item->width(), level});
    item->move(item->x(), H - item->height() - level * step - 20);
  }
}

// Gives each group number a column, evenly spread over the sheet. Call it only without axes:
// otherwise the label numbers it uses belong to the axis labels, and it would overwrite the first
// axis's answers.
void NappingSheet::ArrangeGroupColumns() {
  auto& page = form_.Page;
  auto& e = page.echellem;
  if (!napping_.sheet) return;
  const int W = napping_.sheet->width();
  int32_t m = 0;
  // The highest number in use counts, not how many groups are used: with only groups 1 and 4 taken
  // there are four columns, two of them empty.
  for (uint8_t g : e.ProductGroup) m = std::max<int32_t>(m, g);
  int w = form_.Page.CellWidth * napping_.label_width;
  for (int32_t k = 1; k <= e.ProductCount && size_t(k) <= e.ProductPlaced.size(); ++k) {
    if (!e.ProductPlaced[size_t(k - 1)]) continue;
    controls::tclasslabel* item = Product(k);
    if (!item) continue;
    w = item->width();
    // The gaps lie between the columns and at both ends. For W 620, three groups and items of 40,
    // the gap is 500 / 4 = 125 and group 2 starts at 125 + 165 = 290. With no groups the divisor
    // is still 1.
    const double gap = (W - m * double(w)) / (m + 1);
    const int32_t group = e.ProductGroup[size_t(k - 1)];
    const int left = RoundEven(gap + (gap + w) * (group - 1));
    item->move(left, item->y());
    const int centre = left + w / 2;  // a pixel of the sheet
    // Turns the centre into the 1 to 101 scale: 310 on a sheet of 620 gives 51. The limits also
    // keep the number within the byte it is stored in.
    page.Answer1(k - 1, 0) = uint8_t(std::clamp(RoundEven(100.0 * centre / W + 1), 1, 101));
  }
  // Worked out again for the labels with the width of the last item placed, or with the label
  // width when there is none.
  const double gap = (W - m * double(w)) / (m + 1);
  for (int32_t g = 1; g <= e.MaxGroups; ++g) {
    auto it = napping_.labels.find(g);
    if (it == napping_.labels.end() || !it->second) continue;
    QLabel* label = it->second;
    if (g <= m) {
      label->move(RoundEven(gap + (gap + w) * (g - 1)) +
                      (napping_.label_width * form_.Page.CellWidth - label->width()) / 2,
                  3);
    } else {
      label->move(-100, 3);
    }
  }
}

void NappingSheet::UpdateProductHint(int32_t k) {
  const auto& page = form_.Page;
  const auto& e = page.echellem;
  controls::tclasslabel* item = Product(k);
  if (!item || size_t(k) > e.ProductGroup.size()) return;
  const int32_t group = e.ProductGroup[size_t(k - 1)];
  if (e.GroupsColoured) {
    const auto& colours = state_.Settings.GroupColors;
    // No group, or a number past the configured colours, gives the plain button colour. This runs
    // before the test for placed products, so one sent back to the box loses its old colour.
    item->Color = group >= 1 && size_t(group) <= colours.size() ? colours[size_t(group - 1)]
                                                                : core::kColorBtnFace;
    item->update();
  }
  if (!e.ProductPlaced[size_t(k - 1)]) {
    item->setToolTip({});
    return;
  }
  std::string code = e.ProductCodes[size_t(k - 1)].substr(0, 3);
  std::u16string hint = platform::Cp1252ToUtf16(code);
  if (size_t(k) <= e.ProductNames.size() && !e.ProductNames[size_t(k - 1)].empty()) {
    hint += u"\n" + e.ProductNames[size_t(k - 1)];
  }
  if (e.GraduatedAxes && napping_.axes >= 1) {
    auto value = [&](int32_t a) {
      // X, Y and Z are axes 1, 2 and 3 whichever plane is in view, so the hint also tells the
      // coordinate that is hidden. The point is then replaced by the configured decimal separator.
      std::string text = core::FloatToStrWidth(
          0, 2,
          NappingAxisValue(page.Answer1(k - 1, a - 1), e.AxisMin[size_t(a - 1)],
                           e.AxisMax[size_t(a - 1)]));
      for (char& c : text) {
        if (c == '.') c = core::Separators().decimal;
      }
      return platform::Cp1252ToUtf16(text);
    };
    hint += u"\nX=" + value(1);
    if (napping_.axes >= 2) hint += u" Y=" + value(2);
    if (napping_.axes >= 3) hint += u" Z=" + value(3);
  }
  if (group >= 1) {
    const std::u16string name =
        size_t(group) <= e.GroupNames.size() ? e.GroupNames[size_t(group - 1)] : u"";
    hint += u"\n" + canvas_.Caption(18, u"Group").substr(0, 1) + u"=" + name;
  }
  item->setToolTip(controls::QStringFromUtf16(hint));
}

void NappingSheet::ProductRightClick(controls::tclasslabel* item) {
  const int32_t tag = controls::Tag(item);
  // Marks share this handler but get no menu; the one clicked is only remembered.
  if (tag >= kMarkTag) {
    napping_.mark = item;
    return;
  }
  const auto& e = form_.Page.echellem;
  const int32_t k = tag - kProductTag;
  // Made at the first right click after a build, then emptied and filled again. The popup call
  // returns before a choice is made, so the actions hold their own copies of k and g.
  if (!napping_.group_menu) napping_.group_menu = new QMenu(canvas_.Owner());
  QMenu* menu = napping_.group_menu;
  menu->clear();
  if (e.ProductsNamed) {
    menu->addAction(controls::QStringFromUtf16(canvas_.Caption(28, u"Name/Comment")), this,
                    [this, k] { EditProductName(k); });
  }
  if (e.MaxGroups > 0) {
    menu->addAction(controls::QStringFromUtf16(canvas_.Caption(23, u"Reset") + u" " +
                                               canvas_.Caption(18, u"Group")),
                    this, [this, k] { ChooseProductGroup(k, 0); });
    const int32_t offered = GroupsToOffer(form_.Page, canvas_.Caption(18, u"Group"));
    for (int32_t g = 1; g <= offered && size_t(g) <= e.GroupNames.size(); ++g) {
      // The list ends at the first group without a name, even when later groups have one.
      if (e.GroupNames[size_t(g - 1)].empty()) break;
      menu->addAction(controls::QStringFromUtf16(e.GroupNames[size_t(g - 1)]), this,
                      [this, k, g] { ChooseProductGroup(k, g); });
    }
  }
  menu->popup(QCursor::pos());
}

void NappingSheet::ChooseProductGroup(int32_t k, int32_t group) {
  auto& e = form_.Page.echellem;
  if (k < 1 || size_t(k) > e.ProductGroup.size()) return;
  e.ProductGroup[size_t(k - 1)] = uint8_t(group);
  form_.AnswerChanged = 1;
  // Without axes the group alone decides whether a product is on the sheet, so a reset to 0 sends
  // it back to the box. With axes it stays where it is and only its hint and colour change.
  if (napping_.axes == 0) {
    e.ProductPlaced[size_t(k - 1)] = group != 0 ? 1 : 0;
    if (controls::tclasslabel* item = Product(k); item && group != 0) {
      item->setParent(napping_.sheet);
      // A provisional place; the two calls below set the final column and height.
      item->move(item->x(), napping_.sheet->height() - item->height() - 20);
      item->show();
    }
    ArrangeGroupColumns();
    StackProducts();
    LayoutProductBox(false);
  }
  UpdateProductHint(k);
}

void NappingSheet::EditProductName(int32_t k) {
  auto& e = form_.Page.echellem;
  if (k < 1 || size_t(k) > e.ProductNames.size()) return;
  std::u16string name = e.ProductNames[size_t(k - 1)];
  std::string code = e.ProductCodes[size_t(k - 1)].substr(0, 3);
  if (controls::ShowInputQuery(canvas_.Caption(28, u"Name/Comment"), platform::Cp1252ToUtf16(code),
                               name, 80, canvas_.Owner())) {
    e.ProductNames[size_t(k - 1)] = name;
    UpdateProductHint(k);
  }
}

void NappingSheet::ShowGroupsDialog() {
  auto& e = form_.Page.echellem;
  controls::TGroupdlg dialog(state_.Settings, canvas_.Owner());
  dialog.setWindowTitle(controls::QStringFromUtf16(canvas_.Caption(19, u"Groups")));
  // Row 0 holds the headings, which makes group g row g and needs one row more than there are
  // groups.
  dialog.SetRowCount(e.MaxGroups + 1);
  dialog.SetCell(0, 0, canvas_.Caption(18, u"Group"));
  dialog.SetCell(1, 0, canvas_.Caption(28, u"Name/Comment"));
  for (int32_t g = 1; g <= e.MaxGroups && size_t(g) <= e.GroupNames.size(); ++g) {
    dialog.SetCell(0, g, controls::QStringToUtf16(Number(g)));
    dialog.SetCell(1, g, e.GroupNames[size_t(g - 1)]);
  }
  dialog.ColourColumn = e.GroupsColoured != 0;
  if (dialog.exec() != QDialog::Accepted) return;
  for (int32_t g = 1; g <= e.MaxGroups && size_t(g) <= e.GroupNames.size(); ++g) {
    e.GroupNames[size_t(g - 1)] = dialog.Cell(1, g);
  }
  // The hints quote the group names, so they are all written again.
  for (int32_t k = 1; k <= e.ProductCount; ++k) UpdateProductHint(k);
}

void NappingSheet::NewMark() {
  auto& marks = form_.Page.echellem.NappingMarks;
  // Checked before the question, so nobody types a caption for a mark that no longer fits.
  if (!napping_.sheet || marks.size() >= size_t(link::kNappingMarkCapacity)) return;
  std::u16string text;
  if (!controls::ShowInputQuery(canvas_.Caption(20, u"New mark"),
                                canvas_.Caption(22, u"New caption ?"), text, 80, canvas_.Owner())) {
    return;
  }
  link::NappingMark mark;
  // A mark belongs to the plane in which it was made; ShowPlane hides it in the others.
  mark.XAxis = uint8_t(napping_.plane.x);
  mark.YAxis = uint8_t(napping_.plane.y);
  mark.Text = text;
  marks.push_back(mark);
  // The entry must be in the list before this call, which reads it by its index. AddMark places it
  // from the still unset position, so the label is then centred and that place stored.
  QWidget* item = AddMark(marks.size() - 1);
  item->move((napping_.sheet->width() - item->width()) / 2,
             (napping_.sheet->height() - item->height()) / 2);
  KeepMarkPlace(item);
  form_.AnswerChanged = 1;
}

// Mark `index` of the page's marks on the sheet, at the place the page keeps for it.
QWidget* NappingSheet::AddMark(size_t index) {
  const link::NappingMark& kept = form_.Page.echellem.NappingMarks[index];
  const int cw = form_.Page.CellWidth, ch = form_.Page.CellHeight;
  auto* mark = new controls::tclasslabel(napping_.sheet);
  mark->SetCaption(kept.Text);
  mark->resize(int(kept.Text.size()) * cw, ch);
  const int W = napping_.sheet->width(), H = napping_.sheet->height();
  // The stored place is the mark's centre, as KeepMarkPlace writes it: 5000 on a sheet 600 wide is
  // pixel 300.
  mark->move(RoundEven(double(kept.X) * W / kMarkPlaceUnits) - mark->width() / 2,
             RoundEven(double(kept.Y) * H / kMarkPlaceUnits) - mark->height() / 2);
  mark->Drag = controls::DragMode::kAutomatic;
  controls::SetDragHandlers(
      mark,
      {[this](QWidget* target, QWidget* source, QPoint) { return DragOver(target, source); },
       [this](QWidget* target, QWidget* source, QPoint pos) { DragDrop(target, source, pos); }});
  mark->Onrclick = [this](controls::tclasslabel* sender) { ProductRightClick(sender); };
  // The tag names the plane, so a mark on axes 1 and 3 gets 0xA1103. Marks of one plane share it,
  // which is why the index in the list is kept separately on the next line.
  controls::SetTag(mark, kMarkTag + kept.XAxis * 256 + kept.YAxis);
  controls::SetDesignInfo(mark, int32_t(index));
  mark->show();
  return mark;
}

// Where a mark now stands goes into the page's marks, which the reply carries.
void NappingSheet::KeepMarkPlace(const QWidget* item) {
  auto& marks = form_.Page.echellem.NappingMarks;
  const size_t index = size_t(controls::DesignInfo(item));
  if (index >= marks.size() || !napping_.sheet) return;
  const int W = std::max(1, napping_.sheet->width()), H = std::max(1, napping_.sheet->height());
  auto units = [](int pixel, int size) {
    // A mark dragged far outside the sheet is held to what 16 bits can store instead of wrapping
    // round to the other side.
    return int16_t(
        std::clamp<double>(RoundEven(double(pixel) * kMarkPlaceUnits / size), -32768, 32767));
  };
  marks[index].X = units(item->x() + item->width() / 2, W);
  marks[index].Y = units(item->y() + item->height() / 2, H);
}

void NappingSheet::SelectPlane(NappingPlaneAxes plane) {
  napping_.plane = plane;
  ShowPlane();
}

// Brings labels, products, marks and hints in line with the chosen axes. It only reads the answers
// when there are axes, so switching planes does not change them.
void NappingSheet::ShowPlane() {
  auto& page = form_.Page;
  auto& e = page.echellem;
  if (!napping_.sheet) return;
  const auto& plane = napping_.plane;
  // Gives null for a label that was not made, as on sheets without graduation or names, and each
  // use below then skips its step.
  auto label = [&](int32_t index) -> QLabel* {
    auto it = napping_.labels.find(index);
    return it == napping_.labels.end() ? nullptr : it->second.data();
  };
  auto axis_name = [&](int32_t axis) {
    std::u16string name = e.AxisNames[size_t(axis - 1)];
    const std::u16string fallback =
        canvas_.Caption(17, u"Axis") + u" " + controls::QStringToUtf16(Number(axis));
    // A named axis keeps its number in view, "Sweet" on axis 2 becoming "Sweet (Axis 2)"; a name
    // equal to the default is not doubled.
    if (name != fallback) name += u" (" + fallback + u")";
    return controls::QStringFromUtf16(name);
  };
  if (napping_.axes >= 1) {
    if (QLabel* l = label(1)) {
      l->setText(Number(e.AxisMin[size_t(plane.x - 1)]));
      l->adjustSize();
    }
    if (QLabel* l = label(2)) {
      l->setText(Number(e.AxisMax[size_t(plane.x - 1)]));
      l->adjustSize();
      // Placed after adjustSize, because the right alignment depends on the width of the new text.
      l->move(l->parentWidget()->width() - l->width() - 3, 3);
    }
    if (QLabel* l = label(5)) {
      l->setText(axis_name(plane.x));
      l->adjustSize();
      l->move((l->parentWidget()->width() - l->width()) / 2, 3);
    }
  }
  if (napping_.axes >= 2) {
    if (QLabel* l = label(3)) {
      l->setText(Number(e.AxisMin[size_t(plane.y - 1)]));
      l->adjustSize();
      // At the band's foot, inside its frame.
      const auto* band = static_cast<const QFrame*>(l->parentWidget());
      l->move(3, band->height() - band->frameWidth() - l->height());
    }
    if (QLabel* l = label(4)) {
      l->setText(Number(e.AxisMax[size_t(plane.y - 1)]));
      l->adjustSize();
    }
    if (QLabel* l = label(6)) {
      l->setText(axis_name(plane.y));
      l->adjustSize();
      l->move(3, (l->parentWidget()->height() - l->height()) / 2);
    }
  }
  const int W = napping_.sheet->width(), H = napping_.sheet->height();
  if (napping_.axes == 0) {
    ArrangeGroupColumns();
  } else if (napping_.axes >= 2) {
    for (int32_t k = 1; k <= e.ProductCount && size_t(k) <= e.ProductPlaced.size(); ++k) {
      if (!e.ProductPlaced[size_t(k - 1)]) continue;
      controls::tclasslabel* item = Product(k);
      if (!item) continue;
      // Where the drop's rule read backwards puts it: a product shown again stands where
      // it was dropped, not a step right and up of it.
      const int x = page.Answer1(k - 1, plane.x - 1), y = page.Answer1(k - 1, plane.y - 1);
      if (e.GraduatedAxes) {
        // The left band shifts the scale by 20, and y is turned over because pixels count
        // downwards. On a sheet of 620 by 420, the answers 51 and 51 put the centre at 300 + 20 =
        // 320 across and 200 down.
        item->move(RoundEven((x - 1) * (W - 20) / 100.0) - item->width() / 2 + 20,
                   RoundEven((101 - y) * (H - 20) / 100.0) - item->height() / 2);
      } else {
        item->move(RoundEven((x - 1) * W / 100.0) - item->width() / 2,
                   RoundEven((101 - y) * H / 100.0) - item->height() / 2);
      }
    }
  } else {
    StackProducts();
  }
  const int32_t plane_tag = kMarkTag + plane.x * 256 + plane.y;
  for (auto* mark :
       napping_.sheet->findChildren<controls::tclasslabel*>(Qt::FindDirectChildrenOnly)) {
    // Products are children of the sheet too, but their tags lie below kMarkTag and they stay
    // visible in every plane.
    if (controls::Tag(mark) >= kMarkTag) mark->setVisible(controls::Tag(mark) == plane_tag);
  }
  for (int32_t k = 1; k <= e.ProductCount; ++k) UpdateProductHint(k);
}

// AxisLabelClick: the limits (when editable) and names of the shown axes.
bool NappingSheet::eventFilter(QObject* watched, QEvent* event) {
  // Only a mouse release on a label inside the current sheet is taken and ends here; all other
  // events go on to the base class.
  if (event->type() != QEvent::MouseButtonRelease || !napping_.sheet) {
    return QObject::eventFilter(watched, event);
  }
  auto* label = qobject_cast<QLabel*>(watched);
  if (!label || label->parentWidget() == nullptr || !napping_.sheet->isAncestorOf(label)) {
    return QObject::eventFilter(watched, event);
  }
  controls::RunControlEvent("AxisLabelClick", [&] { AxisLabelClick(controls::Tag(label)); });
  return true;
}

void NappingSheet::AxisLabelClick(int32_t tag) {
  auto& e = form_.Page.echellem;
  const auto& plane = napping_.plane;
  if (tag >= -4 && tag <= -1) {
    if (!e.AxisLimitsEditable) return;
    // The labels stand for positions, not for fixed axes: with plane 2-3 in view, tag -3 is the
    // lower limit of axis 3.
    const int32_t axis = tag >= -2 ? plane.x : plane.y;
    const bool maximum = tag == -2 || tag == -4;
    int16_t& value = maximum ? e.AxisMax[size_t(axis - 1)] : e.AxisMin[size_t(axis - 1)];
    const std::u16string caption =
        canvas_.Caption(17, u"Axis") + u" " + controls::QStringToUtf16(Number(axis)) + u" " +
        (maximum ? canvas_.Caption(27, u"Maxi") : canvas_.Caption(26, u"Mini"));
    // A cancelled question gives the old value back. The spin edit has no limits of its own, so an
    // entry of 40000 is stored as 32767.
    value =
        int16_t(std::clamp<int32_t>(AskInteger(caption, value, canvas_.Owner()), -32768, 32767));
  } else if (tag == -5 || tag == -6) {
    const int32_t axis = tag == -5 ? plane.x : plane.y;
    std::u16string name = e.AxisNames[size_t(axis - 1)];
    if (controls::ShowInputQuery(canvas_.Caption(25, u"Axis name"), u"?", name, 80,
                                 canvas_.Owner())) {
      e.AxisNames[size_t(axis - 1)] = name;
    }
  } else {
    return;
  }
  // Shows the new limit or name in the bands and works out the hints again, since their
  // coordinates depend on the limits.
  ShowPlane();
}

}  // namespace vorn::mainform
