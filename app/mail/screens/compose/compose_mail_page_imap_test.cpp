// The compose page's state against a real Dovecot, whose submission service relays to OpenSMTPD, which
// delivers back into the Maildirs Dovecot serves: sending new mail, replies and forwards, storing,
// resuming and replacing drafts, and the faults around them. Only one OpenSMTPD runs per machine, so this
// program runs alone.
#include "app/mail/screens/compose/compose_mail_page_state.h"

#include "app/mail/access/mail_access_controller.h"
#include "app/mail/engine/imap_test_jobs.h"
#include "app/mail/reading/mail_message_reader.h"
#include "app/mail/screens/compose/recipient_test_support.h"
#include "testing/mail_server_fixture.h"

#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::MailServerFixture;
using testing::loopbackMailSettings;
using testing::runTask;
using testing::waitUntil;
using namespace std::chrono_literals;

class RecordingComposeHost final : public ComposeMailPageHost {
 public:
  void showToast(const QString& text, ZotaToastKind) override { toasts << text; }
  void showMessengerText(const QString& text) override { toasts << text; }
  QCoro::Task<std::optional<ComposeExitChoice>> askExit() override {
    ++exitQuestions;
    co_return exitChoice;
  }
  QCoro::Task<std::optional<QString>> askLink() override { co_return std::nullopt; }
  void showPreview(const QString&, const QString&, const QString&) override {}
  void closeRoute() override { ++closed; }

  QStringList toasts;
  std::optional<ComposeExitChoice> exitChoice;
  int exitQuestions = 0;
  int closed = 0;
};

class ComposeOnDovecot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MailServerFixture::isAvailable()) GTEST_SKIP() << "Dovecot needs root";
  }
  // Only tests that send start the relay: one OpenSMTPD per machine.
  void start(bool relay, const QString& capability = {}) {
    MailServerFixture::Options options;
    options.withSmtpRelay = relay;
    options.specialUseMailboxes = true;
    options.imapCapability = capability;
    mail_ = std::make_unique<MailServerFixture>(options);
    for (const MailCredentials* user : {&bob_, &ann_, &carol_}) mail_->addUser(user->address, user->password);
    mail_->start();
    MailServerSettings settings = loopbackMailSettings(mail_->imapsPort());
    settings.smtpHost = QStringLiteral("127.0.0.1");
    settings.smtpPort = mail_->submissionsPort();
    service_ = std::make_unique<ImapMailService>(settings);
  }
  void TearDown() override {
    state_.reset();
    if (service_) runTask(service_->disconnect());
  }
  ComposeRequest request() {
    ComposeRequest request;
    request.mailService = service_.get();
    request.account = bob_;
    request.suggester = &suggester_;
    request.onSent = [this] { ++sent_; };
    request.onOutcome = [this](const QString& outcome) { outcomes_ << outcome; };
    return request;
  }
  ComposeMailPageState& open(ComposeRequest given) {
    state_ = std::make_unique<ComposeMailPageState>(std::move(given), host_);
    state_->start();
    return *state_;
  }
  // What the editor would report after typing.
  static void type(ComposeMailPageState& state, const QString& text, const QString& html = {}) {
    MailEditorSnapshot snapshot = plainTextEditorSnapshot(text);
    if (!html.isEmpty()) snapshot.html = html;
    state.editor().storeSnapshot(snapshot);
  }
  QByteArray doveadm(QStringList arguments) { return mail_->doveadm(arguments); }
  QByteArray headers(const MailCredentials& user, const QString& mailbox, const QString& subject) {
    return doveadm({QStringLiteral("fetch"), QStringLiteral("-u"), user.address, QStringLiteral("hdr"),
                    QStringLiteral("mailbox"), mailbox, QStringLiteral("header"), QStringLiteral("subject"), subject})
        .trimmed();
  }
  QByteArray waitForInbox(const MailCredentials& user, const QString& subject) {
    QDeadlineTimer deadline(10'000);
    for (;;) {
      const QByteArray found = headers(user, QStringLiteral("INBOX"), subject);
      if (!found.isEmpty() || deadline.hasExpired()) return found;
      QThread::msleep(50);
    }
  }
  int countIn(const QString& mailbox) {
    const QByteArray found = doveadm({QStringLiteral("search"), QStringLiteral("-u"), bob_.address,
                                      QStringLiteral("mailbox"), mailbox, QStringLiteral("all")})
                                 .trimmed();
    return found.isEmpty() ? 0 : int(found.split('\n').size());
  }
  MailMessageDetail readDraft(qint64 uid, qint64 validity) {
    MailMessageReader reader(*service_);
    return runTask(reader.fetchMessageDetail(bob_, validity, MailFolder::drafts, uid, false));
  }

  const MailCredentials bob_ = mailCredentialsFor(u"bob", QStringLiteral("pw-bob"));
  const MailCredentials ann_ = mailCredentialsFor(u"ann", QStringLiteral("pw-ann"));
  const MailCredentials carol_ = mailCredentialsFor(u"carol", QStringLiteral("pw-carol"));
  std::unique_ptr<MailServerFixture> mail_;
  std::unique_ptr<ImapMailService> service_;
  testing::ScriptedSuggester suggester_;
  RecordingComposeHost host_;
  std::unique_ptr<ComposeMailPageState> state_;
  int sent_ = 0;
  QStringList outcomes_;
};

TEST_F(ComposeOnDovecot, NewMailReplyAndForwardArriveWithTheirHeadersAndLandInSent) {
  start(true);
  ComposeMailPageState& fresh = open(request());
  fresh.toText().setText(QStringLiteral("Ann <%1>").arg(ann_.address));
  fresh.bccText().setText(carol_.address);
  fresh.subjectText().setText(QStringLiteral("新邮件 1"));
  type(fresh, QStringLiteral("各位好"));
  fresh.addAttachments({{QStringLiteral("a.txt"), QByteArray("abc")}});
  ASSERT_TRUE(fresh.hasValidRecipients());
  runTask(fresh.sendComposedMail());
  EXPECT_EQ(sent_, 1);
  EXPECT_EQ(host_.closed, 1);
  EXPECT_TRUE(host_.toasts.contains(u"邮件已发送"));
  EXPECT_FALSE(waitForInbox(ann_, QStringLiteral("新邮件 1")).isEmpty());
  EXPECT_FALSE(waitForInbox(carol_, QStringLiteral("新邮件 1")).isEmpty()) << "Bcc reaches its recipient";
  EXPECT_FALSE(headers(bob_, QStringLiteral("Sent Messages"), QStringLiteral("新邮件 1")).isEmpty());

  MailMessageDetail answered;
  answered.sender = QStringLiteral("Ann <%1>").arg(ann_.address);
  answered.recipients = bob_.address + QStringLiteral(", ") + carol_.address;
  answered.subject = QStringLiteral("原邮件");
  answered.body = QStringLiteral("原文");
  answered.messageId = QStringLiteral("<orig-1@zota.test>");
  ComposeRequest replyAll = request();
  replyAll.replyTo = answered;
  replyAll.replyAll = true;
  ComposeMailPageState& reply = open(replyAll);
  EXPECT_EQ(reply.toText().text(), ann_.address);
  EXPECT_EQ(reply.ccText().text(), carol_.address);
  type(reply, QStringLiteral("收到"));
  runTask(reply.sendComposedMail());
  const QByteArray replyHeaders = waitForInbox(ann_, QStringLiteral("Re: 原邮件"));
  EXPECT_TRUE(replyHeaders.contains("<orig-1@zota.test>")) << replyHeaders.constData();
  EXPECT_FALSE(waitForInbox(carol_, QStringLiteral("Re: 原邮件")).isEmpty());

  ComposeRequest forward = request();
  forward.initialTo = ann_.address;
  forward.initialSubject = forwardSubjectOf(answered.subject);
  forward.initialText = QStringLiteral("转发的邮件");
  runTask(open(forward).sendComposedMail());
  const QByteArray forwarded = waitForInbox(ann_, QStringLiteral("Fwd: 原邮件"));
  EXPECT_FALSE(forwarded.isEmpty());
  EXPECT_FALSE(forwarded.contains("orig-1")) << "a forward has no In-Reply-To";
  EXPECT_EQ(sent_, 3);
}

TEST_F(ComposeOnDovecot, AResumedDraftKeepsBccAttachmentsAndImagesAndReplacesItsCopy) {
  start(true);
  ComposeMailPageState& first = open(request());
  first.toText().setText(ann_.address);
  first.bccText().setText(carol_.address);
  first.subjectText().setText(QStringLiteral("草稿 1"));
  const QString image = QStringLiteral("<p>图</p><p><img src=\"data:image/png;base64,iVBORw0KGgo=\"></p>");
  type(first, QStringLiteral("图"), image);
  first.addAttachments({{QStringLiteral("plan.pdf"), QByteArray(4096, 'p')}});
  runTask(first.saveComposeDraft(false));
  EXPECT_EQ(outcomes_, QStringList{QStringLiteral("draft_saved")});
  EXPECT_FALSE(first.hasChanges()) << "the stored draft is the new baseline";
  ASSERT_TRUE(first.draftUid());
  const qint64 uid = *first.draftUid();
  const qint64 validity = *first.draftUidValidity();

  ComposeRequest resume = request();
  resume.draft = readDraft(uid, validity);
  resume.autosaveDrafts = true;
  ComposeMailPageState& again = open(resume);
  EXPECT_EQ(again.bccText().text(), carol_.address);
  ASSERT_TRUE(waitUntil([&] { return again.attachments().size() == 1; }, 10s));
  EXPECT_EQ(again.attachments().first().bytes, QByteArray(4096, 'p'));
  EXPECT_FALSE(again.keepsPreviousDraft());
  EXPECT_FALSE(again.hasChanges()) << "what was loaded is the baseline";
  EXPECT_TRUE(again.isPeriodicSaveActive());

  again.subjectText().setText(QStringLiteral("草稿 1 改"));
  runTask(again.saveComposeDraft(false));
  ASSERT_TRUE(again.draftUid());
  EXPECT_NE(*again.draftUid(), uid);
  EXPECT_EQ(countIn(QStringLiteral("Drafts")), 1) << "the old copy is gone";
  const MailMessageDetail stored = readDraft(*again.draftUid(), *again.draftUidValidity());
  EXPECT_EQ(stored.subject, u"草稿 1 改");
  EXPECT_EQ(stored.bcc.value_or(QString()), carol_.address);
  EXPECT_EQ(stored.attachments.size(), 1);
  EXPECT_TRUE(again.snapshot().html.contains(u"data:image/png")) << again.snapshot().html.toStdString();

  runTask(again.sendComposedMail());
  EXPECT_FALSE(waitForInbox(ann_, QStringLiteral("草稿 1 改")).isEmpty());
  EXPECT_EQ(countIn(QStringLiteral("Drafts")), 0) << "the sent draft leaves the drafts folder";
}

TEST_F(ComposeOnDovecot, ADraftWithAnAttachmentTooLargeToCarryKeepsItsOldCopy) {
  start(true);
  ComposeMailPageState& first = open(request());
  first.toText().setText(ann_.address);
  first.subjectText().setText(QStringLiteral("大附件"));
  first.addAttachments({{QStringLiteral("big.bin"), QByteArray(12 * 1024 * 1024, 'b')}});
  runTask(first.saveComposeDraft(false));
  ASSERT_TRUE(first.draftUid());
  const qint64 uid = *first.draftUid();
  const qint64 validity = *first.draftUidValidity();
  ComposeRequest resume = request();
  resume.draft = readDraft(uid, validity);
  ComposeMailPageState& again = open(resume);
  ASSERT_TRUE(waitUntil([&] { return again.keepsPreviousDraft(); }, 10s));
  EXPECT_TRUE(again.attachments().isEmpty());
  EXPECT_TRUE(host_.toasts.last().contains(u"个无法读取")) << host_.toasts.last().toStdString();

  runTask(again.saveComposeDraft(false));
  EXPECT_TRUE(host_.toasts.contains(u"新草稿已保存，旧草稿暂时保留在草稿箱。"));
  EXPECT_EQ(countIn(QStringLiteral("Drafts")), 2);
  runTask(again.sendComposedMail());
  EXPECT_EQ(countIn(QStringLiteral("Drafts")), 1) << "the page's own copy goes, the one with the attachment stays";

  ComposeRequest untouchedResume = request();
  untouchedResume.draft = readDraft(uid, validity);
  untouchedResume.draft->recipients = ann_.address;
  ComposeMailPageState& sendAtOnce = open(untouchedResume);
  ASSERT_TRUE(waitUntil([&] { return sendAtOnce.keepsPreviousDraft(); }, 10s));
  runTask(sendAtOnce.sendComposedMail());
  EXPECT_EQ(countIn(QStringLiteral("Drafts")), 1) << "a send does not remove a copy it could not carry";
}

TEST_F(ComposeOnDovecot, WithoutUidplusTheOldCopyStays) {
  start(false, QStringLiteral("IMAP4rev1 LITERAL+ SASL-IR LOGIN-REFERRALS ID ENABLE IDLE SORT MOVE CONDSTORE"));
  ComposeMailPageState& state = open(request());
  state.toText().setText(ann_.address);
  state.subjectText().setText(QStringLiteral("无 UIDPLUS"));
  runTask(state.saveComposeDraft(false));
  state.subjectText().setText(QStringLiteral("无 UIDPLUS 2"));
  runTask(state.saveComposeDraft(false));
  EXPECT_TRUE(host_.toasts.contains(u"新草稿已保存，旧草稿暂时保留在草稿箱。")) << host_.toasts.join(u'|').toStdString();
}

TEST_F(ComposeOnDovecot, AChangedValidityFailsTheSaveAndKeepsThePage) {
  start(false);
  ComposeMailPageState& state = open(request());
  state.toText().setText(ann_.address);
  state.subjectText().setText(QStringLiteral("validity"));
  runTask(state.saveComposeDraft(false));
  const std::optional<qint64> key = state.draftUid();
  runTask(service_->disconnect());
  doveadm({QStringLiteral("mailbox"), QStringLiteral("update"), QStringLiteral("-u"), bob_.address,
           QStringLiteral("--uid-validity"), QStringLiteral("777"), QStringLiteral("Drafts")});
  state.subjectText().setText(QStringLiteral("validity 2"));
  runTask(state.saveDraftManually());
  EXPECT_EQ(host_.toasts.last(), u"草稿保存失败：草稿箱已更新，请刷新后重试。");
  EXPECT_EQ(state.draftUid(), key) << "a failed save keeps the draft key";
  EXPECT_TRUE(state.hasChanges());
  EXPECT_FALSE(state.isSavingDraft());
}

TEST_F(ComposeOnDovecot, ARefusedSendKeepsTheTextAndReportsFailed) {
  start(true);
  ComposeMailPageState& state = open(request());
  state.toText().setText(QStringLiteral("nobody@elsewhere.example"));
  state.subjectText().setText(QStringLiteral("refused"));
  type(state, QStringLiteral("kept"));
  runTask(state.sendComposedMail());
  EXPECT_EQ(outcomes_, QStringList{QStringLiteral("failed")});
  EXPECT_EQ(sent_, 0);
  EXPECT_EQ(host_.closed, 0);
  EXPECT_FALSE(state.isSending());
  EXPECT_EQ(state.plainText(), u"kept");
  EXPECT_TRUE(host_.toasts.last().startsWith(u"发送失败：")) << host_.toasts.last().toStdString();
  EXPECT_FALSE(state.isPeriodicSaveActive());
}

TEST_F(ComposeOnDovecot, OutcomesReachTheCallerWhenThePageGoesDuringASaveOrASend) {
  start(true);
  ComposeMailPageState* state = &open(request());
  state->toText().setText(ann_.address);
  state->subjectText().setText(QStringLiteral("gone during save"));
  state->saveComposeDraft(false);
  ASSERT_TRUE(waitUntil([&] { return state->isSavingDraft(); }, 5s));
  state_.reset();
  ASSERT_TRUE(waitUntil([&] { return outcomes_.contains(u"draft_saved"); }, 10s));

  state = &open(request());
  state->toText().setText(ann_.address);
  state->subjectText().setText(QStringLiteral("gone during send"));
  state->sendComposedMail();
  ASSERT_TRUE(waitUntil([&] { return state->isSending(); }, 5s));
  state_.reset();
  ASSERT_TRUE(waitUntil([&] { return sent_ == 1; }, 10s)) << "a sent mail is never read as cancelled";
  EXPECT_FALSE(waitForInbox(ann_, QStringLiteral("gone during send")).isEmpty());
}

TEST_F(ComposeOnDovecot, LeavingAsksOnlyAfterChangesAndSavesOnRequest) {
  start(false);
  ComposeMailPageState& untouched = open(request());
  runTask(untouched.confirmComposeExit());
  EXPECT_EQ(host_.exitQuestions, 0);
  EXPECT_EQ(host_.closed, 1);

  ComposeRequest periodic = request();
  periodic.autosaveDrafts = true;
  ComposeMailPageState& typed = open(periodic);
  typed.subjectText().setText(QStringLiteral("x"));
  host_.exitChoice = ComposeExitChoice::keepEditing;
  runTask(typed.confirmComposeExit());
  EXPECT_EQ(host_.exitQuestions, 1);
  EXPECT_EQ(host_.closed, 1) << "继续编辑 keeps the page";
  EXPECT_FALSE(typed.isPeriodicSaveActive()) << "and ends the periodic saves";
  EXPECT_FALSE(typed.isExiting());

  typed.addAttachments({{QStringLiteral("a.txt"), QByteArray("a")}});
  typed.removeAttachment(0);
  host_.exitChoice = ComposeExitChoice::save;
  runTask(typed.confirmComposeExit());
  EXPECT_TRUE(host_.toasts.contains(u"草稿已保存"));
  EXPECT_EQ(host_.closed, 2);
  EXPECT_EQ(countIn(QStringLiteral("Drafts")), 1);
}

TEST_F(ComposeOnDovecot, EditsMadeWhileASaveRunsStayChanges) {
  start(false);
  ComposeRequest periodic = request();
  periodic.autosaveDrafts = true;
  ComposeMailPageState& state = open(periodic);
  state.toText().setText(ann_.address);
  state.subjectText().setText(QStringLiteral("before"));
  QCoro::Task<void> saving = state.saveComposeDraft(false);
  ASSERT_TRUE(waitUntil([&] { return state.isSavingDraft(); }, 5s));
  state.subjectText().setText(QStringLiteral("typed meanwhile"));
  runTask(std::move(saving));
  EXPECT_EQ(state.baseline().fields.subject, u"before") << "the baseline is what was stored";
  EXPECT_TRUE(state.hasChanges());
  runTask(state.periodicDraftSave());
  EXPECT_FALSE(state.hasChanges()) << "the periodic save stores what changed";
  EXPECT_EQ(countIn(QStringLiteral("Drafts")), 1) << "each store replaced the one before";
  EXPECT_EQ(outcomes_, (QStringList{QStringLiteral("draft_saved"), QStringLiteral("draft_saved")}));
  runTask(state.periodicDraftSave());
  EXPECT_EQ(outcomes_.size(), 2) << "nothing changed: no store";
}


TEST_F(ComposeOnDovecot, ASendDuringAManualSaveWaitsForItAndLeavesNoDraft) {
  start(true);
  ComposeMailPageState& state = open(request());
  state.toText().setText(ann_.address);
  state.subjectText().setText(QStringLiteral("sent while saving"));
  type(state, QStringLiteral("first words"));
  runTask(state.saveDraftManually());
  ASSERT_EQ(countIn(QStringLiteral("Drafts")), 1);
  // Typed more, "保存" again, and "发送" while that save runs: the save replaces the copy the send knew.
  type(state, QStringLiteral("first words and more"));
  QCoro::Task<void> saving = state.saveDraftManually();
  ASSERT_TRUE(waitUntil([&] { return state.isSavingDraft(); }, 5s));
  runTask(state.sendComposedMail());
  runTask(std::move(saving));
  EXPECT_EQ(sent_, 1);
  EXPECT_FALSE(waitForInbox(ann_, QStringLiteral("sent while saving")).isEmpty());
  EXPECT_EQ(countIn(QStringLiteral("Drafts")), 0) << "the copy the running save stored went with the send";
}

TEST_F(ComposeOnDovecot, AnotherAccountTakingTheMailboxStoresTheChangedPage) {
  start(false);
  const MailServerSettings settings = loopbackMailSettings(mail_->imapsPort());
  MailAccessController access([settings](MailCredentials credentials) { return verifyMailCredentials(credentials, settings); });
  const auto keep = [](MailPasswordState) -> QCoro::Task<void> { co_return; };
  access.startMailAccount(QStringLiteral("bob"), keep, bob_.password, {});
  runTask(access.ensureMailAccess(true));
  ASSERT_EQ(access.currentCredentials(), bob_);
  ComposeRequest given = request();
  given.access = &access;
  ComposeMailPageState& state = open(given);
  state.subjectText().setText(QStringLiteral("typed before ann came"));
  // The same account with a new password: nothing is stored.
  access.startMailAccount(QStringLiteral("bob"), keep, bob_.password, {});
  runTask(access.ensureMailAccess(true));
  EXPECT_EQ(countIn(QStringLiteral("Drafts")), 0);
  access.startMailAccount(QStringLiteral("ann"), keep, ann_.password, {});
  runTask(access.ensureMailAccess(true));
  ASSERT_TRUE(waitUntil([&] { return outcomes_.contains(u"draft_saved"); }, 10s));
  EXPECT_EQ(countIn(QStringLiteral("Drafts")), 1) << "in bob's drafts, with bob's account";
  EXPECT_EQ(headers(bob_, QStringLiteral("Drafts"), QStringLiteral("typed before ann came")).isEmpty(), false);
}

}  // namespace
}  // namespace zota
