#pragma once
// What the page's sections build with: the page surface, the factories that make a
// control at the place they are given on the 81 x 27 grid (a GridPlace: cell and
// character size; no cursor is kept between two calls), and the registry of the page's
// controls (each widget's Tag, DesignInfo and PageControl record in the form's Controls).
// The window owns it and hands it to each section; a section reaches the window only
// through the page view (PageView), its requests for the parts other sections build
// (SectionRequests) and the two pop-up menus the canvas offers.
//
//   PageCanvas canvas(form, state, surface, owner, poster, feedback, requests);
//   canvas.AddTextItem({column, row}, text, {kind, index, sub}, font);
//   canvas.AddCheckBoxControl(ElementPlace(column, row, wide, high), caption, id, font, {}, {});
#include <QFont>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "controls/qt/cellfont.h"
#include "controls/scale.h"
#include "core/state.h"
#include "core/terminal_settings.h"
#include "link/string_list.h"
#include "mainform/control_tag.h"
#include "mainform/page_controls.h"
#include "mainform/page_view.h"
#include "mainform/termform.h"

class QColor;
class QLabel;
class QObject;
class QWidget;

namespace vorn::controls {
class ButtonPictures;
class CheckImageSets;
class LabelFaces;
class RtfFitMemory;
class testsc;
}  // namespace vorn::controls

namespace vorn::mainform {

class SectionRequests;
class ttermform;

// The four lines of a control's hint (none: all empty).
using HintLines = std::array<std::u16string, 4>;

// How a check box or radio button of AddCheckBoxControl is made.
struct BoxStyle {
  bool checked = false;
  bool radio = false;            // a radio button (the answer handlers untick the others)
  bool full_row = false;         // placed on a full grid row, not in half-row mode
  QWidget* container = nullptr;  // its parent when not the page surface
};

// How a picture button of AddButtonControl is made.
struct ButtonStyle {
  bool selected = false;
  bool tight = false;  // as wide as its caption (unless [BUTTONS] CODEBIGSIZE)
  bool hidden = false;
  const char* class_name = "";
};

// Fills a page widget with the page's colour (a Windows colour).
void PaintBackground(QWidget* widget, int32_t win_colour);
// The terminal's font for typed text (Courier New 8 unless the settings give one).
void ApplyTextInputFont(QWidget* input, const core::TerminalSettings& settings);
// The colour of a control's text, whatever its kind draws it with.
void SetInputTextColour(QWidget* input, const QColor& colour);

// Hides the page surface for its lifetime, when it is shown, and shows it again at its
// end, before control is back in the event loop: the screen never shows it hidden. The
// widgets a page adds or removes meanwhile are shown or hidden with the surface, in one
// go: each one shown on a visible surface would have Qt ask the display server where
// the pointer is (a round trip a widget), and each one hidden would repaint the surface
// under it.
class SurfaceChangesAtOnce {
 public:
  explicit SurfaceChangesAtOnce(QWidget* surface);
  ~SurfaceChangesAtOnce();
  SurfaceChangesAtOnce(const SurfaceChangesAtOnce&) = delete;
  SurfaceChangesAtOnce& operator=(const SurfaceChangesAtOnce&) = delete;

 private:
  QWidget* surface_;
};

class PageCanvas {
 public:
  // `owner` (the window) is the parent of the page's dialogs and keeps the connections of
  // the page's widgets (they end with it); `feedback` gives the page's scales their
  // feedback marks and `requests` hands a section's request to the section it is for
  // (the window both); they outlive the canvas.
  PageCanvas(ttermform& form, core::SharedState& state, QWidget* surface, QWidget* owner,
             MessageQueue& poster, const controls::ScaleFeedbackSource& feedback,
             SectionRequests& requests);
  PageCanvas(const PageCanvas&) = delete;
  PageCanvas& operator=(const PageCanvas&) = delete;

  ttermform& Form() const { return form_; }
  QWidget* Surface() const { return surface_; }
  QWidget* Owner() const { return owner_; }
  // What the form asks of the window (summaries, the attribute scale, linked boxes).
  PageView& View() const { return form_.View(); }
  // What a section asks of the page view when a part of its page is another section's.
  SectionRequests& Requests() const { return requests_; }
  // Where the page's widgets post the form's window messages.
  MessageQueue& Poster() const { return poster_; }
  // Screen text `number` of the settings, or `fallback` when the settings leave it empty.
  std::u16string Caption(int number, const char16_t* fallback) const;
  // The mark that follows a caption with a hint.
  std::u16string InfoMark() const;

  // ---- The page ----
  // A new page: the scales' page values taken from the page.
  void StartPage();
  // What the page's scales need of it: the cell width as the page was built, and the
  // page state's earlier answers for their feedback marks.
  const controls::ScalePageContext& ScaleContext() const { return scale_page_; }

  // ---- The factories ----
  QLabel* AddTextItem(GridPlace at, const std::u16string& text, ControlId id,
                      const core::FontRef& font);
  QWidget* AddCheckBoxControl(GridPlace at, const std::u16string& caption, ControlId id,
                              const core::FontRef& font, const HintLines& hints, BoxStyle style);
  QWidget* AddButtonControl(GridPlace at, const std::u16string& caption, ControlId id,
                            const HintLines& hints, const core::FontRef& font, ButtonStyle style);
  QWidget* AddSpeedButton(GridPlace at, const std::u16string& caption, ControlId id, bool down,
                          const core::FontRef& font);
  QLabel* AddLabelControl(GridPlace at, const std::u16string& caption, ControlId id,
                          const HintLines& hints, const core::FontRef& font, bool right_aligned);
  QWidget* AddChronoLabel(GridPlace at, double start_time);
  QWidget* AddMinTimeLabel(GridPlace at, int32_t delay, ControlId id, bool counting);
  QWidget* AddCounterControl(GridPlace at, int32_t width, int32_t limit, ControlId id);
  // ShowRtfBlock (not for HTML blocks, which the paint draws) and AddRtfTextLabel, over
  // the cells from `first` to `last`.
  QWidget* ShowRtfBlock(GridPlace first, GridPlace last, bool transparent,
                        const link::StringList& text, int32_t extra_top);
  QWidget* AddRtfTextLabel(GridPlace first, GridPlace last, bool transparent,
                           const link::StringList& text, int32_t extra_top,
                           const std::u16string& hint, ControlId id);
  QFont CellFont(int height, int width) const;
  // The bold font of a one-glyph button beside a text in `text_font` (FitGlyphButton).
  QFont GlyphFont(const QFont& text_font, bool doubled) const {
    return font_fits_.GlyphFont(text_font, doubled);
  }
  void PlaceFont(QWidget* widget, const core::FontRef& font, int height, int width);
  // The check trees' built-in images, kept from page to page.
  const std::shared_ptr<controls::CheckImageSets>& CheckImages() const { return check_images_; }

  // ---- The registry ----
  // Registers a new page widget: its Tag, DesignInfo, record and the record's removal
  // when the widget goes.
  PageControl& Register(QWidget* widget, ControlClass control_class, int32_t tag,
                        int32_t design_info = 0);
  void Adopt(QWidget* widget, std::unique_ptr<PageControl> record);
  void Forget(QObject* widget);
  // The record of a page widget (nullptr for a widget that has none).
  PageControl* RecordOf(const QWidget* widget) const;
  // FindControlByTag on the page's widgets (the form's own components have Tag 0).
  QWidget* FindControlByTag(int32_t tag, int32_t design_info = 0) const;
  // The record's click from a widget event, guarded.
  void Clicked(QWidget* widget, void (ttermform::*handler)(PageControl&));
  // Frees the page widgets the predicate names.
  void FreeByTag(const std::function<bool(int32_t tag, int32_t design_info)>& which);
  // SetPageTabOrder: the page's windowed controls tabbed in reading order, the first
  // one focused (only with [CONTROLS] FOCUS on).
  void SetPageTabOrder();
  // RefreshClocks: every clock of the page shows its time again.
  void RefreshClocks();
  // The records go without their widgets (the window's end, once its widgets are gone).
  void ForgetAll() { records_.clear(); }

  // PopupMenu2 on a scale ("Reset") and PopupMenu3 on a ranking item ("Reset" and the
  // ranks its ranking offers); the window sets them.
  std::function<void(controls::testsc* scale)> ShowScaleResetPopup;
  std::function<void(QWidget* item)> ShowRankPopup;

 private:
  // Where a control of `placement` at `at` stands (ControlGridPosition); `moves` for the
  // factories that move a row up with double height on.
  GridPoint Place(GridPlacement placement, GridPlace at, bool moves) const;

  ttermform& form_;
  core::SharedState& state_;
  QWidget* surface_;
  QWidget* owner_;
  MessageQueue& poster_;
  SectionRequests& requests_;
  controls::ScalePageContext scale_page_;
  std::unordered_map<const QObject*, std::unique_ptr<PageControl>> records_;
  // The scales the page's rich-text blocks shrank to and their texts laid out, kept
  // from page to page.
  std::shared_ptr<controls::RtfFitMemory> fit_memory_;
  // The clocks' faces as drawn, kept from page to page.
  std::shared_ptr<controls::LabelFaces> clock_faces_;
  // The buttons' pictures as drawn, kept from page to page.
  std::shared_ptr<controls::ButtonPictures> button_pictures_;
  std::shared_ptr<controls::CheckImageSets> check_images_;
  // The fonts sized to the grid, kept from page to page.
  mutable controls::FontFits font_fits_;
};

}  // namespace vorn::mainform
