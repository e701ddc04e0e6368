// The Lernio tab's course selection and contents loads against the fake course platform: stale results
// and failures after a switch of course or account change nothing.
#include "app/lernio/screens/lernio_page_state.h"

#include "testing/school_session_fixture.h"
#include "app/base/preferences_store.h"
#include "app/settings/account_habit_store.h"
#include "app/settings/account_record_store.h"
#include "app/settings/course_display_preference_store.h"
#include "app/ui/navigation/navigator.h"

#include <QFile>

namespace zota {
namespace {

using testing::runTask;
using testing::campus::CampusJson;
using testing::campus::CoursePlatformFault;

const QString kContentsFunction = QStringLiteral("core_course_get_contents");
const QString kLoadFailed = QStringLiteral("课程内容加载失败，请稍后重试。");

MoodleCourse course(qint64 id) {
  MoodleCourse value;
  value.id = id;
  value.fullName = QStringLiteral("Course ") + QString::number(id);
  return value;
}

class LernioPageStateTest : public testing::SchoolSessionFixture {
 protected:
  void SetUp() override {
    SchoolSessionFixture::SetUp();
    signIn();
    page = std::make_unique<LernioPageState>(*controller);
    platform.setCourseContents(1, CampusJson::array({{{"section", 1}, {"name", "A"}}}));
    platform.setCourseContents(2, CampusJson::array({{{"section", 1}, {"name", "B"}}}));
  }
  std::unique_ptr<LernioPageState> page;
};

TEST_F(LernioPageStateTest, SelectingACourseLoadsItsContents) {
  QCoro::Task<void> selecting = selectCourseWorkspace(*page, course(1));
  EXPECT_EQ(page->state().section, LernioSection::myCourses);
  EXPECT_TRUE(page->state().coursesGroupExpanded);
  EXPECT_TRUE(page->state().courseContentsLoading);
  runTask(std::move(selecting));
  EXPECT_FALSE(page->state().courseContentsLoading);
  ASSERT_EQ(page->state().courseSections.size(), 1);
  EXPECT_EQ(page->state().courseSections[0].name, QStringLiteral("A"));

  // A failed refresh shows the error and keeps the contents.
  platform.faults().add(kContentsFunction, CoursePlatformFault::httpStatus(404));
  runTask(refreshLernioPage(*page));
  EXPECT_EQ(page->state().courseContentsError, kLoadFailed);
  EXPECT_FALSE(page->state().courseContentsLoading);
  runTask(refreshLernioPage(*page));
  EXPECT_EQ(page->state().courseContentsError, std::nullopt);
}

TEST_F(LernioPageStateTest, ResultsForAnotherCourseOrAccountAreDropped) {
  QCoro::Task<void> loadingA = selectCourseWorkspace(*page, course(1));
  QCoro::Task<void> loadingB = selectCourseWorkspace(*page, course(2));
  runTask(std::move(loadingA));
  EXPECT_TRUE(page->state().courseContentsLoading);  // A's end does not clear B's flag
  EXPECT_TRUE(page->state().courseSections.isEmpty());
  runTask(std::move(loadingB));
  ASSERT_EQ(page->state().courseSections.size(), 1);
  EXPECT_EQ(page->state().courseSections[0].name, QStringLiteral("B"));

  // A failure after a switch leaves the error text empty.
  platform.faults().add(kContentsFunction, CoursePlatformFault::httpStatus(404));
  QCoro::Task<void> failingA = selectCourseWorkspace(*page, course(1));
  QCoro::Task<void> loadingB2 = selectCourseWorkspace(*page, course(2));
  runTask(std::move(failingA));
  EXPECT_EQ(page->state().courseContentsError, std::nullopt);
  runTask(std::move(loadingB2));
  EXPECT_FALSE(page->state().courseContentsLoading);

  // Another account signs in while a load runs: the page clears itself and drops the result.
  QCoro::Task<void> loading = refreshLernioPage(*page);
  controller->setLoginRecord(QStringLiteral("2023010002"), controller->loginResult(), QStringLiteral("Lernio-demo-2"));
  emit controller->changed();
  runTask(std::move(loading));
  EXPECT_EQ(page->state().courseOwner, QStringLiteral("2023010002"));
  EXPECT_FALSE(page->state().selectedCourse);
  EXPECT_TRUE(page->state().courseSections.isEmpty());
  EXPECT_FALSE(page->state().courseContentsLoading);

  // A page that left the screen takes nothing.
  QCoro::Task<void> late = selectCourseWorkspace(*page, course(1));
  page->unmount();
  runTask(std::move(late));
  EXPECT_TRUE(page->state().courseContentsLoading);
  EXPECT_TRUE(page->state().courseSections.isEmpty());
}

TEST_F(LernioPageStateTest, RefreshWithoutACourseReloadsTheCourses) {
  runTask(refreshLernioPage(*page));
  EXPECT_EQ(platform.requestCount(testing::kCoursesFunction), 1);
  EXPECT_EQ(controller->courses().size(), 2);
}

TEST_F(LernioPageStateTest, SelectingPopsOverlaysAndTheMenuRoute) {
  Navigator inner;
  Navigator context;
  inner.pushPage(new QWidget, QStringLiteral("lernio-section"));
  inner.pushPage(new QWidget, QStringLiteral("detail"));
  inner.pushPage(new QWidget, QStringLiteral("more"));
  context.pushPage(new QWidget, QStringLiteral("home"));
  context.pushPage(new QWidget, QStringLiteral("menu"));
  const qsizetype contextRoutes = context.routes().size();
  page->setInnerNavigator(&inner);
  runTask(selectCourseWorkspace(*page, course(1), &context));
  EXPECT_EQ(inner.currentRoute()->name(), QStringLiteral("lernio-section"));
  EXPECT_EQ(context.routes().size(), contextRoutes - 1);
}

TEST_F(LernioPageStateTest, TheRailRefreshReloadsOnlyTheShownSitePage) {
  selectLernioSection(*page, LernioSection::sitePagesTags);
  runTask(refreshCurrentSection(*page));
  runTask(refreshCurrentSection(*page));
  selectLernioSection(*page, LernioSection::sitePagesBadges);
  runTask(refreshCurrentSection(*page));
  selectLernioSection(*page, LernioSection::sitePagesTags);
  const std::map<LernioSection, int> expected = {{LernioSection::sitePagesBadges, 1}, {LernioSection::sitePagesTags, 2}};
  EXPECT_EQ(page->state().sitePageReloads, expected);
  // The announcements have no refresh; the dashboard's reloads the timeline.
  selectLernioSection(*page, LernioSection::sitePagesAnnouncements);
  runTask(refreshCurrentSection(*page));
  EXPECT_EQ(page->state().sitePageReloads, expected);
  const int timelineCalls = platform.requestCount(QStringLiteral("core_calendar_get_action_events_by_timesort"));
  selectLernioSection(*page, LernioSection::dashboard);
  runTask(refreshCurrentSection(*page));
  EXPECT_GT(platform.requestCount(QStringLiteral("core_calendar_get_action_events_by_timesort")), timelineCalls);
}

// The dashboard's choices: habits while they are active (only the changed key), else both plain keys; a
// write that fails leaves the choice in effect.
class LernioDashboardChoicesTest : public LernioPageStateTest {
 protected:
  QTemporaryDir folder;
  PreferencesStore preferences{folder.filePath("preferences.json")};
  AccountRecordStore records{folder.path(), []() -> QCoro::Task<DataKey> { co_return DataKey(QByteArray(32, 'h')); }};
  AccountHabitStore habits{records, preferences};
  const QString filterKey = QStringLiteral("lernio.dashboard.date_filter");
  const QString orderKey = QStringLiteral("lernio.dashboard.sort_mode");
};

TEST_F(LernioDashboardChoicesTest, PlainPreferencesTakeBothKeys) {
  LernioPageState plain(*controller, {nullptr, &preferences, nullptr});
  runTask(changeSortMode(plain, TimelineSortMode::byCourses));
  EXPECT_EQ(preferences.readText(filterKey), QStringLiteral("all"));
  EXPECT_EQ(preferences.readText(orderKey), QStringLiteral("byCourses"));
  // An unknown stored name is ignored; the known one is read.
  runTask(preferences.setText(filterKey, QStringLiteral("nextYear")));
  LernioPageState later(*controller, {nullptr, &preferences, nullptr});
  loadDashboardFilters(later);
  EXPECT_EQ(later.state().dateFilter, TimelineDateFilter::all);
  EXPECT_EQ(later.state().sortMode, TimelineSortMode::byCourses);
}

TEST_F(LernioDashboardChoicesTest, ActiveHabitsTakeOnlyTheChangedKey) {
  runTask(habits.bindHabitOwner(QStringLiteral("2023010001")));
  ASSERT_TRUE(habits.isActive());
  LernioPageState page(*controller, {&habits, &preferences, nullptr});
  runTask(changeDateFilter(page, TimelineDateFilter::next3Months));
  EXPECT_EQ(habits.habitText(filterKey), QStringLiteral("next3Months"));
  EXPECT_EQ(habits.habitText(orderKey), std::nullopt);
  EXPECT_FALSE(preferences.contains(filterKey));
  EXPECT_FALSE(preferences.contains(orderKey));
  LernioPageState later(*controller, {&habits, &preferences, nullptr});
  loadDashboardFilters(later);
  EXPECT_EQ(later.state().dateFilter, TimelineDateFilter::next3Months);
}

TEST_F(LernioDashboardChoicesTest, AFailedWriteKeepsTheChoice) {
  // The preferences file would go below a plain file: every write fails.
  QFile blocker(folder.filePath("blocker"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  PreferencesStore refusing(folder.filePath("blocker/preferences.json"));
  LernioPageState page(*controller, {nullptr, &refusing, nullptr});
  runTask(changeDateFilter(page, TimelineDateFilter::overdue));
  EXPECT_EQ(page.state().dateFilter, TimelineDateFilter::overdue);
}

TEST_F(LernioPageStateTest, AnOwnerChangeRebindsTheCourseDisplaySettings) {
  QTemporaryDir folder;
  PreferencesStore preferences(folder.filePath("preferences.json"));
  CourseDisplayPreferenceStore display(preferences);
  LernioPageState bound(*controller, {nullptr, nullptr, &display});
  EXPECT_EQ(display.ownerKey(), QStringLiteral("2023010001"));
  controller->setLoginRecord(QStringLiteral("2023010002"), controller->loginResult(), QStringLiteral("Lernio-demo-2"));
  emit controller->changed();
  EXPECT_EQ(display.ownerKey(), QStringLiteral("2023010002"));
}

}  // namespace
}  // namespace zota
