#include "controls/qt/buttons_widget.h"

#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QValidator>

#include "controls/buttons.h"
#include "controls/qt/control_tag.h"
#include "controls/qt/event_guard.h"
#include "controls/qt/winqt.h"
#include "core/log.h"
#include "platform/cp1252.h"

namespace vorn::controls {

namespace {

// System colours of the button drawing, by their COLOR_ index.
constexpr int kColorWindowFrame = 6;
constexpr int kColorBtnFace = 15;
constexpr int kColorBtnShadow = 16;
constexpr int kColorGrayText = 17;
constexpr int kColorBtnHighlight = 20;
constexpr int kColor3DDkShadow = 21;
constexpr int kColor3DLight = 22;

// Shown in a numeric field emptied because its text was no number: French and English,
// as the main form's own messages, where the field is wide enough for them, else the
// question mark alone.
constexpr const char* kNotANumberHints[] = {"Nombre ? / Number ?", "?"};

// The width of the focus rectangle's lines.
constexpr int kFocusRingWidth = 2;

// A one-pixel frame on the outermost pixels of r.
void Frame(QPainter& p, const QRect& r, const QColor& color) {
  p.setPen(color);
  p.setBrush(Qt::NoBrush);
  p.drawRect(r.adjusted(0, 0, -1, -1));
}

// The system push-button frame (raised, two pixels), filled with the button face. Its
// one-pixel lines are filled as rectangles: the same pixels as lines drawn with a pen
// (both ends included), without stroking each. An edge less than two pixels wide or
// high, whose lines a pen draws backwards, is drawn with the pen.
void PushFrame(QPainter& p, const QRect& r) {
  p.fillRect(r, SystemColor(kColorBtnFace));
  auto edge = [&](const QRect& e, const QColor& top_left, const QColor& bottom_right) {
    if (e.width() < 2 || e.height() < 2) {
      p.setPen(top_left);
      p.drawLine(e.left(), e.bottom() - 1, e.left(), e.top());
      p.drawLine(e.left(), e.top(), e.right() - 1, e.top());
      p.setPen(bottom_right);
      p.drawLine(e.left(), e.bottom(), e.right(), e.bottom());
      p.drawLine(e.right(), e.top(), e.right(), e.bottom());
      return;
    }
    p.fillRect(e.left(), e.top(), 1, e.height() - 1, top_left);
    p.fillRect(e.left(), e.top(), e.width() - 1, 1, top_left);
    p.fillRect(e.left(), e.bottom(), e.width(), 1, bottom_right);
    p.fillRect(e.right(), e.top(), 1, e.height(), bottom_right);
  };
  edge(r, SystemColor(kColorBtnHighlight), SystemColor(kColor3DDkShadow));
  edge(r.adjusted(1, 1, -1, -1), SystemColor(kColor3DLight), SystemColor(kColorBtnShadow));
}

}  // namespace

tpb::tpb(QWidget* parent) : QToolButton(parent) {
  setAutoRaise(false);
  setFocusPolicy(Qt::NoFocus);  // a speed button takes no focus
}

void tpb::SetGroupIndex(int group) {
  group_ = group;
  setCheckable(group != 0);
  if (group == 0) setChecked(false);
}

void tpb::SetDown(bool down) {
  if (group_ == 0) return;
  setChecked(down);
  if (down) ReleaseOthers();
}

void tpb::ButtonStateMessage(uintptr_t wparam) {
  Selected = wparam == 1 ? 1 : 0;
  update();
}

void tpb::nextCheckState() {
  if (group_ == 0) return;
  if (isChecked()) {
    if (AllowAllUp) setChecked(false);
    return;
  }
  setChecked(true);
  ReleaseOthers();
}

void tpb::ReleaseOthers() {
  if (!parentWidget()) return;
  for (tpb* other : parentWidget()->findChildren<tpb*>(Qt::FindDirectChildrenOnly)) {
    if (other != this && other->group_ == group_) other->setChecked(false);
  }
}

tpb4::tpb4(QWidget* parent) : QPushButton(parent) {}

void tpb4::Setup(const core::TerminalSettings& settings, int32_t tag, const std::u16string& caption,
                 int height, int width, int top, int left) {
  SetTag(this, tag);
  setGeometry(left, top, width, height);
  setText(QStringFromUtf16(caption));
  Selected = false;
  ButtonStyle = settings.ProfileButtonStyle;
  TabColor = settings.ProfileTabColor;
  KeepFontStyle = true;
}

void tpb4::ButtonStateMessage(uintptr_t wparam) {
  Selected = wparam == 1;
  update();
}

void tpb4::keyPressEvent(QKeyEvent* event) {
  // Enter works the button that has the focus, as Space does.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    event->accept();
    click();
    return;
  }
  QPushButton::keyPressEvent(event);
}

tpb4::DrawnState tpb4::CurrentState() const {
  DrawnState state;
  state.size = size();
  state.down = isDown() || Selected;
  state.focused = hasFocus();
  state.enabled = isEnabled();
  QStyleOptionButton option;
  initStyleOption(&option);
  state.mnemonic = style()->styleHint(QStyle::SH_UnderlineShortcut, &option, this) != 0;
  state.text = text();
  state.icon = icon().cacheKey();
  // The one colour of the palette the drawing takes.
  state.text_color = palette().color(QPalette::ButtonText).rgba();
  state.icon_size = iconSize();
  state.font = font();
  state.style = ButtonStyle;
  state.tab_color = TabColor;
  state.keep_font_style = KeepFontStyle;
  state.pixel_ratio = devicePixelRatioF();
  return state;
}

void tpb4::paintEvent(QPaintEvent*) {
  DrawnState state = CurrentState();
  if (!drawn_state_ || !(*drawn_state_ == state)) {
    if (const QImage* kept = pictures_ ? pictures_->Find(state) : nullptr) {
      drawn_ = *kept;
    } else {
      drawn_ = Draw();
      if (pictures_) pictures_->Keep(state, drawn_);
    }
    drawn_state_ = std::move(state);
  }
  QPainter(this).drawImage(0, 0, drawn_);
}

const QImage* ButtonPictures::Find(const tpb4::DrawnState& state) {
  for (auto it = pictures_.begin(); it != pictures_.end(); ++it) {
    if (it->first == state) {
      pictures_.splice(pictures_.begin(), pictures_, it);
      return &pictures_.front().second;
    }
  }
  return nullptr;
}

void ButtonPictures::Keep(const tpb4::DrawnState& state, const QImage& picture) {
  if (pictures_.size() >= kMostPictures) pictures_.pop_back();
  pictures_.emplace_front(state, picture);
}

QImage tpb4::Draw() const {
  // Drawn on an image first: the inverted style recolours the drawn pixels. Every pixel
  // is opaque (the face is filled first), so the premultiplied format, which Qt's raster
  // engine draws lines and text on without converting each pixel, holds the same
  // values.
  QImage image(size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(SystemColor(kColorBtnFace));
  {
    QPainter painter(&image);
    DrawItem(painter);
  }
  const bool down = isDown() || Selected;
  if (ButtonStyle == 1 && down) {
    const QRect inner = rect().adjusted(3, 3, -3, -3);
    if (inner.isValid()) {
      const QRgb face = image.pixel(inner.topLeft());
      const QRgb text = palette().color(QPalette::ButtonText).rgb();
      for (int y = inner.top(); y <= inner.bottom(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = inner.left(); x <= inner.right(); ++x) {
          line[x] = line[x] == face ? text : face;
        }
      }
    }
  }
  if (ButtonStyle == 2) {
    QPainter painter(&image);
    QPen pen(WinColorToQColor(TabColor));
    pen.setWidth(4);
    painter.setPen(pen);
    const int w = width(), h = height();
    if (down) {
      const QPoint tab[] = {{1, 1}, {w - 2, 1}, {w - 2, h - 1}, {1, h - 1}};
      painter.drawPolyline(tab, 4);
    } else {
      painter.drawLine(2, 0, 2, h);
    }
  }
  return image;
}

QFont tpb4::CaptionFont(bool down) const {
  QFont f = font();
  if (!KeepFontStyle) f.setBold(down);
  return f;
}

QRect tpb4::CaptionBox(bool down) const {
  QRect r = rect().adjusted(1, 1, -1, -1);
  if (down) r.translate(1, 1);
  return r;
}

namespace {

// The caption's mnemonic flag: "&&" an ampersand, "&N" the accelerator N (underlined
// where the style shows accelerators).
int MnemonicFlag(const QPushButton& button) {
  QStyleOptionButton option;
  option.initFrom(&button);
  return button.style()->styleHint(QStyle::SH_UnderlineShortcut, &option, &button)
             ? Qt::TextShowMnemonic
             : Qt::TextHideMnemonic;
}

// The room between a button's glyph and its caption.
int GlyphSpacing(const QString& text) {
  return text.isEmpty() ? 0 : 4;
}

}  // namespace

QRect tpb4::CaptionInk(const QFont& font, const QRect& box) const {
  const QFontMetrics metrics(font);
  const int mnemonic = MnemonicFlag(*this);
  if (icon().isNull()) {
    return InkOfText(metrics, box, Qt::AlignCenter | Qt::TextWordWrap | mnemonic, text());
  }
  const QSize glyph = iconSize();
  const int text_width = metrics.size(mnemonic, text()).width();
  const int x = box.left() + (box.width() - glyph.width() - GlyphSpacing(text()) - text_width) / 2;
  const QRect glyph_rect(x, box.top() + (box.height() - glyph.height()) / 2, glyph.width(),
                         glyph.height());
  const QRect text_box(x + glyph.width() + GlyphSpacing(text()), box.top(), text_width,
                       box.height());
  return glyph_rect |
         InkOfText(metrics, text_box, int(Qt::AlignVCenter | Qt::AlignLeft) | mnemonic, text());
}

QRect tpb4::FocusRing() const {
  const bool down = isDown() || Selected;
  return FocusRingAround(rect(), CaptionInk(CaptionFont(down), CaptionBox(down)), 4);
}

void tpb4::DrawItem(QPainter& painter) const {
  const bool down = isDown() || Selected;
  const bool focused = hasFocus();
  QRect r = rect();
  if (focused) {
    Frame(painter, r, SystemColor(kColorWindowFrame));
    r.adjust(1, 1, -1, -1);
  }
  if (down) {
    painter.fillRect(r, SystemColor(kColorBtnFace));
    Frame(painter, r, SystemColor(kColorBtnShadow));
    r.adjust(1, 1, -1, -1);
  } else {
    PushFrame(painter, r);
    r.adjust(2, 2, -2, -2);
  }
  if (focused) {
    r = CaptionBox(down);
  } else if (down) {
    r.translate(1, 1);
  }

  painter.setFont(CaptionFont(down));
  painter.setPen(isEnabled() ? palette().color(QPalette::ButtonText) : SystemColor(kColorGrayText));
  // The caption is a mnemonic one, as every button's.
  const int mnemonic = MnemonicFlag(*this);
  // Glyph left of the caption, the pair centred.
  const QIcon glyph = icon();
  if (!glyph.isNull()) {
    const QSize glyph_size = iconSize();
    const int spacing = GlyphSpacing(text());
    const int text_width = painter.fontMetrics().size(mnemonic, text()).width();
    const int total = glyph_size.width() + spacing + text_width;
    const int x = r.left() + (r.width() - total) / 2;
    const QPixmap pixmap = glyph.pixmap(
        glyph_size, isEnabled() ? (down ? QIcon::Active : QIcon::Normal) : QIcon::Disabled);
    painter.drawPixmap(x, r.top() + (r.height() - glyph_size.height()) / 2, pixmap);
    painter.drawText(QRect(x + glyph_size.width() + spacing, r.top(), text_width, r.height()),
                     int(Qt::AlignVCenter | Qt::AlignLeft) | mnemonic, text());
  } else {
    painter.drawText(r, Qt::AlignCenter | Qt::TextWordWrap | mnemonic, text());
  }
  if (focused) {
    // The focus rectangle, 4 pixels inside where the caption leaves room, solid and two
    // pixels wide in the caption's colour: a dotted hairline on the button face is too
    // faint to find from a chair's distance, where a panelist looks for the button Enter
    // will work.
    DrawFocusRing(painter, FocusRing(), palette().color(QPalette::ButtonText));
  }
}

QRect InkOfText(const QFontMetrics& metrics, const QRect& box, int flags, const QString& text) {
  const QRect line = metrics.boundingRect(box, flags, text);
  QString shown = text;
  if (flags & (Qt::TextShowMnemonic | Qt::TextHideMnemonic)) shown.remove(QLatin1Char('&'));
  if (shown.trimmed().isEmpty() || line.height() > metrics.height() + 1) return line;
  return metrics.tightBoundingRect(shown).translated(line.left(), line.top() + metrics.ascent());
}

QRect FocusRingAround(const QRect& widget, const QRect& caption, int inset) {
  for (int i = inset; i > 0; --i) {
    const QRect ring = widget.adjusted(i, i, -i, -i);
    const QRect inside =
        ring.adjusted(kFocusRingWidth, kFocusRingWidth, -kFocusRingWidth, -kFocusRingWidth);
    if (caption.isEmpty() || inside.contains(caption)) return ring;
  }
  return widget;
}

void DrawFocusRing(QPainter& painter, const QRect& ring, const QColor& ink) {
  painter.fillRect(ring.left(), ring.top(), ring.width(), kFocusRingWidth, ink);
  painter.fillRect(ring.left(), ring.bottom() + 1 - kFocusRingWidth, ring.width(), kFocusRingWidth,
                   ink);
  painter.fillRect(ring.left(), ring.top(), kFocusRingWidth, ring.height(), ink);
  painter.fillRect(ring.right() + 1 - kFocusRingWidth, ring.top(), kFocusRingWidth, ring.height(),
                   ink);
}

namespace {

// Whatever reaches the edit besides its keys (a paste, a drop) must leave a text it may
// hold as well.
class SpinValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int&) const override {
    return SpinAcceptsText(QStringTo1252(input)) ? Acceptable : Invalid;
  }
};

}  // namespace

tspin::tspin(QWidget* parent) : QLineEdit(parent) {
  setValidator(new SpinValidator(this));
  connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (!text.isEmpty() && !placeholderText().isEmpty()) setPlaceholderText(QString());
  });
}

bool tspin::AcceptKey(char16_t key) const {
  const uint8_t byte = platform::CharToCp1252(key);
  if (byte == '?' && key != u'?') return false;  // not a character of the code page
  return SpinAcceptKey(QStringTo1252(text()), char(byte));
}

bool tspin::AcceptKeyHere(char16_t key) const {
  if (key < 32) return AcceptKey(key);
  const uint8_t byte = platform::CharToCp1252(key);
  if ((byte == '?' && key != u'?') || !SpinAcceptKey("", char(byte))) return false;
  // The text as the key leaves it: at the cursor, over the selection.
  QString result = text();
  int at = cursorPosition();
  if (hasSelectedText()) {
    at = selectionStart();
    result.remove(at, selectedText().size());
  }
  result.insert(at, QChar(key));
  return SpinAcceptsText(QStringTo1252(result));
}

void tspin::keyPressEvent(QKeyEvent* event) {
  const QString typed = event->text();
  if (typed.size() == 1) {
    char16_t key = typed.at(0).unicode();
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) key = u'\r';
    if (!AcceptKeyHere(key)) {
      core::MessageBeep(0);
      event->accept();
      return;
    }
  } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    core::MessageBeep(0);  // CR is refused
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void tspin::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  if (OnExit) RunControlEvent("tspin.OnExit", [&] { OnExit(this); });
}

int LineEditTextRoom(const QLineEdit& edit) {
  // The frame on either side, the text margins, and the 2 pixels QLineEdit keeps on
  // either side of its text.
  const int frame =
      edit.hasFrame() ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &edit) : 0;
  const QMargins margins = edit.textMargins();
  return edit.contentsRect().width() - 2 * frame - margins.left() - margins.right() - 4;
}

void ClampSpinText(tspin* edit) {
  if (!edit) return;
  const SpinClamp clamp = ClampSpinValue(QStringTo1252(edit->text()), edit->Minimum, edit->Maximum);
  const QString text = QStringFrom1252(clamp.text);
  if (text != edit->text()) edit->setText(text);
  if (clamp.not_a_number) {
    // What was typed is no number (a sign or a separator alone): the field keeps no
    // answer, and says so in red where the number goes, with a beep, rather than
    // emptying itself without a sign. Typing brings the field's own look back.
    QPalette palette = edit->palette();
    palette.setColor(QPalette::PlaceholderText, Qt::red);
    edit->setPalette(palette);
    const QFontMetrics metrics(edit->font());
    const int room = LineEditTextRoom(*edit);
    QString hint;
    for (const char* candidate : kNotANumberHints) {
      hint = QString::fromUtf8(candidate);
      if (metrics.horizontalAdvance(hint) <= room) break;
    }
    edit->setPlaceholderText(hint);
    core::MessageBeep(0);
  }
  if (clamp.black) {
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Text, Qt::black);
    edit->setPalette(palette);
  }
}

}  // namespace vorn::controls
