// The page builder: BuildPage's walk over the page state's elements, each made on the
// page canvas (page_canvas.h) by its section or by the steps here.
#include "controls/qt/winqt.h"
#include "core/convert.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/state.h"
#include "mainform/qt/cata_section.h"
#include "mainform/qt/media_section.h"
#include "mainform/qt/napping_sheet.h"
#include "mainform/qt/page_canvas.h"
#include "mainform/qt/page_records.h"
#include "mainform/qt/page_sections.h"
#include "mainform/qt/profile_section.h"
#include "mainform/qt/ranking_section.h"
#include "mainform/qt/scales_tests.h"
#include "mainform/qt/termform_window.h"
#include "mainform/qt/text_inputs.h"
#include "platform/cp1252.h"
#include "platform/ui.h"

namespace vorn::mainform {

namespace {

// A text item's width and height flags count as set only when they hold this letter; a zero, a one
// or another character leaves the text at normal size.
constexpr uint8_t kOn = 'O';

std::u16string Wide(const std::string& bytes) {
  return platform::Cp1252ToUtf16(bytes);
}

}  // namespace

// ---------------------------------------------------------------------------------
// BuildPage

bool TermFormWindow::BuildPage() {
  ReleaseSurface();
  canvas_->StartPage();
  PaintBackground(surface_, form_.PageColour);
  try {
    {
      // The inner braces end the guard's life before the focus, the repaint request and the tab
      // order. If a step throws, unwinding destroys the guard too, before the handler below writes
      // its log line.
      const SurfaceChangesAtOnce at_once(surface_);
      ShowIdleScreen(false);
      BuildPageSteps();
    }
    surface_->setFocus();
    surface_->update();
    canvas_->SetPageTabOrder();
  } catch (const std::exception& e) {
    // The page stays as far as it was built, without its tab order.
    core::WriteDebugLogUtf8("BuildPage : " + vorn::MessageUtf8(e));
    return false;
  }
  // PagePainted follows at the surface's next paint.
  return true;
}

// Runs the steps in a fixed order over records that may hold elements of several pages; the steps
// in this file pick out those placed on CurrentPageNo. BuildChronosAndMinimumTimes has to come
// before BuildSymbolButtons, which needs its result.
void TermFormWindow::BuildPageSteps() {
  auto& page = form_.Page;
  const auto& fonts = state_.Settings;
  BuildTextsAndCodes(fonts);
  BuildRichTexts(fonts);
  core::WriteDebugLog(std::to_string(page.infoitem.size()) + " infos prod");
  // Product-information texts are painted (or become controls) later: here they are
  // only logged, each placement on this page with its item's kind.
  for (const auto& info : page.infoitem) {
    for (size_t j = 0; j < info.PlacePage.size(); ++j) {
      // With FirstText 5 and j 2, entry is 7 and the text is read at index 6. An entry of 0, or
      // one past the end of the table, is skipped by the test below; a negative sum wraps to a
      // huge size_t and is skipped as well.
      const size_t entry = size_t(info.FirstText) + j;  // 1-based FirstText + j
      if (info.PlacePage[j] != page.CurrentPageNo || entry < 1 ||
          entry > page.InfoTextTable.size()) {
        continue;
      }
      core::WriteDebugLog("infopord " + std::to_string(j + 1) + " typ " +
                          std::to_string(info.InfoKind) +
                          " v= " + platform::Utf16ToCp1252(page.InfoTextTable[entry - 1].str()));
    }
  }
  // At most one of the three sections is built. The napping flag is tested first, so it wins
  // whatever SectionKind says, and a page without scale blocks gets none of them.
  if (page.ScaleBlockCount > 0) {
    if (page.echellem.NappingSheet) {
      napping_->Build();
    } else if (page.echellem.SectionKind == core::ScaleSectionKind::kAttributeIntensity) {
      cata_->BuildIntensity();
    } else {
      profile_->Build(0, 0);
    }
  }
  rankings_->Build();
  scales_->BuildRoundRobin();
  BuildSymbolLabels(fonts);
  const bool min_time_hides_next = BuildChronosAndMinimumTimes();
  // The log takes cp1252 bytes here, so the accented letter is written as its byte value. The
  // literal is cut after it because the following "c" is also a hex digit and would be read as
  // part of the escape.
  core::WriteDebugLog(std::to_string(page.scaleitem.size()) +
                      " \xE9"
                      "chelles");
  scales_->Build();
  cata_->BuildBlocks();
  cata_->BuildChoiceList();
  texts_->Build(fonts);
  BuildYesNoItems(fonts);
  scales_->BuildTimed();
  media_->Build();
  BuildSymbolButtons(fonts, min_time_hides_next);
  // Comes last, so that the controls made after texts_->Build, from the yes/no items to the symbol
  // buttons, already exist when it runs.
  texts_->KeepMemosAboveWhatFollows();
}

// The page size decides only about the text items: on a large-set page they get no label here,
// while the code items get one on both sizes.
void TermFormWindow::BuildTextsAndCodes(const core::TerminalSettings& fonts) {
  auto& page = form_.Page;
  const int16_t current = page.CurrentPageNo;
  const bool large = page.PageSizeSet != 0;
  // Texts: painted on a large-set page, labels on a small-set one.
  for (const auto& item : page.textitem) {
    if (!OnPage(item.ElementPageNo, current)) continue;
    if (!large) {
      canvas_->AddTextItem(ElementPlace(item.Column, item.Row - 2, item.DoubleWidth == kOn,
                                        item.DoubleHeight == kOn),
                           Wide(item.Text), {0, 0, 1}, nullptr);
    }
  }
  for (const auto& item : page.codeitem) {
    if (!OnPage(item.ElementPageNo, current)) continue;
    canvas_->AddTextItem({item.Column, item.Row - 2}, CodeText(item.Code), {0, 0, 1},
                         fonts.CodesFont);
  }
}

// A block can have several placements. PlacePage, PlaceColumn and PlaceRow are read with the same
// index p, so the three must stay equally long. A block that is HTML and has no popup button gets
// no control from this step.
void TermFormWindow::BuildRichTexts(const core::TerminalSettings& fonts) {
  auto& page = form_.Page;
  const int16_t current = page.CurrentPageNo;
  core::WriteDebugLog(std::to_string(page.RichTextBlockCount) + " rtf");
  for (size_t n = 0; n < page.rtf.size(); ++n) {
    const auto& block = page.rtf[n];
    for (size_t p = 0; p < block.PlacePage.size(); ++p) {
      if (!OnPage(block.PlacePage[p], current)) continue;
      // The block number counts from 1 and is split over two tag fields: block 300 is stored as 1
      // and 44, and 1 * 256 + 44 gives it back. Code that reads the tag must join both parts,
      // since the last one alone repeats every 256 blocks.
      const int32_t number = int32_t(n + 1);
      if (block.PopupButton) {
        canvas_->AddButtonControl({block.PlaceColumn[p], block.PlaceRow[p] - 2}, block.Caption,
                                  {kKindRtfPopup, number / 256, number % 256}, {},
                                  fonts.ButtonsFont, {.class_name = "vnclassrtfpopupbutton"});
      } else if (!block.IsHtml) {
        // The second pair is the far corner, not a size. Column 10, row 5, width 20 and height 3
        // give the corners (10, 4) and (29, 7).
        canvas_->ShowRtfBlock(
            {block.PlaceColumn[p], block.PlaceRow[p] - 1},
            {block.PlaceColumn[p] + block.Width - 1, block.PlaceRow[p] + block.Height - 1},
            block.Transparent != 0, block.Text, 0);
      }
    }
  }
}

void TermFormWindow::BuildSymbolLabels(const core::TerminalSettings& fonts) {
  auto& page = form_.Page;
  const int16_t current = page.CurrentPageNo;
  for (const auto& label : page.etiq) {
    for (size_t p = 0; p < label.PlacePage.size(); ++p) {
      if (!OnPage(label.PlacePage[p], current)) continue;
      canvas_->AddTextItem({label.PlaceColumn[p] + 1, label.PlaceRow[p] - 2}, label.Text, {0, 0, 1},
                           fonts.SymbolsFont);
    }
  }
  for (const auto& label : page.etiv) {
    for (size_t p = 0; p < label.PlacePage.size(); ++p) {
      if (!OnPage(label.PlacePage[p], current)) continue;
      // One label per character, each a row below the last. For "ABC" placed at row 5 the rows are
      // 3, 4 and 5, so the first character stands on the row a horizontal label with the same
      // placement would use. An empty text makes no label.
      for (size_t c = 0; c < label.Text.size(); ++c) {
        canvas_->AddTextItem({label.PlaceColumn[p] + 1, label.PlaceRow[p] + int32_t(c) + 1 - 3},
                             label.Text.substr(c, 1), {0, 0, 1}, fonts.SymbolsFont);
      }
    }
  }
}

// Makes the time labels and tells the caller whether the next-page button must start hidden.
bool TermFormWindow::BuildChronosAndMinimumTimes() {
  auto& page = form_.Page;
  const int16_t current = page.CurrentPageNo;
  // Mode 1 hands the label the clock reading taken while the page is being built; the other modes
  // hand it the recorded StartTime.
  for (const auto& chrono : page.chronoitem) {
    for (size_t p = 0; p < chrono.PlacePage.size(); ++p) {
      if (!OnPage(chrono.PlacePage[p], current)) continue;
      // Characters two cells high and two wide, as the minimum display times: double
      // height alone would squash the digits. The clock covers its row and the one above.
      canvas_->AddChronoLabel({.column = chrono.PlaceColumn[p] + 1,
                               .row = chrono.PlaceRow[p] - 2,
                               .double_width = true,
                               .double_height = true},
                              chrono.Mode == 1 ? core::MsClock() : chrono.StartTime);
    }
  }
  bool hides_next = false;
  for (size_t k = 0; k < page.delayitem.size(); ++k) {
    const auto& delay = page.delayitem[k];
    for (size_t p = 0; p < delay.PlacePage.size(); ++p) {
      if (!OnPage(delay.PlacePage[p], current)) continue;
      // The tag holds the delay's position counted from 1, not its placement, so a delay placed
      // twice on the page gives two labels with the same tag.
      canvas_->AddMinTimeLabel({.column = delay.PlaceColumn[p] + 1,
                                .row = delay.PlaceRow[p] - 2,
                                .double_width = true,
                                .double_height = true},
                               delay.Delay, {kKindMinimumTime, 0, int32_t(k + 1)}, true);
      // One such delay on the current page is enough, and later ones do not clear the flag. Delays
      // placed only on other pages never reach this line.
      if (delay.Option4 == 1) hides_next = true;
    }
  }
  return hides_next;
}

void TermFormWindow::BuildYesNoItems(const core::TerminalSettings& fonts) {
  auto& page = form_.Page;
  const int16_t current = page.CurrentPageNo;
  // Integer division: on a page of 80 columns a third is 26, which puts the YES box at column 22
  // and the NO box at column 55.
  const int32_t third = page.PageColumns / 3;
  for (size_t k = 0; k < page.yesnoitem.size(); ++k) {
    const auto& item = page.yesnoitem[k];
    if (!OnPage(item.ElementPageNo, current)) continue;
    const int32_t number = int32_t(k + 1);
    // The last tag field is the answer the box stands for, 1 for yes and 0 for no, the same values
    // Answer is compared with. An Answer that is neither leaves both boxes unchecked, so an
    // unanswered item must not be stored as 0.
    canvas_->AddCheckBoxControl(ElementPlace(third - 4, item.Row - 2, true, true),
                                canvas_->Caption(3, u"YES "), {kKindYesNo, number, 1},
                                fonts.YesNoFont, {},
                                {.checked = item.Answer == 1, .full_row = true});
    canvas_->AddCheckBoxControl(ElementPlace(2 * third + 3, item.Row - 2, true, true),
                                canvas_->Caption(4, u" NO "), {kKindYesNo, number, 0},
                                fonts.YesNoFont, {},
                                {.checked = item.Answer == 0, .full_row = true});
  }
}

void TermFormWindow::BuildSymbolButtons(const core::TerminalSettings& fonts,
                                        bool min_time_hides_next) {
  auto& page = form_.Page;
  const int16_t current = page.CurrentPageNo;
  core::WriteDebugLog(std::to_string(page.etis.size()) + " symboles");
  for (size_t n = 0; n < page.etis.size(); ++n) {
    // The reference is not const because the loop writes Answer back into the page's records.
    auto& button = page.etis[n];
    for (size_t p = 0; p < button.PlacePage.size(); ++p) {
      if (!OnPage(button.PlacePage[p], current)) continue;
      // A push button starts unpressed each time its page is built, so a press from an earlier
      // showing is not carried over. The check boxes below keep their Answer and come back as they
      // were left. Buttons without a placement on this page are not touched.
      if (core::IsPushButton(button.Kind)) button.Answer = 0;
      const GridPlace at{button.PlaceColumn[p], button.PlaceRow[p] - 2};
      const int32_t number = int32_t(n + 1);
      if (core::IsPushButton(button.Kind)) {
        // While a minimum time hides it, the next-page button is still created with its usual tag,
        // only not visible. Other kinds of push button are never hidden here.
        canvas_->AddButtonControl(
            at, button.Caption, {kKindSymbolButton, number, 0}, {}, fonts.ButtonsFont,
            {.selected = button.Answer == 1,
             .hidden = button.Kind == core::SymbolButtonKind::kNextPage && min_time_hides_next,
             .class_name = "vnclassselectablesymbolbutton"});
      } else {
        canvas_->AddCheckBoxControl(at, button.Caption, {kKindSymbolButton, number, 0},
                                    fonts.SymbolsFont, {},
                                    {.checked = button.Answer == 1, .full_row = true});
      }
    }
  }
}

}  // namespace vorn::mainform
