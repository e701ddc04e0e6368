/*
 * Checks the acceptance host from request body to exported reply: parsing, whole turns, refusals,
 * the state snapshot, the choice of the answer and the order of start steps. The turn tests take a
 * controller from the fixture, wrap it with makeHost and pass a JSON body to run, which parses it
 * and drives the coroutine to its end. Expected errors are compared as one text built by
 * refusalOf. Outcomes are steered by changing the fixture's session_ and assistant_ before a turn,
 * and the panel is two members of the test class that the host reaches through its callbacks.
 */
#include "app/assistant/bridge/assistant_automation_host.h"

#include "app/assistant/bridge/acceptance_bridge_error.h"
#include "app/assistant/service/assistant_controller_fixture.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

// Folds code, status and message into one text, so that a single comparison covers all three. Only
// bridge errors count as refusals: another exception, such as the StateError for a controller that
// is gone, passes through and fails the test.
QString refusalOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const AcceptanceBridgeError& error) {
    return error.code() + QLatin1Char(' ') + QString::number(error.status()) + QLatin1Char(' ') + error.message();
  }
  return QStringLiteral("accepted");
}

// Keeps the object's iteration order, so a comparison checks the order of the members as well as
// their presence. The list expected in the turn test is not alphabetical and therefore holds only
// while Json keeps insertion order.
QStringList memberNames(const Json& object) {
  QStringList keys;
  for (const auto& [key, value] : object.items()) keys.append(QString::fromStdString(key));
  return keys;
}

TEST(AcceptanceTurnRequestTest, Rows) {
  // One text for all refused rows: the answer does not tell which key was at fault.
  const QString refused = QStringLiteral("invalid_request 400 Kiwo验收请求格式无效。");
  // The longest prompt accepted. With one blank added it has 4001 characters and is refused,
  // although trimming would bring it back to 4000, so the limit applies to the text as received.
  // The row of Chinese text has 4000 characters but 12000 bytes in UTF-8, which shows that
  // characters are counted, not bytes.
  const std::string four = std::string(4000, 'a');
  struct Row {
    const char* name;
    Json body;
    QString outcome;  // "accepted" or the refusal
    AcceptanceTurnRequest request;
  };
  // An accepted row gives the trimmed prompt, the two flags and the optional mode. A flag must be
  // a real boolean or null, so the text "false" and the number 0 are refused instead of converted.
  // A mode must match a wire name exactly.
  const std::vector<Row> rows{
      {"defaults", {{"prompt", "  hello  "}}, "accepted", {QStringLiteral("hello"), true, true, std::nullopt}},
      {"4000 characters", {{"prompt", four}}, "accepted", {QString::fromStdString(four), true, true, std::nullopt}},
      {"4001 characters that trimming would shorten", {{"prompt", four + " "}}, refused, {}},
      {"4000 Chinese characters count as 4000", {{"prompt", utf8Of(QString(4000, QChar(0x4E2D)))}}, "accepted",
       {QString(4000, QChar(0x4E2D)), true, true, std::nullopt}},
      {"blanks only", {{"prompt", " \n\t "}}, refused, {}},
      {"no prompt", Json::object(), refused, {}},
      {"a number as prompt", {{"prompt", 5}}, refused, {}},
      {"null flags are true", {{"prompt", "p"}, {"new_conversation", nullptr}, {"open_ui", nullptr}}, "accepted",
       {QStringLiteral("p"), true, true, std::nullopt}},
      {"false flags", {{"prompt", "p"}, {"new_conversation", false}, {"open_ui", false}}, "accepted",
       {QStringLiteral("p"), false, false, std::nullopt}},
      {"the text false", {{"prompt", "p"}, {"new_conversation", "false"}}, refused, {}},
      {"open_ui as 0", {{"prompt", "p"}, {"open_ui", 0}}, refused, {}},
      {"medium", {{"prompt", "p"}, {"thinking_mode", "medium"}}, "accepted",
       {QStringLiteral("p"), true, true, QStringLiteral("medium")}},
      {"null mode", {{"prompt", "p"}, {"thinking_mode", nullptr}}, "accepted", {QStringLiteral("p"), true, true, std::nullopt}},
      {"unknown mode", {{"prompt", "p"}, {"thinking_mode", "max"}}, refused, {}},
      {"mode in capitals", {{"prompt", "p"}, {"thinking_mode", "High"}}, refused, {}},
      {"mode as a number", {{"prompt", "p"}, {"thinking_mode", 2}}, refused, {}},
      {"other keys ignored", {{"prompt", "p"}, {"extra", {1, 2}}}, "accepted", {QStringLiteral("p"), true, true, std::nullopt}},
  };
  for (const Row& row : rows) {
    AcceptanceTurnRequest parsed;
    EXPECT_EQ(refusalOf([&] { parsed = parseAcceptanceTurnRequest(row.body); }), row.outcome) << row.name;
    // A refused body throws before parsed is assigned, so there is nothing to compare in those
    // rows.
    if (row.outcome == QLatin1String("accepted")) EXPECT_EQ(parsed, row.request) << row.name;
  }
}

// Adds a simulated panel to the controller fixture.
class AutomationHostTest : public AssistantControllerFixture {
 protected:
  // The callbacks capture this, and the host does not own the controller or the session, so the
  // host must be gone before the fixture is. The tests keep it in a local variable for that
  // reason.
  std::unique_ptr<AssistantAutomationHost> makeHost(AssistantController& controller) {
    return std::make_unique<AssistantAutomationHost>(
        &controller, &session_,
        [this] {
          // Counted even when the panel is already open, so that a needless second opening by the
          // host would show.
          ++panelOpenings_;
          panelOpen_ = true;
        },
        [this] { return panelOpen_; }, &clock_);
  }

  Json run(AssistantAutomationHost& host, const Json& body) {
    // Parsing happens before the coroutine is created, so a malformed body throws without starting
    // a turn. When the turn itself fails, the exception leaves here and the check below is not
    // reached.
    Json result = runTask(host.runAcceptanceTurn(parseAcceptanceTurnRequest(body)));
    EXPECT_TRUE(settled());
    return result;
  }

  int panelOpenings_ = 0;
  // Also set directly by tests, which changes the panel's state without counting as an opening by
  // the host.
  bool panelOpen_ = false;
};

// Without the agent every recorded turn ends in an error reply: the turn still answers, with is_error.
TEST_F(AutomationHostTest, TurnsRunInTheirConversationsAndExportTheErrorReply) {
  AssistantController& controller = loaded();
  auto host = makeHost(controller);
  // Read before the first turn, since a turn can make another conversation the current one.
  const QString idle = *controller.currentConversationId();

  const Json first = run(*host, {{"prompt", "  总结一下  "}});
  // The whole list is compared, so a member added, dropped or moved fails. The catalog diagnostics
  // are absent because the turn produced none.
  EXPECT_EQ(memberNames(first), (QStringList{"schema_version", "conversation_id", "conversation_title", "thinking_mode",
                                        "answer", "is_error", "compact_error", "activities", "actions", "suggestions",
                                        "memory_suggestions", "public_tool_receipts", "created_at"}));
  // The empty, idle current conversation is the one the turn ran in.
  EXPECT_EQ(qStringOf(first.at("conversation_id").get<std::string>()), idle);
  EXPECT_EQ(first.at("is_error"), true);
  EXPECT_EQ(first.at("compact_error"), false);
  // The name in the text ties the error reply to the absent agent and not to some other failure.
  EXPECT_TRUE(qStringOf(first.at("answer").get<std::string>()).contains(QStringLiteral("AssistantAgentServices")));
  EXPECT_EQ(first.at("thinking_mode"), "low");
  EXPECT_EQ(first.at("public_tool_receipts"), Json::array());
  const AssistantConversation* conversation = controller.conversationById(idle);
  ASSERT_TRUE(conversation);
  ASSERT_EQ(conversation->messages.size(), 2);
  // The prompt is stored as parsed, without the blanks around it.
  EXPECT_EQ(conversation->messages[0]->content, QStringLiteral("总结一下"));
  // The time is that of the reply at index 1, not of the user message at index 0.
  EXPECT_EQ(qStringOf(first.at("created_at").get<std::string>()),
            formatIsoInstantMilliseconds(conversation->messages[1]->createdAt));
  EXPECT_EQ(panelOpenings_, 1);

  // A new conversation this time; the panel is open already, so nothing opens it again.
  const Json second = run(*host, {{"prompt", "再来一次"}});
  // The first turn left two messages in the idle conversation. It is no longer empty, so the
  // default request for a new conversation now leads to another one.
  const QString secondId = qStringOf(second.at("conversation_id").get<std::string>());
  EXPECT_NE(secondId, idle);
  EXPECT_EQ(panelOpenings_, 1);
  // The same conversation on request, and the panel left alone when it is not wanted.
  panelOpen_ = false;
  const Json third = run(*host, {{"prompt", "继续"}, {"new_conversation", false}, {"open_ui", false}});
  EXPECT_EQ(qStringOf(third.at("conversation_id").get<std::string>()), secondId);
  // Two messages from the second turn and two from the third.
  EXPECT_EQ(controller.conversationById(secondId)->messages.size(), 4);
  // The panel was closed for this turn, so the unchanged count is due to open_ui being false and
  // not to a panel already open.
  EXPECT_EQ(panelOpenings_, 1);
}

TEST_F(AutomationHostTest, AThinkingModeTheServiceDoesNotOfferLeavesTheModeInEffect) {
  // Changed before loaded(), so that the shortened list is in place when the controller loads.
  assistant_.capabilitiesDocument()["thinking_modes"] = {"low", "high"};
  AssistantController& controller = loaded();
  auto host = makeHost(controller);
  // A mode that is valid but not offered is no refusal: the turn runs, and its result reports the
  // mode in effect, not the one asked for.
  EXPECT_EQ(run(*host, {{"prompt", "p"}, {"thinking_mode", "medium"}}).at("thinking_mode"), "low");
  EXPECT_EQ(controller.thinkingMode(), AssistantThinkingMode::low);
  EXPECT_EQ(run(*host, {{"prompt", "p"}, {"thinking_mode", "high"}}).at("thinking_mode"), "high");
  // A request without a mode keeps the "high" of the turn before; it does not go back to "low".
  EXPECT_EQ(run(*host, {{"prompt", "p"}}).at("thinking_mode"), "high");
}

TEST_F(AutomationHostTest, RefusalsBeforeAndAtTheStart) {
  // Not loaded yet, so loading is left to the host's start step, which then meets the answers set
  // below.
  AssistantController& controller = makeController();
  auto host = makeHost(controller);
  const auto turn = [&] { return refusalOf([&] { run(*host, {{"prompt", "p"}}); }); };

  // The service says it is not available: the controller has no status of its own to give.
  assistant_.capabilitiesDocument()["available"] = false;
  EXPECT_EQ(turn(), QStringLiteral("assistant_unavailable 409 Kiwo当前不可用。"));
  // Restored so that the next refusal can only come from the session.
  assistant_.capabilitiesDocument()["available"] = true;

  // Signed out of the course platform: refused before anything loads; the state says so.
  session_.setSession(false, QString());
  EXPECT_EQ(turn(), QStringLiteral("not_logged_in 409 请先在测试版 ZOTA.QX 中完成登录恢复。"));
  // The audit needs a signed-in account too and refuses with the same error as a turn.
  EXPECT_EQ(refusalOf([&] { runTask(host->captureAuditSnapshot()); }),
            QStringLiteral("not_logged_in 409 请先在测试版 ZOTA.QX 中完成登录恢复。"));
  // Unlike the other two operations, the snapshot answers while signed out.
  EXPECT_EQ(host->assistantStateSnapshot().at("logged_in"), false);
  // Covers both refused turns: neither got as far as sending a chat request.
  EXPECT_TRUE(assistant_.chatBodies().empty());
}

TEST_F(AutomationHostTest, AnAccountWithoutQxIsUnavailableWithTheControllersReason) {
  AssistantController& controller = makeController();
  auto host = makeHost(controller);
  // The session counts as signed in, so the turn passes that check and is refused later, with the
  // controller's own reason.
  session_.setSession(true, QStringLiteral("Carol"));  // not bound on this device
  const QString refusal = refusalOf([&] { run(*host, {{"prompt", "p"}}); });
  // Read after the turn, which is what makes the controller record its reason. The assertion stops
  // the test before the next line dereferences a missing text.
  ASSERT_TRUE(controller.statusText());
  EXPECT_EQ(refusal, QStringLiteral("assistant_unavailable 409 ") + *controller.statusText());
}

TEST_F(AutomationHostTest, TheStateSnapshotReadsTheControllerAndThePanel) {
  AssistantController& controller = loaded();
  auto host = makeHost(controller);
  panelOpen_ = true;
  const Json state = host->assistantStateSnapshot();
  // Comparing the whole object also catches an extra member.
  EXPECT_EQ(state, Json::parse(R"({"logged_in": true, "assistant_enabled": true, "assistant_loading": false,
                                   "assistant_sending": false, "assistant_presented": true, "thinking_mode": "low"})"));
}

// The last assistant message after the captured count is the answer; none at all is an incomplete turn.
TEST_F(AutomationHostTest, TheLastAssistantMessageIsExported) {
  // The conversation below is built by hand and never handed to this controller.
  AssistantController& controller = makeController();
  const Instant at = clock_.now();
  AssistantConversation conversation;
  conversation.id = QStringLiteral("c1");
  conversation.title = QStringLiteral("标题");
  // Three messages stand before the send, hence the count of 3 below. The old answer at index 1
  // must not be exported, even when the turn adds no answer of its own.
  conversation.messages = {message(QStringLiteral("user"), QStringLiteral("old question"), at),
                           message(QStringLiteral("assistant"), QStringLiteral("old answer"), at),
                           message(QStringLiteral("user"), QStringLiteral("question"), at)};
  AssistantMessage navigation;
  navigation.role = QStringLiteral("assistant");
  navigation.content = QStringLiteral("first part");
  navigation.createdAt = at + 1s;
  // Copied to keep the role; the later text, time, flags and suggestions then tell the two replies
  // apart.
  AssistantMessage last = navigation;
  last.content = QStringLiteral("second part");
  last.createdAt = at + 2s;
  last.compactError = true;
  last.isError = true;
  last.suggestions = {{QStringLiteral("继续"), QStringLiteral("继续说"), false}};
  const struct {
    const char* name;
    QList<AssistantMessagePtr> added;
    QString answer;  // empty: incomplete
  } rows[] = {
      {"two assistant messages", {makeMessage(navigation), makeMessage(last)}, QStringLiteral("second part")},
      {"one", {makeMessage(navigation)}, QStringLiteral("first part")},
      {"only a user message", {message(QStringLiteral("user"), QStringLiteral("again"), at)}, {}},
      {"nothing after the count", {}, {}},
  };
  for (const auto& row : rows) {
    // A fresh copy for each row, so that added messages do not pile up and shift what follows the
    // count.
    AssistantConversation copy = conversation;
    copy.messages += row.added;
    if (row.answer.isEmpty()) {
      EXPECT_EQ(refusalOf([&] { acceptanceTurnResult(controller, copy, 3, AssistantThinkingMode::high); }),
                QStringLiteral("turn_incomplete 409 Kiwo这轮问题没有产生终态回答。"))
          << row.name;
      continue;
    }
    // In the first row the conversation has five messages and the search covers indexes 3 and 4.
    // Both are assistant messages, and the later one, "second part", is the answer.
    const Json result = acceptanceTurnResult(controller, copy, 3, AssistantThinkingMode::high);
    EXPECT_EQ(qStringOf(result.at("answer").get<std::string>()), row.answer) << row.name;
    EXPECT_EQ(result.at("conversation_title"), "标题") << row.name;
    // The mode comes from the argument, since the controller was never set to "high".
    EXPECT_EQ(result.at("thinking_mode"), "high") << row.name;
  }
  AssistantConversation both = conversation;
  both.messages += {makeMessage(navigation), makeMessage(last)};
  const Json result = acceptanceTurnResult(controller, both, 3, AssistantThinkingMode::low);
  // Flags, suggestions and time must all come from the last reply; the first one has neither flag
  // nor suggestions and is a second older.
  EXPECT_EQ(result.at("is_error"), true);
  EXPECT_EQ(result.at("compact_error"), true);
  EXPECT_EQ(result.at("suggestions"), Json::array({suggestionOptionToJson(last.suggestions[0])}));
  EXPECT_EQ(qStringOf(result.at("created_at").get<std::string>()), formatIsoInstantMilliseconds(at + 2s));
  // The controller has no diagnostics for "c1", and the member is then left out, not written as
  // null.
  EXPECT_FALSE(result.contains("lernio_catalog_diagnostics"));
}

// Start steps run one at a time in arrival order; a failure reaches its own caller and the next step
// starts all the same.
TEST_F(AutomationHostTest, StartStepsRunOneAtATime) {
  AssistantController& controller = makeController();
  auto host = makeHost(controller);
  QStringList log;
  // Holds the first step in the middle until the test opens it, which gives the later steps a
  // chance to overtake.
  auto gate = std::make_shared<detail::AsyncLatch>();
  // A coroutine lambda keeps its captures in the closure, not in the coroutine frame, so the
  // closure must outlive the suspended step. These are named variables that live to the end of the
  // test.
  std::function<QCoro::Task<AcceptanceTurnStart>()> slow = [&, gate]() -> QCoro::Task<AcceptanceTurnStart> {
    log.append(QStringLiteral("slow begins"));
    co_await gate->wait();
    log.append(QStringLiteral("slow ends"));
    AcceptanceTurnStart start;
    start.conversationId = QStringLiteral("a");
    co_return start;
  };
  std::function<QCoro::Task<AcceptanceTurnStart>()> failing = [&]() -> QCoro::Task<AcceptanceTurnStart> {
    log.append(QStringLiteral("failing"));
    throw acceptanceBridgeError(QStringLiteral("conversation_unavailable"));
    // Never reached, but it makes the lambda a coroutine. Without it the exception would leave the
    // call itself instead of being kept in the task.
    co_return AcceptanceTurnStart{};
  };
  std::function<QCoro::Task<AcceptanceTurnStart>()> last = [&]() -> QCoro::Task<AcceptanceTurnStart> {
    log.append(QStringLiteral("last"));
    AcceptanceTurnStart start;
    start.conversationId = QStringLiteral("c");
    co_return start;
  };
  // All three are queued before any is awaited, so the order comes from the chain and not from the
  // order of the waits below.
  QCoro::Task<AcceptanceTurnStart> first = host->runTurnStartSerialized(slow);
  QCoro::Task<AcceptanceTurnStart> second = host->runTurnStartSerialized(failing);
  QCoro::Task<AcceptanceTurnStart> third = host->runTurnStartSerialized(last);
  QCoreApplication::processEvents();
  // Events have been processed, yet neither later step has begun, because the first still waits at
  // the gate.
  EXPECT_EQ(log, QStringList{"slow begins"});
  gate->open();
  EXPECT_EQ(runTask(std::move(first)).conversationId, QStringLiteral("a"));
  EXPECT_EQ(refusalOf([&] { runTask(std::move(second)); }),
            QStringLiteral("conversation_unavailable 409 Kiwo验收会话暂时不可用。"));
  EXPECT_EQ(runTask(std::move(third)).conversationId, QStringLiteral("c"));
  // "last" follows "failing", so a step that throws still releases the chain.
  EXPECT_EQ(log, (QStringList{"slow begins", "slow ends", "failing", "last"}));
}

}  // namespace
}  // namespace zota
