// LernioPage: the shell's Lernio tab — a navigation rail (side pane when wide, drawer when narrow) beside
// the tab's own page stack, whose root page is the dashboard timeline and whose second page
// "lernio-section" shows the chosen section (course list or course page, site pages, announcements).
//
// The page owns no course data: the timeline, courses, busy flags and error text are the controller's;
// LernioPageState keeps the view state and the selected course's contents. It rebuilds on the
// controller's, the navigation state's, the display store's and its own changes, once per turn of the
// event loop. The route observer of the inner stack reports, once after a frame, whether pages sit above
// the root (onSubpageChanged). UI thread only.
#pragma once

#include "app/documents/download_services.h"
#include "app/lernio/screens/lernio_page_state.h"

#include <QCoroTask>
#include <QPointer>
#include <QSslCertificate>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QBoxLayout;
class QHBoxLayout;
class QTimer;

namespace zota {

class AccountHabitStore;
class AppLifecycleSource;
class CourseWorkspace;
class Clock;
class CourseDisplayPreferenceStore;
class PreferencesStore;
class Route;
class ShellNavigationState;
class TapSurface;

// The dashboard's rows as widgets: headings and timeline cards (danger colour when late), each card
// opening its event through onOpen (none: inert cards).
QList<QWidget*> makeTimelineRowWidgets(const QList<TimelineRow>& rows, Instant now, const QWidget* context,
                                       const std::function<void(LernioActivityItem)>& onOpen);

class PullRefreshList;

// Fills the list with the rows a chunk at a time: the first chunk now, the next whenever the list is
// scrolled (or laid out) within reach of its end, so a long timeline costs one screen per frame.
inline constexpr int kTimelineRowsPerChunk = 12;
void feedTimelineRows(PullRefreshList& list, QList<TimelineRow> rows, Instant now,
                      std::function<void(LernioActivityItem)> onOpen, bool loadingBarActive);

struct LernioPageInputs {
  SchoolSessionController* controller = nullptr;
  std::function<void()> onOpenUserTab;
  ShellNavigationState* navigation = nullptr;
  std::function<void(bool)> onSubpageChanged;
  CourseDisplayPreferenceStore* courseDisplayStore = nullptr;
  AccountHabitStore* habits = nullptr;
  PreferencesStore* preferences = nullptr;
  AppLifecycleSource* lifecycle = nullptr;
  const Clock* clock = nullptr;  // none: the system clock
  // Opens a timeline event's detail inside the tab (on the given navigator); none: cards are inert.
  std::function<void(Navigator*, LernioActivityItem)> openActivity;
  // Opens a course-platform link of a site page (on the given navigator, in a page titled "Lernio");
  // none: such links open nothing.
  std::function<void(Navigator*, QString url)> openLink;
  // Opens a module of the selected course (on the given navigator, with the course's loaded sections);
  // none: module rows are inert.
  std::function<void(Navigator*, MoodleCourse, MoodleModule, QList<MoodleSection>)> openModule;
  // The course pack's and the course pages' downloads.
  DownloadServices downloads;
  // For tests: the authorities the site pages' certificate rule accepts beyond the build's.
  std::optional<QList<QSslCertificate>> siteAuthorities;
};

class LernioPage : public QWidget {
  Q_OBJECT

 public:
  explicit LernioPage(LernioPageInputs inputs, QWidget* parent = nullptr);
  ~LernioPage() override;

  LernioPageState& state() { return *state_; }
  Navigator* innerNavigator() const { return inner_; }
  // The navigator pages of the tab go on: the inner one once it exists.
  Navigator* lernioNavigatorContext() const;
  const LernioLayout& layoutNow() const { return layout_; }
  bool isDrawerOpen() const { return drawerRoute_ != nullptr; }

  // The navigation button: toggles the side pane when wide, opens the drawer otherwise.
  void pressNavigationButton();
  void openDrawer();
  void closeDrawer();
  // A system back request; true when the tab took it.
  bool handleBackRequest();
  // Opens the platform's site-news forum in the activity detail page, on the tab's navigator.
  void openSiteAnnouncements();
  // Runs the overview hook now (the 45 s timer's tick).
  void runOverviewTick();
  bool isOverviewTimerActive() const;
  // Renders now instead of at the next turn of the event loop.
  void renderNow();
  // The "管理课程" editor over the tab, with every enrolled course; completes when it closes.
  QCoro::Task<void> openCourseDisplayEditor();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The platform's back key reaches the tab as a system back request.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  class RouteWatcher;

  void scheduleRender();
  void render();
  void syncSectionPage();
  void checkRoutes();
  void scheduleOverviewRefresh();
  QWidget* buildRail(bool inDrawer);
  QWidget* buildDashboard();
  QWidget* buildSectionContent();
  QWidget* buildSectionHeader();
  QWidget* buildSignInContent();
  QWidget* buildCourseList();
  TapSurface* manageCoursesEntry(bool inDrawer);
  QWidget* navigationButton();
  void refreshTimelineNow();

  LernioPageInputs inputs_;
  LernioPageState* state_;
  LernioLayout layout_;
  QHBoxLayout* row_;
  QWidget* pane_ = nullptr;
  Navigator* inner_;
  QWidget* rootPage_;
  QBoxLayout* rootLayout_;
  QPointer<QWidget> sectionPage_;
  QBoxLayout* sectionLayout_ = nullptr;
  Route* sectionRoute_ = nullptr;
  QPointer<Route> drawerRoute_;
  // The course page lives across renders while its course stays selected, so its view, section choice
  // and grade report stay.
  QPointer<CourseWorkspace> courseWorkspace_;
  std::unique_ptr<RouteWatcher> watcher_;
  QTimer* overviewTimer_;
  bool renderQueued_ = false;
  bool poppingSectionOurselves_ = false;
};

}  // namespace zota
