// The states of the check-in viewer: the projects page and the records pane of the chosen project.
//
// Both take a SchoolSessionTicket when they (re)open and apply a result only while that ticket is current;
// the records pane also counts a load generation (the screen state's generation) up at every change of
// project and at disposal, so a result for an old project is dropped. One load runs at a time per state.
// Lists merge by id: a known id keeps its place and takes the new value, a new id goes to the end.
// UI thread only.
#pragma once

#include "app/accounts/session/school_session_controller.h"
#include "app/ui/kit/expandable_tile.h"
#include "app/ui/state/screen_state.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

#include <exception>
#include <optional>

namespace zota {

// The shown text of a failure of check-in work (a source text, translated where shown).
QString qvsFailureMessage(const std::exception_ptr& failure);
QString qvsFailureMessage(QvsCheckinFailure failure);

inline const QString kCheckinSessionChangedText = QStringLiteral("登录状态已变化，请重新打开打卡查看。");

enum class CheckinFilter { all = 0, unfinished = 1, finished = 2 };

class CheckinProjectsPageState : public ScreenState {
  Q_OBJECT

 public:
  explicit CheckinProjectsPageState(SchoolSessionController* controller, QObject* parent = nullptr);

  // Takes the ticket, listens to the controller, shows a cached first page and starts the first load.
  void open();
  QCoro::Task<void> loadCheckinProjects(bool force = false, bool more = false);

  // Mounted (not disposed) and the ticket still current.
  bool isPageCurrent() const;
  SchoolSessionController* controller() const { return controller_; }
  const QList<QvsCheckinProject>& projects() const { return projects_; }
  // The projects the filter lets through, in list order.
  QList<QvsCheckinProject> shownProjects() const;
  const std::optional<QvsCheckinProject>& selected() const { return selected_; }
  bool isLoading() const { return loading_; }
  bool isLoaded() const { return loaded_; }
  bool hasMore() const { return hasMore_; }
  bool isDetailOpen() const { return detailOpen_; }
  int page() const { return page_; }
  CheckinFilter filter() const { return filter_; }
  const std::optional<QString>& error() const { return error_; }

  void setFilter(CheckinFilter filter);
  void selectProject(const QString& projectId);
  // The narrow layout's back: the list again, the page stays.
  void closeDetail();
  // Kept for the page's lifetime: the records pane's open tiles survive layout changes.
  PageStorage& recordsStorage() { return recordsStorage_; }

 private:
  void onControllerChanged();

  QPointer<SchoolSessionController> controller_;
  std::optional<SchoolSessionTicket> ticket_;
  QList<QvsCheckinProject> projects_;
  std::optional<QvsCheckinProject> selected_;
  bool loading_ = false;
  bool loaded_ = false;
  bool hasMore_ = false;
  bool detailOpen_ = false;
  int page_ = 0;
  CheckinFilter filter_ = CheckinFilter::all;
  std::optional<QString> error_;
  PageStorage recordsStorage_;
};

class CheckinRecordsPageState : public ScreenState {
  Q_OBJECT

 public:
  explicit CheckinRecordsPageState(SchoolSessionController* controller, QObject* parent = nullptr);

  // A project with another id (or the first one) restarts the pane for it; the same id only takes the new
  // values of the project.
  void setProject(const QvsCheckinProject& project);
  QCoro::Task<void> loadCheckinRecords(bool force = false, bool more = false);

  bool isViewCurrent() const;
  const std::optional<QvsCheckinProject>& project() const { return project_; }
  const QList<QvsCheckinRecord>& records() const { return records_; }
  bool isLoading() const { return loading_; }
  bool isLoaded() const { return loaded_; }
  bool hasMore() const { return hasMore_; }
  bool hasUnconfirmedStatus() const { return hasUnconfirmedStatus_; }
  int page() const { return page_; }
  const std::optional<QString>& error() const { return error_; }
  // Counts up at every change of project, so the view scrolls back to the top.
  int projectRevision() const { return projectRevision_; }

 private:
  QPointer<SchoolSessionController> controller_;
  std::optional<SchoolSessionTicket> ticket_;
  std::optional<QvsCheckinProject> project_;
  QList<QvsCheckinRecord> records_;
  bool loading_ = false;
  bool loaded_ = false;
  bool hasMore_ = false;
  bool hasUnconfirmedStatus_ = false;
  int page_ = 0;
  std::optional<QString> error_;
  int projectRevision_ = 0;
};

// The home screen's warming of the projects cache: once per session ticket, after the next frame, while
// the home card visibility is loaded, the check-in card shown and the app resumed. Failures are ignored.
class CheckinPrefetch : public QObject {
  Q_OBJECT

 public:
  struct HomeConditions {
    std::function<bool()> mounted;
    std::function<bool()> cardVisibilityLoaded;
    std::function<bool()> checkinCardShown;  // a card missing from the record counts as shown
    std::function<std::optional<bool>()> appResumed;  // none: the lifecycle state is unknown
  };
  // `afterFrame` runs its argument once the next frame is drawn (the home screen's post-frame hook).
  CheckinPrefetch(HomeConditions conditions, std::function<void(std::function<void()>)> afterFrame,
                  QObject* parent = nullptr);

  void setController(SchoolSessionController* controller) { controller_ = controller; }
  void scheduleCheckinPrefetch();
  // The controller reported that no one is signed in.
  void forgetLastTicket() { lastTicket_.reset(); }
  bool isScheduled() const { return scheduled_; }

 private:
  void runAfterFrame();

  HomeConditions conditions_;
  std::function<void(std::function<void()>)> afterFrame_;
  QPointer<SchoolSessionController> controller_;
  bool scheduled_ = false;
  std::optional<SchoolSessionTicket> lastTicket_;
};

}  // namespace zota
