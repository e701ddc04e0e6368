// One agent turn through the real controller on the fake back end whose rounds search the Dovecot mailbox
// and then read the mail found: the tool results carry the mail, and nothing is marked seen.
#include "app/assistant/agent/assistant_agent.h"

#include "app/assistant/service/assistant_controller_fixture.h"
#include "app/mail/engine/imap_test_jobs.h"
#include "app/mail/engine/mail_service_factory.h"
#include "app/ui/app_state/assistant_screen_context_registry.h"
#include "testing/mail_server_fixture.h"
#include "testing/wait_until.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::MailServerFixture;

// The id is echoed as call_id, and the two rounds of the test use different ones, "s1" and "r1".
AssistantJson mailToolCall(const char* id, const char* name, AssistantJson arguments) {
  return {{"call_id", id}, {"name", name}, {"arguments", std::move(arguments)}};
}

// Joins a real Dovecot mailbox to the controller fixture. SetUp builds in dependency order: the
// server with its one mail, the mail service and tools on the server's port, the capabilities, and
// last the agent. TearDown takes the mail tools down before the base fixture.
class AgentMailTurnOnDovecot : public AssistantControllerFixture {
 protected:
  void SetUp() override {
    // The skip returns from SetUp before mailTools_ exists. GoogleTest still runs TearDown after a
    // skip, which is why TearDown first tests mailTools_ for null.
    if (!MailServerFixture::isAvailable()) GTEST_SKIP() << "Dovecot needs root";
    AssistantControllerFixture::SetUp();
    mail_.addUser(account_.address, account_.password);
    mail_.start();
    // The subject is a base64 encoded word and the body is base64 too, so the plain Chinese text
    // expected by the test appears only if the mail path decodes both.
    const QByteArray message =
        "From: =?UTF-8?B?" + QStringLiteral("教务处").toUtf8().toBase64() + "?= <jwc@zota.edu.cn>\r\n"
        "To: bob@mail.zota.edu.cn\r\nSubject: =?UTF-8?B?" + QStringLiteral("关于第二轮选课的通知").toUtf8().toBase64() +
        "?=\r\nDate: " + QDateTime::currentDateTimeUtc().toString(Qt::RFC2822Date).toUtf8() +
        "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
        QStringLiteral("第二轮选课于周五开放。").toUtf8().toBase64() + "\r\n";
    // This is the single message saved to the INBOX, and the test relies on that when it asks for
    // uid 1. Saving another one before it would shift the number.
    mail_.saveMessage(account_.address, QStringLiteral("INBOX"), message);
    // The port is asked for only once the server has been started.
    factory_ = std::make_unique<MailServiceFactory>(testing::loopbackMailSettings(mail_.imapsPort()));
    // A local copy lets the credentials callback capture the account by value, without holding the
    // fixture.
    const MailCredentials account = account_;
    mailTools_ = std::make_unique<AssistantMailTools>(
        factory_->create(), [account]() -> QCoro::Task<std::optional<MailCredentials>> {
          co_return std::optional<MailCredentials>(account);
        });
    // The document is held by reference, so the assignments below change what the fake service
    // offers. They have to be in place before the turn is sent.
    AssistantJson& capabilities = assistant_.capabilitiesDocument();
    capabilities["agent_protocol_version"] = 3;
    capabilities["supported_agent_protocol_versions"] = {1, 2, 3};
    capabilities["supported_context_versions"] = {"5"};
    capabilities["agent_planning_required"] = false;
    capabilities["context_sources"] = {"mail_summaries", "mail_tool_results", "current_page"};
    capabilities["actions"] = {"open_app_tab"};
    // This call builds the agent, so it must follow the creation of mailTools_. An agent built
    // earlier would keep the null pointer that mailTools_.get() returned then.
    agent_ = &agent();
  }
  void TearDown() override {
    if (!mailTools_) return;
    // The weak pointer is taken while the service can still be reached. It expires once the last
    // shared owner of the lifetime token has gone, which may be after the reset, so the wait lets
    // pending work finish before the base fixture is torn down.
    const std::weak_ptr<const bool> life = mailTools_->service()->lifetime();
    mailTools_.reset();
    EXPECT_TRUE(testing::waitUntil([&] { return life.expired(); }));
    AssistantControllerFixture::TearDown();
  }

  // Builds the agent on the first call and returns the same one afterwards, so later changes to
  // the members passed in here do not replace it.
  AssistantAgent& agent() {
    if (!ownAgent_)
      ownAgent_ = std::make_unique<AssistantAgent>(localTools_, &session_, client_.get(), clock_, defaultPositionSource(),
                                                   mailTools_.get());
    return *ownAgent_;
  }

  MailServerFixture mail_;
  const MailCredentials account_ = mailCredentialsFor(u"bob", QStringLiteral("pw-bob"));
  std::unique_ptr<MailServiceFactory> factory_;
  std::unique_ptr<AssistantMailTools> mailTools_;
  // Declared before localTools_, whose initialiser takes its address.
  AssistantScreenContextRegistry registry_;
  AssistantLocalTools localTools_{&session_, &registry_, nullptr, clock_};
  // Declared last and therefore destroyed first, while the local tools handed to the agent still
  // exist.
  std::unique_ptr<AssistantAgent> ownAgent_;
};

TEST_F(AgentMailTurnOnDovecot, ATurnSearchesThenReadsTheMailItFound) {
  loaded();
  // The server picks the UIDVALIDITY, so it is read back instead of being written as a constant.
  // Together with folder and uid it identifies the message in the read call.
  const qint64 validity = mail_.uidValidity(account_.address, QStringLiteral("INBOX"));
  // Round one searches without bodies, which is what makes content_state "metadata_only" further
  // down.
  assistant_.queueAgentRound({{"tool_calls", AssistantJson::array({mailToolCall("s1", "find_mail_messages",
                                                                         {{"query", "选课"}, {"include_body", false},
                                                                          {"protocol_version", 2}})})}});
  assistant_.queueAgentRound(
      {{"tool_calls",
        AssistantJson::array({mailToolCall("r1", "read_mail_messages",
                                   {{"messages", AssistantJson::array({{{"folder", "inbox"},
                                                                         {"mailbox_uid_validity", validity},
                                                                         {"uid", 1}}})},
                                    {"protocol_version", 2}})})}});
  // Round three calls no tool and carries the answer, which ends the turn.
  assistant_.queueAgentRound({{"answer", "最近的教务邮件：关于第二轮选课的通知"}});
  runTask(controller_->sendAssistantTurn(QStringLiteral("最近有哪些来自教务的邮件？")));
  ASSERT_TRUE(settled());
  const AssistantMessage& reply = *controller_->currentConversation()->messages.last();
  EXPECT_FALSE(reply.isError) << reply.content.toStdString();
  EXPECT_TRUE(reply.content.contains(QStringLiteral("关于第二轮选课的通知"))) << reply.content.toStdString();

  std::vector<AssistantJson> turns;
  for (const AssistantJson& body : assistant_.agentBodies()) {
    if (body.contains("tool_results")) turns.push_back(body);
  }
  // Three rounds are queued, but a body carries tool_results only after a tool has run: once for
  // the search and once for the read. The index into turns therefore follows the order of the tool
  // calls.
  ASSERT_EQ(turns.size(), 2u);
  const AssistantJson& search = turns[0]["tool_results"][0]["context"]["mail_tool_results"][0];
  EXPECT_EQ(search["kind"], "mail_search");
  EXPECT_EQ(search["messages"][0]["subject"], "关于第二轮选课的通知");
  EXPECT_EQ(search["messages"][0]["content_state"], "metadata_only");
  const AssistantJson& read = turns[1]["tool_results"][0]["context"]["mail_tool_results"][0];
  EXPECT_EQ(read["kind"], "mail_messages");
  EXPECT_EQ(read["messages"][0]["body_text"], "第二轮选课于周五开放。");
  EXPECT_EQ(read["messages"][0]["sender_email"], "jwc@zota.edu.cn");
  // The search lists messages flagged as seen, so blank output means that none is. A plain IMAP
  // body fetch would set that flag, whereas a peeking one does not.
  EXPECT_TRUE(mail_.doveadm({QStringLiteral("search"), QStringLiteral("-u"), account_.address, QStringLiteral("mailbox"),
                             QStringLiteral("INBOX"), QStringLiteral("SEEN")})
                  .trimmed()
                  .isEmpty());
}

}  // namespace
}  // namespace zota
