// The course page in a real window against the fake course platform over HTTPS: the rows of each view over
// one fixture course, the side list by width and section count, the due line, the view habit's order of
// events, the grade report, and the module routes' addresses and pushes.
#include "app/lernio/screens/course_workspace.h"

#include "app/base/preferences_store.h"
#include "app/lernio/screens/course_batch_download_page.h"
#include "app/lernio/screens/course_detail_page.h"
#include "app/lernio/screens/course_module_pages.h"
#include "app/settings/account_habit_store.h"
#include "app/settings/account_record_store.h"
#include "app/ui/kit/pull_refresh_list.h"
#include "app/ui/kit/tap_surface.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/navigation/route.h"
#include "app/ui/text/app_locale.h"
#include "app/ui/text/app_text_scope.h"
#include "app/ui/theme/app_theme.h"
#include "testing/school_session_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

namespace zota {
namespace {

using testing::runTask;
using testing::waitUntil;
using testing::campus::CoursePlatformFault;

MoodleModule workspaceModule(qint64 id, const QString& modName, bool visible = true, bool userVisible = true) {
  MoodleModule module;
  module.id = id;
  module.instance = id + 1000;
  module.name = modName + QLatin1Char('-') + QString::number(id);
  module.modName = modName;
  module.visible = visible;
  module.userVisible = userVisible;
  return module;
}

MoodleSection workspaceSection(qint64 id, int number, QList<MoodleModule> modules, bool visible = true,
                               bool userVisible = true, QString summary = {}) {
  MoodleSection section;
  section.id = id;
  section.section = number;
  section.name = QStringLiteral("Section ") + QString::number(number);
  section.modules = std::move(modules);
  section.visible = visible;
  section.userVisible = userVisible;
  section.summary = std::move(summary);
  return section;
}

// One course with a module of every listed kind, hidden and not user-visible modules and sections, a
// section that has only a summary, and a second shown section.
QList<MoodleSection> fixtureCourseSections() {
  MoodleModule missingUserVisible = workspaceModule(19, QStringLiteral("assign"));
  missingUserVisible.userVisible = false;  // what a missing uservisible reads as
  MoodleModule passed = workspaceModule(31, QStringLiteral("assign"));
  passed.completionData = MoodleCompletionData{2};
  MoodleModule done = workspaceModule(32, QStringLiteral("resource"));
  done.completionData = MoodleCompletionData{1};
  return {
      workspaceSection(1, 1,
                       {workspaceModule(10, QStringLiteral("assign")), workspaceModule(11, QStringLiteral("forum")),
                        workspaceModule(12, QStringLiteral("resource")), workspaceModule(13, QStringLiteral("folder")),
                        workspaceModule(14, QStringLiteral("page")), workspaceModule(15, QStringLiteral("url")),
                        workspaceModule(16, QStringLiteral("book")), workspaceModule(17, QStringLiteral("quiz")),
                        workspaceModule(18, QStringLiteral("assign"), false), missingUserVisible,
                        workspaceModule(20, QStringLiteral("label"))},
                       true, true, QStringLiteral("<p>Read first.</p>")),
      workspaceSection(2, 2, {workspaceModule(21, QStringLiteral("assign"))}, false, true),
      workspaceSection(3, 3, {workspaceModule(22, QStringLiteral("forum"))}, true, false),
      workspaceSection(4, 4, {}, true, true, QStringLiteral("<p>Only a summary.</p>")),
      workspaceSection(5, 5, {passed, done}),
  };
}

QList<qint64> idsOf(const QList<CourseModuleRow>& rows) {
  QList<qint64> ids;
  for (const CourseModuleRow& row : rows) ids.append(row.module->id);
  return ids;
}

class CourseWorkspaceTest : public testing::SchoolSessionFixture {
 protected:
  void SetUp() override {
    SchoolSessionFixture::SetUp();
    signIn();
    course.id = 101;
    course.fullName = QStringLiteral("Introduction to Programming");
    navigator = std::make_unique<Navigator>();
    navigator->resize(1280, 800);
    navigator->show();
  }
  void TearDown() override {
    navigator.reset();
    SchoolSessionFixture::TearDown();
  }

  CourseWorkspace* open(CourseWorkspaceInputs inputs) {
    auto* workspace = new CourseWorkspace(std::move(inputs));
    navigator->pushPage(workspace);
    settle();
    return workspace;
  }
  CourseWorkspaceInputs inputsFor(QList<MoodleSection> sections, AccountHabitStore* habits = nullptr) {
    CourseWorkspaceInputs inputs;
    inputs.course = course;
    inputs.sections = std::move(sections);
    inputs.controller = controller.get();
    inputs.habits = habits;
    return inputs;
  }
  void settle() {
    for (int i = 0; i < 4; ++i) {
      QApplication::processEvents();
      flushPostFrameCallbacks();
    }
  }
  static QList<qint64> shownModuleIds(const CourseWorkspace* workspace) {
    QList<qint64> ids;
    for (QWidget* row : workspace->list()->findChildren<QWidget*>(QStringLiteral("course-module-row"))) {
      if (!row->isHidden()) ids.append(row->property("moduleId").toLongLong());
    }
    return ids;
  }
  static int shownCount(const QWidget* within, const QString& key) {
    int count = 0;
    for (QWidget* widget : within->findChildren<QWidget*>(key)) {
      if (!widget->isHidden()) ++count;
    }
    return count;
  }
  // A press and release of the left button over the surface, as the pointer gives them.
  static void tap(QWidget* within, const QString& key) {
    TapSurface* surface = nullptr;
    for (TapSurface* candidate : within->findChildren<TapSurface*>(key)) {
      if (!candidate->isHidden()) surface = candidate;
    }
    ASSERT_TRUE(surface) << key.toStdString();
    QTest::mouseClick(surface, Qt::LeftButton, {}, surface->rect().center());
  }

  MoodleCourse course;
  std::unique_ptr<Navigator> navigator;
};

TEST_F(CourseWorkspaceTest, EachViewListsItsModulesOfShownSectionsOnly) {
  const QList<MoodleSection> sections = fixtureCourseSections();
  const struct {
    CourseView view;
    QList<qint64> ids;
  } cases[] = {
      {CourseView::sections, {10, 11, 12, 13, 14, 15, 16, 17, 20, 31, 32}},
      {CourseView::assignments, {10, 31}},
      {CourseView::announcements, {11}},
      {CourseView::files, {12, 13, 14, 15, 16, 32}},
      {CourseView::grades, {}},
  };
  CourseWorkspace* workspace = open(inputsFor(sections));
  for (const auto& c : cases) {
    SCOPED_TRACE(courseViewName(c.view).toStdString());
    EXPECT_EQ(idsOf(courseModuleRows(sections, c.view, std::nullopt)), c.ids);
    workspace->chooseCourseView(c.view);
    settle();
    if (c.view == CourseView::grades) continue;
    EXPECT_EQ(shownModuleIds(workspace), c.ids);
    // The summary-only section shows in every list view, with its description button.
    EXPECT_EQ(shownCount(workspace->list(), QStringLiteral("course-section-summary-only")), 1);
  }
  // A section chosen narrows only the sections view, and the summary-only section stays.
  EXPECT_EQ(idsOf(courseModuleRows(sections, CourseView::sections, 5)), (QList<qint64>{31, 32}));
  EXPECT_EQ(idsOf(courseModuleRows(sections, CourseView::assignments, 5)), (QList<qint64>{10, 31}));
  workspace->chooseCourseView(CourseView::sections);
  workspace->selectCourseSection(5);
  settle();
  EXPECT_EQ(shownModuleIds(workspace), (QList<qint64>{31, 32}));
  EXPECT_EQ(shownCount(workspace->list(), QStringLiteral("course-section-summary-only")), 1);
  // Completed only for state 1; state 2 (passed) keeps the chevron.
  for (QWidget* row : workspace->list()->findChildren<QWidget*>(QStringLiteral("course-module-row"))) {
    if (row->isHidden()) continue;
    const bool completed = row->property("moduleId").toLongLong() == 32;
    EXPECT_EQ(row->findChild<QWidget*>(QStringLiteral("course-module-completed")) != nullptr, completed);
    EXPECT_EQ(row->findChild<QWidget*>(QStringLiteral("course-module-chevron")) != nullptr, !completed);
  }
}

TEST_F(CourseWorkspaceTest, SideListNeedsWidthAndMoreThanOneShownSection) {
  const QList<MoodleSection> many = fixtureCourseSections();  // three shown sections
  const QList<MoodleSection> one = {many[0], many[1], many[2]};  // one shown, two hidden
  for (const int width : {699, 700, 1280}) {
    for (const bool several : {false, true}) {
      SCOPED_TRACE(::testing::Message() << width << (several ? " several" : " one"));
      const QList<MoodleSection>& sections = several ? many : one;
      CourseWorkspace* workspace = open(inputsFor(sections));
      navigator->resize(width, 800);
      settle();
      const bool expected = width >= 700 && several;
      EXPECT_EQ(showsCourseSectionList(workspace->width(), CourseView::sections, several ? 3 : 1), expected);
      QWidget* side = workspace->findChild<QWidget*>(QStringLiteral("lernio-course-sections"));
      ASSERT_TRUE(side);
      EXPECT_EQ(side->isVisible(), expected);
      if (expected) {
        EXPECT_EQ(side->width(), kCourseSectionListWidth);
        // "全部" and one tile per shown section; hidden ones never.
        EXPECT_TRUE(side->findChild<QWidget*>(QStringLiteral("course-section-tile-all")));
        EXPECT_TRUE(side->findChild<QWidget*>(QStringLiteral("course-section-tile-4")));
        EXPECT_FALSE(side->findChild<QWidget*>(QStringLiteral("course-section-tile-2")));
        EXPECT_FALSE(side->findChild<QWidget*>(QStringLiteral("course-section-tile-3")));
        tap(side, QStringLiteral("course-section-tile-5"));
        settle();
        EXPECT_EQ(workspace->selectedSectionId(), 5);
        // Another view hides the list; the choice stays and filters again on the way back.
        workspace->chooseCourseView(CourseView::files);
        settle();
        EXPECT_FALSE(side->isVisible());
        workspace->chooseCourseView(CourseView::sections);
        settle();
        EXPECT_EQ(shownModuleIds(workspace), (QList<qint64>{31, 32}));
        tap(workspace->findChild<QWidget*>(QStringLiteral("lernio-course-sections")),
            QStringLiteral("course-section-tile-all"));
        settle();
        EXPECT_EQ(workspace->selectedSectionId(), std::nullopt);
      }
      navigator->pop();
      navigator->resize(1280, 800);
      settle();
    }
  }
}

TEST_F(CourseWorkspaceTest, DueLineIsTheFirstPositiveDueDate) {
  auto date = [](qint64 at, const char* id) { return MoodleModuleDate{QStringLiteral("x"), at, QString::fromLatin1(id)}; };
  const struct {
    QList<MoodleModuleDate> dates;
    std::optional<QString> line;
  } cases[] = {
      {{}, std::nullopt},
      {{date(0, "duedate")}, std::nullopt},
      {{date(1790000000, "allowsubmissionsfromdate")}, std::nullopt},
      {{date(1789430400, "allowsubmissionsfromdate"), date(1790035199, "duedate")},
       QStringLiteral("截止时间 · 2026年9月22日 07:59")},
      {{date(1790000000, "duedate"), date(1790035199, "gradingDueDate")}, QStringLiteral("截止时间 · 2026年9月21日 22:13")},
      {{date(-5, "duedate"), date(1790035199, "cutoffDueDate")}, QStringLiteral("截止时间 · 2026年9月22日 07:59")},
  };
  QWidget context;
  for (const auto& c : cases) {
    MoodleModule module = workspaceModule(1, QStringLiteral("assign"));
    module.dates = c.dates;
    EXPECT_EQ(moduleDueLine(module, &context), c.line) << c.dates.size();
  }
}

// The view habit: read at opening, moved by habits that load late only before a tap, stored by a tap.
class CourseWorkspaceHabitTest : public CourseWorkspaceTest {
 protected:
  QTemporaryDir folder;
  PreferencesStore preferences{folder.filePath("preferences.json")};
  AccountRecordStore records{folder.path(), []() -> QCoro::Task<DataKey> { co_return DataKey(QByteArray(32, 'c')); }};
  const QString viewKey = QStringLiteral("lernio.course.view");

  // Stores the view in the account's habits through a store of its own, as an earlier run would have.
  void storeView(const QString& name) {
    AccountHabitStore earlier(records, preferences);
    runTask(earlier.bindHabitOwner(testing::kDemoUser));
    runTask(earlier.setHabit(viewKey, nlohmann::ordered_json(name.toStdString())));
  }
};

TEST_F(CourseWorkspaceHabitTest, StoredGradesOpensTheReportAtOnce) {
  storeView(QStringLiteral("grades"));
  AccountHabitStore habits(records, preferences);
  runTask(habits.bindHabitOwner(testing::kDemoUser));
  const int before = platform.requestCount(QStringLiteral("gradereport_user_get_grade_items"));
  CourseWorkspace* workspace = open(inputsFor(fixtureCourseSections(), &habits));
  EXPECT_EQ(workspace->view(), CourseView::grades);
  EXPECT_TRUE(workspace->isViewSettled());
  ASSERT_TRUE(waitUntil([&] { return workspace->gradeState() == CourseWorkspace::GradeState::loaded; }));
  settle();
  // The demo course's second item is hidden.
  QStringList values;
  for (QWidget* row : workspace->findChildren<QWidget*>(QStringLiteral("course-grade-row"))) {
    if (!row->isHidden()) values.append(row->findChild<TranslatedText*>(QStringLiteral("course-grade-value"))->sourceText());
  }
  EXPECT_EQ(values, QStringList{QStringLiteral("92.00")});
  // Rebuilds and view changes keep the report.
  workspace->setInputs(inputsFor(fixtureCourseSections(), &habits));
  workspace->chooseCourseView(CourseView::files);
  workspace->chooseCourseView(CourseView::grades);
  settle();
  EXPECT_EQ(workspace->gradeLoadCount(), 1);
  EXPECT_EQ(platform.requestCount(QStringLiteral("gradereport_user_get_grade_items")), before + 1);
  // The tap stored the view.
  ASSERT_TRUE(waitUntil([&] { return habits.habitText(viewKey) == QStringLiteral("grades"); }));
}

TEST_F(CourseWorkspaceHabitTest, LateHabitsMoveTheViewOnlyBeforeATap) {
  storeView(QStringLiteral("announcements"));
  for (const bool tappedFirst : {false, true}) {
    SCOPED_TRACE(tappedFirst ? "tapped first" : "untouched");
    AccountHabitStore habits(records, preferences);
    CourseWorkspace* workspace = open(inputsFor(fixtureCourseSections(), &habits));
    EXPECT_EQ(workspace->view(), CourseView::sections);
    EXPECT_FALSE(workspace->isViewSettled());
    if (tappedFirst) tap(workspace, QStringLiteral("course-view-tab-files"));
    runTask(habits.bindHabitOwner(testing::kDemoUser));
    settle();
    EXPECT_EQ(workspace->view(), tappedFirst ? CourseView::files : CourseView::announcements);
    EXPECT_TRUE(workspace->isViewSettled());
    navigator->pop();
    settle();
  }
  // Any name but the five opens sections.
  for (const char* name : {"sections", "grades", "Grades", "nextYear", ""}) {
    const CourseView expected = QLatin1String(name) == QLatin1String("grades") ? CourseView::grades : CourseView::sections;
    EXPECT_EQ(courseViewNamed(QString::fromLatin1(name)), expected) << name;
  }
}

TEST_F(CourseWorkspaceTest, GradeReportFailureOffersARetry) {
  platform.faults().add(QStringLiteral("gradereport_user_get_grade_items"),
                        CoursePlatformFault::of(CoursePlatformFault::Kind::nonJson), 5);
  CourseWorkspace* workspace = open(inputsFor(fixtureCourseSections()));
  workspace->chooseCourseView(CourseView::grades);
  ASSERT_TRUE(waitUntil([&] { return workspace->gradeState() == CourseWorkspace::GradeState::failed; },
                        std::chrono::seconds(20)));
  settle();
  auto* retry = workspace->findChild<QAbstractButton*>(QStringLiteral("course-grades-retry"));
  ASSERT_TRUE(retry);
  while (platform.faults().pendingCount(QStringLiteral("gradereport_user_get_grade_items")) > 0) {
    platform.faults().take(QStringLiteral("gradereport_user_get_grade_items"));
  }
  // Every item hidden: the report says so.
  platform.setHandler(QStringLiteral("gradereport_user_get_grade_items"), [](const testing::campus::FormFieldList&) {
    testing::campus::CampusJson item = {{"id", 1}, {"itemname", "Hidden"}, {"gradeformatted", "1"}, {"gradeishidden", true}};
    testing::campus::CampusJson entry = {{"courseid", 101}, {"userid", 4021}, {"gradeitems", {item}}};
    return testing::campus::CampusJson{{"usergrades", {entry}}, {"warnings", testing::campus::CampusJson::array()}};
  });
  retry->click();
  ASSERT_TRUE(waitUntil([&] { return workspace->gradeState() == CourseWorkspace::GradeState::loaded; }));
  settle();
  EXPECT_EQ(shownCount(workspace, QStringLiteral("course-grades-empty")), 1);
  EXPECT_EQ(workspace->gradeLoadCount(), 2);
}

TEST_F(CourseWorkspaceTest, LoadingErrorAndEmptyRows) {
  CourseWorkspaceInputs inputs = inputsFor({});
  inputs.loading = true;
  CourseWorkspace* workspace = open(inputs);
  EXPECT_EQ(shownCount(workspace, QStringLiteral("course-workspace-loading")), 1);
  EXPECT_EQ(shownCount(workspace, QStringLiteral("course-workspace-empty")), 0);
  inputs.sections = fixtureCourseSections();
  workspace->setInputs(inputs);
  settle();
  // Loading with sections: the rows and the thin line.
  EXPECT_EQ(shownCount(workspace, QStringLiteral("course-workspace-loading")), 0);
  EXPECT_FALSE(shownModuleIds(workspace).isEmpty());
  inputs.loading = false;
  inputs.sections = {};
  inputs.errorText = QStringLiteral("课程内容加载失败，请稍后重试。");
  int refreshes = 0;
  inputs.onRefresh = [&refreshes]() -> QCoro::Task<void> {
    ++refreshes;
    co_return;
  };
  workspace->setInputs(inputs);
  settle();
  EXPECT_EQ(shownCount(workspace, QStringLiteral("course-workspace-empty")), 0);
  auto* error = workspace->findChild<QAbstractButton*>(QStringLiteral("course-workspace-error"));
  ASSERT_TRUE(error);
  error->click();
  EXPECT_EQ(refreshes, 1);
  inputs.errorText.reset();
  workspace->setInputs(inputs);
  settle();
  EXPECT_EQ(shownCount(workspace, QStringLiteral("course-workspace-empty")), 1);
}

TEST_F(CourseWorkspaceTest, LongCourseBuildsAScreenAtATime) {
  QList<MoodleModule> modules;
  for (int i = 0; i < 2000; ++i) {
    MoodleModule module = workspaceModule(5000 + i, QStringLiteral("resource"));
    if (i == 0) module.name = QString(10000, QLatin1Char('n'));
    modules.append(module);
  }
  CourseWorkspace* workspace = open(inputsFor({workspaceSection(1, 1, modules)}));
  const int built = int(shownModuleIds(workspace).size());
  EXPECT_GT(built, 0);
  EXPECT_LT(built, 200);
  // The 10,000-character name stays a few lines high.
  QWidget* first = workspace->list()->findChildren<QWidget*>(QStringLiteral("course-module-row")).value(0);
  ASSERT_TRUE(first);
  EXPECT_LT(first->sizeHint().height(), 120);
  // Scrolling to the end brings the rest in.
  QScrollBar* bar = workspace->list()->scrollArea()->verticalScrollBar();
  for (int i = 0; i < 400 && shownModuleIds(workspace).size() < 2000; ++i) {
    bar->setValue(bar->maximum());
    settle();
  }
  EXPECT_EQ(shownModuleIds(workspace).size(), 2000);
}

TEST_F(CourseWorkspaceTest, ModuleAddressesDropTheTokenAndRefuseOtherSchemes) {
  const QString base = QStringLiteral("https://lernio.zota.edu.cn");
  const struct {
    QString text;
    QString address;
  } addresses[] = {
      {QStringLiteral("/mod/url/view.php?id=5"), base + QStringLiteral("/mod/url/view.php?id=5")},
      {QStringLiteral("mod/url/view.php?id=5"), base + QStringLiteral("/mod/url/view.php?id=5")},
      {base + QStringLiteral("/mod/url/view.php?id=5&token=abc"), base + QStringLiteral("/mod/url/view.php?id=5")},
      {QStringLiteral("https://elsewhere.example/page?token=abc&x=1"), QStringLiteral("https://elsewhere.example/page?x=1")},
      {base + QStringLiteral("/webservice/pluginfile.php/12/mod_resource/content/1/a.pdf?token=t&forcedownload=1"),
       base + QStringLiteral("/pluginfile.php/12/mod_resource/content/1/a.pdf?forcedownload=1")},
      {QStringLiteral("javascript:alert(1)"), QString()},
      {QStringLiteral("file:///etc/passwd"), QString()},
      {QStringLiteral("   "), QString()},
  };
  for (const auto& c : addresses) EXPECT_EQ(coursePageAddress(base + QLatin1Char('/'), c.text), c.address) << c.text.toStdString();

  MoodleModule resource = workspaceModule(7, QStringLiteral("resource"));
  EXPECT_EQ(resourceFileUrl(base, resource), QStringLiteral("/mod/resource/view.php?id=7"));
  resource.contents = {MoodleModuleFile{}, MoodleModuleFile{}};
  resource.contents[1].fileUrl = QStringLiteral("/webservice/pluginfile.php/12/mod_resource/content/1/a.pdf?token=t");
  EXPECT_EQ(resourceFileUrl(base + QLatin1Char('/'), resource),
            base + QStringLiteral("/pluginfile.php/12/mod_resource/content/1/a.pdf"));
  EXPECT_EQ(absoluteCourseUrl(base + QLatin1Char('/'), QStringLiteral("/x")), base + QStringLiteral("/x"));
  EXPECT_EQ(moduleUrl(workspaceModule(9, QStringLiteral("quiz"))), QStringLiteral("/mod/quiz/view.php?id=9"));
}

QCoro::Task<void> noteOpenedModule(QList<qint64>* opened, qint64 id) {
  opened->append(id);
  co_return;
}

// Tabs, section tiles and module rows answer the pointer and, once focused, Space and Return.
TEST_F(CourseWorkspaceTest, TabsTilesAndRowsTakeClicksAndKeys) {
  QList<qint64> opened;
  CourseWorkspaceInputs inputs = inputsFor(fixtureCourseSections());
  inputs.onOpenModule = [&opened](MoodleModule module) { return noteOpenedModule(&opened, module.id); };
  CourseWorkspace* workspace = open(std::move(inputs));
  tap(workspace, QStringLiteral("course-view-tab-assignments"));
  settle();
  EXPECT_EQ(workspace->view(), CourseView::assignments);
  const auto shown = [&](const QString& key) -> TapSurface* {
    for (TapSurface* candidate : workspace->findChildren<TapSurface*>(key)) {
      if (!candidate->isHidden()) return candidate;
    }
    return nullptr;
  };
  TapSurface* files = shown(QStringLiteral("course-view-tab-files"));
  ASSERT_NE(files, nullptr);
  files->setFocus();
  QTest::keyClick(files, Qt::Key_Space);
  settle();
  EXPECT_EQ(workspace->view(), CourseView::files);
  tap(workspace, QStringLiteral("course-view-tab-sections"));
  settle();
  tap(workspace, QStringLiteral("course-section-tile-5"));
  settle();
  EXPECT_EQ(workspace->selectedSectionId(), 5);
  tap(workspace, QStringLiteral("course-module-row"));
  TapSurface* row = shown(QStringLiteral("course-module-row"));
  ASSERT_NE(row, nullptr);
  row->setFocus();
  QTest::keyClick(row, Qt::Key_Return);
  EXPECT_EQ(opened.size(), 2);
}

TEST_F(CourseWorkspaceTest, ActivitiesOpenTheirDetailAndHiddenModulesNothing) {
  QList<LernioActivityItem> opened;
  CourseModuleOpenContext context;
  context.navigator = navigator.get();
  context.controller = controller.get();
  context.openActivity = [&opened](Navigator*, LernioActivityItem item) { opened.append(item); };
  const QList<MoodleSection> sections = fixtureCourseSections();
  MoodleModule assignment = sections[0].modules[0];
  assignment.instance = 0;
  openCourseModule(context, course, assignment, sections);
  openCourseModule(context, course, sections[0].modules[1], sections);             // forum
  openCourseModule(context, course, sections[0].modules[8], sections);             // hidden module
  openCourseModule(context, course, sections[1].modules[0], sections);             // in a hidden section
  MoodleModule script = workspaceModule(40, QStringLiteral("url"));
  script.url = QStringLiteral("javascript:alert(1)");
  const int depth = int(navigator->routes().size());
  openCourseModule(context, course, script, sections);
  EXPECT_EQ(int(navigator->routes().size()), depth);
  ASSERT_EQ(opened.size(), 2);
  EXPECT_EQ(opened[0].id, -10);
  EXPECT_EQ(opened[0].instance, 10);
  EXPECT_EQ(opened[0].typeText, QStringLiteral("作业截止"));
  EXPECT_EQ(opened[1].moduleName, QStringLiteral("forum"));
}

}  // namespace
}  // namespace zota

namespace zota {
namespace {

// Each view of the demo course (wide with the side list, narrow, loading, error, empty, grades), light and
// dark, 1280 and 600 px, Chinese and English, into the build folder's "screenshots".
TEST_F(CourseWorkspaceTest, Screenshots) {
  const QList<MoodleSection> demo = runTask(controller->fetchCourseContents(101));
  const QString shots = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
  QDir().mkpath(shots);
  for (const bool english : {false, true}) {
    AppTextScope::instance()->setApplicationAppText(english ? AppText(AppLocale{QStringLiteral("en"), {}, QStringLiteral("US")})
                                                            : AppText::chinese());
    for (const bool dark : {false, true}) {
      applyApplicationTheme(dark ? darkThemeData() : lightThemeData());
      for (const int width : {1280, 600}) {
        navigator->resize(width, 760);
        const QString tail = QStringLiteral("-%1-%2-%3").arg(width).arg(dark ? "dark" : "light").arg(english ? "en" : "zh");
        const struct {
          const char* name;
          bool loading;
          bool withSections;
          std::optional<QString> error;
          CourseView view;
        } states[] = {
            {"sections", false, true, std::nullopt, CourseView::sections},
            {"assignments", false, true, std::nullopt, CourseView::assignments},
            {"grades", false, true, std::nullopt, CourseView::grades},
            {"loading", true, false, std::nullopt, CourseView::sections},
            {"refreshing", true, true, std::nullopt, CourseView::sections},
            {"error", false, false, QStringLiteral("课程内容加载失败，请稍后重试。"), CourseView::sections},
            {"empty", false, false, std::nullopt, CourseView::files},
        };
        for (const auto& s : states) {
          CourseWorkspaceInputs inputs = inputsFor(s.withSections ? demo : QList<MoodleSection>{});
          inputs.loading = s.loading;
          inputs.errorText = s.error;
          inputs.showHeader = true;
          CourseWorkspace* workspace = open(inputs);
          workspace->chooseCourseView(s.view);
          if (s.view == CourseView::grades) {
            ASSERT_TRUE(waitUntil([&] { return workspace->gradeState() == CourseWorkspace::GradeState::loaded; }));
          }
          settle();
          EXPECT_TRUE(navigator->grab().save(
              QDir(shots).filePath(QStringLiteral("course-workspace-") + QLatin1String(s.name) + tail + QStringLiteral(".png"))));
          navigator->pop();
          settle();
        }
      }
    }
  }
  applyApplicationTheme(lightThemeData());
  AppTextScope::instance()->setApplicationAppText(AppText::chinese());
}

}  // namespace
}  // namespace zota

namespace zota {
namespace {

// The route page of a course: loads at once, reloads from its app bar, opens the batch page.
TEST_F(CourseWorkspaceTest, DetailPageLoadsReloadsAndOpensTheBatchPage) {
  navigator->pushPage(new QWidget, QStringLiteral("base"));
  const int before = platform.requestCount(QStringLiteral("core_course_get_contents"));
  CourseDetailPage::Options options;
  options.controller = controller.get();
  options.course = course;
  auto* page = new CourseDetailPage(std::move(options));
  navigator->pushPage(page);
  ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
  settle();
  EXPECT_EQ(platform.requestCount(QStringLiteral("core_course_get_contents")), before + 1);
  EXPECT_FALSE(page->workspace()->inputs().sections.isEmpty());
  EXPECT_FALSE(page->workspace()->inputs().showHeader);
  EXPECT_FALSE(shownModuleIds(page->workspace()).isEmpty());
  page->findChild<QAbstractButton*>(QStringLiteral("course-detail-refresh"))->click();
  ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
  EXPECT_EQ(platform.requestCount(QStringLiteral("core_course_get_contents")), before + 2);
  page->findChild<QAbstractButton*>(QStringLiteral("course-detail-batch-download"))->click();
  settle();
  EXPECT_TRUE(qobject_cast<CourseBatchDownloadPage*>(navigator->routes().last()->content()));
}

}  // namespace
}  // namespace zota
