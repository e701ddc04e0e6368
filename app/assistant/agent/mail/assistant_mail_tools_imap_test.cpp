// The assistant's mail tools on a real Dovecot: searches over the folders with their filters, cursors on a fake
// clock, the per-call limits over a large inbox, body windows, attachment texts and the faults of a mailbox
// that changes under a search. Every test ends by checking that nothing was marked seen.
#include "app/assistant/agent/mail/assistant_mail_tools.h"

#include "app/documents/document_test_fixtures.h"
#include "app/documents/document_text.h"
#include "app/mail/engine/imap_test_jobs.h"
#include "app/mail/engine/mail_cache_store.h"
#include "app/mail/engine/mail_service_factory.h"
#include "testing/mail_server_fixture.h"
#include "testing/wait_until.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <atomic>

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::DocumentFixtures;
using testing::MailServerFixture;
using testing::RecordedCommands;
using testing::loopbackMailSettings;
using testing::runTask;

// Mail headers carry ASCII only, so Chinese names and subjects travel as one base64 encoded word:
// three characters are nine UTF-8 bytes and become twelve base64 characters between the markers.
QByteArray encodedWord(const QString& text) { return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?="; }

// Each full line holds 76 base64 characters, that is 57 bytes of data, and ends in CRLF. 6000
// bytes give 8000 characters, so 105 full lines and one of 20. Empty data gives no line at all.
QByteArray base64Lines(const QByteArray& data) {
  const QByteArray encoded = data.toBase64();
  QByteArray out;
  for (qsizetype at = 0; at < encoded.size(); at += 76) out += encoded.mid(at, 76) + "\r\n";
  return out;
}

struct Attachment {
  QString name;
  QByteArray type;
  QByteArray bytes;
  std::optional<qint64> declaredSize;  // the disposition's size parameter, which the sender sets
};

// The tests fill this by position as sender name, address, subject, body and date, and leave the
// rest at their defaults. Several neighbours share the type QString, so reordering the fields
// would swap values without a compile error.
struct Mail {
  QString fromName;
  QByteArray fromAddress;
  QString subject;
  QString body;
  std::optional<QDateTime> date;
  QList<Attachment> attachments;
  QString html;  // a text/html alternative only, when the body is empty

  // Builds the whole MIME message. The body is part 1 and the attachments follow from part 2 in
  // list order; the tests' part ids rest on that numbering.
  QByteArray bytes() const {
    QByteArray head = "From: " + encodedWord(fromName) + " <" + fromAddress + ">\r\nTo: bob@mail.zota.edu.cn\r\n" +
                      "Subject: " + encodedWord(subject) + "\r\nMIME-Version: 1.0\r\n";
    // Without a date the header is left out entirely, which is how the undated mail of the folder
    // search is made.
    if (date) head += "Date: " + date->toString(Qt::RFC2822Date).toUtf8() + "\r\n";
    // This block brings its own Content-Type and the blank line that ends the headers. It can
    // therefore follow the message's headers directly or stand as the first part after a boundary.
    // An empty body still yields an empty text/plain part.
    const QByteArray text = !html.isEmpty()
                                ? "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                                      base64Lines(html.toUtf8())
                                : "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                                      base64Lines(body.toUtf8());
    if (attachments.isEmpty()) return head + text;
    // The short boundary cannot collide with the content: base64 has no hyphen, so no encoded line
    // can look like a delimiter. Every encoded line ends in CRLF, so each delimiter starts on a
    // line of its own.
    QByteArray out = head + "Content-Type: multipart/mixed; boundary=zz\r\n\r\n--zz\r\n" + text;
    for (const Attachment& attachment : attachments) {
      // The name is written twice, as the type's name and as the disposition's filename. The size
      // parameter appears only when a test declares one, and it need not agree with the real
      // bytes.
      out += "--zz\r\nContent-Type: " + attachment.type + "; name=\"" + encodedWord(attachment.name) +
             "\"\r\nContent-Disposition: attachment; filename=\"" + encodedWord(attachment.name) + '"' +
             (attachment.declaredSize ? "; size=" + QByteArray::number(*attachment.declaredSize) : QByteArray()) +
             "\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64Lines(attachment.bytes);
    }
    return out + "--zz--\r\n";
  }
};

// Runs the call and returns the text of the Error it throws. The placeholder for success makes a
// missing refusal show up as a plain text mismatch. Exceptions of other types pass through and
// fail the test.
template <typename Call>
QString refusalOf(Call call) {
  try {
    call();
  } catch (const Error& error) {
    return error.text();
  }
  return QStringLiteral("(accepted)");
}

// Keeps the order of the result, so comparing against a list checks the sorting as well as the
// selection.
QStringList subjectsOf(const AssistantToolResult& result) {
  QStringList subjects;
  for (const AssistantMailMessage& message : result.messages) subjects << message.subject;
  return subjects;
}

// Each test saves its mails, calls tools() and then runs tasks against the server. Members are
// destroyed in reverse order, so the factory, which borrows the cache by raw pointer, goes before
// it, and the cache goes before its folder.
class MailToolsOnDovecot : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here leaves out the test body, but TearDown still runs, with no tools and no server
    // started.
    if (!MailServerFixture::isAvailable()) GTEST_SKIP() << "Dovecot needs root";
    mail_.addUser(account_->address, account_->password);
    mail_.start();
    cache_ = std::make_unique<MailCacheStore>(
        folder_.path(), []() -> QCoro::Task<DataKey> { co_return DataKey(QByteArray(32, 'k')); },
        []() { return std::pair{QStringLiteral("imap.zota.edu.cn"), QStringLiteral("smtp.zota.edu.cn")}; });
    // Comes after the server's start and the cache's creation, because it needs the port and the
    // cache pointer. The command record is shared, so the tests can count what the client sent.
    factory_ = std::make_unique<MailServiceFactory>(loopbackMailSettings(mail_.imapsPort(), recorded_), cache_.get());
  }
  // The order matters: first the checks that need a live server, then the end of the service, and
  // last the cache's pending writes.
  void TearDown() override {
    if (!tools_) return;
    ImapMailService* service = tools_->service();
    // Nothing any tool did may have marked a message seen, in any folder.
    for (const QString& mailbox : {QStringLiteral("INBOX"), QStringLiteral("Sent Messages"), QStringLiteral("Junk")}) {
      // Only folders that save() wrote to are asked about; a test using INBOX alone skips the
      // other two.
      if (!mailboxes_.contains(mailbox)) continue;
      // The search prints the messages that carry the seen flag, so empty output means there are
      // none. It asks the server itself and does not rely on what the client believes.
      EXPECT_TRUE(mail_.doveadm({QStringLiteral("search"), QStringLiteral("-u"), user_,
                                 QStringLiteral("mailbox"), mailbox, QStringLiteral("SEEN")})
                      .trimmed()
                      .isEmpty())
          << mailbox.toStdString();
    }
    EXPECT_EQ(recorded_->count(QStringLiteral("UID STORE")), 0);
    // Disposing hands the service to its own disconnect, which must end before the cache goes.
    const std::weak_ptr<const bool> life = service->lifetime();
    // The weak pointer was taken first because the service can no longer be reached through the
    // tools after this reset. Its expiry is the sign that the service has really ended.
    tools_.reset();
    EXPECT_TRUE(testing::waitUntil([&] { return life.expired(); }));
    // The cache's chain runs in order: a read queued last ends after every write still pending.
    runTask(cache_->readCacheRecord(QStringLiteral("none.bin")));
  }

  // Creates the tools, or replaces earlier ones after waiting for their service to end. A
  // reference returned before such a replacement is dead. find() goes through the same member, so
  // this must be called before it.
  AssistantMailTools& tools(AssistantMailToolsOptions options = {}) {
    if (tools_) {
      const std::weak_ptr<const bool> life = tools_->service()->lifetime();
      tools_.reset();
      EXPECT_TRUE(testing::waitUntil([&] { return life.expired(); }));
    }
    if (!options.clock) options.clock = &clock_;
    // Gives 24 predictable bytes, which base64 turns into 32 characters, the cursor length the
    // tests expect. The last byte counts up, so the first 256 cursors of a test all differ.
    if (!options.cursorBytes)
      options.cursorBytes = [this] { return QByteArray(23, 'c') + char(++cursorSerial_); };
    // The callback reads the fixture's account through this pointer on each call. A test can thus
    // change the password, switch the account or sign out while the tools are running.
    std::optional<MailCredentials>* account = &account_;
    tools_ = std::make_unique<AssistantMailTools>(
        // A copy: co_return of an lvalue moves from it.
        factory_->create(),
        [account]() -> QCoro::Task<std::optional<MailCredentials>> { co_return std::optional<MailCredentials>(*account); },
        std::move(options));
    return *tools_;
  }

  // Counts back from the fake clock and not from the system time, so a mail's age agrees with the
  // clock the tools see. The milliseconds are 64-bit: 30 days are 2,592,000,000 of them, too many
  // for a 32-bit int.
  QDateTime daysAgo(double days) const {
    return QDateTime::fromMSecsSinceEpoch(toEpochMilliseconds(clock_.now()) - qint64(days * 86'400'000));
  }
  // Arrival follows the order of the calls, so the last one saved lists first.
  void save(const QString& mailbox, const Mail& mail) {
    // Remembered so that TearDown knows which folders to check for seen messages.
    mailboxes_ << mailbox;
    // Arrival times are one second apart from a fixed start and have nothing to do with the Date
    // header. List order and message age can therefore be set independently.
    mail_.saveMessage(user_, mailbox, mail.bytes(), {}, QDateTime::fromSecsSinceEpoch(++arrival_));
  }
  qint64 validity(const QString& mailbox) { return mail_.uidValidity(user_, mailbox); }
  // The server numbers a fresh INBOX from 1 in the order of saving, so inboxKey(3) is the third
  // mail saved there. A UID means something only together with the folder's UIDVALIDITY, which is
  // asked for anew each time.
  MailMessageKey inboxKey(qint64 uid) { return {MailFolder::inbox, uid, validity(QStringLiteral("INBOX"))}; }

  // Not a coroutine itself: the JSON is parsed as soon as this is called, and only the search
  // waits for the task to run. Inside refusalOf both kinds of error are caught.
  QCoro::Task<AssistantToolResult> find(const char* arguments) {
    return tools_->findMailMessages(parseFindMailMessagesArgs(parseJson(QByteArray(arguments))), 2);
  }

  QTemporaryDir folder_;
  MailServerFixture mail_;
  // An empty optional means that nobody is signed in.
  std::optional<MailCredentials> account_ = mailCredentialsFor(u"bob", QStringLiteral("pw-bob"));
  // A copy taken at construction, so TearDown can still query the right mailbox after a test has
  // cleared or replaced the account. It must be declared after the account it reads.
  const QString user_ = account_->address;
  std::shared_ptr<RecordedCommands> recorded_ = std::make_shared<RecordedCommands>();
  std::unique_ptr<MailCacheStore> cache_;
  std::unique_ptr<MailServiceFactory> factory_;
  std::unique_ptr<AssistantMailTools> tools_;
  // Starts on a whole second, because the Date header carries no milliseconds and would otherwise
  // lose the fraction. After that it moves only when a test advances it.
  FakeClock clock_{Instant(std::chrono::seconds(QDateTime::currentSecsSinceEpoch()))};
  QSet<QString> mailboxes_;
  qint64 arrival_ = 1'700'000'000;
  int cursorSerial_ = 0;
};

TEST_F(MailToolsOnDovecot, SearchesTheFoldersInOrderWithTheirFilters) {
  save("INBOX", {"教务处", "jwc@zota.edu.cn", "旧通知", "上学期的安排", daysAgo(30)});
  // The sender's host begins with the university's domain but ends in another one, so a check by
  // prefix or by substring would wrongly accept it as official.
  save("INBOX", {"图书馆", "lib@zota.edu.cn.example.com", "借阅提醒", "请按时归还", daysAgo(3)});
  // The words the search looks for lie beyond the list row's preview.
  save("INBOX", {"同学", "s2023@mail.zota.edu.cn", "小组作业", QStringLiteral("周五讨论") + QString(100, u'。') + QStringLiteral("期末考试复习"),
                 daysAgo(2)});
  save("INBOX", {"教务处", "jwc@zota.edu.cn", "期末考试安排", "考场在A栋", daysAgo(1)});
  // With no Date header there is no age to compare, yet this mail arrives last in INBOX and so
  // lists first.
  save("INBOX", {"外校", "x@example.org", "无日期邮件", "没有日期", std::nullopt});
  save("Sent Messages", {"Bob", "bob@mail.zota.edu.cn", "回复：期末考试安排", "收到", daysAgo(1)});
  save("Junk", {"广告", "ad@example.net", "中奖通知", "点击领取", daysAgo(1)});
  tools();

  // The first row stops at four messages with the fifth still unexamined, hence truncated. A
  // lookback of 0 lifts the time bound, which is why the 30-day-old notice turns up only in a row
  // that asks for it. The upper-case sender row shows that case is ignored and that part of an
  // address is enough.
  const struct {
    const char* arguments;
    QStringList subjects;
    const char* completeness;
    bool scanComplete;
  } rows[] = {
      // Newest first within the week (the undated mail is never cut by the time bound), up to the limit.
      {R"({"include_body": false})", {"无日期邮件", "期末考试安排", "小组作业", "借阅提醒"}, "truncated", false},
      // Folders in the order asked; the group mail matches by its body only.
      {R"({"query": "期末考试", "folders": ["sent", "inbox"], "include_body": false})",
       {"回复：期末考试安排", "期末考试安排", "小组作业"}, "complete", true},
      {R"({"query": "期末考试", "search_scope": "metadata", "include_body": false})", {"期末考试安排"}, "complete", true},
      {R"({"query": "考场", "search_scope": "body"})", {"期末考试安排"}, "complete", true},
      // Only the university's own domain: not the students' mail host, not a look-alike, not another school.
      {R"({"official_senders_only": true, "lookback_days": 0, "include_body": false})", {"期末考试安排", "旧通知"},
       "complete", true},
      {R"({"sender": "同学", "include_body": false})", {"小组作业"}, "complete", true},
      {R"({"sender": "JWC@ZOTA", "lookback_days": 0, "limit": 1, "include_body": false})", {"期末考试安排"}, "truncated",
       false},
      {R"({"folders": ["junk"]})", {"中奖通知"}, "complete", true},
      {R"({"query": "不存在的词", "lookback_days": 0, "folders": ["inbox", "sent", "junk"]})", {}, "empty", true},
  };
  // All rows run on the same tools one after another, so a search without a cursor must start
  // afresh whatever the rows before it left stored.
  for (const auto& row : rows) {
    const AssistantToolResult result = runTask(find(row.arguments));
    EXPECT_EQ(subjectsOf(result), row.subjects) << row.arguments;
    EXPECT_EQ(result.completeness, QString::fromUtf8(row.completeness)) << row.arguments;
    EXPECT_EQ(result.scanComplete, row.scanComplete) << row.arguments;
    // A cursor is given exactly when something is left to scan, so an empty one tells the caller
    // that the search is finished.
    EXPECT_EQ(result.nextCursor.isEmpty(), row.scanComplete) << row.arguments;
    EXPECT_EQ(result.kind, QStringLiteral("mail_search"));
  }

  // With bodies: the window of each match, and the official sender split into name and address.
  const AssistantToolResult withBodies = runTask(find(R"({"query": "考场 A栋", "search_scope": "body"})"));
  // The two words of the query stand apart in the body with another character between them. One
  // match therefore shows that they are looked for separately and not as a phrase.
  ASSERT_EQ(withBodies.messages.size(), 1);
  const AssistantMailMessage& exam = withBodies.messages.first();
  EXPECT_EQ(exam.bodyText, QStringLiteral("考场在A栋"));
  EXPECT_EQ(exam.contentState, QStringLiteral("complete"));
  EXPECT_EQ(exam.senderName, QStringLiteral("教务处"));
  EXPECT_EQ(exam.senderEmail, QStringLiteral("jwc@zota.edu.cn"));
  // Together with the UID this forms the key for a later read, so it must be the folder's real
  // value.
  EXPECT_EQ(exam.mailboxUidValidity, validity(QStringLiteral("INBOX")));
  EXPECT_EQ(withBodies.scannedCount, 5);  // the old notice is examined, then left out by the time bound
  EXPECT_EQ(withBodies.matchedCount, 1);
  EXPECT_TRUE(withBodies.resultKey.startsWith(QStringLiteral("mail-search:")));
}

TEST_F(MailToolsOnDovecot, CursorsLiveTwentyMinutesForTheirArgumentsAndTheirAccount) {
  // Six messages at two per page make three pages, so the first page always leaves a cursor
  // behind.
  for (int i = 1; i <= 6; ++i) save("INBOX", {"教务处", "jwc@zota.edu.cn", QStringLiteral("通知%1").arg(i), "正文", daysAgo(1)});
  AssistantMailTools& mail = tools();
  const char* page = R"({"limit": 2, "include_body": false})";
  const AssistantToolResult first = runTask(find(page));
  EXPECT_EQ(subjectsOf(first), (QStringList{"通知6", "通知5"}));
  EXPECT_EQ(first.nextCursor.size(), 32);
  const QString continued = QStringLiteral(R"({"limit": 2, "include_body": false, "cursor": "%1"})").arg(first.nextCursor);
  // find() takes a literal; this variant takes arguments put together at run time around a cursor.
  const auto findText = [&](const QString& arguments) {
    return mail.findMailMessages(parseFindMailMessagesArgs(parseJson(arguments.toUtf8())), 2);
  };
  const AssistantToolResult second = runTask(findText(continued));
  EXPECT_EQ(subjectsOf(second), (QStringList{"通知4", "通知3"}));
  // The counters cover the whole chain and not just the page: two messages from the first call and
  // two from this one.
  EXPECT_EQ(second.scannedCount, 4);
  EXPECT_EQ(second.matchedCount, 4);
  EXPECT_EQ(second.observedAt, first.observedAt);  // when the search began
  EXPECT_NE(second.resultKey, first.resultKey);
  // An old cursor stays usable until it expires.
  EXPECT_EQ(subjectsOf(runTask(findText(continued))), (QStringList{"通知4", "通知3"}));

  const QString expired = QStringLiteral("邮件搜索已过期或条件已变化，请重新搜索。");
  // Two rows keep the real cursor and change an argument; the third keeps the arguments and
  // invents the cursor. All get the same text as an expired search, so the caller's answer is
  // always to search again.
  const struct {
    const char* name;
    QString arguments;
  } refused[] = {
      {"another limit", QStringLiteral(R"({"limit": 3, "include_body": false, "cursor": "%1"})").arg(first.nextCursor)},
      {"another query", QStringLiteral(R"({"limit": 2, "include_body": false, "query": "x", "cursor": "%1"})").arg(first.nextCursor)},
      {"a cursor never given", QStringLiteral(R"({"limit": 2, "include_body": false, "cursor": "not-a-cursor"})")},
  };
  for (const auto& row : refused) EXPECT_EQ(refusalOf([&] { runTask(findText(row.arguments)); }), expired) << row.name;

  // Twenty minutes after the search began, however often it continued.
  clock_.advance(std::chrono::minutes(19));
  // Still inside the limit, and this use does not extend it: the next step refuses the same cursor
  // only 61 seconds later.
  EXPECT_EQ(runTask(findText(continued)).messages.size(), 2);
  // 19 minutes and 61 seconds make 20:01, one second past the limit.
  clock_.advance(std::chrono::seconds(61));
  EXPECT_EQ(refusalOf([&] { runTask(findText(continued)); }), expired);
  // The cursors handed out while continuing have gone too, since their age counts from the start
  // of the search they belong to.
  EXPECT_TRUE(mail.searchCursors().isEmpty());

  // The 65th stored search drops the oldest.
  QStringList cursors;
  // Each run is a new search that stores one cursor, as six messages do not fit on a page of two.
  for (int i = 0; i < 65; ++i) cursors << runTask(find(page)).nextCursor;
  EXPECT_EQ(mail.searchCursors().size(), 64);
  // The list runs from oldest to newest, so the second search now stands first and the very first
  // one has been dropped.
  EXPECT_EQ(mail.searchCursors().first(), cursors.at(1));
  const auto continuing = [&](const QString& cursor) {
    return QStringLiteral(R"({"limit": 2, "include_body": false, "cursor": "%1"})").arg(cursor);
  };
  EXPECT_EQ(refusalOf([&] { runTask(findText(continuing(cursors.first()))); }), expired);
  EXPECT_EQ(runTask(findText(continuing(cursors.last()))).messages.size(), 2);

  // A changed password is another account fingerprint: the stored searches are gone.
  mail_.setPassword(account_->address, QStringLiteral("pw-new"));
  // The server and the account change together, so the refusal below comes from the stored search
  // and not from a failed login. The fresh search after it shows that the new password works.
  account_->password = QStringLiteral("pw-new");
  EXPECT_EQ(refusalOf([&] { runTask(findText(continuing(cursors.last()))); }), expired);
  EXPECT_EQ(runTask(find(page)).messages.size(), 2);

  // Signs out. Without an account even a new search is refused with a request to log in.
  account_.reset();
  EXPECT_EQ(refusalOf([&] { runTask(find(page)); }), QStringLiteral("请先登录后再读取邮箱。"));
}

TEST_F(MailToolsOnDovecot, ALargeInboxIsScannedWithinThePerCallLimits) {
  const QString longBody = QString(9000, u'长');
  for (int i = 1; i <= 10'000; ++i) {
    // Numbers 9993 to 10,000 are long: exactly the eight newest, which the limit of eight further
    // down will return.
    const bool long_ = i > 9'992;
    save("INBOX", {"教务处", "jwc@zota.edu.cn", QStringLiteral("第%1封").arg(i), long_ ? longBody : QStringLiteral("短"),
                   daysAgo(1)});
  }
  AssistantMailTools& mail = tools();

  // Metadata only: four pages of 50, then a cursor; the counters add up over the chain.
  const char* metadata = R"({"query": "没有", "search_scope": "metadata", "lookback_days": 0, "include_body": false})";
  // The first call on the inbox of 10,000 messages gets a longer timeout than the others, which
  // use runTask's default.
  const AssistantToolResult first = runTask(find(metadata), std::chrono::seconds(60));
  // Four pages of 50 are examined and nothing matches. The empty list together with truncated
  // means "not found so far", so a caller must not read it as "no such mail".
  EXPECT_EQ(first.scannedCount, 200);
  EXPECT_EQ(first.completeness, QStringLiteral("truncated"));
  EXPECT_TRUE(first.messages.isEmpty());
  // The cursor counts only for the arguments it was issued for, so the same JSON is parsed again
  // and just the cursor is added.
  MailSearchArgs next = parseFindMailMessagesArgs(parseJson(QByteArray(metadata)));
  next.cursor = first.nextCursor;
  EXPECT_EQ(runTask(mail.findMailMessages(next, 2)).scannedCount, 400);

  // Every candidate needs its body: 24 reads end the call.
  const AssistantToolResult bodies = runTask(find(R"({"query": "没有", "lookback_days": 0, "include_body": false})"));
  // No subject contains the query, so each candidate must have its body read before it can be
  // ruled out. The limit on reads ends the call long before the 200 candidates of a metadata
  // search.
  EXPECT_EQ(bodies.scannedCount, 24);
  EXPECT_FALSE(bodies.scanComplete);

  // Eight matches at most, each body within an eighth of the budget.
  const AssistantToolResult eight = runTask(find(R"({"limit": 8, "lookback_days": 0})"));
  ASSERT_EQ(eight.messages.size(), 8);
  EXPECT_EQ(eight.scannedCount, 8);
  for (const AssistantMailMessage& message : eight.messages) {
    // 6144 bytes are 2048 of these three-byte characters, and eight such shares make 49,152 bytes.
    // Each body has 9000 characters, so all eight are cut.
    EXPECT_LE(message.bodyText.toUtf8().size(), 6144);
    EXPECT_EQ(message.contentState, QStringLiteral("truncated"));
  }
  QList<MailMessageKey> keys;
  for (const AssistantMailMessage& message : eight.messages)
    keys << MailMessageKey{MailFolder::inbox, message.uid, message.mailboxUidValidity};
  // Continues at character 2048, where the search's windows ended, using keys built from the
  // search result just as a caller would.
  const AssistantToolResult read = runTask(mail.readMailMessages(keys, 2048, 2));
  ASSERT_EQ(read.messages.size(), 8);
  EXPECT_EQ(read.messages.first().bodyText, QString(2048, u'长'));
  // Offsets count characters and not bytes: 2048 plus the 2048 just read gives 4096, although the
  // text takes three bytes per character.
  EXPECT_EQ(read.messages.first().nextBodyOffset, 4096);
}

TEST_F(MailToolsOnDovecot, BodiesAreReadInWindowsFromTheOffsetGiven) {
  // The body is 5002 characters long: 5000 repeated ones and a two-character ending that shows
  // whether the last window reaches the end.
  save("INBOX", {"教务处", "jwc@zota.edu.cn", "长邮件", QString(5000, u'汉') + QStringLiteral("结尾"), daysAgo(1)});
  Mail html{"网页", "web@zota.edu.cn", "只有网页", QString(), daysAgo(1)};
  html.html = QStringLiteral("<div><hr></div>");  // no text in it
  save("INBOX", html);
  Mail files{"文件", "files@zota.edu.cn", "只有附件", QString(), daysAgo(1)};
  files.attachments << Attachment{"说明.txt", "text/plain", "说明"};
  save("INBOX", files);
  AssistantMailTools& mail = tools();

  const AssistantToolResult first = runTask(mail.readMailMessages({inboxKey(1)}, 0, 2));
  ASSERT_EQ(first.messages.size(), 1);
  // A message read alone gets a window of 4096 characters, twice what each of eight gets in one
  // batch.
  EXPECT_EQ(first.messages.first().bodyText, QString(4096, u'汉'));
  EXPECT_EQ(first.messages.first().nextBodyOffset, 4096);
  EXPECT_EQ(first.completeness, QStringLiteral("truncated"));
  const AssistantToolResult rest = runTask(mail.readMailMessages({inboxKey(1)}, 4096, 2));
  // 5002 less 4096 leaves 906 characters: 904 repeated ones and the two of the ending. With
  // nothing left there is no next offset.
  EXPECT_EQ(rest.messages.first().bodyText, QString(904, u'汉') + QStringLiteral("结尾"));
  EXPECT_FALSE(rest.messages.first().nextBodyOffset);
  // The offset is part of what tells results apart, so two windows of one message do not share a
  // key.
  EXPECT_NE(rest.resultKey, first.resultKey);
  // 5002 is the length of the text itself, so an offset exactly at the end is refused too and does
  // not return an empty window.
  EXPECT_EQ(refusalOf([&] { runTask(mail.readMailMessages({inboxKey(1)}, 5002, 2)); }),
            QStringLiteral("邮件正文读取位置无效，请使用上次返回的续读位置。"));

  // The keys are deliberately out of order; the results must follow the order asked and not that
  // of the UIDs.
  const AssistantToolResult both = runTask(mail.readMailMessages({inboxKey(3), inboxKey(2)}, 0, 2));
  ASSERT_EQ(both.messages.size(), 2);
  // Neither message has any text, but the state tells them apart: one has an attachment to offer,
  // the other only HTML that yields nothing.
  EXPECT_EQ(both.messages[0].contentState, QStringLiteral("attachment_only"));
  EXPECT_EQ(both.messages[0].attachments.size(), 1);
  EXPECT_EQ(both.messages[1].contentState, QStringLiteral("parse_failed"));
  // No body was cut at a window here, yet the batch as a whole still does not count as complete.
  EXPECT_EQ(both.completeness, QStringLiteral("truncated"));

  // Refused before the mailbox is asked.
  recorded_->take();
  const QString badKeys = QStringLiteral("Kiwo邮件引用无效，请重新搜索邮件。");
  // The same message twice in one batch is refused, as is a UIDVALIDITY of 0 in the next check. An
  // empty batch gets a text of its own.
  EXPECT_EQ(refusalOf([&] { runTask(mail.readMailMessages({inboxKey(1), inboxKey(1)}, 0, 2)); }), badKeys);
  EXPECT_EQ(refusalOf([&] { runTask(mail.readMailMessages({MailMessageKey{MailFolder::inbox, 1, 0}}, 0, 2)); }), badKeys);
  EXPECT_EQ(refusalOf([&] { runTask(mail.readMailMessages({}, 0, 2)); }),
            QStringLiteral("Kiwo单批可读取一至八封邮件；更多邮件请分批读取。"));
  // inboxKey goes through the server fixture and not through the tools' connection, so a command
  // recorded here could only come from one of the refused reads.
  EXPECT_TRUE(recorded_->take().isEmpty());
}

TEST_F(MailToolsOnDovecot, AMailboxThatChangesUnderASearchEndsIt) {
  for (int i = 1; i <= 6; ++i) save("INBOX", {"教务处", "jwc@zota.edu.cn", QStringLiteral("通知%1").arg(i), "正文", daysAgo(1)});
  AssistantMailTools& mail = tools();
  // The arguments must equal those of the page below, apart from the cursor. Otherwise the refusal
  // would be about changed conditions and not about the changed mailbox.
  const auto continuation = [&](const AssistantToolResult& result) {
    MailSearchArgs args = parseFindMailMessagesArgs(parseJson(QByteArray(R"({"limit": 2, "include_body": false})")));
    args.cursor = result.nextCursor;
    return mail.findMailMessages(args, 2);
  };
  const char* page = R"({"limit": 2, "include_body": false})";

  const AssistantToolResult beforeArrival = runTask(find(page));
  // A new message moves every position in the list by one, so continuing from the old place could
  // repeat or miss mail.
  save("INBOX", {"教务处", "jwc@zota.edu.cn", "新邮件", "正文", daysAgo(0)});
  EXPECT_EQ(refusalOf([&] { runTask(continuation(beforeArrival)); }),
            QStringLiteral("邮箱列表在搜索期间发生变化，请重新搜索以避免遗漏。"));

  // A message expunged before its body is read: the read answers, without messages.
  const AssistantToolResult listed = runTask(find(R"({"limit": 1})"));
  ASSERT_EQ(listed.messages.size(), 1);
  const qint64 newest = listed.messages.first().uid;
  mail_.doveadm({QStringLiteral("expunge"), QStringLiteral("-u"), account_->address, QStringLiteral("mailbox"),
                 QStringLiteral("INBOX"), QStringLiteral("uid"), QString::number(newest)});
  // The key is well formed and the folder's UIDVALIDITY has not changed, so a vanished message is
  // an ordinary answer and not an error.
  const AssistantToolResult gone = runTask(mail.readMailMessages({inboxKey(newest)}, 0, 2));
  EXPECT_EQ(gone.completeness, QStringLiteral("unavailable"));
  EXPECT_TRUE(gone.messages.isEmpty());

  // The mailbox recreated between two calls of one search: the folder's own text.
  const AssistantToolResult beforeRecreation = runTask(find(page));
  // Raising the UIDVALIDITY has the effect of a recreated folder: by the IMAP rules, all UIDs
  // known before are void.
  mail_.doveadm({QStringLiteral("mailbox"), QStringLiteral("update"), QStringLiteral("-u"), account_->address,
                 QStringLiteral("--uid-validity"), QString::number(validity(QStringLiteral("INBOX")) + 100),
                 QStringLiteral("INBOX")});
  EXPECT_EQ(refusalOf([&] { runTask(continuation(beforeRecreation)); }), QStringLiteral("收件箱已更新，请刷新后重试。"));

  // The server drops the connection between calls: that call ends with the engine's text at worst, and the
  // next one works again.
  const AssistantToolResult beforeKick = runTask(find(page));
  EXPECT_FALSE(beforeKick.nextCursor.isEmpty());
  mail_.doveadm({QStringLiteral("kick"), account_->address});
  // Whether the client has already noticed the drop when this call starts depends on timing, so
  // success and both connection errors are accepted. Only the search that follows must work.
  const QString kicked = refusalOf([&] { runTask(continuation(beforeKick)); });
  EXPECT_TRUE(kicked == QStringLiteral("(accepted)") || kicked == QStringLiteral("邮箱连接中断，正在重新建立连接。") ||
              kicked == QStringLiteral("邮箱服务器连接失败，请检查网络后重试。"))
      << kicked.toStdString();
  EXPECT_EQ(runTask(find(page)).messages.size(), 2);
}

TEST_F(MailToolsOnDovecot, AttachmentTextsAreWindowedCachedAndBounded) {
  Mail documents{"教务处", "jwc@zota.edu.cn", "课程资料", "见附件", daysAgo(1)};
  // With the body as part 1, these four become parts 2 to 5 in this order, and the part ids below
  // rely on that.
  documents.attachments << Attachment{"课程表.pdf", "application/pdf", DocumentFixtures::textPdf(2)}
                        << Attachment{"说明.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
                                      DocumentFixtures::bytes(QStringLiteral("sample.docx"))}
                        << Attachment{"扫描件.pdf", "application/pdf", DocumentFixtures::scannedPdf()}
                        << Attachment{"大文件.txt", "text/plain", QByteArray(6000, 'x')};
  save("INBOX", documents);
  Mail many{"教务处", "jwc@zota.edu.cn", "二十个附件", "见附件", daysAgo(1)};
  for (int i = 1; i <= 20; ++i) many.attachments << Attachment{QStringLiteral("附件%1.txt").arg(i), "text/plain", "x"};
  save("INBOX", many);
  // The texts are extracted through the assistant's shared document cache.
  std::atomic<int> extractions = 0;
  // Counts the runs of the real extractor, which lets the test tell a second download from a
  // second extraction.
  AssistantDocumentTextCache documentTexts([&extractions](const QString& name, const QByteArray& bytes) {
    ++extractions;
    return extractDocumentText(name, bytes);
  });
  AssistantMailTools& mail = tools({.documentTexts = &documentTexts});
  const MailMessageKey key = inboxKey(1);

  const AssistantToolResult pdf = runTask(mail.readMailAttachmentText(key, QStringLiteral("2"), 0));
  // Guards the dereferences below, since the content is optional.
  ASSERT_TRUE(pdf.content);
  EXPECT_TRUE(pdf.content->text.contains(QStringLiteral("Page 2 text"))) << pdf.content->text.toStdString();
  EXPECT_EQ(pdf.content->state, QStringLiteral("complete"));
  EXPECT_EQ(pdf.completeness, QStringLiteral("complete"));
  EXPECT_EQ(pdf.kind, QStringLiteral("mail_attachment"));
  EXPECT_EQ(pdf.attachmentName, QStringLiteral("课程表.pdf"));
  EXPECT_EQ(pdf.attachmentPartId, QStringLiteral("2"));
  ASSERT_EQ(pdf.messages.size(), 1);
  EXPECT_EQ(pdf.messages.first().bodyText, QStringLiteral("见附件"));
  EXPECT_EQ(pdf.messages.first().attachments.size(), 4);

  // Within 120 s the text comes from the cache, at any offset; afterwards it is downloaded again.
  const auto downloads = [&] { return recorded_->count(QStringLiteral("UID FETCH 1 (UID BODY.PEEK[2]<")); };
  // The pattern stops before the byte range, so it counts each slice fetched from part 2, and this
  // small file needs just one. PEEK is the form of the fetch that leaves the seen flag alone.
  EXPECT_EQ(downloads(), 1);
  const AssistantToolResult again = runTask(mail.readMailAttachmentText(key, QStringLiteral("2"), 3));
  EXPECT_EQ(again.content->offset, 3);
  // The text runs to its end here, but its first three characters are missing, and that is enough
  // for it not to count as complete.
  EXPECT_EQ(again.content->state, QStringLiteral("truncated"));
  EXPECT_EQ(downloads(), 1);
  // One second past the 120 for which the tools keep an attachment's text.
  clock_.advance(std::chrono::seconds(121));
  const AssistantToolResult later = runTask(mail.readMailAttachmentText(key, QStringLiteral("2"), 0));
  EXPECT_EQ(downloads(), 2);
  // The same bytes again: the shared cache already holds their text.
  EXPECT_EQ(later.content->text, pdf.content->text);
  // Two caches are at work: the tools' own one has expired and causes the second download, while
  // the shared one recognises the same content and saves the second extraction.
  EXPECT_EQ(extractions, 1);
  EXPECT_EQ(documentTexts.cachedCount(), 1);

  const AssistantToolResult docx = runTask(mail.readMailAttachmentText(key, QStringLiteral("3"), 0));
  EXPECT_TRUE(docx.content->text.startsWith(QStringLiteral("第一段 Hello"))) << docx.content->text.toStdString();

  // Part 1 does exist in the message, but it is the body and no attachment, so it gets the same
  // text as a part that does not exist.
  const struct {
    const char* name;
    QString partId;
    qint64 offset;
    QString text;
  } refused[] = {
      {"no attachment with the part id", QStringLiteral("9"), 0, QStringLiteral("邮件附件引用已失效。")},
      {"the body's part", QStringLiteral("1"), 0, QStringLiteral("邮件附件引用已失效。")},
      {"a scanned PDF", QStringLiteral("4"), 0, QStringLiteral("扫描PDF需要图像识别，当前未取得文字")},
      {"an offset past the text", QStringLiteral("2"), 100'000, QStringLiteral("正文续读位置无效")},
  };
  for (const auto& row : refused)
    EXPECT_EQ(refusalOf([&] { runTask(mail.readMailAttachmentText(key, row.partId, row.offset)); }), row.text) << row.name;
  EXPECT_LE(mail.cachedAttachmentTextCount(), 4);

  const AssistantToolResult listed = runTask(mail.readMailMessages({inboxKey(2)}, 0, 2));
  // The mail carries twenty attachments, but a result lists no more than sixteen of them.
  EXPECT_EQ(listed.messages.first().attachments.size(), 16);
}

TEST_F(MailToolsOnDovecot, AnAttachmentOverTheBudgetIsRefusedByItsDeclaredSizeOrWhileItDownloads) {
  Mail files{"教务处", "jwc@zota.edu.cn", "附件", "见附件", daysAgo(1)};
  // These become parts 2, 3 and 4: one within the budget, one that declares that it is too large,
  // and one that is as large but says nothing.
  files.attachments << Attachment{"小.txt", "text/plain", "小文件的正文"}
                    << Attachment{"说了大小.txt", "text/plain", QByteArray(6000, 'x'), 6000}
                    << Attachment{"没说大小.txt", "text/plain", QByteArray(6000, 'x')};
  save("INBOX", files);
  AssistantMailToolsOptions small;
  // The small limit lets files of 6000 bytes go over the budget, so the test needs no large
  // download.
  small.attachmentByteLimit = 5000;
  AssistantMailTools& mail = tools(std::move(small));
  const auto downloads = [&](int part) { return recorded_->count(QStringLiteral("UID FETCH 1 (UID BODY.PEEK[%1]<").arg(part)); };
  const QString overBudget = QStringLiteral("附件超过本机解析内存预算。");

  // Declared above the budget: refused before anything is downloaded.
  EXPECT_EQ(refusalOf([&] { runTask(mail.readMailAttachmentText(inboxKey(1), QStringLiteral("3"), 0)); }), overBudget);
  // Zero fetches show that the declared size alone decided.
  EXPECT_EQ(downloads(3), 0);
  // Declared as nothing: the download itself finds it too large, and nothing is cached.
  EXPECT_EQ(refusalOf([&] { runTask(mail.readMailAttachmentText(inboxKey(1), QStringLiteral("4"), 0)); }), overBudget);
  EXPECT_EQ(downloads(4), 1);
  EXPECT_EQ(mail.cachedAttachmentTextCount(), 0);
  // The two refusals leave the tools usable: an attachment within the budget can still be read
  // from the same message.
  EXPECT_EQ(runTask(mail.readMailAttachmentText(inboxKey(1), QStringLiteral("2"), 0)).content->text,
            QStringLiteral("小文件的正文"));
}

// A sender may declare any size: 70 MiB declared as 1 KiB stops arriving once it is known to pass 64 MiB.
TEST_F(MailToolsOnDovecot, ADownloadStopsAtSixtyFourMebibytesWhateverTheDeclaredSize) {
  Mail big{"教务处", "jwc@zota.edu.cn", "大附件", "见附件", daysAgo(1)};
  // The declared 1024 bytes pass any check made beforehand, so only counting during the download
  // can stop this one.
  big.attachments << Attachment{"大.txt", "text/plain", QByteArray(70 * 1024 * 1024, 'z'), 1024};
  save("INBOX", big);
  AssistantMailTools& mail = tools();
  EXPECT_EQ(refusalOf([&] { runTask(mail.readMailAttachmentText(inboxKey(1), QStringLiteral("2"), 0), std::chrono::seconds(90)); }),
            QStringLiteral("附件超过本机解析内存预算。"));
  // Slices of 8 MiB of base64 in 76-character lines: the eleventh carries the decoded count past 64 MiB; the
  // twelfth, the end of the part, is never asked for.
  EXPECT_EQ(recorded_->count(QStringLiteral("UID FETCH 1 (UID BODY.PEEK[2]<")), 11);
}

TEST_F(MailToolsOnDovecot, AnAccountChangedWhileTheTextIsExtractedStopsTheRead) {
  Mail files{"教务处", "jwc@zota.edu.cn", "附件", "见附件", daysAgo(1)};
  files.attachments << Attachment{"小.txt", "text/plain", "小文件的正文"};
  save("INBOX", files);
  AssistantMailToolsOptions switching;
  // The extractor is part of the options and so must exist before the tools it calls. It captures
  // this pointer by reference and sees the value set after their creation.
  AssistantMailTools* current = nullptr;
  std::optional<MailCredentials>* account = &account_;
  // Changes the account in the middle of the read, after the download and before the text is
  // handed back. Asking for the session makes the tools notice the change at that moment.
  switching.extractText = [&current, account](QString, QByteArray bytes) -> QCoro::Task<QString> {
    account->emplace(mailCredentialsFor(u"carol", QStringLiteral("pw-carol")));
    QCoro::Task<MailCredentials> asking = current->ensureMailSession();
    co_await std::move(asking);
    // The extraction itself succeeds, so the refusal can only come from the tools finding another
    // session when they resume.
    co_return QString::fromUtf8(bytes);
  };
  AssistantMailTools& mail = tools(std::move(switching));
  current = &mail;
  EXPECT_EQ(refusalOf([&] { runTask(mail.readMailAttachmentText(inboxKey(1), QStringLiteral("2"), 0)); }),
            QStringLiteral("邮箱会话已变化。"));
  // Text that belongs to the previous account must not stay behind in the cache for the next one.
  EXPECT_EQ(mail.cachedAttachmentTextCount(), 0);
}

}  // namespace
}  // namespace zota
