// Files on a page: product-information files and media items become rich-text blocks,
// pictures, players and "Play" buttons. Films and clips play in the page (a player's
// buttons above its picture), a "Play" button plays its sound file in the page and
// opens any other file with the desktop's program for it. No file name from a page
// reaches a shell: names resolve inside the session's data folders and programs start
// with an argument list.
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QUrl>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "controls/qt/control_tag.h"
#include "controls/qt/event_guard.h"
#include "controls/qt/media_player.h"
#include "controls/qt/page_pictures.h"
#include "controls/qt/winqt.h"
#include "core/datafolders.h"
#include "core/errors.h"
#include "core/log.h"
#include "link/string_list.h"
#include "mainform/qt/media_section.h"
#include "mainform/qt/page_canvas.h"
#include "mainform/qt/page_records.h"
#include "mainform/qt/page_sections.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/text.h"

namespace vorn::mainform {

namespace {

// ExtractFileExt: from the last point on.
std::string Extension(const std::string& upper) {
  const size_t dot = upper.rfind('.');
  return dot == std::string::npos ? std::string() : upper.substr(dot);
}

bool AnyOf(const std::string& ext, std::initializer_list<const char*> list) {
  for (const char* e : list) {
    if (ext == e) return true;
  }
  return false;
}

std::string Trimmed(std::string_view text) {
  return std::string(platform::Trim(text));
}

}  // namespace

MediaSection::MediaSection(PageCanvas& canvas, core::SharedState& state)
    : canvas_(canvas), form_(canvas.Form()), state_(state) {}

std::optional<std::string> ExistingPageFile(const std::string& name) {
  if (name.empty()) return std::nullopt;
  return core::ExistingDataFile(name);
}

CommandLineParts SplitCommandLine(const std::string& text) {
  CommandLineParts parts;
  const std::string t = Trimmed(text);
  if (t.empty()) return parts;
  if (t[0] == '"') {
    const size_t p = t.find('"', 1);
    if (p != std::string::npos) {
      parts.program = t.substr(0, p + 1).substr(0, 255);
      if (p + 1 < t.size()) parts.arguments = t.substr(p + 1).substr(0, 255);
    }
    return parts;
  }
  const size_t split = t.find_first_of(" \"");
  if (split == std::string::npos) {
    parts.program = t.substr(0, 255);
    return parts;
  }
  parts.program = Trimmed(t.substr(0, split)).substr(0, 255);
  parts.arguments = Trimmed(t.substr(split)).substr(0, 255);
  return parts;
}

QWidget* MediaSection::AddPlayButton(const QRect& rect, const QString& caption, int32_t tag,
                                     bool plays) {
  auto* button = new QPushButton(caption, canvas_.Surface());
  button->setGeometry(rect);
  button->setFocusPolicy(Qt::StrongFocus);
  button->show();
  canvas_.Register(button, ControlClass::kOther, tag);
  if (plays) {
    QObject::connect(button, &QPushButton::clicked, button, [this, button] {
      controls::RunControlEvent("PlayMediaClick", [&] { PlayMediaClick(controls::Tag(button)); });
    });
  }
  return button;
}

QWidget* MediaSection::AddPicture(const std::string& path, int32_t left, int32_t top, int32_t width,
                                  int32_t height, uint8_t fit) {
  if (fit > 2) return nullptr;
  // A file that holds no picture leaves the picture empty; one the system fails to read
  // raises before the label is made, and the build tells it.
  const QPixmap image = pictures_.Picture(path);
  auto* picture = new QLabel(canvas_.Surface());
  if (fit == 1) {
    picture->move(left, top);
    picture->resize(width, height);
    if (!image.isNull() && image.height() > 0) {
      const double ratio = double(image.width()) / image.height();
      if (double(width) / height > ratio) {
        const double w = image.width() * double(height) / image.height();
        picture->setGeometry(left + int(std::nearbyint((width - w) / 2)), top,
                             int(std::nearbyint(w)), height);
      } else {
        const double h = image.height() * double(width) / image.width();
        picture->setGeometry(left, top + int(std::nearbyint((height - h) / 2)), width,
                             int(std::nearbyint(h)));
      }
    }
    picture->setScaledContents(true);
  } else {
    picture->setGeometry(left, top, width, height);
    picture->setScaledContents(fit == 0);
  }
  if (!image.isNull()) {
    // Scaled as the label scales it: it draws the picture as given.
    const qreal ratio = picture->devicePixelRatio();
    picture->setPixmap(picture->hasScaledContents()
                           ? pictures_.Picture(path, picture->contentsRect().size() * ratio, ratio)
                           : image);
  }
  picture->show();
  canvas_.Register(picture, ControlClass::kOther, kDecorationTag);
  return picture;
}

// A film or clip: its player's buttons (shown or not) and its picture; a click on the
// picture plays it again.
controls::MediaPanel* MediaSection::AddMediaPlayer(const std::string& path, const QRect& buttons,
                                                   bool buttons_shown, const QRect& picture,
                                                   bool play_now) {
  auto* panel = new controls::MediaPanel(canvas_.Surface());
  panel->setGeometry(picture);
  panel->OnClick = [panel] {
    controls::RunControlEvent("PageMediaClick", [panel] { panel->PlayAgain(); });
  };
  auto* bar = new controls::MediaPlayerBar(panel, canvas_.Surface());
  bar->setGeometry(buttons);
  bar->setVisible(buttons_shown);
  panel->show();
  canvas_.Register(bar, ControlClass::kOther, kDecorationTag);
  canvas_.Register(panel, ControlClass::kOther, kDecorationTag);
  panel->Open(QString::fromStdString(path));
  if (play_now) panel->Play();
  return panel;
}

// No player for Flash films exists here: their place says so and names the file.
QWidget* MediaSection::AddFlashPlaceholder(const std::string& path, const QRect& rect) {
  auto* placeholder = new QLabel(QStringLiteral("Flash film not shown:\n") +
                                     QFileInfo(QString::fromStdString(path)).fileName(),
                                 canvas_.Surface());
  placeholder->setGeometry(rect);
  placeholder->setAlignment(Qt::AlignCenter);
  placeholder->setWordWrap(true);
  placeholder->setFrameStyle(QFrame::Box | QFrame::Plain);
  placeholder->show();
  canvas_.Register(placeholder, ControlClass::kOther, kDecorationTag);
  return placeholder;
}

void MediaSection::Build() {
  auto& page = form_.Page;
  const auto& settings = state_.Settings;
  const int cw = page.CellWidth, ch = page.CellHeight;
  const QString play = controls::QStringFrom1252(
      settings.PlaySoundCaption.empty() ? std::string("Lecture") : settings.PlaySoundCaption);
  for (size_t k = 0; k < page.infoitem.size(); ++k) {
    const auto& info = page.infoitem[k];
    const int width = info.Option1, height = info.Option2;
    for (size_t j = 0; j < info.PlacePage.size(); ++j) {
      if (info.PlacePage[j] != page.CurrentPageNo) continue;
      const size_t entry = size_t(info.FirstText) + j;  // FirstText + (j + 1) - 1
      if (entry < 1 || entry > page.InfoTextTable.size()) continue;
      const std::string name = platform::Utf16ToCp1252(page.InfoTextTable[entry - 1].str());
      core::WriteDebugLog("infoprod : " + name);
      const std::string upper = platform::AsciiUpperCase(name);
      if (upper.rfind("HTTP", 0) == 0) continue;
      const std::string ext = Extension(upper);
      const int column = info.PlaceColumn[j], row = info.PlaceRow[j];
      const auto path = ExistingPageFile(name);
      const QRect button_rect(column * cw, (row + 1) * ch, (width - 1) * cw, height * ch);
      const int32_t tag = int32_t(info.FirstText + int32_t(j) + 1 + 999);
      if (ext == ".RTF") {
        if (!path) continue;
        std::vector<uint8_t> bytes;
        if (!platform::ReadWholeFile(*path, bytes)) {
          const int error = errno;
          if (platform::NothingThere(error)) continue;  // gone since it was found
          // Not taken for a file without text: the page would go on without it unseen.
          throw EFileFault(Utf8Text{"Cannot read file \"" + core::ShownPath(*path) + "\". " +
                                    std::strerror(error)},
                           error);
        }
        try {
          canvas_.ShowRtfBlock({column, row + 1}, {column + width - 1, row + height + 1}, false,
                               link::LoadStringList(bytes), 0);
        } catch (const std::exception& e) {
          core::WriteDebugLogUtf8(vorn::MessageUtf8(e));
        }
      } else if (upper.find(".EXE") != std::string::npos) {  // NOLINT(bugprone-branch-clone)
        // Unlike the last branch's, a program's button shows even when the file is missing.
        AddPlayButton(button_rect, play, tag, true);
      } else if (ext == ".SWF") {
        if (path) {
          AddFlashPlaceholder(
              *path, QRect(column * cw, (row + 1) * ch, (width - 1) * cw, (height - 1) * ch));
        }
      } else if (AnyOf(ext, {".AVI", ".MPG", ".MPEG", ".WAV", ".MID"})) {
        if (!path) {
          core::WriteDebugLog(name + " : do not exists");
          continue;
        }
        core::WriteDebugLog(name + " : exists");
        AddMediaPlayer(*path, QRect(column * cw, (row + 1) * ch, (width - 1) * cw, 2 * ch), true,
                       QRect(column * cw, (row + 3) * ch, (width - 1) * cw, (height - 3) * ch),
                       false);
      } else if (AnyOf(ext, {".BMP", ".GIF", ".JPG", ".JPEG"})) {
        if (path) {
          AddPicture(*path, column * cw, (row + 1) * ch, (width - 1) * cw, (height - 1) * ch,
                     info.Option3);
        }
      } else if (AnyOf(ext, {".DAT", ".HDF"})) {
        if (path) AddPlayButton(button_rect, QStringLiteral("Play"), tag, false);
      } else if (path) {
        AddPlayButton(button_rect, play, tag, true);
      }
    }
  }
  core::WriteDebugLog(std::to_string(page.mediaitem.size()) + " images");
  for (size_t k = 0; k < page.mediaitem.size(); ++k) {
    const auto& media = page.mediaitem[k];
    const int width = media.Option1, height = media.Option2;
    const std::string upper = platform::AsciiUpperCase(media.FileName);
    if (upper.rfind("HTTP", 0) == 0) continue;
    const std::string ext = Extension(upper);
    const auto path = ExistingPageFile(media.FileName);
    const int32_t number = int32_t(k + 1);
    for (size_t j = 0; j < media.PlacePage.size(); ++j) {
      if (!OnPage(media.PlacePage[j], page.CurrentPageNo)) continue;
      const int column = media.PlaceColumn[j], row = media.PlaceRow[j];
      const QRect box(column * cw, row * ch, (width - 1) * cw, (height - 1) * ch);
      if (ext == ".SWF") {
        if (path) AddFlashPlaceholder(*path, box);
      } else if (AnyOf(ext, {".AVI", ".MPG", ".MPEG"})) {
        if (!path) continue;
        // With its buttons (the item's or the terminal's choice) the picture lies below
        // them, else it takes the whole box; a clip without its own buttons plays at once.
        const bool own_buttons = media.Option3 == 1;
        const bool buttons = own_buttons || state_.ShowMediaPlayer == 1;
        const QRect picture =
            buttons ? QRect(box.left(), (row + 2) * ch, box.width(), (height - 3) * ch) : box;
        AddMediaPlayer(*path, QRect(box.left(), row * ch, box.width(), 2 * ch), buttons, picture,
                       !own_buttons);
      } else if (AnyOf(ext, {".BMP", ".GIF", ".JPG", ".JPEG"})) {
        core::WriteDebugLog(media.FileName);
        if (path)
          AddPicture(*path, box.left(), box.top(), box.width(), box.height(), media.Option4);
      } else if (AnyOf(ext, {".DAT", ".HDF"})) {
        AddPlayButton(box, QStringLiteral("Lecture"), number, false);
      } else {
        AddPlayButton(box, play, number, true);
      }
    }
  }
}

void MediaSection::PlayMediaClick(int32_t tag) {
  const auto& page = form_.Page;
  std::string text;
  if (tag >= 1 && tag <= 1000) {
    if (size_t(tag) > page.mediaitem.size()) return;
    text = page.mediaitem[size_t(tag - 1)].FileName;
  } else if (tag > 1000) {
    // The information text the button was made for.
    const size_t entry = size_t(tag - 1000);
    if (entry < 1 || entry > page.InfoTextTable.size()) return;
    text = platform::Utf16ToCp1252(page.InfoTextTable[entry - 1].str());
  } else {
    return;
  }
  if (Extension(platform::AsciiUpperCase(text)) == ".WAV") {
    // Played in the page without waiting: the button can be pressed again meanwhile.
    const auto path = ExistingPageFile(text);
    if (!path) {
      core::WriteDebugLog("PlayMediaClick : " + text + " is not a file of the session");
      return;
    }
    if (!sound_) sound_ = new controls::SoundPlayer(canvas_.Owner());
    sound_->Play(QString::fromStdString(*path));
    return;
  }
  CommandLineParts parts = SplitCommandLine(text);
  std::string program = Trimmed(parts.program);
  if (program.size() > 2 && program.front() == '"' && program.back() == '"') {
    program = program.substr(1, program.size() - 2);
  }
  const auto path = ExistingPageFile(program);
  if (!path) {
    core::WriteDebugLog("PlayMediaClick : " + text + " is not a file of the session");
    return;
  }
  const QString file = QString::fromStdString(*path);
  const QStringList arguments = QProcess::splitCommand(controls::QStringFrom1252(parts.arguments));
  if (opener) {
    opener(file, arguments);
  } else if (arguments.isEmpty() || !QFileInfo(file).isExecutable()) {
    QProcess::startDetached(QStringLiteral("xdg-open"), {file});
  } else {
    QProcess::startDetached(file, arguments);
  }
}

}  // namespace vorn::mainform
