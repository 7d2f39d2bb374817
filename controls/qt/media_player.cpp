/*
 * Shows films and plays sounds through players made by a media module that is loaded at run time.
 * MediaPanel and SoundPlayer each ask NewPlayer for a backend and hand it closures; frames and
 * errors come back through these, and paintEvent draws the frame stored last. MediaPlayerBar calls
 * the panel's methods from its buttons. When the module cannot be loaded player_ stays null:
 * opening a file then writes to the debug log, and the other controls do nothing.
 */
#include "controls/qt/media_player.h"

#include <qdrawutil.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <optional>
#include <string>

#include "controls/qt/winqt.h"
#include "core/log.h"
#include "platform/shared_library.h"

namespace vorn::controls {

// Fails in three ways, each with its own reason: the library does not open, it lacks the entry
// symbol, or the entry returns null. The module belongs to the library; callers must not delete
// it.
const MediaModule* LoadMediaModule(const std::string& path, std::string* error) {
  auto fail = [&](const std::string& why) -> const MediaModule* {
    if (error) *error = "the media module " + path + " cannot be loaded: " + why;
    return nullptr;
  };
  // Never closed: its players live as long as their pages.
  std::string why;
  std::optional<platform::SharedLibrary> library =
      platform::SharedLibrary::Open(path.c_str(), &why);
  if (!library) return fail(why);
  MediaModuleEntry entry = nullptr;
  library->Take(entry, kMediaModuleEntry);
  if (!entry) return fail(std::string("it has no ") + kMediaModuleEntry);
  const MediaModule* module = entry();
  return module ? module : fail("it gives no player");
}

const MediaModule* LoadedMediaModule(std::string* error) {
  // Declared before module, whose initializer fills it. Both are set up once, so a failed load is
  // not tried again and later calls get the same reason.
  static std::string load_error;
  static const MediaModule* module = LoadMediaModule(
      QCoreApplication::applicationDirPath().toStdString() + "/" VORN_MEDIA_MODULE, &load_error);
  if (!module && error) *error = load_error;
  return module;
}

namespace {

void Log(const QString& path, const std::string& what) {
  core::WriteDebugLog(QStringTo1252(QFileInfo(path).fileName()) + " : " + what);
}

// A player of the module; nullptr, written to the debug log, when the module cannot be
// loaded.
std::unique_ptr<MediaBackend> NewPlayer(bool video, MediaEvents events) {
  std::string error;
  const MediaModule* module = LoadedMediaModule(&error);
  if (!module) {
    core::WriteDebugLog("films and sounds cannot be played: " + error);
    return nullptr;
  }
  return module->NewPlayer(video, std::move(events));
}

bool NoAudioDevice() {
  const MediaModule* module = LoadedMediaModule(nullptr);
  // False without a module as well: that failure has its own log line, and blaming the audio
  // device would mislead.
  return module && !module->HasAudioDevice();
}

// Qt Multimedia without its backend's plugins plays nothing.
void CheckAvailable(const MediaBackend& player, const QString& path) {
  // Writes to the log and nothing more; the callers still open the file.
  if (!player.Available()) Log(path, "cannot be played: no media backend is installed");
}

QMediaPlayer* QtPlayer(const std::unique_ptr<MediaBackend>& player) {
  return player ? player->Player() : nullptr;
}

}  // namespace

MediaPanel::MediaPanel(QWidget* parent) : QWidget(parent) {
  MediaEvents events;
  events.frame = [this](const QImage& frame) {
    frame_ = frame;
    update();
  };
  // path_ is read when the error arrives, not when the closure is made, so the log names the file
  // opened last.
  events.error = [this](const QString& error) {
    Log(path_, "cannot be played: " + QStringTo1252(error));
  };
  events.has_audio = [this](bool has_audio) {
    if (has_audio && NoAudioDevice()) Log(path_, "no audio device, shown without its sound");
  };
  player_ = NewPlayer(true, std::move(events));
}

// player_ is declared before frame_ and path_ and would by default be destroyed after them; an
// event raised while the backend stops would then use dead members.
MediaPanel::~MediaPanel() {
  // Before the members its events use.
  player_.reset();
}

QMediaPlayer* MediaPanel::Player() const {
  return QtPlayer(player_);
}

void MediaPanel::Open(const QString& path) {
  // Set before the player opens the file, because an error raised during that call already logs
  // path_. The old frame is dropped so that the last film's picture does not stand in for the new
  // one.
  path_ = path;
  frame_ = QImage();
  if (player_) {
    CheckAvailable(*player_, path);
    player_->Open(path);
  } else {
    Log(path, "cannot be played: no media module");
  }
  update();
}

void MediaPanel::Play() {
  if (player_) player_->Play();
}

void MediaPanel::Pause() {
  if (player_) player_->Pause();
}

void MediaPanel::Stop() {
  if (player_) player_->Stop();
}

void MediaPanel::PlayAgain() {
  if (!player_) return;
  // Moving the position first makes this work in any state: a running film jumps back and goes on,
  // a paused or ended one starts from 0.
  player_->Rewind();
  player_->Play();
}

void MediaPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (frame_.isNull()) {
    // Nothing to show yet (or a sound): a sunken panel.
    qDrawShadePanel(&painter, rect(), palette(), true, 1, &palette().window());
    return;
  }
  painter.drawImage(rect(), frame_);
}

void MediaPanel::mouseReleaseEvent(QMouseEvent* event) {
  // Qt delivers the release to the widget that was pressed even when the pointer has left it, so a
  // press dragged off the picture is not a click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
      OnClick) {
    OnClick();
  }
}

MediaPlayerBar::MediaPlayerBar(MediaPanel* panel, QWidget* parent)
    : QWidget(parent), panel_(panel) {
  struct Button {
    QStyle::StandardPixmap icon;
    const char* name;
    void (MediaPanel::*action)();
  };
  const Button buttons[] = {
      {QStyle::SP_MediaPlay, "Play", &MediaPanel::Play},
      {QStyle::SP_MediaPause, "Pause", &MediaPanel::Pause},
      {QStyle::SP_MediaStop, "Stop", &MediaPanel::Stop},
      {QStyle::SP_MediaSkipBackward, "Back", &MediaPanel::PlayAgain},
  };
  for (const Button& b : buttons) {
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(b.name));
    button->setIcon(style()->standardIcon(b.icon));
    button->setToolTip(QString::fromLatin1(b.name));
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QToolButton::clicked, this, [this, action = b.action] {
      // The panel may be destroyed before the bar; the QPointer is then null and the button does
      // nothing.
      if (panel_) (panel_.data()->*action)();
    });
  }
}

void MediaPlayerBar::resizeEvent(QResizeEvent*) {
  // The buttons share the bar's width, side by side.
  const auto buttons = findChildren<QToolButton*>(Qt::FindDirectChildrenOnly);
  if (buttons.isEmpty()) return;
  // Whole pixels: a bar 203 wide gives its four buttons 50 each and leaves 3 free at the right.
  const int width = this->width() / int(buttons.size());
  for (int i = 0; i < buttons.size(); ++i) {
    buttons[i]->setGeometry(i * width, 0, width, height());
  }
}

SoundPlayer::SoundPlayer(QObject* parent) : QObject(parent) {
  MediaEvents events;
  events.error = [this](const QString& error) {
    Log(path_, "cannot be played: " + QStringTo1252(error));
  };
  player_ = NewPlayer(false, std::move(events));
}

SoundPlayer::~SoundPlayer() {
  // As in MediaPanel, the player goes before path_, which its error closure reads.
  player_.reset();
}

QMediaPlayer* SoundPlayer::Player() const {
  return QtPlayer(player_);
}

void SoundPlayer::Play(const QString& path) {
  path_ = path;
  if (!player_) {
    Log(path, "cannot be played: no media module");
    return;
  }
  CheckAvailable(*player_, path);
  // Only a note in the log: the sound is started all the same.
  if (NoAudioDevice()) Log(path, "no audio device, the sound cannot be heard");
  player_->Stop();
  player_->Open(path);
  player_->Play();
}

}  // namespace vorn::controls
