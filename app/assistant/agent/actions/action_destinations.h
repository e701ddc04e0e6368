// The pages an action opens, by the name the rest of the app knows each page under: a table of page
// factories that the app fills at start-up (every page that exists registers itself; a page that lands
// later adds its own row). The runner hands a factory the prepared values and the callbacks the page reports
// through; the factory builds the page's route (destinationRoute, or a route of its own making), which the
// runner pushes and, where it must, waits for until it is closed.
// The campus pages have no route name of their own and are keyed by their target ids. UI thread only.
#pragma once

#include "app/assistant/agent/actions/action_preparation.h"
#include "app/assistant/service/assistant_agent_services.h"

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace zota {

class Navigator;
class Route;

// Route names (the page's own name where it has one).
inline constexpr char kAcademicCalendarDestination[] = "academic_calendar";
inline constexpr char kClassScheduleDestination[] = "class_schedule";
inline constexpr char kCampusCardDestination[] = "ecard";
inline constexpr char kLeaveApplicationDestination[] = "leave";
inline constexpr char kLandmarkDetailDestination[] = "CampusLandmarkDetailPage";
inline constexpr char kLandmarksDestination[] = "CampusLandmarksPage";
inline constexpr char kDirectoryDestination[] = "CampusDirectoryPage";
inline constexpr char kOfficialWebDestination[] = "OfficialWebPage";
inline constexpr char kTimelineDetailDestination[] = "TimelineDetailPage";
inline constexpr char kCourseDetailDestination[] = "CourseDetailPage";
inline constexpr char kCampusNavigationDestination[] = "CampusNavigationPage";
inline constexpr char kMailDetailDestination[] = "MailDetailPage";
inline constexpr char kComposeMailDestination[] = "ComposeMailPage";
inline constexpr char kTaCourseManagerDestination[] = "TaCourseManagerPage";

// What one page is given. The preparation's values are the validated ones; the rest is the run's.
struct AssistantDestinationRequest {
  const AssistantActionPreparation* preparation = nullptr;  // never null; lives while the factory runs
  SchoolSessionController* session = nullptr;
  Navigator* navigator = nullptr;  // the one the page goes on (a reader's replies go there too)
  QString userId;  // of the run's ticket
  // Whether the run's school session is still the one it started in.
  std::function<bool()> isSessionCurrent;
  // Reports one outcome code of the page (forwarded only while the session is current).
  std::function<void(const QString& code)> report;

  // Academic calendar: 0 the calendar, 1 the class schedule.
  int documentIndex = 0;
  // Course page: the batch-download view with its scope.
  bool batchDownload = false;
  AssistantCourseFileScope fileScope = AssistantCourseFileScope::all;
  // Assignment pages: the picker opens at once (file upload without prepared files).
  bool openFilePicker = false;
  // Directory and life entry pages: the entry to show first (empty: none).
  QString targetId;

  // Mail pages: the run's own service (a reader borrows it, the compose page takes it over), the account,
  // the message read for the run and, for an attachment, the file offered.
  ImapMailService* mailService = nullptr;
  std::optional<MailCredentials> mailCredentials;
  std::optional<MailMessageDetail> message;
  QString attachmentPartId;
  QString attachmentName;
};

using AssistantDestinationFactory = std::function<Route*(const AssistantDestinationRequest& request)>;

// The full-screen page route of the page under the table key's route name (destinationRouteName).
Route* destinationRoute(QWidget* page, const QString& key);

class AssistantActionDestinations {
 public:
  // A name registered again takes the new factory.
  void registerDestination(const QString& routeName, AssistantDestinationFactory factory);
  bool contains(const QString& routeName) const { return factories_.contains(routeName); }
  QStringList routeNames() const { return factories_.keys(); }
  // The page's route, or null when the name has no factory or the factory made none.
  Route* build(const QString& routeName, const AssistantDestinationRequest& request) const;

 private:
  QHash<QString, AssistantDestinationFactory> factories_;
};

// The table key of a ready preparation's page; empty for a hand-off that opens no page (none, tabs, the
// schedule tab, mail mutations, reminders, course-platform writes); none for a campus target that is no
// page ("校园页面无效。").
std::optional<QString> destinationKeyFor(const AssistantActionPreparation& preparation);
// The route name the page is pushed under: the key, except the campus pages, which have none.
QString destinationRouteName(const QString& key);

// "android" and "ios": true; "fuchsia", "linux", "macos", "windows": false; anything else none.
std::optional<bool> isMobilePlatform(const QString& platform);
// The platform the app runs on, as isMobilePlatform names it.
QString currentPlatformName();

}  // namespace zota
