// Course-platform reads beyond the dashboard and course contents: the user's profile with its picture,
// a course's teachers and the user's grade items, the plain text of page, feedback and lesson modules,
// forum posts and discussion pages, the bytes of a course file, the file manifest of a course with its
// page contents, and the HTML of one page module.
//
// The controller operations run their bodies through runLernioCall (idempotent); the bodies that take the
// client and the login record are for callers that run the session runner themselves. Every failure is a
// MoodleApiException; none of the texts here is retryable. File bytes are fetched with the web-service
// token under "/webservice/pluginfile.php": such URLs carry the token and are never logged.
#pragma once

#include "app/accounts/session/school_session_controller.h"
#include "app/lernio/activities/activity_detail.h"
#include "app/lernio/client/lernio_tool_readers.h"
#include "app/lernio/client/moodle_client.h"
#include "app/lernio/course_data/course_files.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace zota {

struct LernioProfile {
  QString displayName;
  std::optional<QByteArray> picture;
};

struct MoodleForumPost {
  QString subject;
  QString messageText;
  QString author;
  qint64 time = 0;  // seconds
  bool privateReply = false;

  friend bool operator==(const MoodleForumPost&, const MoodleForumPost&) = default;
};

inline constexpr qint64 kProfilePictureLimit = 786432;
inline constexpr qint64 kCourseFileBytesLimit = 64 * 1024 * 1024;
inline constexpr qint64 kPageContentLimit = 1024 * 1024;
inline constexpr qint64 kPageContentsTotalLimit = 4 * 1024 * 1024;

// Bodies for the session runner.
QCoro::Task<LernioProfile> readLernioProfile(MoodleClient& client, MoodleLoginRecord record);
QCoro::Task<QString> readModuleBodyText(MoodleClient& client, MoodleLoginRecord record, qint64 courseId,
                                        qint64 instanceId, QString moduleName, qint64 lessonPageId = 0);
QCoro::Task<QList<MoodleForumDiscussion>> readForumDiscussionsPage(MoodleClient& client, MoodleLoginRecord record,
                                                                   qint64 forumId, qint64 page);
QCoro::Task<QByteArray> readCourseFileBytes(MoodleClient& client, MoodleLoginRecord record, QString fileUrl);
// The course's teacher names (its contacts, without repeats); `exchangeLimit` bounds the one request.
QCoro::Task<QStringList> readCourseTeachers(MoodleClient& client, MoodleLoginRecord record, qint64 courseId,
                                            std::optional<std::chrono::milliseconds> exchangeLimit = std::nullopt);

// Page instance id → HTML of the course's page modules among `pageIds`.
QCoro::Task<QMap<qint64, QString>> readCoursePageContents(MoodleClient& client, QList<qint64> pageIds,
                                                          qint64 courseId, QString token);
MoodleForumPost parseForumPost(const Json& object);

// Controller operations.
QCoro::Task<QStringList> fetchCourseTeachers(SchoolSessionController& controller, qint64 courseId);
QCoro::Task<QList<LernioGradeReportItem>> fetchCourseGradeItems(SchoolSessionController& controller, qint64 courseId);
QCoro::Task<QList<MoodleForumPost>> fetchForumDiscussionPosts(SchoolSessionController& controller, qint64 discussionId);
// The course's downloadable files, at most `limit` of them (none: all, for checking one link).
QCoro::Task<CourseFileSelection> fetchCourseFiles(SchoolSessionController& controller, qint64 courseId,
                                                  std::optional<int> limit = kCourseFileLimit);
// The page module named by its course-module id and instance id.
QCoro::Task<QString> fetchPageModuleContent(SchoolSessionController& controller, qint64 courseId, qint64 moduleId,
                                            qint64 instanceId);

}  // namespace zota
