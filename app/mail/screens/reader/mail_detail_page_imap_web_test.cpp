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
#include "testing/tcp_fault_proxy.h"
#include "testing/wait_until.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::MailServerFixture;
using testing::runTask;
using testing::waitUntil;

// The page's host without any widgets. Calls land in lists that a test compares as plain strings,
// while `answer`, `current`, `previewFailure` and `launcher` are set by the test to steer what the
// state sees next. The object must outlive the states that were given its address.
class ReaderRecordingHost : public MailDetailPageHost {
 public:
  void showToast(const QString& text) override { toasts << text; }
  // Records "title|body" before answering, so a refused question is listed as well. There is no
  // suspension point: the reply is ready as soon as the task has been started.
  QCoro::Task<bool> ask(ConfirmQuestion question) override {
    questions << question.title + u'|' + question.body;
    co_return answer;
  }
  bool isCurrentRoute() const override { return current; }
  void popPage() override { ++pops; }
  // Reads the file at the moment of the preview, so an entry proves what lay on disk then, not
  // what was downloaded earlier. An entry is "name|mimeType|content"; a path that cannot be opened
  // gives "missing" as its content instead of stopping the test.
  QCoro::Task<void> openFilePreview(QString path, QString name, QString mimeType) override {
    QFile file(path);
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("missing");
    // Large files are told by their size and digest.
    const QByteArray shown = bytes.size() > 4096
                                 ? QByteArray::number(bytes.size()) + ' ' +
                                       QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(16)
                                 : bytes;
    previews << name + u'|' + mimeType + u'|' + QString::fromUtf8(shown);
    // Thrown after the entry is added, so a preview that fails still counts in `previews`.
    if (previewFailure) throw *previewFailure;
    co_return;
  }
  // Nothing runs by itself here: the callback waits until the test calls `runFrames`, which lets a
  // test look at the state between the load and the next frame.
  void afterFrame(std::function<void()> callback) override { frames.push_back(std::move(callback)); }
  std::function<QCoro::Task<void>(AssistantMailReference)> assistantLauncher() const override { return launcher; }

  void runFrames() {
    // The list is taken out before the callbacks run. A callback that asks for another frame then
    // appends to the fresh list, which neither disturbs this loop nor runs before the next call.
    auto pending = std::move(frames);
    // A moved-from vector is only promised to be valid, not empty, hence the explicit clear.
    frames.clear();
    for (auto& callback : pending) callback();
  }

  QStringList toasts;
  QStringList questions;
  QStringList previews;
  bool answer = true;
  bool current = true;
  int pops = 0;
  // Stays set across previews: each one throws a copy until the test resets it.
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

// Builds a message whose parts are numbered in order: 1 the text, 2 plan.pdf, 3 and 4 two
// attachments both called same.txt with different contents. Tests rely on these numbers and on the
// repeated name. `id` serves both as the subject and as the left side of the Message-ID, by which
// `saved` finds the message again.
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

// One part of a multipart/mixed message: its headers after the boundary line and its encoded body.
struct MimePart {
  // Must end with its own line break; `mixedMessage` adds only the blank line that follows the
  // headers.
  QByteArray headers;
  QByteArray body;
};

// Wraps base64 at 76 characters, the MIME line limit, and ends the lines with CRLF. For example
// 300 bytes encode to 400 characters: five lines of 76 and one of 20. Empty input gives no line at
// all.
QByteArray base64Lines(const QByteArray& bytes) {
  const QByteArray encoded = bytes.toBase64();
  QByteArray lines;
  for (qsizetype at = 0; at < encoded.size(); at += 76) lines += encoded.mid(at, 76) + "\r\n";
  return lines;
}

// `disposition` is what follows "attachment; ", so it may carry a plain filename or a folded
// series of filename sections. `mimeType` may likewise bring its own name parameter.
MimePart attachmentPart(const QByteArray& mimeType, const QByteArray& disposition, const QByteArray& bytes) {
  return {"Content-Type: " + mimeType + "\r\nContent-Disposition: attachment; " + disposition +
              "\r\nContent-Transfer-Encoding: base64\r\n",
          base64Lines(bytes)};
}

// `date` empty: the message has no Date header.
QByteArray mixedMessage(const QByteArray& id, const QByteArray& date, const QList<MimePart>& parts,
                        const QByteArray& type = "multipart/mixed") {
  QByteArray message = "From: Teacher <teacher@zota.edu.cn>\r\nTo: bob@zota.edu.cn\r\nSubject: " + id +
                       "\r\nMessage-ID: <" + id + "@zota.edu.cn>\r\n";
  if (!date.isEmpty()) message += "Date: " + date + "\r\n";
  message += "MIME-Version: 1.0\r\nContent-Type: " + type + "; boundary=\"b1\"\r\n\r\n";
  // The first CRLF after the headers forms the empty line that separates them from the body. The
  // one after the body belongs to the next boundary, so a part's content does not grow by it.
  for (const MimePart& part : parts) message += "--b1\r\n" + part.headers + "\r\n" + part.body + "\r\n";
  return message + "--b1--\r\n";
}

MimePart plainPart(const QByteArray& text) { return {"Content-Type: text/plain; charset=utf-8\r\n", text}; }

// Bytes that do not compress into a pattern: a digest chain.
QByteArray filler(qsizetype size, char seed) {
  QByteArray bytes;
  bytes.reserve(size);
  QByteArray block(1, seed);
  // A digest adds 32 bytes, so the loop may overshoot and the truncation below cuts the rest: a
  // size of 100 takes four digests, 128 bytes, and drops 28. The same seed gives the same bytes
  // again, and different seeds keep the images of one test apart.
  while (bytes.size() < size) {
    block = QCryptographicHash::hash(block, QCryptographicHash::Sha256);
    bytes += block;
  }
  bytes.truncate(size);
  return bytes;
}

// Runs the page state over the fixture's own server, cache, service and reader. A usual test
// stores a message with `saved`, opens it with `startAndLoad`, then checks three sides: what the
// host recorded, what the server holds, and which files are in the attachment folder.
class MailDetailOnDovecot : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp with the pointers below still null. TearDown runs even so, which
    // is why it tests `service_` first.
    if (!MailServerFixture::isAvailable()) GTEST_SKIP() << "Dovecot needs root";
    testing::MailScreensDovecot dovecot;
    dovecot.start(bob_, folder_.path() + QStringLiteral("/cache"));
    // Ownership moves from the local starter to the fixture, so the server and the service live on
    // after SetUp. The reader is made last because it keeps working on the service.
    mail_ = std::move(dovecot.mail);
    cache_ = std::move(dovecot.cache);
    factory_ = std::move(dovecot.factory);
    service_ = std::move(dovecot.service);
    reader_ = std::make_unique<MailMessageReader>(*service_);
  }
  void TearDown() override {
    // The state goes before the disconnect, since its inputs point at the service, and its loader
    // at the reader over it.
    state_.reset();
    if (service_) runTask(service_->disconnect());
  }

  // Stores the raw message and then asks the server for the uid and uid validity it was given, so
  // the summary refers to a real message. `id` must be the one in the message's Message-ID and
  // should be used once per mailbox; the lookup result is dereferenced without a check.
  MailMessageSummary saved(const QString& mailbox, const QByteArray& id, const QByteArray& bytes) {
    mail_->saveMessage(bob_.address, mailbox, bytes);
    MailMessageSummary summary;
    summary.uid = *mail_->uidOfMessageId(bob_.address, mailbox, QStringLiteral("<%1@zota.edu.cn>").arg(QString::fromUtf8(id)));
    // Two folders are known here: a mailbox name other than INBOX is taken as the trash.
    summary.folder = mailbox == QStringLiteral("INBOX") ? MailFolder::inbox : MailFolder::trash;
    summary.uidValidity = mail_->uidValidity(bob_.address, mailbox);
    summary.subject = QString::fromUtf8(id);
    return summary;
  }
  // Asks the server's own admin tool rather than the service under test, so the answer does not
  // depend on the cache. The raw output is returned; callers search it for a flag.
  QByteArray flagsOf(const QString& mailbox, qint64 uid) {
    return mail_->doveadm({QStringLiteral("fetch"), QStringLiteral("-u"), bob_.address, QStringLiteral("flags"),
                           QStringLiteral("mailbox"), mailbox, QStringLiteral("uid"), QString::number(uid)});
  }
  qint64 countIn(const QString& mailbox) {
    const QByteArray status = mail_->doveadm({QStringLiteral("mailbox"), QStringLiteral("status"), QStringLiteral("-u"),
                                              bob_.address, QStringLiteral("messages"), mailbox});
    // The tool prints a line like "INBOX messages=1"; the piece after the last "=" is the count,
    // here 1. Text that is no number would read as 0.
    return status.trimmed().split('=').last().toLongLong();
  }

  // `answered` is the message the loader fetches (the summary's own unless given).
  MailDetailPageState& makeState(const MailMessageSummary& summary, QString partId = {}, QString name = {},
                                 std::optional<MailMessageSummary> answered = std::nullopt) {
    // The previous state is destroyed by this assignment, so a reference from an earlier
    // `makeState` or `startAndLoad` must not be used afterwards.
    state_ = std::make_unique<MailDetailPageState>(
        inputsFor(summary, std::move(partId), std::move(name), std::move(answered)));
    return *state_;
  }
  // The inputs the mailbox gives, over the fixture's service (or `service` with its reader).
  MailDetailPageInputs inputsFor(const MailMessageSummary& summary, QString partId = {}, QString name = {},
                                 std::optional<MailMessageSummary> answered = std::nullopt,
                                 ImapMailService* service = nullptr, MailMessageReader* serviceReader = nullptr) {
    MailDetailPageInputs inputs;
    inputs.summary = summary;
    MailMessageReader* reader = serviceReader ? serviceReader : reader_.get();
    const MailCredentials account = bob_;
    // Differs from the summary only when a test wants the loader to answer with another message
    // than the page was opened for.
    const MailMessageSummary fetched = answered.value_or(summary);
    // The captures are copies, so the loader can run long after this function returned; only the
    // reader is a bare pointer and has to outlive the state. The lambda is no coroutine itself, it
    // passes on the reader's task.
    inputs.loadDetail = [reader, account, fetched]() -> QCoro::Task<MailMessageDetail> {
      return reader->fetchMessageDetail(account, fetched.uidValidity, fetched.folder, fetched.uid);
    };
    inputs.dateFormat = mailDateFormat(AppText::chinese(), true);
    inputs.mailService = service ? service : service_.get();
    inputs.account = bob_;
    inputs.attachmentFiles = &files_;
    inputs.openAttachmentPartId = std::move(partId);
    inputs.openAttachmentName = std::move(name);
    // This callback and the ones below write into the fixture through `this`, so a state made from
    // these inputs may not outlive the fixture.
    inputs.onAttachmentOpened = [this](QString part) { opened_ << part; };
    inputs.onMessageChanged = [this] { ++changes_; };
    inputs.onReply = [this](MailMessageDetail detail) { replies_ << detail.subject; };
    inputs.openCompose = [this](MailComposeOpening opening) { openings_ << opening; };
    inputs.host = &host_;
    return inputs;
  }
  MailDetailPageState& startAndLoad(const MailMessageSummary& summary, QString partId = {}, QString name = {}) {
    MailDetailPageState& state = makeState(summary, std::move(partId), std::move(name));
    return started(state);
  }
  MailDetailPageState& started(MailDetailPageState& state) {
    state.start();
    // Not loading is not enough, as that could also hold for a state that has yet to begin: there
    // must be a detail or an error as well. An error ends the wait too, and a timeout is recorded
    // without stopping the test, so callers assert `detail()` before they use it.
    EXPECT_TRUE(waitUntil([&] { return !state.loading() && (state.detail() || state.loadError()); }));
    return state;
  }
  QStringList attachmentFolderEntries() {
    // Hidden files are listed as well, so a partial file under a dot name would be counted. A
    // folder that does not exist yet gives an empty list.
    return QDir(folder_.path() + QStringLiteral("/zota-mail-attachments")).entryList(QDir::Files | QDir::Hidden);
  }
  const MailAttachmentInfo& attachmentNamed(const MailDetailPageState& state, const QString& name, int skip = 0) {
    for (const MailAttachmentInfo& attachment : state.detail()->attachments) {
      // `skip` goes down only on a name match, because the name is compared first. With "same.txt"
      // and skip 1, the first match sees 1 and lowers it to 0, the second sees 0 and is returned.
      // The reference points into the state's detail, so tests that go on working copy it.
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
  // Takes its path from `folder_` and therefore has to be declared after it.
  ScratchAttachmentFiles files_{folder_.path()};
  ReaderRecordingHost host_;
  QStringList opened_;
  QStringList replies_;
  QList<MailComposeOpening> openings_;
  int changes_ = 0;
  // Declared last so that it is destroyed first, before the host, the files, the reader and the
  // service it was given.
  std::unique_ptr<MailDetailPageState> state_;
};

TEST_F(MailDetailOnDovecot, ARequestedAttachmentDownloadsOnceMarksSeenAndOpensThePreview) {
  const MailMessageSummary summary = saved(QStringLiteral("INBOX"), "plan", messageWithAttachments("plan"));
  // Unread to begin with, so the flag seen after the load must come from opening the message.
  ASSERT_FALSE(flagsOf(QStringLiteral("INBOX"), summary.uid).contains("\\Seen"));
  // The part id is given with blanks around it on purpose: the page has to match it to part 2 and
  // report it back as "2".
  MailDetailPageState& state = startAndLoad(summary, QStringLiteral(" 2 "), QStringLiteral("plan.pdf"));
  ASSERT_TRUE(state.detail());
  EXPECT_EQ(state.detail()->attachments.size(), 3);
  EXPECT_TRUE(flagsOf(QStringLiteral("INBOX"), summary.uid).contains("\\Seen"));

  // The requested attachment is opened from an after-frame callback, so nothing is previewed
  // before this call.
  host_.runFrames();
  // The download continues in the event loop. Waiting for the busy set as well as the preview
  // makes sure the operation has ended before the file is changed below.
  ASSERT_TRUE(waitUntil([&] { return !host_.previews.isEmpty() && state.downloadingPartIds().isEmpty(); }));
  EXPECT_EQ(host_.previews, QStringList{QStringLiteral("plan.pdf|application/pdf|first-pdf")});
  EXPECT_EQ(opened_, QStringList{QStringLiteral("2")});
  EXPECT_TRUE(state.autoOpenHandled());
  host_.runFrames();  // the request is acted on once
  EXPECT_EQ(host_.previews.size(), 1);

  // The file on disk is the download: a second open reads it without the server.
  const QString path = state.attachmentPath(attachmentNamed(state, QStringLiteral("plan.pdf")));
  EXPECT_TRUE(path.startsWith(folder_.path() + QStringLiteral("/zota-mail-attachments/")));
  // 33 characters in all: the last 8 are the length of "plan.pdf", the other 25 come from the
  // app's naming.
  EXPECT_EQ(QFileInfo(path).fileName().size(), 24 + 1 + 8);
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file gets a text the server never had. If the next open fetched it again the preview
    // would say "first-pdf", so the two cases cannot be confused.
    file.write("kept on disk");
  }
  runTask(state.downloadAndOpenAttachment(attachmentNamed(state, QStringLiteral("plan.pdf"))));
  EXPECT_EQ(host_.previews.last(), QStringLiteral("plan.pdf|application/pdf|kept on disk"));

  // Two attachments of one name keep two files.
  runTask(state.downloadAndOpenAttachment(attachmentNamed(state, QStringLiteral("same.txt"), 0)));
  runTask(state.downloadAndOpenAttachment(attachmentNamed(state, QStringLiteral("same.txt"), 1)));
  // The first two previews are those of plan.pdf, "first-pdf" and "kept on disk"; `mid(2)` leaves
  // the two of same.txt.
  EXPECT_EQ(host_.previews.mid(2), (QStringList{QStringLiteral("same.txt|text/plain|second"),
                                                 QStringLiteral("same.txt|text/plain|third")}));
  const QStringList left = QDir(folder_.path() + QStringLiteral("/zota-mail-attachments"))
                               .entryList(QDir::Files | QDir::Hidden);
  EXPECT_EQ(left.size(), 3) << left.join(u',').toStdString();  // no partial file left behind
  EXPECT_TRUE(host_.toasts.isEmpty()) << host_.toasts.join(u',').toStdString();
}

TEST_F(MailDetailOnDovecot, RequestsThatNameNoSingleAttachmentOpenNothing) {
  const MailMessageSummary summary = saved(QStringLiteral("INBOX"), "plan", messageWithAttachments("plan"));
  // Three ways to miss: part 5 does not exist and its name fits two attachments, part 9 does not
  // exist and no name is given, and part 2 exists but is called plan.pdf. The page must refuse
  // rather than pick a near match.
  for (const auto& [partId, name] : {std::pair{"5", "same.txt"}, std::pair{"9", ""}, std::pair{"2", "other.pdf"}}) {
    // The host is shared by the three rounds while the state is new in each, so the old toast has
    // to go first.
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
  // A copy, so it stays usable whatever the state does with its detail during the downloads.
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
  // Cleared so that the next toast can only come from the download itself.
  host_.previewFailure.reset();

  // The message gone from the server: the download fails and leaves no file at the final path.
  mail_->doveadm({QStringLiteral("expunge"), QStringLiteral("-u"), bob_.address, QStringLiteral("mailbox"),
                  QStringLiteral("INBOX"), QStringLiteral("all")});
  // This one has not been opened yet, so there is no file to fall back on as there is for
  // plan.pdf, and the request has to reach the server. The detail is still in memory although the
  // message is gone.
  const MailAttachmentInfo same = attachmentNamed(state, QStringLiteral("same.txt"));
  runTask(state.downloadAndOpenAttachment(same));
  EXPECT_EQ(host_.toasts.last(), QStringLiteral("附件下载失败，请稍后重试。"));
  EXPECT_FALSE(QFileInfo::exists(state.attachmentPath(same)));
  EXPECT_TRUE(state.downloadingPartIds().isEmpty());

  // A page no longer on top downloads nothing.
  host_.current = false;
  // Counted beforehand because the failed previews above are in the list too.
  const qsizetype previews = host_.previews.size();
  runTask(state.downloadAndOpenAttachment(attachmentNamed(state, QStringLiteral("same.txt"), 1)));
  EXPECT_EQ(host_.previews.size(), previews);
  EXPECT_TRUE(state.downloadingPartIds().isEmpty());
}

TEST_F(MailDetailOnDovecot, ADetailOfAnotherMessageIsNotShown) {
  const MailMessageSummary first = saved(QStringLiteral("INBOX"), "first", messageWithAttachments("first"));
  const MailMessageSummary second = saved(QStringLiteral("INBOX"), "second", messageWithAttachments("second"));
  // The page is opened for `first` while its loader answers with `second`, a complete and valid
  // detail. Only comparing it with the summary can tell that it is the wrong one.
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

  // The refusal comes first: the question is asked, yet the message stays in the inbox.
  host_.answer = false;
  runTask(state.confirmDeleteOrRestore());
  EXPECT_EQ(host_.questions, QStringList{QStringLiteral("删除邮件|删除“old”？")});
  EXPECT_EQ(countIn(QStringLiteral("INBOX")), 1);

  host_.answer = true;
  runTask(state.confirmDeleteOrRestore());
  EXPECT_EQ(countIn(QStringLiteral("INBOX")), 0);
  // Both mailboxes are counted, which tells a move to the trash from a plain removal.
  EXPECT_EQ(countIn(QStringLiteral("Deleted Messages")), 1);
  EXPECT_EQ(host_.pops, 1);
  EXPECT_EQ(changes_, 1);
  EXPECT_FALSE(state.busy());

  // The moved message has a uid of its own in the trash, so it is looked up again. The subject is
  // left empty here, so the "old" in the restore question below has to come from the loaded
  // detail.
  const MailMessageSummary trashed = [&] {
    MailMessageSummary row;
    row.uid = *mail_->uidOfMessageId(bob_.address, QStringLiteral("Deleted Messages"), QStringLiteral("<old@zota.edu.cn>"));
    row.folder = MailFolder::trash;
    row.uidValidity = mail_->uidValidity(bob_.address, QStringLiteral("Deleted Messages"));
    return row;
  }();
  // Replaces the fixture's state; `state` from the first half is gone from here on.
  MailDetailPageState& inTrash = startAndLoad(trashed);
  ASSERT_TRUE(inTrash.inTrash());
  runTask(inTrash.confirmDeleteOrRestore());
  EXPECT_EQ(host_.questions.last(), QStringLiteral("恢复邮件|恢复“old”？"));
  EXPECT_EQ(countIn(QStringLiteral("INBOX")), 1);
  EXPECT_EQ(countIn(QStringLiteral("Deleted Messages")), 0);
  EXPECT_EQ(host_.pops, 2);

  // The trash changed its uid validity meanwhile: the failure is a toast, nothing pops and busy is clear.
  const QString trash = QStringLiteral("Deleted Messages");
  // Uids are only meaningful together with their mailbox's uid validity. Raising it by 5 makes the
  // pair held by the open page outdated.
  mail_->doveadm({QStringLiteral("mailbox"), QStringLiteral("update"), QStringLiteral("-u"), bob_.address,
                  QStringLiteral("--uid-validity"), QString::number(*trashed.uidValidity + 5), trash});
  runTask(inTrash.confirmDeleteOrRestore());
  EXPECT_EQ(host_.pops, 2);
  EXPECT_TRUE(host_.toasts.last().startsWith(QStringLiteral("恢复失败："))) << host_.toasts.join(u',').toStdString();
  EXPECT_FALSE(inTrash.busy());
}

TEST_F(MailDetailOnDovecot, ReplyForwardAndTheAssistantWorkOnTheShownMessage) {
  // The subject already starts with "Fwd: ", so the forward below shows that the prefix is not
  // added a second time.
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
  // No launcher is set yet, and this toast is the answer to that.
  EXPECT_EQ(host_.toasts.last(), QStringLiteral("Kiwo当前不可用。"));
  QList<AssistantMailReference> asked;
  // `asked` is captured by reference and the launcher stays in the host, so it may only be called
  // while this test runs.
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
  // The reference names the mail and its sender; recipients and body are left out of it.
  EXPECT_TRUE(asked[0].recipients.isEmpty());
  EXPECT_TRUE(asked[0].body.isEmpty());
}

TEST_F(MailDetailOnDovecot, AnUndatedMailWithAWinmailDatAndAVeryLongChineseNameDownloadsBoth) {
  // Six characters fifty times and ".pdf" make 304 characters, or 904 bytes in UTF-8, far past the
  // 240 allowed for the stored name.
  const QString longName = QStringLiteral("课程实验报告").repeated(50) + QStringLiteral(".pdf");
  // RFC 2231 sections of 20 characters each, as a mail client folds a long name.
  QByteArray disposition;
  // 304 characters make 16 sections, numbered 0 to 15, the last holding just ".pdf". The cut is
  // made before the encoding, so no character is split between two sections. Only section 0 names
  // the charset, as the standard asks.
  for (int section = 0; section * 20 < longName.size(); ++section) {
    const QByteArray encoded = longName.mid(section * 20, 20).toUtf8().toPercentEncoding();
    disposition += "\r\n filename*" + QByteArray::number(section) + "*=" + (section == 0 ? "UTF-8''" : "") +
                   encoded + ";";
  }
  // Drops the semicolon after the last section.
  disposition.chop(1);
  const QByteArray tnef = QByteArray::fromBase64("eJ8+IlRORUYtcGF5bG9hZA==");
  const MailMessageSummary summary = saved(
      QStringLiteral("INBOX"), "odd",
      mixedMessage("odd", {},
                   {plainPart("Notes attached."),
                    attachmentPart("application/ms-tnef; name=\"winmail.dat\"", "filename=\"winmail.dat\"", tnef),
                    attachmentPart("application/pdf", disposition, "%PDF-long")}));
  MailDetailPageState& state = startAndLoad(summary);
  ASSERT_TRUE(state.detail());
  EXPECT_FALSE(state.detail()->date);
  EXPECT_EQ(state.dateText(), QStringLiteral("未知时间"));
  ASSERT_EQ(state.detail()->attachments.size(), 2);
  const MailAttachmentInfo winmail = attachmentNamed(state, QStringLiteral("winmail.dat"));
  EXPECT_EQ(winmail.mimeType, QStringLiteral("application/ms-tnef"));
  const MailAttachmentInfo report = attachmentNamed(state, longName);

  // The file name keeps ".pdf", ends on a whole character and stays within 240 bytes.
  const QString reportFile = QFileInfo(state.attachmentPath(report)).fileName();
  EXPECT_TRUE(reportFile.endsWith(u".pdf"));
  EXPECT_LE(reportFile.toUtf8().size(), 240);
  // These characters take three bytes, so a cut at a whole one wastes at most 2 of the 240. The
  // lower bound shows that the name is shortened only as far as needed.
  EXPECT_GT(reportFile.toUtf8().size(), 236);
  // Half of a surrogate pair would not survive the trip through UTF-8 and back.
  EXPECT_EQ(QString::fromUtf8(reportFile.toUtf8()), reportFile);

  runTask(state.downloadAndOpenAttachment(winmail));
  runTask(state.downloadAndOpenAttachment(report));
  // Both sides pass through the same UTF-8 conversion, so the binary bytes compare as equal text
  // even where they are not valid UTF-8.
  EXPECT_EQ(host_.previews, (QStringList{QStringLiteral("winmail.dat|application/ms-tnef|") + QString::fromUtf8(tnef),
                                          longName + QStringLiteral("|application/pdf|%PDF-long")}));
  EXPECT_EQ(attachmentFolderEntries().size(), 2);
  EXPECT_TRUE(host_.toasts.isEmpty()) << host_.toasts.join(u',').toStdString();
}

TEST_F(MailDetailOnDovecot, InlineImagesPastTheTwoMebibyteBudgetStayOutAndTheRestShow) {
  // Encoded sizes about 1.37, 0.82 and 0.41 MB: the second does not fit after the first, the third does.
  const QByteArray first = filler(1'000'000, 'a');
  const QByteArray second = filler(600'000, 'b');
  const QByteArray third = filler(300'000, 'c');
  const auto image = [](const QByteArray& id, const QByteArray& bytes) {
    // The angle brackets belong to the header only; the HTML refers to the same id as "cid:one".
    return MimePart{"Content-Type: image/png\r\nContent-ID: <" + id + ">\r\nContent-Transfer-Encoding: base64\r\n",
                    base64Lines(bytes)};
  };
  const MimePart html{"Content-Type: text/html; charset=utf-8\r\n",
                      "<p>Plan</p><img src=\"cid:one\"><img src=\"cid:two\"><img src=\"cid:three\">"};
  const MailMessageSummary summary =
      saved(QStringLiteral("INBOX"), "images",
            mixedMessage("images", "Tue, 15 Dec 2026 10:00:00 +0800",
                         {html, image("one", first), image("two", second), image("three", third)},
                         "multipart/related"));
  MailDetailPageState& state = startAndLoad(summary);
  ASSERT_TRUE(state.detail());
  // The detail can be shown before its images are in, so the document is read only once the flag
  // is set. The flag is set even though one image was left out.
  ASSERT_TRUE(waitUntil([&] { return state.detail()->inlineImagesLoaded; }));
  const QString document = state.detail()->htmlBody.value_or(QString());
  EXPECT_EQ(document.count(QStringLiteral("data:image/png;base64,")), 2);
  // The first 64 characters stand for 48 bytes of the image, enough to tell the three digest
  // chains apart.
  EXPECT_TRUE(document.contains(QString::fromLatin1(first.toBase64().left(64))));
  EXPECT_TRUE(document.contains(QString::fromLatin1(third.toBase64().left(64))));
  EXPECT_FALSE(document.contains(QString::fromLatin1(second.toBase64().left(64))));
  EXPECT_TRUE(host_.toasts.isEmpty());
}

TEST_F(MailDetailOnDovecot, AThirtyMegabyteAttachmentArrivesWhole) {
  const QByteArray big = filler(30'000'000, 'z');
  const MailMessageSummary summary =
      saved(QStringLiteral("INBOX"), "big",
            mixedMessage("big", "Tue, 15 Dec 2026 10:00:00 +0800",
                         {plainPart("The recording."),
                          attachmentPart("video/mp4; name=\"lecture.mp4\"", "filename=\"lecture.mp4\"", big)}));
  MailDetailPageState& state = startAndLoad(summary);
  ASSERT_TRUE(state.detail());
  const MailAttachmentInfo lecture = attachmentNamed(state, QStringLiteral("lecture.mp4"));
  runTask(state.downloadAndOpenAttachment(lecture));
  const QByteArray digest = QCryptographicHash::hash(big, QCryptographicHash::Sha256).toHex().left(16);
  // Beyond 4096 bytes the host records size and shortened digest, so a match covers the whole
  // content without a 30 MB string in the list.
  EXPECT_EQ(host_.previews, QStringList{QStringLiteral("lecture.mp4|video/mp4|30000000 ") + QString::fromLatin1(digest)});
  EXPECT_EQ(QFileInfo(state.attachmentPath(lecture)).size(), 30'000'000);
  EXPECT_EQ(attachmentFolderEntries().size(), 1);
}

TEST_F(MailDetailOnDovecot, ADownloadCutByTheNetworkLeavesNoFileAndTheNextTapWorks) {
  const QByteArray slides = filler(2'000'000, 's');
  const MailMessageSummary summary =
      saved(QStringLiteral("INBOX"), "slides",
            mixedMessage("slides", "Tue, 15 Dec 2026 10:00:00 +0800",
                         {plainPart("Slides."),
                          attachmentPart("application/pdf; name=\"slides.pdf\"", "filename=\"slides.pdf\"", slides)}));
  // A service of its own through the fault proxy.
  testing::TcpFaultProxy proxy(QHostAddress::LocalHost, mail_->imapsPort());
  // The service gets its own connection through the proxy but shares the fixture's cache; the
  // fixture's service keeps its direct way to the server.
  MailServiceFactory factory(testing::loopbackMailSettings(proxy.port()), cache_.get());
  std::unique_ptr<ImapMailService> service = factory.create();
  MailMessageReader reader(*service);
  // Built by hand because `startAndLoad` would use the fixture's service. The load itself still
  // goes through an undisturbed proxy.
  state_ = std::make_unique<MailDetailPageState>(inputsFor(summary, {}, {}, std::nullopt, service.get(), &reader));
  MailDetailPageState& state = started(*state_);
  ASSERT_TRUE(state.detail());
  const MailAttachmentInfo pdf = attachmentNamed(state, QStringLiteral("slides.pdf"));
  const QString path = state.attachmentPath(pdf);

  proxy.cutAfter(200'000);  // well inside the 2.7 MB answer, and every reconnect after it
  runTask(state.downloadAndOpenAttachment(pdf));
  EXPECT_EQ(host_.toasts, QStringList{QStringLiteral("附件下载失败，请稍后重试。")});
  EXPECT_FALSE(QFileInfo::exists(path));
  // The whole folder is checked, not just the final path, so a leftover partial file would show.
  EXPECT_TRUE(attachmentFolderEntries().isEmpty()) << attachmentFolderEntries().join(u',').toStdString();
  EXPECT_TRUE(state.downloadingPartIds().isEmpty());

  // The same service and state go on: the second try shows that neither is stuck after the lost
  // connection.
  proxy.forwardAll();
  runTask(state.downloadAndOpenAttachment(pdf));
  const QByteArray digest = QCryptographicHash::hash(slides, QCryptographicHash::Sha256).toHex().left(16);
  EXPECT_EQ(host_.previews, QStringList{QStringLiteral("slides.pdf|application/pdf|2000000 ") + QString::fromLatin1(digest)});
  EXPECT_EQ(QFileInfo(path).size(), 2'000'000);
  // The state points at the local service and reader, which end with this function, so it cannot
  // wait for TearDown.
  state_.reset();
  runTask(service->disconnect());
}

TEST_F(MailDetailOnDovecot, TwoPagesDownloadingOneAttachmentAtOnceBothOpenTheOneFile) {
  const QByteArray notes = filler(1'500'000, 'n');
  const MailMessageSummary summary =
      saved(QStringLiteral("INBOX"), "notes",
            mixedMessage("notes", "Tue, 15 Dec 2026 10:00:00 +0800",
                         {plainPart("Notes."),
                          attachmentPart("application/pdf; name=\"notes.pdf\"", "filename=\"notes.pdf\"", notes)}));
  MailDetailPageState& first = startAndLoad(summary);
  // A second page over the same service, files and host. It lives on the stack because the fixture
  // holds only one state.
  MailDetailPageState second(inputsFor(summary));
  started(second);
  ASSERT_TRUE(first.detail() && second.detail());
  const MailAttachmentInfo pdf = attachmentNamed(first, QStringLiteral("notes.pdf"));
  ASSERT_EQ(first.attachmentPath(pdf), second.attachmentPath(pdf));

  // Both find no file and download; whichever renames last, both open a whole file.
  QCoro::Task<void> one = first.downloadAndOpenAttachment(pdf);
  QCoro::Task<void> two = second.downloadAndOpenAttachment(pdf);
  ASSERT_TRUE(waitUntil([&] { return first.downloadingPartIds().isEmpty() && second.downloadingPartIds().isEmpty(); },
                        std::chrono::seconds(60)));
  const QByteArray digest = QCryptographicHash::hash(notes, QCryptographicHash::Sha256).toHex().left(16);
  const QString whole = QStringLiteral("notes.pdf|application/pdf|1500000 ") + QString::fromLatin1(digest);
  // The two entries are identical, so the order in which the pages finish does not matter.
  EXPECT_EQ(host_.previews, (QStringList{whole, whole}));
  EXPECT_EQ(attachmentFolderEntries().size(), 1) << attachmentFolderEntries().join(u',').toStdString();
  EXPECT_TRUE(host_.toasts.isEmpty()) << host_.toasts.join(u',').toStdString();
}

}  // namespace
}  // namespace zota
