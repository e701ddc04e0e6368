#include "app/mail/screens/mailbox/mailbox_list_values.h"

#include "app/base/enum_text.h"
#include "app/base/iso_time.h"
#include "app/settings/account_habit_access.h"

#include <QDate>
#include <QHash>
#include <QLocale>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace zota {

QString mailboxCollectionTitle(const QString& name) {
  static const QHash<QString, QString> titles = {
      {QStringLiteral("inbox"), QStringLiteral("收件箱")},   {QStringLiteral("sent"), QStringLiteral("已发送")},
      {QStringLiteral("drafts"), QStringLiteral("草稿箱")},  {QStringLiteral("trash"), QStringLiteral("已删除")},
      {QStringLiteral("junk"), QStringLiteral("垃圾邮件")}, {QStringLiteral("starred"), QStringLiteral("星标邮件")},
  };
  return titles.value(name, QStringLiteral("邮件雷达"));
}

MailPage mergeNextPage(const MailPage& shown, const MailPage& next, qint64 pageNumber) {
  QList<MailMessageSummary> rows = shown.summaries;
  QHash<QString, qsizetype> positions;
  positions.reserve(rows.size() + next.summaries.size());
  for (qsizetype i = 0; i < rows.size(); ++i) positions.insert(mailMessageKey(rows[i]), i);
  for (const MailMessageSummary& summary : next.summaries) {
    const QString key = mailMessageKey(summary);
    const auto found = positions.constFind(key);
    if (found != positions.cend()) {
      rows[*found] = summary;
    } else {
      positions.insert(key, rows.size());
      rows << summary;
    }
  }
  MailPage merged = shown;
  merged.summaries = std::move(rows);
  merged.totalCount = next.totalCount;
  merged.unseenCount = next.unseenCount;
  merged.page = pageNumber;
  return merged;
}

bool compareByDate(const MailMessageSummary& a, const MailMessageSummary& b) {
  if (a.date && b.date) {
    if (*a.date != *b.date) return *a.date < *b.date;
    return a.uid < b.uid;
  }
  if (!a.date && b.date) return true;
  if (a.date && !b.date) return false;
  return a.uid < b.uid;
}

void sortByDate(QList<MailMessageSummary>& rows, MailSortOrder order) {
  if (order == MailSortOrder::oldestFirst)
    std::stable_sort(rows.begin(), rows.end(), compareByDate);
  else
    std::stable_sort(rows.begin(), rows.end(),
                     [](const MailMessageSummary& a, const MailMessageSummary& b) { return compareByDate(b, a); });
}

QString mailListTimeLabel(const std::optional<Instant>& date, const QString& localeName, Instant now) {
  if (!date) return {};
  const QDate day = campusDateOf(*date);
  const QDate today = campusDateOf(now);
  if (day == today) {
    const auto sinceMidnight = campusTimeOfDayOf(*date);
    const qint64 minutes = std::chrono::duration_cast<std::chrono::minutes>(sinceMidnight).count();
    return QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QChar(u'0')).arg(minutes % 60, 2, 10, QChar(u'0'));
  }
  if (day == today.addDays(-1))
    return localeName.startsWith(u"en") ? QStringLiteral("Yesterday") : QStringLiteral("昨天");
  const QDate monday = today.addDays(1 - today.dayOfWeek());
  if (day >= monday && day < monday.addDays(7)) {
    if (localeName.startsWith(u"zh")) {
      static const QStringList names = {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"),
                                        QStringLiteral("四"), QStringLiteral("五"), QStringLiteral("六"),
                                        QStringLiteral("日")};
      return QStringLiteral("星期") + names[day.dayOfWeek() - 1];
    }
    return QLocale(localeName).dayName(day.dayOfWeek(), QLocale::LongFormat);
  }
  return QString::number(day.month()) + u'/' + QString::number(day.day());
}

MailPreferences readMailPreferences(const AccountHabitAccess& habits) {
  MailPreferences preferences;
  const nlohmann::ordered_json unread = habits.habitValue(kUnreadOnlyHabit, false);
  preferences.unreadOnly = unread.is_boolean() && unread.get<bool>();
  const std::optional<QString> order = habits.habitText(kSortOrderHabit);
  preferences.sortOrder =
      order == QStringLiteral("oldestFirst") ? MailSortOrder::oldestFirst : MailSortOrder::newestFirst;
  return preferences;
}

bool isSelectionBlocked(const MailListActivity& activity) {
  if (activity.radarView) return false;
  if (activity.loading || activity.starredLoading || activity.searching) return true;
  if (activity.starredCollection) return activity.listErrorShown;
  return activity.searchDebouncePending;
}

}  // namespace zota
