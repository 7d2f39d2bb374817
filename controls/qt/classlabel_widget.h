#pragma once
// tclasslabel, the labelled item the panelist drags about (ranking samples and rank
// numbers, product codes and marks on the napping sheet), and tNappImage, a product
// shown as a picture on the napping sheet. Both look like the original's panels:
// bevels, border and colour.
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "controls/qt/itemdrag.h"

class QMenu;

namespace vorn::controls {

enum class PanelBevel { kNone, kLowered, kRaised };
enum class DragMode { kManual, kAutomatic };

class tclasslabel : public QWidget {
  Q_OBJECT

 public:
  explicit tclasslabel(QWidget* parent = nullptr);
  ~tclasslabel() override;

  // The panel.
  void SetCaption(const std::u16string& caption);
  std::u16string Caption() const;
  Qt::Alignment Alignment = Qt::AlignCenter;
  PanelBevel BevelOuter = PanelBevel::kRaised;
  PanelBevel BevelInner = PanelBevel::kNone;
  int BevelWidth = 1;
  int BorderWidth = 0;
  int32_t Color = -16777201;  // a Windows colour number; clBtnFace
  // Shown when the right button is released over the item (the marks' menu).
  QMenu* PopupMenu = nullptr;
  // Automatic: a left press starts a drag (ItemDrag) instead of a click.
  DragMode Drag = DragMode::kManual;

  // Onrclick: called on a right press instead of any other right-button handling.
  std::function<void(tclasslabel*)> Onrclick;
  // onkeypress: the key-press event (the key by reference); the key goes on afterwards.
  std::function<void(tclasslabel*, char16_t& key)> onkeypress;
  // A click of a manual-drag item (the sheet's buttons).
  std::function<void(tclasslabel*)> OnClick;
  // Where the focus ring is drawn while the item has the focus: 3 pixels inside its
  // edge, nearer where its caption needs the room (FocusRingAround).
  QRect FocusRing() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

  // The bevels and border round r, which they shrink; then r filled with Color.
  void PaintFrame(class QPainter& painter, QRect& r);

 private:
  QString caption_;
  std::unique_ptr<ItemDrag> drag_;
};

class tNappImage : public tclasslabel {
  Q_OBJECT

 public:
  explicit tNappImage(QWidget* parent = nullptr);

  // SetBitmap: the picture is copied; the item repaints only when it has a height and
  // a width above 0.
  void SetBitmap(const QImage& picture);
  const QImage& Bitmap() const { return bitmap_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage bitmap_;
};

}  // namespace vorn::controls
