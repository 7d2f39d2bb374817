#pragma once
// A label that shows the face another label of the same look drew before: the clocks
// (the next page's clock starts where this page's did) and the page's text labels.
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QString>
#include <memory>

namespace vorn::controls {

// The faces of labels as drawn: a label of the same caption, font, colours and size as
// one drawn before shows that label's pixels instead of drawing its text again (at the
// grid's doubled sizes Qt fills the glyphs as outlines, glyph by glyph). It keeps at
// most kMostFaces of them and forgets them all when one more comes.
class LabelFaces {
 public:
  const QImage* Find(const QString& key) const;
  void Keep(const QString& key, const QImage& face);
  qsizetype Count() const { return faces_.size(); }

 private:
  static constexpr qsizetype kMostFaces = 64;
  QHash<QString, QImage> faces_;
};

class FaceLabel : public QLabel {
  Q_OBJECT

 public:
  explicit FaceLabel(QWidget* parent = nullptr);

  // Where the label finds and keeps its faces (none: it draws each one).
  void SetFaces(std::shared_ptr<LabelFaces> faces) { faces_ = std::move(faces); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // What the drawn face depends on; empty when the label is not drawn opaque on a
  // plain colour, as a QLabel of its own.
  QString FaceKey() const;

  std::shared_ptr<LabelFaces> faces_;
};

}  // namespace vorn::controls
