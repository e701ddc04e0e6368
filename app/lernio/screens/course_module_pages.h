// The pages a tapped course module opens: the route decision (courseModuleRoute) turned into a pushed
// page on the given navigator, and the address rules those pages use. Every address handed to a page is
// absolute, of the web (http or https), and carries no web-service token; anything else opens nothing.
// Pages of the course platform's own origin are signed in with its web session; the web view holds that
// session's cookies for the platform's host only, so a module address on another host gets none. UI thread.
#pragma once

#include "app/documents/download_services.h"
#include "app/lernio/client/moodle_course_records.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

namespace zota {

class Navigator;
class SchoolSessionController;

// The module's url, trimmed, when not empty; else "/mod/<modname>/view.php?id=<id>".
QString moduleUrl(const MoodleModule& module);
// The trimmed text; empty stays empty; "http://" and "https://" texts as they are; a "/" path after the
// base, any other after the base and "/" (a base's trailing slashes never double).
QString absoluteCourseUrl(const QString& base, const QString& text);
// The cookie-session address of a resource's file: its first content with a file URL, made absolute,
// "/webservice/pluginfile.php" read as "/pluginfile.php", the token parameter removed; else moduleUrl.
QString resourceFileUrl(const QString& base, const MoodleModule& module);
// The cookie form of a course file link: made absolute, "/webservice/pluginfile.php" read as
// "/pluginfile.php", every parameter but "token" kept in order (no query when none is left); a text that
// does not parse stays as it is; empty stays empty.
QString pluginFileDownloadUrl(const QString& base, const QString& url);
// The address a page is handed: absolute, token parameter removed; empty when it is not http(s).
QString coursePageAddress(const QString& base, const QString& text);

struct CourseModuleOpenContext {
  Navigator* navigator = nullptr;
  QPointer<SchoolSessionController> controller;
  DownloadServices downloads;
  // The activity detail page's opener (assignments, forums, Mediasite).
  std::function<void(Navigator*, LernioActivityItem)> openActivity;
};

// Pushes the module's page, without a route name; nothing for a module that opens nothing.
void openCourseModule(const CourseModuleOpenContext& context, const MoodleCourse& course, const MoodleModule& module,
                      const QList<MoodleSection>& sections);

}  // namespace zota
