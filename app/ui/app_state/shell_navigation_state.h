// ShellNavigationState: which tab of the shell is selected, and the requests that other parts of the app
// send to the schedule tab. Owned by the root state; the shell, the timetable page and the assistant's
// actions share it.
//
// Every schedule request takes the next value of one counter, so a receiver tells a new request from one
// it already handled by comparing counter values. The course-focus payload is the timetable's own data,
// carried opaquely. Never notifies once disposed. UI thread only.
#pragma once

#include "app/base/errors.h"
#include "app/ui/text/app_enumerations.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QVariant>

#include <optional>

namespace zota {

struct ScheduleOpenRequest {
  QDate date;
  int counter = 0;
  QString layout;  // "", "horizontal" or "vertical"
};

struct ScheduleCourseFocusRequest {
  int counter = 0;
  QVariant course;
  QVariant timeSlot;
  QDateTime startTime;
};

// A layout other than "", "horizontal" and "vertical"; value() is the rejected layout.
class ScheduleLayoutArgumentError : public ArgumentError {
 public:
  explicit ScheduleLayoutArgumentError(QString layout);
};

class ShellNavigationState : public QObject {
  Q_OBJECT

 public:
  explicit ShellNavigationState(QObject* parent = nullptr);

  AppTab selectedTab() const { return selectedTab_; }
  int requestCounter() const { return requestCounter_; }
  const std::optional<ScheduleOpenRequest>& scheduleOpenRequest() const { return scheduleOpenRequest_; }
  const std::optional<ScheduleCourseFocusRequest>& courseFocusRequest() const { return courseFocusRequest_; }

  // Selects the tab and notifies, only when it differs from the selected one.
  void selectTab(AppTab tab);
  // Throws ScheduleLayoutArgumentError (nothing changes) for a layout other than "", "horizontal",
  // "vertical". Otherwise stores a new request, clears the course-focus request, selects the schedule
  // tab and notifies, also when it was selected already.
  void openScheduleTab(QDate date, const QString& layout);
  // Stores a course-focus request, selects the schedule tab and notifies; a pending schedule-open
  // request stays.
  void showCourseInSchedule(QVariant course, QVariant timeSlot, QDateTime startTime);
  // Drops both pending requests (the signed-in account changed); notifies when one was pending.
  void clearPendingRequests();

  // Whether the side navigation is expanded ("shell.navigation_expanded.v1"); none until loaded.
  std::optional<bool> navigationExpanded() const { return navigationExpanded_; }
  void setNavigationExpanded(bool expanded);

  void dispose() { disposed_ = true; }
  bool isDisposed() const { return disposed_; }

 signals:
  void changed();

 private:
  void notify();

  AppTab selectedTab_ = AppTab::home;
  int requestCounter_ = 0;
  std::optional<ScheduleOpenRequest> scheduleOpenRequest_;
  std::optional<ScheduleCourseFocusRequest> courseFocusRequest_;
  std::optional<bool> navigationExpanded_;
  bool disposed_ = false;
};

}  // namespace zota
