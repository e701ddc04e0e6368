// The session against a scripted evaluator behind the page controller, on a fake clock: every call the
// session makes is logged, so the at-most-once rules are checked on the log itself.
#include "app/schoolweb/leave/leave_workflow_page_session.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <deque>

namespace zota {
namespace {

using namespace std::chrono_literals;

const QString kScript = QStringLiteral("BRIDGE");

// A real controller whose sign-in the test sets directly.
class LeaveTestSession : public SchoolSessionController {
 public:
  using SchoolSessionController::SchoolSessionController;
  void signIn() {
    auto record = std::make_shared<MoodleLoginResult>();
    record->token = QStringLiteral("stand-in");
    setLoginRecord(QStringLiteral("2023010001"), std::move(record), QStringLiteral("pw"));
    notifyChanged();
  }
  void signOut() {
    advanceGeneration();
    clearSessionState();
    notifyChanged();
  }
};

struct Answer {
  Json value;
  std::chrono::microseconds delay{0};
  bool fails = false;
};

Answer status(const char* text) { return {Json{{"status", text}}}; }

Json formReply(const QString& mobile = QStringLiteral("138"), const QString& details = QString()) {
  Json reply = Json::parse(R"({"status":"ready","reasons":[],"courses":[],"completion":{"token":"form-1"}})");
  reply["fields"] = {{"mobile", {{"value", mobile.toStdString()}, {"editable", true}}},
                     {"details", {{"value", details.toStdString()}, {"editable", true}}}};
  return reply;
}

// The page side: answers each envelope by the handler and logs it.
class ScriptedPage {
 public:
  ScriptedPage(std::shared_ptr<WebPageController> controller, FakeClock& clock) : clock_(clock) {
    WebPageController::Operations operations;
    operations.evaluate = [this](QString script, PageScriptWorld world) { return evaluate(std::move(script), world); };
    controller->attach(this, std::move(operations));
  }

  std::function<Answer(const Json& envelope)> handler;
  std::vector<Json> calls;
  std::vector<PageScriptWorld> worlds;

  QStringList operations() const {
    QStringList names;
    for (const Json& call : calls) names << QString::fromStdString(call["operation"].get<std::string>());
    return names;
  }
  int count(const QString& operation) const { return int(operations().count(operation)); }

 private:
  QCoro::Task<Json> evaluate(QString script, PageScriptWorld world) {
    EXPECT_TRUE(script.startsWith(kScript + QLatin1Char('(')));
    EXPECT_TRUE(script.endsWith(QStringLiteral(");")));
    const Json envelope = Json::parse(script.mid(kScript.size() + 1).chopped(2).toStdString());
    calls.push_back(envelope);
    worlds.push_back(world);
    const Answer answer = handler ? handler(envelope) : status("loading");
    if (answer.delay > 0us) {
      QCoro::Task<void> sleeping = clock_.sleepFor(answer.delay);
      co_await std::move(sleeping);
    }
    if (answer.fails) throw FormatError(QStringLiteral("ReferenceError"));
    co_return answer.value;
  }

  FakeClock& clock_;
};

class LeaveWorkflowPageSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    controllerSession.signIn();
    page = std::make_unique<ScriptedPage>(pageController, clock);
    session = makeSession();
  }

  std::shared_ptr<LeaveWorkflowPageSession> makeSession() {
    LeaveWorkflowPageSession::Environment environment;
    environment.clock = &clock;
    environment.sleeper = &clock;
    environment.loadScript = [this]() -> std::optional<QString> {
      ++scriptLoads;
      return scriptMissing ? std::nullopt : std::optional<QString>(kScript);
    };
    return LeaveWorkflowPageSession::create(pageController, *controllerSession.currentSchoolSession(),
                                            QUrl(QStringLiteral("https://portal.campus.test/spa/workflow/static4form/"
                                                                "index.html?_rdm=1#/main")),
                                            std::move(environment));
  }

  // Runs the task on the fake clock: events first, then time to the next sleep.
  template <typename T>
  T run(QCoro::Task<T> task) {
    std::optional<T> result;
    auto wrapper = [&]() -> QCoro::Task<void> {
      T value = co_await std::move(task);
      result = std::move(value);
    };
    QCoro::Task<void> running = wrapper();
    for (int round = 0; !result && round < 100000; ++round) {
      QCoreApplication::processEvents();
      if (result) break;
      if (const auto next = clock.nextWakeIn()) clock.advance(std::max(*next, std::chrono::microseconds(1)));
    }
    EXPECT_TRUE(result) << "the task did not end";
    if (!result) throw std::runtime_error("task did not end");
    return std::move(*result);
  }

  FakeClock clock;
  LeaveTestSession controllerSession;
  std::shared_ptr<WebPageController> pageController = std::make_shared<WebPageController>();
  std::unique_ptr<ScriptedPage> page;
  std::shared_ptr<LeaveWorkflowPageSession> session;
  int scriptLoads = 0;
  bool scriptMissing = false;
};

TEST_F(LeaveWorkflowPageSessionTest, EachCallCarriesTheEnvelopeInTheIsolatedWorldWithinFifteenSeconds) {
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{48}$")).match(session->nonce()).hasMatch());
  EXPECT_NE(session->nonce(), makeSession()->nonce());
  page->handler = [](const Json&) { return Answer{formReply()}; };
  const qint64 startMs = toEpochMilliseconds(clock.now());
  const LeaveBridgeReply reply = run(session->callBridge(QStringLiteral("read"), Json::object(), 60s));
  ASSERT_EQ(reply.status, "ready");
  run(session->callBridge(QStringLiteral("course_page"), Json{{"token", "p"}, {"direction", "next"}}, 3s));
  ASSERT_EQ(page->calls.size(), 2u);
  const Json& first = page->calls[0];
  std::vector<std::string> keys;
  for (const auto& [key, value] : page->calls[1].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"origin", "nonce", "operation", "token", "direction", "expiresAt"}));
  EXPECT_EQ(first["origin"], "https://portal.campus.test");
  EXPECT_EQ(first["nonce"], session->nonce().toStdString());
  EXPECT_TRUE(first["expiresAt"].is_number_integer());
  EXPECT_EQ(first["expiresAt"].get<qint64>(), startMs + 15000);  // 60 s is cut to 15 s
  EXPECT_EQ(page->calls[1]["expiresAt"].get<qint64>(), startMs + 3000);
  EXPECT_EQ(page->worlds, (std::vector<PageScriptWorld>{PageScriptWorld::isolated, PageScriptWorld::isolated}));
  EXPECT_EQ(scriptLoads, 1);
}

TEST_F(LeaveWorkflowPageSessionTest, FailuresComeBackAsStatusesByKind) {
  struct Case {
    const char* name;
    Answer answer;
    const char* read;
    const char* write;
  } cases[] = {
      {"script error", Answer{Json(), 0us, true}, "unsupported", "write_failed"},
      {"late answer", Answer{Json{{"status", "written"}}, 16s}, "timeout", "timeout"},
      {"number", Answer{Json(42)}, "loading", "loading"},
      {"double-encoded", Answer{Json(Json{{"status", "written"}}.dump())}, "written", "written"},
      {"oversize text", Answer{Json(std::string(131073, ' '))}, "unsupported", "unsupported"},
  };
  for (const Case& c : cases) {
    page->handler = [&](const Json&) { return c.answer; };
    EXPECT_EQ(run(session->callBridge(QStringLiteral("read"))).status, c.read) << c.name;
    EXPECT_EQ(run(session->callBridge(QStringLiteral("write"))).status, c.write) << c.name;
  }
  // A late answer that comes after the budget is dropped; the session goes on.
  page->handler = [](const Json&) { return Answer{Json{{"status", "written"}}, 14s}; };
  EXPECT_EQ(run(session->callBridge(QStringLiteral("write"), Json::object(), 20s)).status, "written");

  pageController->detach(page.get());
  EXPECT_EQ(run(session->callBridge(QStringLiteral("read"))).status, "loading");

  scriptMissing = true;
  const auto missing = makeSession();
  EXPECT_EQ(run(missing->callBridge(QStringLiteral("read"))).status, "unsupported");
  EXPECT_EQ(run(missing->callBridge(QStringLiteral("write"))).status, "write_failed");
  EXPECT_EQ(scriptLoads, 2);  // once for each session
}

TEST_F(LeaveWorkflowPageSessionTest, AClosedOrSignedOutSessionIsStaleAndSendsNothing) {
  page->handler = [](const Json&) { return Answer{formReply()}; };
  session->markLeavePageClosed();
  EXPECT_EQ(run(session->readForm()).status, "stale");
  EXPECT_EQ(run(session->acknowledgeAndSubmit(QStringLiteral("form-1"))).status, "stale");
  EXPECT_TRUE(page->calls.empty());

  const auto second = makeSession();
  controllerSession.signOut();
  EXPECT_FALSE(second->isSessionCurrent());
  EXPECT_EQ(run(second->readForm()).status, "stale");
  EXPECT_EQ(run(second->pollCourseState()).status, "stale");
  EXPECT_TRUE(page->calls.empty());
}

TEST_F(LeaveWorkflowPageSessionTest, FieldWritesAreValidatedOnceWrittenOnceEachAndVerifiedByReads) {
  int reads = 0;
  QString mobile = QStringLiteral("138");
  page->handler = [&](const Json& call) -> Answer {
    const std::string operation = call["operation"];
    if (operation == "validate") return status("validated");
    if (operation == "write") {
      const auto first = call["changes"].begin();
      if (first.key() == "mobile") mobile = QString::fromStdString(first.value()["value"].get<std::string>());
      return status("written");
    }
    ++reads;
    if (reads <= 2) return status("busy");
    return Answer{formReply(mobile, QStringLiteral("Fever"))};
  };
  const auto form = std::make_shared<const LeaveFormSnapshot>(*readLeaveBridgeResult(formReply(), LeaveOperationKind::reading).form);
  const LeaveBridgeReply written = run(session->writeFieldChanges(
      form, {{QStringLiteral("details"), QStringLiteral("Fever")}, {QStringLiteral("mobile"), QStringLiteral("139")},
             {QStringLiteral("semester"), QStringLiteral("x")}}));
  EXPECT_EQ(written.status, "written");
  EXPECT_EQ(page->operations(), (QStringList{"validate", "write", "read", "read", "read", "write", "read"}));
  const Json& validate = page->calls[0];
  EXPECT_EQ(validate["changes"]["mobile"]["before"], "138");
  EXPECT_EQ(validate["changes"]["semester"]["before"], "");
  EXPECT_EQ(validate["changes"].size(), 3u);
  // The known fields go in their fixed order, one a call; "semester" is never written.
  EXPECT_TRUE(page->calls[1]["changes"].contains("mobile"));
  EXPECT_EQ(page->calls[1]["changes"].size(), 1u);
  EXPECT_TRUE(page->calls[5]["changes"].contains("details"));

  // Only fields outside the eight: validated, never written.
  page->calls.clear();
  EXPECT_EQ(run(session->writeFieldChanges(form, {{QStringLiteral("semester"), QStringLiteral("x")}})).status, "written");
  EXPECT_EQ(page->operations(), QStringList{"validate"});
}

TEST_F(LeaveWorkflowPageSessionTest, AWriteThatReadsBackOtherwiseIsAConflictAndIsNotRepeated) {
  page->handler = [](const Json& call) -> Answer {
    const std::string operation = call["operation"];
    if (operation == "validate") return status("validated");
    if (operation == "write") return status("written");
    return Answer{formReply(QStringLiteral("1390"))};
  };
  const auto form = readLeaveBridgeResult(formReply(), LeaveOperationKind::reading).form;
  EXPECT_EQ(run(session->writeFieldChanges(form, {{QStringLiteral("mobile"), QStringLiteral("139")},
                                                  {QStringLiteral("details"), QStringLiteral("x")}}))
                .status,
            "conflict");
  EXPECT_EQ(page->operations(), (QStringList{"validate", "write", "read"}));

  // A refused validation writes nothing; a page that stays busy ends after 25 reads with its status.
  page->calls.clear();
  page->handler = [](const Json& call) { return call["operation"] == "validate" ? status("changed") : status("busy"); };
  EXPECT_EQ(run(session->writeFieldChanges(form, {{QStringLiteral("mobile"), QStringLiteral("139")}})).status, "changed");
  EXPECT_EQ(page->operations(), QStringList{"validate"});
  page->calls.clear();
  page->handler = [](const Json& call) {
    const std::string operation = call["operation"];
    return operation == "validate" ? status("validated") : operation == "write" ? status("written") : status("busy");
  };
  EXPECT_EQ(run(session->writeFieldChanges(form, {{QStringLiteral("mobile"), QStringLiteral("139")}})).status, "busy");
  EXPECT_EQ(page->count(QStringLiteral("read")), 25);
  EXPECT_EQ(page->count(QStringLiteral("write")), 1);
}

TEST_F(LeaveWorkflowPageSessionTest, CoursePollsAreBoundedInAttemptsAndTime) {
  page->handler = [](const Json& call) { return call["operation"] == "course_open" ? status("loading") : status("loading"); };
  const SteadyInstant start = clock.steadyNow();
  EXPECT_EQ(run(session->openCoursePicker(std::nullopt)).status, "unavailable");
  // 75 pauses of 200 ms fill the 15 s: the deadline comes just before the 75th read.
  EXPECT_GE(page->count(QStringLiteral("course_read")), 74);
  EXPECT_LE(page->count(QStringLiteral("course_read")), 75);
  EXPECT_LE(clock.steadyNow() - start, 15s + 1ms);
  EXPECT_TRUE(page->calls[0]["rowIndex"].is_null());

  // A page whose every read takes a second runs into the 15 s first.
  page->calls.clear();
  page->handler = [](const Json&) { return Answer{Json{{"status", "busy"}}, 1s}; };
  const SteadyInstant slow = clock.steadyNow();
  EXPECT_EQ(run(session->pollCourseState(QStringLiteral("course_settle"))).status, "unavailable");
  EXPECT_LT(page->count(QStringLiteral("course_settle")), 75);
  EXPECT_LE(clock.steadyNow() - slow, 15s + 1ms);

  page->calls.clear();
  int reads = 0;
  page->handler = [&](const Json& call) {
    if (call["operation"] == "course_remove") return status("loading");
    return ++reads < 3 ? status("loading") : status("removed");
  };
  EXPECT_EQ(run(session->removeCourse(QStringLiteral("row-1"))).status, "removed");
  EXPECT_EQ(page->operations(), (QStringList{"course_remove", "course_settle", "course_settle", "course_settle"}));
}

TEST_F(LeaveWorkflowPageSessionTest, UploadsGoInPiecesOfAtMost64KiBAtTheirOffsets) {
  QByteArray received;
  page->handler = [&](const Json& call) -> Answer {
    const std::string operation = call["operation"];
    if (operation == "upload_chunk") {
      EXPECT_EQ(call["offset"].get<qint64>(), received.size());
      received += QByteArray::fromBase64(QByteArray::fromStdString(call["data"].get<std::string>()));
      return status("upload_buffering");
    }
    if (operation == "upload_begin") return status("upload_buffering");
    if (operation == "upload_dispatch") return status("upload_unconfirmed");
    return status("uploaded");
  };
  QByteArray file(200000, '\0');
  for (int i = 0; i < file.size(); ++i) file[i] = char(i * 7);
  bool given = false;
  const LeaveByteStream stream = [&]() -> QCoro::Task<std::optional<QByteArray>> {
    if (given) co_return std::nullopt;
    given = true;
    co_return QByteArray(file);
  };
  EXPECT_EQ(run(session->uploadAttachment(stream, QStringLiteral("证明.pdf"), file.size(), QStringLiteral("form-1"))).status,
            "uploaded");
  EXPECT_EQ(received, file);
  std::vector<std::pair<qint64, qsizetype>> pieces;
  for (const Json& call : page->calls) {
    if (call["operation"] == "upload_chunk") {
      pieces.emplace_back(call["offset"].get<qint64>(),
                          QByteArray::fromBase64(QByteArray::fromStdString(call["data"].get<std::string>())).size());
      EXPECT_EQ(call["data"].get<std::string>().size() % 4, 0u);  // padded
    }
  }
  EXPECT_EQ(pieces, (std::vector<std::pair<qint64, qsizetype>>{{0, 65536}, {65536, 65536}, {131072, 65536}, {196608, 3392}}));
  EXPECT_EQ(page->calls[0]["size"], 200000);
  EXPECT_EQ(page->operations().last(), "upload_status");
}

TEST_F(LeaveWorkflowPageSessionTest, AFailedUploadIsAbortedOnceAndNeverSentAgain) {
  const auto chunks = [](QList<QByteArray> parts) {
    auto queue = std::make_shared<std::deque<QByteArray>>(parts.begin(), parts.end());
    return LeaveByteStream([queue]() -> QCoro::Task<std::optional<QByteArray>> {
      if (queue->empty()) co_return std::nullopt;
      QByteArray next = queue->front();
      queue->pop_front();
      co_return next;
    });
  };
  QString abortAnswer = QStringLiteral("cancelled");
  QString statusAnswer = QStringLiteral("busy");
  page->handler = [&](const Json& call) -> Answer {
    const std::string operation = call["operation"];
    if (operation == "upload_abort") return {Json{{"status", abortAnswer.toStdString()}}};
    if (operation == "upload_dispatch") return status("upload_unconfirmed");
    if (operation == "upload_status") return {Json{{"status", statusAnswer.toStdString()}}};
    return status("upload_buffering");
  };
  // More bytes than declared: refused before the extra chunk, nothing dispatched.
  EXPECT_EQ(run(session->uploadAttachment(chunks({QByteArray(10, 'a'), QByteArray(10, 'b')}), QStringLiteral("a"), 15,
                                          QStringLiteral("form-1")))
                .status,
            "upload_not_sent");
  EXPECT_EQ(page->operations(), (QStringList{"upload_begin", "upload_chunk", "upload_abort"}));
  // Fewer bytes than declared, and an abort the script does not confirm.
  page->calls.clear();
  abortAnswer = QStringLiteral("busy");
  EXPECT_EQ(run(session->uploadAttachment(chunks({QByteArray(10, 'a')}), QStringLiteral("a"), 15, QStringLiteral("form-1")))
                .status,
            "upload_unconfirmed");
  EXPECT_EQ(page->count(QStringLiteral("upload_dispatch")), 0);
  // Dispatched but never confirmed: 50 status reads, one abort, no second dispatch.
  page->calls.clear();
  abortAnswer = QStringLiteral("cancelled");
  EXPECT_EQ(run(session->uploadAttachment(chunks({QByteArray(15, 'a')}), QStringLiteral("a"), 15, QStringLiteral("form-1")))
                .status,
            "upload_unconfirmed");
  EXPECT_EQ(page->count(QStringLiteral("upload_status")), 50);
  EXPECT_EQ(page->count(QStringLiteral("upload_dispatch")), 1);
  EXPECT_EQ(page->count(QStringLiteral("upload_abort")), 1);
  // A stream that stalls for more than 15 s between chunks fails the upload.
  page->calls.clear();
  Sleeper& sleeper = clock;
  const LeaveByteStream stalled = [&sleeper]() -> QCoro::Task<std::optional<QByteArray>> {
    QCoro::Task<void> sleeping = sleeper.sleepFor(16s);
    co_await std::move(sleeping);
    co_return QByteArray(15, 'a');
  };
  EXPECT_EQ(run(session->uploadAttachment(stalled, QStringLiteral("a"), 15, QStringLiteral("form-1"))).status,
            "upload_not_sent");
  EXPECT_EQ(page->count(QStringLiteral("upload_chunk")), 0);
  // A refused begin sends nothing else.
  page->calls.clear();
  page->handler = [](const Json&) { return status("too_large"); };
  EXPECT_EQ(run(session->uploadAttachment(chunks({}), QStringLiteral("a"), 15, QStringLiteral("form-1"))).status,
            "too_large");
  EXPECT_EQ(page->operations(), QStringList{"upload_begin"});
}

TEST_F(LeaveWorkflowPageSessionTest, TheSubmissionIsSentOnceAndASecondOneIsLocked) {
  page->handler = [](const Json& call) -> Answer {
    if (call["operation"] == "acknowledge") return status("acknowledged");
    return status("submission_succeeded");
  };
  EXPECT_EQ(run(session->acknowledgeAndSubmit(QStringLiteral("form-1"))).status, "submission_succeeded");
  EXPECT_EQ(run(session->acknowledgeAndSubmit(QStringLiteral("form-1"))).status, "submission_locked");
  EXPECT_EQ(page->operations(), (QStringList{"acknowledge", "submit_confirmed"}));
  EXPECT_EQ(page->calls[1]["confirmed"], true);
  EXPECT_EQ(page->calls[1]["token"], "form-1");

  // A failed acknowledgement keeps the lock.
  const auto second = makeSession();
  page->calls.clear();
  page->handler = [](const Json&) { return status("write_refused"); };
  EXPECT_EQ(run(second->acknowledgeAndSubmit(QStringLiteral("form-1"))).status, "write_refused");
  EXPECT_TRUE(second->isSubmissionLocked());
  EXPECT_EQ(run(second->acknowledgeAndSubmit(QStringLiteral("form-1"))).status, "submission_locked");
  EXPECT_EQ(page->operations(), QStringList{"acknowledge"});
}

TEST_F(LeaveWorkflowPageSessionTest, OnlyUnavailableAndCancelledReleaseTheLock) {
  struct Case {
    const char* submit;
    bool released;
  } cases[] = {{"submission_unavailable", true}, {"submission_unconfirmed", false}, {"submission_cancelled", false},
               {"busy", false},                  {"submission_failed", false}};
  for (const Case& c : cases) {
    const auto fresh = makeSession();
    page->handler = [&](const Json& call) {
      return call["operation"] == "acknowledge" ? status("acknowledged") : Answer{Json{{"status", c.submit}}};
    };
    run(fresh->acknowledgeAndSubmit(QStringLiteral("form-1")));
    EXPECT_EQ(fresh->isSubmissionLocked(), !c.released) << c.submit;
  }
  LeaveSubmissionConfirmation question{QStringLiteral("q1"), QStringLiteral("t"), QStringLiteral("m"),
                                       QStringLiteral("c"), QStringLiteral("o")};
  for (const Case& c : {Case{"submission_cancelled", true}, Case{"submission_unavailable", false},
                        Case{"submission_unconfirmed", false}}) {
    const auto fresh = makeSession();
    page->handler = [&](const Json& call) {
      const std::string operation = call["operation"];
      if (operation == "acknowledge") return status("acknowledged");
      if (operation == "submit_confirmed") return status("submission_unconfirmed");
      return Answer{Json{{"status", c.submit}}};
    };
    run(fresh->acknowledgeAndSubmit(QStringLiteral("form-1")));
    run(fresh->answerSubmissionConfirmation(question, false));
    EXPECT_EQ(fresh->isSubmissionLocked(), !c.released) << "decision " << c.submit;
  }
}

TEST_F(LeaveWorkflowPageSessionTest, ADecidedTokenIsNeverAnsweredAgain) {
  page->handler = [](const Json& call) -> Answer {
    const std::string operation = call["operation"];
    if (operation == "acknowledge") return status("acknowledged");
    return {Json::parse(R"({"status":"submission_confirmation","confirmation":{"token":"q1","title":"t","message":"m",
      "cancel":"c","confirm":"o"}})")};
  };
  LeaveSubmissionConfirmation question{QStringLiteral("q1"), QStringLiteral("t"), QStringLiteral("m"),
                                       QStringLiteral("c"), QStringLiteral("o")};
  EXPECT_EQ(run(session->answerSubmissionConfirmation(question, true)).status, "submission_locked");  // no lock yet
  EXPECT_TRUE(page->calls.empty());
  const LeaveBridgeReply asked = run(session->acknowledgeAndSubmit(QStringLiteral("form-1")));
  ASSERT_TRUE(asked.confirmation);
  EXPECT_EQ(run(session->answerSubmissionConfirmation(*asked.confirmation, true)).status, "submission_confirmation");
  EXPECT_EQ(run(session->answerSubmissionConfirmation(*asked.confirmation, true)).status, "submission_locked");
  EXPECT_EQ(page->count(QStringLiteral("submit_decision")), 1);
  EXPECT_EQ(page->calls.back()["token"], "q1");
  EXPECT_EQ(page->calls.back()["confirmed"], true);
}

TEST_F(LeaveWorkflowPageSessionTest, TheFirstFinalStatusIsRecordedAndOnlyItsOwnMessageReplacesIt) {
  QString next = QStringLiteral("submission_succeeded");
  std::optional<QString> message;
  page->handler = [&](const Json& call) -> Answer {
    if (call["operation"] == "acknowledge") return status("acknowledged");
    Json reply{{"status", next.toStdString()}};
    if (message) reply["schoolMessage"] = message->toStdString();
    return {reply};
  };
  // Before the lock nothing is recorded.
  run(session->callBridge(QStringLiteral("submit_status")));
  EXPECT_FALSE(session->recordedResult());
  EXPECT_EQ(run(session->acknowledgeAndSubmit(QStringLiteral("form-1"))).status, "submission_succeeded");
  next = QStringLiteral("submission_pending");
  message = QStringLiteral("需补充材料");
  EXPECT_EQ(run(session->readSubmissionStatus()).status, "submission_succeeded");
  EXPECT_FALSE(session->recordedResult()->schoolMessage);
  next = QStringLiteral("submission_succeeded");
  message = QStringLiteral("已受理");
  EXPECT_EQ(*run(session->readSubmissionStatus()).schoolMessage, "已受理");
  message.reset();
  EXPECT_EQ(*run(session->readSubmissionStatus()).schoolMessage, "已受理");  // a bare repeat keeps the message
  EXPECT_EQ(run(session->awaitSubmissionResult()).status, "submission_succeeded");
  session->markLeavePageClosed();
  EXPECT_FALSE(session->recordedResult());
  EXPECT_EQ(run(session->readSubmissionStatus()).status, "stale");
}

TEST_F(LeaveWorkflowPageSessionTest, APushedMessageCountsOnlyUnderTheLockWithTheNonce) {
  const Json good{{"nonce", session->nonce().toStdString()}, {"status", "submission_succeeded"}};
  EXPECT_FALSE(session->acceptSubmissionMessage(good));  // before the lock
  page->handler = [](const Json& call) {
    return call["operation"] == "acknowledge" ? status("acknowledged") : status("submission_unconfirmed");
  };
  run(session->acknowledgeAndSubmit(QStringLiteral("form-1")));
  ASSERT_TRUE(session->isSubmissionLocked());
  Json extra = good;
  extra["more"] = 1;
  Json upper{{"nonce", session->nonce().toUpper().toStdString()}, {"status", "submission_succeeded"}};
  Json other{{"nonce", std::string(48, '0')}, {"status", "submission_succeeded"}};
  Json cancelled{{"nonce", session->nonce().toStdString()}, {"status", "submission_cancelled"}};
  for (const Json& message : {extra, upper, other, cancelled, Json("text")}) {
    EXPECT_FALSE(session->acceptSubmissionMessage(message)) << message.dump();
  }
  EXPECT_FALSE(session->recordedResult());

  // The wait for the result ends as soon as the accepted message completes it.
  std::optional<LeaveBridgeReply> awaited;
  auto waiting = [&]() -> QCoro::Task<void> {
    QCoro::Task<LeaveBridgeReply> awaiting = session->awaitSubmissionResult();
    LeaveBridgeReply reply = co_await std::move(awaiting);
    awaited = std::move(reply);
  };
  page->handler = [](const Json&) { return Answer{Json{{"status", "submission_unconfirmed"}}, 5s}; };
  QCoro::Task<void> running = waiting();
  QCoreApplication::processEvents();
  clock.advance(1s);
  const std::optional<LeaveBridgeReply> accepted = session->acceptSubmissionMessage(good);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->status, "submission_succeeded");
  for (int i = 0; i < 10 && !awaited; ++i) QCoreApplication::processEvents();
  ASSERT_TRUE(awaited);
  EXPECT_EQ(awaited->status, "submission_succeeded");
  EXPECT_FALSE(session->acceptSubmissionMessage(good));  // a result is recorded
}

TEST_F(LeaveWorkflowPageSessionTest, AwaitingTheResultEndsUnconfirmedWithinFifteenSeconds) {
  page->handler = [](const Json& call) {
    return call["operation"] == "acknowledge" ? status("acknowledged") : status("submission_unconfirmed");
  };
  EXPECT_EQ(run(session->awaitSubmissionResult()).status, "submission_unconfirmed");  // no lock: at once
  EXPECT_TRUE(page->calls.empty());
  run(session->acknowledgeAndSubmit(QStringLiteral("form-1")));
  const SteadyInstant start = clock.steadyNow();
  EXPECT_EQ(run(session->awaitSubmissionResult()).status, "submission_unconfirmed");
  EXPECT_LE(clock.steadyNow() - start, 15s + 1ms);
  EXPECT_GE(page->count(QStringLiteral("submit_status")), 50);
  EXPECT_EQ(page->count(QStringLiteral("submit_confirmed")), 1);
}

}  // namespace
}  // namespace zota
