/*
 * Tests the page choice for course modules, the visibility rules and the activity items built from
 * modules. The helpers module and section create records that are visible to the user unless a
 * test changes them, and each test passes these to courseModuleRoute or to an item builder and
 * compares the result. The records are built afresh in each test, so the order of the tests does
 * not matter.
 */
#include "app/lernio/client/course_module_route.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using RouteKind = CourseModuleRoute::Kind;

// The instance differs from the id by 1000, so a test can tell which of the two an item took:
// forum 11 must give 1011. The visible flag keeps its default, and the tests that expect a page
// rely on that being true.
MoodleModule module(qint64 id, const char* type, const char* url = "") {
  MoodleModule value;
  value.id = id;
  value.instance = id + 1000;
  value.name = QStringLiteral("Module ") + QString::number(id);
  value.modName = QString::fromUtf8(type);
  value.url = QString::fromUtf8(url);
  value.userVisible = true;
  return value;
}

MoodleSection section(qint64 number, QList<MoodleModule> modules, bool visible = true, bool userVisible = true) {
  MoodleSection value;
  value.section = number;
  value.modules = std::move(modules);
  value.visible = visible;
  value.userVisible = userVisible;
  return value;
}

TEST(CourseModuleRouteTest, PagesByModuleType) {
  MoodleCourse course;
  course.id = 101;
  course.fullName = QStringLiteral("Programming");
  // Modules 1 and 2 are listed in section 3. The other rows use modules that no section lists,
  // which must open all the same.
  const QList<MoodleSection> sections{section(3, {module(1, "label"), module(2, "resource")})};
  // The path is compared exactly, so the quiz row also shows that a URL keeps its surrounding
  // spaces, while a blank one is replaced by the path built from type and id.
  const struct {
    const char* name;
    MoodleModule module;
    RouteKind kind;
    const char* path;
    bool resource;
  } cases[] = {
      {"label in a section", module(1, "label"), RouteKind::webPage, "/course/view.php?id=101#section-3", false},
      {"label no section lists", module(9, "label"), RouteKind::webPage, "/course/view.php?id=101", false},
      {"Label is not a label", module(9, "Label", "https://x/l"), RouteKind::webPage, "https://x/l", false},
      {"page", module(5, "page"), RouteKind::pageModule, "", false},
      {"folder", module(6, "Folder"), RouteKind::folderModule, "", false},
      {"resource", module(2, "resource", "https://x/mod/resource/view.php?id=2"), RouteKind::webPage,
       "https://x/mod/resource/view.php?id=2", true},
      {"url with a blank link", module(7, "url", "  "), RouteKind::webPage, "/mod/url/view.php?id=7", false},
      {"quiz", module(8, "quiz", " https://x/q "), RouteKind::webPage, " https://x/q ", false},
      {"assignment", module(10, "assign"), RouteKind::activityDetail, "", false},
      {"forum", module(11, "forum"), RouteKind::activityDetail, "", false},
      {"mediasite", module(12, "MediaSite"), RouteKind::activityDetail, "", false},
  };
  for (const auto& c : cases) {
    const CourseModuleRoute route = courseModuleRoute(course, c.module, sections);
    EXPECT_EQ(route.kind, c.kind) << c.name;
    EXPECT_EQ(route.path, QString::fromUtf8(c.path)) << c.name;
    EXPECT_EQ(route.resource, c.resource) << c.name;
    // The title is compared for web pages only, since courseModuleRoute leaves it empty for the
    // other kinds.
    if (c.kind == RouteKind::webPage) EXPECT_EQ(route.title, c.module.name) << c.name;
  }
}

TEST(CourseModuleRouteTest, HiddenModulesOpenNothing) {
  MoodleCourse course;
  MoodleModule hidden = module(1, "page");
  hidden.userVisible = false;
  MoodleModule invisible = module(2, "page");
  invisible.visible = false;
  const MoodleModule listed = module(3, "page");
  // The visible section comes first on purpose: a scan that stopped at the first match would open
  // the module.
  const QList<MoodleSection> sections{section(1, {listed}), section(2, {listed}, true, false)};
  // With no sections passed, only the module's own flags can close the route.
  EXPECT_EQ(courseModuleRoute(course, hidden, {}).kind, RouteKind::none);
  EXPECT_EQ(courseModuleRoute(course, invisible, {}).kind, RouteKind::none);
  // Any hidden section that holds it hides it.
  EXPECT_EQ(courseModuleRoute(course, listed, sections).kind, RouteKind::none);
  EXPECT_EQ(courseModuleRoute(course, listed, {section(1, {listed}, false, true)}).kind, RouteKind::none);
  // The counterpart to the cases above: the same module opens once its one section is visible, so
  // the section flags caused those refusals.
  EXPECT_EQ(courseModuleRoute(course, listed, {section(1, {listed})}).kind, RouteKind::pageModule);
}

TEST(CourseModuleRouteTest, ActivityItemsOfModules) {
  MoodleCourse course;
  course.id = 101;
  course.fullName = QStringLiteral("Programming");
  // The capital letter checks that the type is matched without regard to case, while activityKind
  // and the built address keep the spelling "Assign".
  MoodleModule assignment = module(345, "Assign");
  assignment.instance = -4;
  // Two dates, so that a due time of 200 proves the last one is taken and not the first.
  assignment.dates = {{QStringLiteral("Opened:"), 100, {}}, {QStringLiteral("Due:"), 200, {}}};
  const LernioActivityItem item = courseModuleRoute(course, assignment, {}).item;
  EXPECT_EQ(item.id, -345);
  EXPECT_EQ(item.typeText, QStringLiteral("作业截止"));
  EXPECT_EQ(item.activityKind, QStringLiteral("Assign"));
  EXPECT_EQ(item.courseName, QStringLiteral("Programming"));
  EXPECT_EQ(item.courseId, 101);
  EXPECT_EQ(item.instance, 345);
  EXPECT_EQ(item.actionUrl, QStringLiteral("/mod/Assign/view.php?id=345"));
  EXPECT_EQ(item.dueAt, Instant(std::chrono::seconds(200)));

  MoodleModule forum = module(11, "Forum", "https://x/f");
  // A last timestamp of 0 counts as no date, so dueAt must stay empty and not become the epoch.
  forum.dates = {{QStringLiteral("Due:"), 0, {}}};
  const LernioActivityItem forumItem = moduleActivityItem(course, forum);
  EXPECT_EQ(forumItem.typeText, QStringLiteral("forum"));
  EXPECT_EQ(forumItem.instance, 1011);
  EXPECT_EQ(forumItem.actionUrl, QStringLiteral("https://x/f"));
  EXPECT_EQ(forumItem.dueAt, std::nullopt);

  const LernioActivityItem news = siteNewsForumItem(QStringLiteral("https://lernio.example.edu"));
  EXPECT_EQ(news.id, -78);
  EXPECT_EQ(news.actionUrl, QStringLiteral("https://lernio.example.edu/mod/forum/view.php?id=78"));
  EXPECT_EQ(news.courseId, 1);
}

}  // namespace
}  // namespace zota
