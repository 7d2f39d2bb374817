#pragma once
// Films, clips and sounds of a page, played inside the terminal's window with Qt
// Multimedia (GStreamer underneath): the panelist never leaves the page for another
// program. Qt Multimedia is reached through the media module (media_backend.h), loaded
// by the first player a run makes.
//
// MediaPanel is the display of a film (the page's media panel): it draws the frames
// itself, stretched to its whole area, so that clicks on it reach the page and a grab
// of the window shows the film. MediaPlayerBar is the row of player buttons above it.
// SoundPlayer plays the sounds of "Play" buttons without waiting.
//
// A file that cannot be played, a machine without an audio device, and a media module
// that cannot be loaded are written to the debug log; the page goes on (a film then
// plays without its sound, or shows an empty panel).
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "controls/qt/media_backend.h"

class QMediaPlayer;

namespace vorn::controls {

class MediaPanel : public QWidget {
  Q_OBJECT

 public:
  explicit MediaPanel(QWidget* parent = nullptr);
  ~MediaPanel() override;

  // The file to show (a path inside the session's folders), at its start; nothing
  // plays yet.
  void Open(const QString& path);
  void Play();
  void Pause();
  // Stops and goes back to the start.
  void Stop();
  // From the start again.
  void PlayAgain();

  // The QMediaPlayer underneath (nullptr without the media module).
  QMediaPlayer* Player() const;
  // The frame shown last (none before the first).
  const QImage& Frame() const { return frame_; }
  // A click on the picture.
  std::function<void()> OnClick;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::unique_ptr<MediaBackend> player_;
  QImage frame_;
  QString path_;
};

// The player's buttons: play, pause, stop, back to the start.
class MediaPlayerBar : public QWidget {
  Q_OBJECT

 public:
  MediaPlayerBar(MediaPanel* panel, QWidget* parent = nullptr);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QPointer<MediaPanel> panel_;
};

class SoundPlayer : public QObject {
  Q_OBJECT

 public:
  explicit SoundPlayer(QObject* parent = nullptr);
  ~SoundPlayer() override;
  // Plays the file from its start and returns at once; a sound still playing stops.
  void Play(const QString& path);
  // The QMediaPlayer underneath (nullptr without the media module).
  QMediaPlayer* Player() const;

 private:
  std::unique_ptr<MediaBackend> player_;
  QString path_;
};

}  // namespace vorn::controls
