// FolderModuleView: one course-platform folder module. It lists the folder's files (type icon, size,
// time, MIME type) sorted as the site sorts them, shows the folder's description as platform HTML with
// scripts off and navigation blocked, opens a tapped file in the course web page's file mode (the
// preview), and downloads the whole folder as one ZIP into the download folder, one download at a time.
//
// A module handed in without files or without a description is read again from the course contents; a
// load that fails keeps what is shown and shows the fixed error card. Results of loads and downloads land
// only while the view exists; closing it ends a running download through the download's wanted test.
// UI thread only.
#pragma once

#include "app/documents/download_services.h"
#include "app/lernio/client/moodle_course_records.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QBoxLayout;
class QStackedLayout;

namespace zota {

class KitIconButton;
class SchoolSessionController;

// Files with a non-blank name, by sort order, then by lower-cased name.
QList<MoodleModuleFile> sortFolderFiles(const QList<MoodleModuleFile>& files);
// "<base>/mod/folder/download_folder.php?id=<n>": n is the module URL's "id" parameter, else the module id;
// empty below 1.
QString folderArchiveUrl(const QString& siteBase, const MoodleModule& module);
// The ZIP's base name: trimmed, "folder" when blank, \ / : * ? " < > | as "_".
QString sanitizeFolderFileName(const QString& name);
// "0 B", "512 B", "1.5 KB", "10 KB", "5120 GB".
QString formatFileSize(qint64 bytes);
// Size, local time and MIME type joined by " · ", or "点击预览" without any.
QString folderFileSubtitle(const MoodleModuleFile& file, const QWidget* context);

enum class FolderFileIcon { image, document, presentation, spreadsheet, archive, file };
FolderFileIcon folderFileIcon(const MoodleModuleFile& file);
char32_t folderFileGlyph(FolderFileIcon icon);

// The overview pane's width beside the files at a body width, or none for one column (below 880 px).
std::optional<int> folderOverviewPaneWidth(int bodyWidth);

class FolderModuleView : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    QPointer<SchoolSessionController> controller;
    MoodleCourse course;
    MoodleModule module;
    DownloadServices downloads;
  };

  explicit FolderModuleView(Options options, QWidget* parent = nullptr);
  ~FolderModuleView() override;

  const QList<MoodleModuleFile>& files() const { return files_; }
  const QString& intro() const { return intro_; }
  bool isLoading() const { return loading_; }
  bool isDownloading() const { return downloading_; }
  const std::optional<QString>& error() const { return error_; }
  QString archiveUrl() const;

  QCoro::Task<void> loadFolderFiles();
  // The header button's and the app bar's whole-folder download.
  QCoro::Task<void> downloadWholeFolder();
  // A tap on a file row: its preview in the course web page.
  void openFolderFile(const MoodleModuleFile& file);

 signals:
  void stateChanged();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString siteBase() const;
  std::optional<MoodleModule> findFolderModule(const QList<MoodleSection>& sections) const;
  void render();
  QWidget* buildOverview();
  QWidget* buildFilesCard();

  Options options_;
  QList<MoodleModuleFile> files_;
  QString intro_;
  bool loading_ = false;
  bool downloading_ = false;
  std::optional<QString> error_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::optional<int> shownPaneWidth_;
  bool rendered_ = false;

  QStackedLayout* downloadSlot_ = nullptr;
  KitIconButton* refresh_ = nullptr;
  QWidget* body_;
  QBoxLayout* bodyLayout_;
};

}  // namespace zota
