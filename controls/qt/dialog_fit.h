#pragma once
// The small dialogs of the terminal sized by what they show: as wide as their title
// needs in a window manager's title bar, as wide as their content needs, and as high as
// their content needs at that width, wrapped texts included. Nothing is cut: not the
// title ("Sessio… gress"), not a word of a question, not the button row at the bottom.
#include <QSize>

class QMessageBox;
class QWidget;

namespace vorn::controls {

// The width a title bar needs to show `window`'s title whole: the title in the bar's
// bold face and room for the bar's icon and buttons.
int TitleBarWidth(const QWidget& window);

// The size `dialog` needs: the larger of its content's size (its layout's, or its own
// size hint when it has no layout) and its title bar's width, the height taken at that
// width.
QSize NeededDialogSize(QWidget& dialog);

// Gives `dialog` the size NeededDialogSize says and fixes it there: a question has
// nothing to gain from a larger window, and a window manager draws no resize handle
// (a strip along the bottom edge) on a window whose size is fixed. Call it again when
// the dialog's content changes.
void FitDialog(QWidget& dialog);

// A message box as wide as its title bar needs. Qt sizes a QMessageBox by itself, at a
// fixed size, from its text and from its title measured in a narrower face than a window
// manager's bar: a strut below its content, as wide as TitleBarWidth says, keeps that
// size wide enough. Call it once the box has its title, text, icon and buttons (setting
// them lays the box out anew).
void FitMessageBox(QMessageBox& box);

}  // namespace vorn::controls
