// CourseBatchDownloadPage: the page the assistant pushes to pack one course's files. It shows the course's
// contents, starts a batch pack from its app bar (or once by itself after the first good load when the
// assistant asked for it), runs the selection, builds the ZIP with a strict builder (one failing file fails
// the pack, no partial ZIP), hands it to the resource library of the nearest scope and shows the result.
//
// It registers with the assistant's screen-context registry as a "course" screen while it lives. Every
// step checks after each wait that the page still exists and the session ticket it took is current.
// UI thread only.
#pragma once

#include "app/accounts/session/school_session_controller.h"
#include "app/assistant/resources/assistant_resource_library.h"
#include "app/documents/download_services.h"
#include "app/lernio/course_pack/course_archive_builder.h"
#include "app/lernio/course_pack/course_file_selection.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

namespace zota {

class CourseWorkspace;
class KitIconButton;
class ProgressSpinner;
class ScreenContextRegistration;
class ToneText;

class CourseBatchDownloadPage : public QWidget {
  Q_OBJECT

 public:
  CourseBatchDownloadPage(SchoolSessionController* controller, MoodleCourse course, bool autoStart,
                          AssistantCourseFileScope scope, DownloadServices services, QWidget* parent = nullptr);
  ~CourseBatchDownloadPage() override;

  const QList<MoodleSection>& sections() const { return sections_; }
  bool isLoading() const { return loading_; }
  bool isBusy() const { return busy_; }
  const std::optional<QString>& error() const { return error_; }
  const std::optional<QString>& progressText() const { return progressText_; }
  const std::optional<CourseArchiveResult>& result() const { return result_; }
  bool isAutoStartPending() const { return autoStartPending_; }
  AssistantResourceLibrary* library() const { return library_; }
  CourseArchiveBuilder* builder() const { return builder_.get(); }
  CourseWorkspace* workspace() const { return workspace_; }

  QCoro::Task<void> loadBatchCourseContents();
  QCoro::Task<void> startBatchDownload(bool fromAssistant = false,
                                       AssistantCourseFileScope scope = AssistantCourseFileScope::all);
  QCoro::Task<void> runBatchDownload(QList<BatchFileCandidate> chosen);
  QCoro::Task<void> openBatchArchive();
  // The line shown while a pack runs.
  void noteProgressText(QString line);

 signals:
  void stateChanged();

 protected:
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void takeDependencies();
  void notify();
  void render();
  QString progressLine(const QString& chinese, const QString& english) const;

  QPointer<SchoolSessionController> controller_;
  MoodleCourse course_;
  AssistantCourseFileScope scope_;
  DownloadServices services_;
  QList<MoodleSection> sections_;
  bool loading_ = true;
  bool busy_ = false;
  std::optional<QString> error_;
  std::optional<QString> progressText_;
  std::optional<CourseArchiveResult> result_;
  QPointer<AssistantResourceLibrary> library_;
  std::unique_ptr<CourseArchiveBuilder> builder_;
  bool autoStartPending_;
  bool started_ = false;
  std::unique_ptr<ScreenContextRegistration> registration_;

  KitIconButton* download_;
  ProgressSpinner* downloadSpinner_;
  KitIconButton* refresh_;
  QWidget* busyCard_;
  ToneText* busyText_;
  QWidget* resultCard_;
  ToneText* resultName_;
  ToneText* resultLine_;
  CourseWorkspace* workspace_;
};

}  // namespace zota
