// Observing inbox mail on a real Dovecot for the fake mail source over real HTTPS: what leaves the device
// for secret-bearing and ordinary mail, the pass's day range, mail count and page rules, the back-off after
// a refused upload, and a mailbox that changes between pages.
#include "app/mail/radar/mail_source_observation.h"

#include "app/mail/radar/mail_radar_analysis.h"
#include "app/mail/reading/mail_message_reader.h"

#include "app/base/iso_time.h"
#include "app/documents/document_test_fixtures.h"
#include "app/mail/engine/imap_test_jobs.h"
#include "app/mail/engine/mail_service_factory.h"
#include "app/mail/radar/mail_source_test_support.h"
#include "testing/mail_server_fixture.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <csignal>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::MailServerFixture;
using testing::runTask;
using testing::campus::FakeMailSource;
using testing::campus::MailSourceJson;

// Wraps the text as a single UTF-8 base64 encoded word, so Chinese names and subjects stay pure
// ASCII in the header. It never folds, which keeps the header on one line.
QByteArray encodedWord(const QString& text) { return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?="; }

// Base64 in lines of 76 characters, each ended by CRLF, the last one usually shorter: 100 bytes
// encode to 136 characters and give lines of 76 and 60. The closing CRLF matters to mixedPart,
// where the next boundary has to start on its own line. Empty input gives empty output.
QByteArray base64Body(const QByteArray& bytes) {
  const QByteArray encoded = bytes.toBase64();
  QByteArray out;
  for (qsizetype at = 0; at < encoded.size(); at += 76) out += encoded.mid(at, 76) + "\r\n";
  return out;
}

// A message with the given Message-ID, subject, date and MIME part (its headers and body).
QByteArray observedMail(const QString& messageId, const QString& subject, Instant date, const QByteArray& part) {
  // A fixed +08:00 offset only changes how the Date header is written; the instant stays the one
  // passed in.
  const QDateTime when = QDateTime::fromMSecsSinceEpoch(toEpochMilliseconds(date), QTimeZone(8 * 3600));
  // The part's own headers follow MIME-Version directly, with no blank line between. The part has
  // to bring the blank line that ends the headers, as plainPart and mixedPart do.
  return "From: " + encodedWord(QStringLiteral("教务处")) + " <jwc@zota.edu.cn>\r\nTo: bob@zota.edu.cn\r\n"
         "Cc: class@zota.edu.cn\r\nMessage-ID: " + messageId.toUtf8() + "\r\nSubject: " + encodedWord(subject) +
         "\r\nDate: " + when.toString(Qt::RFC2822Date).toUtf8() + "\r\nMIME-Version: 1.0\r\n" + part;
}

// Serves both as the whole part of a simple mail and as the first section inside mixedPart,
// because it starts with its headers and ends with a CRLF. Base64 keeps Chinese text and very long
// paragraphs within mail line limits.
QByteArray plainPart(const QString& text) {
  return "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64Body(text.toUtf8());
}

// Starts with its own "--m" delimiter, so it fits only inside mixedPart, which declares that
// boundary. The name is put between quotes as raw UTF-8 and must not contain a quote itself.
QByteArray attachmentPart(const QByteArray& type, const QString& name, const QByteArray& bytes) {
  return "--m\r\nContent-Type: " + type + "; name=\"" + name.toUtf8() + "\"\r\nContent-Disposition: attachment; filename=\"" +
         name.toUtf8() + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64Body(bytes);
}

// The text comes first, then the attachments in list order, then the closing "--m--". Base64 has
// no hyphen in its alphabet, so no encoded content can be mistaken for a boundary.
QByteArray mixedPart(const QString& text, const QList<QByteArray>& attachments) {
  QByteArray part = "Content-Type: multipart/mixed; boundary=m\r\n\r\n--m\r\n" + plainPart(text);
  for (const QByteArray& attachment : attachments) part += attachment;
  return part + "--m--\r\n";
}

// A .docx whose only paragraph is the text, written by Python's zipfile.
QByteArray docxWith(const QString& text) {
  // The folder is deleted when the function returns, so the file is handed back as bytes, not as a
  // path.
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("secret.docx"));
  // The text reaches the script as an argument, which spares quoting it in Python source. It is
  // pasted into the XML unescaped, so it must hold no "<" or "&".
  const QString script = QStringLiteral(
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
      "z.writestr('[Content_Types].xml', '<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>')\n"
      "z.writestr('word/document.xml', '<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:p><w:r><w:t>' + sys.argv[2] + '</w:t></w:r></w:p></w:body></w:document>')\n"
      "z.close()\n");
  QProcess python;
  python.start(testing::testProgram(QStringLiteral("python3")), {QStringLiteral("-c"), script, path, text});
  // Waiting comes first in the condition, since the exit code means something only after the
  // process has ended. A missing interpreter, a timeout of 30 seconds and a failing script all
  // show up here with the script's error output.
  EXPECT_TRUE(python.waitForFinished(30'000) && python.exitCode() == 0) << python.readAllStandardError().toStdString();
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return file.readAll();
}

// Joins the fake mail source and store of the base fixture with a real Dovecot that holds bob's
// inbox. Tests fill the inbox with save, run pass, then compare two views: what the store recorded
// (statusOf) and what the fake received (sentFor).
class MailSourceOnDovecot : public testing::MailSourceFixture {
 protected:
  void SetUp() override {
    // The skip returns from SetUp at once, leaving mailService_ null. TearDown still runs after a
    // skip, which is why it checks the pointer.
    if (!MailServerFixture::isAvailable()) GTEST_SKIP() << "Dovecot needs root";
    MailSourceFixture::SetUp();
    mail_.addUser(mailBob_.address, mailBob_.password);
    mail_.start();
    factory_ = std::make_unique<MailServiceFactory>(testing::loopbackMailSettings(mail_.imapsPort()));
    mailService_ = factory_->create();
  }
  void TearDown() override {
    if (mailService_) runTask(mailService_->disconnect());
  }

  // Sets no arrival date. PassRulesOverNinetyDays, which wants each mail to arrive when it is
  // dated, calls saveMessage itself.
  void save(const QByteArray& message) { mail_.saveMessage(mailBob_.address, QStringLiteral("INBOX"), message); }

  // One observation pass with bob's account and the fixture's store. The empty check is the
  // default, so a test's pass is not cut short by an account change.
  QCoro::Task<int> pass(AssistantValidityCheck isCurrent = {}) {
    return observeInboxForRadar(*store_, std::move(isCurrent), mailBob_, *mailService_, bob());
  }

  QString statusOf(const QString& messageId) {
    const std::optional<qint64> uid = mail_.uidOfMessageId(mailBob_.address, QStringLiteral("INBOX"), messageId);
    EXPECT_TRUE(uid) << messageId.toStdString();
    const std::optional<Json> entry =
        store_->observation(mailItemKey(MailFolder::inbox, mail_.uidValidity(mailBob_.address, QStringLiteral("INBOX")), uid.value_or(0)));
    if (!entry) return QStringLiteral("<none>");
    return qStringOf(entry->value("status", std::string()));
  }

  // The bodies the fake received for an endpoint whose headers carry this Message-ID.
  std::vector<MailSourceJson> sentFor(const QString& endpoint, const QString& messageId) {
    std::vector<MailSourceJson> bodies;
    for (const FakeMailSource::Request& request : mailSource_.requestsTo(endpoint)) {
      // Requests without a "headers" object are passed over. The check must come before the
      // lookup, because reading a missing key of a const JSON object is undefined.
      if (request.body.is_object() && request.body.contains("headers") &&
          request.body["headers"].value("message_id", std::string()) == messageId.toStdString()) {
        bodies.push_back(request.body);
      }
    }
    return bodies;
  }

  // Members are destroyed in reverse order: the mail service goes first, then its factory, and the
  // server last.
  MailServerFixture mail_;
  // MailSourceCrashChild builds the same credentials by hand to log in to this server, so a new
  // password has to be changed in both places.
  const MailCredentials mailBob_ = mailCredentialsFor(u"bob", QStringLiteral("pw-bob"));
  std::unique_ptr<MailServiceFactory> factory_;
  std::unique_ptr<ImapMailService> mailService_;
};

TEST_F(MailSourceOnDovecot, SecretMailsStayOnTheDevice) {
  const Instant now = clock_.now();
  // Here the code stands in the subject alone; the body is harmless.
  save(observedMail(QStringLiteral("<code@zota.edu.cn>"), QStringLiteral("您的验证码：482913"), now - 1h,
                    plainPart(QStringLiteral("请勿泄露。"))));
  // The token appears only in the link target. The reader sees just the words 这里, so a check of
  // the visible text would not find it.
  const QString resetLink = QStringLiteral("https://id.zota.edu.cn/reset?token=") + QString(20, u'A');
  save(observedMail(QStringLiteral("<reset@zota.edu.cn>"), QStringLiteral("重置密码"), now - 2h,
                    "Content-Type: text/html; charset=utf-8\r\n\r\n<p>点击<a href=\"" + resetLink.toUtf8() +
                        "\">这里</a>重置。</p>\r\n"));
  // Subject and body only point to the attachment; the password is inside the document. It can be
  // found only once the attachment is read, which comes after the header-only preflight.
  save(observedMail(QStringLiteral("<docx@zota.edu.cn>"), QStringLiteral("新生账号"), now - 3h,
                    mixedPart(QStringLiteral("账号见附件。"),
                              {attachmentPart("application/vnd.openxmlformats-officedocument.wordprocessingml.document",
                                              QStringLiteral("account.docx"), docxWith(QStringLiteral("临时密码：Tmp12345678")))})));

  // A recall notice and a mass mail hold no secret: they go out like any mail.
  save(observedMail(QStringLiteral("<recall@zota.edu.cn>"), QStringLiteral("Recall: 期中考试安排"), now - 4h,
                    plainPart(QStringLiteral("李老师希望撤回邮件“期中考试安排”。"))));
  save(observedMail(QStringLiteral("<talk@zota.edu.cn>"), QStringLiteral("【宣讲会】2026秋季校园招聘"), now - 5h,
                    plainPart(QStringLiteral("欢迎全体同学参加。"))));

  // Blocked mails count as observed too: three blocked and two sent make 5.
  EXPECT_EQ(runTask(pass()), 5);
  for (const char* id : {"<code@zota.edu.cn>", "<reset@zota.edu.cn>", "<docx@zota.edu.cn>"}) {
    EXPECT_EQ(statusOf(QString::fromLatin1(id)), "blocked_secret") << id;
  }
  for (const char* id : {"<recall@zota.edu.cn>", "<talk@zota.edu.cn>"}) {
    EXPECT_EQ(statusOf(QString::fromLatin1(id)), "observed") << id;
    EXPECT_EQ(sentFor(QStringLiteral("observations"), QString::fromLatin1(id)).size(), 1u) << id;
  }
  // Nothing of the code and link mails was sent; of the .docx mail only its headers.
  EXPECT_TRUE(sentFor(QStringLiteral("preflight"), QStringLiteral("<code@zota.edu.cn>")).empty());
  EXPECT_TRUE(sentFor(QStringLiteral("preflight"), QStringLiteral("<reset@zota.edu.cn>")).empty());
  EXPECT_EQ(sentFor(QStringLiteral("preflight"), QStringLiteral("<docx@zota.edu.cn>")).size(), 1u);
  EXPECT_EQ(mailSource_.requestsTo(QStringLiteral("observations")).size(), 2u);  // the recall and the mass mail
  EXPECT_TRUE(mailSource_.requestsTo(QStringLiteral("acquire")).empty());
  // Looks through the bodies sent to every endpoint, not only the observations, for the code from
  // the first subject.
  for (const FakeMailSource::Request& request : mailSource_.requests()) {
    EXPECT_EQ(QString::fromStdString(request.body.dump()).indexOf(QStringLiteral("482913")), -1);
  }

  // The record reads back with the blocked entries, and a new pass sends nothing more.
  const std::size_t sent = mailSource_.requests().size();
  // A second store over the same records starts without the first one's memory, so equal
  // observations show that every entry, blocked ones included, was really saved.
  MailSourceStore reopened(*client_, *records_, {}, &clock_);
  runTask(reopened.ensureObservationsLoaded(bob()));
  EXPECT_EQ(reopened.observations(), store_->observations());
  // A blocked entry holds the current epoch like any other, so none of the five mails is taken up
  // again.
  EXPECT_EQ(runTask(pass()), 0);
  EXPECT_EQ(mailSource_.requests().size(), sent + 1);  // the policy only
}

TEST_F(MailSourceOnDovecot, OrdinaryMailIsUploadedWithBoundedTexts) {
  const Instant now = clock_.now();
  // The link stands at the very start, away from the part that clipping drops, and the space after
  // it keeps the Chinese full stop out of the address.
  QString body = QStringLiteral("请于9月30日前提交报告：https://forms.zota.edu.cn/report 。\n");
  while (body.size() < 200000) body += QStringLiteral("报告要求说明。");
  const QByteArray pdf = testing::DocumentFixtures::textPdf(1);
  const QByteArray png = QByteArray::fromBase64(
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
  QList<QByteArray> attachments;
  // The three pictures come before the four PDFs on purpose. Taking simply the first three
  // attachments would pick only pictures, and form4.pdf shows that the limit of three holds for
  // the rest.
  for (int i = 1; i <= 3; ++i) attachments << attachmentPart("image/png", QStringLiteral("photo%1.png").arg(i), png);
  for (int i = 1; i <= 4; ++i) attachments << attachmentPart("application/pdf", QStringLiteral("form%1.pdf").arg(i), pdf);
  save(observedMail(QStringLiteral("<report@zota.edu.cn>"), QStringLiteral("暑期实践报告"), now - 1h,
                    mixedPart(body, attachments)));

  EXPECT_EQ(runTask(pass()), 1);
  EXPECT_EQ(statusOf(QStringLiteral("<report@zota.edu.cn>")), "observed");
  const std::vector<MailSourceJson> uploads = sentFor(QStringLiteral("observations"), QStringLiteral("<report@zota.edu.cn>"));
  ASSERT_EQ(uploads.size(), 1u);
  const MailSourceJson& upload = uploads.front();
  EXPECT_EQ(upload["epoch"], 1);
  EXPECT_EQ(upload["ticket"], "ticket-1");
  EXPECT_EQ(upload["headers"]["folder"], "inbox");
  // To and Cc of observedMail, joined in that order.
  EXPECT_EQ(upload["headers"]["recipients"], "bob@zota.edu.cn;class@zota.edu.cn");
  // Count and manifest cover all 3 + 4 attachments, although only three of them carry text in the
  // upload.
  EXPECT_EQ(upload["attachment_count"], 7);
  EXPECT_EQ(upload["attachment_manifest"].size(), 7u);
  EXPECT_FALSE(upload["body_complete"].get<bool>());
  // The limit is in UTF-8 bytes, since this is the size of a std::string: about 43,690 Chinese
  // characters. The omission marker checked next counts towards it.
  EXPECT_LE(upload["body"].get<std::string>().size(), 131072u);
  EXPECT_NE(upload["body"].get<std::string>().find("\n[content omitted]\n"), std::string::npos);
  EXPECT_EQ(upload["source_links"], MailSourceJson::array({"https://forms.zota.edu.cn/report"}));
  ASSERT_EQ(upload["attachments"].size(), 3u);  // the first three that are not pictures
  EXPECT_EQ(upload["attachments"][0]["name"], "form1.pdf");
  EXPECT_EQ(upload["attachments"][2]["name"], "form3.pdf");
  EXPECT_NE(upload["attachments"][0]["text"].get<std::string>().find("Page 1 text"), std::string::npos);
}

TEST_F(MailSourceOnDovecot, AnOrdinaryMailIsObservedAcquiredAndBecomesAnItem) {
  // Set before the analysis is requested. The summary then comes back in English although the
  // field is called summaryZh, while the action lines keep their Chinese titles.
  radarLanguage_ = QStringLiteral("en");
  const QString messageId = QStringLiteral("<practice-report-2026@school.example.edu>");
  save(observedMail(messageId, QStringLiteral("暑期实践报告"), clock_.now() - 1h,
                    mixedPart(QStringLiteral("请于9月30日前提交。"),
                              {attachmentPart("application/pdf", QStringLiteral("要求.pdf"), testing::DocumentFixtures::textPdf(1))})));
  const qint64 validity = mail_.uidValidity(mailBob_.address, QStringLiteral("INBOX"));
  const qint64 uid = *mail_.uidOfMessageId(mailBob_.address, QStringLiteral("INBOX"), messageId);
  MailMessageReader reader(*mailService_);
  const MailMessageDetail detail = runTask(reader.fetchMessageDetail(mailBob_, validity, MailFolder::inbox, uid, false));
  // Filled by hand from the detail instead of from a listed page; the fields not set here keep
  // their defaults.
  MailMessageSummary row;
  row.uid = uid;
  row.uidValidity = validity;
  row.subject = detail.subject;
  row.date = detail.date;

  // No pass has run, so the store holds no entry for this mail. The analysis has to observe it
  // first, which is why exactly one upload and one acquire request are expected below.
  const MailRadarAnalysisOutcome outcome =
      runTask(acquireRadarAnalysis(*store_, bob(), mailBob_, row, detail, *mailService_, {}));
  // Has to stop the test on failure, because std::get throws when the outcome holds another
  // alternative.
  ASSERT_TRUE(std::holds_alternative<MailRadarItem>(outcome));
  const MailRadarItem& item = std::get<MailRadarItem>(outcome);
  EXPECT_EQ(item.key, mailItemKey(MailFolder::inbox, validity, uid));
  EXPECT_EQ(item.summaryZh, "Submit the summer practice report by 30 September, 18:00.");
  EXPECT_EQ(item.actionZh, QString::fromUtf8("Required · 提交暑期实践报告 · 全体本科生 · 9月30日 18:00\n"
                                             "Optional · 参加报告交流会 · 有兴趣者"));
  EXPECT_EQ(item.bodyCoverage, "complete");
  EXPECT_TRUE(item.hasSourceAttachments);
  EXPECT_FALSE(item.originalIsSeen);
  EXPECT_EQ(item.subject, QString::fromUtf8("暑期实践报告"));
  const auto uploads = sentFor(QStringLiteral("observations"), messageId);
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0]["attachments"].size(), 1u);
  EXPECT_EQ(mailSource_.requestsTo(QStringLiteral("acquire")).size(), 1u);
  // Reading it for the radar left the mail unread on the server.
  const QByteArray flags = mail_.doveadm({QStringLiteral("fetch"), QStringLiteral("-u"), mailBob_.address,
                                          QStringLiteral("flags"), QStringLiteral("mailbox"), QStringLiteral("INBOX"),
                                          QStringLiteral("uid"), QString::number(uid)});
  EXPECT_EQ(flags.indexOf("\\Seen"), -1) << flags.toStdString();
}

TEST_F(MailSourceOnDovecot, PassRulesOverNinetyDays) {
  const Instant now = clock_.now();
  // 130 mails, one every 16.6 hours back to 90 days ago: 44 within the 30-day range.
  // Delivered oldest first, each arriving when it is dated, as a real inbox fills.
  int recent = 0;
  for (int i = 129; i >= 0; --i) {
    // Multiplying before dividing keeps the rounding under a minute per mail. For i = 43 this
    // gives 42,867 minutes, inside the 43,200 of 30 days; for i = 44 it gives 43,864, outside.
    // Hence 44 recent mails. The extra minute puts the newest mail in the past.
    const Instant date = now - std::chrono::minutes(i * 90 * 24 * 60 / 130) - 1min;
    if (date >= now - std::chrono::days(30)) ++recent;
    mail_.saveMessage(mailBob_.address, QStringLiteral("INBOX"),
                      observedMail(QStringLiteral("<m%1@zota.edu.cn>").arg(i), QStringLiteral("通知 %1").arg(i), date,
                                   plainPart(QStringLiteral("第%1封").arg(i))),
                      {}, QDateTime::fromMSecsSinceEpoch(toEpochMilliseconds(date), QTimeZone::utc()));
  }
  std::vector<int> passes;
  // With 44 recent mails the six passes observe 12, 12, 12, 8, 0 and 0. The expected list is built
  // from the count, and its length matches only while the recent mails fit into these passes.
  for (int i = 0; i < 6; ++i) passes.push_back(runTask(pass()));
  const int full = recent / kMailSourcePassLimit;
  std::vector<int> expected(std::size_t(full), kMailSourcePassLimit);
  expected.push_back(recent % kMailSourcePassLimit);
  while (expected.size() < passes.size()) expected.push_back(0);
  EXPECT_EQ(passes, expected);
  // Each recent mail was uploaded exactly once over all six passes.
  EXPECT_EQ(qsizetype(mailSource_.requestsTo(QStringLiteral("observations")).size()), recent);
  EXPECT_EQ(statusOf(QStringLiteral("<m129@zota.edu.cn>")), "<none>");  // 90 days old

  // The day range comes from the policy: not a positive whole number ends the pass.
  const struct {
    MailSourceJson days;
    const char* outcome;
  } cases[] = {{MailSourceJson(0), "code:provider_not_configured"},
               {MailSourceJson("30"), "code:provider_not_configured"},
               {MailSourceJson(30), "ok"}};
  // Every recent mail already has its entry, yet a bad range still ends the pass with an error, so
  // the policy is checked even when nothing is left to observe. The text "30" is refused although
  // it reads as a number. The last case also puts the valid 30 back, which the consent step below
  // needs.
  for (const auto& c : cases) {
    mailSource_.policy()["source_days"] = c.days;
    EXPECT_EQ(sourceOutcome(pass()), QString::fromLatin1(c.outcome)) << c.days.dump();
  }

  // A new consent epoch observes the recent mails again, 12 per pass.
  runTask(callMailSource(*client_, bob(), QStringLiteral("consent"), Json{{"enabled", true}}, {}));
  // Entries of the old epoch no longer count, so the 44 mails are due again and the first pass
  // takes its full 12.
  EXPECT_EQ(runTask(pass()), kMailSourcePassLimit);
}

TEST_F(MailSourceOnDovecot, RefusedMaterialIsBackedOffForADay) {
  const Instant now = clock_.now();
  save(observedMail(QStringLiteral("<refused@zota.edu.cn>"), QStringLiteral("材料"), now - 1h, plainPart(QStringLiteral("x"))));
  mailSource_.queueFault(QStringLiteral("observations"), FakeMailSource::Fault::invalidInput);
  // A refused mail still counts as observed, since it gets an entry of its own.
  EXPECT_EQ(runTask(pass()), 1);
  EXPECT_EQ(statusOf(QStringLiteral("<refused@zota.edu.cn>")), "invalid_input");
  EXPECT_EQ(store_->lastPassReason(), "invalid_request");
  const auto uploads = [&] { return sentFor(QStringLiteral("observations"), QStringLiteral("<refused@zota.edu.cn>")).size(); };
  EXPECT_EQ(uploads(), 1u);

  // The steps build on each other and must keep their order. The new version and the new epoch
  // each lead to another refusal, and the 24 hours start again from there. The 23 hours of the
  // last step therefore run from the refusal under the new epoch, not from the first one.
  const struct {
    const char* why;
    std::function<void()> change;
    // Whether this step's pass uploads the mail again, adding one to the count.
    bool retried;
  } steps[] = {
      {"same policy, an hour later", [&] { clock_.advance(1h); }, false},
      {"a new policy version", [&] { mailSource_.policy()["version"] = 2; }, true},
      {"a new consent epoch",
       [&] { runTask(callMailSource(*client_, bob(), QStringLiteral("consent"), Json{{"enabled", true}}, {})); }, true},
      {"same policy and epoch, 23 hours later", [&] { clock_.advance(23h); }, false},
  };
  for (const auto& step : steps) {
    // Each retry is refused again.
    if (step.retried) mailSource_.queueFault(QStringLiteral("observations"), FakeMailSource::Fault::invalidInput);
    const std::size_t before = uploads();
    step.change();
    runTask(pass());
    EXPECT_EQ(uploads(), before + (step.retried ? 1 : 0)) << step.why;
    // The reason stays in place even when the pass skips the mail and sends nothing.
    EXPECT_EQ(store_->lastPassReason(), "invalid_request") << step.why;
  }
  // A day after the last refusal the mail is tried again, and now taken.
  clock_.advance(2h);
  EXPECT_EQ(runTask(pass()), 1);
  EXPECT_EQ(statusOf(QStringLiteral("<refused@zota.edu.cn>")), "observed");
  EXPECT_EQ(store_->lastPassReason(), "");
}

TEST_F(MailSourceOnDovecot, AMailboxChangedBetweenPagesEndsThePass) {
  const Instant now = clock_.now();
  // p0 is the newest at 10 minutes old, p59 the oldest at 600. With 50 to a page, p0 to p49 fill
  // page 1 and p50 to p59 are left for page 2.
  for (int i = 0; i < 60; ++i) {
    save(observedMail(QStringLiteral("<p%1@zota.edu.cn>").arg(i), QStringLiteral("页 %1").arg(i),
                      now - std::chrono::minutes(10 * (i + 1)), plainPart(QStringLiteral("x"))));
  }
  // Page 1 (the newest 50) is already observed but for one, whose preflight changes the mailbox's identity.
  runTask(store_->ensureObservationsLoaded(bob()));
  runTask(store_->refreshMailSourcePolicy(bob()));
  const qint64 validity = mail_.uidValidity(mailBob_.address, QStringLiteral("INBOX"));
  // Starts at 1, so p0 stays the only mail of page 1 without an entry. Epoch 1 is the current one;
  // entries of another epoch would not keep the pass from observing these mails.
  for (int i = 1; i < 50; ++i) {
    const qint64 uid = *mail_.uidOfMessageId(mailBob_.address, QStringLiteral("INBOX"), QStringLiteral("<p%1@zota.edu.cn>").arg(i));
    store_->insertObservation(mailItemKey(MailFolder::inbox, validity, uid), Json{{"epoch", 1}, {"status", "observed"}});
  }
  // Runs while the pass is between the listing of page 1 and that of page 2. Answering "accepted"
  // lets p0 go on to its upload, so the pass meets the new UID validity only when it turns the
  // page.
  mailSource_.setPreflightRule([&](const MailSourceJson&) {
    mail_.doveadm({QStringLiteral("mailbox"), QStringLiteral("update"), QStringLiteral("-u"), mailBob_.address,
                   QStringLiteral("--uid-validity"), QString::number(validity + 100), QStringLiteral("INBOX")});
    return QStringLiteral("accepted");
  });
  const QString outcome = sourceOutcome(pass());
  // The pass ends with an error whose text says the mailbox was updated, not with a count.
  EXPECT_NE(outcome.indexOf(QStringLiteral("已更新")), -1) << outcome.toStdString();
  // The one upload is p0's; nothing from page 2 went out under the changed identity.
  EXPECT_EQ(mailSource_.requestsTo(QStringLiteral("observations")).size(), 1u);
}

// The child of the crash test below: observes the parent's inbox into the parent's record folder and is
// killed by its own fake back end when the third mail's preflight arrives, between two observations. Its
// fake clock reads the same as the parent's (both fixtures start and bind alike).
class MailSourceCrashChild : public testing::MailSourceFixture {
 protected:
  void SetUp() override {
    // Only the parent test sets this variable, so an ordinary run of the whole suite skips the
    // child.
    if (!qEnvironmentVariableIsSet("ZOTA_RADAR_CRASH_FOLDER")) GTEST_SKIP() << "runs only as the crash test's child";
    MailSourceFixture::SetUp();
  }
};

TEST_F(MailSourceCrashChild, ObservesUntilKilled) {
  const QString folder = qEnvironmentVariable("ZOTA_RADAR_CRASH_FOLDER");
  // The parent's key, passed as hex. With the same key and folder, the parent can read the record
  // after the child is gone.
  const QByteArray key = QByteArray::fromHex(qgetenv("ZOTA_RADAR_CRASH_KEY"));
  AccountRecordStore records(folder, [key]() -> QCoro::Task<DataKey> { co_return DataKey(key); });
  MailSourceStore store(*client_, records, {}, &clock_);
  int preflights = 0;
  mailSource_.setPreflightRule([&](const MailSourceJson&) {
    // SIGKILL cannot be caught, so no destructor or late flush runs and only what was already on
    // disk remains. The third preflight comes after the first two entries were saved and before
    // the third exists.
    if (++preflights == 3) ::raise(SIGKILL);
    return QStringLiteral("accepted");
  });
  auto settings = testing::loopbackMailSettings(quint16(qEnvironmentVariableIntValue("ZOTA_RADAR_CRASH_PORT")));
  settings.extraCaPem = qgetenv("ZOTA_RADAR_CRASH_CA");  // the parent's authority signed Dovecot's certificate
  ImapMailService mail(settings);
  runTask(observeInboxForRadar(store, {}, mailCredentialsFor(u"bob", QStringLiteral("pw-bob")), mail, bob()));
  // Reached only if the pass returns. The child then exits normally, which the parent's CrashExit
  // check reports as well.
  ADD_FAILURE() << "the pass was not killed";
}

TEST_F(MailSourceOnDovecot, APassKilledBetweenTwoObservationsLeavesARecordThatReadsBackWhole) {
  // Five mails leave work beyond the third preflight, so the kill falls in the middle of a pass
  // and not at its end.
  for (int i = 0; i < 5; ++i) {
    save(observedMail(QStringLiteral("<k%1@zota.edu.cn>").arg(i), QStringLiteral("通知 %1").arg(i),
                      clock_.now() - std::chrono::hours(i + 1), plainPart(QStringLiteral("第%1封").arg(i))));
  }
  QTemporaryDir records;
  const QByteArray key = newRandomAesKey().bytes();
  QProcess child;
  // Starts from the parent's environment so the child still finds its programs and libraries, then
  // adds the four values that MailSourceCrashChild reads.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("ZOTA_RADAR_CRASH_FOLDER"), records.path());
  environment.insert(QStringLiteral("ZOTA_RADAR_CRASH_KEY"), QString::fromLatin1(key.toHex()));
  environment.insert(QStringLiteral("ZOTA_RADAR_CRASH_PORT"), QString::number(mail_.imapsPort()));
  environment.insert(QStringLiteral("ZOTA_RADAR_CRASH_CA"),
                     QString::fromLatin1(testing::TestCertificateAuthority::shared().certificatePem()));
  child.setProcessEnvironment(environment);
  // Runs this same test program again. The filter limits it to the child's test; without it the
  // child would run this test too and start further children.
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=MailSourceCrashChild.*")});
  ASSERT_TRUE(child.waitForFinished(120'000));
  // Qt reports a process ended by a signal as CrashExit, so this tells the kill from a child that
  // skipped, failed or finished.
  EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardOutput().toStdString();

  // Opened only after the child has ended, so the two processes never use the folder at the same
  // time.
  AccountRecordStore reopened(records.path(), [key]() -> QCoro::Task<DataKey> { co_return DataKey(key); });
  const std::optional<Json> record =
      runTask(reopened.readAccountRecord(bob(), QString::fromLatin1(kMailSourceObservationsRecord)));
  ASSERT_TRUE(record);
  // Stops the test on a wrong count, since an empty record would pass the loop below without a
  // single check.
  ASSERT_EQ(record->size(), 2u);  // the two mails observed before the kill, each whole
  for (const auto& [entryKey, entry] : record->items()) {
    EXPECT_EQ(entry.value("status", std::string()), "observed") << entryKey;
    EXPECT_EQ(entry.value("epoch", 0), 1) << entryKey;
    EXPECT_TRUE(entry.contains("observation_id")) << entryKey;
  }
  // A store on the record goes on from there.
  MailSourceStore store(*client_, reopened, {}, &clock_);
  runTask(store.ensureObservationsLoaded(bob()));
  EXPECT_EQ(store.observations(), *record);
}

}  // namespace
}  // namespace zota
