// Reading through the engine against a real Dovecot: the corpus, the byte budgets, cached details, inline
// images, downloads and what every path leaves of the server's flags.
#include "app/mail/reading/mail_message_reader.h"

#include "app/base/iso_time.h"
#include "app/mail/engine/imap_test_jobs.h"
#include "app/mail/engine/mail_cache_store.h"
#include "app/mail/engine/mail_service_factory.h"
#include "app/mail/reading/mail_corpus_rows.h"
#include "app/mail/reading/mail_message_conversion.h"
#include "testing/mail_server_fixture.h"
#include "testing/tcp_fault_proxy.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::MailServerFixture;
using testing::RecordedCommands;
using testing::loopbackMailSettings;
using testing::runTask;

// Each line is 78 bytes, and lines are added until the size reaches the request, so the result
// overshoots by up to 77 bytes: 5 MiB (5242880) gives 67217 lines, 5242926 bytes. The text ends in
// CRLF, so a boundary appended to it starts on its own line.
QByteArray textLines(qint64 bytes, char fill) {
  QByteArray line(76, fill);
  line += "\r\n";
  QByteArray out;
  out.reserve(bytes + 80);
  while (out.size() < bytes) out += line;
  return out;
}

// Each 76-character line carries 57 input bytes, and the last, shorter line gets its CRLF too.
// 3000 bytes become 4000 characters, 52 full lines and one of 48, 4106 bytes with the line ends.
QByteArray base64Lines(const QByteArray& data) {
  const QByteArray encoded = data.toBase64();
  QByteArray out;
  out.reserve(encoded.size() + encoded.size() / 76 * 2 + 2);
  for (qsizetype at = 0; at < encoded.size(); at += 76) out += encoded.mid(at, 76) + "\r\n";
  return out;
}

// The same size and seed give the same bytes, so a test can rebuild the expected data instead of
// keeping it.
QByteArray patternBytes(qint64 size, quint32 seed) {
  QByteArray data(size, Qt::Uninitialized);
  quint32 state = seed;
  for (qint64 i = 0; i < size; ++i) {
    // The unsigned product wraps modulo 2^32, which is well defined. The top byte is taken because
    // the low bits of such a generator repeat after short periods. Seed 1 gives state 1015568748
    // and a first byte of 60.
    state = state * 1664525u + 1013904223u;
    data[i] = char(state >> 24);
  }
  return data;
}

// Ends in CRLF but without the blank line that closes a header block, so the builders below can go
// on with Subject and the MIME fields.
const QByteArray kHeaders = "From: Teacher <t@zota.edu.cn>\r\nTo: bob@zota.edu.cn\r\nDate: Tue, 15 Dec 2026 10:00:00 +0800\r\n";

// Two text parts of 5 and 4 MiB: above what an open may read.
QByteArray largeTextMessage() {
  // Each part alone would fit openTextBudget. Together they don't: after the first about 3 MiB of
  // the 8 are left, so the second is passed over and allTaken turns false.
  return kHeaders + "Subject: large\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                    "Content-Type: text/plain\r\n\r\n" +
         textLines(5 * 1024 * 1024, 'a') + "--b\r\nContent-Type: text/plain\r\n\r\n" + textLines(4 * 1024 * 1024, 'b') +
         "--b--\r\n";
}

// Three cid images: 1.5 MiB, then 0.7 MiB (over what is left of 2 MiB), then a small one that still fits.
QByteArray relatedImagesMessage() {
  // The size is that of the decoded image. Body structures report encoded sizes, line ends
  // included, so the calls below scale by 3/4 to reach the intended encoded size.
  auto image = [](const char* cid, qint64 size, quint32 seed) {
    return "--r\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\nContent-ID: <" + QByteArray(cid) +
           ">\r\n\r\n" + base64Lines(patternBytes(size, seed));
  };
  // Encoded, big takes about 1614000 of the 2097152 bytes and leaves about 483000. over needs
  // about 736000 and is passed over, while small needs about 4100 and fits. small has to come last
  // to show that the selection goes on after a part that is too large.
  return kHeaders + "Subject: pictures\r\nMIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=r\r\n\r\n"
                    "--r\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
                    "<p>x</p><img src=\"cid:big\"><img src=\"cid:over\"><img src=\"cid:small\">\r\n" +
         image("big", 1536 * 1024 * 3 / 4, 1) + image("over", 700 * 1024 * 3 / 4, 2) + image("small", 3000, 3) +
         "--r--\r\n";
}

// As base64 with line ends this is about 41 million bytes on the wire, far more than the 5 million
// after which the proxy test cuts the connection.
const qint64 kLargeAttachment = 30 * 1000 * 1000;

// The text comes first, so the attachment is part "2", the id that the download tests pass.
QByteArray largeAttachmentMessage(const QByteArray& data) {
  return kHeaders + "Subject: big file\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=m\r\n\r\n"
                    "--m\r\nContent-Type: text/plain\r\n\r\nsee file\r\n"
                    "--m\r\nContent-Type: application/octet-stream; name=big.bin\r\n"
                    "Content-Disposition: attachment; filename=big.bin\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
         base64Lines(data) + "--m--\r\n";
}

// GoogleTest builds a new fixture for each test, so flags, cache and recorded commands start
// afresh. Expected server state is read with doveadm, past the engine, so a wrong flag or UID in
// the engine can't hide itself.
class ReadingOnDovecot : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip leaves SetUp here and the test body doesn't run, but TearDown still does, with
    // service_ null.
    if (!MailServerFixture::isAvailable()) GTEST_SKIP() << "Dovecot needs root";
    mail_.addUser(bob_.address, bob_.password);
    mail_.start();
    for (const corpus::CorpusRow& row : rows_) mail_.saveMessage(bob_.address, QStringLiteral("INBOX"), corpus::corpusFile(row.file));
    // Dovecot numbers files delivered into the Maildir in its own order: find each row by its size.
    const QMap<qint64, qint64> uidBySize = uidsBySize();
    // Keeps uids_ parallel to rows_. The match needs corpus files of distinct sizes; a size the
    // server doesn't report gives 0, which is no valid IMAP UID.
    for (const corpus::CorpusRow& row : rows_) uids_.append(uidBySize.value(corpus::corpusFile(row.file).size()));
    // Both callbacks return constants, so all cache access within a test works with one key and
    // one pair of host names. The files lie in the temporary folder, which goes with the fixture.
    cache_ = std::make_unique<MailCacheStore>(
        folder_.path(), []() -> QCoro::Task<DataKey> { co_return DataKey(QByteArray(32, 'k')); },
        []() { return std::pair{QStringLiteral("imap.zota.edu.cn"), QStringLiteral("smtp.zota.edu.cn")}; });
    // Other services made from this factory write to the same recorded_ list and share the cache,
    // which the cold and cached test relies on.
    factory_ = std::make_unique<MailServiceFactory>(loopbackMailSettings(mail_.imapsPort(), recorded_), cache_.get());
    service_ = factory_->create();
    reader_ = std::make_unique<MailMessageReader>(*service_);
  }
  void TearDown() override {
    if (service_) runTask(service_->disconnect());
  }

  // Takes the number after the last equals sign, so "INBOX uidvalidity=17" gives 17. Output
  // without a number gives 0.
  qint64 inboxValidity() {
    const QByteArray status = mail_.doveadm({QStringLiteral("mailbox"), QStringLiteral("status"), QStringLiteral("-u"),
                                             bob_.address, QStringLiteral("uidvalidity"), QStringLiteral("INBOX")});
    return status.trimmed().split('=').last().toLongLong();
  }
  QByteArray serverFlags(qint64 uid) {
    return mail_
        .doveadm({QStringLiteral("fetch"), QStringLiteral("-u"), bob_.address, QStringLiteral("flags"),
                  QStringLiteral("mailbox"), QStringLiteral("INBOX"), QStringLiteral("uid"), QString::number(uid)})
        .trimmed();
  }
  // \Recent belongs to whichever session saw a message first, so it is left out.
  QByteArray allFlags() {
    // The UIDs are part of the text, so an added or expunged message changes the result as well as
    // a changed flag. simplified() closes the gap that the removed \Recent leaves; without it
    // equal flags could compare as different.
    return mail_
        .doveadm({QStringLiteral("fetch"), QStringLiteral("-u"), bob_.address, QStringLiteral("uid flags"),
                  QStringLiteral("mailbox"), QStringLiteral("INBOX"), QStringLiteral("all")})
        .replace("\\Recent", "")
        .simplified();
  }
  // doveadm prints one field per line, the uid ahead of the size as requested, so a size line
  // belongs to the uid last seen. Of two messages with the same size the later one wins.
  QMap<qint64, qint64> uidsBySize() {
    const QList<QByteArray> output =
        mail_.doveadm({QStringLiteral("fetch"), QStringLiteral("-u"), bob_.address, QStringLiteral("uid size.virtual"),
                       QStringLiteral("mailbox"), QStringLiteral("INBOX"), QStringLiteral("all")})
            .split('\n');
    QMap<qint64, qint64> uids;
    qint64 uid = 0;
    for (const QByteArray& line : output) {
      if (line.startsWith("uid: ")) uid = line.mid(5).trimmed().toLongLong();
      if (line.startsWith("size.virtual: ")) uids.insert(line.mid(14).trimmed().toLongLong(), uid);
    }
    return uids;
  }
  // Finds the new message by its size, so it must differ in size from what is already in the
  // inbox. The virtual size counts line ends as CRLF, so the message must be written with CRLF
  // throughout.
  qint64 save(const QByteArray& message) {
    mail_.saveMessage(bob_.address, QStringLiteral("INBOX"), message);
    return uidsBySize().value(message.size());
  }
  // An unknown file name is recorded as a failure, and the test goes on with UID 0.
  qint64 uidOf(const char* file) {
    for (qsizetype i = 0; i < rows_.size(); ++i) {
      if (rows_[i].file == QLatin1StringView(file)) return uids_[i];
    }
    ADD_FAILURE() << file;
    return 0;
  }
  // Unlike the reader's own default, markSeen is false here, so a test that wants \Seen stored has
  // to ask for it.
  MailMessageDetail open(qint64 uid, bool markSeen = false) {
    return runTask(reader_->fetchMessageDetail(bob_, inboxValidity(), MailFolder::inbox, uid, markSeen));
  }
  // Other exception types pass through and fail the test. The marker text makes a missing
  // exception show up as a plain mismatch in the comparison.
  QString failureOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const MailException& failure) {
      return failure.text();
    }
    return QStringLiteral("<no failure>");
  }
  // Counts since the fixture was built or the list was last cleared. A test that needs a
  // difference saves the count first.
  int fetches() { return recorded_->count(QStringLiteral("UID FETCH")); }

  // Members are destroyed in reverse order: the reader goes before the service it refers to, and
  // the factory before the cache whose raw pointer it was given. Keep this order when adding
  // members.
  MailServerFixture mail_;
  const MailCredentials bob_ = mailCredentialsFor(u"bob", QStringLiteral("pw-bob"));
  const QList<corpus::CorpusRow> rows_ = corpus::corpusRows();
  QList<qint64> uids_;
  QTemporaryDir folder_;
  std::shared_ptr<RecordedCommands> recorded_ = std::make_shared<RecordedCommands>();
  std::unique_ptr<MailCacheStore> cache_;
  std::unique_ptr<MailServiceFactory> factory_;
  std::unique_ptr<ImapMailService> service_;
  std::unique_ptr<MailMessageReader> reader_;
};

TEST_F(ReadingOnDovecot, CorpusRowsReadThroughTheEngine) {
  const QByteArray flagsBefore = allFlags();
  for (qsizetype i = 0; i < rows_.size(); ++i) {
    const corpus::CorpusRow& row = rows_[i];
    SCOPED_TRACE(row.file.toStdString());
    const MailMessageDetail detail = open(uids_[i]);
    EXPECT_EQ(detail.subject, row.subject);
    EXPECT_EQ(detail.sender, row.sender);
    EXPECT_EQ(detail.recipients, row.recipients);
    EXPECT_EQ(detail.cc, row.cc);
    EXPECT_EQ(detail.body, row.body);
    EXPECT_EQ(detail.htmlBody.has_value(), row.html);
    // An assertion that stops the test, because the next check dereferences the date.
    ASSERT_TRUE(detail.date.has_value());
    EXPECT_EQ(formatIsoInstant(*detail.date, 0), row.date);
    EXPECT_EQ(corpus::attachmentRows(detail), row.structured);
    EXPECT_FALSE(detail.isSeen);
    EXPECT_EQ(detail.uidValidity, inboxValidity());
  }
  EXPECT_EQ(allFlags(), flagsBefore);
}

TEST_F(ReadingOnDovecot, ColdAndCachedOpensSendTheFewestCommands) {
  const qint64 alternative = uidOf("alternative.eml");  // text/plain and text/html
  const MailMessageDetail cold = open(alternative);
  // The doveadm calls of the fixture don't pass through the engine, so they add nothing to this
  // count.
  EXPECT_EQ(fetches(), 3) << recorded_->all().toStdString();  // headers, structure, both text parts at once
  EXPECT_EQ(recorded_->count(QStringLiteral("UID FETCH %1 (UID FLAGS BODY.PEEK[1] BODY.PEEK[2])").arg(alternative)), 1)
      << recorded_->all().toStdString();
  EXPECT_EQ(recorded_->count(QStringLiteral("UID STORE")), 0);
  EXPECT_EQ(recorded_->count(QStringLiteral(
                "UID FETCH %1 (UID FLAGS RFC822.SIZE ENVELOPE BODY.PEEK[HEADER.FIELDS (SUBJECT FROM TO CC BCC REPLY-TO "
                "DATE MESSAGE-ID IN-REPLY-TO REFERENCES LIST-ID PRECEDENCE MIME-VERSION CONTENT-TYPE "
                "CONTENT-TRANSFER-ENCODING)])")
                                .arg(alternative)),
            1)
      << recorded_->all().toStdString();

  // Another service over the same cache: only the existence check.
  std::unique_ptr<ImapMailService> other = factory_->create();
  // Memos belong to a service, so this reader starts without any and can answer without a body
  // fetch only from the shared cache.
  MailMessageReader otherReader(*other);
  recorded_->lines.clear();
  const MailMessageDetail cached =
      runTask(otherReader.fetchMessageDetail(bob_, inboxValidity(), MailFolder::inbox, alternative, false));
  EXPECT_EQ(cached, cold);
  EXPECT_EQ(fetches(), 1);
  EXPECT_EQ(recorded_->count(QStringLiteral("UID FETCH %1 (UID FLAGS)").arg(alternative)), 1) << recorded_->all().toStdString();
  // A cached open with markSeen stores \Seen and fetches no body.
  const MailMessageDetail seen =
      runTask(otherReader.fetchMessageDetail(bob_, inboxValidity(), MailFolder::inbox, alternative, true));
  EXPECT_TRUE(seen.isSeen);
  // The list was cleared before the first cached open, so this covers both opens through the other
  // reader.
  EXPECT_EQ(recorded_->count(QStringLiteral("UID FETCH %1 (UID FLAGS BODY").arg(alternative)), 0);
  EXPECT_TRUE(serverFlags(alternative).contains("\\Seen"));
  // TearDown disconnects service_ alone, so this one is closed here.
  runTask(other->disconnect());
}

TEST_F(ReadingOnDovecot, OnlyAnOpenWithMarkSeenChangesFlags) {
  const QByteArray before = allFlags();
  const qint64 validity = inboxValidity();
  QList<MailMessageKey> keys;
  for (qsizetype i = 0; i < 4; ++i) keys.append({MailFolder::inbox, uids_[i], validity});
  const QList<MailMessageDetail> batch = runTask(reader_->fetchMessageDetails(bob_, keys));
  ASSERT_EQ(batch.size(), 4);
  for (qsizetype i = 0; i < batch.size(); ++i) EXPECT_EQ(batch[i].uid, keys[i].uid);
  EXPECT_EQ(runTask(reader_->fetchMessageDetails(bob_, {})).size(), 0);
  const qint64 related = uidOf("related_cid.eml");
  const MailMessageDetail pictures = open(related);
  runTask(reader_->loadInlineImages(bob_, pictures));
  runTask(reader_->downloadPartBytes(bob_, validity, MailFolder::inbox, QStringLiteral("2"), uidOf("rfc822_attached.eml")));
  EXPECT_EQ(allFlags(), before);
  // The flags were compared before this open, since it is meant to change them.
  const MailMessageDetail opened = open(uidOf("attachment_only.eml"), true);
  EXPECT_TRUE(opened.isSeen);
  EXPECT_TRUE(serverFlags(uidOf("attachment_only.eml")).contains("\\Seen"));
}

TEST_F(ReadingOnDovecot, IdentityAndBatchRefusals) {
  const qint64 validity = inboxValidity();
  EXPECT_EQ(failureOf([&] { runTask(reader_->fetchMessageDetail(bob_, std::nullopt, MailFolder::inbox, uids_[0])); }),
            QStringLiteral("收件箱身份不可用，请刷新后重试。"));
  // A validity one above the server's stands for a mailbox that was rebuilt, where the old UIDs no
  // longer name the same messages.
  EXPECT_EQ(failureOf([&] { runTask(reader_->fetchMessageDetail(bob_, validity + 1, MailFolder::inbox, uids_[0])); }),
            QStringLiteral("收件箱已更新，请刷新后重试。"));
  const QByteArray before = allFlags();
  const int sent = fetches();
  EXPECT_EQ(failureOf([&] {
              runTask(reader_->fetchMessageDetails(
                  bob_, {{MailFolder::inbox, uids_[0], validity}, {MailFolder::inbox, uids_[1], validity + 1}}));
            }),
            QStringLiteral("同一邮箱文件夹的身份版本不一致，请刷新后重试。"));
  // The mixed versions are refused for the whole batch before any UID FETCH, even though the first
  // key alone is valid.
  EXPECT_EQ(fetches(), sent);
  EXPECT_EQ(allFlags(), before);
  EXPECT_EQ(failureOf([&] { open(999); }), QStringLiteral("未找到这封邮件，请先刷新后重试。"));
}

TEST_F(ReadingOnDovecot, TextAboveTheOpenBudgetIsRefusedBeforeAnyBodyFetch) {
  const qint64 uid = save(largeTextMessage());
  EXPECT_EQ(failureOf([&] { open(uid); }), QStringLiteral("邮件正文超过安全读取上限。"));
  // The header fetch also holds a BODY.PEEK item, but RFC822.SIZE follows its FLAGS, so this
  // prefix matches just the fetches of body parts.
  EXPECT_EQ(recorded_->count(QStringLiteral("UID FETCH %1 (UID FLAGS BODY.PEEK").arg(uid)), 0)
      << recorded_->all().toStdString();
}

TEST_F(ReadingOnDovecot, InlineImagesWithinWhatIsLeftOfTwoMebibytes) {
  const qint64 uid = save(relatedImagesMessage());
  const MailMessageDetail detail = open(uid);
  EXPECT_FALSE(detail.inlineImagesLoaded);
  ASSERT_TRUE(detail.htmlBody.has_value());
  const MailMessageDetail inlined = runTask(reader_->loadInlineImages(bob_, detail));
  EXPECT_TRUE(inlined.inlineImagesLoaded);
  ASSERT_TRUE(inlined.htmlBody.has_value());
  EXPECT_EQ(inlined.htmlBody->count(QStringLiteral("src=\"data:image/png;base64,")), 2);
  // An image over the budget keeps its cid: reference, and inlineImagesLoaded is true all the
  // same.
  EXPECT_TRUE(inlined.htmlBody->contains(QStringLiteral("src=\"cid:over\"")));
  // The message carries this base64 in lines of 76 characters, while the data: URL must hold it in
  // one unbroken run.
  EXPECT_TRUE(inlined.htmlBody->contains(QString::fromLatin1(patternBytes(3000, 3).toBase64())));
  // The cache holds the inlined detail; a new open shows images loaded.
  const std::optional<MailMessageDetail> cached =
      runTask(reader_->readCachedDetail(bob_, {MailFolder::inbox, uid, inboxValidity()}));
  ASSERT_TRUE(cached.has_value());
  EXPECT_EQ(cached->htmlBody, inlined.htmlBody);
}

TEST_F(ReadingOnDovecot, DownloadsDecodeFromTheStructure) {
  const qint64 validity = inboxValidity();
  auto download = [&](qint64 uid, const QString& partId) {
    return runTask(reader_->downloadPartBytes(bob_, validity, MailFolder::inbox, partId, uid));
  };
  // A single-part message whose body is the attachment: part "1", base64 from the structure.
  EXPECT_EQ(download(uidOf("attachment_only.eml"), QStringLiteral("1")), QByteArray("%PDF-1.4 scanned"));
  EXPECT_EQ(download(uidOf("winmail_tnef.eml"), QStringLiteral("2")).left(4), QByteArray("\x78\x9f\x3e\x22", 4));  // winmail.dat
  EXPECT_TRUE(download(uidOf("rfc822_attached.eml"), QStringLiteral("2")).contains("original text"));                 // attached mail
  EXPECT_EQ(failureOf([&] { download(uidOf("rfc822_attached.eml"), QStringLiteral("9")); }), QStringLiteral("未找到该附件。"));
  // Without structure attachments the id is a position in the flat part list.
  EXPECT_EQ(failureOf([&] { download(uidOf("alternative.eml"), QStringLiteral("-1")); }), QStringLiteral("附件参数错误。"));
  EXPECT_EQ(failureOf([&] { download(uidOf("alternative.eml"), QStringLiteral("x")); }), QStringLiteral("附件参数错误。"));
  // A well-formed position past the end of the list is reported as not found; a negative or
  // non-numeric one above is a parameter error.
  EXPECT_EQ(failureOf([&] { download(uidOf("alternative.eml"), QStringLiteral("99")); }), QStringLiteral("未找到该附件。"));
  const int sent = fetches();
  EXPECT_EQ(failureOf([&] { download(uidOf("alternative.eml"), QStringLiteral("  ")); }), QStringLiteral("附件参数错误。"));
  // A blank id is refused before anything is fetched.
  EXPECT_EQ(fetches(), sent);

  const QByteArray data = patternBytes(kLargeAttachment, 7);
  const qint64 big = save(largeAttachmentMessage(data));
  EXPECT_EQ(download(big, QStringLiteral("2")), data);
}

TEST_F(ReadingOnDovecot, ACachedMessageDeletedElsewhereLeavesTheCache) {
  const qint64 validity = inboxValidity();
  const qint64 uid = uidOf("no_from.eml");
  open(uid);
  ASSERT_TRUE(runTask(reader_->readCachedDetail(bob_, {MailFolder::inbox, uid, validity})));
  // Expunged behind the engine's back, so the cached detail is still there until the next open
  // checks that the message exists.
  mail_.doveadm({QStringLiteral("expunge"), QStringLiteral("-u"), bob_.address, QStringLiteral("mailbox"),
                 QStringLiteral("INBOX"), QStringLiteral("uid"), QString::number(uid)});
  EXPECT_EQ(failureOf([&] { open(uid); }), QStringLiteral("未找到这封邮件，请先刷新后重试。"));
  EXPECT_FALSE(runTask(reader_->readCachedDetail(bob_, {MailFolder::inbox, uid, validity})));
  // With the entry gone from the cache, a second open has to end in the same message.
  EXPECT_EQ(failureOf([&] { open(uid); }), QStringLiteral("未找到这封邮件，请先刷新后重试。"));
}

TEST_F(ReadingOnDovecot, ACutDuringALargeDownloadIsRetryableAndTheNextOpenWorks) {
  const QByteArray data = patternBytes(kLargeAttachment, 9);
  const qint64 big = save(largeAttachmentMessage(data));
  // Declared before the service, so it outlives the connection that runs through it.
  testing::TcpFaultProxy proxy(QHostAddress::LocalHost, mail_.imapsPort());
  MailServiceFactory factory(loopbackMailSettings(proxy.port(), recorded_), cache_.get());
  std::unique_ptr<ImapMailService> service = factory.create();
  MailMessageReader reader(*service);
  const qint64 validity = inboxValidity();
  // Opened before the cut so that there is a cached detail and a memo state to compare with
  // afterwards.
  const MailMessageDetail detail =
      runTask(reader.fetchMessageDetail(bob_, validity, MailFolder::inbox, big, false));
  const std::optional<MailMessageDetail> cachedBefore =
      runTask(reader.readCachedDetail(bob_, {MailFolder::inbox, big, validity}));
  const qsizetype memoBefore = service->rawMessageMemo().size();
  proxy.cutAfter(5 * 1000 * 1000);
  bool retryable = false;
  try {
    runTask(reader.downloadPartBytes(bob_, validity, MailFolder::inbox, QStringLiteral("2"), big));
  } catch (const MailException& failure) {
    retryable = failure.isRetryable();
  }
  // Stays false both when the download succeeds and when it fails with a failure that isn't
  // retryable.
  EXPECT_TRUE(retryable);
  EXPECT_EQ(runTask(reader.readCachedDetail(bob_, {MailFolder::inbox, big, validity})), cachedBefore);
  // At most, not equal: the failure may drop memo entries, but a half-received message must not
  // add one.
  EXPECT_LE(service->rawMessageMemo().size(), memoBefore);
  proxy.forwardAll();
  // The same service and reader are used again, so this shows that the service recovers from a
  // broken connection without being rebuilt.
  EXPECT_EQ(runTask(reader.fetchMessageDetail(bob_, validity, MailFolder::inbox, big, false)), detail);
  EXPECT_EQ(runTask(reader.downloadPartBytes(bob_, validity, MailFolder::inbox, QStringLiteral("2"), big)), data);
  runTask(service->disconnect());
}

}  // namespace
}  // namespace zota
