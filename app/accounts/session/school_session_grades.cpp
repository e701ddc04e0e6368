// The session controller's MIS grade report: one shared read at a time over the school web session, and
// the short-lived cache of the last report, kept with the ticket it was read under.
#include "app/accounts/session/school_session_controller.h"
#include "app/services/grades/client/grade_report_client.h"

#include <chrono>

namespace zota {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::microseconds kGradeReuseAge = 2min;
constexpr std::chrono::microseconds kGradeShowAge = 30min;

const QString kGradeReadRefused = QStringLiteral("当前会话无法读取成绩报告。");
const QString kGradeSessionChanged = QStringLiteral("成绩报告会话已变更，请重新读取。");
const QString kGradeNoCredentials = QStringLiteral("请重新登录后读取成绩报告。");

QCoro::Task<GradeReport> failedGradeRead(QString message) {
  throw SchoolWebException(std::move(message));
  co_return GradeReport{};
}

QCoro::Task<GradeReport> readyGradeReport(GradeReport report) { co_return GradeReport(report); }

// Made outside any coroutine frame: the queue keeps the operation until it has run.
std::function<QCoro::Task<GradeReport>()> gradeFetchOperation(SchoolWebSession* session, QString userId,
                                                               QString password) {
  QPointer<SchoolWebSession> guard(session);
  return [guard, userId, password]() -> QCoro::Task<GradeReport> {
    if (!guard) return failedGradeRead(SchoolWebSession::kSessionChanged);
    return fetchGradeReportOverMis(*guard, userId, password);
  };
}

}  // namespace

bool SchoolSessionController::canReadGradeReport() const {
  if (disposed_ || loginBusy_ || restoring_ || pendingRelogin_.isRunning()) return false;
  const std::optional<SchoolSessionTicket> ticket = currentSchoolSession();
  return ticket && isSchoolSessionCurrent(*ticket);
}

std::optional<GradeReport> SchoolSessionController::cachedGradeReportYoungerThan(std::chrono::microseconds age) const {
  if (!gradeReport_ || !gradeTicket_ || !canReadGradeReport() || !isSchoolSessionCurrent(*gradeTicket_)) {
    return std::nullopt;
  }
  const auto elapsed = clock_->now() - gradeFetchedAt_;
  if (elapsed < std::chrono::microseconds(0) || elapsed >= age) return std::nullopt;
  return gradeReport_;
}

std::optional<GradeReport> SchoolSessionController::cachedGradeReport() const {
  return cachedGradeReportYoungerThan(kGradeShowAge);
}

QCoro::Task<GradeReport> SchoolSessionController::readGradeReport(bool force) {
  if (!canReadGradeReport()) return failedGradeRead(kGradeReadRefused);
  if (!gradeRead_->isRunning() && !force) {
    if (std::optional<GradeReport> cached = cachedGradeReportYoungerThan(kGradeReuseAge)) {
      return readyGradeReport(std::move(*cached));
    }
  }
  return gradeRead_->run([self = QPointer<SchoolSessionController>(this)]() -> QCoro::Task<GradeReport> {
    if (!self) return failedGradeRead(kGradeSessionChanged);
    return self->readGradeReportOnce();
  });
}

QCoro::Task<GradeReport> SchoolSessionController::readGradeReportOnce() {
  QPointer<SchoolSessionController> self(this);
  const std::optional<SchoolSessionTicket> ticket = currentSchoolSession();
  const int gradeGeneration = sessionCacheGeneration_;
  const int loginGeneration = generation_;
  auto stillCurrent = [&]() {
    return self && !disposed_ && !signingOut_ && ticket && isSchoolSessionCurrent(*ticket) &&
           sessionCacheGeneration_ == gradeGeneration && generation_ == loginGeneration;
  };

  const std::optional<SchoolAccountCredentials> credentials = co_await currentSchoolCredentials();
  if (!stillCurrent()) throw SchoolWebException(kGradeSessionChanged);
  if (!credentials) throw SchoolWebException(kGradeNoCredentials);

  SchoolWebSession* web = schoolWeb_.get();
  std::exception_ptr failure;
  std::optional<GradeReport> report;
  try {
    QCoro::Task<GradeReport> fetching = web->enqueueSessionOperation<GradeReport>(
        gradeFetchOperation(web, credentials->userId, credentials->password));
    GradeReport fetched = co_await std::move(fetching);
    report.emplace(std::move(fetched));
  } catch (...) {
    failure = std::current_exception();
  }
  // A reset during the read (sign-out, another login) outranks whatever the read itself met.
  if (!stillCurrent()) throw SchoolWebException(kGradeSessionChanged);
  if (failure) std::rethrow_exception(failure);
  if (report->availability == GradeReportAvailability::unavailable || !isFullRangeReport(*report)) {
    throw SchoolWebException(kGradeReportInvalidText);
  }
  gradeReport_ = *report;
  gradeFetchedAt_ = clock_->now();
  gradeTicket_ = *ticket;
  notifyChanged();
  co_return GradeReport(*report);
}

}  // namespace zota
