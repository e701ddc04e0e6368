// The agent's turns through the real controller against the fake back end over loopback HTTPS: scripted
// rounds of tool calls answered from what the screens show, the refusals that end a turn before a second
// request, the server's limits and the time budget leading to the local fallback answer, and a calendar
// question answered from the calendar context.
#include "app/assistant/agent/assistant_agent.h"

#include "app/assistant/service/mail_reference.h"
#include "app/assistant/service/assistant_controller_fixture.h"
#include "app/schedule/calendar/current_academic_calendar.h"
#include "app/schedule/calendar/official_calendar_documents.h"
#include "app/ui/app_state/assistant_screen_context_registry.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

// Leaving out the arguments sends an empty object, not null, so a tool without arguments gets {}
// just as a well-formed call has it.
AssistantJson call(const char* id, const char* name, AssistantJson arguments = AssistantJson::object()) {
  return {{"call_id", id}, {"name", name}, {"arguments", std::move(arguments)}};
}

// The calls stay an array even when there is one of them, and their order matters: the tool
// results of the next request are checked by index in the same order.
AssistantJson calls(std::initializer_list<AssistantJson> list) { return {{"tool_calls", AssistantJson(list)}}; }

// Gives the agent one screen to read: an inbox page holding a single mail. Tests script the back
// end with queueAgentRound, send a question and then look at the conversation and at the request
// bodies the back end received. A test that needs other capabilities edits the document after
// SetUp and before it calls loaded().
class AssistantAgentTurnTest : public AssistantControllerFixture {
 protected:
  void SetUp() override {
    AssistantControllerFixture::SetUp();
    AssistantJson& capabilities = assistant_.capabilitiesDocument();
    capabilities["agent_protocol_version"] = 3;
    capabilities["supported_agent_protocol_versions"] = {1, 2, 3};
    capabilities["agent_planning_required"] = false;
    // Offered by the server does not mean usable in a turn. With this setup a page question ends
    // up with current_page, mail_summaries and schedule: courses drops out without an enrolment
    // and current_location drops out unless the question asks for it. The tests below count on
    // that difference.
    capabilities["context_sources"] = {"courses", "mail_summaries", "current_page", "current_location", "schedule"};
    capabilities["actions"] = {"open_app_tab"};
    // The page reader runs onScreenRead_ before it answers, which lets a test change the session,
    // the clock or the back end in the middle of a turn. The mail reader has no such hook. The
    // hook is empty by default, hence the check before the call.
    screen_ = registry_.registerScreenContext({.page = [this] {
                                                 if (onScreenRead_) onScreenRead_();
                                                 return std::optional(AssistantPageContext{"mail", "收件箱", {}, {}, {}});
                                               },
                                               .items = [] {
                                                 AssistantSnapshotMailSummary row;
                                                 // Uid 42, folder inbox and validity 7 together are
                                                 // the mail's identity. The action test computes its
                                                 // expected hash from the same three values, so a
                                                 // change here has to be made there too.
                                                 row.uid = 42;
                                                 row.folder = "inbox";
                                                 row.mailboxUidValidity = 7;
                                                 row.subject = "选课通知";
                                                 return QList<AssistantSnapshotMailSummary>{row};
                                               }});
    // Mail tools and radar keep their defaults, so the mail summaries of these tests come from the
    // screen registry above. The agent shares clock_ with the tools, so advancing it moves time
    // for both. The controller side gets the plain pointer agent_, while the unique_ptr keeps
    // ownership.
    agent = std::make_unique<AssistantAgent>(tools, &session_, client_.get(), clock_);
    agent_ = agent.get();
  }

  // Runs a turn to its end. A failed ASSERT_TRUE returns from this helper alone, so the calling
  // test still goes on to its own checks.
  void send(const QString& text) {
    runTask(controller_->sendAssistantTurn(text));
    ASSERT_TRUE(settled());
  }

  // Needs a current conversation with at least one message, as neither is checked. Tests that sign
  // out during the turn fetch the conversation pointer themselves and test it for null.
  const AssistantMessage& lastMessage() { return *controller_->currentConversation()->messages.last(); }

  QStringList labelsOfLast() {
    QStringList labels;
    for (const AssistantProgressStep& step : lastMessage().activities) labels.append(step.label);
    return labels;
  }

  // The requests of the turns, without the title requests of new conversations.
  static std::vector<AssistantJson> withoutTitles(const std::vector<AssistantJson>& bodies) {
    std::vector<AssistantJson> questions;
    // A title request is recognised by the opening words of its message, so a test question must
    // not begin with them or it would go uncounted. A body without a message reads as an empty
    // string and is kept as a question.
    for (const AssistantJson& body : bodies) {
      if (!QString::fromStdString(body.value("message", std::string())).startsWith(QStringLiteral("请为下面")))
        questions.push_back(body);
    }
    return questions;
  }
  std::vector<AssistantJson> agentTurns() const { return withoutTitles(assistant_.agentBodies()); }
  // Counts agent requests of both transports, the plain POST and the event stream. The count grows
  // over a whole test, so tests that send several turns compare it with a value taken before.
  int agentRequests() const { return int(agentTurns().size()); }
  std::vector<AssistantJson> questionChats() const { return withoutTitles(assistant_.chatBodies()); }

  // Members are destroyed in reverse order, which this order relies on: the agent goes before the
  // tools it refers to, and the screen registration goes before its registry.
  AssistantScreenContextRegistry registry_;
  std::shared_ptr<void> screen_;
  // Tests that store a lambda capturing locals set this back to nullptr before those locals go out
  // of scope, because a later page read would still call it.
  std::function<void()> onScreenRead_;
  AssistantLocalTools tools{&session_, &registry_, nullptr, clock_};
  std::unique_ptr<AssistantAgent> agent;
};

TEST_F(AssistantAgentTurnTest, ToolRoundsAreAnsweredFromTheScreensAndEndWithTheReply) {
  loaded();
  // Two calls in one round make one batch: both results travel in a single continuation. With the
  // reply queued next, the turn takes exactly two agent requests.
  assistant_.queueAgentRound(calls({call("c1", "get_current_page"), call("c2", "get_mail_summaries")}));
  assistant_.queueAgentRound({{"answer", "你在收件箱，有一封选课通知。"},
                              {"public_tool_receipts", {{{"tool", "official_directory"}, {"query", "教务处"}}}}});
  send(QStringLiteral("我现在在看什么？"));
  EXPECT_FALSE(lastMessage().isError) << lastMessage().content.toStdString();
  EXPECT_EQ(lastMessage().content, QStringLiteral("Kiwo 收到：你在收件箱，有一封选课通知。"));
  // The server tools' receipts of the reply are kept for the conversation.
  const QList<Json> traces = controller_->agentToolTraces().value(controller_->currentConversation()->id);
  ASSERT_EQ(traces.size(), 1);
  EXPECT_EQ(traces[0].value("query", std::string()), "教务处");
  ASSERT_EQ(agentRequests(), 2);
  const AssistantJson continuation = agentTurns()[1];
  ASSERT_EQ(continuation["tool_results"].size(), 2u);
  EXPECT_EQ(continuation["tool_results"][0]["call_id"], "c1");
  EXPECT_EQ(continuation["tool_results"][0]["context"]["current_page"]["title"], "收件箱");
  EXPECT_EQ(continuation["tool_results"][1]["context"]["mail_summaries"][0]["subject"], "选课通知");
  // A result's context names just the source its own call read, although the page was read in the
  // same batch.
  EXPECT_EQ(continuation["tool_results"][1]["context"]["sources"], AssistantJson({"mail_summaries"}));
  const QStringList labels = labelsOfLast();
  for (const char16_t* step : {u"Kiwo正在选择所需技能", u"Kiwo正在调用「当前页面」技能", u"Kiwo正在调用「邮件摘要」技能",
                               u"Kiwo正在整合技能结果"}) {
    EXPECT_TRUE(labels.contains(QString::fromUtf16(step))) << labels.join('|').toStdString();
  }
  EXPECT_TRUE(questionChats().empty());
}

// Protocol 2 sends each round as one POST, protocol 3 over the event stream: the same refusals on both.
TEST_F(AssistantAgentTurnTest, BadRoundsEndTheTurnWithTheirTextAndNoSecondRequest) {
  struct Row {
    const char* name;
    AssistantJson round;
    // Matched as a part of the message, not as the whole. Null means the row checks that the turn
    // ends in an error and leaves the wording open.
    const char16_t* text;
  } rows[] = {
      {"five calls",
       calls({call("a", "get_courses"), call("b", "get_courses"), call("c", "get_courses"), call("d", "get_courses"),
              call("e", "get_courses")}),
       u"Kiwo Agent 工具请求格式无效。"},  // the reply parser refuses more than four before the loop sees them
      {"neither reply nor calls", {{"status", "requires_tools"}}, u"Kiwo Agent 工具请求格式无效。"},
      {"an unknown status", {{"status", "thinking"}}, u"Kiwo Agent 状态无效。"},
      {"repeated call ids", calls({call("a", "get_mail_summaries"), call("a", "get_current_page")}), u"Kiwo客户端工具批次包含重复调用。"},
      {"unknown tool", calls({call("a", "get_weather")}), u"Kiwo请求了当前不可用的客户端工具。"},
      {"source not offered", calls({call("a", "get_exam_timetable")}), u"Kiwo请求了当前不可用的客户端工具。"},
      {"reader not on this device", calls({call("a", "search_lernio_course_catalog", {{"query", "x"}})}),
       u"Kiwo请求了当前不可用的客户端工具。"},
      {"arguments on a tool without any", calls({call("a", "get_current_page", {{"range", "today"}})}), u"Kiwo工具参数无效。"},
      // Not asked for, the location is not among the turn's sources: refused before any tool runs.
      {"location without asking", calls({call("a", "get_current_location")}), u"Kiwo请求了当前不可用的客户端工具。"},
      {"courses without enrolment", calls({call("a", "get_courses")}), u"Kiwo请求了当前不可用的客户端工具。"},
      {"a code without fallback", {{"error", {{"status", 409}, {"code", "agent_conflict"}}}}, nullptr},
  };
  for (const int protocol : {2, 3}) {
    SCOPED_TRACE(protocol);
    // The framework has already run SetUp once and will run TearDown after the test, so tearing
    // down first keeps the two paired. Each protocol then starts from a fresh setup.
    TearDown();
    SetUp();
    // Has to come after SetUp, which writes version 3, and before loaded().
    assistant_.capabilitiesDocument()["agent_protocol_version"] = protocol;
    assistant_.capabilitiesDocument()["supported_agent_protocol_versions"] =
        protocol == 2 ? AssistantJson({1, 2}) : AssistantJson({1, 2, 3});
    loaded();
    const QString path = protocol == 2 ? FakeAssistantService::agentTurnPath : FakeAssistantService::agentStreamPath;
    const int sentBefore = assistant_.requestCount(path);
    const std::size_t chatsBefore = questionChats().size();
    // The rows share one setup, so a refused turn must also leave the controller able to send the
    // next question.
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      const int before = agentRequests();
      assistant_.queueAgentRound(row.round);
      send(QStringLiteral("帮我看看课程"));
      EXPECT_TRUE(lastMessage().isError);
      if (row.text) EXPECT_TRUE(lastMessage().content.contains(QString::fromUtf16(row.text))) << lastMessage().content.toStdString();
      EXPECT_EQ(agentRequests() - before, 1);
    }
    // This is the raw count for the protocol's own path, without the title filter. Eleven rows
    // must give exactly eleven requests there, which shows both that the expected transport was
    // used and that nothing else went over it.
    EXPECT_EQ(assistant_.requestCount(path) - sentBefore, int(std::size(rows)));
    EXPECT_EQ(questionChats().size(), chatsBefore);
  }
}

// A sign-out, another account or the assistant switched off while the plan, the first round, a continuation
// or the fallback chat is on its way: nothing is applied, nothing more is sent and no progress step is added
// afterwards. Deleting the conversation meanwhile is refused, and the turn ends with its reply.
TEST_F(AssistantAgentTurnTest, AStaleTurnAtAnyWaitAppliesNothingAndSendsNoMore) {
  struct Wait {
    const char* name;
    // Runs after SetUp and before loaded(), so it may change capabilities as well as queue rounds.
    // It may be empty, which the loop checks.
    std::function<void()> arrange;
    QString held;
    int agentRequests;  // sent by the time the turn goes stale
  };
  const QString stream = FakeAssistantService::agentStreamPath;
  // Shared between the continuation row, which switches it on, and the screen hook, which switches
  // it off once the hold is armed.
  bool holdContinuation = false;
  const std::vector<Wait> waits{
      {"plan", [this] { assistant_.capabilitiesDocument()["agent_planning_required"] = true; }, FakeAssistantService::planPath, 0},
      {"first round", {}, stream, 1},
      {"continuation",
       [&] {
         assistant_.queueAgentRound(calls({call("c1", "get_current_page")}));
         holdContinuation = true;
       },
       stream, 2},
      {"fallback chat", [this] { assistant_.queueAgentRound({{"error", {{"status", 409}, {"code", "agent_round_limit"}}}}); },
       FakeAssistantService::chatPath, 1},
  };
  struct Change {
    const char* name;
    std::function<void(const QString& conversation)> apply;
    // True for a change the controller turns down. The turn then stays valid, so the reply is
    // expected where the other changes expect none.
    bool refused = false;
  };
  const std::vector<Change> changes{
      {"sign-out", [this](const QString&) { session_.setSession(false, QString()); }},
      {"another account", [this](const QString&) { controller_->bindAccount(QStringLiteral("carol")); }},
      {"conversation deleted", [this](const QString& id) { runTask(controller_->deleteConversation(id)); }, true},
      {"disabled", [this](const QString&) { runTask(controller_->disableAssistant()); }},
  };
  for (const Wait& wait : waits) {
    for (const Change& change : changes) {
      SCOPED_TRACE(std::string(wait.name) + " / " + change.name);
      TearDown();
      SetUp();
      // Reset before arrange, which turns it on for the continuation wait; the other waits must
      // start with it off.
      holdContinuation = false;
      if (wait.arrange) wait.arrange();
      loaded();
      const int agentBefore = agentRequests();
      const std::size_t chatsBefore = questionChats().size();
      // The tools of the first round arm the hold, so only the continuation waits.
      onScreenRead_ = [&] {
        // The page is also read before the first request, when the difference is still 0, and that
        // read must not arm anything. At 1 the first round has been sent and its tools are
        // reading, so the next stream request is the continuation. Clearing the flag keeps a
        // further read from arming a second hold.
        if (holdContinuation && agentRequests() - agentBefore == 1) {
          holdContinuation = false;
          assistant_.holdNext(stream);
        }
      };
      // The continuation uses the same path as the first round, so a hold set here would catch the
      // wrong request. The other waits can be armed before the turn starts.
      if (!holdContinuation) assistant_.holdNext(wait.held);
      // The turn is started but not awaited. waitUntil lets it run up to the held request, and
      // runTask finishes it after the release.
      QCoro::Task<void> turn = controller_->sendAssistantTurn(QStringLiteral("我现在在看什么？"));
      ASSERT_TRUE(waitUntil([&] { return assistant_.isHolding(wait.held); }));
      // Taken before the change, since signing out or binding another account may leave no current
      // conversation to ask. The copy below keeps the message count from before the change.
      const QString id = controller_->currentConversation()->id;
      const AssistantConversation before = *controller_->currentConversation();
      change.apply(id);
      assistant_.release(wait.held);
      runTask(std::move(turn));
      // The hook refers to locals of this iteration, so it is cleared before the early continue
      // and before the next TearDown.
      onScreenRead_ = nullptr;
      ASSERT_TRUE(settled());
      EXPECT_TRUE(controller_->pendingTurns().isEmpty());
      if (change.refused) {
        EXPECT_EQ(controller_->statusText(), QStringLiteral("Kiwo仍在回复这段对话，请等待完成后再删除。"));
        const AssistantConversation* conversation = controller_->conversationById(id);
        ASSERT_NE(conversation, nullptr);
        EXPECT_TRUE(conversation->messages.last()->isAssistant());
        continue;
      }
      EXPECT_EQ(agentRequests() - agentBefore, wait.agentRequests);
      // When the chat itself is held it has already been sent, so one is expected. In the other
      // waits the turn must not fall back to a chat after going stale.
      EXPECT_EQ(questionChats().size() - chatsBefore, wait.held == FakeAssistantService::chatPath ? 1u : 0u);
      // The conversation may be gone after the change, which is fine. If it is still there, it
      // must hold the same number of messages, with no reply, error or progress step added.
      if (const AssistantConversation* conversation = controller_->conversationById(id)) {
        ASSERT_EQ(conversation->messages.size(), before.messages.size());
        for (const AssistantMessagePtr& message : conversation->messages) {
          EXPECT_FALSE(message->isAssistant()) << message->content.toStdString();
          EXPECT_TRUE(message->activities.isEmpty());
        }
      }
    }
  }
}

TEST_F(AssistantAgentTurnTest, ServerLimitsAndTheBudgetFallBackToOneChatWithTheLocalContext) {
  loaded();
  // The round limit on the first request: the fallback tools read every offered source that has one.
  assistant_.queueAgentRound({{"error", {{"status", 409}, {"code", "agent_round_limit"}}}});
  send(QStringLiteral("我现在在看什么？"));
  EXPECT_FALSE(lastMessage().isError) << lastMessage().content.toStdString();
  ASSERT_EQ(questionChats().size(), 1u);
  AssistantJson context = questionChats()[0]["context"];
  EXPECT_EQ(context["current_page"]["title"], "收件箱");
  EXPECT_EQ(context["mail_summaries"][0]["uid"], 42);
  EXPECT_FALSE(context.contains("mail_radar_available"));
  // The limit is answered with a chat and not with another agent attempt, so the count stays at
  // one.
  EXPECT_EQ(agentRequests(), 1);
  EXPECT_TRUE(labelsOfLast().contains(QStringLiteral("Kiwo正在整理已有结果")));

  // A token budget error before anything was read reaches the user.
  assistant_.queueAgentRound({{"error", {{"status", 409}, {"code", "agent_token_budget_exceeded"}}}});
  send(QStringLiteral("我现在在看什么？"));
  EXPECT_TRUE(lastMessage().isError);
  // Still the one chat from the first turn: this error code does not lead to the fallback when the
  // turn has read nothing.
  EXPECT_EQ(questionChats().size(), 1u);

  // The budget runs out while the tools read: no continuation, the fallback answers.
  const int before = agentRequests();
  // Each page read moves the test clock by 20 minutes, so the time budget is used up without real
  // waiting. The round's tools still finish; what must not follow is the continuation.
  onScreenRead_ = [this] { clock_.advance(std::chrono::minutes(20)); };
  assistant_.queueAgentRound(calls({call("c1", "get_current_page")}));
  send(QStringLiteral("我现在在看什么？"));
  onScreenRead_ = nullptr;
  EXPECT_FALSE(lastMessage().isError) << lastMessage().content.toStdString();
  EXPECT_EQ(agentRequests() - before, 1);
  ASSERT_EQ(questionChats().size(), 2u);
  context = questionChats()[1]["context"];
  // Of the five sources the server lists, courses and current_location are missing, and the
  // fallback reads the remaining three although the round had asked for the page alone.
  EXPECT_EQ(context["sources"], AssistantJson({"current_page", "mail_summaries", "schedule"}));
}

TEST_F(AssistantAgentTurnTest, ASignOutWhileTheToolsReadEndsTheTurnQuietly) {
  loaded();
  assistant_.queueAgentRound(calls({call("c1", "get_current_page"), call("c2", "get_mail_summaries")}));
  assistant_.queueAgentRound({{"answer", "不该出现"}});
  // The screens are read for the sources too: sign out only once the first round asked for the tools.
  onScreenRead_ = [this] {
    // Reads before the first request see a count of 0 and leave the session alone. Signing out
    // there would end the turn too early to test the tool batch.
    if (agentRequests() == 1) session_.setSession(false, QString());
  };
  runTask(controller_->sendAssistantTurn(QStringLiteral("我现在在看什么？")));
  onScreenRead_ = nullptr;
  EXPECT_EQ(agentRequests(), 1);  // no continuation after the batch
  EXPECT_TRUE(questionChats().empty());
  // The sign-out may have removed the conversation. If one remains, it must show neither the
  // queued reply nor an error.
  const AssistantConversation* conversation = controller_->currentConversation();
  if (conversation) {
    for (const AssistantMessagePtr& message : conversation->messages) {
      EXPECT_NE(message->content, QStringLiteral("Kiwo 收到：不该出现"));
      EXPECT_FALSE(message->isError) << message->content.toStdString();
    }
  }
}

TEST_F(AssistantAgentTurnTest, ACalendarQuestionIsAnsweredFromTheCalendarContext) {
  // The current calendar is cleared first so that one set earlier cannot supply the answer; the
  // dates then have to come from the documents given below.
  clearCurrentAcademicCalendarForTests();
  assistant_.capabilitiesDocument()["context_sources"].push_back("academic_calendar");
  OfficialDocumentNetwork network;
  network.fetchDocumentSet = []() -> QCoro::Task<OfficialDocumentSet> {
    co_return builtInOfficialDocuments(QStringLiteral("registry.campus.test"));
  };
  int downloads = 0;
  // Counts downloads and returns no bytes, so a calendar read that depended on PDF content would
  // show up in the count. The counter is captured by reference, so downloads must not outlast the
  // test body.
  network.downloadDocument = [&downloads](QUrl, QUrl) -> QCoro::Task<QByteArray> {
    ++downloads;
    co_return QByteArray();
  };
  tools.setCalendarDocumentNetwork(std::move(network), QStringLiteral("registry.campus.test"));
  loaded();
  // No round is queued here. The two agent requests, with a tool result in the second, show that
  // the calendar was read between them.
  send(QStringLiteral("国庆假期是哪几天？"));
  EXPECT_FALSE(lastMessage().isError) << lastMessage().content.toStdString();
  EXPECT_TRUE(lastMessage().content.contains(QStringLiteral("国庆节假期：2026-10-01 至 2026-10-07")))
      << lastMessage().content.toStdString();
  EXPECT_TRUE(labelsOfLast().contains(QStringLiteral("Kiwo正在调用「校历日期」技能")));
  ASSERT_EQ(agentRequests(), 2);
  const AssistantJson calendar = agentTurns()[1]["tool_results"][0]["context"]["academic_calendar"];
  EXPECT_EQ(calendar["semester_title"], "Semester 1 of AY2026-27");
  EXPECT_EQ(calendar["documents"].size(), 2u);
  EXPECT_FALSE(calendar.contains("document_pages"));
  EXPECT_EQ(downloads, 0);  // the context names the PDFs without reading them
}

// The reply's actions are bound to what the turn read: the mail it was shown is kept with its identity,
// a mail and a course it never saw are dropped.
TEST_F(AssistantAgentTurnTest, TheReplysActionsKeepOnlyWhatTheTurnRead) {
  assistant_.capabilitiesDocument()["actions"] = {"open_app_tab", "open_mail", "open_course"};
  loaded();
  // The uid is the one field that differs between the two mails, so whether an action survives
  // depends on the mail's identity and not on its title or folder. The back end's target_identity
  // is a dummy that must not reach the message.
  const auto openMail = [](qint64 uid) {
    return AssistantJson{{"type", "open_mail"},          {"title", "打开邮件"},
                         {"requires_confirmation", false}, {"mail_folder", "inbox"},
                         {"mail_uid", uid},              {"mailbox_uid_validity", 7},
                         {"target_identity", "from the back end"}};
  };
  // This round is what makes mail 42 known to the turn. The actions of the reply are matched
  // against what it returned.
  assistant_.queueAgentRound(calls({call("c1", "get_mail_summaries")}));
  assistant_.queueAgentRound(
      {{"answer", "这是选课通知。"},
       {"actions", AssistantJson::array({openMail(42), openMail(43),
                                         {{"type", "open_course"}, {"title", "打开课程"}, {"requires_confirmation", false}, {"target_id", "101"}},
                                         {{"type", "open_app_tab"}, {"title", "打开邮箱"}, {"requires_confirmation", false}, {"target_id", "mail"}}})}});
  send(QStringLiteral("选课通知说了什么？"));
  ASSERT_FALSE(lastMessage().isError) << lastMessage().content.toStdString();
  const QList<AssistantAction>& actions = lastMessage().actions;
  // Four actions go in and two remain, in their order: mail 42 and the mailbox tab. Mail 43 and
  // course 101 were not read in this turn. The tab needs no such reading.
  ASSERT_EQ(actions.size(), 2);
  EXPECT_EQ(actions[0].type, AssistantActionType::openMail);
  EXPECT_EQ(actions[0].mailUid, 42);
  // The identity is computed again from folder, uid and validity, replacing the text the back end
  // sent.
  EXPECT_EQ(actions[0].targetIdentity, mailReferenceHash(MailFolder::inbox, 42, 7));
  EXPECT_EQ(actions[0].sessionOwner, QStringLiteral("bob"));
  // The clock is not advanced in this test, so the 20 minutes can be compared exactly.
  EXPECT_EQ(actions[0].expiresAt, clock_.now() + std::chrono::minutes(20));
  EXPECT_EQ(actions[1].type, AssistantActionType::openAppTab);
}

}  // namespace
}  // namespace zota
