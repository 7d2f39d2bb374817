#include "controls/qt/rtf_label.h"

#include <QAbstractTextDocumentLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextLayout>
#include <cmath>

#include "controls/qt/event_guard.h"
#include "controls/qt/rtf_text.h"
#include "core/log.h"
#include "platform/files.h"

namespace vorn::controls {

namespace {

RtfDefaults Defaults(const QWidget& w, const QColor& color) {
  RtfDefaults d;
  d.font = w.font();
  d.color = color;
  d.pixels_per_inch = w.logicalDpiY() > 0 ? w.logicalDpiY() : 96;
  d.drawn_only = true;
  return d;
}

// Each change lays the whole text out again: one that changes nothing is left out.
void SetWrapMode(QTextDocument& doc, QTextOption::WrapMode mode) {
  QTextOption option = doc.defaultTextOption();
  if (option.wrapMode() == mode) return;
  option.setWrapMode(mode);
  doc.setDefaultTextOption(option);
}

// Fills `doc` with `model` without laying it out: a document without a page size is
// laid out first when it is given its width (SetWrap, FitScale), not once more at the
// width it had before at the end of the fill.
void FillUnlaidOut(const RtfDocument& model, const RtfDefaults& defaults, QTextDocument& doc) {
  doc.setPageSize(QSizeF(0, 0));
  FillTextDocument(model, defaults, doc);
}

// Wrapped, the text breaks its lines between words, and inside a word only when that
// word alone is wider than a line.
void SetWrap(QTextDocument& doc, bool wrap, double width) {
  SetWrapMode(doc, wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  width = std::max(1.0, width);
  if (doc.textWidth() != width) doc.setTextWidth(width);
}

// Whether `doc`, wrapped between words only at `width` (in its own units), keeps every
// line within that width (no word, no picture wider: a line that holds one takes its
// width, which the document's ideal width then passes) and is no taller than `height`.
bool FitsBetweenWords(QTextDocument& doc, double width, double height) {
  doc.setTextWidth(std::max(1.0, width));
  return doc.size().height() <= height && doc.idealWidth() <= width;
}

// The smallest share of its own size a text is shrunk to: below it the text would no
// longer be read, and is left to show what it can.
constexpr double kLeastFit = 0.4;

// The largest scale, at most `most`, at which `doc` fits `room` (pixels) wrapped between
// words; `most` × kLeastFit when none does. `doc` is left wrapped at the room's width
// at that scale.
double FitScale(QTextDocument& doc, QSizeF room, double most) {
  SetWrapMode(doc, QTextOption::WordWrap);
  // A text that fits as it is keeps the layout that found it out: with no word wider
  // than a line, wrapping inside words would break no line elsewhere, and switching to
  // it would lay the whole text out once more.
  if (FitsBetweenWords(doc, room.width() / most, room.height() / most)) return most;
  // Fitting is nearly monotonic in the scale: a search to within half a percent.
  double low = most * kLeastFit, high = most;
  while (high - low > most / 200) {
    const double middle = (low + high) / 2;
    (FitsBetweenWords(doc, room.width() / middle, room.height() / middle) ? low : high) = middle;
  }
  SetWrap(doc, true, room.width() / low);
  return low;
}

}  // namespace

void ClickableLabel::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
  QWidget::mousePressEvent(event);
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event) {
  bool click =
      pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  QWidget::mouseReleaseEvent(event);
  if (click && OnClick) RunControlEvent("OnClick", [&] { OnClick(this); });
}

void ClickableLabel::mouseDoubleClickEvent(QMouseEvent* event) {
  QWidget::mouseDoubleClickEvent(event);
  if (event->button() == Qt::LeftButton && OnDblClick) {
    RunControlEvent("OnDblClick", [&] { OnDblClick(this); });
  }
}

// RtfFitMemory ------------------------------------------------------------------------

std::optional<double> RtfFitMemory::Find(const std::string& key) const {
  const auto it = scales_.find(key);
  if (it == scales_.end()) return std::nullopt;
  return it->second;
}

void RtfFitMemory::Keep(std::string key, double scale) {
  if (key.size() > kMostBytes / 4) return;
  if (bytes_ + key.size() > kMostBytes) {
    scales_.clear();
    bytes_ = 0;
  }
  bytes_ += key.size();
  scales_.insert_or_assign(std::move(key), scale);
}

const RtfFitMemory::Layout* RtfFitMemory::FindLayout(const std::string& key) const {
  const auto it = layouts_.find(key);
  return it == layouts_.end() ? nullptr : &it->second;
}

void RtfFitMemory::KeepLayout(std::string key, Layout layout) {
  if (key.size() > kMostBytes / 4) return;
  if (layouts_.size() >= kMostLayouts || layout_bytes_ + key.size() > kMostBytes) {
    layouts_.clear();
    layout_bytes_ = 0;
  }
  layout_bytes_ += key.size();
  layouts_.insert_or_assign(std::move(key), std::move(layout));
}

// ToleRtfLabel ------------------------------------------------------------------------

ToleRtfLabel::ToleRtfLabel(QWidget* parent, Sizing sizing)
    : ClickableLabel(parent),
      doc_(std::make_shared<QTextDocument>()),
      padding_([this] { PaddingChanged(); }) {
  if (sizing == Sizing::kWrappedInBox) {
    auto_size_ = false;
    word_wrap_ = true;
  }
  setAutoFillBackground(false);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  resize(65, 17);
  color_ = palette().color(QPalette::Window);
  LoadText();
}

void ToleRtfLabel::SetCaption(std::string_view text) {
  caption_.assign(text);
  LoadText();
}

void ToleRtfLabel::LoadText() {
  text_stale_ = true;
  Layout();
  update();
  RequestResize();
}

void ToleRtfLabel::EnsureText() const {
  if (!text_stale_) return;
  text_stale_ = false;
  if (doc_shared_) {
    doc_ = std::make_shared<QTextDocument>();
    doc_shared_ = false;
  }
  FillUnlaidOut(ReadRichText(caption_), Defaults(*this, font_color_), *doc_);
}

void ToleRtfLabel::EnsureOwnText() const {
  if (doc_shared_) text_stale_ = true;
  EnsureText();
}

void ToleRtfLabel::Layout() {
  layout_stale_ = true;
}

std::string ToleRtfLabel::LayoutKey(QSizeF room) const {
  return caption_ + '\x1f' + font().key().toStdString() + '\x1f' + std::to_string(logicalDpiY()) +
         '\x1f' + std::to_string(room.width()) + 'x' + std::to_string(room.height()) + '@' +
         std::to_string(zoom_);
}

void ToleRtfLabel::EnsureLayout() const {
  if (!layout_stale_) {
    EnsureText();
    return;
  }
  layout_stale_ = false;
  const double scale = zoom_ / 100.0;
  const QSizeF room(this->width() - padding_.Left() - padding_.Right(),
                    this->height() - padding_.Top() - padding_.Bottom());
  // A text laid out the same way for another label (the same page shown again, the
  // next product's page) is drawn as that label drew it.
  // Texts with pictures are left out: their documents hold the pictures' pixels.
  std::string layout_key;
  if (fit_memory_ && !auto_size_ && caption_.find("\\pict") == std::string::npos) {
    layout_key = LayoutKey(room) + '\x1f' + std::to_string(font_color_.rgba()) + '\x1f' +
                 (word_wrap_ ? 'w' : '-') + (shrink_to_fit_ ? 's' : '-');
    if (const RtfFitMemory::Layout* kept = fit_memory_->FindLayout(layout_key)) {
      doc_ = kept->document;
      doc_shared_ = true;
      text_stale_ = false;
      fit_ = kept->fit;
      return;
    }
  }
  EnsureOwnText();
  fit_ = 1.0;
  if (shrink_to_fit_ && word_wrap_ && !auto_size_) {
    // The scale depends on what the document is filled from and on the room alone.
    std::string key;
    if (fit_memory_) {
      key = LayoutKey(room);
      if (const std::optional<double> known = fit_memory_->Find(key)) {
        // Left as the search leaves it: wrapped at the room's width at that scale.
        SetWrap(*doc_, true, room.width() / *known);
        fit_ = *known / scale;
      } else {
        const double fitted = FitScale(*doc_, room, scale);
        fit_memory_->Keep(std::move(key), fitted);
        fit_ = fitted / scale;
      }
    } else {
      fit_ = FitScale(*doc_, room, scale) / scale;
    }
  } else {
    SetWrap(*doc_, word_wrap_, room.width() / scale);
  }
  if (!layout_key.empty()) {
    fit_memory_->KeepLayout(std::move(layout_key), {doc_, fit_});
    doc_shared_ = true;
  }
}

QSize ToleRtfLabel::RequestedSize() {
  EnsureOwnText();
  double scale = Scale();
  // The natural width is measured without wrapping, then the layout is put back.
  int width = 0;
  if (!word_wrap_) {
    SetWrap(*doc_, false, 1);
    width = int(std::ceil(doc_->idealWidth() * scale)) + padding_.Left() + padding_.Right();
  }
  Layout();
  EnsureLayout();
  int height = int(std::ceil(doc_->size().height() * scale));
  return {width, height};
}

void ToleRtfLabel::RequestResize() {
  if (!auto_size_ || resizing_) return;
  QSize requested = RequestedSize();
  auto size = ApplyRequestedSize(false, auto_size_, word_wrap_, zoom_, padding_, width(),
                                 requested.width(), requested.height());
  if (!size) return;
  resizing_ = true;
  setGeometry(x(), y(), size->width, size->height);
  resizing_ = false;
  Layout();
}

void ToleRtfLabel::SetAutoSize(bool on) {
  if (on == auto_size_) return;
  auto_size_ = on;
  // Shrinking to fit applies to a label of its own size only.
  Layout();
  update();
  RequestResize();
}

void ToleRtfLabel::SetShrinkToFit(bool on) {
  if (on == shrink_to_fit_) return;
  shrink_to_fit_ = on;
  Layout();
  update();
}

void ToleRtfLabel::SetWordWrap(bool on) {
  if (on == word_wrap_) return;
  word_wrap_ = on;
  update();
  Layout();
  RequestResize();
}

void ToleRtfLabel::SetZoom(int zoom) {
  zoom = ClampRtfZoom(zoom);
  if (zoom == zoom_) return;
  zoom_ = zoom;
  Layout();
  update();
  RequestResize();
}

void ToleRtfLabel::SetTransparent(bool on) {
  // Also an unchanged value redraws the background (the page builder relies on it).
  transparent_ = on;
  setAttribute(Qt::WA_OpaquePaintEvent, !on);
  update();
}

void ToleRtfLabel::SetColor(const QColor& color) {
  color_ = color;
  update();
}

void ToleRtfLabel::SetFontColor(const QColor& color) {
  font_color_ = color;
  LoadText();
}

void ToleRtfLabel::PaddingChanged() {
  Layout();
  update();
  RequestResize();
}

void ToleRtfLabel::paintEvent(QPaintEvent*) {
  EnsureLayout();
  QPainter p(this);
  if (!transparent_) p.fillRect(rect(), color_);
  const double scale = Scale();
  p.setClipRect(rect());
  p.translate(padding_.Left(), padding_.Top());
  p.scale(scale, scale);
  QAbstractTextDocumentLayout::PaintContext context;
  context.palette.setColor(QPalette::Text, font_color_);
  context.clip =
      QRectF(0, 0, (width() - padding_.Left()) / scale, (height() - padding_.Top()) / scale);
  doc_->documentLayout()->draw(&p, context);
}

void ToleRtfLabel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Layout();
  update();
  // A wrapped text grows or shrinks with the width.
  if (word_wrap_) RequestResize();
}

void ToleRtfLabel::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) LoadText();
}

// TlmbRTFLabel ------------------------------------------------------------------------

TlmbRTFLabel::TlmbRTFLabel(QWidget* parent) : ClickableLabel(parent) {
  setAutoFillBackground(false);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  resize(100, 100);
  timer_.setInterval(100);
  connect(&timer_, &QTimer::timeout, this, [this] { TimerTick(); });
}

void TlmbRTFLabel::MarkForRebuild() {
  rebuild_needed_ = true;
  update();
}

void TlmbRTFLabel::StopScrolling() {
  if (scroll_.Active()) SetActive(false);
}

void TlmbRTFLabel::SetText(const link::StringList& lines) {
  StopScrolling();
  text_ = lines;
  MarkForRebuild();
}

bool TlmbRTFLabel::LoadTextFromFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!platform::ReadWholeFile(path, bytes)) return false;
  SetText(link::LoadStringList(bytes));
  return true;
}

void TlmbRTFLabel::SetActive(bool on) {
  scroll_.SetActive(on);
  if (on) {
    timer_.start();
    rebuild_needed_ = true;
  } else {
    timer_.stop();
  }
  update();
}

void TlmbRTFLabel::SetInterval(int ms) {
  timer_.setInterval(ms);
  update();
}

void TlmbRTFLabel::SetRepetitions(int repetitions) {
  if (repetitions == scroll_.Repetitions()) return;
  StopScrolling();
  scroll_.SetRepetitions(repetitions);
}

void TlmbRTFLabel::SetScrollPixels(int pixels) {
  if (pixels == scroll_.ScrollPixels()) return;
  StopScrolling();
  scroll_.SetScrollPixels(pixels);
}

void TlmbRTFLabel::SetTransparent(bool on) {
  if (on == transparent_) return;
  transparent_ = on;
  setAttribute(Qt::WA_OpaquePaintEvent, !on);
  MarkForRebuild();
}

void TlmbRTFLabel::SetWordWrap(bool on) {
  if (on == word_wrap_) return;
  StopScrolling();
  word_wrap_ = on;
  MarkForRebuild();
}

void TlmbRTFLabel::SetShrinkToFit(bool on) {
  if (on == shrink_to_fit_) return;
  shrink_to_fit_ = on;
  MarkForRebuild();
}

void TlmbRTFLabel::SetOutline(bool on) {
  outline_ = on;
  update();
}

void TlmbRTFLabel::RebuildPicture() {
  std::string bytes = link::StringListText(text_);
  RtfDocument model = ReadRichText(bytes);
  bool has_text = model.paragraphs.size() > 1 || !model.paragraphs[0].runs.empty();
  QTextDocument& doc = doc_;
  FillUnlaidOut(model, Defaults(*this, QColor(0, 0, 0)), doc);
  scale_ = 1.0;
  // Drawn from (2, 2): that much less room.
  if (has_text && shrink_to_fit_ && !scroll_.Active()) {
    scale_ = FitScale(doc, QSizeF(width() - 2, height() - 2), 1.0);
  } else {
    SetWrap(doc, word_wrap_, width());
  }
  int pages = 0;
  if (has_text) {
    doc.size();  // lays the whole text out
    std::vector<RtfLine> lines;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
      QTextLayout* layout = b.layout();
      double top = layout->position().y();
      for (int i = 0; i < layout->lineCount(); ++i) {
        QTextLine line = layout->lineAt(i);
        lines.push_back(
            {int(std::floor((top + line.y()) * scale_)), int(std::ceil(line.height() * scale_))});
      }
    }
    pages = CountRtfPages(lines, height());
  }
  int picture_height = RtfPictureHeight(has_text, pages, height());
  if (picture_height <= 0) throw RtfEmptyPicture();
  picture_ = QImage(std::max(1, width()), picture_height, QImage::Format_RGB32);
  picture_.fill(Qt::white);
  QPainter p(&picture_);
  p.scale(scale_, scale_);
  doc.drawContents(&p);
}

void TlmbRTFLabel::TimerTick() {
  if (scroll_.Tick(picture_.height())) SetActive(false);
  repaint();
}

void TlmbRTFLabel::paintEvent(QPaintEvent*) {
  if (rebuild_needed_) {
    try {
      RebuildPicture();
      rebuild_needed_ = false;
    } catch (const std::exception& e) {
      // A label without height has nothing to show.
      core::WriteDebugLog(e.what());
      return;
    }
  }
  QPainter p(this);
  if (!transparent_) {
    p.fillRect(rect(), Qt::white);
  } else {
    // The white of the picture lets the page show through, its text darkens it.
    p.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
  }
  RtfScroll::Placement place = scroll_.Place(height());
  if (scroll_.Active()) {
    p.drawImage(QPoint(place.x, place.y), picture_);
  } else if (place.source_top < picture_.height()) {
    p.drawImage(QPoint(place.x, place.y), picture_,
                QRect(0, place.source_top, picture_.width(), picture_.height() - place.source_top));
  }
  if (outline_) {
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    p.drawRect(1, 1, width() - 3, height() - 3);
  }
}

void TlmbRTFLabel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  MarkForRebuild();
}

void TlmbRTFLabel::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) MarkForRebuild();
}

}  // namespace vorn::controls
