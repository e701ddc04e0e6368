// The radar settings across devices over real HTTPS on loopback: reads that prefer the account's remote
// setting, a switch-off from an offline device, a switch-off meeting a newer setting from another device,
// and the sealed item list.
#include "app/mail/radar/mail_radar_preferences.h"

#include "app/mail/radar/radar_sync_test_support.h"
#include "testing/test_files.h"

#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::RadarDevice;
using testing::runTask;
using testing::campus::FakeRadarSync;
using testing::campus::RadarSyncJson;
using Target = FakeRadarSync::Target;

// The one consent text these tests treat as valid; a stored consent with other wording, such as
// "2025-old" further down, reads as no consent.
const QString kConsent = QString::fromLatin1(kRadarConsentVersion);
// The status texts are compared word for word, so new wording in the preferences must be copied
// here. This one belongs to a switch-off not yet sent, the next to one that met a newer remote
// setting.
const QString kWaiting = QStringLiteral("本机已停止，账号停用等待联网同步。");
const QString kChooseAgain = QStringLiteral("本机已停止，其他设备更新过雷达设置，请再次选择不使用以确认账号停用。");

// Compares items by their serialised text, so the order of the list and each serialised field
// count.
QList<QByteArray> textsOf(const QList<MailRadarItem>& items) {
  QList<QByteArray> texts;
  for (const MailRadarItem& item : items) texts.append(radarItemText(item));
  return texts;
}

class MailRadarPreferencesTest : public testing::RadarSyncFixture {
 public:  // the case tables arrange through these
  // A reference into the fake's own state: tests clear it, change single fields or raise the
  // version in place, without a request being made.
  std::optional<FakeRadarSync::Setting>& remote() { return radarSync_.setting(bob()); }
  // Replaces the remote setting directly, whatever version was there before. Passing std::nullopt
  // for the consent gives a setting that is on but not consented to.
  void setRemote(qint64 version, bool enabled, int days, std::optional<QString> consent = kConsent) {
    remote() = FakeRadarSync::Setting{version, FakeRadarSync::settingValue(enabled, days, consent)};
  }
  void goOffline() { radarSync_.setOffline(true); }
  // A missing record comes back as null JSON, which the dispose test relies on to show that
  // nothing was stored.
  Json preferenceRecord(RadarDevice& device) {
    return runTask(device.records->readAccountRecord(bob(), QString::fromLatin1(kRadarPreferencesRecord))).value_or(Json());
  }
  std::vector<FakeRadarSync::Request> puts() const { return radarSync_.requestsOf(Target::setting, "PUT"); }
};

// Every row starts from a device copy that is on with 7 days, so a result of 60 days can only have
// come from the remote setting and a result of 7 only from the device.
TEST_F(MailRadarPreferencesTest, ReadsPreferTheRemoteSettingAndFallBackToTheDevice) {
  const MailRadarLocalSettings deviceOn{true, true, 7};
  // `refreshed` tells whether the remote setting was usable, and `puts` how many writes the read
  // itself may cause. A remote value that is present but unusable (other schema, unsupported
  // range, version 0) must give the device copy with no write, or the read would overwrite it.
  const struct {
    const char* why;
    std::function<void(MailRadarPreferencesTest&)> arrange;
    MailRadarLocalSettings read;
    bool refreshed;
    int puts;
  } cases[] = {
      {"remote on", [](MailRadarPreferencesTest& t) { t.setRemote(3, true, 60); }, {true, true, 60}, true, 0},
      {"remote without consent", [](MailRadarPreferencesTest& t) { t.setRemote(3, true, 60, std::nullopt); },
       {false, false, 60}, true, 0},
      {"absent: created from the consented device copy", [](MailRadarPreferencesTest&) {}, deviceOn, true, 1},
      {"schema 2", [](MailRadarPreferencesTest& t) {
         t.setRemote(3, true, 60);
         // The unknown schema is set on an otherwise valid setting, so the schema number alone
         // causes the fallback.
         t.remote()->value["schema_version"] = 2;
       }, deviceOn, false, 0},
      {"lookback 14", [](MailRadarPreferencesTest& t) {
         t.setRemote(3, true, 60);
         t.remote()->value["lookback_days"] = 14;
       }, deviceOn, false, 0},
      {"version 0", [](MailRadarPreferencesTest& t) { t.setRemote(0, true, 60); }, deviceOn, false, 0},
      {"unreachable", [](MailRadarPreferencesTest& t) { t.goOffline(); }, deviceOn, false, 0},
  };
  for (const auto& c : cases) {
    // The rows share one fake back end, so the setting and the offline switch of the row before
    // must be undone first; each row also gets a device of its own.
    remote().reset();
    radarSync_.setOffline(false);
    RadarDevice& device = addDevice();
    runTask(device.radarPreferences->storeRadarSettings(bob(), deviceOn, 0));
    // The fake keeps the requests of all rows, so each row is measured by the difference.
    const auto putsBefore = puts().size();
    c.arrange(*this);
    EXPECT_EQ(runTask(device.radarPreferences->readRadarSettings(bob())), c.read) << c.why;
    EXPECT_EQ(device.radarPreferences->isRemoteRefreshed(), c.refreshed) << c.why;
    ASSERT_EQ(puts().size() - putsBefore, std::size_t(c.puts)) << c.why;
    if (c.puts) {
      // Creating names version 0 as the expected one, which stands for "no setting yet"; a setting
      // made by another device in the meantime would not match it.
      EXPECT_EQ(puts().back().body["expected_version"], 0) << c.why;
    }
    if (c.refreshed) {
      // A refreshed read also writes what it returned to the device record, so that a later read
      // without a connection gives the same settings.
      EXPECT_EQ(radarLocalSettingsFromJson(preferenceRecord(device)["value"]), c.read) << c.why;
    }
  }

  // No consent on the device and none remote: nothing is created.
  radarSync_.setOffline(false);
  remote().reset();
  // A device without stored settings: the contrast to the "absent" row above, where the device's
  // consent is what allows the creation.
  RadarDevice& fresh = addDevice();
  const auto putsBefore = puts().size();
  EXPECT_FALSE(runTask(fresh.radarPreferences->readRadarSettings(bob())).consent);
  EXPECT_EQ(puts().size(), putsBefore);
}

// Disposed while its read waits on the back end (the app going): the read ends with an error and stores
// nothing, since the stores may be gone by the time the answer comes.
TEST_F(MailRadarPreferencesTest, AReadWaitingWhenThePreferencesAreDisposedTouchesNoStore) {
  setRemote(3, true, 60);
  RadarDevice& device = addDevice();
  // The task runs up to its first wait as soon as it is called. The event loop does not turn again
  // before the dispose, so the answer cannot have been handled by then.
  QCoro::Task<MailRadarLocalSettings> reading = device.radarPreferences->readRadarSettings(bob());
  ASSERT_FALSE(reading.isReady()) << "the read waits for the back end";
  device.radarPreferences->dispose();
  EXPECT_THROW(runTask(std::move(reading)), StateError);
  EXPECT_EQ(preferenceRecord(device), Json()) << "nothing stored after the dispose";
  // After the dispose new reads are refused too, also for the item list.
  EXPECT_THROW(runTask(device.radarPreferences->readRadarItems(bob())), StateError);
}

// With no account record the settings come from plain preferences. A stored range goes down to the
// nearest supported one and is written back: 45 becomes 30, and 61 and 90 become 60. With no
// stored range the read gives 30 and writes nothing.
TEST_F(MailRadarPreferencesTest, PlainPreferencesStandInForAMissingRecord) {
  const struct {
    std::optional<qint64> stored;
    int days;
    std::optional<qint64> after;
  } cases[] = {{std::nullopt, 30, std::nullopt}, {7, 7, 7}, {45, 30, 30}, {60, 60, 60}, {61, 60, 60}, {90, 60, 60}};
  for (const auto& c : cases) {
    RadarDevice& device = addDevice();
    // Spaces around the address and capital letters must not change the suffix, otherwise settings
    // stored under another spelling of the same address would not be found.
    const QString suffix = radarPreferenceSuffix(QStringLiteral("  BOB@") + schoolMailDomain().toUpper() + u' ');
    ASSERT_EQ(suffix, radarPreferenceSuffix(bob()));
    // Only the consent is stored, with no enabled flag, and the rows still expect the radar to be
    // on: a missing flag counts as on once consent is there.
    runTask(device.preferences->setText(QStringLiteral("mail_radar_consent_") + suffix, kConsent));
    const QString daysKey = QStringLiteral("mail_radar_lookback_days_") + suffix;
    if (c.stored) runTask(device.preferences->setInt(daysKey, *c.stored));
    const MailRadarLocalSettings read = runTask(device.radarPreferences->readLocalRadarSettings(bob()));
    // In a failure message -1 marks the row without a stored range.
    EXPECT_EQ(read, (MailRadarLocalSettings{true, true, c.days})) << c.stored.value_or(-1);
    EXPECT_EQ(device.preferences->readInt(daysKey), c.after) << c.stored.value_or(-1);
  }
  RadarDevice& off = addDevice();
  const QString suffix = radarPreferenceSuffix(bob());
  runTask(off.preferences->setText(QStringLiteral("mail_radar_consent_") + suffix, kConsent));
  // An explicit false switches the radar off and leaves the consent standing, unlike the outdated
  // consent text below, which takes the consent away as well.
  runTask(off.preferences->setBool(QStringLiteral("mail_radar_enabled_") + suffix, false));
  EXPECT_EQ(runTask(off.radarPreferences->readLocalRadarSettings(bob())), (MailRadarLocalSettings{true, false, 30}));
  runTask(off.preferences->setText(QStringLiteral("mail_radar_consent_") + suffix, QStringLiteral("2025-old")));
  EXPECT_EQ(runTask(off.radarPreferences->readLocalRadarSettings(bob())), (MailRadarLocalSettings{false, false, 30}));
}

TEST_F(MailRadarPreferencesTest, OfflineSwitchOffReachesTheAccountOnTheNextRead) {
  setRemote(1, true, 30);
  RadarDevice& device = addDevice();
  // This read gives the device version 1 of the setting, the version its later switch-off is sent
  // against.
  ASSERT_TRUE(runTask(device.radarPreferences->readRadarSettings(bob())).enabled);

  radarSync_.setOffline(true);
  runTask(device.radarPreferences->setRadarEnabled(bob(), false));
  EXPECT_EQ(device.radarPreferences->statusText(), kWaiting);
  // The mark in the record is what carries the switch-off over to the next read; the account
  // itself is still on at this point.
  EXPECT_TRUE(preferenceRecord(device)["pendingOff"].get<bool>());
  // Still offline, the read must go by the device's pending choice and not turn the radar on again
  // from the older remote value.
  EXPECT_FALSE(runTask(device.radarPreferences->readRadarSettings(bob())).enabled);
  EXPECT_TRUE(remote()->value["enabled"].get<bool>());

  radarSync_.setOffline(false);
  // Back online, the read first delivers the pending switch-off: one PUT that expects version 1
  // and leaves version 2, with the range of 30 days unchanged.
  const MailRadarLocalSettings read = runTask(device.radarPreferences->readRadarSettings(bob()));
  EXPECT_EQ(read, (MailRadarLocalSettings{true, false, 30}));
  EXPECT_FALSE(device.radarPreferences->statusText());
  EXPECT_TRUE(device.radarPreferences->isRemoteRefreshed());
  EXPECT_FALSE(remote()->value["enabled"].get<bool>());
  EXPECT_EQ(remote()->version, 2);
  EXPECT_EQ(puts().back().body["expected_version"], 1);
  // The mark must be gone after the delivery, or a later read would send the switch-off again over
  // a setting made since.
  EXPECT_FALSE(preferenceRecord(device)["pendingOff"].get<bool>());
}

TEST_F(MailRadarPreferencesTest, SwitchOffMeetingANewerSettingThatIsOnAsksAgain) {
  setRemote(1, true, 30);
  RadarDevice& first = addDevice();
  RadarDevice& second = addDevice();
  // The first device now knows version 1. Its offline switch-off is based on that version, while
  // the second device's change moves the account to version 2.
  runTask(first.radarPreferences->readRadarSettings(bob()));

  radarSync_.setOffline(true);
  runTask(first.radarPreferences->setRadarEnabled(bob(), false));
  radarSync_.setOffline(false);
  runTask(second.radarPreferences->setRadarLookbackDays(bob(), 60));  // the other device: still on, version 2
  ASSERT_EQ(remote()->version, 2);

  // The pending switch-off expects version 1 and finds 2 with the radar on, so it is not forced
  // through. The first device stays off locally and asks the user to choose again.
  EXPECT_FALSE(runTask(first.radarPreferences->readRadarSettings(bob())).enabled);
  EXPECT_EQ(first.radarPreferences->statusText(), kChooseAgain);
  EXPECT_TRUE(remote()->value["enabled"].get<bool>());  // not overwritten
  EXPECT_EQ(remote()->version, 2);

  // The repeated choice is made with the newer setting known, so it is accepted on top of version
  // 2 and gives version 3.
  runTask(first.radarPreferences->setRadarEnabled(bob(), false));  // chosen again
  EXPECT_FALSE(first.radarPreferences->statusText());
  EXPECT_FALSE(remote()->value["enabled"].get<bool>());
  EXPECT_EQ(remote()->version, 3);
  EXPECT_EQ(remote()->value["lookback_days"], 30);  // the device's own range goes with the switch-off
}

TEST_F(MailRadarPreferencesTest, RangeUpdatesAndTheirFailures) {
  setRemote(1, true, 30);
  RadarDevice& device = addDevice();
  // An unsupported range is refused on the device, before a request is made.
  EXPECT_EQ(sourceOutcome(device.radarPreferences->setRadarLookbackDays(bob(), 14)), "不支持的雷达范围。");
  EXPECT_TRUE(puts().empty());

  // One conflict is retried against the newer version; two give up.
  int conflicts = 1;
  // Raising the version just before a PUT is answered makes its expected version stale. The method
  // is tested first, so a GET does not use up a conflict, and once the counter is at or below zero
  // the hook changes nothing.
  radarSync_.setBeforeAnswer([&](const FakeRadarSync::Request& request) {
    if (request.method == "PUT" && conflicts-- > 0) ++remote()->version;
  });
  // With one conflict the first PUT fails and the second, made against the raised version, goes
  // through; the device copy then holds 7 days as well.
  EXPECT_EQ(sourceOutcome(device.radarPreferences->setRadarLookbackDays(bob(), 7)), "ok");
  EXPECT_EQ(remote()->value["lookback_days"], 7);
  EXPECT_EQ(runTask(device.radarPreferences->readLocalRadarSettings(bob())).days, 7);
  // Now the first attempt and its retry both conflict, so the call gives up and the remote range
  // stays at 7.
  conflicts = 2;
  EXPECT_EQ(sourceOutcome(device.radarPreferences->setRadarLookbackDays(bob(), 60)),
            "邮件雷达设置已在其他设备修改，请重试。");
  EXPECT_EQ(remote()->value["lookback_days"], 7);

  // A failed operation does not hold up the ones queued behind it.
  radarSync_.setBeforeAnswer({});
  radarSync_.setOffline(true);
  // Both operations are started before either is awaited, so the read is queued behind a change
  // that is bound to fail.
  QCoro::Task<void> failing = device.radarPreferences->setRadarLookbackDays(bob(), 60);
  QCoro::Task<MailRadarLocalSettings> reading = device.radarPreferences->readRadarSettings(bob());
  EXPECT_NE(sourceOutcome(std::move(failing)), "ok");
  // The device still has 7 days: neither the conflicting change to 60 nor the offline one reached
  // its copy.
  EXPECT_EQ(runTask(std::move(reading)).days, 7);
}

TEST_F(MailRadarPreferencesTest, ItemListIsSealedAndALegacyPlainListMovesOnce) {
  RadarDevice& device = addDevice();
  MailRadarItem item = syncItem(QStringLiteral("k1"));
  item.subject = QStringLiteral("Exam seating plan 482913");
  runTask(device.radarPreferences->saveRadarItems(bob(), {item}));
  EXPECT_EQ(textsOf(runTask(device.radarPreferences->readRadarItems(bob()))), textsOf({item}));
  int files = 0;
  // Searches the raw bytes of the files in the record folder for two parts of the subject, which
  // would show up if the list were stored as plain text.
  for (QDirIterator it(device.records->recordFolder(), QDir::Files); it.hasNext();) {
    QFile file(it.next());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.contains("Exam seating plan"));
    EXPECT_FALSE(bytes.contains("482913"));
    ++files;
  }
  // Without this an empty folder would pass the loop with nothing tested.
  EXPECT_GE(files, 1);

  RadarDevice& upgraded = addDevice();
  const QString legacyKey = QStringLiteral("mail_radar_items_") + radarPreferenceSuffix(bob());
  // The brackets turn the text of one item into a JSON array, the form of the plain list.
  runTask(upgraded.preferences->setText(legacyKey, QString::fromUtf8(radarItemText(item)).prepend(u'[').append(u']')));
  EXPECT_EQ(textsOf(runTask(upgraded.radarPreferences->readRadarItems(bob()))), textsOf({item}));
  // The plain copy is deleted once its items have moved, so the second read below can only be
  // served from the record.
  EXPECT_FALSE(upgraded.preferences->contains(legacyKey));
  EXPECT_EQ(textsOf(runTask(upgraded.radarPreferences->readRadarItems(bob()))), textsOf({item}));

  // A list with one unreadable item is ignored whole.
  RadarDevice& broken = addDevice();
  // Written straight to the record store, because saving through the preferences takes finished
  // items and could not produce the entry whose key is a number.
  runTask(broken.records->writeAccountRecord(bob(), QString::fromLatin1(kRadarItemsRecord),
                                             Json{{"items", {radarItemToJson(item), Json{{"key", 3}}}}}));
  EXPECT_TRUE(runTask(broken.radarPreferences->readRadarItems(bob())).isEmpty());
}

// Only a missing record is an empty list: a record whose key is not available fails the read, stays as it
// is and reads again once the key is back.
TEST_F(MailRadarPreferencesTest, AnItemRecordWithoutItsKeyFailsTheRead) {
  MailRadarPreferences saving(*client_, *records_, *preferences_);
  runTask(saving.saveRadarItems(bob(), {syncItem(QStringLiteral("7_1"))}));
  const QString path = records_->recordPath(accountRecordFileName(bob(), QString::fromLatin1(kRadarItemsRecord)));
  const QByteArray sealed = testing::fileContents(path);

  // A second store over the same folder with its own key provider, so that the read has to obtain
  // the key and open the file itself.
  AccountRecordStore locked(folder_.path(), keyProvider());
  MailRadarPreferences reading(*client_, locked, *preferences_);
  // Just one key request fails; the read further down, through the same objects, succeeds.
  failKeys_ = 1;
  EXPECT_EQ(sourceOutcome(reading.readRadarItems(bob())),
            AccountSyncReadException::userText(AccountSyncReadError::keyUnavailable));
  // The failed read must leave the file byte for byte as it was. Treating it as an empty list
  // could let a later save replace items that are still readable.
  EXPECT_EQ(testing::fileContents(path), sealed);
  EXPECT_EQ(keysOf(runTask(reading.readRadarItems(bob()))), QStringList{QStringLiteral("7_1")});

  // With the file gone the same object returns an empty list, which also shows that it does not
  // answer from items read before.
  ASSERT_TRUE(QFile::remove(path));
  EXPECT_TRUE(runTask(reading.readRadarItems(bob())).isEmpty());
}

TEST_F(MailRadarPreferencesTest, MailSourceConsentForARange) {
  RadarDevice& device = addDevice();
  // A copy, since the source reads its policy again after the consent is stored; the expected
  // versions below must be those the request was built from.
  const Json policy = *device.source->policy();
  // Zero days means switching off: the request says enabled false and still carries a range, 7.
  // The returned number is the version after the change.
  const qint64 version = runTask(MailRadarPreferences::putMailSourceConsent(*device.source, bob(), 0, policy));
  const auto consents = mailSource_.requestsTo(QStringLiteral("consent"));
  ASSERT_EQ(consents.size(), 1u);
  EXPECT_EQ(consents[0].body, (testing::campus::MailSourceJson{{"enabled", false},
                                                                {"lookback_days", 7},
                                                                {"policy_version", policy["version"]},
                                                                {"consent_version", policy["consent_version"]}}));
  EXPECT_EQ(version, 2);
  EXPECT_EQ((*device.source->policy())["consent"]["epoch"], 2);  // the policy was read again
}

}  // namespace
}  // namespace zota
