// LernioPageState: what the Lernio tab shows, and the tab's actions that select a section or a course,
// load its contents, refresh the tab and remember the dashboard's filter and order. The tab owns one; its
// widgets render it and rebuild on changed().
//
// A contents load belongs to the account and the course that were current when it started: a result or a
// failure that arrives after the user switched course, after another account signed in, or after the page
// left the screen changes nothing (the loading flag included). Loads may overlap; each applies only while
// its course is the selected one. When another account signs in, the page clears its course selection,
// contents, error and loading flag, and rebinds the course display settings to the new account.
//
// The dashboard's filter and order are read from the account habits while they are active, else from the
// plain preferences; a write that fails is ignored (the choice stays for the session). UI thread only.
#pragma once

#include "app/accounts/session/school_session_controller.h"
#include "app/lernio/client/moodle_course_records.h"
#include "app/lernio/screens/lernio_timeline.h"
#include "app/ui/navigation/navigator.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <optional>

namespace zota {

class AccountHabitStore;
class CourseDisplayPreferenceStore;
class PreferencesStore;

enum class LernioSection {
  dashboard,
  myCourses,
  sitePagesBlogs,
  sitePagesBadges,
  sitePagesTags,
  sitePagesAnnouncements,
};

// The site path a site section shows ("/blog/index.php", ...); empty for the other sections.
QString lernioSitePath(LernioSection section);

class LernioPageState : public QObject {
  Q_OBJECT

 public:
  struct State {
    LernioSection section = LernioSection::dashboard;
    TimelineDateFilter dateFilter = TimelineDateFilter::all;
    TimelineSortMode sortMode = TimelineSortMode::byDates;
    bool coursesGroupExpanded = true;
    bool moreGroupExpanded = false;
    bool navigationPaneVisible = true;
    bool hasPushedPage = false;
    bool popupOpen = false;
    bool drawerOpen = false;
    QString courseOwner;  // the controller's user id as the page last saw it
    std::optional<MoodleCourse> selectedCourse;
    bool courseContentsLoading = false;
    std::optional<QString> courseContentsError;
    QList<MoodleSection> courseSections;
    std::map<LernioSection, int> sitePageReloads;
  };

  // Where the dashboard's choices are kept; any of them may be missing (then nothing is read or written
  // there). The display store is bound to the signed-in account at once and on every owner change.
  struct Stores {
    AccountHabitStore* habits = nullptr;
    PreferencesStore* preferences = nullptr;
    CourseDisplayPreferenceStore* courseDisplay = nullptr;
  };

  explicit LernioPageState(SchoolSessionController& controller, QObject* parent = nullptr);
  LernioPageState(SchoolSessionController& controller, Stores stores, QObject* parent = nullptr);

  const State& state() const { return state_; }
  // One state update: the change, then changed().
  void update(const std::function<void(State&)>& change);

  SchoolSessionController* controller() const { return controller_; }
  const Stores& stores() const { return stores_; }
  // The navigator of the tab's content area (none until the tab is built).
  Navigator* innerNavigator() const { return innerNavigator_; }
  void setInnerNavigator(Navigator* navigator) { innerNavigator_ = navigator; }

  // False once the page has left the screen; results that arrive later are dropped.
  bool isMounted() const { return mounted_; }
  void unmount() { mounted_ = false; }

  // The inner navigator's routes settled after a frame: stores both flags when either changed and
  // returns whether the pushed-page flag changed (the shell is told then).
  bool noteInnerRoutes(bool hasPushed, bool popup);
  // The section page left the stack by a back gesture or button: back to the dashboard, no course.
  void noteSectionPagePopped();

 signals:
  void changed();

 private:
  void followAccount();

  QPointer<SchoolSessionController> controller_;
  Stores stores_;
  QPointer<Navigator> innerNavigator_;
  State state_;
  bool mounted_ = true;
};

// Pops the inner navigator down to its first route or the route named "lernio-section".
void dismissLernioOverlays(LernioPageState& page);

// Pops the context's top route first when given (the drawer), then the overlays, then shows the section.
void selectLernioSection(LernioPageState& page, LernioSection section, Navigator* popRouteOf = nullptr);
// The rail's refresh: the timeline, the courses or the course's contents, a site page's reload; nothing
// for the announcements.
QCoro::Task<void> refreshCurrentSection(LernioPageState& page);

// Reads both stored choices (habits when active, else the plain preferences); unknown names are ignored.
void loadDashboardFilters(LernioPageState& page);
// Nothing when unchanged; else the field, then the habit (the changed key only) or, without active
// habits, both keys in the plain preferences. Write failures are ignored.
QCoro::Task<void> changeDateFilter(LernioPageState& page, TimelineDateFilter filter);
QCoro::Task<void> changeSortMode(LernioPageState& page, TimelineSortMode mode);

// Shows the course in the workspace and loads its contents. With a context navigator (the navigation's
// course entries), its topmost route is popped first.
QCoro::Task<void> selectCourseWorkspace(LernioPageState& page, MoodleCourse course, Navigator* popRouteOf = nullptr);
// Never fails: a failure becomes the page's error text "课程内容加载失败，请稍后重试。".
QCoro::Task<void> loadSelectedCourseContents(LernioPageState& page, qint64 courseId);
// Without a selected course the enrolled courses reload; otherwise the selected course's contents.
QCoro::Task<void> refreshLernioPage(LernioPageState& page);

}  // namespace zota
