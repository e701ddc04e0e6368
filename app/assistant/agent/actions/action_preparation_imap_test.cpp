// The mail side of preparing and running actions, against Dovecot: a reply, a forward and a draft are re-read
// on a mail service of the run's own, the attached mails through the mail tools, without marking anything
// seen; the reader of an opened mail gets it read on the run's own connection, closed when the reader goes.
#include "app/assistant/agent/actions/action_preparation.h"

#include "app/assistant/agent/actions/action_kinds.h"
#include "app/assistant/agent/actions/action_runner.h"
#include "app/assistant/agent/actions/target_identities.h"
#include "app/assistant/service/mail_reference.h"
#include "app/assistant/agent/actions/turn_context.h"
#include "app/assistant/agent/mail/assistant_mail_tools.h"
#include "app/mail/engine/imap_test_jobs.h"
#include "app/mail/engine/mail_service_factory.h"
#include "testing/mail_server_fixture.h"
#include "testing/school_session_fixture.h"
#include "testing/wait_until.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/route.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace zota {
namespace {

using T = AssistantActionType;

class ActionPreparationOnDovecot : public testing::SchoolSessionFixture {
 protected:
  void SetUp() override {
    if (!testing::MailServerFixture::isAvailable()) GTEST_SKIP() << "Dovecot needs root";
    testing::SchoolSessionFixture::SetUp();
    signIn();
    mail_.addUser(bob_.address, bob_.password);
    mail_.start();
    mail_.saveMessage(bob_.address, QStringLiteral("INBOX"), message("王老师 <Wang@mail.zota.edu.cn>", "<reply@zota>"));
    mail_.saveMessage(bob_.address, QStringLiteral("Drafts"), message("bob@mail.zota.edu.cn", "<draft@zota>"), {"\\Draft"});
    mail_.saveMessage(bob_.address, QStringLiteral("Deleted Messages"), message("li@mail.zota.edu.cn", "<trash@zota>"));
    inboxUid_ = *mail_.uidOfMessageId(bob_.address, QStringLiteral("INBOX"), QStringLiteral("<reply@zota>"));
    draftUid_ = *mail_.uidOfMessageId(bob_.address, QStringLiteral("Drafts"), QStringLiteral("<draft@zota>"));
    trashUid_ = *mail_.uidOfMessageId(bob_.address, QStringLiteral("Deleted Messages"), QStringLiteral("<trash@zota>"));
    inboxValidity_ = mail_.uidValidity(bob_.address, QStringLiteral("INBOX"));
    draftValidity_ = mail_.uidValidity(bob_.address, QStringLiteral("Drafts"));
    trashValidity_ = mail_.uidValidity(bob_.address, QStringLiteral("Deleted Messages"));
    factory_ = std::make_unique<MailServiceFactory>(testing::loopbackMailSettings(mail_.imapsPort()));
  }

  static QByteArray message(const char* from, const char* messageId) {
    return QByteArray("From: ") + QString::fromUtf8(from).toUtf8() + "\r\nTo: bob@mail.zota.edu.cn\r\nSubject: Lab 1\r\n" +
           "Message-ID: " + messageId + "\r\nDate: Mon, 14 Sep 2026 09:00:00 +0800\r\nMIME-Version: 1.0\r\n" +
           "Content-Type: text/plain; charset=utf-8\r\n\r\nPlease hand in Lab 1 by Friday.\r\n";
  }

  AssistantActionRunnerContext context() {
    AssistantActionRunnerContext context;
    context.session = controller.get();
    context.clock = &clock;
    context.schoolMailDomain = QStringLiteral("mail.zota.edu.cn");
    const MailCredentials bob = bob_;
    context.mailCredentials = [bob]() -> QCoro::Task<std::optional<MailCredentials>> { co_return bob; };
    context.mailServices = [this] {
      std::unique_ptr<ImapMailService> service = factory_->create();
      opened_.push_back(service->lifetime());
      return service;
    };
    return context;
  }

  AssistantAction reply(const char* folder, qint64 uid, qint64 validity, const char* mode, const char* recipient) {
    AssistantAction action;
    action.type = T::composeEmail;
    action.requiresConfirmation = true;
    action.sessionOwner = testing::kDemoUser;
    action.subject = QStringLiteral("Re: Lab 1");
    action.body = QStringLiteral("Noted, thank you.");
    action.mailFolder = QString::fromLatin1(folder);
    action.mailUid = uid;
    action.mailboxUidValidity = validity;
    action.mailMode = QString::fromLatin1(mode);
    action.recipient = QString::fromUtf8(recipient);
    return action;
  }

  QString flagsOf(const char* mailbox, qint64 uid) {
    return QString::fromUtf8(mail_.doveadm({QStringLiteral("fetch"), QStringLiteral("-u"), bob_.address, QStringLiteral("flags"),
                                            QStringLiteral("mailbox"), QString::fromLatin1(mailbox), QStringLiteral("uid"),
                                            QString::number(uid)}))
        .trimmed();
  }

  testing::MailServerFixture mail_;
  const MailCredentials bob_ = mailCredentialsFor(u"bob", QStringLiteral("pw-bob"));
  std::unique_ptr<MailServiceFactory> factory_;
  std::vector<std::weak_ptr<const bool>> opened_;
  qint64 inboxUid_ = 0, draftUid_ = 0, trashUid_ = 0;
  qint64 inboxValidity_ = 0, draftValidity_ = 0, trashValidity_ = 0;
};

TEST_F(ActionPreparationOnDovecot, RepliesForwardsAndDraftsAreReadAgain) {
  struct Row {
    const char* name;
    AssistantAction action;
    const char16_t* text;  // empty: ready
  } rows[] = {
      {"reply", reply("inbox", inboxUid_, inboxValidity_, "", " WANG@mail.zota.edu.cn "), u""},
      {"reply to another sender", reply("inbox", inboxUid_, inboxValidity_, "reply", "li@mail.zota.edu.cn"),
       u"邮件回复对象已变化，请重新读取原邮件。"},
      // The mail engine's own texts pass through.
      {"reply to a mail that is gone", reply("inbox", inboxUid_ + 40, inboxValidity_, "", "wang@mail.zota.edu.cn"),
       u"未找到这封邮件，请先刷新后重试。"},
      {"reply in the trash", reply("trash", trashUid_, trashValidity_, "", "li@mail.zota.edu.cn"), u""},
      {"reply after the trash was rebuilt", reply("trash", trashUid_, trashValidity_ + 1, "", "li@mail.zota.edu.cn"),
       u"已删除已更新，请刷新后重试。"},
      {"forward", reply("inbox", inboxUid_, inboxValidity_, "forward", "chen@mail.zota.edu.cn"), u""},
      {"forward outside", reply("inbox", inboxUid_, inboxValidity_, "forward", "chen@gmail.com"), u"请在原生写信页确认收件人。"},
      {"draft", reply("drafts", draftUid_, draftValidity_, "draft", ""), u""},
      {"draft to a classmate", reply("drafts", draftUid_, draftValidity_, "draft", "chen@mail.zota.edu.cn"), u""},
      {"draft to an outside address", reply("drafts", draftUid_, draftValidity_, "draft", "chen@gmail.com"),
       u"请在原生写信页确认收件人。"},
      {"draft mode on an inbox mail", reply("inbox", inboxUid_, inboxValidity_, "draft", ""), u"目标邮件不在草稿箱。"},
      {"reference without a folder", reply("outbox", inboxUid_, inboxValidity_, "", "wang@mail.zota.edu.cn"),
       u"邮件引用已失效，请刷新邮箱后重试。"},
  };
  for (const Row& row : rows) {
    std::exception_ptr failure;
    const std::optional<AssistantActionPreparation> prepared = runWithClock(prepareAction(context(), row.action), failure);
    EXPECT_EQ(failureText(failure).remove(QStringLiteral("other: ")), failure ? QString::fromUtf16(row.text) : "<none>")
        << row.name;
    if (!failure) {
      EXPECT_EQ(QString::fromUtf16(row.text), QString()) << row.name;
      EXPECT_EQ(prepared->handoffKind, AssistantActionHandoffKind::mailCompose) << row.name;
      EXPECT_EQ(prepared->summary, "将在原生写邮件页面预填内容，由你最终发送。") << row.name;
      ASSERT_TRUE(prepared->sourceMessage) << row.name;
      EXPECT_EQ(prepared->sourceMessage->uid, *row.action.mailUid) << row.name;
      EXPECT_EQ(prepared->recipient, row.action.recipient.trimmed().toLower()) << row.name;
      EXPECT_EQ(prepared->mailCredentials->address, bob_.address) << row.name;
    }
  }
  // Every run closed its own connection, and nothing was marked seen.
  for (const std::weak_ptr<const bool>& service : opened_) EXPECT_TRUE(testing::waitUntil([&] { return service.expired(); }));
  EXPECT_FALSE(flagsOf("INBOX", inboxUid_).contains(u"\\Seen"));
  EXPECT_FALSE(flagsOf("Deleted Messages", trashUid_).contains(u"\\Seen"));
}

// Opening a mail hands the reader a detail read (and marked read) on the run's own connection, which is
// closed once the reader goes; an attachment that is not in the mail opens nothing.
TEST_F(ActionPreparationOnDovecot, TheReaderGetsTheMailReadOnTheRunsOwnConnection) {
  Navigator navigator;
  navigator.pushPage(new QLabel(QStringLiteral("home")), QStringLiteral("/"));
  std::optional<MailMessageDetail> shown;
  bool serviceGiven = false;
  QStringList outcomes;
  auto table = std::make_shared<AssistantActionDestinations>();
  table->registerDestination(QString::fromLatin1(kMailDetailDestination), [&](const AssistantDestinationRequest& request) {
    shown = request.message;
    serviceGiven = request.mailService && request.mailCredentials && request.mailCredentials->address == bob_.address;
    return destinationRoute(new QLabel(QStringLiteral("reader")), QString::fromLatin1(kMailDetailDestination));
  });
  AssistantActionRunnerServices services;
  services.navigator = [&navigator]() -> Navigator* { return &navigator; };
  services.destinations = table;
  services.recordOutcome = [&outcomes](const AssistantAction&, const QString& code, const QString&) { outcomes.append(code); };
  services.preparation = context();
  AssistantActionRunner runner(services);
  AssistantAction open;
  open.type = T::openMail;
  open.sessionOwner = testing::kDemoUser;
  open.mailFolder = QStringLiteral("inbox");
  open.mailUid = inboxUid_;
  open.mailboxUidValidity = inboxValidity_;
  open.targetIdentity = mailReferenceHash(MailFolder::inbox, inboxUid_, inboxValidity_);

  std::exception_ptr failure;
  bool done = false;
  auto running = [&]() -> QCoro::Task<void> {
    try {
      QCoro::Task<void> executing = runner.executeAction(open, false);
      co_await std::move(executing);
    } catch (...) {
      failure = std::current_exception();
    }
    done = true;
  };
  QCoro::Task<void> task = running();
  ASSERT_TRUE(testing::waitUntil([&] { return done || navigator.routes().size() > 1; }, std::chrono::seconds(20)));
  ASSERT_FALSE(failure) << failureText(failure).toStdString();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->uid, inboxUid_);
  EXPECT_TRUE(serviceGiven);
  EXPECT_EQ(navigator.currentRoute()->name(), "MailDetailPage");
  EXPECT_TRUE(testing::waitUntil([&] { return flagsOf("INBOX", inboxUid_).contains(u"\\Seen"); }));  // opened as read
  navigator.pop();
  ASSERT_TRUE(testing::waitUntil([&] { return done; }, std::chrono::seconds(20)));
  EXPECT_TRUE(outcomes.isEmpty());

  // The attachment the action names is not in the mail.
  AssistantAction attachment = open;
  attachment.type = T::downloadAttachment;
  attachment.requiresConfirmation = actionSpecFor(T::downloadAttachment).requiresConfirmation;
  attachment.mailPartId = QStringLiteral("2");
  attachment.attachmentName = QStringLiteral("lab1.pdf");
  attachment.targetIdentity = attachmentTargetIdentity(MailFolder::inbox, inboxUid_, inboxValidity_, QStringLiteral("2"));
  shown.reset();
  failure = nullptr;
  runWithClock([&]() -> QCoro::Task<bool> {
    QCoro::Task<void> executing = runner.executeAction(attachment, attachment.requiresConfirmation);
    co_await std::move(executing);
    co_return true;
  }(), failure);
  EXPECT_EQ(failureText(failure).remove(QStringLiteral("other: ")), "附件已变化，请重新打开邮件后再试。");
  EXPECT_FALSE(shown);
  EXPECT_EQ(outcomes, QStringList{"failed"});
  // Both runs closed their connections.
  for (const std::weak_ptr<const bool>& service : opened_) EXPECT_TRUE(testing::waitUntil([&] { return service.expired(); }));
  EXPECT_EQ(opened_.size(), 2u);
}

TEST_F(ActionPreparationOnDovecot, AttachedMailsAreReadOnceAndStayUnread) {
  const MailCredentials bob = bob_;
  AssistantMailTools tools(factory_->create(), [bob]() -> QCoro::Task<std::optional<MailCredentials>> { co_return bob; });
  AssistantMailReference attached;
  attached.folder = QStringLiteral("inbox");
  attached.uid = inboxUid_;
  attached.mailboxUidValidity = inboxValidity_;
  AssistantMailReference draft;
  draft.kind = AssistantMailReferenceKind::draft;
  draft.subject = QStringLiteral("unsent");
  std::exception_ptr failure;
  const std::optional<QList<AssistantToolResult>> results =
      runWithClock(readAttachedMails(tools, {attached, draft, attached}), failure);
  ASSERT_FALSE(failure) << failureText(failure).toStdString();
  ASSERT_EQ(results->size(), 1);
  ASSERT_EQ(results->first().messages.size(), 1);
  EXPECT_EQ(results->first().messages[0].uid, inboxUid_);
  EXPECT_TRUE(results->first().messages[0].bodyText.contains(u"Lab 1"));
  EXPECT_FALSE(flagsOf("INBOX", inboxUid_).contains(u"\\Seen"));
  const std::weak_ptr<const bool> life = tools.service()->lifetime();
  tools.dispose();
}

}  // namespace
}  // namespace zota
