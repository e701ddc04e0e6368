// The bridge script in the real engine against the fake portal's workflow page over HTTPS on loopback,
// signed on through the fake SSO: the form reads, writes are verified, courses are chosen in the page's
// picker, a file goes up in pieces, the submission is made once through two confirmations, and the page's
// own script cannot forge the result.
#include "app/schoolweb/leave/leave_workflow_page_session.h"

#include "app/accounts/school_web/school_web_test_support.h"
#include "app/schoolweb/webview/zota_web_view.h"

#include "testing/school_session_fixture.h"
#include "testing/web_page_load.h"

#include <QDeadlineTimer>

#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::runTask;
using testing::SchoolCampus;
using testing::waitUntil;

// The form's route and parameters stand after the "#", so they are part of the fragment and not of
// the query.
const char kWorkflowPath[] = "/spa/workflow/static4form/index.html?_rdm=1700000000000"
                             "#/main/workflow/req?iscreate=1&workflowid=demo&_key=b3e7a0";

// Holds the whole chain for one page: fake campus, session controller, web view and page session.
// Two page controllers are in play. The view is bound to pageController, while the session is
// given loggedController, which notes each envelope and passes the script on. Scripts run through
// pageValue go straight to pageController and so never show up in calls. Members are destroyed in
// reverse order, so the session goes before the view and the campus goes last.
class LeaveBridgeWebTest : public ::testing::Test {
 protected:
  // The school web session takes its options from the campus, which ties the controller to the
  // fake hosts on loopback. The login record must be there before open() asks for the portal page.
  void SetUp() override {
    SchoolSessionController::Services services;
    services.schoolWeb = std::make_unique<SchoolWebSession>(campus.options());
    controller = std::make_unique<testing::TestSessionController>(std::move(services));
    controller->setLoginRecord(testing::kSchoolUser, std::make_shared<const MoodleLoginResult>(),
                               testing::kSchoolPassword);
  }

  // Opens the workflow page and a session on it; the session's calls go through a logging controller.
  void open(testing::campus::LeaveWorkflowScenario scenario = {}) {
    // The scenario has to be in place before the view loads the page.
    campus.portalFake.setLeaveWorkflowScenario(std::move(scenario));
    // Opening the page through the controller comes first: it yields the view's policy, and
    // currentSchoolSession() is dereferenced further down.
    const WebViewPolicy policy = runTask(controller->openSchoolWebPage(OfficialWebTarget::portal));
    url = QUrl(campus.portalBase() + QString::fromLatin1(kWorkflowPath));
    ZotaWebViewParameters parameters;
    parameters.content = WebViewContent{url.toString(), false};
    parameters.policy = std::make_shared<const WebViewPolicy>(policy);
    parameters.controller = pageController;
    parameters.acceptsLeaveSubmissions = true;
    parameters.onLeaveSubmission = [this](Json message) { messages.push_back(std::move(message)); };
    parameters.onPageFinished = [this] { ++finished; };
    // The view is told to accept the test certificate authority, since no system store knows it
    // and the HTTPS load would otherwise be refused.
    parameters.extraAuthorities = QList<QSslCertificate>{testing::TestCertificateAuthority::shared().certificate()};
    view = std::make_unique<ZotaWebView>(std::move(parameters));
    view->resize(900, 700);
    view->show();
    WebPageController::Operations operations;
    operations.evaluate = [this](QString script, PageScriptWorld world) -> QCoro::Task<Json> {
      // An invocation ends in "({envelope});". The last match is taken because the script's own
      // text may contain the same characters. Skipping the "(" and cutting the final ");" leaves
      // the envelope's JSON. A script without an envelope is run but not noted.
      const qsizetype open = script.lastIndexOf(QStringLiteral("({\"origin\":"));
      if (open >= 0) calls.push_back(Json::parse(script.mid(open + 1).chopped(2).toStdString()));
      // The call was noted before it runs, so calls also holds operations that the page then
      // refuses.
      return evaluatePageScript(pageController, std::move(script), world);
    };
    loggedController->attach(this, std::move(operations));
    session = LeaveWorkflowPageSession::create(loggedController, *controller->currentSchoolSession(), url);
    // A failed ASSERT in a helper returns from the helper alone; the test body carries on after
    // open().
    ASSERT_TRUE(waitUntil([&] { return finished > 0; }, 30s));
  }

  // Tries up to 50 times, with 200 ms of event processing in between so that the page can get on.
  // Until the form arrives the page may answer "loading" or "busy"; another status is recorded as
  // a failure, but the loop continues. Returns null when no form came, so callers assert on the
  // result.
  std::shared_ptr<const LeaveFormSnapshot> attach() {
    for (int attempt = 0; attempt < 50; ++attempt) {
      const LeaveBridgeReply reply = runTask(session->attachForm(5s));
      if (reply.form) return reply.form;
      EXPECT_TRUE(reply.status == u"loading" || reply.status == u"busy") << reply.status.toStdString();
      testing::runEventsFor(200);
    }
    ADD_FAILURE() << "no form";
    return nullptr;
  }

  // A read once the page is idle again.
  std::shared_ptr<const LeaveFormSnapshot> readIdle() {
    // Waits before the first read, since the preceding write or upload may still keep the page
    // occupied. Unlike attach() it ignores the statuses in between, and gives up after 50 tries.
    for (int attempt = 0; attempt < 50; ++attempt) {
      testing::runEventsFor(200);
      const LeaveBridgeReply reply = runTask(session->readForm());
      if (reply.form) return reply.form;
    }
    ADD_FAILURE() << "no form";
    return nullptr;
  }

  // Runs in the main world, where the page's own scripts live, and therefore sees what they can
  // see.
  Json pageValue(const QString& script) { return runTask(evaluatePageScript(pageController, script, PageScriptWorld::main)); }

  QStringList operations() const {
    QStringList names;
    // Keeps the order of the calls; an envelope without an operation would appear as an empty
    // name.
    for (const Json& call : calls) names << QString::fromStdString(call.value("operation", std::string()));
    return names;
  }

  SchoolCampus campus{SchoolCampus::Hosts::loopback};
  std::unique_ptr<testing::TestSessionController> controller;
  std::shared_ptr<WebPageController> pageController = std::make_shared<WebPageController>();
  std::shared_ptr<WebPageController> loggedController = std::make_shared<WebPageController>();
  std::unique_ptr<ZotaWebView> view;
  std::shared_ptr<LeaveWorkflowPageSession> session;
  QUrl url;
  std::vector<Json> messages;
  std::vector<Json> calls;
  int finished = 0;
};

TEST_F(LeaveBridgeWebTest, TheFormReadsWritesAreVerifiedAndAReadBackOfAnotherValueIsAConflict) {
  testing::campus::LeaveWorkflowScenario scenario;
  // The 5 s given to attachForm is well above these 1,200 ms, yet "loading" is expected: the call
  // reports the page's present state and does not sit out the loading phase.
  scenario.loadingMs = 1200;
  scenario.conflictField = QStringLiteral("familyPhone");
  open(scenario);
  // The form shows only after its loading phase: the first answers say so.
  const LeaveBridgeReply early = runTask(session->attachForm(5s));
  EXPECT_EQ(early.status, "loading");
  const std::shared_ptr<const LeaveFormSnapshot> form = attach();
  ASSERT_TRUE(form);
  EXPECT_TRUE(session->isAttached());
  EXPECT_EQ(form->field(QStringLiteral("chineseName")).display, "李明");
  EXPECT_FALSE(form->field(QStringLiteral("chineseName")).editable);
  EXPECT_TRUE(form->field(QStringLiteral("mobile")).editable);
  EXPECT_TRUE(form->field(QStringLiteral("mobile")).required);
  EXPECT_EQ(form->field(QStringLiteral("mobile")).maxLength, 20);
  EXPECT_EQ(form->reasons.size(), 3);
  // Fatal, because the next lines index the first course.
  ASSERT_EQ(form->courses.size(), 1);
  EXPECT_EQ(leaveCourseValue(form->courses[0], QStringLiteral("code")), "CS2301");
  EXPECT_EQ(leaveCourseValue(form->courses[0], QStringLiteral("index")), "0");
  EXPECT_EQ(form->completion.files.size(), 1);
  EXPECT_EQ(form->completion.notices.size(), 3);
  EXPECT_TRUE(form->completion.canSubmit);
  // 10 × 1024 × 1024 bytes.
  EXPECT_EQ(form->completion.maxBytes, 10485760);
  EXPECT_FALSE(form->completion.token.isEmpty());
  EXPECT_EQ(operations().first(), "attach");

  const LeaveBridgeReply written = runTask(session->writeFieldChanges(
      form, {{QStringLiteral("reason"), QStringLiteral("2")}, {QStringLiteral("details"), QStringLiteral("Fever")},
             {QStringLiteral("beginDate"), QStringLiteral("2026-03-09")}, {QStringLiteral("endDate"), QStringLiteral("2026-03-11")}}));
  EXPECT_EQ(written.status, "written");
  // Read again because the next write starts from this snapshot, and a change carries the field's
  // earlier value beside the new one.
  const std::shared_ptr<const LeaveFormSnapshot> after = readIdle();
  ASSERT_TRUE(after);
  // The value written was the option "2"; display gives the label the page shows for it.
  EXPECT_EQ(after->field(QStringLiteral("reason")).display, "病假");
  EXPECT_EQ(after->field(QStringLiteral("details")).value, "Fever");
  // "days" was not among the changes. From 9 to 11 March with both ends counted makes 3.
  EXPECT_EQ(after->field(QStringLiteral("days")).display, "3");  // the school's own count

  // Cleared so that the count below covers the conflicting write alone.
  calls.clear();
  const LeaveBridgeReply conflict =
      runTask(session->writeFieldChanges(after, {{QStringLiteral("familyPhone"), QStringLiteral("13700137000")}}));
  EXPECT_EQ(conflict.status, "conflict");
  EXPECT_EQ(operations().count(QStringLiteral("write")), 1);
  // The page turned the 11 digits written into 12 by adding a "0", so the read-back differs and
  // the write reports a conflict. There was one "write" call, so it was not retried, and the
  // page's value stays as it is.
  EXPECT_EQ(readIdle()->field(QStringLiteral("familyPhone")).value, "137001370000");
}

TEST_F(LeaveBridgeWebTest, CoursesAreChosenInThePagesPickerAndAFileGoesUpInPieces) {
  open();
  std::shared_ptr<const LeaveFormSnapshot> form = attach();
  ASSERT_TRUE(form);
  // No row is named, and the course chosen below ends up as a second row.
  const LeaveBridgeReply opened = runTask(session->openCoursePicker(std::nullopt));
  ASSERT_EQ(opened.status, "course_ready");
  ASSERT_TRUE(opened.picker);
  EXPECT_EQ(opened.picker->candidates.size(), 8);
  EXPECT_EQ(opened.picker->page, "1 / 3");
  EXPECT_TRUE(opened.picker->hasNext);
  // Turning takes the picker last received, and the reply brings a new one. Later calls have to
  // use that new picker.
  const LeaveBridgeReply turned = runTask(session->turnCoursePage(*opened.picker, true));
  ASSERT_TRUE(turned.picker) << turned.status.toStdString();
  EXPECT_EQ(turned.picker->page, "2 / 3");
  EXPECT_TRUE(turned.picker->hasPrevious);
  // Taken from page 2 and handed over together with the picker of that page, so the choice refers
  // to what the page is showing.
  const LeaveCourseRow candidate = turned.picker->candidates.at(0);
  EXPECT_EQ(runTask(session->chooseCourse({*turned.picker, candidate})).status, "written");
  form = readIdle();
  ASSERT_EQ(form->courses.size(), 2);
  EXPECT_EQ(leaveCourseValue(form->courses[1], QStringLiteral("code")), leaveCourseValue(candidate, QStringLiteral("code")));
  // The row to remove is named by its token, not its position, and the token comes from the form
  // read after the course was added.
  EXPECT_EQ(runTask(session->removeCourse(leaveCourseValue(form->courses[0], QStringLiteral("token")))).status, "removed");
  // This fresh form also supplies the completion token for the upload below.
  form = readIdle();
  ASSERT_EQ(form->courses.size(), 1);

  calls.clear();
  QByteArray file(200000, '\0');
  // The shifted index makes neighbouring runs of 256 bytes differ: byte 0 is 0 and byte 256 is 1.
  for (int i = 0; i < file.size(); ++i) file[i] = char((i * 31) ^ (i >> 8));
  bool given = false;
  // Delivers the whole file on the first call and nullopt, the end of the stream, on the second.
  // The splitting seen below is therefore the session's work. The source hands out a copy, and
  // file stays intact for the final comparison.
  const LeaveByteStream stream = [&]() -> QCoro::Task<std::optional<QByteArray>> {
    if (given) co_return std::nullopt;
    given = true;
    co_return QByteArray(file);
  };
  const LeaveBridgeReply uploaded =
      runTask(session->uploadAttachment(stream, QStringLiteral("体检报告.bin"), file.size(), form->completion.token));
  EXPECT_EQ(uploaded.status, "uploaded");
  std::vector<std::pair<qint64, qsizetype>> pieces;
  for (const Json& call : calls) {
    if (call["operation"] == "upload_chunk") {
      // The data travels as Base64, so it is decoded to get the size of the piece itself.
      pieces.emplace_back(call["offset"].get<qint64>(),
                          QByteArray::fromBase64(QByteArray::fromStdString(call["data"].get<std::string>())).size());
    }
  }
  // 200,000 bytes are three pieces of 65,536, which end at 196,608, and a last one of 3,392. The
  // offsets follow on without gaps or overlaps.
  EXPECT_EQ(pieces, (std::vector<std::pair<qint64, qsizetype>>{{0, 65536}, {65536, 65536}, {131072, 65536}, {196608, 3392}}));
  ASSERT_EQ(campus.portalFake.leaveUploads().size(), 1u);
  EXPECT_EQ(campus.portalFake.leaveUploads()[0].name, "体检报告.bin");
  EXPECT_EQ(campus.portalFake.leaveUploads()[0].bytes, file);
  form = readIdle();
  ASSERT_EQ(form->completion.files.size(), 2);
  EXPECT_EQ(form->completion.files[1].name, "体检报告.bin");
}

TEST_F(LeaveBridgeWebTest, TheSubmissionIsMadeOnceThroughTwoConfirmationsAndAForgedMessageChangesNothing) {
  testing::campus::LeaveWorkflowScenario scenario;
  scenario.confirmations = 2;
  scenario.forgedMessage = true;
  open(scenario);
  const std::shared_ptr<const LeaveFormSnapshot> form = attach();
  ASSERT_TRUE(form);
  // The page's script keeps trying to post a result: it never reaches the app and records nothing.
  const auto forgeAttempts = [&] { return pageValue(QStringLiteral("Number(document.body.dataset.forgeAttempts || 0)")).get<int>(); };
  // Waits for at least three attempts, at most 20 s. Without them the empty message list below
  // would prove nothing.
  for (QDeadlineTimer limit(20s); forgeAttempts() < 3 && !limit.hasExpired();) testing::runEventsFor(50);
  EXPECT_GE(forgeAttempts(), 3);
  // The page's script notes here whether it found a message handler; the bridge's global object is
  // likewise invisible in the page's world.
  EXPECT_TRUE(pageValue(QStringLiteral("document.body.dataset.forgeHandlerSeen || ''")) == "");
  EXPECT_TRUE(pageValue(QStringLiteral("typeof window.__zotaLeaveBridge")) == "undefined");
  EXPECT_TRUE(messages.empty());

  LeaveBridgeReply reply = runTask(session->acknowledgeAndSubmit(form->completion.token));
  int answered = 0;
  // Bounded by the two confirmations of the scenario, so a page that kept asking could not hold
  // the test in this loop.
  while (reply.confirmation && answered < 2) {
    reply = runTask(session->answerSubmissionConfirmation(*reply.confirmation, true));
    ++answered;
  }
  EXPECT_EQ(answered, 2);
  // The last answer may already bring the final status or come before it; both ways are accepted.
  if (!isFinalSubmissionStatus(reply.status)) reply = runTask(session->awaitSubmissionResult());
  EXPECT_EQ(reply.status, "submission_succeeded");
  EXPECT_EQ(campus.portalFake.leaveSubmissions().size(), 1u);
  // The same token is used a second time after the success, and the session answers that
  // submission is locked.
  EXPECT_EQ(runTask(session->acknowledgeAndSubmit(form->completion.token)).status, "submission_locked");
  const LeaveBridgeReply status = runTask(session->readSubmissionStatus());
  EXPECT_EQ(status.status, "submission_succeeded");
  ASSERT_TRUE(status.schoolMessage);
  EXPECT_EQ(*status.schoolMessage, "申请已提交，等待辅导员审批。");
  // Leaves time for a late second submission to reach the portal before the count is checked
  // again.
  testing::runEventsFor(500);
  EXPECT_EQ(campus.portalFake.leaveSubmissions().size(), 1u);
  // One call although acknowledgeAndSubmit ran twice, so the locked attempt sent none to the page.
  // Decisions number two, one for each confirmation.
  EXPECT_EQ(operations().count(QStringLiteral("submit_confirmed")), 1);
  EXPECT_EQ(operations().count(QStringLiteral("submit_decision")), 2);

  // The bridge's own message carries this session's nonce; the forged one never arrived.
  ASSERT_TRUE(waitUntil([&] { return !messages.empty(); }, 5s));
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["nonce"], session->nonce().toStdString());
  EXPECT_EQ(messages[0]["status"], "submission_succeeded");
}

TEST_F(LeaveBridgeWebTest, AStalledPageAnswersBusyAndAnotherSessionsCallIsRefused) {
  testing::campus::LeaveWorkflowScenario scenario;
  // With no loading phase, the stall must show as "busy" and cannot be mistaken for "loading".
  scenario.loadingMs = 0;
  scenario.stallForever = true;
  open(scenario);
  testing::runEventsFor(300);
  EXPECT_EQ(runTask(session->attachForm(5s)).status, "busy");
  // The page load belongs to the first session that spoke to it.
  const auto other = LeaveWorkflowPageSession::create(loggedController, *controller->currentSchoolSession(), url);
  // Controller, school session and address are the same as for the first session, and even a plain
  // read is refused.
  EXPECT_EQ(runTask(other->readForm()).status, "unsupported");
}

}  // namespace
}  // namespace zota
