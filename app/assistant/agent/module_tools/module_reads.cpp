#include "app/assistant/agent/module_tools/module_reads.h"

#include "app/accounts/session/lernio_session_runner.h"
#include "app/lernio/client/moodle_api_exception.h"
#include "app/lernio/course_data/course_data_reads.h"

namespace zota {

namespace {

void requireLogin(SchoolSessionController& session, const char16_t* text) {
  if (!session.loginResult()) throw MoodleApiException(QString::fromUtf16(text));
}

}  // namespace

QCoro::Task<LernioActivityItem> moduleAsActivityItem(SchoolSessionController& session, QString reference) {
  QCoro::Task<std::pair<MoodleCourse, MoodleModule>> resolving = session.resolveModuleReference(reference);
  const auto [course, module] = co_await std::move(resolving);
  LernioActivityItem item;
  item.id = module.id;
  item.name = module.name;
  item.moduleName = module.modName;
  item.activityKind = module.modName;
  item.actionUrl = module.url;
  item.courseId = course.id;
  item.courseName = course.fullName;
  item.instance = module.instance;
  for (const MoodleModuleDate& date : module.dates) {
    const QString text = (date.label + u' ' + date.dataId).toLower();
    if (date.timestamp > 0 && (text.contains(u"due") || text.contains(u"close") || text.contains(u"end"))) {
      item.dueAt = Instant(std::chrono::seconds(date.timestamp));
      break;
    }
  }
  co_return item;
}

QCoro::Task<LernioActivityDetail> readActivityDetail(SchoolSessionController& session, LernioActivityItem item) {
  requireLogin(session, u"请先登录后查看详情。");
  QCoro::Task<LernioActivityDetail> loading = loadActivityDetailFor(session, std::move(item));
  LernioActivityDetail detail = co_await std::move(loading);
  co_return detail;
}

QCoro::Task<QuizAttemptSnapshot> readQuizAttemptForItem(SchoolSessionController& session, LernioActivityItem item) {
  requireLogin(session, u"请先登录后读取测验。");
  QCoro::Task<QuizAttemptSnapshot> reading = readQuizAttemptFor(session, std::move(item));
  QuizAttemptSnapshot snapshot = co_await std::move(reading);
  co_return snapshot;
}

QCoro::Task<ActivityAccessCheck> readActivityAccess(SchoolSessionController& session, qint64 courseId, qint64 instanceId,
                                                    QString type) {
  requireLogin(session, u"请先登录后检查活动权限。");
  MoodleClient* client = &session.moodleClient();
  QCoro::Task<ActivityAccessCheck> checking =
      runLernioCall(session, [client, courseId, instanceId, type](MoodleLoginRecord record) {
        return checkActivityAccess(*client, courseId, instanceId, type, record->token);
      });
  ActivityAccessCheck access = co_await std::move(checking);
  co_return access;
}

QCoro::Task<ActivityAccessCheck> readModuleActivityAccess(SchoolSessionController& session, QString reference) {
  QCoro::Task<std::pair<MoodleCourse, MoodleModule>> resolving = session.resolveModuleReference(reference);
  const auto [course, module] = co_await std::move(resolving);
  QCoro::Task<ActivityAccessCheck> reading =
      readActivityAccess(session, course.id, module.instance, module.modName.trimmed().toLower());
  ActivityAccessCheck access = co_await std::move(reading);
  co_return access;
}

QCoro::Task<ManualCompletionRead> readManualCompletion(SchoolSessionController& session, QString reference) {
  QCoro::Task<std::pair<MoodleCourse, MoodleModule>> resolving = session.resolveModuleReference(reference);
  const auto [course, module] = co_await std::move(resolving);
  const bool manual = module.completion == 1 && module.completionData && !module.completionData->isAutomatic &&
                      module.completionData->isTrackedUser;
  if (!manual) throw MoodleApiException(QStringLiteral("该课程模块不支持手动完成状态。"));
  co_return ManualCompletionRead{module.completionData->state > 0, module.name};
}

QCoro::Task<QString> readModuleBodyTextFor(SchoolSessionController& session, qint64 courseId, qint64 instanceId,
                                           QString type, qint64 pageId) {
  requireLogin(session, u"请先登录后查看课程内容。");
  MoodleClient* client = &session.moodleClient();
  QCoro::Task<QString> reading = runLernioCall(session, [=](MoodleLoginRecord record) {
    return readModuleBodyText(*client, record, courseId, instanceId, type, pageId);
  });
  QString text = co_await std::move(reading);
  co_return text;
}

QCoro::Task<QList<MoodleForumDiscussion>> readForumDiscussionPage(SchoolSessionController& session, qint64 forumId,
                                                                  qint64 page) {
  requireLogin(session, u"请先登录后查看讨论内容。");
  MoodleClient* client = &session.moodleClient();
  QCoro::Task<QList<MoodleForumDiscussion>> reading = runLernioCall(session, [=](MoodleLoginRecord record) {
    return readForumDiscussionsPage(*client, record, forumId, page);
  });
  QList<MoodleForumDiscussion> discussions = co_await std::move(reading);
  co_return discussions;
}

QCoro::Task<QByteArray> downloadCourseFile(SchoolSessionController& session, QString fileUrl) {
  requireLogin(session, u"请先登录后下载课件。");
  MoodleClient* client = &session.moodleClient();
  QCoro::Task<QByteArray> reading = runLernioCall(session, [=](MoodleLoginRecord record) {
    return readCourseFileBytes(*client, record, fileUrl);
  });
  QByteArray bytes = co_await std::move(reading);
  co_return bytes;
}

}  // namespace zota
