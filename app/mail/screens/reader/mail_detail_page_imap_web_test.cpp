// The reader page's state against a real Dovecot: a message read through the engine (cached, then the
// server's), marked seen once, its attachments downloaded once into the private folder and handed to
// the preview, deleted and restored.
#include "app/mail/screens/reader/mail_detail_page_state.h"

#include "app/lernio/course_pack/course_archive_builder.h"
#include "app/mail/engine/imap_test_jobs.h"
#include "app/mail/engine/mail_cache_store.h"
#include "app/mail/engine/mail_service_factory.h"
#include "app/mail/reading/mail_message_reader.h"
#include "app/mail/screens/reader/mail_attachment_files.h"
#include "testing/mail_screens_dovecot.h"
#include "testing/mail_server_fixture.h"
#include "testing/wait_until.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::MailServerFixture;
using testing::runTask;
using testing::waitUntil;

class ReaderRecordingHost : public MailDetailPageHost {
 public:
  void showToast(const QString& text) override { toasts << text; }
  QCoro::Task<bool> ask(ConfirmQuestion question) override {
    questions << question.title + u'|' + question.body;
    co_return answer;
  }
  bool isCurrentRoute() const override { return current; }
  void popPage() override { ++pops; }
  QCoro::Task<void> openFilePreview(QString path, QString name, QString mimeType) override {
    QFile file(path);
    previews << name + u'|' + mimeType + u'|' +
                    QString::fromUtf8(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("missing"));
    if (previewFailure) throw *previewFailure;
    co_return;
  }
  void afterFrame(std::function<void()> callback) override { frames.push_back(std::move(callback)); }
  std::function<QCoro::Task<void>(AssistantMailReference)> assistantLauncher() const override { return launcher; }

  void runFrames() {
    auto pending = std::move(frames);
    frames.clear();
    for (auto& callback : pending) callback();
  }

  QStringList toasts;
  QStringList questions;
  QStringList previews;
  bool answer = true;
  bool current = true;
  int pops = 0;
  std::optional<FilePresentationError> previewFailure;
  std::vector<std::function<void()>> frames;
  std::function<QCoro::Task<void>(AssistantMailReference)> launcher;
};

// The attachment folder inside a scratch folder, by the same rule as the device's.
class ScratchAttachmentFiles : public MailAttachmentFiles {
 public:
  explicit ScratchAttachmentFiles(QString root) : root_(std::move(root)) {}
  QString attachmentFolder() override { return archiveWorkFolder(root_); }

 private:
  QString root_;
};

QByteArray messageWithAttachments(const QByteArray& id) {
  return "From: Teacher <teacher@zota.edu.cn>\r\nTo: bob@zota.edu.cn\r\nSubject: " + id +
         "\r\nMessage-ID: <" + id + "@zota.edu.cn>\r\nDate: Tue, 15 Dec 2026 10:00:00 +0800\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
         "--b1\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nSee the plan.\r\n"
         "--b1\r\nContent-Type: application/pdf; name=\"plan.pdf\"\r\n"
         "Content-Disposition: attachment; filename=\"plan.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
         QByteArray("first-pdf").toBase64() +
         "\r\n--b1\r\nContent-Type: text/plain; name=\"same.txt\"\r\n"
         "Content-Disposition: attachment; filename=\"same.txt\"\r\n\r\nsecond\r\n"
         "--b1\r\nContent-Type: text/plain; name=\"same.txt\"\r\n"
         "Content-Disposition: attachment; filename=\"same.txt\"\r\n\r\nthird\r\n"
         "--b1--\r\n";
}

class MailDetailOnDovecot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MailServerFixture::isAvailable()) GTEST_SKIP() << "Dovecot needs root";
    testing::MailScreensDovecot dovecot;
    dovecot.start(bob_, folder_.path() + QStringLiteral("/cache"));
    mail_ = std::move(dovecot.mail);
    cache_ = std::move(dovecot.cache);
    factory_ = std::move(dovecot.factory);
    service_ = std::move(dovecot.service);
    reader_ = std::make_unique<MailMessageReader>(*service_);
  }
  void TearDown() override {
    state_.reset();
    if (service_) runTask(service_->disconnect());
  }

  MailMessageSummary saved(const QString& mailbox, const QByteArray& id, const QByteArray& bytes) {
    mail_->saveMessage(bob_.address, mailbox, bytes);
    MailMessageSummary summary;
    summary.uid = *mail_->uidOfMessageId(bob_.address, mailbox, QStringLiteral("<%1@zota.edu.cn>").arg(QString::fromUtf8(id)));
    summary.folder = mailbox == QStringLiteral("INBOX") ? MailFolder::inbox : MailFolder::trash;
    summary.uidValidity = mail_->uidValidity(bob_.address, mailbox);
    summary.subject = QString::fromUtf8(id);
    return summary;
  }
  QByteArray flagsOf(const QString& mailbox, qint64 uid) {
    return mail_->doveadm({QStringLiteral("fetch"), QStringLiteral("-u"), bob_.address, QStringLiteral("flags"),
                           QStringLiteral("mailbox"), mailbox, QStringLiteral("uid"), QString::number(uid)});
  }
  qint64 countIn(const QString& mailbox) {
    const QByteArray status = mail_->doveadm({QStringLiteral("mailbox"), QStringLiteral("status"), QStringLiteral("-u"),
                                              bob_.address, QStringLiteral("messages"), mailbox});
    return status.trimmed().split('=').last().toLongLong();
  }

  // `answered` is the message the loader fetches (the summary's own unless given).
  MailDetailPageState& makeState(const MailMessageSummary& summary, QString partId = {}, QString name = {},
                                 std::optional<MailMessageSummary> answered = std::nullopt) {
    MailDetailPageInputs inputs;
    inputs.summary = summary;
    MailMessageReader* reader = reader_.get();
    const MailCredentials account = bob_;
    const MailMessageSummary fetched = answered.value_or(summary);
    inputs.loadDetail = [reader, account, fetched]() -> QCoro::Task<MailMessageDetail> {
      return reader->fetchMessageDetail(account, fetched.uidValidity, fetched.folder, fetched.uid);
    };
    inputs.dateFormat = mailDateFormat(AppText::chinese(), true);
    inputs.mailService = service_.get();
    inputs.account = bob_;
    inputs.attachmentFiles = &files_;
    inputs.openAttachmentPartId = std::move(partId);
    inputs.openAttachmentName = std::move(name);
    inputs.onAttachmentOpened = [this](QString part) { opened_ << part; };
    inputs.onMessageChanged = [this] { ++changes_; };
    inputs.onReply = [this](MailMessageDetail detail) { replies_ << detail.subject; };
    inputs.openCompose = [this](MailComposeOpening opening) { openings_ << opening; };
    inputs.host = &host_;
    state_ = std::make_unique<MailDetailPageState>(std::move(inputs));
    return *state_;
  }
  MailDetailPageState& startAndLoad(const MailMessageSummary& summary, QString partId = {}, QString name = {}) {
    MailDetailPageState& state = makeState(summary, std::move(partId), std::move(name));
    state.start();
    EXPECT_TRUE(waitUntil([&] { return !state.loading() && (state.detail() || state.loadError()); }));
    return state;
  }
  const MailAttachmentInfo& attachmentNamed(const MailDetailPageState& state, const QString& name, int skip = 0) {
    for (const MailAttachmentInfo& attachment : state.detail()->attachments) {
      if (attachment.name == name && skip-- == 0) return attachment;
    }
    throw StateError(QStringLiteral("no attachment ") + name);
  }

  const MailCredentials bob_ = mailCredentialsFor(u"bob", QStringLiteral("pw-bob"));
  std::unique_ptr<MailServerFixture> mail_;
  QTemporaryDir folder_;
  std::unique_ptr<MailCacheStore> cache_;
  std::unique_ptr<MailServiceFactory> factory_;
  std::unique_ptr<ImapMailService> service_;
  std::unique_ptr<MailMessageReader> reader_;
  ScratchAttachmentFiles files_{folder_.path()};
  ReaderRecordingHost host_;
  QStringList opened_;
  QStringList replies_;
  QList<MailComposeOpening> openings_;
  int changes_ = 0;
  std::unique_ptr<MailDetailPageState> state_;
};

TEST_F(MailDetailOnDovecot, ARequestedAttachmentDownloadsOnceMarksSeenAndOpensThePreview) {
  const MailMessageSummary summary = saved(QStringLiteral("INBOX"), "plan", messageWithAttachments("plan"));
  ASSERT_FALSE(flagsOf(QStringLiteral("INBOX"), summary.uid).contains("\\Seen"));
  MailDetailPageState& state = startAndLoad(summary, QStringLiteral(" 2 "), QStringLiteral("plan.pdf"));
  ASSERT_TRUE(state.detail());
  EXPECT_EQ(state.detail()->attachments.size(), 3);
  EXPECT_TRUE(flagsOf(QStringLiteral("INBOX"), summary.uid).contains("\\Seen"));

  host_.runFrames();
  ASSERT_TRUE(waitUntil([&] { return !host_.previews.isEmpty() && state.downloadingPartIds().isEmpty(); }));
  EXPECT_EQ(host_.previews, QStringList{QStringLiteral("plan.pdf|application/pdf|first-pdf")});
  EXPECT_EQ(opened_, QStringList{QStringLiteral("2")});
  EXPECT_TRUE(state.autoOpenHandled());
  host_.runFrames();  // the request is acted on once
  EXPECT_EQ(host_.previews.size(), 1);

  // The file on disk is the download: a second open reads it without the server.
  const QString path = state.attachmentPath(attachmentNamed(state, QStringLiteral("plan.pdf")));
  EXPECT_TRUE(path.startsWith(folder_.path() + QStringLiteral("/zota-mail-attachments/")));
  EXPECT_EQ(QFileInfo(path).fileName().size(), 24 + 1 + 8);
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("kept on disk");
  }
  runTask(state.downloadAndOpenAttachment(attachmentNamed(state, QStringLiteral("plan.pdf"))));
  EXPECT_EQ(host_.previews.last(), QStringLiteral("plan.pdf|application/pdf|kept on disk"));

  // Two attachments of one name keep two files.
  runTask(state.downloadAndOpenAttachment(attachmentNamed(state, QStringLiteral("same.txt"), 0)));
  runTask(state.downloadAndOpenAttachment(attachmentNamed(state, QStringLiteral("same.txt"), 1)));
  EXPECT_EQ(host_.previews.mid(2), (QStringList{QStringLiteral("same.txt|text/plain|second"),
                                                 QStringLiteral("same.txt|text/plain|third")}));
  const QStringList left = QDir(folder_.path() + QStringLiteral("/zota-mail-attachments"))
                               .entryList(QDir::Files | QDir::Hidden);
  EXPECT_EQ(left.size(), 3) << left.join(u',').toStdString();  // no partial file left behind
  EXPECT_TRUE(host_.toasts.isEmpty()) << host_.toasts.join(u',').toStdString();
}

TEST_F(MailDetailOnDovecot, RequestsThatNameNoSingleAttachmentOpenNothing) {
  const MailMessageSummary summary = saved(QStringLiteral("INBOX"), "plan", messageWithAttachments("plan"));
  for (const auto& [partId, name] : {std::pair{"5", "same.txt"}, std::pair{"9", ""}, std::pair{"2", "other.pdf"}}) {
    host_.toasts.clear();
    startAndLoad(summary, QString::fromUtf8(partId), QString::fromUtf8(name));
    host_.runFrames();
    EXPECT_EQ(host_.toasts, QStringList{QStringLiteral("附件已变化，请重新打开邮件后再试。")}) << partId;
  }
  EXPECT_TRUE(host_.previews.isEmpty());
}

TEST_F(MailDetailOnDovecot, DownloadAndPreviewFailuresEndAsToastsWithNothingLeftBusy) {
  const MailMessageSummary summary = saved(QStringLiteral("INBOX"), "plan", messageWithAttachments("plan"));
  MailDetailPageState& state = startAndLoad(summary);
  const MailAttachmentInfo plan = attachmentNamed(state, QStringLiteral("plan.pdf"));

  // The preview cannot show the file: it stays downloaded and the code picks the text.
  const std::pair<const char*, const char*> presentation[] = {
      {"no_app", "附件已下载，设备没有可打开此类型文件的应用。"},
      {"presentation_in_progress", "附件已下载，请先关闭当前文件或分享菜单后重试。"},
      {"other", "附件已下载，暂时无法打开。请回到邮件页面后重试。"},
  };
  for (const auto& [code, text] : presentation) {
    host_.previewFailure = FilePresentationError(QString::fromUtf8(code), QStringLiteral("x"));
    runTask(state.downloadAndOpenAttachment(plan));
    EXPECT_EQ(host_.toasts.last(), QString::fromUtf8(text));
    EXPECT_TRUE(state.downloadingPartIds().isEmpty());
  }
  host_.previewFailure.reset();

  // The message gone from the server: the download fails and leaves no file at the final path.
  mail_->doveadm({QStringLiteral("expunge"), QStringLiteral("-u"), bob_.address, QStringLiteral("mailbox"),
                  QStringLiteral("INBOX"), QStringLiteral("all")});
  const MailAttachmentInfo same = attachmentNamed(state, QStringLiteral("same.txt"));
  runTask(state.downloadAndOpenAttachment(same));
  EXPECT_EQ(host_.toasts.last(), QStringLiteral("附件下载失败，请稍后重试。"));
  EXPECT_FALSE(QFileInfo::exists(state.attachmentPath(same)));
  EXPECT_TRUE(state.downloadingPartIds().isEmpty());

  // A page no longer on top downloads nothing.
  host_.current = false;
  const qsizetype previews = host_.previews.size();
  runTask(state.downloadAndOpenAttachment(attachmentNamed(state, QStringLiteral("same.txt"), 1)));
  EXPECT_EQ(host_.previews.size(), previews);
  EXPECT_TRUE(state.downloadingPartIds().isEmpty());
}

TEST_F(MailDetailOnDovecot, ADetailOfAnotherMessageIsNotShown) {
  const MailMessageSummary first = saved(QStringLiteral("INBOX"), "first", messageWithAttachments("first"));
  const MailMessageSummary second = saved(QStringLiteral("INBOX"), "second", messageWithAttachments("second"));
  MailDetailPageState& state = makeState(first, {}, {}, second);
  state.start();
  ASSERT_TRUE(waitUntil([&] { return !state.loading(); }));
  EXPECT_FALSE(state.detail());
  EXPECT_EQ(state.loadError(), QStringLiteral("邮件引用已失效，请返回邮箱刷新后重试。"));
}

TEST_F(MailDetailOnDovecot, DeleteAndRestoreAskPopThePageAndMoveTheMessage) {
  const MailMessageSummary summary = saved(QStringLiteral("INBOX"), "old", messageWithAttachments("old"));
  MailDetailPageState& state = startAndLoad(summary);
  ASSERT_FALSE(state.inTrash());

  host_.answer = false;
  runTask(state.confirmDeleteOrRestore());
  EXPECT_EQ(host_.questions, QStringList{QStringLiteral("删除邮件|删除“old”？")});
  EXPECT_EQ(countIn(QStringLiteral("INBOX")), 1);

  host_.answer = true;
  runTask(state.confirmDeleteOrRestore());
  EXPECT_EQ(countIn(QStringLiteral("INBOX")), 0);
  EXPECT_EQ(countIn(QStringLiteral("Deleted Messages")), 1);
  EXPECT_EQ(host_.pops, 1);
  EXPECT_EQ(changes_, 1);
  EXPECT_FALSE(state.busy());

  const MailMessageSummary trashed = [&] {
    MailMessageSummary row;
    row.uid = *mail_->uidOfMessageId(bob_.address, QStringLiteral("Deleted Messages"), QStringLiteral("<old@zota.edu.cn>"));
    row.folder = MailFolder::trash;
    row.uidValidity = mail_->uidValidity(bob_.address, QStringLiteral("Deleted Messages"));
    return row;
  }();
  MailDetailPageState& inTrash = startAndLoad(trashed);
  ASSERT_TRUE(inTrash.inTrash());
  runTask(inTrash.confirmDeleteOrRestore());
  EXPECT_EQ(host_.questions.last(), QStringLiteral("恢复邮件|恢复“old”？"));
  EXPECT_EQ(countIn(QStringLiteral("INBOX")), 1);
  EXPECT_EQ(countIn(QStringLiteral("Deleted Messages")), 0);
  EXPECT_EQ(host_.pops, 2);

  // The trash changed its uid validity meanwhile: the failure is a toast, nothing pops and busy is clear.
  const QString trash = QStringLiteral("Deleted Messages");
  mail_->doveadm({QStringLiteral("mailbox"), QStringLiteral("update"), QStringLiteral("-u"), bob_.address,
                  QStringLiteral("--uid-validity"), QString::number(*trashed.uidValidity + 5), trash});
  runTask(inTrash.confirmDeleteOrRestore());
  EXPECT_EQ(host_.pops, 2);
  EXPECT_TRUE(host_.toasts.last().startsWith(QStringLiteral("恢复失败："))) << host_.toasts.join(u',').toStdString();
  EXPECT_FALSE(inTrash.busy());
}

TEST_F(MailDetailOnDovecot, ReplyForwardAndTheAssistantWorkOnTheShownMessage) {
  const MailMessageSummary summary = saved(QStringLiteral("INBOX"), "Fwd: plan", messageWithAttachments("Fwd: plan"));
  MailDetailPageState& state = startAndLoad(summary);
  ASSERT_TRUE(state.detail());
  state.replyToMessage();
  EXPECT_EQ(replies_, QStringList{QStringLiteral("Fwd: plan")});
  state.forwardMessage();
  ASSERT_EQ(openings_.size(), 1);
  EXPECT_EQ(openings_[0].initialSubject, QStringLiteral("Fwd: plan"));
  EXPECT_EQ(openings_[0].forwardDateText, QStringLiteral("2026年12月15日 10:00"));
  EXPECT_EQ(openings_[0].forwardSource->uid, summary.uid);

  runTask(state.askAssistantAboutMail());
  EXPECT_EQ(host_.toasts.last(), QStringLiteral("Kiwo当前不可用。"));
  QList<AssistantMailReference> asked;
  host_.launcher = [&asked](AssistantMailReference reference) -> QCoro::Task<void> {
    asked << reference;
    co_return;
  };
  runTask(state.askAssistantAboutMail());
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0].folder, QStringLiteral("inbox"));
  EXPECT_EQ(asked[0].uid, summary.uid);
  EXPECT_EQ(asked[0].mailboxUidValidity, *summary.uidValidity);
  EXPECT_EQ(asked[0].sender, QStringLiteral("Teacher <teacher@zota.edu.cn>"));
  EXPECT_TRUE(asked[0].recipients.isEmpty());
  EXPECT_TRUE(asked[0].body.isEmpty());
}

}  // namespace
}  // namespace zota
