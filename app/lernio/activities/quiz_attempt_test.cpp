#include "app/lernio/activities/quiz_attempt.h"

#include "testing/school_session_fixture.h"
#include "testing/campus/fake_course_quizzes.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::campus::CampusJson;
using testing::campus::CoursePlatformFault;
using testing::campus::FormFieldList;

const QString kData = QStringLiteral("mod_quiz_get_attempt_data");
const QString kStart = QStringLiteral("mod_quiz_start_attempt");
const QString kSave = QStringLiteral("mod_quiz_save_attempt");
const QString kProcess = QStringLiteral("mod_quiz_process_attempt");
const QString kAttempts = QStringLiteral("mod_quiz_get_user_attempts");
const QString kReview = QStringLiteral("mod_quiz_get_attempt_review");
const QString kQuizAccess = QStringLiteral("mod_quiz_get_quiz_access_information");
const QString kUnconfirmed = QStringLiteral("操作结果尚未确认，请先刷新 Lernio 状态，核对后再决定是否重新操作。");

LernioActivityItem quizItem(qint64 instance = 21) {
  LernioActivityItem item;
  item.id = 9021;
  item.name = QStringLiteral("Quiz 1");
  item.moduleName = QStringLiteral("quiz");
  item.courseId = 101;
  item.instance = instance;
  return item;
}

CampusJson attemptOf(qint64 id, const std::string& state, qint64 userId = 4021) {
  return {{"id", id}, {"quiz", 21}, {"userid", userId}, {"attempt", 1}, {"uniqueid", id + 90000}, {"state", state},
          {"_responses", CampusJson::object()}, {"_sequence", CampusJson::object()}};
}

// A page of the scripted attempt data: one question per page, slot = page + 1 unless given.
CampusJson pageOf(qint64 page, qint64 next, qint64 slot = 0) {
  const qint64 s = slot ? slot : page + 1;
  const std::string html = "<input type=hidden name='q1:" + std::to_string(s) + "_:sequencecheck' value='1'>"
                           "<input name='q1:" + std::to_string(s) + "_answer' value='p" + std::to_string(page) + "'>";
  return {{"attempt", CampusJson::object()},
          {"messages", CampusJson::array()},
          {"nextpage", next},
          {"questions", CampusJson::array({{{"slot", s}, {"type", "shortanswer"}, {"html", html}}})}};
}

class QuizAttemptTest : public testing::SchoolSessionFixture {
 protected:
  void SetUp() override {
    SchoolSessionFixture::SetUp();
    signIn();
  }

  template <typename T>
  std::optional<T> run(QCoro::Task<T> task, QString& error) {
    std::exception_ptr failure;
    std::optional<T> result = runWithClock(std::move(task), failure);
    error = failureText(failure);
    return result;
  }

  QString runVoid(QCoro::Task<void> task) {
    auto wrapper = [](QCoro::Task<void> inner) -> QCoro::Task<bool> {
      co_await std::move(inner);
      co_return true;
    };
    QString error;
    run(wrapper(std::move(task)), error);
    return error;
  }

  std::optional<QuizAttemptSnapshot> read(QString& error, LernioActivityItem item = quizItem()) {
    return run(readQuizAttemptFor(*controller, item), error);
  }

  std::optional<QuizAttemptSnapshot> start(QString& error) { return run(startQuizAttempt(*controller, quizItem()), error); }

  // A snapshot of a freshly started attempt of the demo quiz.
  QuizAttemptSnapshot started() {
    QString error;
    std::optional<QuizAttemptSnapshot> snapshot = start(error);
    if (!snapshot) ADD_FAILURE() << error.toStdString();
    return snapshot.value_or(QuizAttemptSnapshot());
  }

  CampusJson& quiz() { return platform.quizzes().quiz(21); }
};

TEST_F(QuizAttemptTest, StartSaveAndFinishTheDemoQuiz) {
  QString error;
  std::optional<QuizAttemptSnapshot> snapshot = read(error);
  ASSERT_TRUE(snapshot) << error.toStdString();
  EXPECT_EQ(snapshot->state, u"not_started");
  EXPECT_EQ(snapshot->attemptId, 0);
  EXPECT_TRUE(snapshot->canStart);
  EXPECT_FALSE(snapshot->canSave);
  EXPECT_TRUE(snapshot->questions.isEmpty());
  EXPECT_EQ(snapshot->itemId, u"9021");
  EXPECT_EQ(platform.lastFields(kAttempts).mid(3),
            (FormFieldList{{QStringLiteral("quizid"), QStringLiteral("21")}, {QStringLiteral("status"), QStringLiteral("unfinished")},
                           {QStringLiteral("includepreviews"), QStringLiteral("0")}}));

  const int revision = controller->dataRevision();
  snapshot = start(error);
  ASSERT_TRUE(snapshot) << error.toStdString();
  EXPECT_EQ(controller->dataRevision(), revision + 1);
  EXPECT_TRUE(isAttemptInProgress(*snapshot));
  EXPECT_TRUE(snapshot->canSave);
  EXPECT_TRUE(snapshot->canFinish);
  EXPECT_FALSE(snapshot->truncated);
  EXPECT_EQ(platform.requestCount(kData), 3);
  ASSERT_EQ(snapshot->questions.size(), 5);
  const QString usage = QString::number(snapshot->attemptId + 90000);
  const QuizQuestion& first = snapshot->questions[0];
  EXPECT_EQ(first.number, u"1");
  EXPECT_EQ(first.prompt, u"Which keyword declares a constant in C++?");
  EXPECT_EQ(first.status, u"Not yet answered");
  EXPECT_EQ(first.sequenceCheckValue, u"1");
  ASSERT_EQ(first.fields.size(), 1);  // the flag, the hidden -1 and the check button skipped
  EXPECT_EQ(first.fields[0].kind, QuizAnswerFieldKind::choice);
  EXPECT_EQ(first.fields[0].options.size(), 3);
  EXPECT_EQ(first.fields[0].options[0].label, u"a. const");
  EXPECT_EQ(snapshot->questions[1].fields.size(), 3);  // one check box per option, each its own name
  EXPECT_TRUE(snapshot->questions[1].fields[0].multiple);
  EXPECT_EQ(snapshot->questions[2].fields.value(0).maxLength, 20);
  EXPECT_EQ(snapshot->questions[2].fields.value(0).label, u"答案：");
  EXPECT_EQ(snapshot->questions[3].fields.value(0).label, u"Answer text");
  EXPECT_EQ(snapshot->questions[4].fields.size(), 2);
  EXPECT_EQ(snapshot->questions[4].fields[0].currentValues, QStringList{QStringLiteral("0")});

  const QString q = QStringLiteral("q") + usage;
  const QList<QuizResponse> responses = {{3, q + QStringLiteral(":3_answer"), QStringLiteral("1")},
                                         {1, q + QStringLiteral(":1_answer"), QStringLiteral("0")},
                                         {3, q + QStringLiteral(":3_answerformat"), QStringLiteral("x")}};
  // The answer format is a hidden input, so no field of the snapshot.
  EXPECT_EQ(runVoid(saveQuizAnswers(*controller, responses, *snapshot)), u"测验答案字段已变化，请重新生成答案。");
  EXPECT_EQ(platform.requestCount(kSave), 0);
  EXPECT_EQ(runVoid(saveQuizAnswers(*controller, responses.mid(0, 2), *snapshot)), u"<none>");
  EXPECT_EQ(controller->dataRevision(), revision + 2);
  EXPECT_EQ(platform.lastFields(kSave).mid(3),
            (FormFieldList{{QStringLiteral("attemptid"), QString::number(snapshot->attemptId)},
                           {QStringLiteral("data[0][name]"), q + QStringLiteral(":3_answer")},
                           {QStringLiteral("data[0][value]"), QStringLiteral("1")},
                           {QStringLiteral("data[1][name]"), q + QStringLiteral(":1_answer")},
                           {QStringLiteral("data[1][value]"), QStringLiteral("0")},
                           {QStringLiteral("data[2][name]"), q + QStringLiteral(":3_:sequencecheck")},
                           {QStringLiteral("data[2][value]"), QStringLiteral("1")},
                           {QStringLiteral("data[3][name]"), q + QStringLiteral(":1_:sequencecheck")},
                           {QStringLiteral("data[3][value]"), QStringLiteral("1")}}));
  EXPECT_EQ(platform.quizzes().attempts()[0]["_responses"].value((q + QStringLiteral(":3_answer")).toStdString(), ""), "1");

  // The site moved the answered questions on: the old snapshot's sequence checks are refused; a new read works.
  EXPECT_EQ(runVoid(finishQuizAttempt(*controller, responses.mid(0, 1), *snapshot)),
            u"You have moved on since this page was loaded.");
  snapshot = read(error);
  ASSERT_TRUE(snapshot) << error.toStdString();
  EXPECT_EQ(snapshot->questions[2].sequenceCheckValue, u"2");
  EXPECT_EQ(snapshot->questions[2].status, u"Not yet answered");  // the demo HTML's own state
  EXPECT_EQ(runVoid(finishQuizAttempt(*controller, responses.mid(0, 1), *snapshot)), u"<none>");
  EXPECT_EQ(platform.lastFields(kProcess).mid(3, 1).value(0).first, u"attemptid");
  EXPECT_EQ(platform.lastFields(kProcess).mid(8),
            (FormFieldList{{QStringLiteral("finishattempt"), QStringLiteral("1")}, {QStringLiteral("timeup"), QStringLiteral("0")}}));
  EXPECT_EQ(platform.lastFields(kAttempts).value(4).second, u"all");
  EXPECT_EQ(platform.lastFields(kReview).mid(3).value(1), (QPair<QString, QString>(QStringLiteral("page"), QStringLiteral("-1"))));
  EXPECT_EQ(platform.quizzes().attempts()[0].value("state", ""), "finished");
  EXPECT_EQ(controller->dataRevision(), revision + 3);

  snapshot = read(error);
  ASSERT_TRUE(snapshot) << error.toStdString();
  EXPECT_EQ(snapshot->state, u"not_started");
}

TEST_F(QuizAttemptTest, BlockedAccessAndPreflight) {
  const QString preflight = QStringLiteral("该测验需要在 Lernio 页面完成额外访问检查。");
  quiz()["attemptaccess"]["ispreflightcheckrequired"] = true;
  QString error;
  std::optional<QuizAttemptSnapshot> snapshot = read(error);
  ASSERT_TRUE(snapshot) << error.toStdString();
  EXPECT_FALSE(snapshot->canStart);
  EXPECT_EQ(snapshot->accessMessage, preflight);
  EXPECT_FALSE(start(error));
  EXPECT_EQ(error, preflight);
  EXPECT_EQ(platform.requestCount(kStart), 0);

  // An open attempt on a quiz that needs the preflight check: its id, no questions.
  platform.quizzes().attempts().push_back(attemptOf(7100, "inprogress"));
  snapshot = read(error);
  ASSERT_TRUE(snapshot) << error.toStdString();
  EXPECT_EQ(snapshot->attemptId, 7100);
  EXPECT_EQ(snapshot->state, u"inprogress");
  EXPECT_TRUE(snapshot->questions.isEmpty());
  EXPECT_FALSE(snapshot->canSave || snapshot->canFinish || snapshot->canStart);
  EXPECT_TRUE(snapshot->accessMessage.contains(preflight));
  EXPECT_EQ(platform.requestCount(kData), 0);

  // Reasons, HTML stripped, in order, with the answers' messages.
  quiz()["attemptaccess"]["ispreflightcheckrequired"] = false;
  quiz()["access"]["preventaccessreasons"] = CampusJson::array({"<p>The quiz is <b>closed</b></p>", "", 7});
  platform.setHandler(QStringLiteral("mod_quiz_get_attempt_access_information"), [](const FormFieldList&) {
    return CampusJson{{"isfinished", true}, {"preventnewattemptreasons", CampusJson::array({"No more attempts"})},
                      {"messages", CampusJson::array({{{"message", " Note "}}, "skip", {{"message", ""}}})}};
  });
  snapshot = read(error);
  ASSERT_TRUE(snapshot) << error.toStdString();
  EXPECT_EQ(snapshot->accessMessage, u"The quiz is closed 7 No more attempts Note");
  EXPECT_TRUE(snapshot->questions.isEmpty());

  // A blocked save names the site's reasons; with none it falls back to its own text.
  QuizAttemptSnapshot inProgress;
  inProgress.quizId = 21;
  inProgress.attemptId = 7100;
  inProgress.state = QStringLiteral("inprogress");
  EXPECT_EQ(runVoid(saveQuizAnswers(*controller, {{1, QStringLiteral("a"), QStringLiteral("b")}}, inProgress)),
            u"The quiz is closed 7 No more attempts Note");
  quiz()["access"]["preventaccessreasons"] = CampusJson::array();
  quiz()["access"]["canattempt"] = false;
  platform.setHandler(QStringLiteral("mod_quiz_get_attempt_access_information"), nullptr);
  EXPECT_EQ(runVoid(saveQuizAnswers(*controller, {{1, QStringLiteral("a"), QStringLiteral("b")}}, inProgress)),
            u"该测验当前不允许保存答案。");
  EXPECT_EQ(runVoid(finishQuizAttempt(*controller, {{1, QStringLiteral("a"), QStringLiteral("b")}}, inProgress)),
            u"该测验当前不允许最终提交。");
  platform.quizzes().attempts().clear();
  EXPECT_FALSE(start(error));
  EXPECT_EQ(error, u"该测验当前不允许开始作答。");
  EXPECT_EQ(platform.requestCount(kSave) + platform.requestCount(kProcess) + platform.requestCount(kStart), 0);
}

TEST_F(QuizAttemptTest, PagesOfTheOpenAttempt) {
  // Two open attempts (and a finished one with a higher id): the higher open one is read.
  platform.quizzes().attempts().push_back(attemptOf(7100, "inprogress"));
  platform.quizzes().attempts().push_back(attemptOf(7300, "finished"));
  platform.quizzes().attempts().push_back(attemptOf(7200, "inprogress"));
  platform.setHandler(kAttempts, [&](const FormFieldList&) {
    CampusJson listed = CampusJson::array();
    for (const CampusJson& attempt : platform.quizzes().attempts()) listed.push_back({{"id", attempt["id"]}, {"state", attempt["state"]}});
    return CampusJson{{"attempts", listed}};
  });
  std::vector<qint64> pagesAsked;
  std::function<CampusJson(qint64)> pager = [](qint64 page) { return pageOf(page, page + 1 < 25 ? page + 1 : -1); };
  platform.setHandler(kData, [&](const FormFieldList& fields) {
    EXPECT_EQ(fields.value(3).second, u"7200");
    pagesAsked.push_back(fields.value(4).second.toLongLong());
    return pager(pagesAsked.back());
  });
  QString error;
  std::optional<QuizAttemptSnapshot> snapshot = read(error);
  ASSERT_TRUE(snapshot) << error.toStdString();
  EXPECT_EQ(snapshot->attemptId, 7200);
  EXPECT_EQ(pagesAsked.size(), 20u);
  EXPECT_TRUE(snapshot->truncated);
  EXPECT_EQ(snapshot->nextPage, 20);
  EXPECT_EQ(snapshot->questions.size(), 20);

  // Exactly the limit of pages, the last one ending: not truncated.
  pagesAsked.clear();
  pager = [](qint64 page) { return pageOf(page, page + 1 < 20 ? page + 1 : -1); };
  snapshot = read(error);
  ASSERT_TRUE(snapshot);
  EXPECT_FALSE(snapshot->truncated);
  EXPECT_FALSE(snapshot->nextPage);

  // A repeated "nextpage" ends the reading; a slot listed on two pages enters once, from the first page;
  // questions come out sorted by slot.
  pagesAsked.clear();
  pager = [](qint64 page) {
    if (page == 0) return pageOf(0, 2, 5);
    if (page == 2) return pageOf(2, 3, 2);
    return pageOf(page, page, 5);
  };
  snapshot = read(error);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(pagesAsked, (std::vector<qint64>{0, 2, 3}));
  EXPECT_FALSE(snapshot->truncated);
  ASSERT_EQ(snapshot->questions.size(), 2);
  EXPECT_EQ(snapshot->questions[0].slot, 2);
  EXPECT_EQ(snapshot->questions[1].slot, 5);
  EXPECT_EQ(snapshot->questions[1].fields.value(0).currentValues, QStringList{QStringLiteral("p0")});

  // A page that is not an object.
  platform.setHandler(kData, [](const FormFieldList&) { return CampusJson::array(); });
  EXPECT_FALSE(read(error));
  EXPECT_EQ(error, u"接口返回格式异常，预期对象。");

  // An item without a quiz instance.
  EXPECT_FALSE(read(error, quizItem(0)));
  EXPECT_EQ(error, u"该测验缺少有效的 Quiz 实例标识。");
}

TEST_F(QuizAttemptTest, ThePagesMessagesAsMoodleSendsThem) {
  platform.quizzes().attempts().push_back(attemptOf(7100, "inprogress"));
  struct Case {
    const char* name;
    CampusJson messages;
    const char* text;
  };
  const Case cases[] = {
      {"objects", CampusJson::array({{{"message", " One "}}, {{"message", ""}}}), "One"},
      {"texts", CampusJson::array({" This quiz closes on Friday. ", "Preview only"}),
       "This quiz closes on Friday. Preview only"},
      {"mixed, in order", CampusJson::array({"A", {{"message", "B"}}, 7, "C"}), "A B C"},
      {"blanks", CampusJson::array({"  ", "", {{"message", " "}}}), ""},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const CampusJson messages = row.messages;
    platform.setHandler(kData, [messages](const FormFieldList&) {
      CampusJson page = pageOf(0, -1);
      page["messages"] = messages;
      return page;
    });
    QString error;
    const std::optional<QuizAttemptSnapshot> snapshot = read(error);
    ASSERT_TRUE(snapshot) << error.toStdString();
    EXPECT_EQ(snapshot->accessMessage.toStdString(), row.text);
  }
}

TEST_F(QuizAttemptTest, AnswerDataIsCheckedAgainstTheSnapshot) {
  const std::string html =
      "<input type=hidden name='q8:1_:sequencecheck' value='4'>"
      "<input type=radio name='q8:1_answer' value='0'><input type=radio name='q8:1_answer' value='1'>"
      "<input name='q8:1_text' maxlength=3><input name='q8:1_twice'><input name='q8:1_twice'>";
  QuizAttemptSnapshot snapshot;
  snapshot.attemptId = 5;
  snapshot.state = QStringLiteral("inprogress");
  snapshot.questions = {*parseQuizQuestion(Json{{"slot", 1}, {"html", html}}),
                        *parseQuizQuestion(Json{{"slot", 2}, {"html", "<input name='q8:2_a'>"}}),
                        *parseQuizQuestion(Json{{"slot", 3},
                                                {"html", "<input type=hidden name='q8:3_:sequencecheck' value='1'>"
                                                         "<select name='q8:3_s'><option value=''>-<option value=x>X</select>"}})};
  const QString changed = QStringLiteral("测验答案字段已变化，请重新生成答案。");
  struct Case {
    const char* name;
    QList<QuizResponse> responses;
    QString error;
  };
  const Case cases[] = {
      {"no response", {}, QStringLiteral("没有可保存的测验答案。")},
      {"unknown slot", {{9, QStringLiteral("q8:1_answer"), QStringLiteral("0")}}, changed},
      {"name of another question", {{2, QStringLiteral("q8:1_answer"), QStringLiteral("0")}}, changed},
      {"name used twice", {{1, QStringLiteral("q8:1_text"), QStringLiteral("a")}, {1, QStringLiteral("q8:1_text"), QStringLiteral("b")}}, changed},
      {"a name two inputs share", {{1, QStringLiteral("q8:1_twice"), QStringLiteral("a")}}, changed},
      {"too long in UTF-16 (three characters, four units)", {{1, QStringLiteral("q8:1_text"), QStringLiteral("ab😀")}}, QStringLiteral("测验答案超过允许长度。")},
      {"outside the options", {{1, QStringLiteral("q8:1_answer"), QStringLiteral("2")}}, QStringLiteral("测验选项已变化，请重新生成答案。")},
      {"no sequence check", {{2, QStringLiteral("q8:2_a"), QStringLiteral("v")}}, QStringLiteral("测验题目版本信息缺失，请重新打开原生测验页面。")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      buildQuizAnswerData(snapshot, c.responses);
      ADD_FAILURE() << "accepted";
    } catch (const MoodleApiException& error) {
      EXPECT_EQ(error.text(), c.error);
      EXPECT_FALSE(error.retryable());
    }
  }

  // Three characters fit; a select's empty option is a value; sequence pairs follow in first-answer order.
  const Json data = buildQuizAnswerData(snapshot, {{3, QStringLiteral("q8:3_s"), QString()},
                                                   {1, QStringLiteral("q8:1_text"), QStringLiteral("abc")},
                                                   {1, QStringLiteral("q8:1_answer"), QStringLiteral("1")}});
  EXPECT_EQ(data.dump(), R"([{"name":"q8:3_s","value":""},{"name":"q8:1_text","value":"abc"},)"
                         R"({"name":"q8:1_answer","value":"1"},{"name":"q8:3_:sequencecheck","value":"1"},)"
                         R"({"name":"q8:1_:sequencecheck","value":"4"}])");

  snapshot.state = QStringLiteral("finished");
  EXPECT_THROW(buildQuizAnswerData(snapshot, {{1, QStringLiteral("q8:1_text"), QStringLiteral("a")}}), MoodleApiException);
  snapshot.state = QStringLiteral("inprogress");
  snapshot.attemptId = 0;
  try {
    buildQuizAnswerData(snapshot, {{1, QStringLiteral("q8:1_text"), QStringLiteral("a")}});
    ADD_FAILURE() << "accepted";
  } catch (const MoodleApiException& error) {
    EXPECT_EQ(error.text(), u"测验作答状态已变化，请重新读取题目。");
  }
}

TEST_F(QuizAttemptTest, WritesThatAreNotConfirmed) {
  QuizAttemptSnapshot snapshot = started();
  ASSERT_EQ(snapshot.questions.size(), 5);
  const QString answer = QStringLiteral("q%1:3_answer").arg(snapshot.attemptId + 90000);
  const QList<QuizResponse> responses = {{3, answer, QStringLiteral("1")}};
  const int revision = controller->dataRevision();

  struct Case {
    const char* name;
    std::function<void()> script;
    bool finish;
    QString error;
    int writes;  // save or process requests sent
  };
  const Case cases[] = {
      {"save warnings", [&] { platform.faults().add(kSave, CoursePlatformFault::of(CoursePlatformFault::Kind::warnings)); },
       false, QStringLiteral("Quiz 答案保存请求未被 Lernio 确认。"), 1},
      {"save status false", [&] { platform.setHandler(kSave, [](const FormFieldList&) { return CampusJson{{"status", false}}; }); },
       false, QStringLiteral("Quiz 答案保存请求未被 Lernio 确认。"), 1},
      {"save transport failure", [&] { platform.faults().add(kSave, CoursePlatformFault::httpStatus(503)); }, false,
       kUnconfirmed, 1},
      {"finish answered in progress",
       [&] { platform.setHandler(kProcess, [](const FormFieldList&) { return CampusJson{{"state", "inprogress"}}; }); }, true,
       QStringLiteral("Quiz 最终提交未被 Lernio 确认。"), 1},
      {"finish warnings", [&] { platform.faults().add(kProcess, CoursePlatformFault::of(CoursePlatformFault::Kind::warnings)); },
       true, QStringLiteral("Quiz 最终提交未被 Lernio 确认。"), 1},
      {"finish not read back",
       [&] {
         platform.setHandler(kProcess, [](const FormFieldList&) { return CampusJson{{"state", "finished"}}; });
       },
       true, QStringLiteral("Quiz 提交请求已返回，但尚未通过回读确认最终状态。"), 1},
      {"finish listed twice",
       [&] {
         platform.setHandler(kProcess, [](const FormFieldList&) { return CampusJson{{"state", "finished"}}; });
         platform.setHandler(kAttempts, [&](const FormFieldList&) {
           const CampusJson a = {{"id", snapshot.attemptId}, {"state", "finished"}};
           return CampusJson{{"attempts", CampusJson::array({a, a})}};
         });
       },
       true, QStringLiteral("Quiz 提交请求已返回，但尚未通过回读确认最终状态。"), 1},
      {"review not finished",
       [&] {
         platform.setHandler(kProcess, [](const FormFieldList&) { return CampusJson{{"state", "finished"}}; });
         platform.setHandler(kAttempts, [&](const FormFieldList&) {
           return CampusJson{{"attempts", CampusJson::array({{{"id", snapshot.attemptId}, {"state", "finished"}}})}};
         });
         platform.setHandler(kReview, [](const FormFieldList&) { return CampusJson{{"attempt", "finished"}}; });
       },
       true, QStringLiteral("Quiz 提交请求已返回，但尚未确认最终交卷状态。"), 1},
      {"finish without answers", [] {}, true, QStringLiteral("没有可保存的测验答案。"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const QString& function : {kSave, kProcess, kAttempts, kReview}) platform.setHandler(function, nullptr);
    platform.faults().clear();
    // Scripts that reach the fake move it on; each case starts from the attempt as read.
    CampusJson& attempt = platform.quizzes().attempts()[0];
    attempt["state"] = "inprogress";
    attempt["_sequence"]["3"] = 1;
    c.script();
    const int before = platform.requestCount(kSave) + platform.requestCount(kProcess);
    const QList<QuizResponse> sent = QString::fromUtf8(c.name) == u"finish without answers" ? QList<QuizResponse>() : responses;
    const QString error = c.finish ? runVoid(finishQuizAttempt(*controller, sent, snapshot))
                                   : runVoid(saveQuizAnswers(*controller, sent, snapshot));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(platform.requestCount(kSave) + platform.requestCount(kProcess) - before, c.writes);
    EXPECT_EQ(controller->dataRevision(), revision);
  }
  // No retries were slept for: writes are never repeated.
  EXPECT_TRUE(sleeps.empty());
}

TEST_F(QuizAttemptTest, StartsThatAreNotConfirmed) {
  QString error;
  platform.faults().add(kStart, CoursePlatformFault::of(CoursePlatformFault::Kind::warnings));
  EXPECT_FALSE(start(error));
  EXPECT_EQ(error, u"Quiz 开始请求未被 Lernio 确认。");
  platform.quizzes().attempts().clear();

  platform.setHandler(kStart, [](const FormFieldList&) { return CampusJson{{"attempt", {{"id", 0}}}}; });
  EXPECT_FALSE(start(error));
  EXPECT_EQ(error, u"Quiz 开始请求未被 Lernio 确认。");

  // The site answers an attempt id that the attempt list does not show.
  platform.setHandler(kStart, [](const FormFieldList&) { return CampusJson{{"attempt", {{"id", 555}}}}; });
  EXPECT_FALSE(start(error));
  EXPECT_EQ(error, u"Quiz 开始请求已返回，但尚未通过回读确认。");

  platform.setHandler(kStart, nullptr);
  platform.faults().add(kStart, CoursePlatformFault::httpStatus(502));
  const int revision = controller->dataRevision();
  EXPECT_FALSE(start(error));
  EXPECT_EQ(error, kUnconfirmed);
  EXPECT_EQ(platform.requestCount(kStart), 4);
  EXPECT_EQ(controller->dataRevision(), revision);

  // A site that does not offer the start function refuses at the capability gate, before sending it.
  CampusJson functions = CampusJson::array();
  for (const char* name : {"core_webservice_get_site_info", "mod_quiz_get_user_attempts", "mod_quiz_get_quiz_access_information",
                           "mod_quiz_get_attempt_access_information", "mod_quiz_get_attempt_data"}) {
    functions.push_back({{"name", name}, {"version", "2022112809"}});
  }
  platform.setSiteMember(QStringLiteral("functions"), functions);
  signIn();
  EXPECT_FALSE(start(error));
  EXPECT_NE(error, u"<none>");
  EXPECT_EQ(platform.requestCount(kStart), 4);
}

TEST_F(QuizAttemptTest, FinishWithoutReviewWhereTheSiteHasNone) {
  CampusJson functions = CampusJson::array();
  for (const char* name : {"core_webservice_get_site_info", "mod_quiz_get_user_attempts", "mod_quiz_get_quiz_access_information",
                           "mod_quiz_get_attempt_access_information", "mod_quiz_get_attempt_data", "mod_quiz_start_attempt",
                           "mod_quiz_process_attempt"}) {
    functions.push_back({{"name", name}, {"version", "2022112809"}});
  }
  platform.setSiteMember(QStringLiteral("functions"), functions);
  signIn();
  const QuizAttemptSnapshot snapshot = started();
  const QString answer = QStringLiteral("q%1:1_answer").arg(snapshot.attemptId + 90000);
  EXPECT_EQ(runVoid(finishQuizAttempt(*controller, {{1, answer, QStringLiteral("2")}}, snapshot)), u"<none>");
  EXPECT_EQ(platform.requestCount(kReview), 0);
  // Saving needs a function this site does not offer.
  EXPECT_NE(runVoid(saveQuizAnswers(*controller, {{1, answer, QStringLiteral("2")}}, snapshot)), u"<none>");
  EXPECT_EQ(platform.requestCount(kSave), 0);
}

TEST_F(QuizAttemptTest, NeedASignedInSession) {
  controller->beginSignOut();
  controller->endSignOut();
  QString error;
  EXPECT_FALSE(read(error));
  EXPECT_EQ(error, u"请先登录后读取测验。");
  EXPECT_FALSE(start(error));
  EXPECT_EQ(error, u"请先登录后开始测验。");
  EXPECT_EQ(runVoid(saveQuizAnswers(*controller, {}, {})), u"请先登录后保存测验答案。");
  EXPECT_EQ(runVoid(finishQuizAttempt(*controller, {}, {})), u"请先登录后提交测验。");
  EXPECT_EQ(platform.requestCount(kQuizAccess), 0);
}

}  // namespace
}  // namespace zota
