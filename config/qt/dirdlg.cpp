/*
 * Builds a fixed-size modal folder picker in code and runs it for a caller that wants a folder as
 * text. Start-up, a drive choice and an opened folder all lead to SetDirectory, which stores the
 * open folder and refills the label and the list from it, then looks for its volume in the drive
 * box. PickDirectory opens the configured folder, waits for the answer and copies the result out
 * only after OK.
 */
#include "config/qt/dirdlg.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStorageInfo>
#include <algorithm>

#include "controls/qt/winqt.h"

namespace vorn::config {
namespace {

// Each list item carries its full path under this role, because its text is only an indented
// folder name.
constexpr int kPathRole = Qt::UserRole;

}  // namespace

Tdirdlg::Tdirdlg(QWidget* parent, const std::string& cancel) : QDialog(parent) {
  setObjectName("dirdlg");
  setWindowTitle(controls::QStringFrom1252("R\xE9pertoire"));
  setFixedSize(292, 330);
  PathLabel = new QLabel("D:\\vornport\\cfg", this);
  PathLabel->setObjectName("PathLabel");
  // A long path wraps (after its slashes, or anywhere in a long name) in the picker's
  // width instead of running off its edge.
  PathLabel->setWordWrap(true);
  QSizePolicy wraps(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // setSizePolicy replaces the label's whole policy, so the height that follows from the wrapped
  // width has to be asked for again.
  wraps.setHeightForWidth(true);
  PathLabel->setSizePolicy(wraps);
  DirectoryListBox1 = new QListWidget(this);
  DirectoryListBox1->setObjectName("DirectoryListBox1");
  DriveComboBox1 = new QComboBox(this);
  DriveComboBox1->setObjectName("DriveComboBox1");
  BitBtn1 = new QPushButton("OK", this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setDefault(true);
  BitBtn2 = new QPushButton(controls::QStringFrom1252(cancel), this);
  BitBtn2->setObjectName("BitBtn2");

  auto* grid = new QGridLayout(this);
  grid->addWidget(PathLabel, 0, 0, 1, 2);
  grid->addWidget(DirectoryListBox1, 1, 0, 1, 2);
  grid->addWidget(DriveComboBox1, 2, 0, 1, 2);
  grid->addWidget(BitBtn1, 3, 0);
  grid->addWidget(BitBtn2, 3, 1);

  QStringList roots{"/"};
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    if (volume.isValid() && volume.isReady()) roots << volume.rootPath();
  }
  roots.removeDuplicates();
  std::sort(roots.begin(), roots.end());
  DriveComboBox1->addItems(roots);

  connect(BitBtn1, &QPushButton::clicked, this, [this] { done(1); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { done(2); });
  connect(DirectoryListBox1, &QListWidget::itemActivated, this, &Tdirdlg::FolderActivated);
  // The activated signal comes from the user's choice alone, so the setCurrentIndex in
  // SetDirectory does not call DriveChanged back.
  connect(DriveComboBox1, &QComboBox::activated, this, &Tdirdlg::DriveChanged);
  SetDirectory(QDir::currentPath());
}

void Tdirdlg::SetDirectory(const QString& folder) {
  directory_ = QDir::cleanPath(QDir(folder).absolutePath());
  PathLabel->setText(directory_);
  DirectoryListBox1->clear();
  // The open folder's parents from the root down, each indented by its depth.
  QStringList chain;
  // For /srv/data the chain becomes /, /srv, /srv/data, shown with 0, 2 and 4 spaces; the
  // sub-folders then get 6. A failing cdUp ends the walk as the root does.
  for (QDir d(directory_);;) {
    chain.prepend(d.absolutePath());
    if (d.isRoot() || !d.cdUp()) break;
  }
  int depth = 0;
  QListWidgetItem* open = nullptr;
  for (const QString& path : chain) {
    QString name = QDir(path).isRoot() ? path : QDir(path).dirName();
    open = new QListWidgetItem(QString(2 * qsizetype(depth), ' ') + name, DirectoryListBox1);
    open->setData(kPathRole, path);
    ++depth;
  }
  const QStringList children =
      QDir(directory_).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
  for (const QString& child : children) {
    auto* item = new QListWidgetItem(QString(2 * qsizetype(depth), ' ') + child, DirectoryListBox1);
    item->setData(kPathRole, QDir(directory_).filePath(child));
  }
  // The chain holds at least one path, so open is not null here and is the row of the open folder
  // itself.
  DirectoryListBox1->setCurrentItem(open);
  int drive = DriveComboBox1->findText(QStorageInfo(directory_).rootPath());
  if (drive >= 0) DriveComboBox1->setCurrentIndex(drive);
}

void Tdirdlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormActivate();
}

// QDialog's own reject would end the dialog with 0 instead of the 2 that BitBtn2 gives.
void Tdirdlg::reject() {
  done(2);
}

void Tdirdlg::FormActivate() {
  DirectoryListBox1->setFocus();
}

void Tdirdlg::DriveChanged(int index) {
  if (index >= 0) SetDirectory(DriveComboBox1->itemText(index));
}

void Tdirdlg::FolderActivated(QListWidgetItem* item) {
  if (!item) return;
  // The list is rebuilt once the view has finished with the item's event.
  QString path = item->data(kPathRole).toString();
  QMetaObject::invokeMethod(
      this, [this, path] { SetDirectory(path); }, Qt::QueuedConnection);
}

int16_t PickDirectory(std::string& folder, size_t max_length, const std::string& caption,
                      QWidget* parent, const std::string& cancel) {
  const QString remembered = QDir::currentPath();
  Tdirdlg dialog(parent, cancel);
  dialog.setWindowTitle(controls::QStringFrom1252(caption));
  // The configured folder, so that the user looks for the new one from there.
  const QFileInfo configured(QString::fromStdString(folder));
  // A relative text would be looked up from the process's current folder, so it is passed over
  // like an empty one, and the folder opened by the constructor stays.
  if (!folder.empty() && configured.isAbsolute() && configured.isDir()) {
    dialog.SetDirectory(QDir::cleanPath(configured.absoluteFilePath()));
  }
  int result = dialog.exec();
  if (result == 1) {
    // Cut at a whole character: a folder may be named in any letters.
    QList<uint> characters = dialog.Directory().toUcs4();
    // The limit counts code points, not UTF-8 bytes: /é with a limit of 2 stays whole though it
    // takes 3 bytes.
    if (size_t(characters.size()) > max_length) characters.resize(qsizetype(max_length));
    folder =
        QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.data()), characters.size())
            .toStdString();
  }
  QDir::setCurrent(remembered);
  return int16_t(result);
}

}  // namespace vorn::config
