#include "app/mail/radar/radar_item_merge.h"

#include "app/base/iso_time.h"
#include "testing/scoped_time_zone.h"

#include <QHash>
#include <QSet>

#include <gtest/gtest.h>

#include <chrono>
#include <random>

namespace zota {
namespace {

using namespace std::chrono_literals;

Instant mergeTime(const char* text) { return parseIsoInstantOrLocal(QString::fromLatin1(text)); }

MailRadarItem mergeItem(const QString& key, const char* analyzedAt = "2026-09-08T02:00:00Z") {
  MailRadarItem item;
  item.key = key;
  item.uid = 1;
  item.mailboxUidValidity = 7;
  item.receivedAt = mergeTime("2026-09-08T01:00:00Z");
  item.analyzedAt = mergeTime(analyzedAt);
  item.summaryZh = key;
  return item;
}

MailRadarItem withGroupTime(MailRadarItem item, const char* group, const char* time) {
  item.userFieldTimes.append({QString::fromLatin1(group), QString::fromLatin1(time)});
  return item;
}

// The lookback's view of the observations: keys blocked and keys excluded at any time.
class FakeObservations : public MailObservationLookup {
 public:
  QSet<QString> blocked;
  QSet<QString> excluded;
  bool isObservationBlocked(const QString& key) const override { return blocked.contains(key); }
  bool isObservationExcluded(const QString& key, Instant) const override {
    return blocked.contains(key) || excluded.contains(key);
  }
};

TEST(RadarItemMergeTest, StatusGroupByItsTimeAndAnalysisFromTheLaterBase) {
  MailRadarItem a = withGroupTime(mergeItem("k", "2026-09-08T02:00:00Z"), "status", "2026-09-10T10:00:00Z");
  a.completed = true;
  a.taskStatus = MailRadarTaskStatus::completed;
  a.isUnread = true;
  MailRadarItem b = withGroupTime(mergeItem("k", "2026-09-09T02:00:00Z"), "status", "2026-09-10T09:00:00Z");
  b.summaryZh = QStringLiteral("newer analysis");
  b.priority = MailRadarPriority::urgent;
  b.isUnread = true;
  b = withGroupTime(b, "read", "2026-09-11T00:00:00Z");

  const MailRadarItem merged = mergeRadarItemVersions(a, b);
  EXPECT_TRUE(merged.completed);
  EXPECT_EQ(merged.taskStatus, MailRadarTaskStatus::completed);
  EXPECT_EQ(merged.summaryZh, "newer analysis");
  EXPECT_EQ(merged.priority, MailRadarPriority::urgent);
  EXPECT_FALSE(merged.isUnread);  // the "read" winner says unread, but the status winner is completed
  EXPECT_EQ(merged.userFieldTimes,
            (RadarTextMap{{"status", "2026-09-10T10:00:00Z"},
                          {"category", "2026-09-09T02:00:00.000Z"},
                          {"read", "2026-09-11T00:00:00Z"},
                          {"memory", "2026-09-09T02:00:00.000Z"},
                          {"membership", "2026-09-09T02:00:00.000Z"},
                          {"original_read", "2026-09-09T02:00:00.000Z"}}));

  // Without status entries the group time falls back to updated_at: B's later one wins.
  a.userFieldTimes.clear();
  b.userFieldTimes.clear();
  a.updatedAt = mergeTime("2026-09-10T10:00:00Z");
  b.updatedAt = mergeTime("2026-09-10T11:00:00Z");
  const MailRadarItem byUpdate = mergeRadarItemVersions(a, b);
  EXPECT_FALSE(byUpdate.completed);
  EXPECT_EQ(byUpdate.taskStatus, MailRadarTaskStatus::pending);
  EXPECT_EQ(byUpdate.updatedAt, b.updatedAt);
}

TEST(RadarItemMergeTest, GroupTimeCases) {
  const testing::ScopedTimeZone zone("Asia/Shanghai");
  const struct {
    const char* why;
    const char* timeA;  // null: no entry
    const char* timeB;
    const char* updatedA;  // null: none, analyzed_at counts
    const char* updatedB;
    bool arrivingWins;
  } cases[] = {
      {"later arriving entry", "2026-09-10T10:00:00Z", "2026-09-10T10:00:01Z", nullptr, nullptr, true},
      {"later held entry", "2026-09-10T10:00:01Z", "2026-09-10T10:00:00Z", nullptr, nullptr, false},
      {"local against UTC, later", "2026-09-10T18:00:01", "2026-09-10T10:00:00Z", nullptr, nullptr, false},
      {"same instant, UTC against local: held", "2026-09-10T10:00:00Z", "2026-09-10T18:00:00", nullptr, nullptr, false},
      {"same instant, local against UTC: held", "2026-09-10T18:00:00", "2026-09-10T10:00:00Z", nullptr, nullptr, false},
      {"offset and Z: same kind, the text decides", "2026-09-10T18:00:00+08:00", "2026-09-10T10:00:00.000Z", nullptr,
       nullptr, true},
      {"both local: the text decides", "2026-09-10T18:00:00", "2026-09-10T18:00:00", nullptr, nullptr, true},
      {"unparsable entry falls back to updated_at", "garbage", "2026-09-10T10:00:00Z", "2026-09-10T11:00:00Z",
       nullptr, false},
      {"missing entries: updated_at", nullptr, nullptr, "2026-09-10T10:00:00Z", "2026-09-10T12:00:00Z", true},
      {"missing entries: analyzed_at", nullptr, nullptr, nullptr, nullptr, true},
  };
  for (const auto& c : cases) {
    MailRadarItem a = mergeItem("k", "2026-09-08T02:00:00Z");
    MailRadarItem b = mergeItem("k", "2026-09-08T03:00:00Z");
    a.userCorrectedCategory = true;
    a.category = MailRadarCategory::event;
    b.userCorrectedCategory = true;
    b.category = MailRadarCategory::deadline;
    // "sent" sorts after "inbox" in the first written value: every true tie goes to the arriving version.
    b.sourceFolder = MailFolder::sent;
    if (c.timeA) a = withGroupTime(a, "category", c.timeA);
    if (c.timeB) b = withGroupTime(b, "category", c.timeB);
    if (c.updatedA) a.updatedAt = mergeTime(c.updatedA);
    if (c.updatedB) b.updatedAt = mergeTime(c.updatedB);
    const MailRadarItem merged = mergeRadarItemVersions(a, b);
    EXPECT_EQ(merged.category, c.arrivingWins ? MailRadarCategory::deadline : MailRadarCategory::event) << c.why;
  }
}

// Equal group times of the same kind: the version whose written text sorts later wins, whichever arrives.
TEST(RadarItemMergeTest, EqualGroupTimesBreakTiesByText) {
  MailRadarItem a = withGroupTime(mergeItem("k"), "category", "2026-09-10T10:00:00Z");
  a.userCorrectedCategory = true;
  a.category = MailRadarCategory::action;
  MailRadarItem b = a;
  b.category = MailRadarCategory::event;
  const bool bSortsLater = QString::fromUtf8(radarItemText(b)) > QString::fromUtf8(radarItemText(a));
  const MailRadarCategory expected = bSortsLater ? b.category : a.category;
  EXPECT_EQ(mergeRadarItemVersions(a, b).category, expected);
  EXPECT_EQ(mergeRadarItemVersions(b, a).category, expected);
}

TEST(RadarItemMergeTest, BaseIsTheAnalysedVersionAndCategoryNeedsTheUser) {
  MailRadarItem held = mergeItem("k", "2026-09-09T02:00:00Z");
  held.analysisPending = true;
  held.summaryZh = QStringLiteral("placeholder");
  MailRadarItem arriving = mergeItem("k", "2026-09-08T02:00:00Z");
  arriving.summaryZh = QStringLiteral("analysed");
  arriving.category = MailRadarCategory::deadline;
  // The held version wins the category group by its later time, but the user never set it: the base keeps its.
  held.category = MailRadarCategory::system;
  held = withGroupTime(held, "category", "2026-09-12T00:00:00Z");

  const MailRadarItem merged = mergeRadarItemVersions(held, arriving);
  EXPECT_EQ(merged.summaryZh, "analysed");
  EXPECT_FALSE(merged.analysisPending);
  EXPECT_EQ(merged.category, MailRadarCategory::deadline);
}

TEST(RadarItemMergeTest, SnoozeSurvivesOnlyWithASnoozedStatus) {
  MailRadarItem a = withGroupTime(mergeItem("k"), "status", "2026-09-10T10:00:00Z");
  a.taskStatus = MailRadarTaskStatus::snoozed;
  a.snoozedUntil = mergeTime("2026-09-20T00:00:00Z");
  MailRadarItem b = withGroupTime(mergeItem("k", "2026-09-09T00:00:00Z"), "status", "2026-09-10T09:00:00Z");
  b.taskStatus = MailRadarTaskStatus::waiting;
  b.snoozedUntil = mergeTime("2026-09-25T00:00:00Z");

  EXPECT_EQ(mergeRadarItemVersions(a, b).snoozedUntil, a.snoozedUntil);
  b.userFieldTimes = {{"status", "2026-09-10T11:00:00Z"}};
  const MailRadarItem waiting = mergeRadarItemVersions(a, b);
  EXPECT_EQ(waiting.taskStatus, MailRadarTaskStatus::waiting);
  EXPECT_FALSE(waiting.snoozedUntil.has_value());
}

// Over random pairs whose group times all differ, the merge picks the same winner in both directions.
TEST(RadarItemMergeTest, GroupWinnersDoNotDependOnArrivalOrder) {
  std::mt19937 random(20260908);
  std::uniform_int_distribution<int> minutes(0, 100000);
  std::uniform_int_distribution<int> coin(0, 1);
  const Instant origin = mergeTime("2026-09-01T00:00:00Z");
  auto randomVersion = [&](const std::array<int, 6>& offsets) {
    MailRadarItem item = mergeItem("k");
    item.analyzedAt = origin + std::chrono::minutes(minutes(random));
    item.analysisPending = coin(random) == 1;
    item.completed = coin(random) == 1;
    item.taskStatus = MailRadarTaskStatus(minutes(random) % 5);
    item.userCorrectedCategory = coin(random) == 1;
    item.category = MailRadarCategory(minutes(random) % 7);
    item.isUnread = coin(random) == 1;
    item.membership = MailRadarMembership(minutes(random) % 3);
    item.originalIsSeen = coin(random) == 1;
    if (coin(random)) item.memorySuggestions = {{QStringLiteral("m%1").arg(minutes(random)), {}, "persona", {}}};
    for (std::size_t g = 0; g < 6; ++g) {
      item.userFieldTimes.append({QString::fromUtf16(kRadarFieldGroups[g]),
                                  formatIsoInstantMilliseconds(origin + std::chrono::minutes(offsets[g]))});
    }
    return item;
  };
  for (int round = 0; round < 300; ++round) {
    std::array<int, 6> offsetsA{};
    std::array<int, 6> offsetsB{};
    for (std::size_t g = 0; g < 6; ++g) {
      offsetsA[g] = minutes(random) * 2;
      offsetsB[g] = minutes(random) * 2 + 1;  // never equal to A's
    }
    const MailRadarItem a = randomVersion(offsetsA);
    const MailRadarItem b = randomVersion(offsetsB);
    const MailRadarItem ab = mergeRadarItemVersions(a, b);
    const MailRadarItem ba = mergeRadarItemVersions(b, a);
    ASSERT_EQ(ab.userFieldTimes, ba.userFieldTimes) << round;
    EXPECT_EQ(ab.completed, ba.completed) << round;
    EXPECT_EQ(ab.taskStatus, ba.taskStatus) << round;
    EXPECT_EQ(ab.userCorrectedCategory, ba.userCorrectedCategory) << round;
    if (ab.userCorrectedCategory) EXPECT_EQ(ab.category, ba.category) << round;
    EXPECT_EQ(ab.isUnread, ba.isUnread) << round;
    EXPECT_EQ(ab.memorySuggestions, ba.memorySuggestions) << round;
    EXPECT_EQ(ab.membership, ba.membership) << round;
    EXPECT_EQ(ab.originalIsSeen, ba.originalIsSeen) << round;
  }
}

TEST(RadarItemMergeTest, ListsMergeByKeyInFirstSeenOrder) {
  MailRadarItem k1 = mergeItem("k1");
  MailRadarItem k1Later = mergeItem("k1", "2026-09-09T00:00:00Z");
  k1Later.summaryZh = QStringLiteral("k1 again");
  const QList<MailRadarItem> merged =
      mergeRadarItemLists({k1, mergeItem("k2")}, {mergeItem("k3"), k1Later, mergeItem("k3", "2026-09-10T00:00:00Z")});
  ASSERT_EQ(merged.size(), 3);
  EXPECT_EQ(merged[0].key, "k1");
  EXPECT_EQ(merged[0].summaryZh, "k1 again");
  EXPECT_EQ(merged[1].key, "k2");
  EXPECT_EQ(merged[2].key, "k3");
  EXPECT_EQ(merged[2].analyzedAt, mergeTime("2026-09-10T00:00:00Z"));  // duplicates in one list merge too
}

TEST(RadarItemMergeTest, SameItemsRegardlessOfOrderButNotOfContent) {
  const QList<MailRadarItem> list{mergeItem("k1"), mergeItem("k2"), mergeItem("k3")};
  EXPECT_TRUE(sameRadarItems(list, {list[2], list[0], list[1]}));
  QList<MailRadarItem> changed = list;
  changed[1].isUnread = true;
  EXPECT_FALSE(sameRadarItems(list, changed));
  EXPECT_FALSE(sameRadarItems(list, {list[0], list[1]}));
  EXPECT_FALSE(sameRadarItems(list, {list[0], list[1], mergeItem("k4")}));
  EXPECT_FALSE(sameRadarItems({list[0], list[0]}, {list[0], list[1]}));
  EXPECT_TRUE(sameRadarItems({}, {}));
}

TEST(RadarItemMergeTest, SortOrderInEveryZone) {
  for (const char* zone : {"UTC", "Asia/Shanghai", "America/New_York"}) {
    const testing::ScopedTimeZone scope(zone);
    const Instant now = mergeTime("2026-09-10T12:00:00Z");
    MailRadarItem yesterday = mergeItem("normal-yesterday");
    yesterday.receivedAt = now - 24h;
    MailRadarItem today = mergeItem("normal-today");
    today.receivedAt = now - 1h;
    MailRadarItem snoozedUrgent = mergeItem("urgent-snoozed");
    snoozedUrgent.priority = MailRadarPriority::urgent;
    snoozedUrgent.taskStatus = MailRadarTaskStatus::snoozed;
    snoozedUrgent.snoozedUntil = now + 24h;
    MailRadarItem pastSnooze = mergeItem("high-snooze-over");
    pastSnooze.priority = MailRadarPriority::high;
    pastSnooze.snoozedUntil = now - 1h;
    MailRadarItem completedUrgent = mergeItem("urgent-completed");
    completedUrgent.priority = MailRadarPriority::urgent;
    completedUrgent.completed = true;
    MailRadarItem cancelled = mergeItem("low-cancelled");
    cancelled.priority = MailRadarPriority::low;
    cancelled.taskStatus = MailRadarTaskStatus::cancelled;
    cancelled.receivedAt = now;

    QList<MailRadarItem> items{completedUrgent, cancelled, snoozedUrgent, yesterday, pastSnooze, today};
    sortRadarItems(items, now);
    QStringList keys;
    for (const MailRadarItem& item : items) keys.append(item.key);
    EXPECT_EQ(keys, (QStringList{"high-snooze-over", "normal-today", "normal-yesterday", "urgent-snoozed",
                                 "urgent-completed", "low-cancelled"}))
        << zone;
    EXPECT_EQ(compareRadarItems(today, today, now), 0);
  }
}

TEST(RadarItemMergeTest, LookbackInEveryZone) {
  for (const char* zone : {"UTC", "Asia/Shanghai", "America/New_York"}) {
    const testing::ScopedTimeZone scope(zone);
    const Instant now = mergeTime("2026-11-01T12:00:00Z");  // New York leaves daylight saving that night
    auto aged = [&](const char* key, std::chrono::hours age, MailRadarMembership membership) {
      MailRadarItem item = mergeItem(QString::fromLatin1(key));
      item.receivedAt = now - age;
      item.membership = membership;
      return item;
    };
    const QList<MailRadarItem> items{
        aged("auto-10d", 240h, MailRadarMembership::automatic),
        aged("included-10d", 240h, MailRadarMembership::included),
        aged("included-61d", 61 * 24h, MailRadarMembership::included),
        aged("included-60d", 60 * 24h, MailRadarMembership::included),
        aged("excluded-today", 1h, MailRadarMembership::excluded),
        aged("auto-7d", 7 * 24h, MailRadarMembership::automatic),
        aged("auto-today", 1h, MailRadarMembership::automatic),
        aged("blocked-included", 1h, MailRadarMembership::included),
        aged("not-selected-auto", 1h, MailRadarMembership::automatic),
        aged("not-selected-included", 1h, MailRadarMembership::included),
    };
    FakeObservations observations;
    observations.blocked = {"blocked-included"};
    observations.excluded = {"not-selected-auto", "not-selected-included"};
    QStringList shown;
    for (const MailRadarItem& item : radarItemsInLookback(items, 7, now, observations)) shown.append(item.key);
    EXPECT_EQ(shown, (QStringList{"included-10d", "included-60d", "auto-7d", "auto-today", "not-selected-included"}))
        << zone;
  }
}

}  // namespace
}  // namespace zota
