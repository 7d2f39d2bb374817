#pragma once
// The folder picker behind the dialog's two folder buttons: a drive list (the mounted
// file systems stand for the drives), the folder list of the chosen drive (the open
// folder's parents down to it, then its sub-folders; a double click opens one) and the
// label that shows the open folder.
#include <QDialog>
#include <cstdint>
#include <string>

class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace vorn::config {

class Tdirdlg : public QDialog {
  Q_OBJECT

 public:
  // `cancel`: the Cancel button's caption (1252), in the language of the program.
  explicit Tdirdlg(QWidget* parent = nullptr, const std::string& cancel = "Cancel");

  // The open folder (a file-system path without a trailing '/', except the root).
  QString Directory() const { return directory_; }
  void SetDirectory(const QString& folder);

  QLabel* PathLabel;
  QListWidget* DirectoryListBox1;
  QComboBox* DriveComboBox1;
  QPushButton* BitBtn1;  // OK, modal result 1
  QPushButton* BitBtn2;  // Cancel

 protected:
  void showEvent(QShowEvent* event) override;
  // Escape and the close box answer as Cancel does (modal result 2).
  void reject() override;

 private:
  void FormActivate();
  void DriveChanged(int index);
  void FolderActivated(QListWidgetItem* item);

  QString directory_;
};

// Shows the picker with `caption`, starting at the folder the text (UTF-8) names when
// that is a folder, else at the process's current folder. On OK the folder text
// becomes the chosen folder, cut to `max_length` characters; otherwise it is left as it
// was.
// The current folder is the same afterwards. Returns the modal result (1 OK).
int16_t PickDirectory(std::string& folder, size_t max_length, const std::string& caption,
                      QWidget* parent = nullptr, const std::string& cancel = "Cancel");

}  // namespace vorn::config
