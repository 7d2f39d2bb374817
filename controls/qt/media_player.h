#pragma once
// Films, clips and sounds of a page, played inside the terminal's window with Qt
// Multimedia (GStreamer underneath): the panelist never leaves the page for another
// program.
//
// MediaPanel is the display of a film (the page's media panel): it draws the frames
// itself, stretched to its whole area, so that clicks on it reach the page and a grab
// of the window shows the film. MediaPlayerBar is the row of player buttons above it.
// SoundPlayer plays the sounds of "Play" buttons without waiting.
//
// A file that cannot be played, and a machine without an audio device, are written to
// the debug log; the page goes on (a film then plays without its sound).
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QAudioOutput;
class QMediaPlayer;
class QVideoSink;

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

  QMediaPlayer* Player() const { return player_; }
  // The frame shown last (none before the first).
  const QImage& Frame() const { return frame_; }
  // A click on the picture.
  std::function<void()> OnClick;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QMediaPlayer* player_;
  QAudioOutput* audio_;
  QVideoSink* sink_;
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
  QMediaPlayer* Player() const { return player_; }

 private:
  QMediaPlayer* player_;
  QAudioOutput* audio_;
  QString path_;
};

}  // namespace vorn::controls
