// The Lernio tab as a real window against the fake course platform over HTTPS: layouts and their refresh
// buttons, the drawer, sections and the inner stack's reports, the dashboard's rows and failures, and
// screenshots of its states (the build folder's "screenshots").
#include "app/lernio/screens/lernio_page.h"
#include "app/lernio/screens/course_workspace.h"

#include "app/base/app_lifecycle.h"
#include "app/base/preferences_store.h"
#include "app/lernio/screens/timeline_summary_card.h"
#include "app/settings/course_display_preference_store.h"
#include "app/ui/app_state/shell_navigation_state.h"
#include "app/ui/kit/tap_surface.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/navigation/route.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"
#include "app/lernio/screens/lernio_screen_test_support.h"
#include "testing/school_session_fixture.h"

#include "app/base/iso_time.h"
#include "app/ui/kit/pull_refresh_list.h"

#include <QApplication>
#include <QDir>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace zota {
namespace {

using testing::runTask;
using testing::campus::CampusJson;
using testing::campus::CoursePlatformFault;

const QString kTimelineFunction = QStringLiteral("core_calendar_get_action_events_by_timesort");

CampusJson pageEvent(qint64 id, const QString& name, std::optional<qint64> due, qint64 courseId, const QString& course,
                     bool overdue = false) {
  CampusJson event = {{"id", id},
                      {"name", name.toStdString()},
                      {"activityname", name.toStdString()},
                      {"activitystr", "Assignment"},
                      {"modulename", "assign"},
                      {"eventtype", "due"},
                      {"instance", id},
                      {"overdue", overdue},
                      {"formattedtime", ""},
                      {"viewurl", "/mod/assign/view.php?id=" + std::to_string(id)},
                      {"course", {{"id", courseId}, {"fullname", course.toStdString()}, {"shortname", ""}}}};
  event["timesort"] = due.value_or(0);
  event["timestart"] = due.value_or(0);
  return event;
}

class LernioPageTest : public testing::SchoolSessionFixture {
 protected:
  void SetUp() override {
    SchoolSessionFixture::SetUp();
    signIn();
    seedTimeline();
    runTask(controller->loadEnrolledCourses());
    preferences = std::make_unique<PreferencesStore>(state.filePath("lernio-page-preferences.json"));
    displayStore = std::make_unique<CourseDisplayPreferenceStore>(*preferences);
    root = std::make_unique<Navigator>();
    root->resize(1280, 800);
    root->show();
  }

  // Events overdue, today, in 10 days, in 2 months and undated, over three courses (one without a name).
  void seedTimeline() {
    const qint64 now = std::chrono::duration_cast<std::chrono::seconds>(clock.now().time_since_epoch()).count();
    platform.setTimelineEvents(CampusJson::array({
        pageEvent(901, "Lab report 3", now - 3 * 3600, 101, "Introduction to Programming", true),
        pageEvent(902, "Problem set 5", now + 5 * 3600 + 7 * 60, 102, "线性代数"),
        pageEvent(903, "Reading notes", now + 10 * 86400, 101, "Introduction to Programming"),
        pageEvent(904, "Term project", now + 61 * 86400, 102, "线性代数"),
        pageEvent(905, "Open discussion", std::nullopt, 103, ""),
    }));
    runTask(controller->refreshTimeline());
  }

  void TearDown() override {
    root.reset();
    SchoolSessionFixture::TearDown();
  }

  LernioPage* openPage() {
    LernioPageInputs inputs;
    inputs.controller = controller.get();
    inputs.navigation = &navigation;
    inputs.onOpenUserTab = [this] { ++userTabOpens; };
    inputs.onSubpageChanged = [this](bool shown) { subpageReports.append(shown); };
    inputs.courseDisplayStore = displayStore.get();
    inputs.preferences = preferences.get();
    inputs.clock = &clock;
    inputs.openActivity = [this](Navigator* on, LernioActivityItem item) {
      opened.append(item.id);
      on->pushPage(new QWidget, QString());
    };
    page = new LernioPage(std::move(inputs));
    root->pushPage(page, QStringLiteral("lernio"));
    settle();
    return page;
  }

  void settle() { testing::settleLernioFrames(); }

  void resizeTo(int width, int height = 800) {
    root->resize(width, height);
    settle();
  }

  bool shown(const QString& key) const {
    for (QWidget* widget : page->findChildren<QWidget*>(key)) {
      if (widget->isVisibleTo(root.get())) return true;
    }
    return false;
  }
  QWidget* shownWidget(const QString& key) const {
    for (QWidget* widget : root->findChildren<QWidget*>(key)) {
      if (widget->isVisibleTo(root.get())) return widget;
    }
    return nullptr;
  }
  // The refresh buttons shown, by where they sit.
  QStringList refreshPlaces() const {
    QStringList places;
    for (QWidget* widget : page->findChildren<QWidget*>(QStringLiteral("lernio-workspace-refresh"))) {
      if (!widget->isVisibleTo(root.get())) continue;
      QWidget* pane = page->findChild<QWidget*>(QStringLiteral("lernio-desktop-navigation-pane"));
      places.append(pane && pane->isAncestorOf(widget) ? QStringLiteral("pane") : QStringLiteral("top bar"));
    }
    return places;
  }
  void tap(const QString& key) {
    auto* target = qobject_cast<TapSurface*>(shownWidget(key));
    ASSERT_TRUE(target) << key.toStdString();
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    settle();
  }
  void shoot(const QString& name) { EXPECT_TRUE(testing::saveLernioScreenshot(*root, name)); }

  ShellNavigationState navigation;
  std::unique_ptr<PreferencesStore> preferences;
  std::unique_ptr<CourseDisplayPreferenceStore> displayStore;
  std::unique_ptr<Navigator> root;
  LernioPage* page = nullptr;
  int userTabOpens = 0;
  QList<bool> subpageReports;
  QList<qint64> opened;
};

TEST_F(LernioPageTest, WidthAndPaneDecideWhichRefreshButtonShows) {
  openPage();
  struct Case {
    int width;
    bool paneVisible;
    bool pane;
    QStringList refresh;
  };
  const Case cases[] = {
      {699, true, false, {}},          {699, false, false, {}},
      {879, true, false, {"top bar"}}, {879, false, false, {"top bar"}},
      {880, true, true, {"pane"}},     {880, false, false, {"top bar"}},
      {1280, true, true, {"pane"}},    {1280, false, false, {"top bar"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1 px, pane %2").arg(c.width).arg(c.paneVisible).toStdString());
    page->state().update([&c](LernioPageState::State& state) { state.navigationPaneVisible = c.paneVisible; });
    resizeTo(c.width);
    EXPECT_EQ(shown(QStringLiteral("lernio-desktop-navigation-pane")), c.pane);
    EXPECT_EQ(refreshPlaces(), c.refresh);
    EXPECT_EQ(shown(QStringLiteral("lernio-desktop-top-bar")), c.width >= 880);
    EXPECT_EQ(shown(QStringLiteral("lernio-compact-top-bar")), c.width < 880);
  }
  // The navigation button hides the pane when wide and moves the refresh into the top bar.
  page->state().update([](LernioPageState::State& state) { state.navigationPaneVisible = true; });
  resizeTo(1280);
  page->pressNavigationButton();
  settle();
  EXPECT_FALSE(page->state().state().navigationPaneVisible);
  EXPECT_EQ(refreshPlaces(), QStringList({"top bar"}));
  EXPECT_FALSE(page->isDrawerOpen());
}

TEST_F(LernioPageTest, TheDrawerSelectsACourseAndTheDashboard) {
  openPage();
  resizeTo(600);
  page->pressNavigationButton();
  settle();
  ASSERT_TRUE(page->isDrawerOpen());
  EXPECT_TRUE(page->state().state().drawerOpen);
  ASSERT_TRUE(shownWidget(QStringLiteral("lernio-navigation-drawer")));
  // The rail prefers short names; the list falls back to the full name.
  tap(QStringLiteral("lernio-navigation-course-101"));
  EXPECT_FALSE(page->isDrawerOpen());
  EXPECT_FALSE(page->state().state().drawerOpen);
  EXPECT_EQ(page->state().state().section, LernioSection::myCourses);
  ASSERT_TRUE(page->state().state().selectedCourse);
  EXPECT_EQ(page->state().state().selectedCourse->id, 101);
  EXPECT_TRUE(shown(QStringLiteral("lernio-course-workspace-101")));
  EXPECT_EQ(page->innerNavigator()->currentRoute()->name(), QStringLiteral("lernio-section"));
  EXPECT_EQ(subpageReports, QList<bool>({true}));

  page->pressNavigationButton();
  settle();
  ASSERT_TRUE(page->isDrawerOpen());
  EXPECT_TRUE(shownWidget(QStringLiteral("lernio-navigation-course-101"))->property("selected").toBool());
  tap(QStringLiteral("lernio-timeline-navigation-item"));
  EXPECT_FALSE(page->isDrawerOpen());
  EXPECT_EQ(page->state().state().section, LernioSection::dashboard);
  EXPECT_EQ(page->innerNavigator()->routes().size(), 1);
  EXPECT_EQ(subpageReports, QList<bool>({true, false}));
}

// A page that goes (sign-out, another account, quit) with a course open in its own stack, and in the narrow
// layout with its drawer open too, touches nothing of itself on the way out (the sanitizer build sees it).
TEST_F(LernioPageTest, APageGoingWithACourseOpenTouchesNothingOfItself) {
  for (const bool narrow : {false, true}) {
    SCOPED_TRACE(narrow ? "narrow, drawer open" : "wide");
    resizeTo(narrow ? 600 : 1280);
    openPage();
    if (narrow) {
      page->pressNavigationButton();
      settle();
    }
    tap(QStringLiteral("lernio-navigation-course-101"));
    ASSERT_EQ(page->innerNavigator()->currentRoute()->name(), QStringLiteral("lernio-section"));
    if (narrow) {
      page->pressNavigationButton();
      settle();
      ASSERT_TRUE(page->isDrawerOpen());
    }
    const QList<bool> reports = subpageReports;
    QPointer<Route> section = page->innerNavigator()->currentRoute();
    delete page;
    page = nullptr;
    settle();
    EXPECT_FALSE(section);
    EXPECT_EQ(subpageReports, reports);
  }
}

TEST_F(LernioPageTest, TheAnnouncementsButtonOpensTheSiteNewsForumInsideTheTab) {
  openPage();
  selectLernioSection(page->state(), LernioSection::sitePagesAnnouncements);
  settle();
  auto* open = qobject_cast<ZotaButton*>(shownWidget(QStringLiteral("lernio-open-site-announcements")));
  ASSERT_TRUE(open);
  ASSERT_TRUE(open->isEnabled());
  const int before = page->innerNavigator()->routes().size();
  open->click();
  settle();
  EXPECT_EQ(opened, QList<qint64>({-78}));
  EXPECT_EQ(page->innerNavigator()->routes().size(), before + 1);
}

TEST_F(LernioPageTest, BackFromTheCoursePageForgetsTheCourse) {
  openPage();
  runTask(selectCourseWorkspace(page->state(), controller->courses().front()));
  settle();
  ASSERT_EQ(page->innerNavigator()->routes().size(), 2);
  // Back goes to the inner stack only while the tab is the current one.
  navigation.selectTab(AppTab::mail);
  EXPECT_FALSE(page->handleBackRequest());
  navigation.selectTab(AppTab::lernio);
  QTest::keyClick(page, Qt::Key_Back);
  settle();
  EXPECT_EQ(page->state().state().section, LernioSection::dashboard);
  EXPECT_FALSE(page->state().state().selectedCourse);
  EXPECT_TRUE(page->state().state().courseSections.isEmpty());
}

// The course page keeps its view and section choice while the tab renders again, and module taps reach the
// tab's opener with the course and its loaded sections.
TEST_F(LernioPageTest, TheCoursePageKeepsItsStateAcrossRendersAndOpensModules) {
  QList<qint64> openedModules;
  LernioPageInputs inputs;
  inputs.controller = controller.get();
  inputs.navigation = &navigation;
  inputs.courseDisplayStore = displayStore.get();
  inputs.preferences = preferences.get();
  inputs.clock = &clock;
  inputs.openModule = [&openedModules](Navigator* on, MoodleCourse course, MoodleModule module, QList<MoodleSection> sections) {
    EXPECT_TRUE(on);
    EXPECT_EQ(course.id, 101);
    EXPECT_FALSE(sections.isEmpty());
    openedModules.append(module.id);
  };
  page = new LernioPage(std::move(inputs));
  root->pushPage(page, QStringLiteral("lernio"));
  settle();
  runTask(selectCourseWorkspace(page->state(), controller->courses().front()));
  settle();
  auto* workspace = page->findChild<CourseWorkspace*>(QStringLiteral("lernio-course-workspace-101"));
  ASSERT_TRUE(workspace);
  workspace->chooseCourseView(CourseView::assignments);
  runTask(refreshLernioPage(page->state()));
  page->renderNow();
  settle();
  EXPECT_EQ(page->findChild<CourseWorkspace*>(QStringLiteral("lernio-course-workspace-101")), workspace);
  EXPECT_EQ(workspace->view(), CourseView::assignments);
  auto* row = workspace->findChild<TapSurface*>(QStringLiteral("course-module-row"));
  ASSERT_TRUE(row);
  emit row->tapped();
  EXPECT_EQ(openedModules, QList<qint64>{345});
}

TEST_F(LernioPageTest, TheRouteObserverReportsOncePerFrame) {
  openPage();
  Navigator* inner = page->innerNavigator();
  struct Step {
    const char* name;
    std::function<void()> change;
    bool hasPushed;
    bool popup;
    QList<bool> reports;
  };
  Route* first = nullptr;
  const Step steps[] = {
      {"a dialog", [&] { inner->push(new Route(RouteKind::dialog, {}, new QWidget)); }, false, true, {}},
      {"closing it", [&] { inner->pop(); }, false, false, {}},
      {"two pushes in one frame",
       [&] {
         first = inner->pushPage(new QWidget);
         inner->pushPage(new QWidget);
       },
       true, false, {true}},
      {"a replacement", [&] { inner->replace(first, new Route(RouteKind::page, {}, new QWidget)); }, true, false, {true}},
      {"back to the root",
       [&] {
         inner->pop();
         inner->pop();
       },
       false, false, {true, false}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    settle();
    EXPECT_EQ(page->state().state().hasPushedPage, step.hasPushed);
    EXPECT_EQ(page->state().state().popupOpen, step.popup);
    EXPECT_EQ(subpageReports, step.reports);
  }
}

TEST_F(LernioPageTest, TheDashboardListsFiltersAndKeepsRowsOnFailure) {
  openPage();
  const auto cards = [this] {
    QStringList keys;
    for (auto* card : page->findChildren<TimelineSummaryCard*>()) {
      if (card->isVisibleTo(root.get())) keys.append(card->objectName().mid(QStringLiteral("lernio-timeline-card-").size()));
    }
    return keys;
  };
  EXPECT_EQ(cards(), QStringList({"901", "902", "903", "904", "905"}));
  runTask(changeDateFilter(page->state(), TimelineDateFilter::next30Days));
  settle();
  EXPECT_EQ(cards(), QStringList({"902", "903"}));
  // Without account habits both keys go to the plain preferences.
  EXPECT_EQ(preferences->readText(QStringLiteral("lernio.dashboard.date_filter")), QStringLiteral("next30Days"));
  EXPECT_EQ(preferences->readText(QStringLiteral("lernio.dashboard.sort_mode")), QStringLiteral("byDates"));

  // A card opens its detail inside the tab.
  tap(QStringLiteral("lernio-timeline-card-902"));
  EXPECT_EQ(opened, QList<qint64>({902}));
  EXPECT_EQ(page->innerNavigator()->routes().size(), 2);
  page->innerNavigator()->pop();
  settle();

  platform.faults().add(kTimelineFunction, CoursePlatformFault::of(CoursePlatformFault::Kind::nonJson));
  runTask(controller->refreshTimeline());
  settle();
  EXPECT_TRUE(shown(QStringLiteral("lernio-timeline-error")));
  EXPECT_EQ(cards(), QStringList({"902", "903"}));

  // A new page reads the stored filter back.
  root->removeRoute(root->currentRoute());
  settle();
  openPage();
  EXPECT_EQ(page->state().state().dateFilter, TimelineDateFilter::next30Days);
}

TEST_F(LernioPageTest, TheOverviewTimerRunsOnlyWhileResumed) {
  ManualLifecycleSource lifecycle;
  LernioPageInputs inputs;
  inputs.controller = controller.get();
  inputs.courseDisplayStore = displayStore.get();
  inputs.lifecycle = &lifecycle;
  LernioPage shown(std::move(inputs));
  EXPECT_TRUE(shown.isOverviewTimerActive());
  lifecycle.setState(AppLifecycleState::inactive);
  EXPECT_FALSE(shown.isOverviewTimerActive());
  lifecycle.setState(AppLifecycleState::paused);
  EXPECT_FALSE(shown.isOverviewTimerActive());
  lifecycle.setState(AppLifecycleState::resumed);
  EXPECT_TRUE(shown.isOverviewTimerActive());
  // A tick costs no rebuild.
  int changes = 0;
  QObject::connect(&shown.state(), &LernioPageState::changed, [&changes] { ++changes; });
  QObject::connect(displayStore.get(), &CourseDisplayPreferenceStore::changed, [&changes] { ++changes; });
  shown.runOverviewTick();
  QApplication::processEvents();
  EXPECT_EQ(changes, 0);
}

TEST_F(LernioPageTest, TheCourseListShowsTheSavedOrderAndItsEmptyState) {
  openPage();  // binds the display store to the signed-in account
  runTask(displayStore->recordCourseDisplayEdits(Json{{"order", Json::array({102, 101})}}));
  selectLernioSection(page->state(), LernioSection::myCourses);
  settle();
  ASSERT_TRUE(shown(QStringLiteral("lernio-my-courses-content")));
  QWidget* second = shownWidget(QStringLiteral("lernio-course-101"));
  QWidget* first = shownWidget(QStringLiteral("lernio-course-102"));
  ASSERT_TRUE(first && second);
  QLayout* rows = first->parentWidget()->layout();
  EXPECT_LT(rows->indexOf(first), rows->indexOf(second));
  EXPECT_FALSE(shown(QStringLiteral("lernio-courses-empty")));

  platform.setAnswer(testing::kCoursesFunction, CampusJson::array());
  runTask(controller->loadEnrolledCourses());
  settle();
  EXPECT_TRUE(shown(QStringLiteral("lernio-courses-empty")));
  EXPECT_FALSE(shown(QStringLiteral("lernio-course-101")));
}

TEST_F(LernioPageTest, SignedOutShowsTheSignInContent) {
  controller->setLoginRecord(QString(), nullptr, QString());
  emit controller->changed();
  openPage();
  ASSERT_TRUE(shown(QStringLiteral("lernio-signed-out")));
  QWidget* button = shownWidget(QStringLiteral("lernio-sign-in"));
  ASSERT_TRUE(button);
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(userTabOpens, 1);
}

// A long timeline gets its cards as it is scrolled, and every one arrives by the end.
TEST(LernioTimelineFeed, CardsArriveAsTheListIsScrolled) {
  QWidget window;
  window.resize(600, 800);
  auto* list = new PullRefreshList(QStringLiteral("feed-list"), QMargins(), []() -> QCoro::Task<void> { co_return; }, &window);
  list->resize(window.size());
  window.show();
  const Instant now = campusInstantOf(QDate(2026, 11, 30), std::chrono::hours(10));
  QList<TimelineRow> rows;
  for (int i = 0; i < 100; ++i) {
    LernioActivityItem item;
    item.id = i + 1;
    item.name = QStringLiteral("Event %1").arg(i);
    item.dueAt = now + std::chrono::hours(i + 1);
    rows.append(item);
  }
  feedTimelineRows(*list, rows, now, {}, false);
  QApplication::processEvents();
  const auto cards = [list] { return list->findChildren<TimelineSummaryCard*>().size(); };
  const qsizetype first = cards();
  EXPECT_GT(first, 0);
  EXPECT_LT(first, 100);
  QScrollBar* bar = list->scrollArea()->verticalScrollBar();
  for (int i = 0; i < 50 && cards() < 100; ++i) {
    bar->setValue(bar->maximum());
    QApplication::processEvents();
  }
  EXPECT_EQ(cards(), 100);
}

TEST_F(LernioPageTest, Screenshots) {
  for (const bool english : {false, true}) {
    AppTextScope::instance()->setApplicationAppText(english ? AppText(AppLocale::fromTag(u"en")) : AppText::chinese());
    for (const bool dark : {false, true}) {
      applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
      const QString suffix = QStringLiteral("_") + (dark ? "dark" : "light") + (english ? "_en" : "_zh");
      while (root->canPop()) root->pop();
      settle();
      openPage();
      resizeTo(1280);
      shoot(QStringLiteral("lernio_dashboard_wide") + suffix);
      resizeTo(600, 900);
      shoot(QStringLiteral("lernio_dashboard_narrow") + suffix);
      page->pressNavigationButton();
      shoot(QStringLiteral("lernio_drawer") + suffix);
      page->closeDrawer();
      resizeTo(1280);
      selectLernioSection(page->state(), LernioSection::myCourses);
      shoot(QStringLiteral("lernio_courses_wide") + suffix);
      runTask(selectCourseWorkspace(page->state(), controller->courses().front()));
      shoot(QStringLiteral("lernio_course_wide") + suffix);
      resizeTo(600, 900);
      shoot(QStringLiteral("lernio_course_narrow") + suffix);
      selectLernioSection(page->state(), LernioSection::sitePagesAnnouncements);
      shoot(QStringLiteral("lernio_announcements_narrow") + suffix);
      selectLernioSection(page->state(), LernioSection::dashboard);
      runTask(changeDateFilter(page->state(), TimelineDateFilter::overdue));
      runTask(changeDateFilter(page->state(), TimelineDateFilter::next7Days));
      platform.faults().add(kTimelineFunction, CoursePlatformFault::of(CoursePlatformFault::Kind::nonJson));
      runTask(controller->refreshTimeline());
      resizeTo(1280);
      shoot(QStringLiteral("lernio_error_wide") + suffix);
      resizeTo(600, 900);
      platform.setTimelineEvents(CampusJson::array());
      runTask(controller->refreshTimeline());
      shoot(QStringLiteral("lernio_empty_narrow") + suffix);
      runTask(changeDateFilter(page->state(), TimelineDateFilter::all));
      seedTimeline();
      const MoodleLoginRecord record = controller->loginResult();
      controller->setLoginRecord(QString(), nullptr, QString());
      emit controller->changed();
      resizeTo(1280);
      shoot(QStringLiteral("lernio_signed_out_wide") + suffix);
      controller->setLoginRecord(testing::kDemoUser, record, testing::kDemoPassword);
      emit controller->changed();
    }
  }
  AppTextScope::instance()->setApplicationAppText(AppText::chinese());
  applyApplicationTheme(lightThemeData());
}

}  // namespace
}  // namespace zota
