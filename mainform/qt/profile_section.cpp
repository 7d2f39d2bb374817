// The profile and time-intensity section: one cell per product block and attribute
// group, in mode 'P' (one attribute, a scale per product) or 'A' (one product, a scale
// per attribute), rebuilt cell by cell when its buttons change the attribute or mode.
#include <QLabel>
#include <cmath>

#include "controls/qt/buttons_widget.h"
#include "controls/qt/control_tag.h"
#include "controls/qt/scale_widget.h"
#include "controls/qt/winqt.h"
#include "core/convert.h"
#include "core/page_codes.h"
#include "mainform/form_internal.h"
#include "mainform/qt/page_canvas.h"
#include "mainform/qt/page_records.h"
#include "mainform/qt/profile_section.h"
#include "mainform/qt/section_requests.h"
#include "platform/cp1252.h"

namespace vorn::mainform {

namespace {

// The mode letter for cells by product; Build takes any other mode as by attribute.
constexpr uint8_t kModeP = 'P';

// Reads a list by a number counted from 1. A number of 0, a negative one or one past the end gives
// an empty value, so the builders can ask for missing names and counts without testing first.
template <typename T>
T At(const std::vector<T>& values, int32_t number) {
  return number >= 1 && size_t(number) <= values.size() ? values[size_t(number - 1)] : T{};
}

// Takes the code from a list by product number: code "7" becomes "7" and two blanks, and a product
// outside the list gives three blanks.
std::u16string CodeText(const std::vector<std::string>& codes, int32_t product) {
  std::string code = At(codes, product).substr(0, 3);
  code.resize(3, ' ');
  return platform::Cp1252ToUtf16(code);
}

}  // namespace

ProfileSection::ProfileSection(PageCanvas& canvas, core::SharedState& state)
    : canvas_(canvas), form_(canvas.Form()), state_(state) {}

// One scale of a cell: kind 9, index the block, sub the product (mode 'P') or the
// attribute (mode 'A'), the group in DesignInfo.
controls::testsc* ProfileSection::AddScale(int32_t column, int32_t row, int32_t block,
                                           int32_t group, int32_t sub, int32_t product,
                                           int32_t attribute) {
  // Uses scale_, so ApplyAttributeScale must have been called for this attribute first. Product
  // and attribute count from 1 and must be valid, since the answer tables are read at one less
  // with no test here.
  auto& page = form_.Page;
  const auto& e = page.echellem;
  ScaleArgs a;
  a.column = column;
  a.row = row;
  a.length = e.ScaleWidth;
  a.value = page.Answer1(product - 1, attribute - 1);
  a.kind = kKindProfileScale;
  a.index = block;
  a.sub = sub;
  a.design_info = group;
  a.scale_type = scale_.ScaleType;
  a.category_count = scale_.Categories;
  // The scale takes the page factor in hundredths: 1.25 becomes 125.
  a.anchor_inset = int32_t(std::nearbyint(page.PageScaleFactor * 100.0));
  // The scale gets addresses inside the page's answer tables, so those tables must stay in place
  // as long as the scale lives.
  a.answer = &page.Answer1(product - 1, attribute - 1);
  a.high = &page.Answer2(product - 1, attribute - 1);
  a.product = product;
  a.attribute = attribute;
  a.first_number = int32_t(scale_.Minimum);
  a.last_number = int32_t(scale_.Maximum);
  return canvas_.Requests().AddScale(a);
}

// With both arguments 0 the whole page is built; otherwise both must name the cell, because groups
// and blocks count from 1 and a single 0 matches nothing. For one cell the caller may set
// CurrentAttribute or CurrentProduct beforehand to choose what it shows. FreeCell should have
// removed the cell's old controls by then, as the builders here do not look for existing scales,
// labels or attribute and product buttons.
void ProfileSection::Build(int32_t only_group, int32_t only_block) {
  auto& page = form_.Page;
  if (page.ScaleBlockCount == 0) return;
  auto& e = page.echellem;
  auto& t = page.ptim;
  const bool whole = only_group == 0 && only_block == 0;
  if (whole) {
    e.CurrentAttribute = 0;
    e.CurrentProduct = 0;
  }
  // Cleared for the rich-text attributes; BuildCellByAttribute marks again those it places.
  for (size_t a = 0; a < e.AttributeIsRtf.size() && a < e.attrtf.size(); ++a) {
    if (e.AttributeIsRtf[a]) e.attrtf[a].Shown = 0;
  }
  // The list holds plain pointers to scale records, so it is emptied before BuildCellByAttribute
  // adds the ones of this build.
  form_.TiScaleList.clear();
  const auto& settings = state_.Settings;
  const bool start_stop =
      core::IsTimeIntensity(e.ScaleType) && core::StartsWithButtons(t.TiStartStopMode);
  for (int32_t p = 1; p <= e.BlockCount; ++p) {
    for (int32_t a = 1; a <= e.GroupCount; ++a) {
      if (!whole && (p != only_block || a != only_group)) continue;
      const size_t c = detail::CellIndex(e, p, a);
      // A cell without a page entry, or on another page, is passed over.
      if (c >= e.CellPage.size() || e.CellPage[c] != page.CurrentPageNo) continue;
      CellPlace cell;
      cell.block = p;
      cell.group = a;
      cell.index = c;
      cell.first_product = At(e.BlockFirstProduct, p);
      cell.products = At(e.BlockProductCount, p);
      cell.first_attribute = At(e.GroupFirstAttribute, a);
      cell.attributes = At(e.GroupAttributeCount, a);
      cell.row = c < e.CellRow.size() ? e.CellRow[c] : 0;
      // A choice of 0 means none was made, and the cell opens on its own first attribute and
      // product.
      if (e.CurrentAttribute == 0) e.CurrentAttribute = uint8_t(cell.first_attribute);
      if (e.CurrentProduct == 0) e.CurrentProduct = uint8_t(cell.first_product);
      const bool filled = cell.products > 0 && cell.attributes > 0;
      if (core::IsTimeIntensity(e.ScaleType) && filled) AddTimedCellControls(cell, settings);
      // A cell without products or attributes gets no controls, but the choice must still be
      // cleared so that it does not pass to the next cell.
      if (!filled) {
        e.CurrentAttribute = 0;
        e.CurrentProduct = 0;
        continue;
      }
      if (c < e.CellMode.size() && e.CellMode[c] == kModeP) {
        BuildCellByProduct(cell, settings);
      } else {
        BuildCellByAttribute(cell, settings);
      }
      // The choice serves one cell. Left standing, attribute 1 from a first cell would be shown in
      // a second cell whose attributes are 5 to 8.
      e.CurrentAttribute = 0;
      e.CurrentProduct = 0;
    }
  }
  // With START and STOP buttons, the sample index and the clocks of the page's cells go back to
  // their start if at least one listed scale has not reached kRecordingEnded. When the list is
  // empty, as after building cells by product alone, nothing is reset.
  if (start_stop) {
    bool running = false;
    for (ScaleControl* scale : form_.TiScaleList) {
      if (scale->Value() != detail::kRecordingEnded) running = true;
    }
    if (running) {
      for (size_t c = 0; c < e.CellPage.size(); ++c) {
        if (e.CellPage[c] != page.CurrentPageNo) continue;
        t.TiSampleIndex = 1;
        if (c < t.TiCellClock.size()) t.TiCellClock[c] = 0;
      }
    }
  }
}

// A timed cell's recording controls: its message, its clock and, in start-stop mode,
// its STOP and START buttons; otherwise the recording starts from its first sample.
void ProfileSection::AddTimedCellControls(const CellPlace& cell,
                                          const core::TerminalSettings& settings) {
  auto& page = form_.Page;
  auto& e = page.echellem;
  const int32_t p = cell.block, a = cell.group, g = cell.row;
  auto& t = page.ptim;
  const bool top = core::HasClockOnTop(e.ScaleType);
  const int32_t L = page.PageLabelColumns;
  const size_t c = cell.index;
  // Kind, block and group together make the tag, so the test finds this cell's own control and not
  // another cell's.
  auto exists = [&](int32_t kind) {
    return canvas_.FindControlByTag(ControlTag(kind, p, a)) != nullptr;
  };
  // A cell rebuilt for its buttons keeps its running recording's controls.
  if (!exists(kKindMessageLabel)) {
    // When the clock is on top, cell.row serves as a column: with g = 20 the message stands at
    // column 21, row 2. Otherwise it stands at column 17, five rows above the cell's row.
    QLabel* message = canvas_.AddTextItem({top ? g + 1 : 17, top ? 2 : g - 5}, u"",
                                          {kKindMessageLabel, p, a}, settings.TiMessagesFont);
    // The label is made empty, so it is given the width of 40 cells here instead of one taken from
    // its text.
    message->resize(40 * page.CellWidth, message->height());
  }
  if (!exists(kKindClock)) {
    const int32_t duration = t.TiDuration;
    // Display 0 gives a time label and 1 a counter; another value leaves the cell without a clock.
    if (t.TiTimeDisplay == 0) {
      canvas_.AddMinTimeLabel({top ? g + 1 : 71, top ? 4 : g - 4}, duration, {kKindClock, p, a},
                              false);
    } else if (t.TiTimeDisplay == 1) {
      canvas_.AddCounterControl({top ? g : L + 2, top ? 4 : g - 4}, top ? 30 : 50, duration,
                                {kKindClock, p, a});
    }
  }
  if (core::StartsWithButtons(t.TiStartStopMode)) {
    // STOP and START share one place. START is made second, and Qt stacks later siblings higher,
    // so it lies over STOP when both are present.
    if (e.StopButton == 1 && !exists(kKindTiStop)) {
      canvas_.AddButtonControl({73, g - 5}, u" STOP  ", {kKindTiStop, p, a, a}, {},
                               settings.ProfileAttributesFont, {.class_name = "vnclasstibutton"});
    }
    if (e.StartButton == 1 && !exists(kKindTiStart)) {
      canvas_.AddButtonControl({73, g - 5}, u" START ", {kKindTiStart, p, a, a}, {},
                               settings.ProfileAttributesFont, {.class_name = "vnclasstibutton"});
    }
  } else {
    t.TiSampleIndex = 1;
    if (c < t.TiCellClock.size()) t.TiCellClock[c] = 0;
  }
}

// The cell's title (its first attribute's text), which letters the cell.
void ProfileSection::AddGroupTitle(const CellPlace& cell, const core::TerminalSettings& settings) {
  // For upright scale types cell.row is a column, and the title goes to row 2 at the top of the
  // page.
  auto& page = form_.Page;
  const bool upright = core::IsUprightType(page.echellem.ScaleType);
  QLabel* label = canvas_.AddTextItem({upright ? cell.row + 1 : 2, upright ? 2 : cell.row - 5},
                                      At(page.AttributeTexts1, cell.first_attribute),
                                      {kKindLetterButton, cell.block, 0}, settings.GroupsFont);
  // The tag carries the block but not the group, so the group goes into DesignInfo, by which
  // FreeCell finds the title. The record has its own copy, which must be set as well.
  controls::SetDesignInfo(label, cell.group);
  if (PageControl* record = canvas_.RecordOf(label)) record->DesignInfo = cell.group;
}

// A cell by product: one scale per product for the current attribute, the attribute
// buttons beside them.
void ProfileSection::BuildCellByProduct(const CellPlace& cell,
                                        const core::TerminalSettings& settings) {
  // The current attribute, set by Build, is shared by the cell's scales, while the product changes
  // from scale to scale. Products follow each other s + 1 rows apart: with g = 10 and s = 2 the
  // code labels stand in rows 7, 10 and 13.
  auto& page = form_.Page;
  auto& e = page.echellem;
  const int32_t p = cell.block, a = cell.group, g = cell.row;
  const int32_t W = page.PageColumns, M = page.PageMiddleColumn, L = page.PageLabelColumns;
  const int32_t s = e.RowSpacing;
  const bool touching = settings.ProfileTouching || settings.ProfileButtonStyle == 2;
  const int32_t last_attribute = cell.first_attribute + cell.attributes - 1;
  const int32_t attribute = e.CurrentAttribute;
  for (int32_t k = 0; k < cell.products; ++k) {
    const int32_t product = cell.first_product + k;
    if (!e.HideCodes) {
      canvas_.AddLabelControl({2, g - 3 + k * (s + 1)}, u" " + CodeText(e.ProductCodes, product),
                              {kKindProfileLabel, p, product, a}, {}, settings.CodesFont, false);
    }
    // Must come before AddScale, which takes the type, the categories and the end numbers from
    // scale_.
    scale_ = canvas_.View().ApplyAttributeScale(attribute);
    // A scale wider than the middle column is centred and put one row below its code: with 80 page
    // columns and a width of 60 it starts at column 11. A narrower one stands in the code's own
    // row.
    if (e.ScaleWidth > M) {
      AddScale((W - e.ScaleWidth) / 2 + 1, g - 2 + k * (s + 1), p, a, product, product, attribute);
    } else {
      AddScale(6, g - 3 + k * (s + 1), p, a, product, product, attribute);
    }
  }
  AddGroupTitle(cell, settings);
  // The buttons stand two rows apart for up to ten attributes, and one row apart for more or in
  // touching mode. With g = 10 the third button is in row 11 or, packed, in row 9.
  const bool one_row = last_attribute - cell.first_attribute > 9 || touching;
  for (int32_t j = cell.first_attribute; j <= last_attribute; ++j) {
    const std::u16string name = At(page.AttributeNames, j);
    // An attribute without a name gets no button, but its row stays empty, since the rows are
    // counted from j.
    if (name.empty()) continue;
    const int32_t row =
        one_row ? g + (j - cell.first_attribute) - 3 : g + 2 * (j - cell.first_attribute) - 3;
    canvas_.AddButtonControl(
        {W - L + 1, row}, name, {kKindProfileButton, p, j, a}, {}, settings.ProfileAttributesFont,
        {.selected = j == attribute, .class_name = "vnclassprofileattributebutton"});
  }
  if (e.ModeSwitch) {
    // The switch follows the last attribute's row at the same pitch: one row below it when packed,
    // two rows otherwise.
    const int32_t span = last_attribute - cell.first_attribute;
    canvas_.AddButtonControl({W - L + 1, one_row ? g + span - 2 : g + 2 * span - 1}, u" A/P ",
                             {kKindProfileSwitch, p, a, a}, {}, settings.ProfileAttributesFont,
                             {.class_name = "vnclassprofilebutton"});
  }
}

// A cell by attribute: one scale per attribute for the current product, the product
// buttons beside them.
void ProfileSection::BuildCellByAttribute(const CellPlace& cell,
                                          const core::TerminalSettings& settings) {
  // Here the current product is shared and the attribute changes from scale to scale, so each
  // scale's sub number is its attribute; ProductChosen relies on that to find the new product's
  // answers. Scales of a start-stop recording are also entered in TiScaleList for the test at the
  // end of Build.
  auto& page = form_.Page;
  auto& e = page.echellem;
  const int32_t p = cell.block, a = cell.group, g = cell.row;
  const core::ScaleTypeCode type = e.ScaleType;
  const int32_t W = page.PageColumns, M = page.PageMiddleColumn, L = page.PageLabelColumns;
  const int32_t s = e.RowSpacing;
  const bool touching = settings.ProfileTouching || settings.ProfileButtonStyle == 2;
  const int32_t last_product = cell.first_product + cell.products - 1;
  const bool start_stop =
      core::IsTimeIntensity(type) && core::StartsWithButtons(page.ptim.TiStartStopMode);
  AddGroupTitle(cell, settings);
  const int32_t product = e.CurrentProduct;
  // A second title text on the cell's first attribute moves the wide scales down by one row.
  const bool lower = !At(page.AttributeTexts2, cell.first_attribute).empty();
  for (int32_t k = 0; k < cell.attributes; ++k) {
    const int32_t attribute = cell.first_attribute + k;
    int32_t label_column = 2, label_row = g - 3 + k * (s + 1);
    // Upright scales have their labels in row 3, and cell.row then counts as a column.
    if (core::IsUprightType(type)) {
      label_column = settings.OldAttribPosition ? 2 : g + 6;
      label_row = 3;
    }
    const size_t at = size_t(attribute - 1);
    // Both lists are tested for length because they are indexed separately. A rich-text attribute
    // takes at least one row, even if its Height is 0.
    if (at < e.AttributeIsRtf.size() && e.AttributeIsRtf[at] && at < e.attrtf.size()) {
      auto& rich = e.attrtf[at];
      canvas_.AddRtfTextLabel(
          {label_column - 1, label_row + 1},
          {label_column - 1 + L, label_row + 1 + std::max<int32_t>(1, rich.Height)}, true,
          rich.Text, 0, rich.Caption, {kKindProfileLabel, p, attribute, a});
      // The label's place is kept with the text, and Shown stays 1 until FreeCell or the next
      // Build clears it.
      rich.Column = int16_t(label_column);
      rich.Row = int16_t(label_row);
      rich.Shown = 1;
    } else {
      // Three of the four hints are filled from the attribute's lines; the last stays empty.
      std::array<std::u16string, 4> hints;
      for (size_t line = 0; line < 3; ++line)
        hints[line] = At(page.AttributeLines[line], attribute);
      canvas_.AddLabelControl({label_column, label_row}, At(page.AttributeNames, attribute),
                              {kKindProfileLabel, p, attribute, a}, hints,
                              settings.ProfileAttributesFont, e.LabelAlignment == 1);
    }
    // Called for each attribute, because scales in one cell may differ in type, categories and end
    // numbers.
    scale_ = canvas_.View().ApplyAttributeScale(attribute);
    controls::testsc* scale;
    if (core::IsUprightType(type)) {
      scale = AddScale(g + 1, 5, p, a, attribute, product, attribute);
    } else if (e.ScaleWidth > M) {
      scale = AddScale((W - e.ScaleWidth) / 2 + 1, g - 2 + k * (s + 1) + (lower ? 1 : 0), p, a,
                       attribute, product, attribute);
    } else {
      scale = AddScale(L + 3, g - 3 + k * (s + 1), p, a, attribute, product, attribute);
    }
    if (scale && start_stop) {
      // RecordOf gives the general record type, so the cast confirms that this is a scale's
      // record; without one the scale is left off the list.
      if (auto* record = dynamic_cast<ScaleControl*>(canvas_.RecordOf(scale))) {
        form_.TiScaleList.push_back(record);
        record->SetUntouched(true);
      }
      const core::ScaleTypeCode toggled = core::TimeIntensityType(core::ScaleTypeCode::kButtons);
      // A time-intensity button scale with at most one category does not get the cursor time from
      // the settings.
      if (!(scale_.ScaleType == toggled && scale_.Categories <= 1)) {
        scale->CursorShowTime = settings.CursorTimeMs;
      }
    }
  }
  // The same spacing as for the attribute buttons: more than ten products, or touching mode, packs
  // them one to a row.
  const bool one_row = last_product - cell.first_product > 9 || touching;
  for (int32_t j = cell.first_product; j <= last_product; ++j) {
    // An upright cell has no product buttons, just the current product's code as text, and not
    // even that when codes are hidden.
    if (core::IsUprightType(type)) {
      if (!e.HideCodes && j == product) {
        canvas_.AddTextItem({g, 3}, CodeText(e.ProductCodes, j), {kKindProfileButton, p, j},
                            settings.CodesFont);
      }
      continue;
    }
    // With codes hidden and a single product there is nothing to choose, so no button is made.
    if (e.HideCodes && cell.products == 1) continue;
    const int32_t row =
        one_row ? g + (j - cell.first_product) - 3 : g + 2 * (j - cell.first_product) - 3;
    canvas_.AddButtonControl({W - 4, row}, u" " + CodeText(e.ProductCodes, j),
                             {kKindProfileButton, p, j, a}, {}, settings.CodesFont,
                             {.selected = j == product, .class_name = "vnclassprofilecodebutton"});
  }
  if (e.ModeSwitch) {
    const int32_t span = last_product - cell.first_product;
    canvas_.AddButtonControl({W - 4, one_row ? g + span - 2 : g + 2 * span - 1}, u"A/P",
                             {kKindProfileSwitch, p, a, a}, {}, settings.CodesFont,
                             {.class_name = "vnclassprofilecodebutton"});
  }
}

// FreeProfileBlockControls: every control of the cell goes (the recording's message,
// clock and START/STOP buttons stay; the rebuild keeps them).
void ProfileSection::FreeCell(int32_t group, int32_t block) {
  // The tag's index gives just the block, so the design info is needed to spare the other groups
  // of the same block. To rebuild a cell, call this first and then Build with the same group and
  // block.
  canvas_.FreeByTag([&](int32_t tag, int32_t design_info) {
    const DecodedTag d = DecodeControlTag(tag);
    if (d.index != block || design_info != group) return false;
    switch (d.kind) {
      case kKindProfileLabel:
      case kKindProfileScale:
      case kKindScaleKeyboard:
      case kKindProfileButton:
      case kKindProfileSwitch:
      case kKindLetterButton:
        return true;
      default:
        return false;
    }
  });
  // Clears the mark for the whole list, not just this cell's attributes; the build that follows
  // sets it for those it places.
  for (auto& rich : form_.Page.echellem.attrtf) rich.Shown = 0;
}

// Changes the product of a cell by attribute in place, without rebuilding it: the scales are
// pointed at the new product's answers and the buttons show the new choice. The cell must be in
// that mode, as d.sub is read as an attribute; in a cell by product it would be a product.
void ProfileSection::ProductChosen(int32_t block, int32_t group, int32_t product) {
  auto& page = form_.Page;
  // Direct children are enough, and the search does not go into the inner widgets of a control.
  for (QWidget* w : canvas_.Surface()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    const DecodedTag d = DecodeControlTag(controls::Tag(w));
    if (d.index != block || controls::DesignInfo(w) != group) continue;
    if (d.kind == kKindProfileScale) {
      auto* scale = qobject_cast<controls::testsc*>(w);
      if (!scale) continue;
      // For product 3 the scale of attribute 2 now uses Answer1(2, 1). The pointer moves before
      // SetValue, so the value shown is read from the new product's answer and not from the old
      // one's.
      scale->AnswerPtr = &page.Answer1(product - 1, d.sub - 1);
      scale->ProductNo = int16_t(product);
      scale->SetValue(*scale->AnswerPtr);
      scale->update();
    } else if (d.kind == kKindProfileButton) {
      if (auto* button = qobject_cast<controls::tpb4*>(w)) {
        button->Selected = d.sub == product;
        QFont font = button->font();
        font.setBold(button->Selected);
        button->setFont(font);
        button->update();
        // The record must follow the button, or the next Changed() would put its old Checked back
        // into Selected.
        if (PageControl* record = canvas_.RecordOf(w)) record->Checked = button->Selected;
      }
    }
  }
}

}  // namespace vorn::mainform
