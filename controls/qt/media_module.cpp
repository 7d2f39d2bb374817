// The media module (vorn_media): films and sounds through Qt Multimedia, behind the
// interface of media_backend.h. It links Qt Multimedia and nothing of the program's
// own libraries, whose state it would otherwise hold a second copy of: it tells the
// program what happens through MediaEvents.
#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include "controls/qt/media_backend.h"

namespace vorn::controls {
namespace {

class QtMediaBackend : public MediaBackend {
 public:
  QtMediaBackend(bool video, MediaEvents events) : events_(std::move(events)) {
    player_.setAudioOutput(&audio_);
    if (video) {
      player_.setVideoSink(&sink_);
      // Frames may come from the backend's thread: handed over on the sink's (main) one.
      QObject::connect(&sink_, &QVideoSink::videoFrameChanged, &sink_,
                       [this](const QVideoFrame& frame) {
                         if (frame.isValid() && events_.frame) events_.frame(frame.toImage());
                       });
    }
    QObject::connect(&player_, &QMediaPlayer::errorOccurred, &player_,
                     [this](QMediaPlayer::Error, const QString& error) {
                       if (events_.error) events_.error(error);
                     });
    QObject::connect(&player_, &QMediaPlayer::hasAudioChanged, &player_, [this](bool has_audio) {
      if (events_.has_audio) events_.has_audio(has_audio);
    });
  }
  ~QtMediaBackend() override { player_.stop(); }

  void Open(const QString& path) override { player_.setSource(QUrl::fromLocalFile(path)); }
  void Play() override { player_.play(); }
  void Pause() override { player_.pause(); }
  void Stop() override { player_.stop(); }
  void Rewind() override { player_.setPosition(0); }
  bool Available() const override { return player_.isAvailable(); }
  QMediaPlayer* Player() const override { return const_cast<QMediaPlayer*>(&player_); }

 private:
  MediaEvents events_;
  // Declared before the player, which refers to them: destroyed after it.
  QAudioOutput audio_;
  QVideoSink sink_;
  QMediaPlayer player_;
};

class QtMediaModule : public MediaModule {
 public:
  std::unique_ptr<MediaBackend> NewPlayer(bool video, MediaEvents events) const override {
    return std::make_unique<QtMediaBackend>(video, std::move(events));
  }
  bool HasAudioDevice() const override { return !QMediaDevices::audioOutputs().isEmpty(); }
};

}  // namespace
}  // namespace vorn::controls

extern "C" __attribute__((visibility("default"))) const vorn::controls::MediaModule*
vorn_media_module() {
  static const vorn::controls::QtMediaModule module;
  return &module;
}
