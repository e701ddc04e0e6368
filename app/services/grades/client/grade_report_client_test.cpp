// Reading the grade report over the school web session against the fake SSO and MIS (real HTTPS on
// loopback): the range switch, the answers that ask for a fresh MIS sign-in, and the failures.
#include "app/services/grades/client/grade_report_client.h"

#include "app/accounts/school_web/school_web_test_support.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::inOperation;
using testing::kSchoolPassword;
using testing::kSchoolUser;
using testing::SchoolCampus;
using testing::campus::kMisGradeReportPath;
using testing::campus::MisGradeFault;
using testing::campus::MisJson;

class GradeReportClientTest : public ::testing::Test {
 protected:
  SchoolCampus campus{SchoolCampus::Hosts::loopback};
  FakeClock clock;
  SchoolWebSession session{campus.options(&clock)};

  GradeReport fetch(const QString& user = kSchoolUser, const QString& password = kSchoolPassword) {
    SchoolWebSession* s = &session;
    return inOperation<GradeReport>(session, [s, user, password]() { return fetchGradeReportOverMis(*s, user, password); });
  }
  SchoolWebException failure() {
    try {
      fetch();
    } catch (const SchoolWebException& error) {
      return error;
    }
    ADD_FAILURE() << "no SchoolWebException";
    return SchoolWebException(QString());
  }
  int gets() const { return campus.misFake.requestCount(QStringLiteral("GET ") + kMisGradeReportPath); }
  int posts() const { return campus.misFake.requestCount(QStringLiteral("POST ") + kMisGradeReportPath); }
  int misSignOns() const { return campus.misFake.requestCount(QStringLiteral("/mis/sso/callback")); }
};

TEST_F(GradeReportClientTest, AnotherRangeIsSwitchedWithOnePostAndThePostsPageIsRead) {
  const GradeReport report = fetch();
  EXPECT_EQ(report.availability, GradeReportAvailability::available);
  EXPECT_EQ(report.semesters.size(), 6);
  EXPECT_EQ(report.semesters.first().label, "Semester 1 of 2023-2024");
  EXPECT_EQ(report.semesters.first().courses.first().title, "程序设计基础");
  EXPECT_EQ(report.semesters.first().courses.first().score, "93");
  EXPECT_EQ(report.semesters.first().notes, QStringList{"Dean's List"});
  EXPECT_TRUE(report.cumulativeGpa.has_value());
  EXPECT_TRUE(isFullRangeReport(report));
  EXPECT_EQ(gets(), 1);
  EXPECT_EQ(posts(), 1);

  const QString reportUrl = campus.misBase() + kMisGradeReportPath;
  const auto get = campus.mis.requestsTo(kMisGradeReportPath).first();
  EXPECT_EQ(get.method, "GET");
  EXPECT_EQ(get.header("accept"), "text/html,application/xhtml+xml,*/*");
  EXPECT_EQ(get.header("referer"), (campus.misBase() + QStringLiteral("/mis/usr/index.do")).toUtf8());
  const auto post = campus.mis.requestsTo(kMisGradeReportPath).last();
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.body, "id=ALL&button=Go");
  EXPECT_EQ(post.header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(post.header("accept"), "text/html,application/xhtml+xml,*/*");
  EXPECT_EQ(post.header("referer"), reportUrl.toUtf8());

  // The session is now on the full range: the next read sends no POST.
  fetch();
  EXPECT_EQ(gets(), 2);
  EXPECT_EQ(posts(), 1);
}

TEST_F(GradeReportClientTest, ARangeAlreadySelectedIsReadWithoutAPostAndAnEmptyReportIsReturned) {
  campus.misFake.setInitialGradeRange(QStringLiteral("ALL"));
  campus.misFake.setGradeStudent(kSchoolUser, MisJson{{"score", false}, {"semesters", MisJson::array()}});
  const GradeReport report = fetch();
  EXPECT_EQ(report.availability, GradeReportAvailability::empty);
  EXPECT_TRUE(report.semesters.isEmpty());
  EXPECT_EQ(posts(), 0);
}

TEST_F(GradeReportClientTest, ThePageMustOfferExactlyOneFullRangeWithAValue) {
  const MisJson cases[] = {
      MisJson::array({{{"value", "2025-2026"}, {"label", "2025-2026"}}}),
      MisJson::array({{{"value", "ALL"}, {"label", "All Academic Years"}}, {{"value", "A2"}, {"label", " all academic  years "}}}),
      MisJson::array({{{"value", "2025-2026"}, {"label", "2025-2026"}}, {{"label", "All Academic Years"}}}),
      MisJson::array({{{"value", ""}, {"label", "All Academic Years"}}}),
  };
  for (const MisJson& ranges : cases) {
    campus.misFake.setGradeRanges(ranges);
    const SchoolWebException error = failure();
    EXPECT_EQ(error.text(), "成绩报告缺少完整学年范围。") << ranges.dump();
    EXPECT_FALSE(error.retryable());
    EXPECT_FALSE(error.needsRelogin());
  }
  EXPECT_EQ(posts(), 0);
}

TEST_F(GradeReportClientTest, APostThatKeepsAnotherRangeOrAPageThatDoesNotParseIsInvalid) {
  // Faults answer the next report requests in turn: the GET reads as usual, the POST keeps the range.
  campus.misFake.addGradeFault(MisGradeFault::of(MisGradeFault::Kind::keepRange), 2);
  SchoolWebException error = failure();
  EXPECT_EQ(error.text(), "成绩报告范围或格式无效，请稍后重试。");
  EXPECT_FALSE(error.needsRelogin());
  EXPECT_EQ(posts(), 1);

  campus.misFake.setInitialGradeRange(QStringLiteral("ALL"));
  campus.misFake.setGradeTableHtml(QStringLiteral("ALL"),
                                   "<table><tr><th colspan=\"2\">Course Code</th><th>Grade</th></tr></table>");
  EXPECT_EQ(failure().text(), "成绩报告范围或格式无效，请稍后重试。");
}

TEST_F(GradeReportClientTest, OneRefusedAnswerGivesOneFreshMisSignInAndASecondReachesTheCaller) {
  fetch();
  const int signOns = misSignOns();
  campus.misFake.addGradeFault(MisGradeFault::httpStatus(401));
  EXPECT_EQ(fetch().availability, GradeReportAvailability::available);
  EXPECT_EQ(misSignOns(), signOns + 1);

  campus.misFake.addGradeFault(MisGradeFault::httpStatus(401), 2);
  const SchoolWebException error = failure();
  EXPECT_EQ(error.text(), "成绩报告请求失败（HTTP 401）。");
  EXPECT_TRUE(error.needsRelogin());
  EXPECT_FALSE(error.retryable());
  EXPECT_EQ(misSignOns(), signOns + 2);
  // The failed attempt dropped the MIS cookies and flag.
  EXPECT_FALSE(session.misSessionFlag());
}

TEST_F(GradeReportClientTest, TheSignOnPageInPlaceOfTheReportGivesExactlyOneFreshMisSignIn) {
  fetch();
  const int signOns = misSignOns();
  campus.misFake.addGradeFault(MisGradeFault::of(MisGradeFault::Kind::ssoLoginPage));
  EXPECT_EQ(fetch().availability, GradeReportAvailability::available);
  EXPECT_EQ(misSignOns(), signOns + 1);

  campus.misFake.addGradeFault(MisGradeFault::of(MisGradeFault::Kind::ssoLoginPage), 2);
  const SchoolWebException error = failure();
  EXPECT_EQ(error.text(), "成绩报告登录状态已失效，请稍后重试。");
  EXPECT_TRUE(error.needsRelogin());
  EXPECT_FALSE(error.retryable());
}

TEST_F(GradeReportClientTest, OtherStatusesPassOnAtOnceWithTheirRetryFlag) {
  const struct {
    int status;
    bool retryable;
    bool relogin;
  } cases[] = {{503, true, false}, {408, true, false}, {429, true, false}, {404, false, false}, {403, false, true}};
  for (const auto& c : cases) {
    campus.misFake.addGradeFault(MisGradeFault::httpStatus(c.status), c.relogin ? 2 : 1);
    const int before = gets();
    const SchoolWebException error = failure();
    EXPECT_EQ(error.text(), QStringLiteral("成绩报告请求失败（HTTP %1）。").arg(c.status));
    EXPECT_EQ(error.retryable(), c.retryable) << c.status;
    EXPECT_EQ(error.needsRelogin(), c.relogin) << c.status;
    EXPECT_EQ(gets() - before, c.relogin ? 2 : 1) << c.status;
  }
}

}  // namespace
}  // namespace zota
