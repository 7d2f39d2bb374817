#pragma once
// The one place where the Windows forms of colours, fonts and texts become Qt ones.
// Every widget library of the terminal and of the configuration program maps through
// these helpers, so a page looks the same whichever control draws it.
//
// Colours: a Windows colour number holds red in the low byte, green, then blue; a
// negative number (the high byte $FF) names a system colour by its index in the low
// byte (clBtnFace = -16777201 = $FF00000F). $1FFFFFFF (clNone) and $20000000
// (clDefault) are no colour.
// Fonts: a FontSpec's size is in points; its pixel height is size × pixels per inch
// / 72 (rounded as the Windows MulDiv rounds), the height a Windows font of that size
// takes on the same screen. The face is Windows-1252 text.
#include <QColor>
#include <QFont>
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/terminal_settings.h"

class QTextDocument;
class QWidget;

namespace vorn::controls {

constexpr int32_t kColorNone = 0x1FFFFFFF;
constexpr int32_t kColorDefault = 0x20000000;

// The system colours of the Windows standard scheme, by their COLOR_ index (0..30);
// other indexes give black.
QColor SystemColor(int index);
// An invalid QColor for clNone and clDefault.
QColor WinColorToQColor(int32_t color);
// The RGB colour number of a valid QColor (alpha dropped); clNone for an invalid one.
int32_t QColorToWinColor(const QColor& color);

// MulDiv(points, pixels_per_inch, 72): the pixel height of a font of that size.
int FontPixelHeight(int32_t points, int32_t pixels_per_inch);
QFont FontSpecToQFont(const core::FontSpec& spec);
QColor FontSpecColor(const core::FontSpec& spec);
// The setting's font, or `fallback` when the setting is empty (the control's own font).
QFont FontFromRef(const core::FontRef& ref, const QFont& fallback);
// Pages are laid out in Arial, Times New Roman and Courier New, the Windows faces their
// authors had. Where a face is not installed, its metric-compatible stand-in (Liberation,
// then the Chrome OS faces) takes its place before the desktop's own fallback, so that a
// line keeps the length its author saw. Process-wide (QFont's substitution table); the
// programs call it once their QApplication exists. The QFont keeps the Windows name.
void UseMetricCompatibleFonts();
// The face that draws `face` on this machine: `face` itself when it is installed or has
// no stand-in, else its first installed stand-in (UseMetricCompatibleFonts). For fonts
// that are only drawn, never read back: asked for by a face that is not installed, Qt
// sorts every installed font by likeness twice (for the face, then for the stand-in it
// falls back on) before the first line in it is drawn; asked for by the stand-in, not
// once. The faces installed are read once, at the first call.
QString InstalledFace(const QString& face);
// Makes the backing store of `window` (a top-level widget) at the window's size now and
// has the kernel map all its memory in one call: a maximised form is painted whole, and
// faulting its pixels in page by page while painting costs more than the painting.
// Returns whether the memory was mapped (false: nothing to map, or a kernel without
// MADV_POPULATE_WRITE, where painting maps it as before).
bool PrefaultBackingStore(QWidget& window);
// For a program whose start should cost little: its menu bars stay inside its windows
// (Qt asks the session bus for a desktop-wide menu otherwise), and a menu bar's overflow
// button gets its icon from the application's style when the button is first drawn
// (making it reads the image plugins; a maximised form never overflows its menu bar).
// Process-wide; the program calls it once its QApplication exists, before any window.
void UseQuickStartWindows();
// A QFont and its colour as a FontSpec (size from the pixel size, or the point size
// when the font has none).
core::FontSpec QFontToFontSpec(const QFont& font, const QColor& color,
                               int32_t pixels_per_inch = 96);

// Windows-1252 counted-string bytes to a QString and back ('?' for characters 1252
// cannot hold).
QString QStringFrom1252(std::string_view bytes);
std::string QStringTo1252(const QString& text);
QString QStringFromUtf16(const std::u16string& text);
std::u16string QStringToUtf16(const QString& text);
// A multi-line text as the system's memos give it, its lines separated by CR LF, to the
// text of a QPlainTextEdit, whose lines are separated by line feeds, and back.
QString MemoTextToQString(const std::u16string& text);
std::u16string MemoTextFromQString(const QString& text);
// The text of a plain-text document as typed, its lines (paragraphs, and the lines
// Shift+Enter breaks) separated by line feeds and every other character as it stands:
// QTextDocument::toPlainText() also turns each non-breaking space into a space, a
// character 1252 holds (A0) and an answer keeps.
QString DocumentText(const QTextDocument& document);
// `text` cut to what a multi-line text entry of `limit` characters holds, counted as its
// answer carries them: a line break as its CR and LF, any other character as one (one
// outside the BMP, a pair of surrogates, too: it becomes one "?" in 1252). Cut between
// whole characters; a text within the limit is left as it is.
QString FitMemoText(const QString& text, int limit);

}  // namespace vorn::controls
