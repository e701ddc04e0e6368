// The radar snapshot across devices over real HTTPS on loopback: what a PATCH carries, the filters and
// limits that keep items on the device, conflicts between devices, and the back end refusing the radar.
#include "app/mail/radar/radar_snapshot_sync.h"

#include "app/base/iso_time.h"
#include "app/mail/radar/radar_item_merge.h"
#include "app/mail/radar/radar_sync_test_support.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

using testing::RadarDevice;
using testing::FakeResponse;
using testing::runTask;
using testing::campus::FakeRadarSync;
using testing::campus::RadarSyncJson;
using Target = FakeRadarSync::Target;

class RadarSnapshotSyncTest : public testing::RadarSyncFixture {
 protected:
  // Holds the PATCH requests in the order they arrived, those answered with a conflict included,
  // so back() is the latest one.
  std::vector<FakeRadarSync::Request> patches() const { return radarSync_.requestsOf(Target::snapshot, "PATCH"); }

  // The error's text, its kind in front for the radar's own ones; "ok" without an error.
  template <typename T>
  QString syncOutcome(QCoro::Task<T> task) {
    // The two radar errors are caught before Error, their base class; in the other order they
    // would be reported by their text alone.
    try {
      runTask(std::move(task));
      return QStringLiteral("ok");
    } catch (const MailRadarAccessException& refusal) {
      return refusal.policyOutdated() ? QStringLiteral("refused, outdated") : QStringLiteral("refused");
    } catch (const MailRadarSyncConflict&) {
      return QStringLiteral("conflict");
    } catch (const Error& error) {
      return error.text();
    }
  }
};

TEST_F(RadarSnapshotSyncTest, RefusalStatusesOfBothMethods) {
  RadarDevice& device = addDevice();
  const QList<MailRadarItem> items{syncItem(QStringLiteral("a"))};
  const struct {
    int status;
    const char* get;
    const char* patch;
  } cases[] = {
      {403, "refused", "refused"},
      {404, "refused", "refused"},
      {412, "refused, outdated", "refused, outdated"},
      {409, "读取邮件雷达失败（HTTP 409）。", "conflict"},
      {500, "读取邮件雷达失败（HTTP 500）。", "同步邮件雷达失败（HTTP 500）。"},
  };
  // One refusal covers both calls of a round. The 409 row is where the methods differ: a GET has
  // no expected version to conflict with and reports an ordinary failure.
  for (const auto& c : cases) {
    radarSync_.setRefusal(Target::snapshot, c.status);
    EXPECT_EQ(syncOutcome(fetchRadarSnapshot(*device.client, bob())), QString::fromUtf8(c.get)) << c.status;
    EXPECT_EQ(syncOutcome(patchRadarSnapshot(*device.client, bob(), 0, items)), QString::fromUtf8(c.patch)) << c.status;
  }
}

TEST_F(RadarSnapshotSyncTest, PatchSendsOnlyWhatChangedSinceTheBackEndAnswered) {
  RadarDevice& device = addDevice();
  QList<MailRadarItem> items{syncItem(QStringLiteral("a")), syncItem(QStringLiteral("b")), syncItem(QStringLiteral("c"))};

  // Right after launch nothing is remembered: everything goes.
  MailRadarSnapshot snapshot = runTask(patchRadarSnapshot(*device.client, bob(), 0, items));
  // Stops the test when no request arrived, since back() needs a non-empty list.
  ASSERT_EQ(patches().size(), 1u);
  EXPECT_EQ(keysOf(patches().back().body["items"]), (QStringList{"a", "b", "c"}));
  EXPECT_EQ(patches().back().body["expected_version"], 0);
  EXPECT_EQ(patches().back().body["protocol_version"], 2);

  // Unchanged: an empty list against the current version.
  snapshot = runTask(patchRadarSnapshot(*device.client, bob(), snapshot.version, items));
  EXPECT_TRUE(patches().back().body["items"].empty());
  // The first PATCH raised the version from 0 to 1, and the answer handed that number back for
  // this call.
  EXPECT_EQ(patches().back().body["expected_version"], 1);

  // One changed item, one new.
  items[1] = radarItemCopyWith(items[1], {.taskStatus = MailRadarTaskStatus::waiting});
  items.append(syncItem(QStringLiteral("d")));
  snapshot = runTask(patchRadarSnapshot(*device.client, bob(), snapshot.version, items));
  EXPECT_EQ(keysOf(patches().back().body["items"]), (QStringList{"b", "d"}));
  // Three accepted PATCHes lead from 0 to 3, so the one with an empty list raised the version as
  // well.
  EXPECT_EQ(snapshot.version, 3);
  // Only b and d were sent, yet the answer holds all four items, because it is the whole snapshot.
  EXPECT_EQ(keysOf(snapshot.items), (QStringList{"a", "b", "c", "d"}));

  // Another launch (a new client) forgets the digests and sends all again.
  RadarDevice& relaunched = addDevice();
  // The version is current, so there is no conflict; the four items go out only because the new
  // client remembers no digests.
  runTask(patchRadarSnapshot(*relaunched.client, bob(), snapshot.version, items));
  EXPECT_EQ(patches().back().body["items"].size(), 4u);
}

TEST_F(RadarSnapshotSyncTest, SecretAndUnfinishedItemsStayOnTheDevice) {
  RadarDevice& device = addDevice();
  MailRadarItem pending = radarItemCopyWith(syncItem(QStringLiteral("pending")), {.analysisPending = true});
  MailRadarItem blocked = syncItem(QStringLiteral("blocked"));
  // The item itself looks ordinary; what holds it back is the observation stored under its key.
  device.source->insertObservation(blocked.key, Json{{"status", "blocked_secret"}, {"epoch", 1}});
  MailRadarItem code = syncItem(QStringLiteral("code"));
  // The code stands in the summary here and in the deadline evidence of the next item, so two of
  // the scanned texts are covered separately.
  code.summaryZh = QStringLiteral("您的验证码：482913，5分钟内有效");
  MailRadarItem quoted = syncItem(QStringLiteral("quoted"));
  quoted.deadlineEvidence = QStringLiteral("验证码为123456请勿泄露");
  const QList<MailRadarItem> items{pending, blocked, code, quoted, syncItem(QStringLiteral("plain"))};

  // The filter is checked on its own first, then through a full save, where the request body must
  // show the same result.
  EXPECT_EQ(keysOf(uploadableRadarItems(*device.source, items)), (QStringList{"plain"}));
  runTask(saveAndSyncRadarItems(device, items));
  EXPECT_EQ(keysOf(patches().back().body["items"]), (QStringList{"plain"}));
  // The answer contains only "plain"; the other four survive because the push merges it into the
  // full working list.
  EXPECT_EQ(keysOf(device.items), keysOf(items));  // all kept locally
  // Reads the stored list back, so the withheld items are known to be saved and not just held in
  // memory.
  EXPECT_EQ(keysOf(runTask(device.radarPreferences->readRadarItems(bob()))), keysOf(items));
}

TEST_F(RadarSnapshotSyncTest, ItemsOlderThanSixtyDaysNeverTravel) {
  RadarDevice& device = addDevice();
  // The second argument of syncItem is the age in days: 61 and 59 lie on either side of the limit
  // of 60.
  FakeRadarSync::Snapshot& held = radarSync_.snapshot(bob());
  held.version = 4;
  held.items = RadarSyncJson::array({radarItemToJson(syncItem(QStringLiteral("old"), 61)),
                                     radarItemToJson(syncItem(QStringLiteral("fresh"), 59))});

  runTask(pullRadarSnapshot(device));
  EXPECT_EQ(keysOf(device.items), (QStringList{"fresh"}));
  // The version is taken over although one of the items was dropped; a later PATCH is made against
  // version 4.
  EXPECT_EQ(device.version, 4);
  EXPECT_TRUE(patches().empty());  // dropping is no change to send

  // A local item that ages out is dropped at the save and never sent as a deletion.
  runTask(saveAndSyncRadarItems(device, {syncItem(QStringLiteral("fresh"), 59), syncItem(QStringLiteral("stale"), 70)}));
  EXPECT_EQ(keysOf(device.items), (QStringList{"fresh"}));
  for (const auto& patch : patches()) EXPECT_FALSE(keysOf(patch.body["items"]).contains("stale"));
  // The old and the fresh item are both still there: leaving an item out of a PATCH does not
  // remove it.
  EXPECT_EQ(radarSync_.snapshot(bob()).items.size(), 2u);  // the back end keeps what it holds
}

TEST_F(RadarSnapshotSyncTest, CapacityLimitsFailBeforeAnyRequest) {
  RadarDevice& device = addDevice();
  const QString full = QStringLiteral("雷达同步容量已满，新增记录保留在本机。");
  QList<MailRadarItem> items;
  // Exactly 1000 items are still accepted; the one appended below makes 1001 and is refused.
  for (int index = 0; index < 1000; ++index) items.append(syncItem(QStringLiteral("k%1").arg(index)));
  EXPECT_EQ(syncOutcome(patchRadarSnapshot(*device.client, bob(), 0, items)), "ok");
  items.append(syncItem(QStringLiteral("k1000")));
  EXPECT_EQ(syncOutcome(patchRadarSnapshot(*device.client, bob(), 1, items)), full);
  // Still one request, so the refusal came before anything was sent.
  EXPECT_EQ(patches().size(), 1u);

  // Bytes: the whole uploadable list counts, even when only one item changed.
  const auto listBytes = [](const QList<MailRadarItem>& list) {
    // Starts at 1 and adds a comma for every item, which equals two brackets and one comma fewer.
    // Three texts of 10 bytes give 1 + 33 = 34, the same as 2 + 30 + 2. This holds for lists that
    // are not empty.
    qint64 bytes = 1;
    for (const MailRadarItem& item : list) bytes += radarItemText(item).size() + 1;
    return bytes;
  };
  QList<MailRadarItem> large;
  for (int index = 0; index < 10; ++index) {
    MailRadarItem item = syncItem(QStringLiteral("big%1").arg(index));
    // Ten summaries of 190,000 letters make 1,900,000 bytes, which leaves 45,600 below the limit
    // for the other fields and the separators.
    item.summaryZh = QString(190'000, u'a');
    large.append(item);
  }
  const qint64 missing = kMaxRadarUploadBytes - listBytes(large);
  ASSERT_GT(missing, 0);
  // Each added letter is one byte in UTF-8 and needs no JSON escape, so the list lands exactly on
  // the limit, which is still allowed.
  large.back().summaryZh += QString(missing, u'a');
  ASSERT_EQ(listBytes(large), kMaxRadarUploadBytes);
  // Empties the back end and sets its version back to 0, so that the next PATCH can expect version
  // 0 again.
  radarSync_.snapshot(bob()) = {};
  EXPECT_EQ(syncOutcome(patchRadarSnapshot(*device.client, bob(), 0, large)), "ok");
  const auto sent = patches().size();
  // One byte too many. Only this item changed and the PATCH would be small, but the limit is
  // measured over the whole list.
  large.front().summaryZh += u'a';
  EXPECT_EQ(syncOutcome(patchRadarSnapshot(*device.client, bob(), 1, large)), full);
  EXPECT_EQ(patches().size(), sent);
}

TEST_F(RadarSnapshotSyncTest, SnapshotAnswersAreReadStrictly) {
  RadarDevice& device = addDevice();
  const QString invalid = QStringLiteral("邮件雷达同步响应格式无效。");
  RadarSyncJson many = RadarSyncJson::array();
  for (int index = 0; index < 1200; ++index) many.push_back(radarItemToJson(syncItem(QStringLiteral("m%1").arg(index))));
  RadarSyncJson keyless = radarItemToJson(syncItem(QStringLiteral("x")));
  // A valid item without its key, so the missing key is the one reason it cannot be read.
  keyless.erase("key");
  const struct {
    const char* why;
    QByteArray body;
    const char* outcome;
    int items;
  } cases[] = {
      {"negative version", R"({"version":-1,"items":[]})", "invalid", 0},
      {"fractional version", R"({"version":1.5,"items":[]})", "invalid", 0},
      {"items as an object", R"({"version":1,"items":{}})", "invalid", 0},
      {"no items", R"({"version":1})", "invalid", 0},
      {"1200 items", QByteArray::fromStdString(RadarSyncJson{{"version", 2}, {"items", many}}.dump()), "ok", 1000},
      {"unreadable items skipped",
       QByteArray::fromStdString(
           RadarSyncJson{{"version", 2},
                         {"items", {"text", keyless, 7, radarItemToJson(syncItem(QStringLiteral("good")))}}}
               .dump()),
       "ok", 1},
  };
  for (const auto& c : cases) {
    // The queued body is returned as it stands, which allows answers the fake's own snapshot would
    // not produce.
    radarSync_.queueRawAnswer(Target::snapshot, FakeResponse::json(c.body));
    // Created anew for each case, so a failed read leaves it empty and the item count is checked
    // only after a successful one.
    std::optional<MailRadarSnapshot> snapshot;
    QString outcome = QStringLiteral("ok");
    try {
      snapshot = runTask(fetchRadarSnapshot(*device.client, bob()));
    } catch (const Error& error) {
      outcome = error.text() == invalid ? QStringLiteral("invalid") : error.text();
    }
    EXPECT_EQ(outcome, QString::fromUtf8(c.outcome)) << c.why;
    if (snapshot) {
      EXPECT_EQ(snapshot->items.size(), c.items) << c.why;
    }
  }
  // One byte more than 2 MiB. The failure has the text of the size limit, not the one for an
  // invalid snapshot.
  radarSync_.queueRawAnswer(Target::snapshot, FakeResponse::oversized(2 * 1024 * 1024 + 1, "application/json"));
  EXPECT_EQ(syncOutcome(fetchRadarSnapshot(*device.client, bob())), "Kiwo服务响应过大，已停止读取。");
}

TEST_F(RadarSnapshotSyncTest, TwoDevicesConverge) {
  RadarDevice& first = addDevice();
  RadarDevice& second = addDevice();
  runTask(saveAndSyncRadarItems(first, {syncItem(QStringLiteral("a")), syncItem(QStringLiteral("b"))}));
  runTask(pullRadarSnapshot(second));
  EXPECT_EQ(keysOf(second.items), (QStringList{"a", "b"}));

  // Each edits its own item; the second has not seen the first's latest version yet.
  QList<MailRadarItem> firstItems = first.items;
  for (MailRadarItem& item : firstItems) {
    if (item.key != u"a") continue;
    // Both the update time and the time of the user's status change are set, since the merge has
    // to weigh this edit against the older copy on the other device.
    item = radarItemCopyWith(item, {.taskStatus = MailRadarTaskStatus::completed, .updatedAt = clock_.now()});
    item.userFieldTimes.append({QStringLiteral("status"), formatIsoInstantMilliseconds(clock_.now())});
  }
  runTask(saveAndSyncRadarItems(first, firstItems));
  // This copy dates from before the first device's edit, so its item "a" still has the old status
  // and must not win the merge.
  QList<MailRadarItem> secondItems = second.items;
  secondItems.append(syncItem(QStringLiteral("c")));
  runTask(saveAndSyncRadarItems(second, secondItems));  // meets a 409, merges, retries
  // Items merged for the first time gain their written field times; one more round settles them.
  runTask(pullRadarSnapshot(first));
  runTask(pullRadarSnapshot(second));
  runTask(pullRadarSnapshot(first));
  // From here on the devices should agree. One more pull by each must add no PATCH, which shows
  // that they do not keep answering each other's merges.
  const auto settled = patches().size();
  runTask(pullRadarSnapshot(second));
  runTask(pullRadarSnapshot(first));
  EXPECT_EQ(patches().size(), settled);

  EXPECT_TRUE(sameRadarItems(first.items, second.items));
  EXPECT_EQ(keysOf(first.items), (QStringList{"a", "b", "c"}));
  // Looks at the second device because the edit was made on the first, so the status can only have
  // come through the snapshot.
  for (const MailRadarItem& item : second.items) {
    if (item.key == u"a") {
      EXPECT_EQ(item.taskStatus, MailRadarTaskStatus::completed);
    }
  }
  EXPECT_EQ(first.version, second.version);
  // The conflict was settled inside the push, so it leaves no status text on either device.
  EXPECT_FALSE(first.statusText);
  EXPECT_FALSE(second.statusText);
}

TEST_F(RadarSnapshotSyncTest, ConflictIsMergedAndRetriedWithTheFetchedVersion) {
  RadarDevice& device = addDevice();
  // The back end is still empty, so this device starts from version 0.
  runTask(pullRadarSnapshot(device));
  // Another device writes between this device's GET and PATCH.
  bool once = true;
  // Runs when the PATCH has arrived but has no answer yet: the device expects version 0 while the
  // snapshot moves to 7, which gives the 409.
  radarSync_.setBeforeAnswer([&](const FakeRadarSync::Request& request) {
    // Acts on the first PATCH alone; the retry must find the version it has just fetched.
    if (request.method != "PATCH" || !once) return;
    once = false;
    FakeRadarSync::Snapshot& held = radarSync_.snapshot(bob());
    held.items.push_back(radarItemToJson(syncItem(QStringLiteral("other"))));
    held.version = 7;
  });
  runTask(saveAndSyncRadarItems(device, {syncItem(QStringLiteral("mine"))}));

  ASSERT_EQ(patches().size(), 2u);
  EXPECT_EQ(patches()[0].body["expected_version"], 0);
  EXPECT_EQ(patches()[1].body["expected_version"], 7);
  // The retry against version 7 was accepted and raised it to 8.
  EXPECT_EQ(device.version, 8);
  // The item "other" was never given to this device; it came in through the fetch after the
  // conflict.
  EXPECT_EQ(keysOf(device.items), (QStringList{"mine", "other"}));
  EXPECT_EQ(keysOf(runTask(device.radarPreferences->readRadarItems(bob()))), (QStringList{"mine", "other"}));
  EXPECT_FALSE(device.statusText);

  // Three conflicts in a row give up with their own text, the local list kept.
  radarSync_.setBeforeAnswer([&](const FakeRadarSync::Request& request) {
    // Raises the version before every PATCH is answered, so even a freshly fetched version is out
    // of date again.
    if (request.method == "PATCH") ++radarSync_.snapshot(bob()).version;
  });
  runTask(saveAndSyncRadarItems(device, {syncItem(QStringLiteral("mine")), syncItem(QStringLiteral("more"))}));
  ASSERT_TRUE(device.statusText);
  EXPECT_EQ(*device.statusText,
            QStringLiteral("雷达结果已保存在本机，远端同步稍后重试：邮件雷达多端同步冲突，请稍后刷新。"));
  // Two requests from the first part and three attempts in this one.
  EXPECT_EQ(patches().size(), 5u);
  EXPECT_TRUE(keysOf(device.items).contains("more"));
}

TEST_F(RadarSnapshotSyncTest, RefusalReachesTheOwnerAndOtherFailuresOnlyTheStatus) {
  RadarDevice& device = addDevice();
  radarSync_.setRefusal(Target::snapshot, 412);
  // The refusal leaves the call as an exception, unlike the 503 below, which ends up in the status
  // text.
  EXPECT_EQ(syncOutcome(saveAndSyncRadarItems(device, {syncItem(QStringLiteral("a"))})), "refused, outdated");
  // The owner was told once, and true stands for the 412.
  EXPECT_EQ(device.refusals, (std::vector<bool>{true}));
  EXPECT_EQ(keysOf(device.items), (QStringList{"a"}));  // saved before the push

  radarSync_.setRefusal(Target::snapshot, 503);
  EXPECT_EQ(syncOutcome(saveAndSyncRadarItems(device, {syncItem(QStringLiteral("b"))})), "ok");
  // The count has not grown, so an ordinary failure does not reach the owner's refusal handling.
  EXPECT_EQ(device.refusals.size(), 1u);
  ASSERT_TRUE(device.statusText);
  EXPECT_EQ(*device.statusText, QStringLiteral("雷达结果已保存在本机，远端同步稍后重试：Kiwo暂未配置完成，请稍后再试。"));
  // The stored list is now just "b": a save replaces the list instead of adding to it, and it
  // lasts although the push failed.
  EXPECT_EQ(keysOf(runTask(device.radarPreferences->readRadarItems(bob()))), (QStringList{"b"}));

  // Without a current mail-source consent nothing is sent at all.
  radarSync_.setRefusal(Target::snapshot, 0);
  mailSource_.policy()["consent"]["current"] = false;
  // The consent is read from the last policy the store holds, so the change above takes effect
  // only after this refresh.
  runTask(device.source->refreshMailSourcePolicy(bob()));
  const auto sent = radarSync_.requests().size();
  runTask(saveAndSyncRadarItems(device, {syncItem(QStringLiteral("c"))}));
  runTask(pullRadarSnapshot(device));
  // Counts requests of every method, so neither the save's PATCH nor the pull's GET was sent.
  EXPECT_EQ(radarSync_.requests().size(), sent);
}

}  // namespace
}  // namespace zota
