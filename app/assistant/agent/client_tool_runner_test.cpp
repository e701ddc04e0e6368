/*
 * Runs the tool runner end to end on real local tools, a real screen registry and a clock the
 * tests move themselves. A call is built by the fixture, run to completion as a coroutine, and
 * judged by its outcome or by the text of the error that ended it. The progress texts collected on
 * the way show how far a call got before it was refused. Mail and radar tests build a second
 * runner over the same tools, so the plain runner can serve as the counterexample.
 */
#include "app/assistant/agent/client_tool_runner.h"

#include "app/ui/app_state/assistant_screen_context_registry.h"
#include "testing/coroutine_runner.h"

#include <QGeoPositionInfoSource>

#include <gtest/gtest.h>

namespace zota {
namespace {

using S = AssistantContextSource;

// The runner takes the tools and the clock by reference, and the tools get a pointer to the
// registry. The members must therefore stay in this order: clock and registry first, then tools,
// then runner, so that what is referred to is built earlier and destroyed later.
class ClientToolRunnerTest : public ::testing::Test {
 protected:
  // Fills in protocol "5" so that a test reaches the rules behind the protocol check unless it
  // overrides the field. The progress callback captures the fixture, so such a call must not
  // outlive the test; calls run on other runners report into the same list.
  AssistantToolCallInput input(const char* name, Json arguments = Json::object(), bool location = false) {
    AssistantToolCallInput call;
    call.call = AgentToolCall{QStringLiteral("c1"), QString::fromLatin1(name), std::move(arguments)};
    call.locationAllowed = location;
    call.contextProtocol = QStringLiteral("5");
    call.progress = [this](const QString& text) { progress.push_back(text); };
    return call;
  }

  // Gives the error's text, or "ok" when the call went through, so an unexpected success shows up
  // as a text mismatch. Catching the base type Error accepts whichever kind of refusal is raised;
  // the radar test checks the narrower type.
  QString refusal(AssistantToolCallInput call) {
    try {
      testing::runTask(runner.runClientToolCall(std::move(call)));
    } catch (const Error& error) {
      return error.text();
    }
    return QStringLiteral("ok");
  }

  FakeClock clock;
  AssistantScreenContextRegistry registry;
  // With null in the first and third place these tools have only the registry and the clock to
  // read from, which is why the schedule comes out empty and no major is found in the profile.
  AssistantLocalTools tools{nullptr, &registry, nullptr, clock};
  // No device position source at all: the location service counts as off.
  AssistantToolRunner runner{tools, [] { return std::unique_ptr<QGeoPositionInfoSource>(); }, clock};
  QStringList progress;
};

// The rows pin the order of the checks as well as the texts. An unsupported name or the bad
// "range" argument of get_schedule is refused before the label is reported, while the location
// tool reports its label first and then refuses.
TEST_F(ClientToolRunnerTest, RefusalsPerToolWithTheirTexts) {
  Json arguments = Json::object();
  arguments["range"] = "today";
  struct Row {
    AssistantToolCallInput call;
    const char16_t* text;
    // True when the label must have been reported before the refusal. Bad arguments alone do not
    // decide it: get_academic_calendar refuses them silently, read_academic_calendar_document only
    // after its label.
    bool progressShown;
  } rows[] = {
      {input("get_weather"), u"Kiwo请求了客户端不支持的工具。", false},
      {input("get_schedule", arguments), u"Kiwo工具参数无效。", false},
      {input("get_current_page", arguments), u"Kiwo工具参数无效。", false},
      {input("get_academic_profile"), u"课表中暂时没有可识别的专业信息。", true},
      {input("get_current_location"), u"这次问题没有明确请求当前位置，已拒绝定位工具。", true},
      {input("get_current_location", Json::object(), true), u"请先在系统设置中开启定位服务。", true},
      {input("get_academic_calendar", arguments), u"Kiwo工具参数无效。", false},
      {input("read_academic_calendar_document", arguments), u"校历正文参数无效。", true},
  };
  for (Row& row : rows) {
    // The fixture's list is shared by the rows, so a label left from the previous row would count
    // for this one.
    progress.clear();
    // Copied out first, because the next line moves the call, and its name with it, into the
    // refusal helper.
    const QString name = row.call.call.name;
    EXPECT_EQ(refusal(std::move(row.call)), QString::fromUtf16(row.text)) << name.toStdString();
    EXPECT_EQ(!progress.isEmpty(), row.progressShown) << name.toStdString();
  }
}

TEST_F(ClientToolRunnerTest, AnOutcomeHoldsTheToolsOneSourceAndItsDuration) {
  auto page = registry.registerScreenContext({.page = [this] {
    // Time passes only here, while the page is being read, so the expected duration of exactly 40
    // ms proves that the runner measures around the read and with the injected clock.
    clock.advance(std::chrono::milliseconds(40));
    return std::optional(AssistantPageContext{"schedule", "课表", {}, {}, {}});
  }});
  const AssistantClientToolOutcome outcome = testing::runTask(runner.runClientToolCall(input("get_current_page")));
  EXPECT_EQ(outcome.callId, "c1");
  EXPECT_EQ(outcome.context.sources, QList<S>{S::currentPage});
  EXPECT_EQ(outcome.context.currentPage->title, "课表");
  EXPECT_EQ(outcome.clientDurationMs, 40);
  EXPECT_EQ(progress, QStringList{QStringLiteral("Kiwo正在调用「当前页面」技能")});
  const AssistantClientToolOutcome schedule = testing::runTask(runner.runClientToolCall(input("get_schedule")));
  EXPECT_EQ(schedule.context.sources, QList<S>{S::schedule});
  EXPECT_TRUE(schedule.context.schedule.isEmpty());  // nothing on this device: an empty part, not a failure
}

// The mail tools' argument rules; a call that passes them reaches the tools, which find nobody signed in.
TEST_F(ClientToolRunnerTest, MailToolsRunOnlyForProtocolFiveWithValidArgumentsAndLoadedMails) {
  // The credentials coroutine yields nothing, so a call whose arguments are accepted stops at the
  // sign-in text. That text is the sign of "arguments passed" in the table below, and no mail
  // account is needed.
  AssistantMailTools mail(std::make_unique<ImapMailService>(),
                          []() -> QCoro::Task<std::optional<MailCredentials>> { co_return std::nullopt; });
  AssistantToolRunner withMail{tools, [] { return std::unique_ptr<QGeoPositionInfoSource>(); }, clock, &mail};
  EXPECT_TRUE(withMail.canRead(S::mailToolResults));
  EXPECT_FALSE(runner.canRead(S::mailToolResults));

  const QString notSignedIn = QStringLiteral("请先登录后再读取邮箱。");
  const QString badAttachment = QStringLiteral("邮件附件参数无效。");
  // Each call counts one mail as loaded, with the key made of folder, mailbox validity and uid:
  // "inbox:7:42". Uid 42 therefore passes, while 41 and 43 are refused as not seen in this turn.
  const auto call = [&](const char* name, const char* arguments, const char* protocol = "5") {
    AssistantToolCallInput made = input(name, parseJson(QByteArray(arguments)));
    made.contextProtocol = QString::fromLatin1(protocol);
    made.loadedMailKeys = {QStringLiteral("inbox:7:42")};
    return made;
  };
  // Neighbouring rows differ in one detail to pin one rule. The number 2 is accepted as
  // protocol_version but the string "2" is not, and offset 16000 is accepted but -1 is not. For
  // attachments a missing uid gets the general read text, whereas a missing or empty part_id gets
  // the attachment text.
  const struct {
    const char* name;
    const char* arguments;
    const char* protocol;
    QString text;
  } rows[] = {
      {"find_mail_messages", "{}", "4", QStringLiteral("当前服务端不支持邮件正文工具。")},
      {"find_mail_messages", R"({"page": 1})", "5", QStringLiteral("Kiwo邮件搜索参数无效。")},
      {"find_mail_messages", R"({"protocol_version": "2"})", "5", QStringLiteral("Kiwo邮件搜索参数无效。")},
      {"find_mail_messages", R"({"folders": ["outbox"]})", "5", QStringLiteral("Kiwo邮件文件夹参数无效。")},
      {"find_mail_messages", R"({"protocol_version": 2, "query": "考试"})", "5", notSignedIn},
      {"read_mail_messages", R"({"messages": [{"folder": "inbox", "mailbox_uid_validity": 7, "uid": 41}]})", "5",
       QStringLiteral("Kiwo请求的邮件没有出现在当前已加载结果中。")},
      {"read_mail_messages", R"({"messages": [{"folder": "inbox", "mailbox_uid_validity": 7, "uid": 42}], "body_offset": 9})",
       "5", notSignedIn},
      {"read_mail_attachment_text", R"({"folder": "inbox", "mailbox_uid_validity": 7, "uid": 42})", "5", badAttachment},
      {"read_mail_attachment_text", R"({"folder": "inbox", "mailbox_uid_validity": 7, "uid": 42, "part_id": ""})", "5",
       badAttachment},
      {"read_mail_attachment_text",
       R"({"folder": "inbox", "mailbox_uid_validity": 7, "uid": 42, "part_id": "2", "offset": -1})", "5", badAttachment},
      {"read_mail_attachment_text",
       R"({"folder": "inbox", "mailbox_uid_validity": 7, "uid": 42, "part_id": "2", "name": "a.pdf"})", "5", badAttachment},
      {"read_mail_attachment_text", R"({"folder": "inbox", "mailbox_uid_validity": 7, "part_id": "2"})", "5",
       QStringLiteral("Kiwo邮件读取参数无效。")},
      {"read_mail_attachment_text", R"({"folder": "inbox", "mailbox_uid_validity": 7, "uid": 43, "part_id": "2"})", "5",
       QStringLiteral("请先读取目标邮件。")},
      {"read_mail_attachment_text",
       R"({"folder": "inbox", "mailbox_uid_validity": 7, "uid": 42, "part_id": "2", "offset": 16000})", "5", notSignedIn},
      {"get_mail_radar", "{}", "5", QStringLiteral("Kiwo请求了当前不可用的客户端工具。")},
  };
  for (const auto& row : rows) {
    // A lambda called on the spot, since the fixture's refusal helper is tied to the runner that
    // has no mail tools.
    const QString text = [&] {
      try {
        testing::runTask(withMail.runClientToolCall(call(row.name, row.arguments, row.protocol)));
      } catch (const Error& error) {
        return error.text();
      }
      return QStringLiteral("ok");
    }();
    EXPECT_EQ(text, row.text) << row.name << " " << row.arguments;
  }
  // Without the mail tools the source is simply not served.
  EXPECT_EQ(refusal(call("find_mail_messages", "{}")), QStringLiteral("Kiwo请求了当前不可用的客户端工具。"));
}

// The radar reader gets the call's arguments untouched and its page travels as the call's one mail result;
// its own refusal ends the turn with its text, and without protocol 5 it is never asked.
TEST_F(ClientToolRunnerTest, TheRadarToolAnswersThroughTheRadarReader) {
  QList<Json> asked;
  bool radarAvailable = true;
  // The reader holds references to the two locals above, so the copy stored in the runner still
  // records into this list and sees the flag change later. The arguments come by value and so live
  // in the coroutine's own frame.
  MailRadarReader radar = [&](Json arguments) -> QCoro::Task<AssistantToolResult> {
    asked.push_back(arguments);
    if (!radarAvailable) throw StateError(QStringLiteral("邮件雷达不可用。"));
    AssistantToolResult page;
    page.resultKey = QStringLiteral("mail-radar:abc");
    page.kind = QStringLiteral("mail_radar");
    page.radarLookbackDays = 30;
    page.radarPendingCount = 2;
    co_return page;
  };
  // Mail tools are null here, so the radar alone must make the mail result source readable.
  AssistantToolRunner withRadar{tools, [] { return std::unique_ptr<QGeoPositionInfoSource>(); }, clock, nullptr, radar};
  EXPECT_TRUE(withRadar.canRead(S::mailToolResults));

  const Json arguments = parseJson(QByteArray(R"({"status": "pending", "offset": 8})"));
  const AssistantClientToolOutcome outcome =
      testing::runTask(withRadar.runClientToolCall(input("get_mail_radar", arguments)));
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked.first(), arguments);
  EXPECT_EQ(outcome.context.sources, QList<S>{S::mailToolResults});
  ASSERT_EQ(outcome.context.mailToolResults.size(), 1);
  EXPECT_EQ(outcome.context.mailToolResults.first().resultKey, "mail-radar:abc");
  EXPECT_EQ(outcome.context.mailToolResults.first().radarPendingCount, 2);
  EXPECT_EQ(progress, QStringList{QStringLiteral("Kiwo正在调用「邮件正文」技能")});

  // Catches only AssistantServiceException although the reader throws a StateError. The runner has
  // to turn the reader's error into its own kind and keep the text; otherwise the error would
  // leave this lambda and fail the test.
  const auto radarRefusal = [&](AssistantToolCallInput call) -> QString {
    try {
      testing::runTask(withRadar.runClientToolCall(std::move(call)));
    } catch (const AssistantServiceException& error) {
      return error.text();
    }
    return QStringLiteral("ok");
  };
  AssistantToolCallInput oldProtocol = input("get_mail_radar");
  oldProtocol.contextProtocol = QStringLiteral("4");
  EXPECT_EQ(radarRefusal(std::move(oldProtocol)), QStringLiteral("当前服务端不支持邮件正文工具。"));
  // Still one, from the successful call above: the protocol is checked before the reader is asked.
  EXPECT_EQ(asked.size(), 1);
  radarAvailable = false;
  EXPECT_EQ(radarRefusal(input("get_mail_radar")), QStringLiteral("邮件雷达不可用。"));
  // The radar alone brings no mail tools.
  EXPECT_EQ(radarRefusal(input("find_mail_messages", parseJson(QByteArray(R"({"query": "考试"})")))),
            QStringLiteral("Kiwo请求了当前不可用的客户端工具。"));
}

// The mailbox screens' later lists (the drafts they load) are awaited, not only what they show now.
TEST_F(ClientToolRunnerTest, MailSummariesAwaitTheScreensLaterLists) {
  const auto row = [](qint64 uid) {
    return AssistantSnapshotMailSummary{uid, QStringLiteral("inbox"), 7, QStringLiteral("教务处"),
                                        QStringLiteral("jwc@zota.edu.cn"), QStringLiteral("通知"), Instant{}, QString()};
  };
  // The callbacks capture the row helper by reference, so it has to be declared before this
  // registration and outlive it.
  auto mailbox = registry.registerScreenContext(
      {.items = [&] { return QList<AssistantSnapshotMailSummary>{row(1)}; },
       .laterItems = [&]() -> QCoro::Task<QList<AssistantSnapshotMailSummary>> {
         // Uid 1 is both in the list shown now and in the later one, yet the outcome must hold two
         // mails and not three, with the later list's order: 9, then 1.
         co_return QList<AssistantSnapshotMailSummary>{row(9), row(1)};
       }});
  const AssistantClientToolOutcome outcome = testing::runTask(runner.runClientToolCall(input("get_mail_summaries")));
  ASSERT_EQ(outcome.context.mailSummaries.size(), 2);
  EXPECT_EQ(outcome.context.mailSummaries[0].uid, 9);
  EXPECT_EQ(outcome.context.mailSummaries[1].uid, 1);
}

}  // namespace
}  // namespace zota
