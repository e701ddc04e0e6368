/*
 * Decides what opens for a course module and builds the activity items that detail pages show.
 * courseModuleRoute checks visibility first and then picks a page kind by module type; its last
 * branch calls moduleActivityItem, and both get the module's address from modulePath.
 * siteNewsForumItem fills the same item type from fixed values. The functions keep no state and
 * work from their arguments alone.
 */
#include "app/lernio/client/course_module_route.h"

namespace zota {

namespace {

bool isSectionHidden(const MoodleSection& section) { return !section.visible || !section.userVisible; }

QString modulePath(const MoodleModule& module) {
  // Trimming serves the blank test only; a usable URL is returned with its spaces.
  if (!module.url.trimmed().isEmpty()) return module.url;
  return QStringLiteral("/mod/") + module.modName + QStringLiteral("/view.php?id=") + QString::number(module.id);
}

}  // namespace

LernioActivityItem moduleActivityItem(const MoodleCourse& course, const MoodleModule& module) {
  LernioActivityItem item;
  item.id = -module.id;
  item.name = module.name;
  const QString type = module.modName.toLower();
  item.typeText = type.contains(QLatin1String("assign")) ? QStringLiteral("作业截止") : type;
  item.activityKind = module.modName;
  item.moduleName = module.modName;
  item.courseName = course.fullName;
  item.courseId = course.id;
  // An instance below 1 falls back to the module id: instance -4 of module 345 gives 345.
  item.instance = module.instance < 1 ? module.id : module.instance;
  item.actionUrl = modulePath(module);
  // The empty check must come first, as last() needs a non-empty list. A last timestamp of 0 or
  // less leaves the due time unset, even if an earlier date has one.
  if (!module.dates.isEmpty() && module.dates.last().timestamp > 0) {
    item.dueAt = Instant(std::chrono::seconds(module.dates.last().timestamp));
  }
  return item;
}

LernioActivityItem siteNewsForumItem(const QString& baseUrl) {
  LernioActivityItem item;
  item.id = -78;
  item.name = QStringLiteral("站点公告");
  item.typeText = QStringLiteral("论坛");
  item.activityKind = QStringLiteral("forum");
  item.moduleName = QStringLiteral("forum");
  item.description = QStringLiteral("站点新闻与公告");
  item.courseName = QStringLiteral("ZOTA Lernio");
  item.courseId = 1;
  item.instance = 78;
  // Joined without a separator, so baseUrl should not end in a slash.
  item.actionUrl = baseUrl + QStringLiteral("/mod/forum/view.php?id=78");
  return item;
}

CourseModuleRoute courseModuleRoute(const MoodleCourse& course, const MoodleModule& module,
                                    const QList<MoodleSection>& sections) {
  CourseModuleRoute route;
  if (!module.visible || !module.userVisible) return route;
  const MoodleSection* holder = nullptr;
  // The loop runs on after the first holder, because a later hidden section that lists the module
  // still blocks it. The holder only supplies the section anchor for labels.
  for (const MoodleSection& section : sections) {
    if (!section.holdsModule(module.id)) continue;
    if (isSectionHidden(section)) return route;
    if (!holder) holder = &section;
  }

  const QString type = module.modName.toLower();
  // "label" and "page" are matched with exact case, the other types on the lower-case copy, so
  // "Label" ends up as an ordinary web page.
  if (module.modName == u"label") {
    route.kind = CourseModuleRoute::Kind::webPage;
    route.title = module.name;
    route.path = QStringLiteral("/course/view.php?id=") + QString::number(course.id);
    if (holder) route.path += QStringLiteral("#section-") + QString::number(holder->section);
  } else if (module.modName == u"page") {
    route.kind = CourseModuleRoute::Kind::pageModule;
  } else if (type.contains(QLatin1String("folder"))) {
    route.kind = CourseModuleRoute::Kind::folderModule;
  } else if (!type.contains(QLatin1String("assign")) && !type.contains(QLatin1String("forum")) &&
             !type.contains(QLatin1String("mediasite"))) {
    route.kind = CourseModuleRoute::Kind::webPage;
    route.title = module.name;
    route.path = modulePath(module);
    route.resource = type.contains(QLatin1String("resource"));
  } else {
    route.kind = CourseModuleRoute::Kind::activityDetail;
    route.item = moduleActivityItem(course, module);
  }
  return route;
}

}  // namespace zota
