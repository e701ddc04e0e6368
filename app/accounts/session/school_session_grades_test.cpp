// The controller's grade report reads against the fake SSO and MIS: the cache, the shared read, and the
// resets that make a running read store nothing.
#include "app/accounts/session/school_login_fixture.h"
#include "app/services/grades/client/grade_report_client.h"

namespace zota::testing {
namespace {

using namespace std::chrono_literals;
using campus::kMisGradeReportPath;
using campus::MisGradeFault;

QString gradeFailure(QCoro::Task<GradeReport> task) {
  try {
    runTask(std::move(task));
  } catch (const SchoolWebException& error) {
    return error.text();
  }
  return QStringLiteral("(no failure)");
}

class SchoolSessionGradesTest : public SchoolLoginFixture {
 protected:
  int reportGets() const { return campus.misFake.requestCount(QStringLiteral("GET ") + kMisGradeReportPath); }
  int reportPosts() const { return campus.misFake.requestCount(QStringLiteral("POST ") + kMisGradeReportPath); }
};

// MIS answering later than one step: the read ends at its first MIS request's head wait, which passes
// on as the time-out it is (no fresh sign-on, no second attempt); nothing is cached.
class SchoolSessionSlowMisGradesTest : public SchoolSessionGradesTest {
 protected:
  SchoolSessionSlowMisGradesTest() { schoolWebStep = 400ms; }
};

TEST_F(SchoolSessionSlowMisGradesTest, ASlowMisEndsTheReadAtTheFirstStepWithoutAnotherAttempt) {
  signIn();
  ASSERT_TRUE(waitUntil([&] { return controller->isControllerIdle() && portalSettled(); }));
  const int misBefore = campus.mis.requestCount();
  campus.mis.setAnswerDelay(600ms);  // past one step, within the two the head used to get
  std::optional<HttpError::Kind> failure;
  try {
    runTask(controller->readGradeReport());
  } catch (const HttpError& error) {
    failure = error.kind();
  }
  EXPECT_EQ(failure, HttpError::Kind::headTimeout);
  EXPECT_EQ(campus.mis.requestCount() - misBefore, 1);
  EXPECT_EQ(reportGets(), 0);
  EXPECT_FALSE(controller->cachedGradeReport());
}

TEST_F(SchoolSessionGradesTest, AReadIsCachedReusedForTwoMinutesAndShownForThirty) {
  EXPECT_EQ(gradeFailure(controller->readGradeReport()), "当前会话无法读取成绩报告。");
  signIn();
  int changes = 0;
  QObject::connect(controller.get(), &SchoolSessionController::changed, [&] { ++changes; });

  const GradeReport report = runTask(controller->readGradeReport());
  EXPECT_EQ(report.availability, GradeReportAvailability::available);
  EXPECT_EQ(report.semesters.size(), 6);
  EXPECT_EQ(reportGets(), 1);
  EXPECT_EQ(reportPosts(), 1);
  EXPECT_GE(changes, 1);
  EXPECT_EQ(controller->cachedGradeReport(), report);

  clock.advance(119s);
  EXPECT_EQ(runTask(controller->readGradeReport()), report);
  EXPECT_EQ(reportGets(), 1);
  clock.advance(1s);
  runTask(controller->readGradeReport());
  EXPECT_EQ(reportGets(), 2);
  runTask(controller->readGradeReport(/*force=*/true));
  EXPECT_EQ(reportGets(), 3);

  clock.advance(29min + 59s);
  EXPECT_TRUE(controller->cachedGradeReport());
  clock.advance(1s);
  EXPECT_FALSE(controller->cachedGradeReport());
  // A clock set back makes the age negative: not shown either.
  clock.setNow(clock.now() - 31min - 1h);
  EXPECT_FALSE(controller->cachedGradeReport());
}

TEST_F(SchoolSessionGradesTest, AForcedReadDuringAReadSharesIt) {
  signIn();
  QCoro::Task<GradeReport> first = controller->readGradeReport();
  EXPECT_TRUE(controller->isGradeReportReading());
  QCoro::Task<GradeReport> forced = controller->readGradeReport(/*force=*/true);
  const GradeReport a = runTask(std::move(first));
  const GradeReport b = runTask(std::move(forced));
  EXPECT_EQ(a, b);
  EXPECT_EQ(reportGets(), 1);
  EXPECT_FALSE(controller->isGradeReportReading());
}

TEST_F(SchoolSessionGradesTest, SignOutDuringAReadStoresNothingAndFailsAsSessionChanged) {
  signIn();
  QCoro::Task<GradeReport> reading = controller->readGradeReport();
  controller->beginSignOut();
  EXPECT_EQ(gradeFailure(std::move(reading)), "成绩报告会话已变更，请重新读取。");
  controller->endSignOut();
  EXPECT_FALSE(controller->cachedGradeReport());
  EXPECT_EQ(gradeFailure(controller->readGradeReport()), "当前会话无法读取成绩报告。");

  // Signed in again: the read that was running left nothing behind, a new one starts.
  signIn();
  EXPECT_FALSE(controller->cachedGradeReport());
  runTask(controller->readGradeReport());
  EXPECT_TRUE(controller->cachedGradeReport());
}

TEST_F(SchoolSessionGradesTest, AFailedReadKeepsTheCachedReportAndEverySignInStartEmptiesIt) {
  signIn();
  const GradeReport report = runTask(controller->readGradeReport());
  campus.misFake.addGradeFault(MisGradeFault::httpStatus(503));
  EXPECT_EQ(gradeFailure(controller->readGradeReport(/*force=*/true)), "成绩报告请求失败（HTTP 503）。");
  EXPECT_EQ(controller->cachedGradeReport(), report);

  campus.misFake.setGradeTableHtml(QStringLiteral("ALL"), "<p>maintenance</p>");
  EXPECT_EQ(gradeFailure(controller->readGradeReport(/*force=*/true)), "成绩报告范围或格式无效，请稍后重试。");
  EXPECT_EQ(controller->cachedGradeReport(), report);

  controller->resetCachesForSignIn();
  EXPECT_FALSE(controller->cachedGradeReport());
}

TEST_F(SchoolSessionGradesTest, AMisAnswerWithTheSignOnPageGivesOneFreshMisSignIn) {
  signIn();
  runTask(controller->readGradeReport());
  const int signOns = campus.misFake.requestCount(QStringLiteral("/mis/sso/callback"));
  campus.misFake.addGradeFault(MisGradeFault::of(MisGradeFault::Kind::ssoLoginPage));
  const GradeReport report = runTask(controller->readGradeReport(/*force=*/true));
  EXPECT_EQ(report.availability, GradeReportAvailability::available);
  EXPECT_EQ(campus.misFake.requestCount(QStringLiteral("/mis/sso/callback")), signOns + 1);
}

}  // namespace
}  // namespace zota::testing
