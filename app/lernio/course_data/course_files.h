// The files of a course's pages and modules: the outline of a page module's HTML (its plain text, section
// labels and links), the cookie-session download URL of a course file link, and a course's file manifest.
//
// Course files are fetched with the web session's cookies, never with the web-service token: a link under
// "/webservice/pluginfile.php/" becomes the same file under "/pluginfile.php/" with only
// "forcedownload=1" as its query. Links to other sites or with user info never count as course files.
#pragma once

#include "app/lernio/client/moodle_course_records.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>

namespace zota {

struct PageOutlineLink {
  QString url;
  QString text;
  QString label;  // the section path, " / " between its parts; empty when none
  bool isFile = false;

  friend bool operator==(const PageOutlineLink&, const PageOutlineLink&) = default;
};

struct PageOutline {
  QString text;  // white space collapsed, trimmed
  QList<PageOutlineLink> links;
  bool simple = false;  // the page can be shown natively
};

struct CourseFileEntry {
  QString url;  // the cookie download URL, also the key
  QString sectionName;
  QString modulePath;
  QString fileName;  // already cleaned
  qint64 size = 0;
  QString title;

  friend bool operator==(const CourseFileEntry&, const CourseFileEntry&) = default;
};

struct CourseFileSelection {
  QList<CourseFileEntry> files;  // in first-seen order
  int failedPages = 0;           // page modules whose content could not be read
  int excludedLinks = 0;         // course-platform file links the web session cannot download
};

inline constexpr int kCourseFileLimit = 100;

// None for a blank link, a result that is not https on the page's web origin (or has user info), and any
// path outside the site's pluginfile area.
std::optional<QUrl> cookieDownloadUrl(const QString& link, const QString& pageUrl);
PageOutline extractPageOutline(const QString& html, const QString& siteBaseUrl);
// Raises MoodleApiException "课件超过单次 100 个文件上限，请使用单文件下载。" past `limit` files (none: no cap,
// for the single downloads that text sends the user to).
CourseFileSelection collectCourseFiles(const QString& siteBaseUrl, const QMap<qint64, QString>& pageContents,
                                       const QList<MoodleSection>& sections, int failedPages,
                                       std::optional<int> limit = kCourseFileLimit);
// A section the course shows: visible and visible to the user.
bool isShownSection(const MoodleSection& section);

}  // namespace zota
