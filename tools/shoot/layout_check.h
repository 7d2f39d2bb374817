#pragma once
// What a panelist would find wrong on the page on screen, measured on the window's own
// widgets: a text wider or taller than its widget (cut off), a rich text or a word-wrapped
// text whose laid-out lines run below or past its box or break a word where no line may
// break, a focus ring that would cross its button's caption, two answer controls on top
// of each other or one over another's text, a frame or a line (a panel's edge, a painted box's
// side) drawn through the glyphs of a text, a control or a painted text outside the window's page
// area, a category box or tick box that is not square, a control the page grid places, a cell of a
// check-all-that-apply table or a check tree that starts left of the grid's first column (the
// page's text margin). One line per problem, naming the widget by class, tag and text.
//
// The same for a dialog: a title its title bar would cut, a text cut off or wrapped so
// that a line holds nothing but punctuation, a widget or the layout's content that does
// not fit in the dialog (a strip of it clipped at an edge).
#include <string>
#include <vector>

class QWidget;

namespace vorn::mainform {
class TermFormWindow;
}

namespace vorn::shoot {

std::vector<std::string> CheckPageLayout(mainform::TermFormWindow& window);
std::vector<std::string> CheckDialogLayout(QWidget& dialog);

}  // namespace vorn::shoot
