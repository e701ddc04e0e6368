// Which page opens when the user taps a course module, with the page's inputs: the one decision the
// course workspace and the batch download view share. The Lernio screens turn a route into a page.
//
// Nothing opens for a module that is not visible to the user, or that a hidden section holds (a section is
// hidden unless it is visible and visible to the user). Otherwise the module type decides, first match
// wins: "label" opens the course page at the module's section; "page" and types containing "folder" open
// their own views; types without "assign", "forum" or "mediasite" open the module's page in the course
// platform's web view ("resource" types as a file); assignments, forums and Mediasite open the activity
// detail page for an item built from the module.
#pragma once

#include "app/lernio/client/moodle_course_records.h"

#include <QList>
#include <QString>

namespace zota {

struct CourseModuleRoute {
  enum class Kind { none, webPage, pageModule, folderModule, activityDetail };
  Kind kind = Kind::none;
  // webPage: the page title, the path below the site (or the module's own URL) and whether it is a file.
  QString title;
  QString path;
  bool resource = false;
  // activityDetail: the timeline item the detail page shows.
  LernioActivityItem item;
};

CourseModuleRoute courseModuleRoute(const MoodleCourse& course, const MoodleModule& module,
                                    const QList<MoodleSection>& sections);

// The timeline item of an assignment, forum or Mediasite module: its id is the negated module id, so it
// never equals a course-module id; the due time is the last of the module's dates (Moodle lists the
// opening date before the due date).
LernioActivityItem moduleActivityItem(const MoodleCourse& course, const MoodleModule& module);

// The site's announcements forum: course module 78 of the site course 1.
LernioActivityItem siteNewsForumItem(const QString& baseUrl);

}  // namespace zota
