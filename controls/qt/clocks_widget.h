#pragma once
// The chronometer labels ttim and ttim2 and the counter bar tcount. The main form
// refreshes them from its page timer: UpdateTimeLabel for the labels, a repaint for the
// counters.
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>

namespace vorn::controls {

// The faces of clocks as drawn: a clock of the same caption, font, colours and size as
// one drawn before (the next page's clock starts where this page's did) shows that
// clock's pixels instead of drawing its digits again, which at the grid's doubled sizes
// Qt fills as outlines, glyph by glyph. It keeps at most kMostFaces of them and forgets
// them all when one more comes.
class ClockFaces {
 public:
  const QImage* Find(const QString& key) const;
  void Keep(const QString& key, const QImage& face);
  qsizetype Count() const { return faces_.size(); }

 private:
  static constexpr qsizetype kMostFaces = 64;
  QHash<QString, QImage> faces_;
};

// ttim: "mm:ss", the time elapsed since StartTime (CountUp) or the time left of
// LimitSeconds.
class ttim : public QLabel {
  Q_OBJECT

 public:
  explicit ttim(QWidget* parent = nullptr);

  bool CountUp = false;
  double StartTime = 0;  // MsClock value of the start; 0 = not started
  int32_t LimitSeconds = 0;

  // Where the clock finds and keeps its faces (none: it draws each one).
  void SetFaces(std::shared_ptr<ClockFaces> faces) { faces_ = std::move(faces); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // What the drawn face depends on; empty when the clock is not drawn opaque on a
  // plain colour, as a QLabel of its own.
  QString FaceKey() const;

  std::shared_ptr<ClockFaces> faces_;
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
