// Sending turns, titles and the edits of conversations against the fake back end over real HTTPS; the
// assistant agent is a scripted double of its interface.
#include "app/assistant/service/assistant_controller_fixture.h"
#include "app/assistant/service/assistant_titles.h"
#include "app/base/async_latch.h"
#include "app/base/sha256.h"

#include <map>

namespace zota {
namespace {

using testing::FakeResponse;

// Scripts the plan, the navigation targets and the agent replies; every call can be held at a gate.
class ScriptedAgent : public AssistantAgentServices {
 public:
  // The sources offered to a turn and those that hold data afterwards are scripted apart. A test
  // can so offer a source and take it out of the loaded list to play a read that came back empty.
  QList<AssistantContextSource> available;
  QList<AssistantContextSource> loaded;
  // Handed out only when its kind is among the actions the controller allows, so a test with a
  // navigation intent also depends on the "actions" of the capabilities document.
  std::optional<AssistantOpenPageIntent> intent;
  bool asksLocation = false;
  AssistantPlanResult plan;
  // Left empty, runAgentTurn throws; a test on the agent path must set it first. The same reply
  // answers every agent turn until a test changes it.
  std::optional<AssistantReply> agentReply;
  QList<Json> toolTraces;
  // The text of the exception that buildDraftAttachment throws. It wins over a scripted draft,
  // since it is checked first.
  std::optional<QString> draftFailure;
  std::optional<AssistantOutgoingAttachment> draft;
  std::optional<QString> fixedScheduleError;
  std::optional<QString> timetableError;
  // Makes buildMessageContext return no actions, as if the targets had stopped being valid between
  // choosing them and writing the message.
  bool boundActionsVanish = false;
  // The latches by call name. A call whose name has no entry here runs straight through, so a gate
  // must exist before the call arrives; making it later does not stop a call that has already
  // passed.
  std::map<QString, std::shared_ptr<detail::AsyncLatch>> gates;
  // The names in the order in which the calls arrived, noted before any wait, so a call held at
  // its gate is already listed.
  QStringList calls;
  std::vector<AssistantAgentTurnRequest> agentRequests;
  std::vector<AssistantPlanRequest> planRequests;
  QList<AssistantAction> executed;
  AssistantActionSpec spec;

  // Creates the latch on first use and returns the same one afterwards. A test calls it once
  // before the turn to close the way and again with open() to let the turn continue.
  std::shared_ptr<detail::AsyncLatch> gate(const QString& name) {
    auto& latch = gates[name];
    if (!latch) latch = std::make_shared<detail::AsyncLatch>();
    return latch;
  }
  // True only while a call is suspended at its gate, not before it arrives nor after it resumes.
  // Tests poll it to know that the turn has really reached the wait they want to disturb.
  bool isWaitingAt(const QString& name) const { return waiting.contains(name); }

  QList<AssistantContextSource> availableContextSources() override { return available; }
  QList<AssistantContextSource> loadedContextSources() override { return loaded; }
  // The negotiated version is fixed, whatever the capabilities say. The tests that vary the
  // protocol therefore check what the controller does with the served number, not the negotiation.
  QString negotiateContextProtocol(const AssistantCapabilities&) override { return QStringLiteral("5"); }
  bool chooseContextSourcesAsksLocation(const QString&, const QList<AssistantContextSource>&) override {
    return asksLocation;
  }
  std::optional<AssistantOpenPageIntent> detectOpenPageIntent(const QString&, const QList<AssistantActionType>& allowed) override {
    if (intent && allowed.contains(intent->kind)) return intent;
    return std::nullopt;
  }
  QCoro::Task<AssistantPlanResult> requestAssistantPlan(AssistantPlanRequest request) override {
    // Recorded before the gate, so a test can inspect the request while the answer is still held.
    planRequests.push_back(request);
    co_await pass(QStringLiteral("plan"));
    co_return AssistantPlanResult(plan);
  }
  void setTaToolsEnabled(bool) override {}
  QCoro::Task<std::optional<AssistantAgentTurnResult>> runAgentTurn(AssistantController&,
                                                                     AssistantAgentTurnRequest request) override {
    agentRequests.push_back(request);
    co_await pass(QStringLiteral("agent"));
    // Thrown after the gate, so a held call without a scripted reply fails only once the gate
    // opens.
    if (!agentReply) throw AssistantServiceException(QStringLiteral("no scripted agent reply"));
    AssistantAgentTurnResult result;
    result.snapshot.version = QStringLiteral("5");
    result.reply = *agentReply;
    result.toolTraces = toolTraces;
    co_return std::optional<AssistantAgentTurnResult>(result);
  }
  QCoro::Task<QList<AssistantToolResult>> readAttachedMails(QList<AssistantMailReference>) override {
    co_await pass(QStringLiteral("mails"));
    co_return QList<AssistantToolResult>{};
  }
  QCoro::Task<AssistantCatalogSearch> searchCourseCatalog(QString, AssistantCatalogObserver observer) override {
    co_await pass(QStringLiteral("catalog"));
    AssistantCatalogSearch search;
    search.result = Json{{"courses", Json::array()}};
    // The empty catalogue is reported as incomplete, and the observer gets the same document once
    // before the search returns.
    search.complete = false;
    if (observer) observer(search.result);
    co_return AssistantCatalogSearch(search);
  }
  QCoro::Task<AssistantSnapshotCalendar> readCalendarContext() override {
    co_await pass(QStringLiteral("calendar"));
    co_return AssistantSnapshotCalendar{};
  }
  QCoro::Task<AssistantLocationFix> readCurrentLocation() override {
    co_await pass(QStringLiteral("location"));
    co_return AssistantLocationFix{};
  }
  QCoro::Task<AssistantFixedScheduleRead> fixedScheduleEntriesForTools() override {
    co_await pass(QStringLiteral("fixed-schedule"));
    AssistantFixedScheduleRead read;
    // The failure travels inside the result here, where buildDraftAttachment and runAgentTurn
    // throw. Tests thereby reach the controller's handling of an error value.
    read.error = fixedScheduleError;
    co_return AssistantFixedScheduleRead(read);
  }
  // The refresh itself never reports a failure; timetableErrorText is where a scripted one shows
  // up.
  QCoro::Task<void> refreshTimetable() override { co_await pass(QStringLiteral("timetable")); }
  std::optional<QString> timetableErrorText() override { return timetableError; }
  AssistantContextSnapshot buildContextSnapshot(const QList<AssistantContextSource>& sources, const QString& protocol,
                                                const AssistantSnapshotReads&) override {
    // Building the snapshot is synchronous, so it notes its call itself instead of going through
    // pass() and cannot be held at a gate.
    calls.append(QStringLiteral("snapshot"));
    // Kept so that a test can see which sources survived the controller's selection, which the
    // finished reply does not show.
    snapshotSources = sources;
    AssistantContextSnapshot snapshot;
    snapshot.version = protocol;
    return snapshot;
  }
  QCoro::Task<std::optional<AssistantOutgoingAttachment>> buildDraftAttachment(QList<AssistantMailReference>) override {
    co_await pass(QStringLiteral("draft"));
    if (draftFailure) throw AssistantServiceException(*draftFailure);
    co_return std::optional<AssistantOutgoingAttachment>(draft);
  }
  std::optional<QString> detectFollowUpReference(const AssistantFollowUpReference&, const QString& question,
                                                 const AssistantMessage&) override {
    // Adds the note to whatever question it is asked about. A turn text that ends with the note
    // thus proves that the controller held a reference and passed the question through here.
    return question + QStringLiteral("\n\n（接着上一条课程活动）");
  }
  std::optional<AssistantFollowUpReference> collectModuleReceipts(const AssistantContextSnapshot&, const QString&,
                                                                  Instant) override {
    // The same scripted value after every turn. A test that wants a later reply to name no
    // activity must reset it between the turns.
    return receipt;
  }
  bool hasCoursePlatformToolResults(const AssistantContextSnapshot&) override { return false; }
  QList<AssistantAction> buildMessageContext(const QList<AssistantAction>& actions, const AssistantContextSnapshot&,
                                             const QList<AssistantOutgoingAttachment>&) override {
    if (boundActionsVanish) return {};
    return actions;
  }
  AssistantActionSpec actionSpecFor(AssistantActionType) override { return spec; }
  QCoro::Task<void> executeConfirmedAction(AssistantAction action, bool) override {
    executed.append(action);
    co_return;
  }

  QList<AssistantContextSource> snapshotSources;
  std::optional<AssistantFollowUpReference> receipt;

 private:
  // The name is taken by value because the coroutine may be suspended long after the caller's
  // temporary string is gone. Each gated call awaits this before it gives its result, so opening
  // the gate is what lets the result through.
  QCoro::Task<void> pass(QString name) {
    calls.append(name);
    // Looked up with find and not with the index operator, which would insert an empty latch for
    // each ungated call and lead to a null pointer at the wait.
    const auto found = gates.find(name);
    if (found == gates.end()) co_return;
    // A copy of the shared pointer keeps the latch alive during the wait, even if the gates map is
    // replaced meanwhile, as assigning a fresh ScriptedAgent does.
    const std::shared_ptr<detail::AsyncLatch> latch = found->second;
    // Marked before the wait: once isWaitingAt says true, nothing but the latch stands between the
    // call and its result.
    waiting.insert(name);
    co_await latch->wait();
    waiting.remove(name);
  }
  QSet<QString> waiting;
};

AssistantOutgoingAttachment fileAttachment(const QString& name, const QByteArray& bytes = QByteArray("data")) {
  AssistantOutgoingAttachment attachment;
  attachment.name = name;
  attachment.mimeType = QStringLiteral("text/plain");
  attachment.bytes = bytes;
  return attachment;
}

// Carries a local path and a size but no bytes, unlike fileAttachment. That difference is what
// makes it a file to submit and not one to read; the path need not exist for the refusals tested
// here.
AssistantOutgoingAttachment submissionFile(const QString& name) {
  AssistantOutgoingAttachment attachment;
  attachment.name = name;
  attachment.mimeType = QStringLiteral("application/pdf");
  attachment.localFilePath = QStringLiteral("/home/bob/") + name;
  attachment.localFileSize = 1200;
  return attachment;
}

// Only a message is addressed by folder, uid and uid validity. For a draft these fields stay at
// their defaults, and the text is expected from buildDraftAttachment.
AssistantOutgoingAttachment mailAttachment(AssistantMailReferenceKind kind) {
  AssistantMailReference reference;
  reference.kind = kind;
  reference.subject = QStringLiteral("期中安排");
  if (kind == AssistantMailReferenceKind::message) {
    reference.folder = QStringLiteral("INBOX");
    reference.uid = 7;
    reference.mailboxUidValidity = 1;
  }
  return AssistantController::mailReferenceAttachment(reference);
}

QStringList labelsOf(const QList<AssistantProgressStep>& steps) {
  QStringList labels;
  for (const AssistantProgressStep& step : steps) labels.append(step.label);
  return labels;
}

class AssistantTurnTest : public AssistantControllerFixture {
 protected:
  // Runs more than once in table tests, which call TearDown and SetUp by hand for every row. It
  // must therefore bring the capabilities back to a known state and not build on what the last row
  // left.
  void SetUp() override {
    AssistantControllerFixture::SetUp();
    // A plain chat service unless a test asks for the agent.
    AssistantJson& capabilities = assistant_.capabilitiesDocument();
    // The first run keeps the untouched document and each later run starts again from it. Without
    // this, a row that sets "available" to false or cuts the context sources would spoil the rows
    // after it.
    if (!pristine_) pristine_ = capabilities;
    capabilities = *pristine_;
    // Version 0 with an empty list of supported versions and no required planning leads a turn
    // down the plain chat path. Tests of the agent set these fields again before they call
    // ready().
    capabilities["agent_protocol_version"] = 0;
    capabilities["supported_agent_protocol_versions"] = AssistantJson::array();
    capabilities["agent_planning_required"] = false;
    capabilities["context_sources"] = {"courses", "deadlines", "schedule", "mail_summaries", "mail_tool_results",
                                       "academic_calendar", "lernio_course_catalog", "current_location",
                                       "academic_profile", "term_courses", "ta_courses"};
    capabilities["actions"] = {"open_page", "open_app_tab", "compose_email"};
    // Ten ideographs without punctuation, a form acceptedTitle takes, so a turn that asks for a
    // title ends with exactly this one.
    assistant_.setTitleAnswer(QStringLiteral("期末考试复习安排讨论"));
  }

  // The agent is put in place before loaded() hands out the controller, and the capabilities have
  // arrived when this returns. Changes to the capabilities document belong before this call; a
  // later change is seen only after a refresh, as the thinking level test shows.
  AssistantController& ready(AssistantAgentServices* agentServices) {
    agent_ = agentServices;
    AssistantController& controller = loaded();
    EXPECT_TRUE(controller.capabilities().has_value());
    return controller;
  }

  AssistantController& ready() { return ready(&agent); }

  AssistantController& makeController() override {
    AssistantController& controller = AssistantControllerFixture::makeController();
    return controller;
  }

  // Needs a current conversation, as the pointer is dereferenced unchecked. Tests that compare
  // before and after take a copy, because the reference follows the controller's state and not the
  // moment of the call.
  const AssistantConversation& current() { return *controller_->currentConversation(); }

  // An error reply is listed as "error" in place of its stored role, so one list comparison tells
  // an answered turn from a failed one.
  QStringList rolesOf(const AssistantConversation& conversation) {
    QStringList roles;
    for (const AssistantMessagePtr& message : conversation.messages)
      roles.append(message->isError ? QStringLiteral("error") : message->role);
    return roles;
  }

  // Runs the turn to its end and then waits for the work it set off. A failed ASSERT leaves only
  // this helper, not the calling test, so the test goes on to its own checks.
  void send(const QString& text, const QList<AssistantOutgoingAttachment>& attachments = {}) {
    runTask(controller_->sendAssistantTurn(text, attachments));
    ASSERT_TRUE(settled());
  }

  // Belongs to the test object and so outlives a TearDown and SetUp made by hand. Table tests
  // assign a fresh ScriptedAgent for each row to drop the recorded requests, gates and scripted
  // values.
  ScriptedAgent agent;
  std::optional<AssistantJson> pristine_;
};

// ---------------------------------------------------------------------------------------------------------
// Refusals and silent ends.

TEST_F(AssistantTurnTest, RefusalsSetTheStatusAndRecordNothing) {
  // The arrange step runs after the fresh SetUp and before the controller loads, so it can change
  // both the capabilities and the agent.
  struct Row {
    const char* name;
    std::function<void()> arrange;
    QList<AssistantOutgoingAttachment> attachments;
    QString text;
  };
  // The last row counts the draft as well: one draft and three files make four attachments, while
  // the text allows two ordinary ones beside a draft. Every text is matched in full because the
  // user sees it as the only sign of the refusal.
  const std::vector<Row> rows{
      {"an empty attachment name", [] {}, {fileAttachment(QStringLiteral("  "))}, QStringLiteral("Kiwo附件引用名称无效。")},
      {"a name of 256 characters", [] {}, {fileAttachment(QString(256, u'a'))}, QStringLiteral("Kiwo附件引用名称无效。")},
      {"not configured", [&] { assistant_.capabilitiesDocument()["available"] = false; }, {},
       QStringLiteral("Kiwo暂未配置完成。")},
      {"submission mixed with reading", [] {},
       {submissionFile(QStringLiteral("hw.pdf")), fileAttachment(QStringLiteral("notes.txt"))},
       QStringLiteral("作业提交文件需要单独发送，不能与供Kiwo阅读的附件混合。")},
      {"submission without agent", [] {}, {submissionFile(QStringLiteral("hw.pdf"))},
       QStringLiteral("当前Kiwo服务暂不支持从对话准备作业文件提交。")},
      {"attached mail without mail tool results",
       [&] { assistant_.capabilitiesDocument()["context_sources"] = {"courses"}; },
       {mailAttachment(AssistantMailReferenceKind::message)}, QStringLiteral("当前Kiwo服务暂不支持读取附加邮件。")},
      {"the draft cannot be built", [&] { agent.draftFailure = QStringLiteral("邮件草稿暂时无法读取。"); },
       {mailAttachment(AssistantMailReferenceKind::draft)}, QStringLiteral("邮件草稿暂时无法读取。")},
      {"a draft and three reading attachments",
       [&] { agent.draft = fileAttachment(QStringLiteral("待发送邮件草稿.md")); },
       {mailAttachment(AssistantMailReferenceKind::draft), fileAttachment(QStringLiteral("a.txt")),
        fileAttachment(QStringLiteral("b.txt")), fileAttachment(QStringLiteral("c.txt"))},
       QStringLiteral("这段对话已附加邮件草稿；本次最多还能发送两个普通附件。")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // GoogleTest has already run SetUp once and will run TearDown once more at the end, so this
    // pair keeps the calls balanced while each row gets a new back end and controller.
    TearDown();
    SetUp();
    // Must come before the arrange step, which writes into this object; the other way round the
    // scripted draft or failure would be wiped.
    agent = ScriptedAgent();
    row.arrange();
    AssistantController& controller = ready();
    // A copy, so that the later comparison covers the whole conversation and would notice a
    // message, title or time that changed.
    const AssistantConversation before = current();
    runTask(controller.sendAssistantTurn(QStringLiteral("帮我看看"), row.attachments));
    EXPECT_EQ(controller.statusText(), row.text);
    EXPECT_EQ(current(), before);
    EXPECT_TRUE(controller.pendingTurns().isEmpty());
    EXPECT_TRUE(assistant_.chatBodies().empty());
  }
}

TEST_F(AssistantTurnTest, AnAccountWithoutQxBindingIsRefused) {
  AssistantController& controller = ready();
  // The session changes only after the controller has loaded, so the refusal shows that the
  // binding is checked when a turn is sent and not just at the start.
  session_.setSession(true, QStringLiteral("Carol"));
  runTask(controller.sendAssistantTurn(QStringLiteral("你好")));
  EXPECT_EQ(controller.statusText(), QStringLiteral("请先绑定 QX 账户后使用Kiwo。"));
  EXPECT_TRUE(assistant_.chatBodies().empty());
}

TEST_F(AssistantTurnTest, SilentEndsChangeNothing) {
  AssistantController& controller = ready();
  // Silent means both things: the whole list of conversations compares equal and there is no
  // status text. That sets these cases apart from the refusals, which leave a text behind.
  const auto unchanged = [&](const char* name, QCoro::Task<void> task) {
    SCOPED_TRACE(name);
    const QList<AssistantConversation> before = controller.conversations();
    runTask(std::move(task));
    EXPECT_EQ(controller.conversations(), before);
    EXPECT_FALSE(controller.statusText());
  };
  unchanged("blank text", controller.sendAssistantTurn(QStringLiteral("   ")));
  unchanged("unknown conversation", controller.sendAssistantTurn(QStringLiteral("你好"), {}, QStringLiteral("nope")));
  // A second send while the first waits for its reply.
  assistant_.holdNext(FakeAssistantService::chatPath);
  QCoro::Task<void> first = controller.sendAssistantTurn(QStringLiteral("第一个问题"));
  // The second send has to meet a turn that is truly in flight. Once the back end holds the
  // request, the first turn is pending and cannot finish before the release.
  ASSERT_TRUE(waitUntil([&] { return assistant_.isHolding(FakeAssistantService::chatPath); }));
  unchanged("already replying", controller.sendAssistantTurn(QStringLiteral("第二个问题")));
  assistant_.release(FakeAssistantService::chatPath);
  runTask(std::move(first));
  ASSERT_TRUE(settled());
  EXPECT_EQ(rolesOf(current()), (QStringList{"user", "assistant"}));
  // A retry target that is not the failed last reply.
  unchanged("invalid retry target",
            controller.sendAssistantTurn(QStringLiteral("再来"), {}, std::nullopt, current().messages.last()));
  // Title requests travel over the same chat path and are told apart only by the opening words of
  // their prompt, so they are left out. Of the five sends in this test just the first one may
  // arrive as a question.
  const auto questions = std::count_if(assistant_.chatBodies().cbegin(), assistant_.chatBodies().cend(), [](const AssistantJson& body) {
    return !QString::fromStdString(body["message"].get<std::string>()).startsWith(QStringLiteral("请为下面"));
  });
  EXPECT_EQ(questions, 1);
}

// ---------------------------------------------------------------------------------------------------------
// The plain chat path.

TEST_F(AssistantTurnTest, TheUserMessageIsSealedBeforeTheChatRequestLeaves) {
  AssistantController& controller = ready();
  // Stays empty if no question reaches the back end. The test can so tell "nothing was stored yet"
  // from "the check never ran".
  std::optional<QStringList> sealedAtArrival;
  assistant_.setOnChat([&](const AssistantJson& body) {
    if (QString::fromStdString(body.value("message", std::string())).startsWith(QStringLiteral("请为下面"))) {
      // Time passes while the title is asked: a sync answer of the untitled copy is older than the title.
      clock_.setNow(clock_.now() + std::chrono::seconds(1));
    } else {
      // Reads the stored history at the moment the request arrives. If the message were written
      // only after the reply, this list would be empty, and a crash during the wait would lose the
      // question.
      QStringList contents;
      for (const AssistantConversation& conversation : storedHistory())
        for (const AssistantMessagePtr& message : conversation.messages) contents.append(message->content);
      sealedAtArrival = contents;
    }
  });
  // The blanks around the text must be gone from the stored message and from the request: the fake
  // answer, which repeats the question, shows the latter.
  send(QStringLiteral("  下周有哪些作业？ "));
  ASSERT_TRUE(sealedAtArrival);
  EXPECT_EQ(*sealedAtArrival, QStringList{QStringLiteral("下周有哪些作业？")});
  const AssistantConversation& conversation = current();
  ASSERT_EQ(rolesOf(conversation), (QStringList{"user", "assistant"}));
  EXPECT_EQ(conversation.messages[1]->content, QStringLiteral("Kiwo 收到：下周有哪些作业？"));
  // The time used is 0 seconds because the test clock stands still during the turn; it moves only
  // when the title request arrives.
  EXPECT_EQ(labelsOf(conversation.messages[1]->activities),
            (QStringList{"Kiwo正在分析需要哪些技能", "正在向Kiwo发送请求", "用时 0 秒"}));
  EXPECT_TRUE(controller.pendingTurns().isEmpty());
  EXPECT_TRUE(controller.quota().has_value());
  // The finished turn asked for a title once; the answer replaced the default title.
  ASSERT_TRUE(waitUntil([&] { return current().title == QStringLiteral("期末考试复习安排讨论"); }))
      << current().title.toStdString();
  ASSERT_TRUE(settled());
  EXPECT_EQ(storedHistory()[0].messages.size(), 2);
}

// The default question goes only into the request. The stored message keeps its empty text and a
// reference to the file, so the history shows what the user really sent.
TEST_F(AssistantTurnTest, AttachmentsWithoutTextAskTheDefaultQuestion) {
  AssistantController& controller = ready();
  send(QString(), {fileAttachment(QStringLiteral("课程笔记第一章内容整理稿终版最终版本.txt"))});
  const AssistantConversation& conversation = current();
  ASSERT_EQ(rolesOf(conversation), (QStringList{"user", "assistant"}));
  EXPECT_EQ(conversation.messages[0]->content, QString());
  EXPECT_EQ(conversation.messages[0]->attachmentReferences.size(), 1);
  // The question is the first body received, since the title request follows only after the turn;
  // index 0 is therefore the turn under test.
  ASSERT_FALSE(assistant_.chatBodies().empty());
  EXPECT_EQ(assistant_.chatBodies()[0]["message"], "请查看我附上的文件。");
  EXPECT_EQ(assistant_.chatBodies()[0]["attachments"].size(), 1u);
  Q_UNUSED(controller);
}

TEST_F(AssistantTurnTest, ThePlainChatStepsAndTheirFailures) {
  using S = AssistantContextSource;
  // A row either lists the steps of a good reply or names a failure. A filled failure text decides
  // which, and its steps are then not looked at.
  struct Row {
    const char* name;
    QList<S> sources;
    std::function<void(ScriptedAgent&)> arrange;
    QStringList steps;        // of the reply, without the first and the timing step
    QString failure;          // when the turn fails instead
  };
  // The last step names the last thing read. With catalogue, deadlines and calendar together, the
  // catalogue comes first, the calendar second, and the request step speaks of the calendar; the
  // deadlines get no step of their own there. A location source leaves no trace unless the
  // question asks for the place.
  const std::vector<Row> rows{
      {"nothing to read", {}, {}, {"正在向Kiwo发送请求"}, {}},
      {"mail summaries", {S::mailSummaries}, {}, {"正在整理邮件信息", "已整理邮件信息，正在向Kiwo发送请求"}, {}},
      {"schedule", {S::schedule}, {},
       {"正在读取 TA 课程", "正在读取课表", "正在整理课表信息", "已读取课表，正在向Kiwo发送请求"}, {}},
      {"deadlines", {S::deadlines}, {}, {"正在整理课程与 DDL", "已整理课程与 DDL，正在向Kiwo发送请求"}, {}},
      {"catalog first, then calendar", {S::lernioCourseCatalog, S::deadlines, S::academicCalendar}, {},
       {"正在读取 Lernio 课程、教师与课件目录", "正在读取官方校历日期", "已读取官方校历日期，正在向Kiwo发送请求"}, {}},
      {"the location asked for", {S::currentLocation}, [](ScriptedAgent& a) { a.asksLocation = true; },
       {"正在读取本次当前位置", "已读取本次当前位置，正在向Kiwo发送请求"}, {}},
      {"the location not asked for", {S::currentLocation}, {}, {"正在向Kiwo发送请求"}, {}},
      {"the fixed schedule broken", {S::schedule},
       [](ScriptedAgent& a) { a.fixedScheduleError = QStringLiteral("sync failed"); }, {},
       QStringLiteral("本机 TA 课程暂时无法读取，请稍后重试。")},
      {"no academic profile", {S::academicProfile}, [](ScriptedAgent& a) { a.loaded.removeAll(S::academicProfile); }, {},
       QStringLiteral("课表中暂时没有可识别的专业信息。")},
      {"no term courses", {S::termCourses}, [](ScriptedAgent& a) { a.loaded.removeAll(S::termCourses); }, {},
       QStringLiteral("当前学期暂时没有可识别的课程。")},
      {"the session's timetable error first", {S::schedule},
       [](ScriptedAgent& a) {
         a.loaded.removeAll(S::schedule);
         a.timetableError = QStringLiteral("课表加载失败，请稍后重试。");
       },
       {}, QStringLiteral("课表加载失败，请稍后重试。")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    agent = ScriptedAgent();
    // Both lists start out equal, and only then may the arrange step remove a source from the
    // loaded ones. In the reverse order the removal would be overwritten and the failure rows
    // would succeed.
    agent.available = row.sources;
    agent.loaded = row.sources;
    // Rows without an arrange step hold an empty std::function, and calling one throws
    // std::bad_function_call.
    if (row.arrange) row.arrange(agent);
    ready();
    send(QStringLiteral("帮我整理一下"));
    const AssistantMessagePtr last = current().messages.last();
    if (!row.failure.isEmpty()) {
      EXPECT_TRUE(last->isError);
      EXPECT_TRUE(last->content.contains(row.failure)) << last->content.toStdString();
      // The failed reply carries the question itself, which is what a retry sends again.
      EXPECT_EQ(last->retryMessage, QStringLiteral("帮我整理一下"));
      continue;
    }
    ASSERT_FALSE(last->isError) << last->content.toStdString();
    QStringList steps = labelsOf(last->activities);
    // The first and the last step are taken off below; on a shorter list that would remove a step
    // twice or read from an empty list.
    ASSERT_GE(steps.size(), 2);
    EXPECT_EQ(steps.takeFirst(), QStringLiteral("Kiwo正在分析需要哪些技能"));
    EXPECT_EQ(steps.takeLast(), QStringLiteral("用时 0 秒"));
    EXPECT_EQ(steps, row.steps);
  }
}

// ---------------------------------------------------------------------------------------------------------
// Navigation.

TEST_F(AssistantTurnTest, NavigationOffersInChineseAndEnglish) {
  struct Row {
    QString question;
    QString content;
    QString title;
  };
  // The last question contains only Latin letters but is answered in Chinese: "open mail" has 8
  // letters, too few for the English rule tested below. The 24 letters of "Please open my
  // timetable tab" are enough.
  const std::vector<Row> rows{
      {QStringLiteral("帮我打开课表"), QStringLiteral("已为你准备好打开课表。"), QStringLiteral("打开课表")},
      {QStringLiteral("Please open my timetable tab"), QStringLiteral("Ready to open Schedule."),
       QStringLiteral("Open Schedule")},
      {QStringLiteral("open mail"), QStringLiteral("已为你准备好打开邮箱。"), QStringLiteral("打开邮箱")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.question.toStdString());
    TearDown();
    SetUp();
    agent = ScriptedAgent();
    // The target follows from the expected content, so the table needs no column for it: a row
    // that mentions the mailbox gets "mail", the others "schedule".
    agent.intent = AssistantOpenPageIntent{AssistantActionType::openAppTab,
                                           row.content.contains(QStringLiteral("邮箱")) ? QStringLiteral("mail")
                                                                                      : QStringLiteral("schedule")};
    AssistantController& controller = ready();
    // The pending turn is gone when send() returns, so its request id is caught from the changed
    // signal while the turn still runs.
    QString requestId;
    QObject::connect(&controller, &AssistantController::changed, [&] {
      if (const AssistantPendingTurn* turn = controller.currentPendingTurn()) requestId = turn->requestId;
    });
    const size_t before = assistant_.chatBodies().size();
    send(row.question);
    const AssistantMessagePtr offer = current().messages.last();
    EXPECT_EQ(offer->content, row.content);
    ASSERT_EQ(offer->actions.size(), 1);
    EXPECT_EQ(offer->actions[0].title, row.title);
    // The action id is derived from the turn: a fixed prefix and the first 32 characters of the
    // request id. It can so be traced back to the request that offered it.
    EXPECT_EQ(offer->actions[0].actionId, QStringLiteral("planned-nav-") + requestId.left(32));
    EXPECT_FALSE(offer->actions[0].requiresConfirmation);
    EXPECT_EQ(labelsOf(offer->activities), (QStringList{"Kiwo正在分析需要哪些技能", "用时 0 秒"}));
    // No chat request left for the question; at most the title request followed.
    EXPECT_LE(assistant_.chatBodies().size(), before + 1);
    // Whatever arrived after the count was taken must be a title request, so a navigation question
    // is shown never to reach the chat service as a question.
    for (size_t i = before; i < assistant_.chatBodies().size(); ++i)
      EXPECT_TRUE(QString::fromStdString(assistant_.chatBodies()[i]["message"].get<std::string>()).startsWith(QStringLiteral("请为下面")));
  }
}

TEST_F(AssistantTurnTest, TheLanguageRuleAndAVanishedTarget) {
  // The rule has two parts: enough Latin letters, and more than three letters for each ideograph.
  // Here 4 + 3 + 8 = 15 letters stand against no ideograph.
  EXPECT_TRUE(isEnglishNavigationQuestion(QStringLiteral("open the calendar")));
  EXPECT_FALSE(isEnglishNavigationQuestion(QStringLiteral("open  mails")));         // 9 letters
  EXPECT_FALSE(isEnglishNavigationQuestion(QStringLiteral("打开 calendar page 日历")));  // 12 letters, 4 ideographs
  EXPECT_TRUE(isEnglishNavigationQuestion(QStringLiteral("please open calendar 日历")));  // 18 > 3 × 2
  // U+3400 lies in an extension block outside the basic CJK range. If such characters were not
  // counted, 12 letters would stand against 0 ideographs and the ratio would no longer reject the
  // text.
  EXPECT_FALSE(isEnglishNavigationQuestion(QStringLiteral("abcdefghijkl\u3400\u3400\u3400\u3400")));  // 12 = 3 × 4

  agent.intent = AssistantOpenPageIntent{AssistantActionType::openAppTab, QStringLiteral("schedule")};
  // The intent is found but its action is lost when the message is put together. The turn is
  // already recorded by then, so the failure appears as an error reply in the conversation and not
  // as a status text.
  agent.boundActionsVanish = true;
  ready();
  send(QStringLiteral("打开课表"));
  EXPECT_TRUE(current().messages.last()->isError);
  EXPECT_TRUE(current().messages.last()->content.contains(QStringLiteral("Kiwo页面跳转目标已经失效。")));
}

// ---------------------------------------------------------------------------------------------------------
// The agent path.

TEST_F(AssistantTurnTest, TheAgentPathBudgetsAndTheFollowUpReference) {
  struct Row {
    int protocol;
    int budget;
    std::chrono::seconds expected;
  };
  // The served budget is 120 in both rows, yet the agent gets 480 seconds under protocol 1 and 180
  // under protocol 3. The limit depends on the protocol as well as on the served number.
  for (const Row& row : {Row{1, 120, 480s}, Row{3, 120, 180s}}) {
    SCOPED_TRACE(row.protocol);
    TearDown();
    SetUp();
    assistant_.capabilitiesDocument()["agent_protocol_version"] = row.protocol;
    assistant_.capabilitiesDocument()["supported_agent_protocol_versions"] = {row.protocol};
    assistant_.capabilitiesDocument()["agent_execution_budget_seconds"] = row.budget;
    agent = ScriptedAgent();
    AssistantReply reply;
    reply.answer = QStringLiteral("本周有两项作业。");
    agent.agentReply = reply;
    agent.toolTraces = {Json{{"tool", "get_schedule"}}};
    agent.receipt = AssistantFollowUpReference{101, 202, Instant{}, QStringLiteral("digest")};
    AssistantController& controller = ready();
    send(QStringLiteral("本周作业"));
    // Asserted before the element is read, since indexing an empty vector is undefined.
    ASSERT_EQ(agent.agentRequests.size(), 1u);
    EXPECT_EQ(agent.agentRequests[0].timeBudget, row.expected);
    EXPECT_EQ(agent.agentRequests[0].turnText, QStringLiteral("本周作业"));
    EXPECT_EQ(current().messages.last()->content, QStringLiteral("本周有两项作业。"));
    // The receipt of the finished reply is kept under the conversation's id, which is where the
    // next question of the same conversation looks it up.
    EXPECT_TRUE(controller.followUpReferences().contains(current().id));
    EXPECT_EQ(controller.agentToolTraces().value(current().id).size(), 1);
    // The next question goes with the follow-up note; the agent names no activity now, so the reference is renewed.
    agent.receipt.reset();
    // The agent gives the same scripted answer again, so the digest expected below is that of the
    // same text. Course 101 surviving while the digest changes from the scripted "digest" to the
    // hash shows that the old reference was carried over to the new reply.
    send(QStringLiteral("第一项什么时候截止？"));
    ASSERT_EQ(agent.agentRequests.size(), 2u);
    EXPECT_TRUE(agent.agentRequests[1].turnText.endsWith(QStringLiteral("（接着上一条课程活动）")));
    EXPECT_EQ(controller.followUpReferences().value(current().id).courseId, 101);
    EXPECT_EQ(controller.followUpReferences().value(current().id).replyDigest,
              sha256Hex(QByteArrayLiteral("本周有两项作业。")));
  }
}

// Planning is switched on while the agent protocol stays at 0, so the planner chooses the sources
// but no agent turn needs to be scripted.
TEST_F(AssistantTurnTest, APlannedTurnUsesOnlyOfferedSourcesAndMayNavigate) {
  assistant_.capabilitiesDocument()["agent_planning_required"] = true;
  agent.available = {AssistantContextSource::deadlines, AssistantContextSource::currentLocation};
  agent.loaded = agent.available;
  // The plan asks for three sources and one is left: the schedule was never offered, and the
  // location is dropped because the question does not ask for it (asksLocation is false). A plan
  // cannot widen what the app offers.
  agent.plan.sources = {AssistantContextSource::schedule, AssistantContextSource::deadlines,
                        AssistantContextSource::currentLocation};
  agent.plan.quota = AssistantQuota{1234, false};
  ready();
  send(QStringLiteral("DDL 有哪些"));
  ASSERT_EQ(agent.planRequests.size(), 1u);
  EXPECT_EQ(agent.snapshotSources, QList<AssistantContextSource>{AssistantContextSource::deadlines});
  EXPECT_EQ(labelsOf(current().messages.last()->activities).mid(0, 2),
            (QStringList{"Kiwo正在分析需要哪些技能", "正在让Kiwo选择所需信息"}));

  // The target comes from the plan here, not from detectOpenPageIntent, whose scripted intent is
  // empty. The same kind of offer must result.
  agent.plan.navigationTargetId = QStringLiteral("home");
  send(QStringLiteral("回到主页"));
  EXPECT_EQ(current().messages.last()->content, QStringLiteral("已为你准备好打开首页。"));
}

// ---------------------------------------------------------------------------------------------------------
// Failures.

TEST_F(AssistantTurnTest, FailuresMapToContentCompactFlagAndRetry) {
  // The compact flag and the retry are checked apart, as they do not go together: the question
  // that is too long can be retried but is not compact.
  struct Row {
    const char* name;
    std::function<void()> arrange;
    QString question;
    bool compact;
    bool retry;
    QString contains;
  };
  // The first question is one character over the limit of 4000. Twelve failures are queued for the
  // last row so that a request repeated within the turn meets the same failure and not the normal
  // answer.
  const std::vector<Row> rows{
      {"a question of 4001 characters", [] {}, QString(4001, u'问'), false, true,
       QStringLiteral("问题需要包含 1 至 4000 个字符。")},
      {"do not retry",
       [&] {
         assistant_.queueAnswer(FakeAssistantService::chatPath,
                                FakeResponse::json(R"({"detail":{"code":"bad_request","stage":"validation","retry_policy":"do_not_retry"}})", 400));
       },
       QStringLiteral("你好"), false, false, QStringLiteral("请不要直接重复提交")},
      {"a recoverable server failure",
       [&] {
         for (int i = 0; i < 12; ++i)
           assistant_.queueAnswer(FakeAssistantService::chatPath,
                                  FakeResponse::json(R"({"detail":{"code":"provider_unavailable","stage":"provider","retry_policy":"retry_after"}})", 503));
       },
       QStringLiteral("你好"), true, true, QStringLiteral("网络暂时没有恢复，这轮问题已经保留。")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    row.arrange();
    ready();
    send(row.question);
    const AssistantConversation& conversation = current();
    // Unlike a refusal, each of these turns is recorded: the user message stays and an error reply
    // follows it.
    ASSERT_EQ(rolesOf(conversation), (QStringList{"user", "error"}));
    const AssistantMessage& failure = *conversation.messages[1];
    EXPECT_EQ(failure.compactError, row.compact);
    EXPECT_EQ(failure.retryMessage.has_value(), row.retry);
    EXPECT_TRUE(failure.content.contains(row.contains)) << failure.content.toStdString();
    EXPECT_TRUE(controller_->pendingTurns().isEmpty());
    // The failure is told in the conversation alone; a status text on top would report it twice.
    EXPECT_FALSE(controller_->statusText());
  }
}

// With no agent the turn gets as far as recording the question and then fails, before a chat
// request leaves. The failed reply keeps text and files together so that a retry in the same run
// could send both.
TEST_F(AssistantTurnTest, WithoutTheAgentARecordedTurnFailsAndKeepsItsQuestion) {
  AssistantController& controller = ready(nullptr);
  const AssistantOutgoingAttachment notes = fileAttachment(QStringLiteral("notes.txt"));
  send(QStringLiteral("总结一下"), {notes});
  ASSERT_EQ(rolesOf(current()), (QStringList{"user", "error"}));
  const AssistantMessagePtr failure = current().messages[1];
  EXPECT_TRUE(failure->content.contains(QStringLiteral("AssistantAgentServices")));
  EXPECT_EQ(failure->retryMessage, QStringLiteral("总结一下"));
  EXPECT_EQ(failure->retryAttachments, QList<AssistantOutgoingAttachment>{notes});
  EXPECT_TRUE(assistant_.chatBodies().empty());

  // The retry replaces the failure and keeps the single user message; with the agent it is answered.
  const QString id = current().id;
  // A restart is played by disposing of the controller, dropping it and loading a new one with the
  // agent in place. Only what was stored survives, so the conversation is picked again by its id.
  controller_->disposeAssistantController();
  controller_.reset();
  agent_ = &agent;
  AssistantController& again = loaded();
  again.selectConversation(id);
  ASSERT_EQ(rolesOf(current()), (QStringList{"user", "error"}));
  // After a restart the attachments are gone from memory; a retry sends the text alone.
  runTask(again.retryFailedReply(current().messages[1]));
  ASSERT_TRUE(settled());
  EXPECT_EQ(rolesOf(current()), (QStringList{"user", "assistant"}));
  EXPECT_EQ(assistant_.chatBodies().size() >= 1u, true);
  Q_UNUSED(controller);
}

// The counterpart of the restart case: the attachments are still in memory, so the retry must send
// the file's bytes again and not only its name.
TEST_F(AssistantTurnTest, ARetryInTheSameRunSendsTheKeptAttachments) {
  AssistantController& controller = ready();
  // Only one failing answer is queued, so the retry gets the normal reply. The policy in it allows
  // a new request; "do_not_retry" would leave the failed reply without anything to retry.
  assistant_.queueAnswer(FakeAssistantService::chatPath,
                         FakeResponse::json(R"({"detail":{"code":"bad_request","stage":"validation","retry_policy":"new_request"}})", 400));
  const AssistantOutgoingAttachment notes = fileAttachment(QStringLiteral("notes.txt"), QByteArray("第一章"));
  send(QStringLiteral("总结一下"), {notes});
  ASSERT_EQ(rolesOf(current()), (QStringList{"user", "error"}));
  // Retrying another message ends silently.
  runTask(controller.retryFailedReply(current().messages[0]));
  EXPECT_EQ(rolesOf(current()), (QStringList{"user", "error"}));
  runTask(controller.retryFailedReply(current().messages[1]));
  ASSERT_TRUE(settled());
  ASSERT_EQ(rolesOf(current()), (QStringList{"user", "assistant"}));
  // Searched from the back, because the first body belongs to the failed attempt and a title
  // request may have come last. The last body that is not a title request is the retry.
  const auto last = std::find_if(assistant_.chatBodies().crbegin(), assistant_.chatBodies().crend(), [](const AssistantJson& body) {
    return !QString::fromStdString(body["message"].get<std::string>()).startsWith(QStringLiteral("请为下面"));
  });
  ASSERT_NE(last, assistant_.chatBodies().crend());
  const AssistantJson& resent = *last;
  EXPECT_EQ(resent["message"], "总结一下");
  ASSERT_EQ(resent["attachments"].size(), 1u);
  // Compared as base64 of the original bytes, which proves that the content went through
  // unchanged, non-ASCII characters included.
  EXPECT_EQ(resent["attachments"][0]["data_base64"], QByteArray("第一章").toBase64().toStdString());
}

// ---------------------------------------------------------------------------------------------------------
// Staleness: a disable or a rebind during any wait applies nothing; every turn ends with at most one reply.

TEST_F(AssistantTurnTest, ADisableOrRebindDuringAnyWaitAppliesNothing) {
  using S = AssistantContextSource;
  struct Wait {
    const char* gate;  // an agent call, or "chat" for the chat request, "save" for the recording
    std::function<void()> arrange;
  };
  // Each arrange step steers the turn into the one call that waits at the named gate: term courses
  // lead to the timetable refresh, the schedule to the fixed entries, and the location is read
  // only if the question asks for it. The mails call is reached by a plain turn without any
  // preparation.
  const std::vector<Wait> waits{
      {"mails", {}},
      {"draft", [this] { agent.draft = fileAttachment(QStringLiteral("草稿.md")); }},
      {"plan", [this] { assistant_.capabilitiesDocument()["agent_planning_required"] = true; }},
      {"agent",
       [this] {
         assistant_.capabilitiesDocument()["agent_protocol_version"] = 3;
         assistant_.capabilitiesDocument()["supported_agent_protocol_versions"] = {3};
         agent.agentReply = AssistantReply{QStringLiteral("迟到的回复"), {}, {}, {}, {}, {}};
       }},
      {"fixed-schedule", [this] { agent.available = agent.loaded = {S::schedule}; }},
      {"timetable", [this] { agent.available = agent.loaded = {S::termCourses}; }},
      {"catalog", [this] { agent.available = agent.loaded = {S::lernioCourseCatalog}; }},
      {"calendar", [this] { agent.available = agent.loaded = {S::academicCalendar}; }},
      {"location",
       [this] {
         agent.available = agent.loaded = {S::currentLocation};
         agent.asksLocation = true;
       }},
      {"chat", {}},
  };
  for (const Wait& wait : waits) {
    // Ten waits with two kinds of change make twenty runs, each with its own back end, controller
    // and agent.
    for (const bool rebind : {false, true}) {
      SCOPED_TRACE(std::string(wait.gate) + (rebind ? " / rebind" : " / disable"));
      TearDown();
      SetUp();
      agent = ScriptedAgent();
      if (wait.arrange) wait.arrange();
      const QString gate = QString::fromLatin1(wait.gate);
      const bool chat = gate == QStringLiteral("chat");
      // The way is closed before the turn starts. The chat request is held by the fake back end,
      // the other calls by a latch in the agent.
      if (chat) assistant_.holdNext(FakeAssistantService::chatPath);
      else agent.gate(gate);
      AssistantController& controller = ready();
      const QString id = current().id;
      QList<AssistantOutgoingAttachment> attachments;
      // Only a draft reference makes the turn call buildDraftAttachment; without it that gate
      // would never be reached and the wait below would time out.
      if (gate == QStringLiteral("draft")) attachments = {mailAttachment(AssistantMailReferenceKind::draft)};
      QCoro::Task<void> turn = controller.sendAssistantTurn(QStringLiteral("帮我看看"), attachments);
      ASSERT_TRUE(waitUntil([&] {
        return chat ? assistant_.isHolding(FakeAssistantService::chatPath) : agent.isWaitingAt(gate);
      }));
      // The change is complete before the held call is let go, so the turn resumes in a state that
      // no longer belongs to it. Opening the gate first would let the turn finish normally and
      // test nothing.
      if (rebind) controller.bindAccount(QStringLiteral("carol"));
      else runTask(controller.disableAssistant());
      if (chat) assistant_.release(FakeAssistantService::chatPath);
      else agent.gate(gate)->open();
      // The turn must still come to its end. Stale means that it applies nothing, not that it
      // stays suspended.
      runTask(std::move(turn));
      ASSERT_TRUE(settled());
      EXPECT_TRUE(controller.pendingTurns().isEmpty());
      // A null result is fine here, since the conversation may be gone after the change. If it is
      // still there, it must not have received a reply, not even an error.
      const AssistantConversation* conversation = controller.conversationById(id);
      if (conversation) {
        for (const AssistantMessagePtr& message : conversation->messages) EXPECT_FALSE(message->isAssistant());
      }
      // Nothing written afterwards either: the sealed list holds at most the user message.
      if (!rebind) {
        for (const AssistantConversation& stored : storedHistory())
          for (const AssistantMessagePtr& message : stored.messages) EXPECT_FALSE(message->isAssistant());
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------------------
// Titles.

TEST(AssistantTitleTest, AcceptanceOfTheAnswer) {
  struct Row {
    QString answer;
    std::optional<QString> title;
  };
  // Quotes around the answer are taken off, even two layers of them, but closing punctuation, a
  // line break or only blanks reject it. Ten ideographs pass and six do not. The upper limit shows
  // at 48 and 49 letters, and 48 emoji pass although they take 96 UTF-16 units.
  const std::vector<Row> rows{
      {QStringLiteral("期末考试复习计划安排"), QStringLiteral("期末考试复习计划安排")},         // 10
      {QStringLiteral("期末复习安排"), std::nullopt},                                         // 6 ideographs
      {QStringLiteral("复习计划安"), std::nullopt},
      {QStringLiteral("Exam review plan"), QStringLiteral("Exam review plan")},
      {QStringLiteral("\u201C期末考试复习计划安排\u201D"), QStringLiteral("期末考试复习计划安排")},
      {QStringLiteral("\u300C期末考试复习计划安排\u300D"), QStringLiteral("期末考试复习计划安排")},
      {QStringLiteral("\"\"Exam plan\"\""), QStringLiteral("Exam plan")},
      {QStringLiteral("期末考试复习计划安排？"), std::nullopt},
      {QStringLiteral("Exam review plan!"), std::nullopt},
      {QStringLiteral("Exam review\nplan"), std::nullopt},
      {QStringLiteral("   "), std::nullopt},
      {QString(48, u'a'), QString(48, u'a')},
      {QString(49, u'a'), std::nullopt},
      // Code points, not UTF-16 units: 14 ideographs of which two lie outside the BMP.
      {QStringLiteral("期末考试复习计划安排讨论") + QString::fromUcs4(U"\U00020000\U00020001"),
       QStringLiteral("期末考试复习计划安排讨论") + QString::fromUcs4(U"\U00020000\U00020001")},
      {QString::fromUcs4(U"\U0001F600").repeated(48), QString::fromUcs4(U"\U0001F600").repeated(48)},
  };
  for (const Row& row : rows) EXPECT_EQ(acceptedTitle(row.answer), row.title) << row.answer.toStdString();
}

TEST(AssistantTitleTest, ThePromptCarriesTheFirst2800CodePointsAsJson) {
  // Each emoji takes two UTF-16 units, so a cut made by units would keep half as many and could
  // split a pair.
  const QString emoji = QString::fromUcs4(U"\U0001F600");
  const QString prompt = titlePrompt(emoji.repeated(2801) + QStringLiteral("\"x"));
  // The instructions fill the first line of the prompt and the JSON string is everything after the
  // first line break. A break inside the message is escaped and cannot add another line.
  const QString data = prompt.mid(prompt.indexOf(u'\n') + 1);
  // Of 2801 emoji the last one and the two characters behind them are cut. The cut comes before
  // the escaping: the quotation mark of the tail must not appear.
  EXPECT_EQ(data, u'"' + emoji.repeated(2800) + u'"');
  EXPECT_TRUE(titlePrompt(QStringLiteral("a\"b\nc")).endsWith(QStringLiteral("\"a\\\"b\\nc\"")));
  // A text of 24 characters is used whole; one of 30 is cut to 24 and gets an ellipsis, so a
  // shortened title is 25 characters long.
  EXPECT_EQ(defaultConversationTitle(QString(24, u'题')), QString(24, u'题'));
  EXPECT_EQ(defaultConversationTitle(QString(30, u'题')), QString(24, u'题') + QStringLiteral("…"));
}

TEST_F(AssistantTurnTest, ATitleIsAskedOncePerConversationAndOnlyWhileDefault) {
  AssistantController& controller = ready();
  assistant_.setOnChat([&](const AssistantJson& body) {
    // Time passes while the title is asked: a sync answer of the untitled copy is older than the title.
    if (QString::fromStdString(body.value("message", std::string())).startsWith(QStringLiteral("请为下面")))
      clock_.setNow(clock_.now() + std::chrono::seconds(1));
  });
  send(QStringLiteral("期末考试怎么安排"));
  // The title is asked after the turn has settled; its answer may still be on the way.
  ASSERT_TRUE(waitUntil([&] { return current().title == QStringLiteral("期末考试复习安排讨论"); }))
      << current().title.toStdString();
  ASSERT_TRUE(settled());
  // Counts over all conversations of the test: each body that opens like a title prompt adds one,
  // since the bool converts to 1.
  const auto titleRequests = [&] {
    int count = 0;
    for (const AssistantJson& body : assistant_.chatBodies())
      count += QString::fromStdString(body["message"].get<std::string>()).startsWith(QStringLiteral("请为下面"));
    return count;
  };
  EXPECT_EQ(titleRequests(), 1);
  // A second turn and a selection ask again for nothing.
  send(QStringLiteral("再详细一点"));
  controller.selectConversation(current().id);
  ASSERT_TRUE(settled());
  EXPECT_EQ(titleRequests(), 1);

  // A title that changes while the request runs is kept.
  runTask(controller.startNewConversation());
  // Two holds, for two requests on the same path: the first stops the question, the second the
  // title request that follows when the turn is done.
  assistant_.holdNext(FakeAssistantService::chatPath);
  assistant_.holdNext(FakeAssistantService::chatPath);
  QCoro::Task<void> turn = controller.sendAssistantTurn(QStringLiteral("图书馆几点关门"));
  ASSERT_TRUE(waitUntil([&] { return assistant_.isHolding(FakeAssistantService::chatPath); }));
  assistant_.release(FakeAssistantService::chatPath);
  runTask(std::move(turn));
  // The turn has finished by now, so what is held here is the title request. Only in this gap can
  // the title change while its answer is still on the way.
  ASSERT_TRUE(waitUntil([&] { return assistant_.isHolding(FakeAssistantService::chatPath); }));
  AssistantConversation renamed = current();
  renamed.title = QStringLiteral("我的标题");
  // The renamed copy gets a later time than the stored one, so it counts as the newer version of
  // the conversation.
  clock_.advance(1s);
  renamed.updatedAt = clock_.now();
  controller.replaceConversation(renamed);
  assistant_.release(FakeAssistantService::chatPath);
  ASSERT_TRUE(settled());
  // Two in all, one from the first conversation and one from this one. The request was made and
  // answered; its answer just must not replace a title that is no longer the default.
  ASSERT_TRUE(waitUntil([&] { return titleRequests() == 2; }));
  EXPECT_EQ(current().title, QStringLiteral("我的标题"));
}

// ---------------------------------------------------------------------------------------------------------
// New conversations, branches, edits, regenerations and feedback.

TEST_F(AssistantTurnTest, NewConversationKeepsASingleEmptyOne) {
  AssistantController& controller = ready();
  const int before = controller.conversations().size();
  const QString id = current().id;
  const int uploads = int(assistant_.historyUploads().size());
  // The current conversation is still empty, so it is used again: same id, same number of
  // conversations, and nothing to upload.
  runTask(controller.startNewConversation());
  ASSERT_TRUE(settled());
  EXPECT_EQ(controller.conversations().size(), before);
  EXPECT_EQ(current().id, id);
  EXPECT_EQ(int(assistant_.historyUploads().size()), uploads);
  // While the empty conversation is sending, a second one is made.
  assistant_.holdNext(FakeAssistantService::chatPath);
  QCoro::Task<void> turn = controller.sendAssistantTurn(QStringLiteral("你好"));
  ASSERT_TRUE(waitUntil([&] { return assistant_.isHolding(FakeAssistantService::chatPath); }));
  // The conversation that is sending no longer counts as empty, although its reply is missing.
  // Using it again would mix a new topic into the running turn.
  runTask(controller.startNewConversation());
  EXPECT_NE(current().id, id);
  EXPECT_TRUE(current().id.startsWith(QStringLiteral("local-")));
  EXPECT_EQ(current().title, QStringLiteral("新对话"));
  assistant_.release(FakeAssistantService::chatPath);
  runTask(std::move(turn));
  ASSERT_TRUE(settled());
  // The reply goes to the conversation it was asked in, not to the one on screen when it arrives.
  EXPECT_EQ(rolesOf(*controller.conversationById(id)), (QStringList{"user", "assistant"}));
}

TEST_F(AssistantTurnTest, BranchCases) {
  AssistantController& controller = ready();
  send(QStringLiteral("第一个问题"));
  send(QStringLiteral("第二个问题"));
  const AssistantConversation source = current();
  ASSERT_EQ(source.messages.size(), 4);

  // Regenerating at index 0, or a reply after a reply, does nothing.
  runTask(controller.regenerateReply(source.messages[0]));
  EXPECT_EQ(current().id, source.id);

  // Editing the first user message branches with no messages from index 0.
  runTask(controller.editUserMessage(source.messages[0], QStringLiteral("  改过的问题 ")));
  ASSERT_TRUE(settled());
  const AssistantConversation branch = current();
  EXPECT_NE(branch.id, source.id);
  EXPECT_EQ(branch.branchGroupId, source.id);
  EXPECT_EQ(branch.branchedFromMessageIndex, 0);
  EXPECT_EQ(rolesOf(branch), (QStringList{"user", "assistant"}));
  EXPECT_EQ(branch.messages[0]->content, QStringLiteral("改过的问题"));
  EXPECT_EQ(controller.conversationById(source.id)->messages.size(), 4);  // the source is unchanged

  // A branch of a branch keeps the group of the first conversation.
  runTask(controller.regenerateReply(branch.messages[1]));
  ASSERT_TRUE(settled());
  EXPECT_EQ(current().branchGroupId, source.id);
  EXPECT_EQ(current().branchedFromMessageIndex, 0);
  EXPECT_EQ(current().messages[0]->content, QStringLiteral("改过的问题"));

  // A message whose files were not kept cannot be asked again; one with only mail references can.
  AssistantMessage withFile;
  withFile.role = QStringLiteral("user");
  withFile.content = QStringLiteral("看看这个");
  withFile.attachmentReferences = {AssistantAttachmentReference{AssistantAttachmentReferenceKind::file, QStringLiteral("a.txt")}};
  AssistantMessage withMail;
  withMail.role = QStringLiteral("user");
  withMail.content = QStringLiteral("这封邮件");
  withMail.mailReferences = {*mailAttachment(AssistantMailReferenceKind::draft).mailReference};
  AssistantConversation restored = current();
  restored.messages = {makeMessage(withFile), makeMessage(withMail)};
  controller.replaceConversation(restored);
  const int count = controller.conversations().size();
  runTask(controller.editUserMessage(current().messages[0], QStringLiteral("再看")));
  EXPECT_EQ(controller.statusText(), QStringLiteral("原附件内容未保存在对话历史中，请重新选择附件后发送。"));
  EXPECT_EQ(controller.conversations().size(), count);
  // The message is at index 1, so the branch carries the first message over and the question is
  // again at index 1. Its mail reference is enough to read the mail anew, where a file would have
  // to be chosen again.
  runTask(controller.editUserMessage(current().messages[1], QStringLiteral("这封邮件怎么回")));
  ASSERT_TRUE(settled());
  EXPECT_EQ(current().messages[1]->mailReferences.size(), 1);

  // A branch of a study conversation is a general one.
  AssistantConversation study = current();
  study.kind = AssistantConversationKind::study;
  study.studyDocument = AssistantStudyDocument{QStringLiteral("doc"), QStringLiteral("讲义"), QStringLiteral("https://x")};
  // The study conversation is only passed in, never stored in the controller. Branching works on
  // the record it is given and must drop both the kind and the document.
  runTask(controller.branchAndResend(study, 0, QStringLiteral("从头问"), {}));
  ASSERT_TRUE(settled());
  EXPECT_EQ(current().kind, AssistantConversationKind::general);
  EXPECT_FALSE(current().studyDocument);
}

TEST_F(AssistantTurnTest, FeedbackIsSetAndCleared) {
  AssistantController& controller = ready();
  send(QStringLiteral("你好"));
  clock_.advance(1s);
  runTask(controller.setMessageFeedback(current().messages[1], AssistantMessageFeedback::up));
  EXPECT_EQ(current().messages[1]->feedback, AssistantMessageFeedback::up);
  clock_.advance(1s);
  runTask(controller.setMessageFeedback(current().messages[1], std::nullopt));
  EXPECT_FALSE(current().messages[1]->feedback);
  // A user message or a copy of the record is not touched.
  runTask(controller.setMessageFeedback(current().messages[0], AssistantMessageFeedback::down));
  // The copy has the same content but is another object. Feedback applies only to the very record
  // in the conversation, so equal content is not enough.
  runTask(controller.setMessageFeedback(makeMessage(*current().messages[1]), AssistantMessageFeedback::down));
  EXPECT_FALSE(current().messages[1]->feedback);
  ASSERT_TRUE(settled());
}

// ---------------------------------------------------------------------------------------------------------
// Memories, memory suggestions and the thinking level.

TEST_F(AssistantTurnTest, MemoryLimits) {
  AssistantController& controller = ready();
  // Too long a text is not refused but cut: 1500 characters are stored as 1000.
  runTask(controller.addMemory(QString(1500, u'记')));
  ASSERT_EQ(controller.visibleMemories().size(), 1);
  EXPECT_EQ(controller.visibleMemories()[0].content, QString(1000, u'记'));
  EXPECT_EQ(controller.visibleMemories()[0].memoryType, QStringLiteral("persona"));
  const QString first = controller.visibleMemories()[0].id;
  runTask(controller.editMemory(first, QStringLiteral("  改过 ")));
  EXPECT_EQ(controller.visibleMemories()[0].content, QStringLiteral("改过"));

  // 50 deleted entries do not count; the 51st visible one is refused.
  QList<AssistantMemory> list;
  // 49 live entries, 50 deleted ones and the memory added above make 100 entries, of which 50 are
  // visible. That is exactly the limit, so the next addition is the first to be refused.
  for (int i = 0; i < 49; ++i) list.append(memory(AssistantController::newMemoryId(), QString::number(i), at(i)));
  for (int i = 0; i < 50; ++i) list.append(memory(AssistantController::newMemoryId(), QString(), at(i), true));
  list.append(controller.memories());
  runTask(controller.storeMemories(list));
  EXPECT_EQ(controller.visibleMemories().size(), 50);
  runTask(controller.addMemory(QStringLiteral("第 51 条")));
  EXPECT_EQ(controller.statusText(), QStringLiteral("Kiwo最多保存 50 条记忆。"));
  EXPECT_EQ(controller.visibleMemories().size(), 50);

  // Deleting leaves a tombstone; deleting it again updates it again.
  runTask(controller.deleteMemory(first));
  // Looks the entry up anew on each call, among all memories including the deleted ones, which
  // visibleMemories would not show. If the entry were missing, the default value returned here
  // would fail the check on the deleted flag.
  const auto entry = [&] {
    for (const AssistantMemory& m : controller.memories())
      if (m.id == first) return m;
    return AssistantMemory{};
  };
  EXPECT_TRUE(entry().deleted);
  EXPECT_EQ(entry().content, QString());
  const Instant once = entry().updatedAt;
  clock_.advance(5s);
  runTask(controller.deleteMemory(first));
  EXPECT_GT(entry().updatedAt, once);
  EXPECT_FALSE(controller.statusText());
  ASSERT_TRUE(settled());
  // The back end receives the deleted entries as well, so both sides hold the same number. Another
  // device can learn of a deletion only from such an entry.
  EXPECT_EQ(assistant_.memories(bob()).entries.size(), controller.memories().size());
}

TEST_F(AssistantTurnTest, MemorySuggestionFlows) {
  AssistantController& controller = ready();
  // Replaces the messages of the current conversation by a single reply and gives it a later time.
  // The record returned is the one the controller now holds, because the suggestion calls need
  // that object and not the one built here.
  const auto withSuggestions = [&](QList<AssistantMemorySuggestion> suggestions) {
    AssistantMessage reply;
    reply.role = QStringLiteral("assistant");
    reply.content = QStringLiteral("好的");
    for (const AssistantMemorySuggestion& s : suggestions)
      reply.memorySuggestions.append(std::make_shared<const AssistantMemorySuggestion>(s));
    AssistantConversation conversation = current();
    conversation.messages = {makeMessage(reply)};
    clock_.advance(1s);
    conversation.updatedAt = clock_.now();
    controller.replaceConversation(conversation);
    return current().messages[0];
  };
  const auto suggestion = [](const QString& content, const QString& source) {
    return AssistantMemorySuggestion{content, AssistantMemorySuggestionStatus::pending, QStringLiteral("instruction"), source};
  };
  runTask(controller.addMemory(QStringLiteral("我喜欢简短的回答")));

  // Equal except for case and blanks: no memory added, marked saved.
  AssistantMessagePtr message = withSuggestions({suggestion(QStringLiteral("  我喜欢简短的回答 "), QString())});
  runTask(controller.saveMemorySuggestion(message, message->memorySuggestions[0], message->memorySuggestions[0]->content));
  EXPECT_EQ(controller.visibleMemories().size(), 1);
  EXPECT_EQ(current().messages[0]->memorySuggestions[0]->status, AssistantMemorySuggestionStatus::saved);
  // A saved suggestion is never touched again.
  runTask(controller.dismissMemorySuggestion(current().messages[0], current().messages[0]->memorySuggestions[0]));
  EXPECT_EQ(current().messages[0]->memorySuggestions[0]->status, AssistantMemorySuggestionStatus::saved);

  // A new content is added with the suggestion's type and source; 1200 characters are stored as 1000.
  message = withSuggestions({suggestion(QString(1200, u'长'), QStringLiteral("src-1"))});
  // The second memory is made later than the first and is expected at the front of the visible
  // list below.
  clock_.advance(1s);
  runTask(controller.saveMemorySuggestion(message, message->memorySuggestions[0], message->memorySuggestions[0]->content));
  EXPECT_EQ(controller.visibleMemories().size(), 2);
  EXPECT_EQ(current().messages[0]->memorySuggestions[0]->content, QString(1000, u'长'));
  EXPECT_EQ(controller.visibleMemories()[0].sourceId, QStringLiteral("src-1"));

  // Dismissing: without source id nothing is added; with an unknown source id a tombstone records it;
  // with a known one (live or deleted) nothing is added.
  const int entries = controller.memories().size();
  message = withSuggestions({suggestion(QStringLiteral("a"), QString()), suggestion(QStringLiteral("b"), QStringLiteral("src-1")),
                             suggestion(QStringLiteral("c"), QStringLiteral("src-2"))});
  for (int i = 0; i < 3; ++i) {
    clock_.advance(1s);
    // Each dismissal changes the message, and with it the record held in the conversation. The
    // message is read again every time, as a pointer from before the last change would no longer
    // match.
    const AssistantMessagePtr shown = current().messages[0];
    runTask(controller.dismissMemorySuggestion(shown, shown->memorySuggestions[i]));
  }
  EXPECT_EQ(controller.memories().size(), entries + 1);
  const AssistantMemory& tombstone = controller.memories().constLast();
  EXPECT_TRUE(std::any_of(controller.memories().cbegin(), controller.memories().cend(), [](const AssistantMemory& m) {
    return m.deleted && m.sourceId == QStringLiteral("src-2") && m.content.isEmpty();
  }));
  Q_UNUSED(tombstone);
  for (const AssistantMemorySuggestionPtr& s : current().messages[0]->memorySuggestions)
    EXPECT_EQ(s->status, AssistantMemorySuggestionStatus::dismissed);

  // With 50 visible memories a new suggestion stays pending.
  QList<AssistantMemory> full = controller.memories();
  // Fills up with live memories until 50 are visible. The deleted entry from above stays in the
  // list but does not count.
  while (std::count_if(full.cbegin(), full.cend(), [](const AssistantMemory& m) { return !m.deleted; }) < 50)
    full.append(memory(AssistantController::newMemoryId(), QString::number(full.size()), at(full.size())));
  runTask(controller.storeMemories(full));
  message = withSuggestions({suggestion(QStringLiteral("全新的记忆"), QString())});
  runTask(controller.saveMemorySuggestion(message, message->memorySuggestions[0], QStringLiteral("全新的记忆")));
  EXPECT_EQ(controller.statusText(), QStringLiteral("Kiwo最多保存 50 条记忆。"));
  // The suggestion keeps its pending state when the memory cannot be stored, so the user can save
  // it later after making room.
  EXPECT_EQ(current().messages[0]->memorySuggestions[0]->status, AssistantMemorySuggestionStatus::pending);
  ASSERT_TRUE(settled());
}

TEST_F(AssistantTurnTest, ThinkingLevelChangesOnlyToOfferedLevels) {
  AssistantController& controller = ready();
  runTask(controller.setThinkingLevel(AssistantThinkingMode::high));
  EXPECT_EQ(controller.thinkingMode(), AssistantThinkingMode::high);
  // Read back from the store and not from the controller, so the choice is shown to be written for
  // the account and not only held in memory.
  EXPECT_EQ(runTask(controller.thinkingStore().loadThinkingLevel(kAccount)), AssistantThinkingMode::high);
  assistant_.capabilitiesDocument()["thinking_modes"] = {"low", "high"};
  // Moves the clock far enough for the loaded capabilities to count as stale; otherwise the
  // refresh would keep the old list, and medium would still be offered.
  clock_.advance(10min);
  runTask(controller.refreshCapabilitiesIfStale());
  runTask(controller.setThinkingLevel(AssistantThinkingMode::medium));
  // A level that is not offered is ignored: the earlier choice stays, with no move to a
  // neighbouring level.
  EXPECT_EQ(controller.thinkingMode(), AssistantThinkingMode::high);
}

// The sandbox back end titles a conversation from its first message, in a form the app takes: each demo
// conversation carries a title of its own, not one shared name.
TEST(DemoConversationTitleTest, TheFirstMessageGivesATitleTheAppTakes) {
  struct Row {
    const char* first;
    const char* title;
  };
  // Short texts are filled up and long ones cut until acceptedTitle takes them. Six ideographs get
  // four more to make ten, the long request is cut to 14 with its comma dropped, the eleven of the
  // third row stay as they are, and the single word "Hello" is filled up to three words.
  const Row rows[] = {
      {"今天有什么课？", "今天有什么课相关问题"},
      {"帮我给陈老师写一封邮件，说明下周三的实验课我要请假", "帮我给陈老师写一封邮件说明下"},
      {"下一个截止的作业是什么", "下一个截止的作业是什么"},
      {"What is due this week?", "What is due this week"},
      {"Hello", "Hello question question"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.first);
    // The function gets the whole prompt, not the bare message, so it has to find the message in
    // the JSON string that titlePrompt wrote. The two must change together.
    const QString title = testing::campus::demoConversationTitle(titlePrompt(QString::fromUtf8(row.first)));
    EXPECT_EQ(title, QString::fromUtf8(row.title));
    // The title must come through the app's own check unchanged. If it were rejected, the
    // conversation would keep its default title.
    EXPECT_EQ(acceptedTitle(title), std::optional<QString>(QString::fromUtf8(row.title)));
  }
  // A text without the form of a title prompt gives an empty title, not one made up from the text.
  EXPECT_TRUE(testing::campus::demoConversationTitle(QStringLiteral("no message")).isEmpty());
}

}  // namespace
}  // namespace zota
