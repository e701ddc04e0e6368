// Hostile mail the whole way: saved into Dovecot, read through the mail engine, shown by the mail view in
// the real web engine. Nothing runs and nothing but the document is requested.
#include "app/mail/screens/reader/mail_content_view.h"

#include "app/mail/engine/imap_test_jobs.h"
#include "app/mail/engine/mail_cache_store.h"
#include "app/mail/engine/mail_service_factory.h"
#include "app/mail/reading/mail_corpus_rows.h"
#include "app/mail/reading/mail_message_reader.h"
#include "app/ui/webengine/web_engine_page.h"
#include "testing/mail_server_fixture.h"
#include "testing/web_page_load.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::MailServerFixture;
using testing::runTask;

// Builds a complete mail with CRLF line ends, headers, an empty line and then the HTML as base64,
// so quotes, angle brackets and non-ASCII bytes in the markup cannot disturb the mail format. The
// serial only tells the subjects apart.
QByteArray htmlMessage(int serial, const QByteArray& html) {
  return "From: News <news@zota.edu.cn>\r\nTo: bob@zota.edu.cn\r\nSubject: hostile " + QByteArray::number(serial) +
         "\r\nDate: Tue, 15 Dec 2026 10:00:00 +0800\r\nMIME-Version: 1.0\r\n"
         "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
         html.toBase64() + "\r\n";
}

TEST(MailViewOnDovecot, HostileMailReadThroughTheEngineShowsClosed) {
  if (!MailServerFixture::isAvailable()) GTEST_SKIP() << "Dovecot needs root";
  MailServerFixture mail;
  const MailCredentials bob = mailCredentialsFor(u"bob", QStringLiteral("pw-bob"));
  mail.addUser(bob.address, bob.password);
  mail.start();

  QList<QByteArray> messages;
  // Every row starts with the title "t". A script that ran would turn it into "pwned", and the
  // remote references point at the reserved .invalid domain, so a leak shows up in the list of
  // seen requests rather than as a network answer.
  const QByteArray hostile[] = {
      "<title>t</title><script>document.title='pwned'</script><p>script</p>",
      "<title>t</title><body onload=\"document.title='pwned'\"><img src=x onerror=\"document.title='pwned'\">",
      "<title>t</title><meta http-equiv=refresh content=\"0;url=http://127.0.0.1:9/\"><p>refresh</p>",
      "<title>t</title><iframe src=\"https://remote.invalid/f\"></iframe><object data=\"https://remote.invalid/o\">",
      "<title>t</title><img src=\"https://remote.invalid/i.png\" srcset=\"https://remote.invalid/2.png 2x\">",
      "<title>t</title><style>@import url(https://remote.invalid/i.css);body{background:url(https://remote.invalid/b)}"
      "@font-face{font-family:f;src:url(https://remote.invalid/f.woff)}p{font-family:f}</style><p>x</p>",
      "<title>t</title><svg><script>document.title='pwned'</script><foreignObject><img "
      "src=\"https://remote.invalid/s.png\"></foreignObject></svg>",
      "<title>t</title><form action=\"https://remote.invalid/\"><input type=submit></form>",
  };
  int serial = 0;
  for (const QByteArray& html : hostile) messages.append(htmlMessage(++serial, html));
  // Only corpus rows marked as HTML are added, because the reading loop asserts an HTML body for
  // each message.
  for (const corpus::CorpusRow& row : corpus::corpusRows()) {
    if (row.html) messages.append(corpus::corpusFile(row.file));
  }
  // Saving in list order into a new mailbox gives the messages the UIDs 1, 2, 3 and so on. The
  // reading loop relies on this and never asks the server for UIDs.
  for (const QByteArray& message : messages) mail.saveMessage(bob.address, QStringLiteral("INBOX"), message);
  const QByteArray status = mail.doveadm({QStringLiteral("mailbox"), QStringLiteral("status"), QStringLiteral("-u"),
                                          bob.address, QStringLiteral("uidvalidity"), QStringLiteral("INBOX")});
  // The status line ends in a pair such as uidvalidity=1700000000, so the text after the last
  // equals sign is the number once the newline is trimmed.
  const qint64 validity = status.trimmed().split('=').last().toLongLong();

  // Declared before the cache, so the folder is removed only after the cache that uses it has been
  // destroyed. The same reverse order lets the cache outlive the factory, which holds its address.
  QTemporaryDir folder;
  MailCacheStore cache(
      folder.path(), []() -> QCoro::Task<DataKey> { co_return DataKey(QByteArray(32, 'k')); },
      []() { return std::pair{QStringLiteral("imap.zota.edu.cn"), QStringLiteral("smtp.zota.edu.cn")}; });
  MailServiceFactory factory(testing::loopbackMailSettings(mail.imapsPort()), &cache);
  std::unique_ptr<ImapMailService> service = factory.create();
  MailMessageReader reader(*service);

  // UIDs start at 1, so the bound is inclusive: with ten messages the loop reads 1 to 10.
  for (qint64 uid = 1; uid <= messages.size(); ++uid) {
    SCOPED_TRACE(uid);
    const MailMessageDetail detail =
        runTask(reader.fetchMessageDetail(bob, validity, MailFolder::inbox, uid, false));
    // Must stop the test here, since the body is dereferenced below.
    ASSERT_TRUE(detail.htmlBody);
    // A new view for each mail keeps titles and seen requests apart. The empty second option means
    // that no link opener is given.
    MailContentView view({QStringLiteral("https://mail.zota.edu.cn/"), {}});
    view.resize(700, 600);
    view.setContent(*detail.htmlBody, false);
    view.show();
    WebEnginePage* page = view.holder()->page();
    QStringList console;
    QObject::connect(page, &WebEnginePage::consoleMessageLogged, [&](const QString& line) { console.append(line); });
    ASSERT_TRUE(testing::waitForLoadFinished(page));
    // Gives late timers, refreshes and image requests a chance to show themselves after the load
    // has finished.
    testing::runEventsFor(300);
    // Corpus mails bring their own titles, so only the marker is ruled out here, not a fixed title
    // demanded.
    EXPECT_FALSE(page->title().startsWith(u"pwned"));
    EXPECT_EQ(page->url(), view.documentUrl());
    QStringList requests = view.holder()->requestGuard()->seenRequests();
    // Inline picture references may be asked for by corpus mails and do not count as remote
    // requests.
    requests.removeIf([](const QString& url) { return url.startsWith(u"cid:"); });
    // Compares the whole list, so a second request for the document itself would fail as well.
    EXPECT_EQ(requests, QStringList{view.documentUrl().toString()});
    for (const QString& line : console) EXPECT_FALSE(line.contains(u"pwned")) << line.toStdString();
  }
  runTask(service->disconnect());
}

}  // namespace
}  // namespace zota
