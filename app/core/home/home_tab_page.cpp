#include "app/core/home/home_tab_page.h"

#include "app/accounts/session/school_session_controller.h"
#include "app/campus/catalog/campus_catalog_service.h"
#include "app/campus/catalog/screens/campus_landmarks_page.h"
#include "app/campus/directory/screens/campus_directory_page.h"
#include "app/campus/map/screens/campus_navigation_page.h"
#include "app/campus/map/screens/official_campus_map_page.h"
#include "app/core/home/home_dashboard.h"
#include "app/core/shell/campus_page_environments.h"
#include "app/core/shell/home_shell.h"
#include "app/core/shell/landmark_detail_pages.h"
#include "app/core/shell/lernio_tab_page.h"
#include "app/settings/account_habit_store.h"
#include "app/schedule/screens/academic_calendar_page.h"
#include "app/schoolweb/screens/leave/leave_application_page.h"
#include "app/schoolweb/screens/official_web_page.h"
#include "app/schoolweb/screens/pelkan_wall_page.h"
#include "app/services/checkin/screens/checkin_projects_page.h"
#include "app/services/grades/screens/grade_report_page.h"
#include "app/ui/app_state/shell_navigation_state.h"

namespace zota {

QWidget* makeHomeTabPage(HomeShell& shell) {
  const HomeShellServices& services = shell.services();
  QPointer<HomeShell> shellGuard(&shell);
  const auto select = [shellGuard](AppTab tab) {
    return [shellGuard, tab] {
      if (shellGuard) shellGuard->selectShellTab(tab);
    };
  };
  HomeDashboardOptions options;
  options.session = services.session;
  options.selectLernio = select(AppTab::lernio);
  options.selectSchedule = select(AppTab::schedule);
  options.selectUser = select(AppTab::user);
  options.showCourseInSchedule = [navigation = QPointer<ShellNavigationState>(services.navigation)](
                                     QVariant course, QVariant timeSlot, QDateTime start) {
    if (navigation) navigation->showCourseInSchedule(std::move(course), std::move(timeSlot), std::move(start));
  };
  options.cards = services.homeCards;
  options.lifecycle = services.lifecycle;
  QPointer<SchoolSessionController> session = services.session;
  options.timetable = session ? session->timetableSource() : nullptr;
  options.tilePages[HomeServiceCard::gradeReport] = [session]() -> QWidget* { return new GradeReportPage(session); };
  options.tilePages[HomeServiceCard::checkIn] = [session]() -> QWidget* { return new CheckinProjectsPage(session); };
  options.openHomeActivityDetail = lernioActivityOpener(services);
  options.tilePages[HomeServiceCard::academicCalendar] = [downloads = services.downloads]() -> QWidget* {
    AcademicCalendarPageOptions page;
    page.downloads = downloads.value_or(DownloadServices{});
    return new AcademicCalendarPage(std::move(page));
  };
  options.tilePages[HomeServiceCard::pelkan] = [lifecycle = QPointer<AppLifecycleSource>(services.lifecycle)]() -> QWidget* {
    PelkanWallPage::Options wall;
    wall.lifecycle = lifecycle;
    return new PelkanWallPage(std::move(wall));
  };
  options.tilePages[HomeServiceCard::portal] = [session]() -> QWidget* {
    return new OfficialWebPage(officialPortalPage(session));
  };
  options.tilePages[HomeServiceCard::leaveApplication] = [session, environment = leavePageEnvironment(services)]() -> QWidget* {
    return new LeaveApplicationPage({session, {}, environment});
  };
  options.tilePages[HomeServiceCard::mis] = [session]() -> QWidget* { return new OfficialWebPage(officialMisPage(session)); };
  options.tilePages[HomeServiceCard::publicDirectory] = [session]() -> QWidget* {
    return new OfficialWebPage(officialPublicDirectoryPage(session));
  };
  // The root's directory context: its people pages write mail, follow the lifecycle and show the reviews.
  options.tilePages[HomeServiceCard::campusDirectory] = [page = directoryPageOptions(services)]() -> QWidget* {
    return new CampusDirectoryPage(page);
  };
  options.tilePages[HomeServiceCard::officialMap] = [downloads = services.downloads]() -> QWidget* {
    OfficialCampusMapPage::Options page;
    page.downloads = downloads;
    return new OfficialCampusMapPage(std::move(page));
  };
  options.tilePages[HomeServiceCard::campusNavigation] = [session, preferences = services.preferences,
                                                          downloads = services.downloads]() -> QWidget* {
    if (!preferences) return nullptr;
    CampusNavigationPageOptions page;
    const QString userId = session && session->isSignedIn() ? session->userId() : QString();
    page.owner = userId.isEmpty() ? QStringLiteral("local") : userId;
    page.preferences = preferences;
    page.downloads = downloads;
    return new CampusNavigationPage(std::move(page));
  };
  // The catalog the hub, the home tile and the assistant's campus-life actions share.
  QPointer<CampusCatalogService> catalog = services.campusCatalog ? services.campusCatalog : &CampusCatalogService::shared();
  options.tilePages[HomeServiceCard::campusLandmarks] = [session, shellGuard, catalog]() -> QWidget* {
    CampusLandmarksPage::Options page;
    page.session = session;
    page.service = catalog;
    const QString user = session && session->isSignedIn() ? session->userId() : QString();
    page.accountKey = user.isEmpty() ? QStringLiteral("local") : user;
    page.openEntry = landmarkDetailOpener([shellGuard, catalog] {
      HomeShellServices services = shellGuard ? shellGuard->services() : HomeShellServices{};
      services.campusCatalog = catalog;
      return services;
    });
    return new CampusLandmarksPage(std::move(page));
  };
  options.campusCatalog = catalog;
  return new HomeDashboard(std::move(options));
}

}  // namespace zota
