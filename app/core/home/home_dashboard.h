// HomeDashboard: the home tab's page — today's date, the next class, the next deadline and the service
// tiles the back end allows — and HomeDashboardState, what it shows and the work it starts by itself.
//
// The state re-reads its clock every 30 s and at start, rebuilds on every notification of the session
// (and of the timetable source and assistant controller it holds), loads the stored tile layout at start
// and refreshes it then, on every return to the foreground and on pull-to-refresh; a layout applies only
// when its version is not older than the shown one and while its cards service is still the screen's.
// Two post-frame steps coalesce any burst of session notifications: the timetable load, asked at most
// once per user id, and the check-in prefetch, once per school session while the check-in tile shows.
//
// The timetable comes through a TimetableSource; without one the next-class card is left out (the row
// then holds the date panel and the deadline card). A tile shows only when its card is visible and the
// dashboard was given its opener. Everything the state starts is dropped once it is disposed (the view's
// destruction disposes it). UI thread only.
#pragma once

#include "app/accounts/session/school_session_controller.h"
#include "app/assistant/service/assistant_controller.h"
#include "app/base/app_lifecycle.h"
#include "app/base/clock.h"
#include "app/base/periodic_timer.h"
#include "app/core/home/home_cards_service.h"
#include "app/core/home/home_quick_access_panel.h"
#include "app/core/home/home_summaries.h"
#include "app/schedule/model/timetable_source.h"
#include "app/ui/state/screen_state.h"
#include "app/ui/text/app_enumerations.h"

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace zota {

class CampusCatalogService;
class CheckinPrefetch;
class PullToRefreshArea;

// The view's inputs, in the order the shell hands them over, then the desktop's seams.
class Navigator;

struct HomeDashboardOptions {
  QPointer<SchoolSessionController> session;
  std::function<void()> selectLernio;
  std::function<void()> selectSchedule;
  std::function<void()> selectUser;
  std::function<void(QVariant course, QVariant timeSlot, QDateTime startTime)> showCourseInSchedule;
  QPointer<HomeCardsService> cards;
  Clock* clock = nullptr;  // default: the system clock
  Sleeper* sleeper = nullptr;  // the 30 s timer's; default: the system sleeper
  QPointer<TimetableSource> timetable;  // none: timetables cannot load yet
  QPointer<AppLifecycleSource> lifecycle;  // none: the state is unknown (counts as resumed)
  // The pages tiles push on the home tab's navigator, by card. A card without one has no tile (the
  // lernio tile instead needs selectLernio).
  std::map<HomeServiceCard, std::function<QWidget*()>> tilePages;
  qreal textScale = 1.0;
  // The next-deadline card's tap: the activity detail page on the home tab's navigator; none: inert.
  std::function<void(Navigator*, LernioActivityItem)> openHomeActivityDetail;
  // The campus-life tile's title comes from its catalog, loaded at start; none: the tile reads "QX生活".
  QPointer<CampusCatalogService> campusCatalog;
};

class HomeDashboardState : public ScreenState {
  Q_OBJECT

 public:
  static constexpr std::chrono::seconds kRefreshPeriod{30};

  explicit HomeDashboardState(HomeDashboardOptions& options, QObject* parent = nullptr);

  // Start order: clock, lifecycle, timer, session listener, catalog listener and load, card reset, stored
  // layout, both steps.
  void start();

  Instant now() const { return now_; }
  const QString& timeFormat() const { return timeFormat_; }
  bool cardsLoaded() const { return cardsLoaded_; }
  const HomeCardsLayout& cardsLayout() const { return cardsLayout_; }
  HomeCardsService* cardsService() const { return cardsService_; }
  AssistantController* assistantController() const { return assistantController_; }
  std::optional<QString> rememberedTimetableUser() const { return rememberedTimetableUser_; }
  bool isTimetableStepPending() const { return timetableStepPending_; }
  bool isCheckinStepPending() const;
  int timetableLoadsStarted() const { return timetableLoadsStarted_; }
  bool isTimerActive() const { return timer_.isActive(); }

  bool isSignedIn() const;
  bool isLoading() const;
  // The timeline counts as loading from the start of a login or restore until its own load has ended:
  // the login starts that load only once the account is stored, and an empty list before then is no
  // answer yet.
  bool isTimelineLoading() const;
  // The timetable counts as loading from the start too, while the step after the first frame is still to
  // ask MIS for it: before then "no upcoming classes" would be a claim without an answer.
  bool isTimetableLoading() const;
  // The campus-life tile's label: the catalog title in the UI language, else "QX生活" (translated).
  QString campusLifeTitle(const AppText& appText) const;
  // Whether the tile of the card shows: visible in the layout and given an opener.
  bool isTileShown(HomeServiceCard card) const;

  void scheduleHomeTimetableLoad();
  void scheduleCheckinPrefetch();
  void onHomeSessionChanged();
  QCoro::Task<void> loadHomeCardVisibility();
  QCoro::Task<void> refreshHomeCards(QPointer<HomeCardsService> service);
  QCoro::Task<void> refreshHomeDashboard();

  // The view was handed other inputs (compared with the ones in force).
  void setCardsService(HomeCardsService* service);
  void setSession(SchoolSessionController* session);
  void setTimetableSource(TimetableSource* source);
  // The assistant controller of the scope; ensures it is loaded when it is a new one.
  void setAssistantController(AssistantController* controller);

 private:
  void runHomeTimetableStep();
  void resetCards();
  void applyLayout(const HomeCardsLayout& layout);
  void listenToSession();
  void listenToCatalog();
  void tick();

  HomeDashboardOptions& options_;
  Clock& clock_;
  QString timeFormat_ = QStringLiteral("HH:mm");
  Instant now_;
  PeriodicTimer timer_;
  std::optional<QString> rememberedTimetableUser_;
  bool timetableStepPending_ = false;
  int timetableLoadsStarted_ = 0;
  CheckinPrefetch* checkin_;
  bool cardsLoaded_ = false;
  HomeCardsLayout cardsLayout_ = defaultHomeCardsLayout();
  QPointer<HomeCardsService> cardsService_;
  QPointer<AssistantController> assistantController_;
  QMetaObject::Connection sessionConnection_;
  QMetaObject::Connection timetableConnection_;
  QMetaObject::Connection assistantConnection_;
  bool started_ = false;
};

class HomeDashboard : public QWidget {
  Q_OBJECT

 public:
  explicit HomeDashboard(HomeDashboardOptions options, QWidget* parent = nullptr);
  ~HomeDashboard() override;

  HomeDashboardState* state() const { return state_; }
  const HomeDashboardOptions& options() const { return options_; }
  // The width class the last build used.
  ZotaWindowClass windowClass() const { return windowClass_; }
  PullToRefreshArea* refreshArea() const { return refresh_; }
  QScrollArea* scrollView() const { return scroll_; }
  // Rebuilds the body from the state now (also what every notification does).
  void rebuild();
  int buildCount() const { return builds_; }

  // The wide row's height for a text scale.
  static int wideRowHeight(qreal textScale);

 protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* buildCards(bool compact);
  void replaceInPage(QWidget* old, QWidget* next, int index);
  QWidget* nextCourseCard();
  QWidget* nextDeadlineCard();
  QList<HomeServiceTile> tiles();
  void resolveDependencies();
  void openTilePage(HomeServiceCard card);
  void openHomeActivityDetail(LernioActivityItem item);

  HomeDashboardOptions options_;
  HomeDashboardState* state_;
  PullToRefreshArea* refresh_;
  QScrollArea* scroll_;
  QWidget* content_;
  QVBoxLayout* contentLayout_;
  QWidget* body_ = nullptr;
  QWidget* page_ = nullptr;
  QVBoxLayout* pageColumn_ = nullptr;
  QWidget* cards_ = nullptr;
  HomeQuickAccessPanel* panel_ = nullptr;
  ZotaWindowClass windowClass_ = ZotaWindowClass::compact;
  int builds_ = 0;
};

}  // namespace zota
