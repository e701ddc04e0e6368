// The session reads of one course module that the assistant's module tools share with the action
// preparation: the module as a timeline item, its activity detail, its open quiz attempt, its access record
// and its manual completion. Each runs through the session runner and raises MoodleApiException (not
// retryable) with the texts below when nobody is signed in. UI thread only.
#pragma once

#include "app/accounts/session/school_session_controller.h"
#include "app/lernio/activities/activity_access.h"
#include "app/lernio/activities/activity_detail.h"
#include "app/lernio/activities/quiz_attempt.h"

#include <QCoroTask>
#include <QString>

namespace zota {

// The referenced module as a timeline item (id = the module id, its type as module name and activity
// type, due time = its first positive date named "due", "close" or "end"); resolveModuleReference's errors.
QCoro::Task<LernioActivityItem> moduleAsActivityItem(SchoolSessionController& session, QString reference);
// "请先登录后查看详情。" when signed out.
QCoro::Task<LernioActivityDetail> readActivityDetail(SchoolSessionController& session, LernioActivityItem item);
// "请先登录后读取测验。" when signed out.
QCoro::Task<QuizAttemptSnapshot> readQuizAttemptForItem(SchoolSessionController& session, LernioActivityItem item);
// "请先登录后检查活动权限。" when signed out.
QCoro::Task<ActivityAccessCheck> readActivityAccess(SchoolSessionController& session, qint64 courseId, qint64 instanceId,
                                                    QString type);
QCoro::Task<ActivityAccessCheck> readModuleActivityAccess(SchoolSessionController& session, QString reference);
// Whether the referenced module is complete now, and its name; "该课程模块不支持手动完成状态。" unless the student
// marks it by hand.
struct ManualCompletionRead {
  bool completed = false;
  QString moduleName;
};
QCoro::Task<ManualCompletionRead> readManualCompletion(SchoolSessionController& session, QString reference);

// A course module's body text (page, feedback questionnaire, lesson pages or one lesson page).
QCoro::Task<QString> readModuleBodyTextFor(SchoolSessionController& session, qint64 courseId, qint64 instanceId,
                                           QString type, qint64 pageId = 0);
// One page of a forum's discussions.
QCoro::Task<QList<MoodleForumDiscussion>> readForumDiscussionPage(SchoolSessionController& session, qint64 forumId,
                                                                  qint64 page);
// The bytes of a course file through the platform's own fetch: a link off the platform's origin is refused
// before anything is sent, and the token is never taken from the link.
QCoro::Task<QByteArray> downloadCourseFile(SchoolSessionController& session, QString fileUrl);

}  // namespace zota
