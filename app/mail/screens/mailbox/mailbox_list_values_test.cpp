#include "app/mail/screens/mailbox/mailbox_list_values.h"

#include "app/base/iso_time.h"
#include "app/settings/account_habit_access.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zota {
namespace {

using Json = nlohmann::ordered_json;

MailMessageSummary row(qint64 uid, std::optional<QString> date = std::nullopt, QString subject = {},
                       MailFolder folder = MailFolder::inbox, std::optional<qint64> validity = 7) {
  MailMessageSummary summary;
  summary.uid = uid;
  summary.subject = subject;
  summary.folder = folder;
  summary.uidValidity = validity;
  if (date) summary.date = parseIsoInstant(*date);
  return summary;
}

QList<qint64> uidsOf(const QList<MailMessageSummary>& rows) {
  QList<qint64> uids;
  for (const MailMessageSummary& summary : rows) uids << summary.uid;
  return uids;
}

TEST(MailboxListValues, MergeKeepsFirstPositionsWithNewerContent) {
  MailPage shown;
  shown.summaries = {row(30, {}, "a"), row(29, {}, "b"), row(28, {}, "old")};
  shown.totalCount = 60;
  shown.unseenCount = 4;
  MailPage next;
  next.summaries = {row(28, {}, "new"), row(27, {}, "c")};
  next.totalCount = 61;
  next.unseenCount = std::nullopt;
  const MailPage merged = mergeNextPage(shown, next, 2);
  EXPECT_EQ(uidsOf(merged.summaries), (QList<qint64>{30, 29, 28, 27}));
  EXPECT_EQ(merged.summaries[2].subject, "new");
  EXPECT_EQ(merged.totalCount, 61);
  EXPECT_EQ(merged.unseenCount, std::nullopt);
  EXPECT_EQ(merged.page, 2);
  // The same uid under another validity is another message.
  MailPage other;
  other.summaries = {row(30, {}, "moved", MailFolder::inbox, 8)};
  EXPECT_EQ(mergeNextPage(shown, other, 2).summaries.size(), 4);
}

TEST(MailboxListValues, DateOrderPutsUndatedRowsFirstAscending) {
  QList<MailMessageSummary> rows = {row(5, "2026-12-15T02:00:00Z"), row(9), row(4, "2026-12-15T02:00:00Z"),
                                    row(2), row(7, "2026-12-14T02:00:00Z")};
  sortByDate(rows, MailSortOrder::oldestFirst);
  EXPECT_EQ(uidsOf(rows), (QList<qint64>{2, 9, 7, 4, 5}));
  sortByDate(rows, MailSortOrder::newestFirst);
  EXPECT_EQ(uidsOf(rows), (QList<qint64>{5, 4, 7, 9, 2}));
  EXPECT_FALSE(compareByDate(row(1), row(1)));
}

TEST(MailboxListValues, RowTimeLabelsInCampusTime) {
  // Wednesday 16 Dec 2026, 09:30 on campus.
  const Instant wednesday = parseIsoInstant(u"2026-12-16T01:30:00Z");
  // Monday 14 Dec 2026, 08:00 on campus.
  const Instant monday = parseIsoInstant(u"2026-12-14T00:00:00Z");
  struct Case {
    const char* name;
    std::optional<const char16_t*> date;
    const char* locale;
    Instant now;
    QString expected;
  };
  const Case cases[] = {
      {"no date", std::nullopt, "zh_CN", wednesday, ""},
      {"today, campus clock", u"2026-12-15T16:05:00Z", "zh_CN", wednesday, "00:05"},
      {"yesterday zh", u"2026-12-15T15:59:00Z", "zh_CN", wednesday, "昨天"},
      {"yesterday en", u"2026-12-15T03:00:00Z", "en_US", wednesday, "Yesterday"},
      {"this week zh", u"2026-12-14T03:00:00Z", "zh_CN", wednesday, "星期一"},
      {"this week en", u"2026-12-14T03:00:00Z", "en_US", wednesday, "Monday"},
      {"later this week", u"2026-12-20T03:00:00Z", "zh_CN", wednesday, "星期日"},
      {"next week", u"2026-12-21T03:00:00Z", "zh_CN", wednesday, "12/21"},
      {"monday sees saturday", u"2026-12-12T03:00:00Z", "zh_CN", monday, "12/12"},
      {"monday sees sunday", u"2026-12-13T03:00:00Z", "zh_CN", monday, "昨天"},
      {"earlier year", u"2025-03-05T03:00:00Z", "en_US", wednesday, "3/5"},
  };
  for (const Case& c : cases) {
    std::optional<Instant> date;
    if (c.date) date = parseIsoInstant(QStringView(*c.date));
    EXPECT_EQ(mailListTimeLabel(date, QString::fromLatin1(c.locale), c.now), c.expected) << c.name;
  }
}

class HabitValues : public AccountHabitAccess {
 public:
  explicit HabitValues(Json values) : values_(std::move(values)) {}
  bool isActive() const override { return true; }
  std::optional<QString> habitText(const QString& key) const override {
    const auto found = values_.find(key.toStdString());
    if (found == values_.end() || !found->is_string()) return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
  }
  Json habitValue(const QString& key, const Json& defaultValue) const override {
    const auto found = values_.find(key.toStdString());
    if (found == values_.end() || found->type() != defaultValue.type()) return defaultValue;
    return *found;
  }
  HabitScope currentScope() const override { return {}; }
  QCoro::Task<void> setHabit(const QString&, const Json&, HabitScope) override { co_return; }

 private:
  Json values_;
};

TEST(MailboxListValues, PreferencesFromHabits) {
  struct Case {
    const char* name;
    Json values;
    MailPreferences expected;
  };
  const Case cases[] = {
      {"missing", Json::object(), {false, MailSortOrder::newestFirst}},
      {"wrong types", {{"mail.unread_only", "true"}, {"mail.sort_order", 1}}, {false, MailSortOrder::newestFirst}},
      {"set", {{"mail.unread_only", true}, {"mail.sort_order", "oldestFirst"}}, {true, MailSortOrder::oldestFirst}},
      {"letter case differs", {{"mail.sort_order", "OldestFirst"}}, {false, MailSortOrder::newestFirst}},
      {"newest", {{"mail.sort_order", "newestFirst"}}, {false, MailSortOrder::newestFirst}},
  };
  for (const Case& c : cases) EXPECT_EQ(readMailPreferences(HabitValues(c.values)), c.expected) << c.name;
}

TEST(MailboxListValues, SelectionBlockedWhileTheListIsSettling) {
  struct Case {
    const char* name;
    MailListActivity activity;
    bool blocked;
  };
  const Case cases[] = {
      {"idle folder", {}, false},
      {"radar view while loading", {.radarView = true, .loading = true, .searching = true}, false},
      {"folder reload", {.loading = true}, true},
      {"starred load", {.starredCollection = true, .starredLoading = true}, true},
      {"search running", {.searching = true}, true},
      {"starred with an error", {.starredCollection = true, .listErrorShown = true}, true},
      {"folder with an error", {.listErrorShown = true}, false},
      {"folder search pending", {.searchDebouncePending = true}, true},
      {"starred search pending", {.starredCollection = true, .searchDebouncePending = true}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(isSelectionBlocked(c.activity), c.blocked) << c.name;
}

}  // namespace
}  // namespace zota
