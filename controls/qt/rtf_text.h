#pragma once
// Rich-text documents as Qt text documents and back. The reader and writer of the
// model know RTF; these two functions know QTextDocument.
#include <QColor>
#include <QFont>
#include <QTextDocument>

#include "controls/rtf_document.h"

namespace vorn::controls {

// What the rich edits take from their host: the default font and colour (text with
// no \f, \fs or \cf of its own) and the screen's pixels per inch for points and twips.
struct RtfDefaults {
  QFont font;
  QColor color = QColor(0, 0, 0);
  int pixels_per_inch = 96;
  // A document that is only drawn (a label's) names each face of its font table by the
  // face installed for it (InstalledFace); one that may be written back keeps the names.
  bool drawn_only = false;
};

// Replaces the content of `target` by the document. The document margin becomes 0
// (the labels place the text with their own padding). Pictures become images of the
// document (placeholders where they cannot be shown, see rtf_picture.h).
void FillTextDocument(const RtfDocument& doc, const RtfDefaults& defaults, QTextDocument& target);
// RTF or plain text bytes straight into `target`.
void LoadRichText(std::string_view bytes, const RtfDefaults& defaults, QTextDocument& target);

// The content of a Qt document in the model, every run with its font and size written
// out. Images become pictures again (those the document was filled with as they came,
// others as PNG); other objects are left out.
RtfDocument DocumentFromQt(const QTextDocument& source, const RtfDefaults& defaults);

}  // namespace vorn::controls
