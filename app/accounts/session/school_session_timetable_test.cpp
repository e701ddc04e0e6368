// The controller's timetable load against the fake SSO and MIS over HTTPS: retries and their waits, the
// forced MIS sign-ins, the exam merge, the sealed cache, and the resets that drop a running load.
#include "app/accounts/session/school_login_fixture.h"
#include "app/schedule/mis/mis_timetable_client.h"
#include "app/schedule/model/timetable_json.h"

namespace zota::testing {
namespace {

using namespace std::chrono_literals;
using campus::MisPageFault;

class SchoolSessionTimetableTest : public SchoolLoginFixture {
 protected:
  // One load run to its end with the fake clock moved over its waits (kept in `sleeps`).
  void load(bool force = true) {
    std::exception_ptr failure;
    const std::optional<bool> done = runWithClock(loadAndFinish(*controller, force), failure);
    ASSERT_TRUE(done && !failure);
  }
  static QCoro::Task<bool> loadAndFinish(SchoolSessionController& session, bool force) {
    co_await session.loadTimetable(force);
    co_return true;
  }
  int timetableGets() const { return int(campus.misFake.timetableRequests().size()); }
  int examGets() const { return int(campus.misFake.examRequests().size()); }
  int misSignOns() const { return campus.misFake.requestCount(QStringLiteral("/mis/sso/callback")); }
  QString errorText() const { return controller->timetableErrorText().value_or(QStringLiteral("<none>")); }
  QString cacheKey() const { return timetableCacheKey(kDemoUser); }
  void storeCacheValue(const QString& value) { runTask(preferences.setText(cacheKey(), value)); }
  QString sealedCacheValue(const QByteArray& plain, const QByteArray& key) const {
    return QString::fromLatin1(sealRecord(plain, cacheKey().toUtf8(), DataKey(key)).toBase64());
  }
  std::optional<TimetableSnapshot> readCache() { return runTask(controller->readTimetableCache(kDemoUser)); }
};

TEST_F(SchoolSessionTimetableTest, SignedOutAsksToSignInAndSendsNothing) {
  load();
  EXPECT_EQ(errorText(), "请先登录后加载课表。");
  EXPECT_EQ(controller->timetable(), nullptr);
  EXPECT_EQ(campus.mis.requestCount(), 0);
}

TEST_F(SchoolSessionTimetableTest, ALoadShowsTheDemoTermWithItsExamsAndCachesIt) {
  signIn();
  load();
  ASSERT_NE(controller->timetable(), nullptr);
  const TimetableSnapshot& shown = *controller->timetable();
  EXPECT_EQ(shown.profile.programme, "计算机科学与技术");
  EXPECT_EQ(shown.selectedSemesterId, "2026-27-A");
  EXPECT_EQ(shown.courses.size(), 8);
  EXPECT_EQ(shown.examAvailability, ExamTimetableAvailability::available);
  EXPECT_EQ(shown.exams.size(), 4);  // both date forms read
  EXPECT_FALSE(controller->isTimetableLoading());
  EXPECT_FALSE(controller->timetableErrorText());
  EXPECT_TRUE(controller->isControllerIdle());
  EXPECT_GE(courseReminderRuns, 1);

  const FakeHttpRequest page = campus.misFake.timetableRequests().last();
  EXPECT_EQ(page.header("X-Requested-With"), "XMLHttpRequest");
  EXPECT_EQ(page.header("accept"), "*/*");
  EXPECT_EQ(page.header("referer"), (campus.misBase() + "/mis/usr/index.do").toUtf8());
  const FakeHttpRequest exam = campus.misFake.examRequests().last();
  EXPECT_EQ(exam.header("X-Requested-With"), "XMLHttpRequest");
  EXPECT_TRUE(exam.header("referer").endsWith("/mis/usr/index.do"));

  ASSERT_TRUE(waitUntil([&] { return readCache().has_value(); }));
  EXPECT_EQ(*readCache(), shown);
  // Sealed: the stored text names nothing of the student.
  EXPECT_FALSE(preferences.readText(cacheKey())->contains(QStringLiteral("2026-27")));
}

struct FailureCase {
  const char* name;
  std::vector<MisPageFault> faults;
  int gets;
  std::vector<std::chrono::milliseconds> waits;
  QString text;
};

TEST_F(SchoolSessionTimetableTest, FailuresAreRetriedOnlyWhenWorthIt) {
  const std::vector<FailureCase> cases = {
      {"503 three times", {MisPageFault::httpStatus(503)}, 3, {350ms, 900ms}, QStringLiteral("课表请求失败（HTTP 503）。")},
      {"404", {MisPageFault::httpStatus(404)}, 1, {}, QStringLiteral("课表请求失败（HTTP 404）。")},
      {"page without sections",
       {MisPageFault::timetableWithoutSections()}, 3, {350ms, 900ms}, QStringLiteral("MIS 课表解析失败，请稍后重试。")},
      // Each attempt: the login page, one forced MIS sign-in, the login page again.
      {"login page twice in each attempt",
       {MisPageFault::of(MisPageFault::Kind::ssoLoginPage)}, 6, {350ms, 900ms}, QStringLiteral("MIS 登录状态已失效，请稍后重试。")},
  };
  signIn();
  for (const FailureCase& failure : cases) {
    SCOPED_TRACE(failure.name);
    load();  // a good timetable first: a failure must leave it on screen
    const TimetableSnapshot before = *controller->timetable();
    for (const MisPageFault& fault : failure.faults) campus.misFake.addTimetableFault(fault, 6);
    const int getsBefore = timetableGets();
    sleeps.clear();
    load();
    EXPECT_EQ(timetableGets() - getsBefore, failure.gets);
    EXPECT_EQ(sleeps, failure.waits);
    EXPECT_EQ(errorText(), failure.text);
    ASSERT_NE(controller->timetable(), nullptr);
    EXPECT_EQ(*controller->timetable(), before);
    EXPECT_FALSE(controller->isTimetableLoading());
    campus.misFake.clearFaults();
  }
}

TEST_F(SchoolSessionTimetableTest, AStatusThatAsksForALoginSignsOnAfreshOnce) {
  signIn();
  load();
  campus.misFake.addTimetableFault(MisPageFault::httpStatus(401));
  const int signOnsBefore = misSignOns();
  load();
  EXPECT_FALSE(controller->timetableErrorText());
  EXPECT_GT(misSignOns(), signOnsBefore);
}

TEST_F(SchoolSessionTimetableTest, ASignOutDuringTheWaitEndsTheLoadWithoutAnError) {
  signIn();
  campus.misFake.addTimetableFault(MisPageFault::httpStatus(503), 3);
  QCoro::Task<void> loading = controller->loadTimetable(true);
  ASSERT_TRUE(waitUntil([&] { return clock.pendingSleepCount() > 0; }));
  EXPECT_TRUE(controller->isTimetableLoading());
  controller->beginSignOut();
  clock.advance(350ms);
  runTask(std::move(loading));
  EXPECT_FALSE(controller->timetableErrorText());
  EXPECT_FALSE(controller->isTimetableLoading());
  EXPECT_EQ(timetableGets(), 1);
}

TEST_F(SchoolSessionTimetableTest, TwoLoadsOfOneGenerationShareOneRequestSet) {
  signIn();
  QCoro::Task<void> first = controller->loadTimetable();
  QCoro::Task<void> second = controller->loadTimetable();
  runTask(std::move(first));
  runTask(std::move(second));
  EXPECT_EQ(timetableGets(), 1);
  EXPECT_EQ(examGets(), 1);
  // Held now: an unforced call asks nothing, a reload asks again.
  runTask(controller->loadTimetable());
  EXPECT_EQ(timetableGets(), 1);
  runTask(controller->reloadTimetable());
  EXPECT_EQ(timetableGets(), 2);
}

TEST_F(SchoolSessionTimetableTest, ExamsOfTheSameSemesterSurviveAFetchThatFindsNone) {
  signIn();
  load();
  const QList<ExamTimetableEntry> known = controller->timetable()->exams;
  ASSERT_FALSE(known.isEmpty());
  const QByteArray withoutLink = "<!DOCTYPE html><html><head><title>ZOTA MIS</title></head><body><h1>ZOTA MIS</h1></body></html>";
  const QByteArray withLink = "<!DOCTYPE html><html><head><title>ZOTA MIS</title></head><body><h1>ZOTA MIS</h1>"
                              "<a href=\"/mis/student/es/examSchedule.do\">Exam Timetable</a></body></html>";

  struct ExamCase {
    const char* name;
    std::function<void()> script;
    ExamTimetableAvailability availability;
    qsizetype exams;
  };
  const std::vector<ExamCase> cases = {
      {"unavailable", [&] { campus.misFake.setLandingPage(withoutLink); }, ExamTimetableAvailability::available, known.size()},
      {"failing",
       [&] {
         campus.misFake.setLandingPage(withLink);
         campus.misFake.addExamFault(MisPageFault::httpStatus(404));
       },
       ExamTimetableAvailability::available, known.size()},
      {"empty", [&] { campus.misFake.addExamFault(MisPageFault::examPageWithoutTables()); }, ExamTimetableAvailability::empty, 0},
  };
  for (const ExamCase& exam : cases) {
    SCOPED_TRACE(exam.name);
    exam.script();
    load();
    EXPECT_FALSE(controller->timetableErrorText());  // exams never reach the error text
    EXPECT_EQ(controller->timetable()->examAvailability, exam.availability);
    EXPECT_EQ(controller->timetable()->exams.size(), exam.exams);
  }
}

TEST_F(SchoolSessionTimetableTest, UnreadableCacheValuesAreRemovedOthersKept) {
  struct CacheCase {
    const char* name;
    QString value;
    bool kept;
  };
  const QByteArray otherKey(32, 'o');
  const std::vector<CacheCase> cases = {
      {"sealed JSON that is no object", sealedCacheValue("[1,2]", timetableKey), true},
      {"sealed text that is no JSON", sealedCacheValue("{not json", timetableKey), false},
      {"sealed object of the wrong shape", sealedCacheValue(R"({"courses":5})", timetableKey), false},
      {"sealed with another key", sealedCacheValue(R"({"courses":[]})", otherKey), false},
      {"not base64 at all", QStringLiteral("@@@"), false},
  };
  for (const CacheCase& entry : cases) {
    SCOPED_TRACE(entry.name);
    storeCacheValue(entry.value);
    EXPECT_FALSE(readCache());
    EXPECT_EQ(preferences.contains(cacheKey()), entry.kept);
  }
}

TEST_F(SchoolSessionTimetableTest, AFailedCacheWriteReachesItsCallerButNeverTheLoad) {
  signIn();
  timetableKey = QByteArray(31, 'k');  // a key that cannot be made
  load();
  ASSERT_NE(controller->timetable(), nullptr);
  EXPECT_FALSE(controller->timetableErrorText());
  EXPECT_THROW(runTask(controller->writeTimetableCache(controller->generation(), *controller->timetable(), kDemoUser)),
               StateError);
  timetableKey = QByteArray(32, 'k');
  runTask(controller->writeTimetableCache(controller->generation(), *controller->timetable(), kDemoUser));
  EXPECT_EQ(readCache(), *controller->timetable());
}

TEST_F(SchoolSessionTimetableTest, ARestartShowsTheCachedTimetableBeforeMisAnswers) {
  signIn();
  load();
  const TimetableSnapshot first = *controller->timetable();
  ASSERT_TRUE(waitUntil([&] { return readCache().has_value(); }));

  controller = makeLoginController();  // the next start
  signIn();
  campus.misFake.addTimetableFault(MisPageFault::stalled(1500ms));
  QCoro::Task<void> loading = controller->loadTimetable();
  ASSERT_TRUE(waitUntil([&] { return controller->timetable() != nullptr; }));
  EXPECT_TRUE(controller->isTimetableLoading());
  EXPECT_EQ(*controller->timetable(), first);
  runTask(std::move(loading));
  EXPECT_FALSE(controller->isTimetableLoading());
}

// The exam fetch on its own, as one operation of a signed-on school web session.
class MisExamFetchTest : public SchoolSessionTimetableTest {
 protected:
  ExamTimetableResult fetchExams() {
    SchoolWebSession* web = &controller->schoolWebSession();
    return inOperation<ExamTimetableResult>(*web, [web]() { return fetchExamTimetable(*web, kDemoPassword, kDemoUser); });
  }
  QString examFailure() {
    try {
      fetchExams();
    } catch (const SchoolWebException& error) {
      return error.text();
    }
    return QStringLiteral("(no failure)");
  }
};

TEST_F(MisExamFetchTest, TheLandingPageDecidesWhetherExamsAreAsked) {
  signIn();
  load();  // MIS signed on
  campus.misFake.setLandingPage("<html><body><h1>ZOTA MIS</h1><a href=\"/mis/student/tts/timetable.do\">课表</a></body></html>");
  const int examsBefore = examGets();
  EXPECT_EQ(fetchExams().availability, ExamTimetableAvailability::unavailable);
  EXPECT_EQ(examGets(), examsBefore);
}

TEST_F(MisExamFetchTest, HostileExamLinksAreNeverFetched) {
  signIn();
  load();
  const QString mis = campus.misBase();
  for (const QString& href :
       {QStringLiteral("https://evil.example.com/mis/student/es/examSchedule.do"),
        QString(mis).replace(QStringLiteral("https://"), QStringLiteral("http://")) + "/mis/student/es/examSchedule.do",
        QString(mis).replace(QStringLiteral("https://"), QStringLiteral("https://user:pw@")) + "/mis/student/es/examSchedule.do",
        QStringLiteral("javascript:void(0)"),
        QStringLiteral("javascript:open('https://evil.example.com/mis/student/es/examSchedule.do')")}) {
    SCOPED_TRACE(href.toStdString());
    campus.misFake.setLandingPage("<html><body><h1>ZOTA MIS</h1><a href=\"" + href.toHtmlEscaped().toUtf8() +
                                  "\">Exam Timetable</a></body></html>");
    const int examsBefore = examGets();
    EXPECT_EQ(fetchExams().availability, ExamTimetableAvailability::unavailable);
    EXPECT_EQ(examGets(), examsBefore);
  }
}

TEST_F(MisExamFetchTest, ALoginPageInTheFirstAttemptSignsOnAfreshAndTriesOnceMore) {
  signIn();
  load();
  campus.misFake.addExamFault(MisPageFault::of(MisPageFault::Kind::ssoLoginPage));
  const int examsBefore = examGets();
  const int signOnsBefore = misSignOns();
  EXPECT_EQ(fetchExams().availability, ExamTimetableAvailability::available);
  EXPECT_EQ(examGets() - examsBefore, 2);
  EXPECT_GT(misSignOns(), signOnsBefore);

  campus.misFake.addExamFault(MisPageFault::of(MisPageFault::Kind::ssoLoginPage), 2);
  EXPECT_EQ(examFailure(), "MIS 考试时间登录状态已失效，请稍后重试。");
}

TEST_F(MisExamFetchTest, ALandingPageStatusFailsAtOnce) {
  signIn();
  load();
  campus.misFake.addLandingFault(MisPageFault::httpStatus(503), 1);  // after the session check
  const int examsBefore = examGets();
  EXPECT_EQ(examFailure(), "考试时间入口请求失败（HTTP 503）。");
  EXPECT_EQ(examGets(), examsBefore);
}

}  // namespace
}  // namespace zota::testing
