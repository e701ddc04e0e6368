// The Lernio tab's course selection and contents loads against the fake course platform: stale results
// and failures after a switch of course or account change nothing.
#include "app/lernio/screens/lernio_page_state.h"

#include "testing/school_session_fixture.h"
#include "app/ui/navigation/navigator.h"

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

}  // namespace
}  // namespace zota
