#pragma once
// Between the page's media widgets (media_player.h) and the module that plays films and
// sounds through Qt Multimedia (vorn_media, media_module.cpp). The module is loaded at
// the first film or sound a run shows, not with the program: Qt Multimedia brings its
// network, audio and codec libraries, which a start would otherwise load for nothing.
// Both sides are built together, so the interface is plain C++; the module's one
// exported symbol, kMediaModuleEntry, returns its MediaModule.
#include <QImage>
#include <QString>
#include <functional>
#include <memory>
#include <string>

class QMediaPlayer;

namespace vorn::controls {

// What a player tells its widget (on the main thread).
struct MediaEvents {
  std::function<void(const QImage&)> frame;       // a film's next frame
  std::function<void(const QString&)> error;      // the file cannot be played: why
  std::function<void(bool has_audio)> has_audio;  // the file has sound, or not
};

// One player: a film drawn by its widget (frames), or a sound.
class MediaBackend {
 public:
  virtual ~MediaBackend() = default;
  // The file, at its start; nothing plays yet.
  virtual void Open(const QString& path) = 0;
  virtual void Play() = 0;
  virtual void Pause() = 0;
  virtual void Stop() = 0;
  virtual void Rewind() = 0;
  // Whether Qt Multimedia has a backend that can play at all.
  virtual bool Available() const = 0;
  // The player underneath, for the tests.
  virtual QMediaPlayer* Player() const = 0;
};

class MediaModule {
 public:
  virtual ~MediaModule() = default;
  // `video`: the player hands its frames to events.frame.
  virtual std::unique_ptr<MediaBackend> NewPlayer(bool video, MediaEvents events) const = 0;
  virtual bool HasAudioDevice() const = 0;
};

inline constexpr const char* kMediaModuleEntry = "vorn_media_module";
using MediaModuleEntry = const MediaModule* (*)();

// The module (loaded at the first call, kept loaded); nullptr, and the reason in `error`,
// when it cannot be loaded. It lies at VORN_MEDIA_MODULE from the program's folder, in
// the build as where `cmake --install` puts it.
const MediaModule* LoadedMediaModule(std::string* error);
// The module in the file `path` (for the tests); nullptr with the reason in `error`.
const MediaModule* LoadMediaModule(const std::string& path, std::string* error);

}  // namespace vorn::controls
