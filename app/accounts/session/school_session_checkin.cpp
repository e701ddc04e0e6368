// The session controller's check-in operations: every QVS call goes through the one client with the
// session's current credentials.
#include "app/accounts/session/school_session_controller.h"

namespace zota {

QCoro::Task<QvsPage<QvsCheckinProject>> SchoolSessionController::queryCheckinProjects(int page, bool force) {
  QvsCheckinClient* client = checkin_.get();
  return withCurrentCredentials([client, page, force](QString userId, QString password) {
    return client->fetchProjectsPage(std::move(userId), std::move(password), page, force);
  });
}

QCoro::Task<QvsPage<QvsCheckinRecord>> SchoolSessionController::queryCheckinRecords(QString projectId, int page,
                                                                                    bool force) {
  QvsCheckinClient* client = checkin_.get();
  return withCurrentCredentials([client, projectId, page, force](QString userId, QString password) {
    return client->fetchRecordsPage(std::move(userId), std::move(password), projectId, page, force);
  });
}

std::optional<QvsPage<QvsCheckinProject>> SchoolSessionController::cachedCheckinProjectsPage() const {
  const std::optional<SchoolSessionTicket> ticket = currentSchoolSession();
  if (!ticket || !isSchoolSessionCurrent(*ticket)) return std::nullopt;
  return checkin_->cachedProjectsPage(QStringLiteral("1"));
}

std::optional<QvsPage<QvsCheckinRecord>> SchoolSessionController::cachedCheckinRecordsPage(const QString& projectId) const {
  const std::optional<SchoolSessionTicket> ticket = currentSchoolSession();
  if (!ticket || !isSchoolSessionCurrent(*ticket)) return std::nullopt;
  return checkin_->cachedRecordsPage(QvsCheckinClient::recordsKey(projectId, 1));
}

}  // namespace zota
