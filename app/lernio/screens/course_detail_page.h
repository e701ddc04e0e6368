// CourseDetailPage: the route page of one course. It loads the course contents as soon as it is made and
// hosts the course page without its header; its app bar offers the batch download page and a reload.
// Module rows open through the module pages on this page's navigator. While it lives it tells the
// assistant it shows a "course" screen. A load that ends after the page went changes nothing. UI thread.
#pragma once

#include "app/documents/download_services.h"
#include "app/lernio/client/moodle_course_records.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace zota {

class AccountHabitStore;
class CourseWorkspace;
class Navigator;
class SchoolSessionController;
class ScreenContextRegistration;

class CourseDetailPage : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    QPointer<SchoolSessionController> controller;
    MoodleCourse course;
    DownloadServices downloads;
    QPointer<AccountHabitStore> habits;
    // The activity detail page's opener; none: the plain one.
    std::function<void(Navigator*, LernioActivityItem)> openActivity;
  };

  explicit CourseDetailPage(Options options, QWidget* parent = nullptr);
  ~CourseDetailPage() override;

  CourseWorkspace* workspace() const { return workspace_; }
  bool isLoading() const { return loading_; }
  QCoro::Task<void> reloadCourseDetail();
  void openBatchDownload();

 protected:
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void takeRegistry();
  void render();

  Options options_;
  QList<MoodleSection> sections_;
  bool loading_ = true;
  std::optional<QString> error_;
  quint64 generation_ = 0;
  CourseWorkspace* workspace_;
  std::unique_ptr<ScreenContextRegistration> registration_;
};

}  // namespace zota
