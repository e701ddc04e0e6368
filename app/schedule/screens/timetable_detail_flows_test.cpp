// The timetable's detail flows on a real navigator against the fake public directory over HTTPS on
// loopback: the teacher searches a course detail starts, the teacher link through the chooser to the
// profile page, one profile for two quick taps, failing and stalled searches, a client that cannot be
// made, the page closed under its modal, the deadline's step to its activity, and the focus flow.
#include "app/campus/directory/screens/directory_screens_test_support.h"
#include "app/campus/directory/screens/official_teacher_detail_page.h"
#include "app/schedule/screens/timetable_detail_sheets.h"
#include "app/schedule/screens/timetable_page.h"
#include "app/schedule/screens/timetable_page_test_support.h"
#include "app/ui/app_state/shell_navigation_state.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/navigation/route.h"

#include <QApplication>
#include <QTest>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace zota {
namespace {

using namespace schedule_screens_test;
using testing::FakeHttpRequest;
using testing::FakeResponse;
using testing::campus::FakePublicDirectory;

const QString kTeachersPath = FakePublicDirectory::teachersPath;

class FlowFixture {
 public:
  explicit FlowFixture(int width = 1280) {
    for (const char* name : {"陈大文", "李小明", "王芳"}) addTeacher(QString::fromUtf8(name));
    navigator.resize(width, 800);
    auto owned = std::make_unique<PageSources>();
    sources = owned.get();
    TimetablePageInputs inputs;
    inputs.timetable = &timetable;
    inputs.sources = std::move(owned);
    inputs.clock = [] { return pageNow(); };
    inputs.directoryClient = [this]() -> std::shared_ptr<BackEndDirectoryClient> {
      ++clientsMade;
      if (clientFails) throw std::runtime_error("no directory settings");
      return peers.makeClient();
    };
    inputs.openActivity = [this](Navigator* on, LernioActivityItem item) -> QWidget* {
      activities.append(item);
      auto* activity = new QWidget;
      activity->setObjectName(QStringLiteral("activity-page"));
      on->pushPage(activity);
      return activity;
    };
    page = new TimetablePage(std::move(inputs));
    navigator.pushPage(page, QStringLiteral("timetable"));
    navigator.show();
    settle();
  }
  ~FlowFixture() { navigator.hide(); }

  void addTeacher(const QString& name) {
    directory.people().push_back(testing::campus::DirectoryJson{
        {"name", name.toStdString()},
        {"email", QStringLiteral("t%1@campus.test").arg(directory.people().size()).toStdString()},
        {"person_kind", "teacher"},
        {"unit_names", testing::campus::DirectoryJson::array({"计算机科学系"})}});
  }
  // The "q" of every teacher search so far, in order.
  QStringList searchedNames() const {
    QStringList names;
    for (const FakeHttpRequest& request : peers.server.requestsTo(kTeachersPath)) names << request.queryItem(QStringLiteral("q"));
    return names;
  }

  void settle() {
    for (int i = 0; i < 4; ++i) {
      QApplication::processEvents();
      flushPostFrameCallbacks();
    }
  }
  template <typename T = QWidget>
  T* shown(const QString& name) const {
    for (T* child : navigator.findChildren<T*>(name)) {
      if (child->isVisibleTo(&navigator)) return child;
    }
    return nullptr;
  }
  bool tap(const QString& name) {
    QWidget* widget = shown(name);
    if (!widget) return false;
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    settle();
    return true;
  }
  QList<Route*> routesNamed(const QString& name) const {
    QList<Route*> routes;
    for (Route* route : navigator.routes()) {
      if (route->name() == name) routes << route;
    }
    return routes;
  }
  OfficialTeacherDetailPage* profile() const { return shown<OfficialTeacherDetailPage>(QStringLiteral("official-teacher-detail-page")); }

  ScheduleBoardEntry course(const QString& teacher) const {
    ScheduleBoardEntry entry;
    entry.color = QColor(20, 120, 200);
    entry.course = pageTimetable(false).courses[0];
    entry.course.teacher = teacher;
    entry.meeting = entry.course.meetings[0];
    return entry;
  }

  // The directory on loopback; it waits for the requests of closed pages when it goes.
  testing::DirectoryScreensFixture peers;
  FakePublicDirectory& directory = peers.directory;
  PageTimetable timetable;
  PageSources* sources;
  int clientsMade = 0;
  bool clientFails = false;
  QList<LernioActivityItem> activities;
  Navigator navigator;
  TimetablePage* page;
};

QStringList namesOf(int count) {
  QStringList names;
  for (int i = 1; i <= count; ++i) names << QStringLiteral("教师%1").arg(i);
  return names;
}

TEST(TimetableDetailFlowsTest, ACourseDetailLooksUpItsFirstEightTeachers) {
  struct Case {
    const char* name;
    QString teacher;
    bool fixed;
    QStringList searched;
  };
  const Case cases[] = {
      {"one", QStringLiteral("陈大文"), false, {QStringLiteral("陈大文")}},
      {"three, mixed separators and TA课", QStringLiteral("陈大文；李小明/TA课/王芳；陈大文"), false,
       {QStringLiteral("陈大文"), QStringLiteral("李小明"), QStringLiteral("王芳")}},
      {"eight", namesOf(8).join(u'/'), false, namesOf(8)},
      {"ten", namesOf(10).join(QStringLiteral("、")), false, namesOf(8)},
      {"only TA课", QStringLiteral("TA课"), false, {}},
      {"a fixed entry", QStringLiteral("陈大文"), true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlowFixture fixture;
    ScheduleBoardEntry item = fixture.course(c.teacher);
    if (c.fixed) item.fixedEntry = FixedScheduleEntry{};
    bool done = false;
    [](FlowFixture& f, ScheduleBoardEntry entry, bool& finished) -> QCoro::Task<void> {
      co_await f.page->openCourseDetail(std::move(entry));
      finished = true;
    }(fixture, item, done);
    fixture.settle();
    ASSERT_TRUE(fixture.shown(QStringLiteral("schedule-course-detail-sheet")));
    // The dialog at 1280 px is as wide as the course detail allows.
    QWidget* box = fixture.shown(QStringLiteral("zota-adaptive-modal-dialog"));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->width(), 760);
    EXPECT_LE(box->height(), 680);
    ASSERT_TRUE(testing::waitUntil([&] { return fixture.searchedNames().size() >= c.searched.size(); }));
    QTest::qWait(50);
    QStringList searched = fixture.searchedNames();
    searched.sort();
    QStringList expected = c.searched;
    expected.sort();
    EXPECT_EQ(searched, expected);
    for (const FakeHttpRequest& request : fixture.peers.server.requestsTo(kTeachersPath)) {
      EXPECT_EQ(request.queryItem(QStringLiteral("limit")), QStringLiteral("20"));
      EXPECT_EQ(request.queryItem(QStringLiteral("offset")), QStringLiteral("0"));
    }
    EXPECT_EQ(fixture.clientsMade, c.searched.isEmpty() ? 0 : 1);
    // Closed without the teacher link: nothing else opens and the flow is over.
    EXPECT_FALSE(done) << "the flow waits for its modal";
    Route::of(fixture.shown(QStringLiteral("schedule-course-detail-sheet")))->close();
    ASSERT_TRUE(testing::waitUntil([&] { return done; }));
    EXPECT_EQ(fixture.profile(), nullptr);
  }
}

TEST(TimetableDetailFlowsTest, TheTeacherLinkOpensTheProfileWithItsPrefetchedSearch) {
  struct Case {
    const char* name;
    QString teacher;
    QString pick;        // empty: no chooser
    bool prefetched;     // the pick was among the first 8
  };
  const Case cases[] = {
      {"one teacher opens directly", QStringLiteral("李小明"), {}, true},
      {"three through the chooser", QStringLiteral("陈大文；李小明/王芳"), QStringLiteral("王芳"), true},
      {"the ninth of ten is searched by the page", namesOf(8).join(u';') + QStringLiteral(";李小明;教师10"),
       QStringLiteral("李小明"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlowFixture fixture;
    const QString chosen = c.pick.isEmpty() ? c.teacher : c.pick;
    bool done = false;
    [](FlowFixture& f, ScheduleBoardEntry entry, bool& finished) -> QCoro::Task<void> {
      co_await f.page->openCourseDetail(std::move(entry));
      finished = true;
    }(fixture, fixture.course(c.teacher), done);
    fixture.settle();
    const int prefetches = int(std::min<qsizetype>(8, splitTeacherNames(c.teacher).size()));
    ASSERT_TRUE(testing::waitUntil([&] { return fixture.searchedNames().size() == prefetches; }));
    ASSERT_TRUE(fixture.tap(QStringLiteral("schedule-teacher-link-") + c.teacher));
    EXPECT_FALSE(fixture.shown(QStringLiteral("schedule-course-detail-sheet"))) << "the link closes the detail";
    if (!c.pick.isEmpty()) {
      ASSERT_TRUE(fixture.shown(QStringLiteral("schedule-teacher-picker")));
      EXPECT_EQ(fixture.profile(), nullptr);
      ASSERT_TRUE(fixture.tap(QStringLiteral("schedule-teacher-option-") + c.pick));
    } else {
      EXPECT_FALSE(fixture.shown(QStringLiteral("schedule-teacher-picker")));
    }
    ASSERT_EQ(fixture.routesNamed(kOfficialTeacherDetailRouteName).size(), 1);
    OfficialTeacherDetailPage* profile = fixture.profile();
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->state()->teacherName(), chosen);
    ASSERT_TRUE(testing::waitUntil(
        [&] { return profile->state()->outcome() != OfficialTeacherDetailState::Outcome::loading; }));
    EXPECT_EQ(profile->state()->outcome(), OfficialTeacherDetailState::Outcome::found);
    EXPECT_EQ(fixture.searchedNames().count(chosen), 1) << "the prefetched answer is not fetched twice";
    EXPECT_EQ(fixture.searchedNames().size(), prefetches + (c.prefetched ? 0 : 1));
    EXPECT_TRUE(fixture.page->state().isTeacherPageOpening());
    EXPECT_FALSE(done) << "the flow lasts until the profile closes";
    fixture.routesNamed(kOfficialTeacherDetailRouteName).first()->close();
    ASSERT_TRUE(testing::waitUntil([&] { return done; }));
    EXPECT_FALSE(fixture.page->state().isTeacherPageOpening());
  }
}

TEST(TimetableDetailFlowsTest, AListCardsTeacherLinkOpensOneProfileOrTheChooser) {
  struct Case {
    const char* name;
    QString teacher;
    bool chooser;
  };
  const Case cases[] = {
      {"one name", QStringLiteral("陈大文"), false},
      {"two names", QStringLiteral("陈大文 & 王芳"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlowFixture fixture;
    fixture.page->state().setLayout(ScheduleWeekLayout::list);
    fixture.timetable.snapshot = pageTimetable(false);
    fixture.timetable.snapshot->courses[0].teacher = c.teacher;
    fixture.timetable.notify();
    fixture.settle();
    ASSERT_TRUE(fixture.tap(QStringLiteral("schedule-teacher-link-") + c.teacher));
    EXPECT_FALSE(fixture.shown(QStringLiteral("schedule-course-detail-sheet"))) << "the link is not the card's tap";
    EXPECT_EQ(bool(fixture.shown(QStringLiteral("schedule-teacher-picker"))), c.chooser);
    if (c.chooser) ASSERT_TRUE(fixture.tap(QStringLiteral("schedule-teacher-option-王芳")));
    ASSERT_EQ(fixture.routesNamed(kOfficialTeacherDetailRouteName).size(), 1);
    EXPECT_EQ(fixture.profile()->state()->teacherName(), c.chooser ? QStringLiteral("王芳") : c.teacher);
  }
}

TEST(TimetableDetailFlowsTest, OneProfileAtATimeAndNoneForABlankName) {
  FlowFixture fixture;
  fixture.page->openTeacherProfile(QStringLiteral("陈大文"));
  fixture.page->openTeacherProfile(QStringLiteral("陈大文"));
  fixture.page->openTeacherProfile(QStringLiteral("李小明"));
  fixture.settle();
  EXPECT_EQ(fixture.routesNamed(kOfficialTeacherDetailRouteName).size(), 1);
  // Without a look-up the page searches by itself.
  ASSERT_TRUE(testing::waitUntil([&] { return fixture.searchedNames() == QStringList{QStringLiteral("陈大文")}; }));
  fixture.routesNamed(kOfficialTeacherDetailRouteName).first()->close();
  fixture.settle();
  EXPECT_FALSE(fixture.page->state().isTeacherPageOpening());

  fixture.page->openTeacherProfile(QStringLiteral("   "));
  fixture.settle();
  EXPECT_TRUE(fixture.routesNamed(kOfficialTeacherDetailRouteName).isEmpty());
  EXPECT_FALSE(fixture.page->state().isTeacherPageOpening());

  // A list card's several names go through the chooser.
  fixture.page->chooseAndOpenTeacher({QStringLiteral("陈大文"), QStringLiteral("王芳")});
  fixture.settle();
  ASSERT_TRUE(fixture.tap(QStringLiteral("schedule-teacher-option-王芳")));
  ASSERT_TRUE(fixture.profile());
  EXPECT_EQ(fixture.profile()->state()->teacherName(), QStringLiteral("王芳"));
}

TEST(TimetableDetailFlowsTest, FailingAndStalledSearchesNeverHoldTheFlowUp) {
  FlowFixture fixture;
  fixture.directory.answerTeacherQuery(QStringLiteral("李小明"), FakeResponse(403));
  FakeResponse stall;
  stall.neverAnswer = true;
  fixture.directory.answerTeacherQuery(QStringLiteral("王芳"), stall);
  const QString teacher = QStringLiteral("陈大文；李小明/王芳");

  // The failed prefetch leaves the page to search again by itself.
  fixture.page->openCourseDetail(fixture.course(teacher));
  fixture.settle();
  ASSERT_TRUE(testing::waitUntil([&] { return fixture.searchedNames().size() == 3; }));
  ASSERT_TRUE(fixture.tap(QStringLiteral("schedule-teacher-link-") + teacher));
  ASSERT_TRUE(fixture.tap(QStringLiteral("schedule-teacher-option-李小明")));
  OfficialTeacherDetailPage* profile = fixture.profile();
  ASSERT_TRUE(profile);
  ASSERT_TRUE(testing::waitUntil([&] { return fixture.searchedNames().count(QStringLiteral("李小明")) == 2; }));
  ASSERT_TRUE(testing::waitUntil(
      [&] { return profile->state()->outcome() == OfficialTeacherDetailState::Outcome::failed; }));
  fixture.routesNamed(kOfficialTeacherDetailRouteName).first()->close();
  fixture.settle();

  // The stalled one: the chooser and the page still open at once, the page waiting on the search.
  fixture.page->openCourseDetail(fixture.course(teacher));
  fixture.settle();
  ASSERT_TRUE(fixture.tap(QStringLiteral("schedule-teacher-link-") + teacher));
  ASSERT_TRUE(fixture.tap(QStringLiteral("schedule-teacher-option-王芳")));
  ASSERT_TRUE(fixture.profile());
  EXPECT_EQ(fixture.profile()->state()->outcome(), OfficialTeacherDetailState::Outcome::loading);
  EXPECT_TRUE(fixture.shown(QStringLiteral("teacher-profile-loading")));
}

TEST(TimetableDetailFlowsTest, AClientThatCannotBeMadeOpensNoProfileAndFreesTheNextTap) {
  FlowFixture fixture;
  fixture.clientFails = true;
  fixture.page->openCourseDetail(fixture.course(QStringLiteral("陈大文")));
  fixture.settle();
  ASSERT_TRUE(fixture.shown(QStringLiteral("schedule-course-detail-sheet"))) << "the detail opens without look-ups";
  EXPECT_TRUE(fixture.searchedNames().isEmpty());
  ASSERT_TRUE(fixture.tap(QStringLiteral("schedule-teacher-link-陈大文")));
  EXPECT_EQ(fixture.clientsMade, 2) << "the profile tries once more";
  EXPECT_TRUE(fixture.routesNamed(kOfficialTeacherDetailRouteName).isEmpty());
  EXPECT_FALSE(fixture.page->state().isTeacherPageOpening());

  fixture.clientFails = false;
  fixture.page->openTeacherProfile(QStringLiteral("陈大文"));
  fixture.settle();
  EXPECT_EQ(fixture.routesNamed(kOfficialTeacherDetailRouteName).size(), 1);
}

TEST(TimetableDetailFlowsTest, APageClosedUnderItsModalOpensNothingAfterwards) {
  FlowFixture fixture;
  bool done = false;
  [](FlowFixture& f, ScheduleBoardEntry entry, bool& finished) -> QCoro::Task<void> {
    co_await f.page->openCourseDetail(std::move(entry));
    finished = true;
  }(fixture, fixture.course(QStringLiteral("陈大文")), done);
  fixture.settle();
  QWidget* sheet = fixture.shown(QStringLiteral("schedule-course-detail-sheet"));
  ASSERT_TRUE(sheet);
  QPointer<TimetablePage> page(fixture.page);
  Route::of(page)->close();
  ASSERT_TRUE(testing::waitUntil([&] { return !page; }));
  // The modal lies on the same navigator: its teacher link still closes it, and nothing is pushed.
  if (fixture.shown(QStringLiteral("schedule-course-detail-sheet"))) {
    ASSERT_TRUE(fixture.tap(QStringLiteral("schedule-teacher-link-陈大文")));
  }
  ASSERT_TRUE(testing::waitUntil([&] { return done; }));
  EXPECT_TRUE(fixture.routesNamed(kOfficialTeacherDetailRouteName).isEmpty());
}

TEST(TimetableDetailFlowsTest, ADeadlineOpensItsActivityOnlyFromItsButton) {
  struct Case {
    const char* name;
    QString close;  // the control that closes the modal
    bool opens;
  };
  const Case cases[] = {
      {"the close button", QStringLiteral("titled-modal-close"), false},
      {"打开 Lernio 活动详情", QStringLiteral("schedule-deadline-open-lernio"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlowFixture fixture;
    LernioActivityItem deadline = pageDeadlines()[1];
    deadline.id = 31;
    bool done = false;
    [](FlowFixture& f, LernioActivityItem event, bool& finished) -> QCoro::Task<void> {
      co_await f.page->openDeadlineDetail(std::move(event));
      finished = true;
    }(fixture, deadline, done);
    fixture.settle();
    QWidget* box = fixture.shown(QStringLiteral("zota-adaptive-modal-dialog"));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->width(), 640);
    EXPECT_LE(box->height(), 620);
    ASSERT_TRUE(fixture.shown(QStringLiteral("schedule-deadline-detail-modal")));
    ASSERT_TRUE(fixture.tap(c.close));
    ASSERT_EQ(fixture.activities.size(), c.opens ? 1 : 0);
    if (c.opens) {
      EXPECT_EQ(fixture.activities.first().id, 31);
      QWidget* activity = fixture.shown(QStringLiteral("activity-page"));
      ASSERT_TRUE(activity);
      EXPECT_TRUE(Route::of(activity)->name().isEmpty());
      EXPECT_FALSE(done) << "the flow lasts until the activity page closes";
      Route::of(activity)->close();
    }
    ASSERT_TRUE(testing::waitUntil([&] { return done; }));
  }
}

TEST(TimetableDetailFlowsTest, TheFocusFlowOpensTheCourseAndClearsTheHighlightAfterwards) {
  FlowFixture fixture;
  fixture.timetable.snapshot = pageTimetable(false);
  fixture.timetable.notify();
  fixture.settle();
  const TimetableCourse course = fixture.timetable.snapshot->courses[1];
  ScheduleCourseFocusRequest request;
  request.counter = 1;
  request.course = QVariant::fromValue(course);
  request.timeSlot = QVariant::fromValue(course.meetings[0]);
  request.startTime = QDateTime(QDate(2026, 3, 17), QTime(2, 0), Qt::UTC);
  fixture.page->applyFocusRequest(request);
  fixture.settle();
  EXPECT_TRUE(fixture.page->findChild<QWidget*>(QStringLiteral("schedule-focused-course-block")));
  QWidget* sheet = fixture.shown(QStringLiteral("schedule-course-detail-sheet"));
  ASSERT_TRUE(sheet) << "the focused course's detail opens after the frame";
  Route::of(sheet)->close();
  ASSERT_TRUE(testing::waitUntil([&] { return !fixture.page->state().courseFocus(); }));
  fixture.settle();
  EXPECT_FALSE(fixture.shown(QStringLiteral("schedule-focused-course-block")));
}

}  // namespace
}  // namespace zota
