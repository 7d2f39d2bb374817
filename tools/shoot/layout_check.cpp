#include "shoot/layout_check.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>
#include <optional>

#include "controls/qt/classlabel_widget.h"
#include "controls/qt/control_tag.h"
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

// The space a widget's own text needs, when it shows one on a single line.
std::optional<QSize> TextNeeds(QWidget* w) {
  const QFontMetrics metrics = w->fontMetrics();
  auto line = [&](const QString& text) {
    return QSize(metrics.horizontalAdvance(text), metrics.height());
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

}  // namespace

std::vector<std::string> CheckPageLayout(mainform::TermFormWindow& window) {
  std::vector<std::string> problems;
  auto report = [&](const QString& text) { problems.push_back(text.toStdString()); };
  QWidget* surface = window.Surface();
  const QRect page = surface->rect();
  std::vector<std::pair<QWidget*, QRect>> answers;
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
  return problems;
}

}  // namespace vorn::shoot
