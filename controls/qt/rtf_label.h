#pragma once
// The two rich-text labels of the pages.
//
// ToleRtfLabel: a label that lays its text (RTF or plain) out itself, sizes itself to
// it (AutoSize), with a padding, a zoom and a transparent mode; the page builder's
// transparent text blocks, attribute texts and check-all-that-apply item texts.
//
// TlmbRTFLabel: a label that renders its text into one tall picture and paints it,
// still or rising like a ticker (Active); opaque text blocks, the idle screen and the
// comment answers (whose click opens the Comments dialog).
//
// Both read RTF with the reader of controls/rtf_document.h; text that does not start
// with "{\rtf" is shown as plain text.
#include <QImage>
#include <QTextDocument>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "controls/rtf_document.h"
#include "controls/rtf_label.h"

namespace vorn::controls {

// A label's clicks: OnClick when the left button is pressed and released on it (as a
// Windows control clicks), OnDblClick on a double click; the sender is the label. A
// handler that raises is logged (RunControlEvent).
class ClickableLabel : public QWidget {
 public:
  using QWidget::QWidget;

  std::function<void(ClickableLabel*)> OnClick;
  std::function<void(ClickableLabel*)> OnDblClick;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  bool pressed_ = false;
};

// The scales that shrinking to fit found, by text, font and room: the same text in a
// box of the same size on a later page (a page shown again, the next product's page)
// fits at once instead of being laid out at scale after scale. Labels given one share
// it; it forgets everything once its keys (the texts among them) pass kMostBytes, and
// keeps no text of more than a quarter of that.
//
// It also keeps the texts without pictures as laid out: a label of the same text, font,
// font colour, room and zoom draws the document another one laid out instead of filling
// and laying out its own, and makes its own once it changes. It keeps at most
// kMostLayouts of them, and forgets them all when one more comes.
class RtfFitMemory {
 public:
  std::optional<double> Find(const std::string& key) const;
  void Keep(std::string key, double scale);

  struct Layout {
    std::shared_ptr<QTextDocument> document;
    double fit = 1.0;  // the shrink the text is drawn at, beside the zoom
  };
  const Layout* FindLayout(const std::string& key) const;
  void KeepLayout(std::string key, Layout layout);

 private:
  static constexpr size_t kMostBytes = size_t(4) << 20;
  static constexpr size_t kMostLayouts = 128;
  std::unordered_map<std::string, double> scales_;
  size_t bytes_ = 0;
  std::unordered_map<std::string, Layout> layouts_;
  size_t layout_bytes_ = 0;
};

class ToleRtfLabel : public ClickableLabel {
  Q_OBJECT
 public:
  // How a new label is sized: to its text (AutoSize on, word wrap off), or in the box
  // it is given, its text wrapped (AutoSize off, word wrap on), with nothing laid out
  // before its text and box are set.
  enum class Sizing { kToText, kWrappedInBox };
  explicit ToleRtfLabel(QWidget* parent = nullptr, Sizing sizing = Sizing::kToText);

  // The text (Windows-1252 bytes, RTF or plain): the label's Caption.
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string_view text);
  // The bytes of a memory stream from its position to its end become the text.
  void LoadFromMemoryStream(std::string_view bytes) { SetCaption(bytes); }

  bool AutoSize() const { return auto_size_; }
  void SetAutoSize(bool on);
  bool WordWrap() const { return word_wrap_; }
  void SetWordWrap(bool on);
  int Zoom() const { return zoom_; }
  void SetZoom(int zoom);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool on);
  // With auto size off and word wrap on, a text that would not fit the label at its zoom
  // (taller than the label inside its padding, or with a word wider than its lines) is
  // drawn smaller, by as little as it takes: a page's text block keeps all it says in
  // the box the page grid gives it, however small the window.
  bool ShrinkToFit() const { return shrink_to_fit_; }
  void SetShrinkToFit(bool on);
  // The scale the text is drawn at: the zoom, times the shrink that fits it.
  double Scale() const {
    EnsureLayout();
    return zoom_ / 100.0 * fit_;
  }
  // The label's Color (shown when not transparent) and its font colour (the text's
  // automatic colour).
  QColor Color() const { return color_; }
  void SetColor(const QColor& color);
  QColor FontColor() const { return font_color_; }
  void SetFontColor(const QColor& color);
  RtfLabelPadding& Padding() { return padding_; }
  const RtfLabelPadding& Padding() const { return padding_; }
  // Where the label finds and keeps the scales its text shrinks to and its text laid
  // out, with auto size off (none: it finds and lays out each one itself).
  void SetFitMemory(std::shared_ptr<RtfFitMemory> memory) { fit_memory_ = std::move(memory); }

  // The text as laid out in the label.
  const QTextDocument& Document() const {
    EnsureLayout();
    return *doc_;
  }
  // What the text asks for its layout (before the padding), at the current zoom.
  QSize RequestedSize();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // A new text, font or font colour: the text is filled into the document once, when
  // it is first laid out.
  void LoadText();
  void EnsureText() const;
  // The text filled into a document of the label's own (not one it shares), when the
  // label is to change its layout.
  void EnsureOwnText() const;
  // A change of the text or of what it is laid out in marks the layout stale; it is
  // made again once, when the label is painted or its layout is asked for: a page sets
  // a label's text, size, wrap and padding one after another, and each would otherwise
  // lay the whole text out (several times over where it shrinks to fit).
  void Layout();
  void EnsureLayout() const;
  void RequestResize();
  void PaddingChanged();
  // What the layout depends on besides the font colour: the text, the font, the room
  // and the zoom.
  std::string LayoutKey(QSizeF room) const;

  std::string caption_;
  // The label's own document, or one a fit memory keeps (shared: then never changed).
  mutable std::shared_ptr<QTextDocument> doc_;
  mutable bool doc_shared_ = false;
  mutable bool text_stale_ = true;
  mutable bool layout_stale_ = true;
  RtfLabelPadding padding_;
  bool auto_size_ = true;
  bool word_wrap_ = false;
  int zoom_ = 100;
  bool transparent_ = true;
  bool shrink_to_fit_ = false;
  mutable double fit_ = 1.0;
  std::shared_ptr<RtfFitMemory> fit_memory_;
  QColor color_;
  QColor font_color_ = QColor(0, 0, 0);
  bool resizing_ = false;
};

class TlmbRTFLabel : public ClickableLabel {
  Q_OBJECT
 public:
  explicit TlmbRTFLabel(QWidget* parent = nullptr);

  const link::StringList& Text() const { return text_; }
  void SetText(const link::StringList& lines);
  // Text.LoadFromFile: false (and the text unchanged) when the file cannot be read.
  [[nodiscard]] bool LoadTextFromFile(const std::string& path);

  bool Active() const { return scroll_.Active(); }
  void SetActive(bool on);
  int Interval() const { return timer_.interval(); }
  void SetInterval(int ms);
  int Repetitions() const { return scroll_.Repetitions(); }
  void SetRepetitions(int repetitions);
  int ScrollPixels() const { return scroll_.ScrollPixels(); }
  void SetScrollPixels(int pixels);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool on);
  bool WordWrap() const { return word_wrap_; }
  void SetWordWrap(bool on);
  bool Outline() const { return outline_; }
  void SetOutline(bool on);
  // As ToleRtfLabel's: while still, a text too tall for the label or with a word wider
  // than it is drawn smaller, wrapped between words, by as little as it takes.
  bool ShrinkToFit() const { return shrink_to_fit_; }
  void SetShrinkToFit(bool on);
  // The text as last laid out for the picture, and the scale it is drawn at.
  const QTextDocument& Document() const { return doc_; }
  double Scale() const { return scale_; }

  // One tick of the scroll timer (called by the timer; tests call it directly).
  void TimerTick();
  const RtfScroll& Scroll() const { return scroll_; }
  // The text picture as last built (after a paint or RebuildPicture).
  const QImage& Picture() const { return picture_; }
  // Builds the picture now; raises RtfEmptyPicture when it would have no height.
  void RebuildPicture();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void MarkForRebuild();
  void StopScrolling();

  link::StringList text_;
  QTextDocument doc_;
  double scale_ = 1.0;
  bool shrink_to_fit_ = false;
  RtfScroll scroll_;
  QTimer timer_;
  QImage picture_;
  bool transparent_ = true;
  bool word_wrap_ = false;
  bool outline_ = false;
  bool rebuild_needed_ = false;
};

}  // namespace vorn::controls
