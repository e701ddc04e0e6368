// LernioPageState: what the Lernio tab shows, and the tab's actions that select a course, load its
// contents and refresh the tab. The tab owns one; its widgets render it and rebuild on changed().
//
// A contents load belongs to the account and the course that were current when it started: a result or a
// failure that arrives after the user switched course, after another account signed in, or after the page
// left the screen changes nothing (the loading flag included). Loads may overlap; each applies only while
// its course is the selected one. When another account signs in, the page clears its course selection,
// contents, error and loading flag. UI thread only.
#pragma once

#include "app/accounts/session/school_session_controller.h"
#include "app/lernio/client/moodle_course_records.h"
#include "app/ui/navigation/navigator.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace zota {

enum class LernioSection {
  dashboard,
  sitePagesMyCourses,
  sitePagesBlogs,
  sitePagesBadges,
  sitePagesTags,
  sitePagesAnnouncements,
  myCourses,
};

class LernioPageState : public QObject {
  Q_OBJECT

 public:
  struct State {
    LernioSection section = LernioSection::dashboard;
    bool courseListExpanded = false;
    std::optional<MoodleCourse> selectedCourse;
    bool loading = false;
    std::optional<QString> errorText;
    QList<MoodleSection> contents;
    QString account;  // the controller's user name as the page last saw it
    bool courseDisplayLoaded = false;
  };

  explicit LernioPageState(SchoolSessionController& controller, QObject* parent = nullptr);

  const State& state() const { return state_; }
  // One state update: the change, then changed().
  void update(const std::function<void(State&)>& change);

  SchoolSessionController* controller() const { return controller_; }
  // The navigator of the tab's content area (none until the tab is built).
  Navigator* innerNavigator() const { return innerNavigator_; }
  void setInnerNavigator(Navigator* navigator) { innerNavigator_ = navigator; }

  // False once the page has left the screen; results that arrive later are dropped.
  bool isMounted() const { return mounted_; }
  void unmount() { mounted_ = false; }

 signals:
  void changed();

 private:
  void followAccount();

  QPointer<SchoolSessionController> controller_;
  QPointer<Navigator> innerNavigator_;
  State state_;
  bool mounted_ = true;
};

// Pops the inner navigator down to its first route or the route named "lernio-section".
void dismissLernioOverlays(LernioPageState& page);

// Shows the course in the workspace and loads its contents. With a context navigator (the navigation's
// course entries), its topmost route is popped first.
QCoro::Task<void> selectCourseWorkspace(LernioPageState& page, MoodleCourse course, Navigator* popRouteOf = nullptr);
// Never fails: a failure becomes the page's error text "课程内容加载失败，请稍后重试。".
QCoro::Task<void> loadSelectedCourseContents(LernioPageState& page, qint64 courseId);
// Without a selected course the enrolled courses reload; otherwise the selected course's contents.
QCoro::Task<void> refreshLernioPage(LernioPageState& page);

}  // namespace zota
