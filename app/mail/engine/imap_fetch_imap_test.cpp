/*
 * Runs IMAP fetches against a local Dovecot and checks what comes back, field by field. A fixture
 * stores two messages that get UIDs 1 and 2. Each test builds a service through the factory, hands
 * a coroutine job to runMailJob and disconnects at the end. The first test takes the path with
 * BODYSTRUCTURE, the second compares that path with the one lacking it, and the third covers what
 * a folder's new validity does to memos and cached pages.
 */
#include "app/mail/engine/imap_mail_service.h"
#include "app/mail/engine/mail_cache_store.h"
#include "app/mail/engine/mail_service_factory.h"

#include "app/mail/engine/imap_test_jobs.h"
#include "testing/mail_server_fixture.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace zota {
namespace {

using testing::MailServerFixture;
using testing::runTask;

using testing::MailJobStep;
using testing::loopbackMailSettings;
using testing::runMailJob;

// Selecting comes first because FETCH works on the mailbox selected in the session. The mailbox,
// set and items are taken by value, so they are copied into the coroutine frame and outlive the
// caller's temporaries; the client is a reference and has to stay alive until the task ends.
QCoro::Task<QList<ImapFetchedMessage>> selectAndFetch(ImapClient& client, QByteArray mailbox, ImapSet set,
                                                      ImapFetchItems items) {
  QCoro::Task<ImapSelection> selecting = client.select(mailbox);
  co_await std::move(selecting);
  QCoro::Task<QList<ImapFetchedMessage>> fetching = client.fetch(set, items);
  QList<ImapFetchedMessage> messages = co_await std::move(fetching);
  co_return messages;
}

// The part numbers asserted below follow from this nesting: 1 is the alternative with 1.1 (plain)
// and 1.2 (html), 2 is the PDF, and 3 is the forwarded message whose text is 3.1. Adding or moving
// a part shifts these numbers. Lines end in CRLF, so the byte count can be compared with the size
// the server reports.
const QByteArray kMixed =
    "From: =?UTF-8?B?5byg5LiJ?= <zhang@campus.test>\r\n"
    "To: Bob <bob@campus.test>, Team: amy@campus.test, cai@campus.test;\r\n"
    "Subject: Plans\r\n"
    "Date: Tue, 15 Dec 2026 10:00:00 +0800\r\n"
    "Message-ID: <m1@campus.test>\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"outer\"\r\n"
    "\r\n"
    "--outer\r\n"
    "Content-Type: multipart/alternative; boundary=\"inner\"\r\n"
    "\r\n"
    "--inner\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "\r\n"
    "Hello=20there\r\n"
    "--inner\r\n"
    "Content-Type: text/html; charset=utf-8\r\n"
    "\r\n"
    "<p>Hello there</p>\r\n"
    "--inner--\r\n"
    "--outer\r\n"
    "Content-Type: application/pdf; name=\"plan.pdf\"\r\n"
    "Content-Disposition: attachment; filename=\"plan.pdf\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "Content-ID: <pdf1@campus.test>\r\n"
    "\r\n"
    "JVBERi0xLjQKJcfsj6IKNSAwIG9iago8PC9MZW5ndGggNiAwIFI+PgpzdHJlYW0K\r\n"
    "--outer\r\n"
    "Content-Type: message/rfc822\r\n"
    "\r\n"
    "From: amy@campus.test\r\n"
    "Subject: Inner\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "Forwarded text\r\n"
    "--outer--\r\n";

class FetchOnDovecot : public ::testing::Test {
 protected:
  // The order of the saves fixes the UIDs: kMixed gets 1 and the short flagged message gets 2.
  // GTEST_SKIP returns from here and keeps the test body from running, so no test sees a server
  // that was not started.
  void SetUp() override {
    if (!MailServerFixture::isAvailable()) GTEST_SKIP() << "Dovecot needs root";
    mail_.addUser(bob_.address, bob_.password);
    mail_.start();
    mail_.saveMessage(bob_.address, QStringLiteral("INBOX"), kMixed);
    mail_.saveMessage(bob_.address, QStringLiteral("INBOX"),
                      "From: amy@campus.test\r\nSubject: Short\r\n\r\nJust text.\r\n", {QStringLiteral("\\Flagged")});
  }
  // Asks the server through doveadm instead of the client being tested, so a flag the client
  // reports wrongly cannot hide itself. The result is raw text in which callers search for a flag
  // name.
  QByteArray serverFlags(quint32 uid) {
    return mail_
        .doveadm({QStringLiteral("fetch"), QStringLiteral("-u"), bob_.address, QStringLiteral("flags"),
                  QStringLiteral("mailbox"), QStringLiteral("INBOX"), QStringLiteral("uid"), QString::number(uid)})
        .trimmed();
  }
  MailServerFixture mail_;
  const MailCredentials bob_ = mailCredentialsFor(u"bob", QStringLiteral("pw-bob"));
};

TEST_F(FetchOnDovecot, OneFetchGivesFlagsSizeEnvelopeStructureAndSectionsWithoutSettingSeen) {
  MailServiceFactory factory(loopbackMailSettings(mail_.imapsPort()));
  std::unique_ptr<ImapMailService> service = factory.create();
  ImapFetchItems items;
  // Asking for bodyStructure makes fetchReadableWithoutLibrary false for these items.
  items.flags = items.size = items.envelope = items.bodyStructure = true;
  // The names are given here in another case than in the lookup further down; the body is still
  // found because section keys are upper-cased.
  const ImapSection headers = ImapSection::headerFields({"subject", "FROM"});
  // Part 1.2 is left out on purpose of the later check that an unrequested section has no body.
  // Part 2 is limited to 8 bytes from offset 0.
  items.bodies << ImapBodyRequest{headers} << ImapBodyRequest{ImapSection::fromFetchId("1.1")}
               << ImapBodyRequest{ImapSection::fromFetchId("2"), ImapPartialRange{0, 8}}
               << ImapBodyRequest{ImapSection::fromFetchId("3.1")};
  MailJobStep<QList<ImapFetchedMessage>> body = [items](ImapMailService&, ImapClient& client) {
    // UID 99 does not exist. A UID FETCH passes over unknown UIDs without an error, so three
    // requested UIDs give two messages.
    return selectAndFetch(client, "INBOX", ImapSet::of({1, 2, 99}), items);
  };
  const QList<ImapFetchedMessage> messages = runMailJob(*service, bob_, body);
  ASSERT_EQ(messages.size(), 2);
  const ImapFetchedMessage& first = messages[0];
  EXPECT_EQ(first.uid, 1u);
  EXPECT_EQ(first.sequence, 1u);
  ASSERT_TRUE(first.flags);
  // Checked although bodies were fetched in the same command: the request uses BODY.PEEK, which
  // leaves \Seen alone, where a plain BODY[...] would set it.
  EXPECT_FALSE(first.flags->contains(QStringLiteral("\\Seen")));
  EXPECT_EQ(first.size, quint32(kMixed.size()));

  ASSERT_TRUE(first.envelope);
  EXPECT_EQ(first.envelope->subject, "Plans");
  EXPECT_EQ(first.envelope->messageId, "<m1@campus.test>");
  ASSERT_EQ(first.envelope->from.size(), 1);
  EXPECT_EQ(first.envelope->from[0].name, "=?UTF-8?B?5byg5LiJ?=");  // raw: decoding is the reader's
  EXPECT_EQ(first.envelope->from[0].mailbox, "zhang");
  EXPECT_EQ(first.envelope->from[0].host, "campus.test");
  // A group arrives with its start and end markers.
  ASSERT_EQ(first.envelope->to.size(), 5);
  // The five entries are Bob, the start of Team, amy, cai and the end marker. A start marker
  // carries the group's name as its mailbox and has no host.
  EXPECT_EQ(first.envelope->to[1].mailbox, "Team");
  EXPECT_TRUE(first.envelope->to[1].host.isEmpty());

  ASSERT_TRUE(first.bodyStructure);
  const ImapBodyNode& root = *first.bodyStructure;
  EXPECT_EQ(root.type, "multipart");
  EXPECT_EQ(root.subtype, "mixed");
  // The outermost multipart has no number of its own; numbering starts with its children.
  EXPECT_EQ(root.fetchId, "");
  ASSERT_EQ(root.children.size(), 3u);
  const ImapBodyNode& alternative = root.children[0];
  EXPECT_EQ(alternative.fetchId, "1");
  ASSERT_EQ(alternative.children.size(), 2u);
  EXPECT_EQ(alternative.children[0].fetchId, "1.1");
  EXPECT_EQ(alternative.children[0].subtype, "plain");
  EXPECT_EQ(alternative.children[0].encoding, "quoted-printable");
  EXPECT_EQ(alternative.children[0].parameter("charset"), "utf-8");
  EXPECT_EQ(alternative.children[1].fetchId, "1.2");
  EXPECT_EQ(alternative.children[1].subtype, "html");
  const ImapBodyNode& pdf = root.children[1];
  EXPECT_EQ(pdf.fetchId, "2");
  EXPECT_EQ(pdf.type, "application");
  EXPECT_EQ(pdf.encoding, "base64");
  EXPECT_EQ(pdf.id, "<pdf1@campus.test>");
  ASSERT_TRUE(pdf.disposition);
  EXPECT_EQ(pdf.disposition->type, "attachment");
  EXPECT_EQ(pdf.disposition->parameters.value(0).second, "plan.pdf");
  const ImapBodyNode& forwarded = root.children[2];
  EXPECT_EQ(forwarded.fetchId, "3");
  EXPECT_EQ(forwarded.type, "message");
  ASSERT_TRUE(forwarded.envelope);
  EXPECT_EQ(forwarded.envelope->subject, "Inner");
  // The forwarded message is not a multipart, so its single text body becomes the only child,
  // numbered 3.1.
  ASSERT_EQ(forwarded.children.size(), 1u);
  EXPECT_EQ(forwarded.children[0].fetchId, "3.1");

  // The fields come in the order they have in the message, From before Subject, not in the order
  // of the request, and the blank line that ends a header is included. The "?" makes a missing
  // body show up as a plain mismatch.
  EXPECT_EQ(first.body(ImapSection::headerFields({"SUBJECT", "FROM"})).value_or("?"),
            "From: =?UTF-8?B?5byg5LiJ?= <zhang@campus.test>\r\nSubject: Plans\r\n\r\n");
  // Bodies are returned in their transfer encoding, so =20 is still there.
  EXPECT_EQ(first.body(ImapSection::fromFetchId("1.1")), QByteArray("Hello=20there"));
  // The 8 bytes are counted in the base64 text, not in the decoded file. The lookup names only the
  // section, without the range.
  EXPECT_EQ(first.body(ImapSection::fromFetchId("2")), QByteArray("JVBERi0x"));
  EXPECT_EQ(first.body(ImapSection::fromFetchId("3.1")), QByteArray("Forwarded text"));
  EXPECT_FALSE(first.body(ImapSection::fromFetchId("1.2")));

  const ImapFetchedMessage& second = messages[1];
  EXPECT_EQ(second.uid, 2u);
  ASSERT_TRUE(second.flags);
  EXPECT_TRUE(second.flags->contains(QStringLiteral("\\Flagged")));
  ASSERT_TRUE(second.bodyStructure);
  EXPECT_EQ(second.bodyStructure->type, "text");
  // A message with a single part has an empty fetchId at the root, although its body is requested
  // as section "1", as the next test does.
  EXPECT_EQ(second.bodyStructure->fetchId, "");

  // Only an explicit store sets \Seen.
  EXPECT_FALSE(serverFlags(1).contains("\\Seen")) << serverFlags(1).toStdString();
  MailJobStep<bool> store = [](ImapMailService&, ImapClient& client) -> QCoro::Task<bool> {
    // The inner lambda is the coroutine and gets the client as a parameter, because parameters are
    // copied into the coroutine frame. Captures would live in the lambda object, a temporary that
    // is gone once the outer lambda returns.
    return [](ImapClient* c) -> QCoro::Task<bool> {
      QCoro::Task<ImapSelection> selecting = c->select("INBOX");
      co_await std::move(selecting);
      QCoro::Task<void> storing = c->storeFlags(ImapSet::of({1}), ImapFlagChange::add, {QStringLiteral("\\Seen")});
      co_await std::move(storing);
      co_return true;
    }(&client);
  };
  runMailJob(*service, bob_, store);
  EXPECT_TRUE(serverFlags(1).contains("\\Seen")) << serverFlags(1).toStdString();
  runTask(service->disconnect());
}

void expectSameAddresses(const QList<ImapAddress>& ours, const QList<ImapAddress>& library) {
  // ASSERT leaves only this helper, not the calling test, but it keeps the loop from indexing past
  // the shorter list.
  ASSERT_EQ(ours.size(), library.size());
  for (qsizetype i = 0; i < ours.size(); ++i) {
    EXPECT_EQ(ours[i].name, library[i].name);
    EXPECT_EQ(ours[i].route, library[i].route);
    EXPECT_EQ(ours[i].mailbox, library[i].mailbox);
    EXPECT_EQ(ours[i].host, library[i].host);
  }
}

// Without BODYSTRUCTURE the answer is read without libetpan's parser; with it, libetpan reads it. Both must
// give the same values for the same messages.
TEST_F(FetchOnDovecot, TheOwnReaderAndLibetpansGiveTheSameMessages) {
  // Gathers text that is easy to read differently: escaped quotes in a name, a group without
  // members, a comment before an address, and a subject with raw UTF-8, quotes and a backslash. It
  // becomes UID 3, after the two messages from SetUp.
  mail_.saveMessage(bob_.address, QStringLiteral("INBOX"),
                    "From: \"Amy \\\"A\\\" Li\" <amy@campus.test>\r\n"
                    "To: undisclosed-recipients:;\r\n"
                    "Cc: (comment) cai@campus.test, =?UTF-8?Q?=E8=94=A1?= <cai2@campus.test>\r\n"
                    "Subject: \xe8\xae\xa1\xe5\x88\x92 (draft) \"quoted\" \\ back\r\n"
                    "In-Reply-To: <m1@campus.test>\r\n"
                    "References: <m0@campus.test> <m1@campus.test>\r\n"
                    "Content-Type: text/plain; charset=utf-8\r\n"
                    "\r\n"
                    "\xe6\xad\xa3\xe6\x96\x87 body\r\nline two\r\n",
                    {QStringLiteral("\\Answered")});
  // Adds a keyword next to the system flag \Answered. The message has to be saved first, since it
  // is addressed by its UID.
  mail_.doveadm({QStringLiteral("flags"), QStringLiteral("add"), QStringLiteral("-u"), bob_.address,
                 QStringLiteral("$Label1"), QStringLiteral("mailbox"), QStringLiteral("INBOX"), QStringLiteral("uid"),
                 QStringLiteral("3")});
  // A subject without a value, no addresses and no body text, so both readers also meet empty
  // envelope fields.
  mail_.saveMessage(bob_.address, QStringLiteral("INBOX"), "Subject:\r\n\r\n");
  MailServiceFactory factory(loopbackMailSettings(mail_.imapsPort()));
  std::unique_ptr<ImapMailService> service = factory.create();
  ImapFetchItems items;
  items.flags = items.size = items.envelope = true;
  const ImapSection headers = ImapSection::headerFields({"SUBJECT", "FROM", "REFERENCES", "X-NONE"});
  // The range starts at byte 2 and asks for 40 bytes. The third message's body has 23, so the
  // server answers with the 21 that are left.
  items.bodies << ImapBodyRequest{headers} << ImapBodyRequest{ImapSection::fromFetchId("1"), ImapPartialRange{2, 40}}
               << ImapBodyRequest{ImapSection::header()} << ImapBodyRequest{ImapSection::whole()};
  // The two requests differ in this one item, so a difference in the results comes from the reader
  // and not from what was asked.
  ImapFetchItems withStructure = items;
  withStructure.bodyStructure = true;
  MailJobStep<QPair<QList<ImapFetchedMessage>, QList<ImapFetchedMessage>>> both =
      [items, withStructure](ImapMailService&, ImapClient& client)
      -> QCoro::Task<QPair<QList<ImapFetchedMessage>, QList<ImapFetchedMessage>>> {
    // The captured items are passed on as parameters, so the coroutine holds its own copies and
    // does not depend on the outer lambda's captures.
    return [](ImapClient* c, ImapFetchItems own, ImapFetchItems library)
               -> QCoro::Task<QPair<QList<ImapFetchedMessage>, QList<ImapFetchedMessage>>> {
      // An end of 0 means an open range, "1:*", so every message in the mailbox is fetched.
      QCoro::Task<QList<ImapFetchedMessage>> first = selectAndFetch(*c, "INBOX", ImapSet::range(1, 0), own);
      QList<ImapFetchedMessage> ours = co_await std::move(first);
      // No second select is needed: the mailbox is still selected. The first fetch only peeked, so
      // the flags are the same for both.
      QCoro::Task<QList<ImapFetchedMessage>> second = c->fetch(ImapSet::range(1, 0), library);
      QList<ImapFetchedMessage> theirs = co_await std::move(second);
      co_return qMakePair(ours, theirs);
    }(&client, items, withStructure);
  };
  const auto [ours, library] = runMailJob(*service, bob_, both);
  ASSERT_EQ(ours.size(), 4);
  ASSERT_EQ(ours.size(), library.size());
  for (qsizetype i = 0; i < ours.size(); ++i) {
    SCOPED_TRACE(i);
    // The reader without libetpan has no code that fills the structure.
    EXPECT_FALSE(ours[i].bodyStructure);
    EXPECT_EQ(ours[i].sequence, library[i].sequence);
    EXPECT_EQ(ours[i].uid, library[i].uid);
    EXPECT_EQ(ours[i].flags, library[i].flags);
    EXPECT_EQ(ours[i].size, library[i].size);
    EXPECT_EQ(ours[i].bodies, library[i].bodies);
    ASSERT_TRUE(ours[i].envelope && library[i].envelope);
    const ImapEnvelope& a = *ours[i].envelope;
    const ImapEnvelope& b = *library[i].envelope;
    EXPECT_EQ(a.date, b.date);
    EXPECT_EQ(a.subject, b.subject);
    EXPECT_EQ(a.inReplyTo, b.inReplyTo);
    EXPECT_EQ(a.messageId, b.messageId);
    // Goes through the six address lists by pointer to member, so both envelopes are compared list
    // by list with the same code.
    for (auto list : {&ImapEnvelope::from, &ImapEnvelope::sender, &ImapEnvelope::replyTo, &ImapEnvelope::to,
                      &ImapEnvelope::cc, &ImapEnvelope::bcc})
      expectSameAddresses(a.*list, b.*list);
  }
  // Equality alone would also hold if both readers made the same mistake, so the third message is
  // checked against literal values too.
  EXPECT_EQ(ours[2].envelope->subject, "\xe8\xae\xa1\xe5\x88\x92 (draft) \"quoted\" \\ back");
  EXPECT_EQ(ours[2].envelope->from.value(0).name, "Amy \"A\" Li");
  EXPECT_TRUE(ours[2].flags->contains(QStringLiteral("\\Answered")) && ours[2].flags->contains(QStringLiteral("$Label1")));
  // The body's first character takes three bytes and the range skips two of them, so the result
  // starts with its last byte, \xa3. Ranges count bytes, not characters.
  EXPECT_EQ(ours[2].body(ImapSection::fromFetchId("1")), QByteArray("\xa3\xe6\x96\x87 body\r\nline two\r\n"));
  runTask(service->disconnect());
}

TEST_F(FetchOnDovecot, AdoptingAnotherValidityDropsThatFoldersMemosAndCachedPages) {
  // Declared before the cache so that the directory is removed only after the cache is destroyed.
  QTemporaryDir folder;
  MailCacheStore cache(
      folder.path(), []() -> QCoro::Task<DataKey> { co_return DataKey(QByteArray(32, 'k')); },
      []() { return std::pair{QStringLiteral("imap.example.edu"), QStringLiteral("smtp.example.edu")}; });
  MailPage page;
  page.accountAddress = bob_.address;
  for (qint64 uid : {2, 1}) {
    MailMessageSummary summary;
    summary.uid = uid;
    summary.folder = MailFolder::inbox;
    // The summaries and the page both carry validity 7, the value that becomes outdated when the
    // job adopts 8.
    summary.uidValidity = 7;
    page.summaries.append(summary);
  }
  page.folder = MailFolder::inbox;
  page.totalCount = 2;
  page.page = 1;
  page.pageSize = 25;
  page.uidValidity = 7;
  runTask(cache.storeLoadedPage(bob_.address, page, false, false));
  // Shows that the page can be read before the change; without this, the check at the end would
  // also pass if nothing had been stored.
  ASSERT_TRUE(runTask(cache.readCachedFirstPage(bob_.address, MailFolder::inbox, false)));

  MailServiceFactory factory(loopbackMailSettings(mail_.imapsPort()), &cache);
  std::unique_ptr<ImapMailService> service = factory.create();
  EXPECT_EQ(service->cache(), &cache);
  MailJobStep<bool> body = [](ImapMailService& s, ImapClient&) -> QCoro::Task<bool> {
    return [](ImapMailService* service) -> QCoro::Task<bool> {
      // The four keys cover the cases: the inbox under the old validity, under the new one and
      // with none known, and another folder that also has validity 7. Only the keys matter, so the
      // values are null.
      service->rawMessageMemo().insert(MailMemoKey{MailFolder::inbox, 7, 1}, nullptr);
      service->rawMessageMemo().insert(MailMemoKey{MailFolder::inbox, 8, 1}, nullptr);
      service->rawMessageMemo().insert(MailMemoKey{MailFolder::inbox, std::nullopt, 2}, nullptr);
      service->rawMessageMemo().insert(MailMemoKey{MailFolder::sent, 7, 1}, nullptr);
      QCoro::Task<void> adopting = service->adoptFolderValidity(MailFolder::inbox, 8);
      co_await std::move(adopting);
      co_return true;
    }(&s);
  };
  runMailJob(*service, bob_, body);
  QList<MailMemoKey> left = service->rawMessageMemo().keys();
  // The inbox entries with validity 7 and with no validity are gone. The sent entry stays although
  // its number is 7 too, because a validity counts only within its folder.
  EXPECT_EQ(left.size(), 2);
  EXPECT_TRUE(service->rawMessageMemo().contains(MailMemoKey{MailFolder::inbox, 8, 1}));
  EXPECT_TRUE(service->rawMessageMemo().contains(MailMemoKey{MailFolder::sent, 7, 1}));
  EXPECT_FALSE(runTask(cache.readCachedFirstPage(bob_.address, MailFolder::inbox, false)));
  // A closed connection takes its memos along.
  runTask(service->disconnect());
  EXPECT_TRUE(service->rawMessageMemo().isEmpty());
}

}  // namespace
}  // namespace zota
