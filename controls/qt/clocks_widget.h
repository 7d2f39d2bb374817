#pragma once
// The chronometer labels ttim and ttim2 and the counter bar tcount. The main form
// refreshes them from its page timer: UpdateTimeLabel for the labels, a repaint for the
// counters.
#include <QWidget>
#include <cstdint>

#include "controls/qt/face_label.h"

namespace vorn::controls {

// ttim: "mm:ss", the time elapsed since StartTime (CountUp) or the time left of
// LimitSeconds.
class ttim : public FaceLabel {
  Q_OBJECT

 public:
  explicit ttim(QWidget* parent = nullptr);

  bool CountUp = false;
  double StartTime = 0;  // MsClock value of the start; 0 = not started
  int32_t LimitSeconds = 0;
};

// ttim2: the minimum-display-time chronometer; the main form's page checks keep its
// two fields.
class ttim2 : public ttim {
  Q_OBJECT

 public:
  explicit ttim2(QWidget* parent = nullptr);

  bool Expired = false;
  double LastSignalTime = 0;
};

// tcount: a framed bar that fills from the left as the time of its limit passes.
class tcount : public QWidget {
  Q_OBJECT

 public:
  explicit tcount(QWidget* parent = nullptr);

  uint8_t Flag = 0;  // set by its factory, not read
  double StartTime = 0;
  int32_t LimitSeconds = 0;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// UpdateTimeLabel: the label's caption from MsClock.
void UpdateTimeLabel(ttim* label);

}  // namespace vorn::controls
