// The mail-source store against the fake back end over real HTTPS on loopback: the QX service binds the
// account and issues the device token, the mail-source route set answers, and the observation map lives
// in a real account record store.
#include "app/mail/radar/mail_source_store.h"

#include "app/base/iso_time.h"
#include "app/mail/radar/mail_source_test_support.h"
#include "app/ui/text/app_enumerations.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::runTask;
using testing::campus::FakeMailSource;
using testing::campus::MailSourceJson;
using Fault = FakeMailSource::Fault;

class MailSourceStoreTest : public testing::MailSourceFixture {
 protected:
  QString epochOutcome(const MailSourceStore& store) {
    try {
      return QString::number(store.currentMailSourceEpoch());
    } catch (const MailSourceException& error) {
      return error.code();
    }
  }
};

TEST_F(MailSourceStoreTest, EpochFromPolicyShapes) {
  EXPECT_EQ(epochOutcome(*store_), "provider_not_configured");  // nothing read yet

  const struct {
    const char* why;
    std::function<void(MailSourceJson&)> change;
    const char* outcome;
  } cases[] = {
      {"ready and consented", [](MailSourceJson&) {}, "1"},
      {"a later epoch", [](MailSourceJson& p) { p["consent"]["epoch"] = 5; }, "5"},
      {"no consent", [](MailSourceJson& p) { p.erase("consent"); }, "mail_source_consent_required"},
      {"consent not an object", [](MailSourceJson& p) { p["consent"] = true; }, "mail_source_consent_required"},
      {"consent disabled", [](MailSourceJson& p) { p["consent"]["enabled"] = false; }, "mail_source_consent_required"},
      {"consent outdated", [](MailSourceJson& p) { p["consent"]["current"] = "yes"; }, "mail_source_consent_required"},
      {"device not approved", [](MailSourceJson& p) { p["consent"]["approved"] = false; },
       "mail_source_device_approval_required"},
      // Consent comes first: a paused source with outdated consent asks for consent.
      {"paused", [](MailSourceJson& p) { p["readiness"] = "paused"; }, "paused"},
      {"paused, consent outdated",
       [](MailSourceJson& p) {
         p["readiness"] = "paused";
         p["consent"]["current"] = false;
       },
       "mail_source_consent_required"},
      {"epoch as text", [](MailSourceJson& p) { p["consent"]["epoch"] = "3"; }, "provider_not_configured"},
  };
  const MailSourceJson original = mailSource_.policy();
  for (const auto& c : cases) {
    mailSource_.policy() = original;
    c.change(mailSource_.policy());
    runTask(store_->refreshMailSourcePolicy(bob()));
    EXPECT_EQ(epochOutcome(*store_), QString::fromLatin1(c.outcome)) << c.why;
  }
}

TEST_F(MailSourceStoreTest, MethodsAndErrorCodesOfTheCalls) {
  runTask(callMailSource(*client_, bob(), QStringLiteral("policy"), std::nullopt, {}));
  runTask(callMailSource(*client_, bob(), QStringLiteral("consent"), Json{{"enabled", true}}, {}));
  runTask(callMailSource(*client_, bob(), QStringLiteral("preflight"), Json{{"epoch", 2}, {"headers", Json::object()}}, {}));
  ASSERT_EQ(mailSource_.requests().size(), 3u);
  EXPECT_EQ(mailSource_.requests()[0].method, "GET");
  EXPECT_EQ(mailSource_.requests()[1].method, "PUT");
  EXPECT_EQ(mailSource_.requests()[2].method, "POST");
  EXPECT_EQ(server_.lastRequest().path, "/v1/mail-source/preflight");

  const struct {
    Fault fault;
    const char* outcome;
  } cases[] = {
      {Fault::quotaExceeded, "code:quota_exceeded"},
      {Fault::numericDetail, "code:request_failed"},
      {Fault::invalidInput, "code:invalid_request"},
      {Fault::oversizedBody, "Kiwo服务响应过大，已停止读取。"},
      {Fault::stall, "连接Kiwo服务超时。"},
  };
  for (const auto& c : cases) {
    mailSource_.queueFault(QStringLiteral("observations"), c.fault);
    EXPECT_EQ(sourceOutcome(callMailSource(*client_, bob(), QStringLiteral("observations"), Json::object(), {})),
              QString::fromUtf8(c.outcome));
  }
  const qsizetype sent = qsizetype(mailSource_.requests().size());
  EXPECT_EQ(sourceOutcome(callMailSource(*client_, bob(), QStringLiteral("snapshot"), std::nullopt, {})),
            "Unknown mail source endpoint");
  EXPECT_EQ(sourceOutcome(callMailSource(*client_, bob(), QStringLiteral("policy"), std::nullopt, [] { return false; })),
            QString::fromUtf8("本次Kiwo请求已失效。"));
  EXPECT_EQ(qsizetype(mailSource_.requests().size()), sent);  // neither left the device
  EXPECT_EQ(MailSourceException(QStringLiteral("quota_exceeded")).text(), mailSourceErrorText(QStringLiteral("quota_exceeded")));
}

TEST_F(MailSourceStoreTest, ObservationMapKeepsInsertionOrderAndItsNewestTenThousand) {
  runTask(store_->refreshMailSourcePolicy(bob()));
  runTask(store_->ensureObservationsLoaded(bob()));
  EXPECT_TRUE(store_->observations().empty());  // no record yet
  for (int i = 0; i < kMaxMailSourceObservations; ++i) {
    store_->insertObservation(QStringLiteral("7_%1").arg(i), Json{{"epoch", 1}, {"status", "observed"}});
  }
  store_->insertObservation(QStringLiteral("7_5"), Json{{"epoch", 1}, {"status", "not_selected"}});  // keeps its place
  EXPECT_EQ(store_->observations().size(), std::size_t(kMaxMailSourceObservations));
  store_->insertObservation(QStringLiteral("7_new"), Json{{"epoch", 1}, {"status", "observed"}});  // the 10,001st
  EXPECT_EQ(store_->observations().size(), std::size_t(kMaxMailSourceObservations));
  EXPECT_FALSE(store_->observation(QStringLiteral("7_0")));
  runTask(store_->saveObservations(bob()));

  AccountRecordStore records(folder_.path(), keyProvider());
  const std::unique_ptr<MailSourceStore> reopened = makeStore(records);
  runTask(reopened->ensureObservationsLoaded(bob()));
  EXPECT_EQ(reopened->observations(), store_->observations());
  const Json& map = reopened->observations();
  EXPECT_EQ(map.begin().key(), "7_1");
  EXPECT_EQ(std::next(map.begin(), 4).key(), "7_5");
  EXPECT_EQ((--map.end()).key(), "7_new");

  // Another epoch's entry counts as absent.
  reopened->insertObservation(QStringLiteral("7_old"), Json{{"epoch", 0}, {"status", "observed"}});
  runTask(reopened->refreshMailSourcePolicy(bob()));
  EXPECT_FALSE(reopened->currentObservation(QStringLiteral("7_old")));
  EXPECT_TRUE(reopened->currentObservation(QStringLiteral("7_new")));

  // A stale write leaves the record alone.
  reopened->insertObservation(QStringLiteral("7_stale"), Json{{"epoch", 1}, {"status", "observed"}});
  EXPECT_EQ(sourceOutcome(reopened->saveObservations(bob(), [] { return false; })), "Stale account write");
}

TEST_F(MailSourceStoreTest, AFailedReadKeepsFailingForThisStore) {
  store_->insertObservation(QStringLiteral("7_1"), Json{{"epoch", 1}, {"status", "observed"}});
  runTask(store_->saveObservations(bob()));

  AccountRecordStore records(folder_.path(), keyProvider());
  const std::unique_ptr<MailSourceStore> store = makeStore(records);
  failKeys_ = 1;
  const QString first = sourceOutcome(store->ensureObservationsLoaded(bob()));
  EXPECT_NE(first, "ok");
  EXPECT_EQ(failKeys_, 0);
  EXPECT_EQ(sourceOutcome(store->ensureObservationsLoaded(bob())), first);  // not read again
  EXPECT_FALSE(store->isLoaded());

  const std::unique_ptr<MailSourceStore> fresh = makeStore(records);
  runTask(fresh->ensureObservationsLoaded(bob()));
  EXPECT_TRUE(fresh->observation(QStringLiteral("7_1")));
}

TEST_F(MailSourceStoreTest, BlockedAndExcludedObservations) {
  runTask(store_->refreshMailSourcePolicy(bob()));
  const Instant now = clock_.now();
  const QString recent = formatIsoInstantMilliseconds(now - 60s);
  const QString stale = formatIsoInstantMilliseconds(now - 10min);
  const struct {
    const char* key;
    Json entry;
    bool blocked;
    bool excluded;
  } cases[] = {
      {"7_1", {{"epoch", 1}, {"status", "blocked_secret"}}, true, true},
      {"7_2", {{"epoch", 0}, {"status", "blocked_secret"}}, true, true},
      {"7_3", {{"epoch", 1}, {"status", "not_selected"}, {"policy_version", 1}, {"checked_at", utf8Of(recent)}}, false, true},
      {"7_4", {{"epoch", 1}, {"status", "not_selected"}, {"policy_version", 1}, {"checked_at", utf8Of(stale)}}, false, false},
      {"7_5", {{"epoch", 1}, {"status", "not_selected"}, {"policy_version", 0}, {"checked_at", utf8Of(recent)}}, false, false},
      {"7_6", {{"epoch", 1}, {"status", "not_selected"}, {"checked_at", utf8Of(recent)}}, false, false},
      {"7_7", {{"epoch", 1}, {"status", "observed"}, {"policy_version", 1}, {"checked_at", utf8Of(recent)}}, false, false},
  };
  for (const auto& c : cases) store_->insertObservation(QString::fromLatin1(c.key), c.entry);
  for (const auto& c : cases) {
    const QString key = QString::fromLatin1(c.key);
    EXPECT_EQ(store_->isObservationBlocked(key), c.blocked) << c.key;
    EXPECT_EQ(store_->isObservationExcluded(key, now), c.excluded) << c.key;
  }
  EXPECT_FALSE(store_->isObservationBlocked(QStringLiteral("7_99")));
  EXPECT_FALSE(store_->isObservationExcluded(QStringLiteral("7_99"), now));
}

}  // namespace
}  // namespace zota
