#include "controls/qt/media_player.h"

#include <qdrawutil.h>
#include <QAudioDevice>
#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include "controls/qt/winqt.h"
#include "core/log.h"

namespace vorn::controls {

namespace {

void Log(const QString& path, const std::string& what) {
  core::WriteDebugLog(QStringTo1252(QFileInfo(path).fileName()) + " : " + what);
}

bool NoAudioDevice() {
  return QMediaDevices::audioOutputs().isEmpty();
}

// Qt Multimedia without its backend's plugins plays nothing.
void CheckAvailable(const QMediaPlayer* player, const QString& path) {
  if (!player->isAvailable()) Log(path, "cannot be played: no media backend is installed");
}

}  // namespace

MediaPanel::MediaPanel(QWidget* parent)
    : QWidget(parent),
      player_(new QMediaPlayer(this)),
      audio_(new QAudioOutput(this)),
      sink_(new QVideoSink(this)) {
  player_->setAudioOutput(audio_);
  player_->setVideoSink(sink_);
  connect(sink_, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
    if (!frame.isValid()) return;
    frame_ = frame.toImage();
    update();
  });
  connect(player_, &QMediaPlayer::errorOccurred, this,
          [this](QMediaPlayer::Error, const QString& error) {
            Log(path_, "cannot be played: " + QStringTo1252(error));
          });
  connect(player_, &QMediaPlayer::hasAudioChanged, this, [this](bool has_audio) {
    if (has_audio && NoAudioDevice()) Log(path_, "no audio device, shown without its sound");
  });
}

MediaPanel::~MediaPanel() {
  player_->stop();
}

void MediaPanel::Open(const QString& path) {
  path_ = path;
  frame_ = QImage();
  CheckAvailable(player_, path);
  player_->setSource(QUrl::fromLocalFile(path));
  update();
}

void MediaPanel::Play() {
  player_->play();
}

void MediaPanel::Pause() {
  player_->pause();
}

void MediaPanel::Stop() {
  player_->stop();
}

void MediaPanel::PlayAgain() {
  player_->setPosition(0);
  player_->play();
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
      if (panel_) (panel_.data()->*action)();
    });
  }
}

void MediaPlayerBar::resizeEvent(QResizeEvent*) {
  // The buttons share the bar's width, side by side.
  const auto buttons = findChildren<QToolButton*>(Qt::FindDirectChildrenOnly);
  if (buttons.isEmpty()) return;
  const int width = this->width() / int(buttons.size());
  for (int i = 0; i < buttons.size(); ++i) {
    buttons[i]->setGeometry(i * width, 0, width, height());
  }
}

SoundPlayer::SoundPlayer(QObject* parent)
    : QObject(parent), player_(new QMediaPlayer(this)), audio_(new QAudioOutput(this)) {
  player_->setAudioOutput(audio_);
  connect(player_, &QMediaPlayer::errorOccurred, this,
          [this](QMediaPlayer::Error, const QString& error) {
            Log(path_, "cannot be played: " + QStringTo1252(error));
          });
}

SoundPlayer::~SoundPlayer() {
  player_->stop();
}

void SoundPlayer::Play(const QString& path) {
  path_ = path;
  CheckAvailable(player_, path);
  if (NoAudioDevice()) Log(path, "no audio device, the sound cannot be heard");
  player_->stop();
  player_->setSource(QUrl::fromLocalFile(path));
  player_->play();
}

}  // namespace vorn::controls
