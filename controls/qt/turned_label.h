#pragma once
// A label whose text is turned 90 degrees and reads upwards: the names and limits of
// the vertical axis on the napping sheet's left band.
#include <QLabel>

namespace vorn::controls {

class TurnedLabel : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;
  // The size of the text laid along the label, turned.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace vorn::controls
