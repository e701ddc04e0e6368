/*
 * Holds the selected tab, the pending schedule requests and the side navigation's state. Methods
 * store their new values first and then call notify(), so a slot connected to changed() reads the
 * finished state.
 */
#include "app/ui/app_state/shell_navigation_state.h"

namespace zota {

ScheduleLayoutArgumentError::ScheduleLayoutArgumentError(QString layout)
    : ArgumentError(QStringLiteral("layout"), QStringLiteral("Invalid schedule layout: ") + layout, layout) {}

ShellNavigationState::ShellNavigationState(QObject* parent) : QObject(parent) {}

// After dispose() the setters still store values; just the signal is held back.
void ShellNavigationState::notify() {
  if (!disposed_) emit changed();
}

void ShellNavigationState::selectTab(AppTab tab) {
  if (tab == selectedTab_) return;
  selectedTab_ = tab;
  notify();
}

void ShellNavigationState::openScheduleTab(QDate date, const QString& layout) {
  if (!layout.isEmpty() && layout != QLatin1String("horizontal") && layout != QLatin1String("vertical")) {
    throw ScheduleLayoutArgumentError(layout);
  }
  // Reached after the layout check, so a rejected layout uses up no counter value.
  ++requestCounter_;
  scheduleOpenRequest_ = ScheduleOpenRequest{date, requestCounter_, layout};
  courseFocusRequest_.reset();
  selectedTab_ = AppTab::schedule;
  notify();
}

void ShellNavigationState::showCourseInSchedule(QVariant course, QVariant timeSlot, QDateTime startTime) {
  ++requestCounter_;
  courseFocusRequest_ = ScheduleCourseFocusRequest{requestCounter_, std::move(course), std::move(timeSlot),
                                                   std::move(startTime)};
  selectedTab_ = AppTab::schedule;
  notify();
}

// requestCounter_ is not reset: after request 3 is dropped, the next one is 4 and still looks new
// to a receiver.
void ShellNavigationState::clearPendingRequests() {
  const bool hadRequest = scheduleOpenRequest_ || courseFocusRequest_;
  scheduleOpenRequest_.reset();
  courseFocusRequest_.reset();
  if (hadRequest) notify();
}

void ShellNavigationState::setNavigationExpanded(bool expanded) {
  // An unset value differs from false, so a first call with false is stored and notified.
  if (navigationExpanded_ == expanded) return;
  navigationExpanded_ = expanded;
  notify();
}

}  // namespace zota

#include "moc_shell_navigation_state.cpp"
