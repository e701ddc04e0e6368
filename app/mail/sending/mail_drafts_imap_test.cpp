// Drafts on a real Dovecot: each draft shape appended and read back through the reader (Dovecot's
// BODYSTRUCTURE names the attachments), and the replacement of the older draft with and without UIDPLUS.
#include "app/mail/sending/mail_drafts.h"

#include "app/mail/engine/imap_test_jobs.h"
#include "app/mail/engine/mail_cache_store.h"
#include "app/mail/engine/mail_service_factory.h"
#include "app/mail/listing/mailbox_queries.h"
#include "app/mail/reading/mail_message_reader.h"
#include "testing/mail_server_fixture.h"
#include "testing/scripted_imap_peer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::MailServerFixture;
using testing::RecordedCommands;
using testing::loopbackMailSettings;
using testing::runTask;

// Repeatable binary data: with seed 1 the bytes start 7, 38, 69, and at index 8 the sum 255 wraps
// to 4. Since 251 is prime, 251 consecutive bytes take each value from 0 to 250 once, including
// NUL, CR and LF, which a transfer that treats attachments as text would damage.
QByteArray patternBytes(qsizetype size, int seed) {
  QByteArray bytes(size, '\0');
  for (qsizetype i = 0; i < size; ++i) bytes[i] = char((i * 31 + seed * 7) % 251);
  return bytes;
}

// Runs the service against a real server, with a second view through doveadm that does not pass
// through the client under test. A test calls start() first, since the server, cache and service
// do not exist before that.
class DraftsOnDovecot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MailServerFixture::isAvailable()) GTEST_SKIP() << "Dovecot needs root";
  }
  // An empty capability keeps the server's own list; a given one replaces what it announces, which
  // lets a test take UIDPLUS away.
  void start(const QString& capability = {}) {
    MailServerFixture::Options options;
    options.specialUseMailboxes = true;
    options.imapCapability = capability;
    mail_ = std::make_unique<MailServerFixture>(options);
    mail_->addUser(bob_.address, bob_.password);
    mail_->start();
    cache_ = std::make_unique<MailCacheStore>(
        folder_.path(), []() -> QCoro::Task<DataKey> { co_return DataKey(QByteArray(32, 'k')); });
    factory_ = std::make_unique<MailServiceFactory>(loopbackMailSettings(mail_->imapsPort(), recorded_), cache_.get());
    service_ = factory_->create();
  }
  // This also runs after a skipped SetUp, when both pointers are still null. The connection is
  // closed first, then pending cache work is finished before the members are destroyed.
  void TearDown() override {
    if (service_) runTask(service_->disconnect());
    if (cache_) runTask(cache_->waitUntilIdle());
  }
  std::optional<DraftSaveResult> save(const ComposeDraft& draft, std::optional<qint64> previous = std::nullopt,
                                      std::optional<qint64> validity = std::nullopt) {
    return runTask(saveDraftSerialized(*service_, bob_, draft, previous, validity));
  }
  // Returns the text the user would see. Only MailException is caught, so another exception type
  // reaches the test framework as a failure, and the marker text makes a missing exception fail
  // the comparison.
  QString failureOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const MailException& failure) {
      return failure.text();
    }
    return QStringLiteral("<no failure>");
  }
  // Asks the server directly with doveadm, so the answer depends neither on the client nor on its
  // cache.
  QString flagsOf(qint64 uid) {
    return QString::fromUtf8(mail_->doveadm({QStringLiteral("fetch"), QStringLiteral("-u"), bob_.address,
                                             QStringLiteral("flags"), QStringLiteral("mailbox"), QStringLiteral("Drafts"),
                                             QStringLiteral("uid"), QString::number(uid)}))
        .trimmed();
  }
  // Relies on the fetch printing nothing when no message has this UID; the drafts saved here carry
  // flags, so their output is not empty.
  bool onServer(qint64 uid) { return !flagsOf(uid).isEmpty(); }

  const MailCredentials bob_ = mailCredentialsFor(u"bob", QStringLiteral("pw-bob"));
  std::unique_ptr<MailServerFixture> mail_;
  QTemporaryDir folder_;
  // Shared with the service's settings, which write the client's commands into it; tests clear it
  // to count from a chosen point.
  std::shared_ptr<RecordedCommands> recorded_ = std::make_shared<RecordedCommands>();
  // Members are destroyed in reverse order, so the service goes before the factory, the cache
  // before its directory, and the server after them.
  std::unique_ptr<MailCacheStore> cache_;
  std::unique_ptr<MailServiceFactory> factory_;
  std::unique_ptr<ImapMailService> service_;
};

// Covers a non-ASCII display name and subject, a Bcc and a two-line body, so the header encoding
// is exercised in each shape. Tests change their own copy.
ComposeDraft baseDraft() {
  ComposeDraft draft;
  draft.to = QStringLiteral("张老师 <zhang@zota.edu.cn>");
  draft.cc = QStringLiteral("Carol <carol@zota.edu.cn>");
  draft.bcc = QStringLiteral("dean@zota.edu.cn");
  draft.subject = QStringLiteral("第三周 homework");
  draft.plainText = QStringLiteral("请查收附件。\nThanks");
  return draft;
}

TEST_F(DraftsOnDovecot, EachShapeComesBackThroughTheReader) {
  start();
  // The shapes share one server and their drafts pile up in the same folder, so each is looked up
  // by the UID its save returned.
  const struct {
    const char* name;
    std::function<void(ComposeDraft&)> shape;
  } shapes[] = {
      {"plain text", [](ComposeDraft&) {}},
      {"HTML", [](ComposeDraft& d) { d.html = QStringLiteral("<p>请查收 <b>附件</b></p>"); }},
      {"attachments",
       [](ComposeDraft& d) {
         // The first name mixes Chinese, a blank and an extension. "notes." ends in a dot with no
         // extension after it and must fall back to the general type; "report.PDF" shows that the
         // extension is matched regardless of case.
         d.attachments = {{QStringLiteral("第三周作业 说明.docx"), patternBytes(70'000, 1)},
                          {QStringLiteral("notes."), patternBytes(10, 2)},
                          {QStringLiteral("report.PDF"), patternBytes(3'000, 3)}};
       }},
      {"a line of 10,000 characters", [](ComposeDraft& d) { d.plainText = QString(10'000, u'长'); }},
  };
  MailMessageReader reader(*service_);
  for (const auto& s : shapes) {
    SCOPED_TRACE(s.name);
    ComposeDraft draft = baseDraft();
    s.shape(draft);
    const std::optional<DraftSaveResult> saved = save(draft);
    ASSERT_TRUE(saved);
    // No previous draft was named, so there is nothing that could have been kept.
    EXPECT_FALSE(saved->previousDraftKept);
    EXPECT_TRUE(flagsOf(saved->uid).contains(QStringLiteral("\\Draft")));
    EXPECT_TRUE(flagsOf(saved->uid).contains(QStringLiteral("\\Seen")));

    const MailMessageDetail detail =
        runTask(reader.fetchMessageDetail(bob_, saved->uidValidity, MailFolder::drafts, saved->uid, false));
    EXPECT_EQ(detail.subject, draft.subject);
    EXPECT_TRUE(detail.recipients.contains(QStringLiteral("zhang@zota.edu.cn"))) << detail.recipients.toStdString();
    EXPECT_TRUE(detail.cc.value_or(QString()).contains(QStringLiteral("carol@zota.edu.cn")));
    // Line ends come back as CRLF, and a final one may be added, so both are evened out before
    // comparing. In the long-line shape, 10,000 characters of three UTF-8 bytes make 30,000
    // octets, far over the 998 allowed, so the body must be encoded and rejoined without stray
    // breaks.
    EXPECT_EQ(QString(detail.body).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).trimmed(), draft.plainText);
    if (draft.html) EXPECT_TRUE(detail.htmlBody.value_or(QString()).contains(QStringLiteral("<b>附件</b>")));
    // Stops the test on a mismatch, because the loop below indexes both lists with the same
    // position.
    ASSERT_EQ(detail.attachments.size(), draft.attachments.size());
    for (qsizetype i = 0; i < draft.attachments.size(); ++i) {
      const MailAttachmentInfo& info = detail.attachments[i];
      EXPECT_EQ(info.name, draft.attachments[i].fileName);
      // The part id comes from the structure the server reported, so this checks the MIME layout
      // as well as the base64 round trip.
      EXPECT_EQ(runTask(reader.downloadPartBytes(bob_, saved->uidValidity, MailFolder::drafts,
                                                 info.partId.value_or(QString()), saved->uid)),
                draft.attachments[i].bytes);
    }
    if (!draft.attachments.isEmpty()) {
      EXPECT_EQ(detail.attachments[1].mimeType, QStringLiteral("application/octet-stream"));
      EXPECT_EQ(detail.attachments[2].mimeType, QStringLiteral("application/pdf"));
    }
  }
}

// Follows one replacement through the server, the cache and the command log, then tries three
// saves that must be refused without touching the drafts already there.
TEST_F(DraftsOnDovecot, ANewDraftReplacesItsOlderCopyWhereTheServerDeletesSafely) {
  start();
  const std::optional<DraftSaveResult> first = save(baseDraft());
  ASSERT_TRUE(first);
  // The old copy is listed, so the cache holds it.
  runTask(MailboxQueries::of(*service_).loadFolderPage(bob_, std::nullopt, MailFolder::drafts, 1, 25));
  const MailMessageKey oldKey{MailFolder::drafts, first->uid, first->uidValidity};
  ASSERT_TRUE(runTask(cache_->readCachedSummary(bob_.address, oldKey)));
  // Drops the commands of the first save and the listing, so the count below belongs to the second
  // save alone.
  recorded_->lines.clear();

  const std::optional<DraftSaveResult> second = save(baseDraft(), first->uid, first->uidValidity);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->previousDraftKept);
  EXPECT_EQ(second->uidValidity, first->uidValidity);
  EXPECT_FALSE(onServer(first->uid));
  EXPECT_TRUE(onServer(second->uid));
  EXPECT_FALSE(runTask(cache_->readCachedSummary(bob_.address, oldKey)));
  // UID EXPUNGE names the one message to remove. A plain EXPUNGE would also take other messages
  // that happen to be marked deleted.
  EXPECT_EQ(recorded_->count(QStringLiteral("UID EXPUNGE %1").arg(first->uid)), 1) << recorded_->all().toStdString();

  // Named without a known identity, or under a changed one: refused before anything is appended.
  recorded_->lines.clear();
  // The texts are written out instead of using the constant, so a change of wording shows up here.
  // A missing validity is refused as unknown, one that is off by one as changed.
  EXPECT_EQ(failureOf([&] { save(baseDraft(), second->uid, std::nullopt); }),
            QStringLiteral("草稿箱身份不可用，请刷新草稿箱后重试。"));
  EXPECT_EQ(failureOf([&] { save(baseDraft(), second->uid, second->uidValidity + 1); }),
            QStringLiteral("草稿箱已更新，请刷新后重试。"));
  // An invalid recipient fails after connecting, before the append.
  ComposeDraft bad = baseDraft();
  bad.bcc = QStringLiteral("dean@");
  // The address error does not reach the caller as such; it arrives as the general mailbox
  // failure.
  EXPECT_EQ(failureOf([&] { save(bad); }), QStringLiteral("邮箱加载失败，请稍后重试。"));
  // The log was cleared before the three refusals, so zero covers all of them.
  EXPECT_EQ(recorded_->count(QStringLiteral("APPEND")), 0) << recorded_->all().toStdString();
  EXPECT_TRUE(onServer(second->uid));
}

// The announced list leaves out UIDPLUS, so the client has no way to expunge a single UID and must
// not try another one.
TEST_F(DraftsOnDovecot, WithoutUidPlusTheOlderDraftStaysAndTheCallerIsTold) {
  start(QStringLiteral("IMAP4rev1 MOVE"));
  const std::optional<DraftSaveResult> first = save(baseDraft());
  ASSERT_TRUE(first);
  const std::optional<DraftSaveResult> second = save(baseDraft(), first->uid, first->uidValidity);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->previousDraftKept);
  EXPECT_TRUE(onServer(first->uid));
  EXPECT_TRUE(onServer(second->uid));
  // The old draft is not even marked deleted, since a later expunge by some other client would
  // then remove it.
  EXPECT_EQ(recorded_->count(QStringLiteral("UID STORE")), 0) << recorded_->all().toStdString();
}

// What Dovecot always gets right: an APPEND answered without APPENDUID, or with another folder identity.
TEST(DraftsOnScriptedPeer, AnAppendWithoutItsUidOrUnderAnotherIdentityKeepsThePrevious) {
  // The peer below selects the folder under validity 7 and the caller names draft 5 under 7, so
  // the identity check passes in each case and the append reply alone decides the outcome.
  const struct {
    const char* name;
    QByteArray appendReply;
    std::optional<DraftSaveResult> expected;
  } cases[] = {
      {"no APPENDUID", "$TAG OK append done", std::nullopt},
      {"another validity", "$TAG OK [APPENDUID 99 12] append done", DraftSaveResult{12, 99, true}},
      {"same validity", "$TAG OK [APPENDUID 7 12] append done", DraftSaveResult{12, 7, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray appendReply = c.appendReply;
    testing::ScriptedImapPeer peer(
        testing::TestCertificateAuthority::shared().issue({}, QList<QHostAddress>{QHostAddress::LocalHost}),
        [appendReply, base = testing::plainImapScript("$TAG OK logged in")](const QByteArray& command) {
          // Matching is done on an upper-case copy, so it does not depend on how the client spells
          // its commands; the unmatched ones go to the base script as they came.
          const QByteArray upper = command.toUpper();
          if (upper == "CAPABILITY") return QList<QByteArray>{"* CAPABILITY IMAP4rev1 UIDPLUS", "$TAG OK done"};
          if (upper.startsWith("LIST"))
            return QList<QByteArray>{"* LIST () \"/\" INBOX", "* LIST (\\Drafts) \"/\" Drafts", "$TAG OK listed"};
          if (upper.startsWith("SELECT"))
            return QList<QByteArray>{"* 1 EXISTS", "* OK [UIDVALIDITY 7] ok", "* OK [UIDNEXT 12] ok",
                                     "$TAG OK [READ-WRITE] selected"};
          if (upper.startsWith("APPEND")) return QList<QByteArray>{appendReply};
          // Deletion would succeed if asked for, so a kept draft can only come from the client's
          // decision not to delete.
          if (upper.startsWith("UID STORE") || upper.startsWith("UID EXPUNGE")) return QList<QByteArray>{"$TAG OK done"};
          return base(command);
        });
    // No cache is handed over here, unlike in the fixture above.
    ImapMailService service(loopbackMailSettings(peer.port()));
    const MailCredentials bob = mailCredentialsFor(u"bob", QStringLiteral("pw-bob"));
    EXPECT_EQ(runTask(saveDraftSerialized(service, bob, baseDraft(), 5, 7)), c.expected);
    int expunges = 0;
    for (const QByteArray& line : peer.received()) expunges += line.startsWith("UID EXPUNGE 5") ? 1 : 0;
    // One expunge is expected just for the matching validity. With no result, or with validity 99,
    // the old draft must not be touched.
    EXPECT_EQ(expunges, c.expected && !c.expected->previousDraftKept ? 1 : 0);
    runTask(service.disconnect());
  }
}

}  // namespace
}  // namespace zota
