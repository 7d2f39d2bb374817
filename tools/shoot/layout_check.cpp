#include "shoot/layout_check.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGlyphRun>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "controls/qt/buttons_widget.h"
#include "controls/qt/check_tree_view.h"
#include "controls/qt/classlabel_widget.h"
#include "controls/qt/control_tag.h"
#include "controls/qt/dialog_fit.h"
#include "controls/qt/rtf_label.h"
#include "controls/qt/scale_widget.h"
#include "controls/qt/turned_label.h"
#include "mainform/control_tag.h"
#include "mainform/qt/termform_window.h"

namespace vorn::shoot {
namespace {

QString Describe(QWidget* w) {
  const int32_t tag = controls::Tag(w);
  QString text;
  if (auto* label = qobject_cast<QLabel*>(w)) {
    text = label->text();
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    text = button->text();
  } else if (auto* item = qobject_cast<controls::tclasslabel*>(w)) {
    text = QString::fromStdU16String(item->Caption());
  }
  QString kind = QString::fromLatin1(w->metaObject()->className());
  if (tag > 1) {
    const mainform::DecodedTag d = mainform::IsRankingItemTag(tag)
                                       ? mainform::DecodeRankingTag(tag)
                                       : mainform::DecodeControlTag(tag);
    kind += QStringLiteral(" [%1/%2/%3]").arg(d.kind).arg(d.index).arg(d.sub);
  }
  if (!text.isEmpty()) kind += QStringLiteral(" \"%1\"").arg(text.left(40));
  return kind;
}

QString Box(const QRect& r) {
  return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The space a widget's own text needs, when it shows one unwrapped: its widest line, and
// as many lines as its line breaks make.
std::optional<QSize> TextNeeds(QWidget* w) {
  const QFontMetrics metrics = w->fontMetrics();
  auto line = [&](const QString& text) {
    static const QRegularExpression breaks(QStringLiteral("\r\n|[\r\n\u2028]"));
    const QStringList lines = text.split(breaks);
    int widest = 0;
    for (const QString& one : lines) widest = std::max(widest, metrics.horizontalAdvance(one));
    return QSize(widest, metrics.height() + int(lines.size() - 1) * metrics.lineSpacing());
  };
  if (auto* label = qobject_cast<QLabel*>(w)) {
    if (label->text().isEmpty() || label->wordWrap() || label->textFormat() == Qt::RichText ||
        Qt::mightBeRichText(label->text()) || !label->pixmap().isNull()) {
      return std::nullopt;
    }
    const QMargins m = label->contentsMargins();
    const int extra = 2 * label->margin() + std::max(label->indent(), 0);
    const QSize needs =
        line(label->text()) + QSize(m.left() + m.right() + extra, m.top() + m.bottom());
    // A turned label lays its text along its height.
    return qobject_cast<controls::TurnedLabel*>(w) ? needs.transposed() : needs;
  }
  if (auto* box = qobject_cast<QCheckBox*>(w); box || qobject_cast<QRadioButton*>(w)) {
    auto* button = static_cast<QAbstractButton*>(w);
    if (button->text().isEmpty()) return std::nullopt;
    const QStyle* style = w->style();
    const bool radio = box == nullptr;
    const int indicator = style->pixelMetric(
        radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth, nullptr, w);
    const int spacing = style->pixelMetric(
        radio ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing, nullptr, w);
    QString text = button->text();
    text.remove(QLatin1Char('&'));
    return line(text) + QSize(indicator + spacing, 0);
  }
  if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    QString text = button->text();
    text.remove(QLatin1Char('&'));
    if (text.trimmed().isEmpty()) return std::nullopt;
    return line(text.trimmed()) + QSize(4, 0);
  }
  if (auto* item = qobject_cast<controls::tclasslabel*>(w)) {
    const QString text = QString::fromStdU16String(item->Caption());
    if (text.trimmed().isEmpty()) return std::nullopt;
    return line(text.trimmed()) + QSize(2, 0);
  }
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    // An empty field shows its placeholder, which it cuts as it would a text.
    if (!edit->text().isEmpty() || edit->placeholderText().isEmpty()) return std::nullopt;
    const int around = edit->width() - controls::LineEditTextRoom(*edit);
    return QSize(metrics.horizontalAdvance(edit->placeholderText()) + around, 0);
  }
  return std::nullopt;
}

// A control the panelist answers with (not a text, a picture or a clock).
bool IsAnswerControl(QWidget* w) {
  if (qobject_cast<controls::testsc*>(w) || qobject_cast<QAbstractButton*>(w) ||
      qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
      qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractItemView*>(w)) {
    return true;
  }
  auto* item = qobject_cast<controls::tclasslabel*>(w);
  return item && item->Drag == controls::DragMode::kAutomatic;
}

// Inside a scrolling area: its place is the area's business.
bool Scrolls(QWidget* w, QWidget* surface) {
  for (QWidget* p = w->parentWidget(); p && p != surface; p = p->parentWidget()) {
    if (qobject_cast<QAbstractScrollArea*>(p)) return true;
  }
  return false;
}

bool IsAncestor(QWidget* a, QWidget* b) {
  for (QWidget* p = b->parentWidget(); p; p = p->parentWidget()) {
    if (p == a) return true;
  }
  return false;
}

// Where the glyphs of a line laid out by `layout` are inked, in the layout's coordinates.
QRectF LineInk(const QTextLayout& layout, const QTextLine& line) {
  QRectF ink;
  for (const QGlyphRun& run : layout.glyphRuns(line.textStart(), line.textLength())) {
    ink |= run.boundingRect();
  }
  return ink.translated(layout.position());
}

// Where the glyphs of one line of `text` are inked when its line box (ascent to descent,
// as QFontMetrics::boundingRect places it) is `box`.
QRect InkInBox(const QFontMetrics& metrics, const QString& text, const QRect& box) {
  return metrics.tightBoundingRect(text).translated(box.left(), box.top() + metrics.ascent());
}

// Where a widget's text is inked, line by line, in the widget's own coordinates: a frame
// that crosses the box of a line without touching its glyphs crosses nothing.
std::vector<QRect> TextInk(QWidget* w) {
  std::vector<QRect> lines;
  const QFontMetrics metrics = w->fontMetrics();
  if (auto* rich = qobject_cast<controls::ToleRtfLabel*>(w)) {
    // Laid out by its document, moved in by the padding and scaled by the zoom.
    const double scale = rich->Scale();
    const QTextDocument& doc = rich->Document();
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
      const QTextLayout* layout = block.layout();
      if (!layout) continue;
      for (int i = 0; i < layout->lineCount(); ++i) {
        const QRectF ink = LineInk(*layout, layout->lineAt(i));
        if (ink.isEmpty()) continue;
        lines.push_back(QRectF(ink.left() * scale + rich->Padding().Left(),
                               ink.top() * scale + rich->Padding().Top(), ink.width() * scale,
                               ink.height() * scale)
                            .toAlignedRect()
                            .intersected(rich->rect()));
      }
    }
    return lines;
  }
  if (auto* label = qobject_cast<QLabel*>(w)) {
    const QString text = label->text();
    if (text.trimmed().isEmpty() || label->textFormat() == Qt::RichText ||
        (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text))) {
      return lines;
    }
    if (qobject_cast<controls::TurnedLabel*>(w)) {
      // Centred along the label's height, reading upwards from its bottom left corner.
      const QRect along =
          InkInBox(metrics, text,
                   metrics.boundingRect(QRect(0, 0, label->height(), label->width()),
                                        Qt::AlignCenter, text));
      lines.push_back(
          QRect(along.top(), label->height() - along.right() - 1, along.height(), along.width())
              .intersected(label->rect()));
      return lines;
    }
    const int inset = label->margin() + std::max(label->indent(), 0);
    const QRect inside =
        label->contentsRect().adjusted(inset, label->margin(), -inset, -label->margin());
    if (!label->wordWrap()) {
      const QRect box = metrics.boundingRect(inside, int(label->alignment()), text);
      lines.push_back(InkInBox(metrics, text, box).intersected(label->rect()));
      return lines;
    }
    // Wrapped as the label wraps it, the lines aligned in its contents.
    QTextLayout layout(text, label->font());
    QTextOption option(label->alignment());
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(inside.width());
      line.setPosition(QPointF(0, height));
      height += line.height();
    }
    layout.endLayout();
    qreal top = inside.top();
    if (label->alignment() & Qt::AlignVCenter) top += (inside.height() - height) / 2;
    if (label->alignment() & Qt::AlignBottom) top += inside.height() - height;
    for (int i = 0; i < layout.lineCount(); ++i) {
      const QRectF ink = LineInk(layout, layout.lineAt(i));
      if (!ink.isEmpty()) {
        lines.push_back(ink.translated(inside.left(), top).toAlignedRect() & label->rect());
      }
    }
    return lines;
  }
  if (auto* item = qobject_cast<controls::tclasslabel*>(w)) {
    const QString text = QString::fromStdU16String(item->Caption());
    if (text.trimmed().isEmpty()) return lines;
    const QRect box =
        metrics.boundingRect(item->rect(), int(item->Alignment | Qt::AlignVCenter), text);
    lines.push_back(InkInBox(metrics, text, box).intersected(item->rect()));
    return lines;
  }
  if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    QString text = button->text();
    text.remove(QLatin1Char('&'));
    if (text.trimmed().isEmpty()) return lines;
    QRect inside = button->rect();
    int flags = Qt::AlignCenter;
    if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
      QStyleOptionButton option;
      option.initFrom(button);
      option.text = text;
      const bool radio = qobject_cast<QRadioButton*>(w) != nullptr;
      inside = w->style()->subElementRect(
          radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents, &option, w);
      flags = Qt::AlignLeft | Qt::AlignVCenter;
    }
    const QRect box = metrics.boundingRect(inside, flags, text);
    lines.push_back(InkInBox(metrics, text, box).intersected(button->rect()));
  }
  return lines;
}

// The frames and lines a widget draws, each a strip as wide as its pen, in the widget's
// own coordinates: the four sides of a framed panel, box or edit, or a frame's one line.
std::vector<QRect> Strokes(QWidget* w) {
  std::vector<QRect> strokes;
  auto sides = [&](const QRect& r, int width) {
    if (r.isEmpty() || width <= 0) return;
    strokes.push_back(QRect(r.left(), r.top(), r.width(), width));
    strokes.push_back(QRect(r.left(), r.bottom() + 1 - width, r.width(), width));
    strokes.push_back(QRect(r.left(), r.top(), width, r.height()));
    strokes.push_back(QRect(r.right() + 1 - width, r.top(), width, r.height()));
  };
  if (auto* frame = qobject_cast<QFrame*>(w)) {
    const QRect r = frame->frameRect();
    const int width = std::max(frame->lineWidth(), 1);
    switch (frame->frameShape()) {
      case QFrame::NoFrame:
        break;
      case QFrame::HLine:
        strokes.push_back(QRect(r.left(), r.center().y() - width / 2, r.width(), width));
        break;
      case QFrame::VLine:
        strokes.push_back(QRect(r.center().x() - width / 2, r.top(), width, r.height()));
        break;
      default:
        sides(r, frame->frameWidth());
    }
  } else if (auto* edit = qobject_cast<QLineEdit*>(w); edit && edit->hasFrame()) {
    sides(edit->rect(), 1);
  }
  return strokes;
}

// What a rich-text label cuts or breaks of its text `doc` as laid out and drawn at
// `scale` in `room`: lines below its bottom or past its right edge, a word broken inside
// where no line may break.
std::vector<QString> RichTextCuts(const QTextDocument& doc, double scale, QSizeF room) {
  std::vector<QString> cuts;
  const double room_width = room.width(), room_height = room.height();
  const double high = doc.documentLayout()->documentSize().height() * scale;
  if (high > room_height + 1) {
    cuts.push_back(
        QStringLiteral("its text needs %1 high, it has %2").arg(std::ceil(high)).arg(room_height));
  }
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    const QTextLayout* layout = block.layout();
    if (!layout) continue;
    const QString text = block.text();
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    for (int i = 0; i < layout->lineCount(); ++i) {
      const QTextLine line = layout->lineAt(i);
      const double wide = (layout->position().x() + line.x() + line.naturalTextWidth()) * scale;
      if (wide > room_width + 1) {
        cuts.push_back(QStringLiteral("its line \"%1\" needs %2 wide, it has %3")
                           .arg(text.mid(line.textStart(), line.textLength()).trimmed().left(40))
                           .arg(std::ceil(wide))
                           .arg(room_width));
      }
      const int end = line.textStart() + line.textLength();
      if (i + 1 < layout->lineCount() && end > 0 && end < text.size()) {
        breaks.setPosition(end);
        if (!breaks.isAtBoundary()) {
          const int from = int(text.lastIndexOf(QLatin1Char(' '), end - 1)) + 1;
          qsizetype to = text.indexOf(QLatin1Char(' '), end);
          if (to < 0) to = text.size();
          cuts.push_back(QStringLiteral("it splits the word \"%1\" after \"%2\"")
                             .arg(text.mid(from, to - from), text.mid(from, end - from)));
        }
      }
    }
  }
  return cuts;
}

// What a word-wrapped label cuts of its text: lines below its bottom, a word wider than
// its lines (a label wraps between words only: the word runs past its edge).
std::vector<QString> WrappedTextCuts(QLabel* label) {
  std::vector<QString> cuts;
  const int high = label->heightForWidth(label->width());
  if (high > label->height()) {
    cuts.push_back(
        QStringLiteral("its wrapped text needs %1 high, it has %2").arg(high).arg(label->height()));
  }
  const int inset = 2 * label->margin() + std::max(label->indent(), 0);
  const int room = label->contentsRect().width() - inset;
  static const QRegularExpression spaces(QStringLiteral("\\s+"));
  for (const QString& word : label->text().split(spaces, Qt::SkipEmptyParts)) {
    if (label->fontMetrics().horizontalAdvance(word) > room) {
      cuts.push_back(QStringLiteral("its word \"%1\" is wider than its lines (%2)")
                         .arg(word.left(40))
                         .arg(room));
    }
  }
  return cuts;
}

// Where a button or an item that may take the focus draws its focus ring, as four
// strips in its own coordinates; none when it takes no focus.
std::vector<QRect> FocusRingStrips(QWidget* w) {
  std::optional<QRect> ring;
  if (w->focusPolicy() == Qt::NoFocus) return {};
  if (auto* button = qobject_cast<controls::tpb4*>(w)) ring = button->FocusRing();
  if (auto* item = qobject_cast<controls::tclasslabel*>(w)) ring = item->FocusRing();
  if (!ring) return {};
  constexpr int kWidth = 2;  // the ring's lines
  const QRect r = *ring;
  return {QRect(r.left(), r.top(), r.width(), kWidth),
          QRect(r.left(), r.bottom() + 1 - kWidth, r.width(), kWidth),
          QRect(r.left(), r.top(), kWidth, r.height()),
          QRect(r.right() + 1 - kWidth, r.top(), kWidth, r.height())};
}

// What of a widget's rectangle (in `surface`'s coordinates) its parents let be seen.
QRect SeenPart(QWidget* w, QWidget* surface, const QRect& local) {
  QRect seen(w->mapTo(surface, local.topLeft()), local.size());
  for (QWidget* p = w->parentWidget(); p && p != surface; p = p->parentWidget()) {
    seen &= QRect(p->mapTo(surface, QPoint(0, 0)), p->size());
  }
  return seen;
}

}  // namespace

namespace {

// How the checks tell a problem.
using Report = std::function<void(const QString&)>;
// An answer control and the part of the page it takes.
using AnswerPlace = std::pair<QWidget*, QRect>;

// Each control of the page: on the page, its text not cut, its focus ring clear of its
// caption. Returns the answer controls with their places.
std::vector<AnswerPlace> CheckControls(QWidget* surface, const Report& report) {
  const QRect page = surface->rect();
  std::vector<AnswerPlace> answers;
  for (QWidget* w : surface->findChildren<QWidget*>()) {
    if (controls::Tag(w) == 0 || !w->isVisibleTo(surface)) continue;
    const QRect where(w->mapTo(surface, QPoint(0, 0)), w->size());
    if (!Scrolls(w, surface) && !page.contains(where)) {
      report(Describe(w) + QStringLiteral(" at ") + Box(where) +
             QStringLiteral(" leaves the page ") + Box(page));
    }
    if (auto needs = TextNeeds(w)) {
      const QRect inside = w->contentsRect();
      if (needs->width() > w->width() || needs->height() > inside.height() + 1) {
        report(Describe(w) + QStringLiteral(" is ") + Box(where) +
               QStringLiteral(": its text needs %1x%2").arg(needs->width()).arg(needs->height()));
      }
    }
    std::vector<QString> cuts;
    if (auto* rich = qobject_cast<controls::ToleRtfLabel*>(w)) {
      const controls::RtfLabelPadding& pad = rich->Padding();
      cuts = RichTextCuts(rich->Document(), rich->Scale(),
                          QSizeF(rich->width() - pad.Left() - pad.Right(),
                                 rich->height() - pad.Top() - pad.Bottom()));
    } else if (auto* ticker = qobject_cast<controls::TlmbRTFLabel*>(w);
               ticker && !ticker->Active()) {
      // Still, it shows its text from (2, 2).
      cuts = RichTextCuts(ticker->Document(), ticker->Scale(),
                          QSizeF(ticker->width() - 2, ticker->height() - 2));
    } else if (auto* label = qobject_cast<QLabel*>(w);
               label && label->wordWrap() && !label->text().isEmpty() &&
               label->textFormat() != Qt::RichText && !Qt::mightBeRichText(label->text())) {
      cuts = WrappedTextCuts(label);
    }
    for (const QString& cut : cuts)
      report(Describe(w) + QStringLiteral(" at ") + Box(where) + QStringLiteral(": ") + cut);
    if (const std::vector<QRect> ring = FocusRingStrips(w); !ring.empty()) {
      const std::vector<QRect> caption = TextInk(w);
      const bool crossed = std::any_of(ring.begin(), ring.end(), [&](const QRect& strip) {
        return std::any_of(caption.begin(), caption.end(),
                           [&](const QRect& ink) { return strip.intersects(ink); });
      });
      if (crossed) {
        report(Describe(w) + QStringLiteral(" at ") + Box(where) +
               QStringLiteral(": its focus ring crosses its caption"));
      }
    }
    if (IsAnswerControl(w)) {
      // A check box is as wide as its box and caption: the factory keeps room for an
      // info mark behind them that no one sees or taps.
      QRect seen = where;
      if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
        if (auto needs = TextNeeds(w)) seen.setWidth(std::min(seen.width(), needs->width()));
      }
      answers.emplace_back(w, seen);
    }
  }
  return answers;
}

// The boxes of a box scale, and those of check boxes and radio buttons, are square.
void CheckSquareBoxes(QWidget* surface, const Report& report) {
  for (auto* scale : surface->findChildren<controls::testsc*>()) {
    if (!scale->isVisibleTo(surface) || !core::HasBoxes(scale->ScaleType)) {
      continue;
    }
    for (int k = 1; k <= scale->CategoryCount; ++k) {
      const controls::ScaleModel::BoxRect box = scale->CategoryBox(k);
      if (box.x2 - box.x1 != box.y2 - box.y1) {
        report(Describe(scale) + QStringLiteral(": its box %1 is %2x%3, not square")
                                     .arg(k)
                                     .arg(box.x2 - box.x1)
                                     .arg(box.y2 - box.y1));
        break;
      }
    }
  }
  for (auto* box : surface->findChildren<QAbstractButton*>()) {
    if (!box->isVisibleTo(surface) ||
        (!qobject_cast<QCheckBox*>(box) && !qobject_cast<QRadioButton*>(box))) {
      continue;
    }
    const bool radio = qobject_cast<QRadioButton*>(box) != nullptr;
    const int w = box->style()->pixelMetric(
        radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth, nullptr, box);
    const int h = box->style()->pixelMetric(
        radio ? QStyle::PM_ExclusiveIndicatorHeight : QStyle::PM_IndicatorHeight, nullptr, box);
    if (w != h) {
      report(Describe(box) + QStringLiteral(": its box is %1x%2, not square").arg(w).arg(h));
    }
  }
}

// The margin of the page's texts, kept by the controls the grid places.
void CheckTextMargin(mainform::TermFormWindow& window, QWidget* surface, const Report& report) {
  // Controls the page grid places start at or right of its first column, where the
  // page's texts begin: the grid's own controls, the framed cells of a check-all-that-
  // apply table, and a check tree on its section's panel. A section's plain panel (Tag
  // -1, no frame) may span the page from its edge, as the napping sheet's container does.
  const int margin = mainform::ControlGridPosition(mainform::GridPlacement::kLabel, 1, 0,
                                                   window.Form().Page.CellWidth, 0)
                         .left;
  auto check_margin = [&](QWidget* w, int left) {
    if (left >= margin) return;
    report(Describe(w) + QStringLiteral(" at ") +
           Box(QRect(w->mapTo(surface, QPoint(0, 0)), w->size())) +
           QStringLiteral(" starts left of the page's text margin (x %1)").arg(margin));
  };
  for (QWidget* w : surface->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    const int32_t tag = controls::Tag(w);
    if (tag == 0 || !w->isVisibleTo(surface)) continue;
    auto* frame = qobject_cast<QFrame*>(w);
    if (tag == -1 && (!frame || frame->frameShape() == QFrame::NoFrame)) continue;
    check_margin(w, w->x());
  }
  for (auto* tree : surface->findChildren<controls::TtkCheckTreeView*>()) {
    if (tree->isVisibleTo(surface)) check_margin(tree, tree->mapTo(surface, QPoint(0, 0)).x());
  }
}

// Texts (a widget's or a painted one) that an answer control or a frame crosses.
void CheckCoveredTexts(mainform::TermFormWindow& window, QWidget* surface,
                       const std::vector<AnswerPlace>& answers, const Report& report) {
  // A frame or a line drawn across a text: a panel's edge through the instructions, a
  // painted box's side through a label.
  struct Seen {
    QWidget* owner;
    QString what;
    QRect where;
  };
  std::vector<Seen> texts, strokes;
  for (QWidget* w : surface->findChildren<QWidget*>()) {
    if (controls::Tag(w) == 0 || !w->isVisibleTo(surface)) continue;
    for (const QRect& line : TextInk(w)) {
      const QRect seen = SeenPart(w, surface, line);
      if (!seen.isEmpty()) texts.push_back({w, Describe(w), seen});
    }
    for (const QRect& stroke : Strokes(w)) {
      const QRect seen = SeenPart(w, surface, stroke);
      if (!seen.isEmpty()) strokes.push_back({w, Describe(w), seen});
    }
  }
  for (const QRect& text : window.PaintedTextRects()) {
    texts.push_back({nullptr, QStringLiteral("a painted text"), text});
  }
  for (const QRect& side : window.PaintedBoxSides()) {
    strokes.push_back({nullptr, QStringLiteral("a painted box"), side});
  }
  // An answer control over another widget's text (or a painted one): the text under it,
  // or the control under the text, is not seen whole.
  // (Two answer controls on each other are told as such, above.)
  auto answering = [&](QWidget* w) {
    return std::any_of(answers.begin(), answers.end(),
                       [&](const auto& answer) { return answer.first == w; });
  };
  for (const auto& [control, seen] : answers) {
    for (const Seen& text : texts) {
      if (text.owner && (answering(text.owner) || IsAncestor(control, text.owner) ||
                         IsAncestor(text.owner, control))) {
        continue;
      }
      if (!seen.intersects(text.where)) continue;
      report(Describe(control) + QStringLiteral(" at ") + Box(seen) +
             QStringLiteral(" covers the text of ") + text.what + QStringLiteral(" at ") +
             Box(text.where));
    }
  }
  for (const Seen& text : texts) {
    for (const Seen& stroke : strokes) {
      // A widget's text inside its own frame is its cut-off check's business.
      if ((text.owner && text.owner == stroke.owner) || !stroke.where.intersects(text.where)) {
        continue;
      }
      report(QStringLiteral("the frame of ") + stroke.what + QStringLiteral(" at ") +
             Box(stroke.where) + QStringLiteral(" crosses the text of ") + text.what +
             QStringLiteral(" at ") + Box(text.where));
      break;
    }
  }
}

}  // namespace

std::vector<std::string> CheckPageLayout(mainform::TermFormWindow& window) {
  std::vector<std::string> problems;
  const Report report = [&](const QString& text) { problems.push_back(text.toStdString()); };
  QWidget* surface = window.Surface();
  const QRect page = surface->rect();
  const std::vector<AnswerPlace> answers = CheckControls(surface, report);
  CheckSquareBoxes(surface, report);
  CheckTextMargin(window, surface, report);
  for (size_t i = 0; i < answers.size(); ++i) {
    for (size_t j = i + 1; j < answers.size(); ++j) {
      auto [a, ra] = answers[i];
      auto [b, rb] = answers[j];
      if (IsAncestor(a, b) || IsAncestor(b, a) || !ra.intersects(rb)) continue;
      report(Describe(a) + QStringLiteral(" at ") + Box(ra) + QStringLiteral(" overlaps ") +
             Describe(b) + QStringLiteral(" at ") + Box(rb));
    }
  }
  for (const QRect& text : window.PaintedTextRects()) {
    if (!page.contains(text)) {
      report(QStringLiteral("a painted text at ") + Box(text) +
             QStringLiteral(" leaves the page ") + Box(page));
    }
  }
  CheckCoveredTexts(window, surface, answers, report);
  return problems;
}

namespace {

// The lines a word-wrapped label breaks its text into at its width.
std::vector<QString> WrappedLines(QLabel* label) {
  std::vector<QString> lines;
  const int inset = 2 * label->margin() + std::max(label->indent(), 0);
  const QString text = label->text();
  QTextLayout layout(text, label->font());
  QTextOption option(label->alignment());
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(label->contentsRect().width() - inset);
    lines.push_back(text.mid(line.textStart(), line.textLength()).trimmed());
  }
  layout.endLayout();
  return lines;
}

bool OnlyPunctuation(const QString& line) {
  if (line.isEmpty()) return false;
  for (const QChar c : line) {
    if (!c.isPunct() && !c.isSpace()) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> CheckDialogLayout(QWidget& dialog) {
  std::vector<std::string> problems;
  auto report = [&](const QString& text) { problems.push_back(text.toStdString()); };
  const QString name = QStringLiteral("the dialog \"%1\"").arg(dialog.windowTitle());
  const int title = controls::TitleBarWidth(dialog);
  if (title > dialog.width()) {
    report(name + QStringLiteral(" is %1 wide: its title bar needs %2 for its title")
                      .arg(dialog.width())
                      .arg(title));
  }
  if (dialog.minimumSize() != dialog.maximumSize()) {
    report(name + QStringLiteral(" may be resized: a window manager draws a resize handle "
                                 "along its bottom edge"));
  }
  if (QLayout* layout = dialog.layout()) {
    QSize needs = layout->totalMinimumSize();
    if (layout->hasHeightForWidth()) {
      needs.setHeight(std::max(needs.height(), layout->totalHeightForWidth(dialog.width())));
    }
    if (needs.width() > dialog.width() || needs.height() > dialog.height()) {
      report(name + QStringLiteral(" is %1x%2: its content needs %3x%4")
                        .arg(dialog.width())
                        .arg(dialog.height())
                        .arg(needs.width())
                        .arg(needs.height()));
    }
  }
  const QRect inside = dialog.rect();
  for (QWidget* w : dialog.findChildren<QWidget*>()) {
    if (!w->isVisibleTo(&dialog) || w->isWindow()) continue;
    const QRect where(w->mapTo(&dialog, QPoint(0, 0)), w->size());
    if (!inside.contains(where)) {
      report(Describe(w) + QStringLiteral(" at ") + Box(where) + QStringLiteral(" leaves ") + name +
             QStringLiteral(" at ") + Box(inside));
    }
    if (qobject_cast<QAbstractButton*>(w) && w->height() < w->minimumSizeHint().height()) {
      report(Describe(w) + QStringLiteral(" is %1 high: it needs %2")
                               .arg(w->height())
                               .arg(w->minimumSizeHint().height()));
    }
    auto* label = qobject_cast<QLabel*>(w);
    if (!label || !label->wordWrap() || label->text().isEmpty()) {
      if (auto needs = TextNeeds(w)) {
        if (needs->width() > w->width() || needs->height() > w->contentsRect().height() + 1) {
          report(Describe(w) + QStringLiteral(" is ") + Box(where) +
                 QStringLiteral(": its text needs %1x%2").arg(needs->width()).arg(needs->height()));
        }
      }
      continue;
    }
    const int high = label->heightForWidth(label->width());
    if (high > label->height()) {
      report(Describe(w) + QStringLiteral(" is ") + Box(where) +
             QStringLiteral(": its wrapped text needs %1 high").arg(high));
    }
    for (const QString& line : WrappedLines(label)) {
      if (OnlyPunctuation(line)) {
        report(Describe(w) + QStringLiteral(" wraps \"%1\" onto a line of its own").arg(line));
      }
    }
  }
  return problems;
}

}  // namespace vorn::shoot
