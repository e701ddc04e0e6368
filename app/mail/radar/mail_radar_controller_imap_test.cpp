// The radar end to end: an inbox of 40 mails over 70 days on a real Dovecot, the fake mail source and the
// fake radar sync over real HTTPS on loopback, and the controller with the app's IMAP mail work.
#include "app/mail/radar/mail_radar_controller.h"

#include "app/mail/engine/imap_test_jobs.h"
#include "app/mail/engine/mail_service_factory.h"
#include "app/mail/radar/radar_controller_test_support.h"
#include "testing/mail_server_fixture.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace zota::testing {
namespace {

using namespace std::chrono_literals;

QByteArray radarDemoMail(const QString& messageId, const QString& subject, Instant date) {
  const QDateTime when = QDateTime::fromMSecsSinceEpoch(toEpochMilliseconds(date), QTimeZone(8 * 3600));
  return "From: Office <office@zota.edu.cn>\r\nTo: bob@zota.edu.cn\r\nMessage-ID: " + messageId.toUtf8() +
         "\r\nSubject: =?UTF-8?B?" + subject.toUtf8().toBase64() + "?=\r\nDate: " +
         when.toString(Qt::RFC2822Date).toUtf8() +
         "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nPlease read.\r\n";
}

class MailRadarOnDovecot : public RadarControllerFixture {
 protected:
  void SetUp() override {
    if (!MailServerFixture::isAvailable()) GTEST_SKIP() << "Dovecot needs root";
    RadarControllerFixture::SetUp();
    server_.addUser(mailBob_.address, mailBob_.password);
    server_.start();
    factory_ = std::make_unique<MailServiceFactory>(loopbackMailSettings(server_.imapsPort()));
    service_ = factory_->create();
  }
  void TearDown() override {
    if (service_) runTask(service_->disconnect());
  }

  std::shared_ptr<MailRadarController> makeImapController() {
    auto store = makeStore(*records_);
    MailSourceStore& storeRef = *store;
    MailRadarController::Setup setup;
    setup.account = bob();
    setup.credentials = mailBob_;
    setup.client = client_.get();
    setup.store = std::move(store);
    setup.records = records_.get();
    setup.preferences = preferences_.get();
    setup.habits = habits_.get();
    setup.mail = std::make_unique<ImapRadarMailWork>(*service_, storeRef, bob());
    setup.language = [] { return QStringLiteral("zh-Hans"); };
    setup.clock = &clock_;
    setup.sleeper = &sleeper_;
    auto controller = MailRadarController::create(std::move(setup));
    runTask(controller->loadRadarController());
    return controller;
  }

  std::size_t acquiresSoFar() { return mailSource_.requestsTo(QStringLiteral("acquire")).size(); }

  MailServerFixture server_;
  const MailCredentials mailBob_ = mailCredentialsFor(u"bob", QStringLiteral("pw-bob"));
  std::unique_ptr<MailServiceFactory> factory_;
  std::unique_ptr<ImapMailService> service_;
};

TEST_F(MailRadarOnDovecot, InboxIsObservedAnalysedSavedAndSynced) {
  const Instant now = clock_.now();
  // 40 mails, one every 42 hours back to 70 days; two carry the demo results of the fake mail source.
  for (int i = 0; i < 40; ++i) {
    QString id = QStringLiteral("<inbox-%1@zota.edu.cn>").arg(i);
    if (i == 1) id = QStringLiteral("<practice-report-2026@school.example.edu>");
    if (i == 3) id = QStringLiteral("<summary-zh-only@zota.edu.cn>");
    server_.saveMessage(mailBob_.address, QStringLiteral("INBOX"),
                        radarDemoMail(id, QStringLiteral("通知 %1").arg(i), now - std::chrono::hours(2 + 42 * i)));
  }
  storeSettings(true, true, 30);
  auto controller = makeImapController();
  runTask(controller->forceRadarRefresh(), 120s);

  EXPECT_FALSE(controller->isRefreshRunning());
  EXPECT_EQ(controller->failedCount(), 0) << controller->statusText().value_or(QString()).toStdString();
  QStringList analysed;
  for (const MailRadarItem& item : controller->items()) {
    if (!item.analysisPending) analysed.append(item.key);
  }
  analysed.sort();
  ASSERT_EQ(analysed.size(), 2) << "the two mails the fake mail source has results for";
  EXPECT_EQ(keysOf(snapshotItems()), analysed);
  // Every mail of the last 30 days has an item; the older ones none.
  EXPECT_EQ(controller->items().size(), 18);

  // The sealed record holds the same list.
  MailRadarPreferences reader(*client_, *records_, *preferences_);
  EXPECT_EQ(runTask(reader.readRadarItems(bob())).size(), controller->items().size());

  // A second run without new mail asks for no analysis again and pushes no item.
  const std::size_t acquires = acquiresSoFar();
  const auto patchesBefore = radarSync_.requestsOf(campus::FakeRadarSync::Target::snapshot, "PATCH").size();
  runTask(controller->forceRadarRefresh(), 120s);
  EXPECT_EQ(acquiresSoFar(), acquires);
  const auto patches = radarSync_.requestsOf(campus::FakeRadarSync::Target::snapshot, "PATCH");
  for (auto i = patchesBefore; i < patches.size(); ++i) EXPECT_TRUE(patches[i].body["items"].empty());
  controller->dispose();
}

}  // namespace
}  // namespace zota::testing
