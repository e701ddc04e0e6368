// CoursePackDialog: the course page's "下载全部课件" dialog. It reads the course's file manifest, lets the
// user tick files, packs them with a tolerant CourseArchiveBuilder, hands a complete ZIP to the assistant's
// resource library, saves a copy into the archive download folder and opens it.
//
// The dialog is current while it exists, holds a session ticket and the ticket is still current; every
// operation checks that after each wait and drops its outcome otherwise. A session change cancels the
// builder for good (it refuses later packs) and clears what the dialog shows. Every failure ends in the
// notice line; nothing is raised to the caller. A pack runs at most once at a time, a save too.
// UI thread only.
#pragma once

#include "app/accounts/session/school_session_controller.h"
#include "app/assistant/resources/assistant_resource_library.h"
#include "app/documents/download_services.h"
#include "app/lernio/course_data/course_files.h"
#include "app/lernio/course_pack/course_archive_builder.h"

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <memory>
#include <optional>

class QVBoxLayout;

namespace zota {

class DownloadLocationRow;

class CoursePackDialog : public QWidget {
  Q_OBJECT

 public:
  CoursePackDialog(SchoolSessionController* controller, MoodleCourse course, QString title,
                   std::optional<QSet<QString>> preselected, AssistantResourceLibrary* library,
                   DownloadServices services, QWidget* parent = nullptr);
  ~CoursePackDialog() override;

  // --- What it shows ---
  const std::optional<CourseFileSelection>& manifest() const { return manifest_; }
  const QSet<QString>& selected() const { return selected_; }
  bool isLoading() const { return loading_; }
  bool isBuilding() const { return building_; }
  bool isSaving() const { return saving_; }
  bool isSavedToLibrary() const { return savedToLibrary_; }
  bool isExported() const { return exported_; }
  // Where the last save put the ZIP, and why the last save failed (none after a success).
  const std::optional<QString>& exportedPath() const { return exportedPath_; }
  const std::optional<QString>& exportFailure() const { return exportFailure_; }
  const std::optional<QString>& notice() const { return notice_; }
  const std::optional<CourseArchiveProgress>& progress() const { return progress_; }
  const std::optional<CourseArchiveResult>& result() const { return result_; }
  const QList<CourseArchiveFailure>& failures() const { return failures_; }
  bool isCurrent() const;
  CourseArchiveBuilder* builder() const { return builder_.get(); }

  // --- Operations ---
  QCoro::Task<void> loadPackManifest();
  QCoro::Task<void> runCoursePack();
  QCoro::Task<void> exportCourseArchive();
  QCoro::Task<void> openCourseArchive();
  void setFileSelected(const QString& url, bool selected);
  void selectAll(bool selected);
  // The builder's progress, while current.
  void noteProgress(CourseArchiveProgress progress);

  // Opens the dialog in the adaptive modal (660 wide) over the context; completes when it closes.
  static QCoro::Task<void> show(QWidget* context, SchoolSessionController* controller, MoodleCourse course,
                                QString title, AssistantResourceLibrary* library, DownloadServices services,
                                std::optional<QSet<QString>> preselected = std::nullopt);

 signals:
  void stateChanged();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void onSessionChanged();
  CourseArchiveBuilder& ensureBuilder();
  CourseFileSelection applyPreselection(CourseFileSelection manifest) const;
  void closeDialog();
  void notify();
  void rebuild();

  QPointer<SchoolSessionController> controller_;
  MoodleCourse course_;
  QString title_;
  std::optional<QSet<QString>> preselected_;
  QPointer<AssistantResourceLibrary> library_;
  DownloadServices services_;

  std::optional<CourseFileSelection> manifest_;
  QSet<QString> selected_;
  bool loading_ = true;
  bool building_ = false;
  bool saving_ = false;
  bool savedToLibrary_ = false;
  bool exported_ = false;
  std::optional<QString> exportedPath_;
  std::optional<QString> exportFailure_;
  // The missing download folder of the last failed save.
  std::optional<QString> missingFolder_;
  std::optional<QString> notice_;
  std::optional<CourseArchiveProgress> progress_;
  std::optional<CourseArchiveResult> result_;
  QList<CourseArchiveFailure> failures_;
  std::optional<SchoolSessionTicket> ticket_;
  std::unique_ptr<CourseArchiveBuilder> builder_;
  bool started_ = false;

  DownloadLocationRow* location_;
  QWidget* column_;
  QVBoxLayout* columnLayout_;
  QWidget* actions_;
};

}  // namespace zota
