#pragma once
// The files of a page: product-information files and media items, as rich-text blocks,
// pictures, players and "Play" buttons.
//
//   MediaSection media(canvas, state);
//   media.Build();   // the files placed on the current page
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>

#include "controls/qt/page_pictures.h"
#include "core/state.h"

class QWidget;

namespace vorn::controls {
class MediaPanel;
class SoundPlayer;
}  // namespace vorn::controls

namespace vorn::mainform {

class PageCanvas;
class ttermform;

// SplitCommandLine: a "Play" text as its program part and its argument part (at most
// 255 characters each): a leading quoted program up to its closing quote, else the
// text up to the first blank or quote.
struct CommandLineParts {
  std::string program, arguments;
};
CommandLineParts SplitCommandLine(const std::string& text);

// The path of a file a page names (Windows-1252), when it exists inside the session's
// data folders: such a name becomes a control instead of a painted text. A look the
// system could not answer raises EFileFault with the file and the reason.
std::optional<std::string> ExistingPageFile(const std::string& name);

class MediaSection {
 public:
  MediaSection(PageCanvas& canvas, core::SharedState& state);

  void Build();
  // PlayMediaClick: the "Play" button with this Tag plays its sound or opens its file.
  void PlayMediaClick(int32_t tag);
  // Opens a file with the desktop's program for it (xdg-open); tests replace it.
  std::function<void(const QString& file, const QStringList& arguments)> opener;
  // The player of the "Play" buttons' sounds (none before the first).
  controls::SoundPlayer* SoundPlayer() const { return sound_; }

 private:
  QWidget* AddPlayButton(const QRect& rect, const QString& caption, int32_t tag, bool plays);
  QWidget* AddPicture(const std::string& path, int32_t left, int32_t top, int32_t width,
                      int32_t height, uint8_t fit);
  controls::MediaPanel* AddMediaPlayer(const std::string& path, const QRect& buttons,
                                       bool buttons_shown, const QRect& picture, bool play_now);
  QWidget* AddFlashPlaceholder(const std::string& path, const QRect& rect);

  PageCanvas& canvas_;
  ttermform& form_;
  core::SharedState& state_;
  controls::SoundPlayer* sound_ = nullptr;
  // The page pictures as read and scaled, kept from page to page.
  controls::PagePictures pictures_;
};

}  // namespace vorn::mainform
