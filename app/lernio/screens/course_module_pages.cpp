#include "app/lernio/screens/course_module_pages.h"

#include "app/accounts/session/school_session_controller.h"
#include "app/documents/downloads.h"
#include "app/lernio/client/course_module_route.h"
#include "app/lernio/client/moodle_client.h"
#include "app/lernio/screens/folder_module_view.h"
#include "app/lernio/screens/page_module_view.h"
#include "app/lernio/screens/timeline_detail_page.h"
#include "app/schoolweb/screens/lernio_web_page.h"
#include "app/ui/navigation/navigator.h"

#include <QUrl>

namespace zota {

namespace {

QString siteBaseOf(const SchoolSessionController& controller) {
  QString base = controller.moodleClient().baseUrl();
  while (base.endsWith(u'/')) base.chop(1);
  return base;
}

void pushCoursePage(const CourseModuleOpenContext& context, QString title, QString path, bool isResource,
                    QString explicitUrl) {
  LernioWebPage::Options options;
  options.session = context.controller;
  options.title = std::move(title);
  options.path = std::move(path);
  options.isResource = isResource;
  options.explicitUrl = std::move(explicitUrl);
  options.services = context.downloads;
  context.navigator->pushPage(new LernioWebPage(std::move(options)));
}

}  // namespace

QString moduleUrl(const MoodleModule& module) {
  const QString trimmed = module.url.trimmed();
  if (!trimmed.isEmpty()) return trimmed;
  return QStringLiteral("/mod/") + module.modName + QStringLiteral("/view.php?id=") + QString::number(module.id);
}

QString absoluteCourseUrl(const QString& base, const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return QString();
  if (trimmed.startsWith(u"http://") || trimmed.startsWith(u"https://")) return trimmed;
  QString root = base;
  while (root.endsWith(u'/')) root.chop(1);
  return trimmed.startsWith(u'/') ? root + trimmed : root + QLatin1Char('/') + trimmed;
}

QString pluginFileDownloadUrl(const QString& base, const QString& url) {
  const QString absolute = absoluteCourseUrl(base, url);
  if (absolute.isEmpty() || !QUrl(absolute, QUrl::StrictMode).isValid()) return absolute;
  return folderModuleFileUrl(base, absolute);
}

QString resourceFileUrl(const QString& base, const MoodleModule& module) {
  for (const MoodleModuleFile& content : module.contents) {
    const QString address = pluginFileDownloadUrl(base, content.fileUrl);
    if (!address.isEmpty()) return address;
  }
  return moduleUrl(module);
}

QString coursePageAddress(const QString& base, const QString& text) {
  // "javascript:", "file:" and the like never reach a page, not even as a site path.
  const QString given = QUrl(text.trimmed()).scheme().toLower();
  if (!given.isEmpty() && given != u"https" && given != u"http") return QString();
  const QString absolute = absoluteCourseUrl(base, text);
  const QUrl url(absolute, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != u"https" && scheme != u"http") || url.host().isEmpty()) return QString();
  return folderModuleFileUrl(base, absolute);
}

void openCourseModule(const CourseModuleOpenContext& context, const MoodleCourse& course, const MoodleModule& module,
                      const QList<MoodleSection>& sections) {
  if (!context.navigator || !context.controller) return;
  const CourseModuleRoute route = courseModuleRoute(course, module, sections);
  const QString base = siteBaseOf(*context.controller);
  switch (route.kind) {
    case CourseModuleRoute::Kind::none: return;
    case CourseModuleRoute::Kind::webPage: {
      const QString path = coursePageAddress(base, route.path);
      if (path.isEmpty()) return;
      QString fileUrl;
      if (route.resource) {
        fileUrl = coursePageAddress(base, resourceFileUrl(base, module));
        if (fileUrl.isEmpty()) return;
      }
      pushCoursePage(context, route.title, path, route.resource, fileUrl);
      return;
    }
    case CourseModuleRoute::Kind::folderModule: {
      FolderModuleView::Options options;
      options.controller = context.controller;
      options.course = course;
      options.module = module;
      options.downloads = context.downloads;
      context.navigator->pushPage(new FolderModuleView(std::move(options)));
      return;
    }
    case CourseModuleRoute::Kind::pageModule: {
      if (coursePageAddress(base, pageModuleUrl(module)).isEmpty()) return;
      PageModuleView::Options options;
      options.controller = context.controller;
      options.course = course;
      options.module = module;
      options.downloads = context.downloads;
      context.navigator->pushPage(new PageModuleView(std::move(options)));
      return;
    }
    case CourseModuleRoute::Kind::activityDetail:
      if (context.openActivity) {
        context.openActivity(context.navigator, route.item);
      } else {
        openLernioActivity(context.navigator, *context.controller, route.item, {}, nullptr, context.downloads.fileSelector);
      }
      return;
  }
}

}  // namespace zota
