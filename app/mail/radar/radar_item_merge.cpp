#include "app/mail/radar/radar_item_merge.h"

#include "app/base/iso_time.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>

namespace zota {
namespace {


// A group time keeps whether its text named a zone: equal instants of different kinds are no tie.
struct GroupTime {
  Instant instant;
  bool utc = true;
};

bool namesZone(const QString& text) {
  static const QRegularExpression zoneSuffix(QStringLiteral("(?:[Zz]|[+-]\\d{2}(?::?\\d{2})?)$"));
  const QString trimmed = text.trimmed();
  // Past the date, so that the date's own "-dd" is no offset.
  return trimmed.size() > 10 && zoneSuffix.match(QStringView(trimmed).sliced(10)).hasMatch();
}

Instant updatedOrAnalyzed(const MailRadarItem& item) { return item.updatedAt.value_or(item.analyzedAt); }

GroupTime groupTimeOf(const MailRadarItem& item, QStringView group) {
  if (const std::optional<QString> entry = radarTextMapValue(item.userFieldTimes, group)) {
    if (const std::optional<Instant> time = parseIsoInstantTolerant(*entry)) return {*time, namesZone(*entry)};
  }
  return {updatedOrAnalyzed(item), true};
}

// The JSON texts are made only when a tie needs them, and once per merge.
class TieBreak {
 public:
  TieBreak(const MailRadarItem& a, const MailRadarItem& b) : a_(a), b_(b) {}
  bool arrivingSortsLater() {
    if (!decided_) {
      const QString textA = QString::fromUtf8(radarItemText(a_));
      const QString textB = QString::fromUtf8(radarItemText(b_));
      // Code-unit order, as every device compares the texts.
      arrivingLater_ = QString::compare(textB, textA, Qt::CaseSensitive) > 0;
      decided_ = true;
    }
    return arrivingLater_;
  }

 private:
  const MailRadarItem& a_;
  const MailRadarItem& b_;
  bool decided_ = false;
  bool arrivingLater_ = false;
};

const MailRadarItem& groupWinner(const MailRadarItem& a, const MailRadarItem& b, QStringView group, TieBreak& tie) {
  const GroupTime timeA = groupTimeOf(a, group);
  const GroupTime timeB = groupTimeOf(b, group);
  if (timeA.instant != timeB.instant) return timeB.instant > timeA.instant ? b : a;
  if (timeA.utc != timeB.utc) return a;
  return tie.arrivingSortsLater() ? b : a;
}

bool isClosed(const MailRadarItem& item) {
  return item.completed || item.taskStatus == MailRadarTaskStatus::cancelled;
}

bool isSnoozedAfter(const MailRadarItem& item, Instant now) { return item.snoozedUntil && *item.snoozedUntil > now; }

template <typename T>
int threeWay(const T& x, const T& y) {
  return x < y ? -1 : (y < x ? 1 : 0);
}

}  // namespace

MailRadarItem mergeRadarItemVersions(const MailRadarItem& a, const MailRadarItem& b) {
  const MailRadarItem& base = a.analysisPending == b.analysisPending ? (b.analyzedAt > a.analyzedAt ? b : a)
                                                                     : (a.analysisPending ? b : a);
  TieBreak tie(a, b);
  const MailRadarItem& status = groupWinner(a, b, u"status", tie);
  const MailRadarItem& category = groupWinner(a, b, u"category", tie);
  const MailRadarItem& read = groupWinner(a, b, u"read", tie);
  const MailRadarItem& memory = groupWinner(a, b, u"memory", tie);
  const MailRadarItem& membership = groupWinner(a, b, u"membership", tie);
  const MailRadarItem& originalRead = groupWinner(a, b, u"original_read", tie);

  const MailRadarItem& updated = updatedOrAnalyzed(a) > updatedOrAnalyzed(b) ? a : b;
  RadarTextMap fieldTimes;
  const MailRadarItem* winners[] = {&status, &category, &read, &memory, &membership, &originalRead};
  for (std::size_t i = 0; i < std::size(kRadarFieldGroups); ++i) {
    const QString group = QString::fromUtf16(kRadarFieldGroups[i]);
    const MailRadarItem& winner = *winners[i];
    fieldTimes.append(
        {group, radarTextMapValue(winner.userFieldTimes, group).value_or(formatIsoInstantMilliseconds(updatedOrAnalyzed(winner)))});
  }

  MailRadarItemChanges changes;
  changes.completed = status.completed;
  changes.taskStatus = status.completed ? MailRadarTaskStatus::completed : status.taskStatus;
  changes.snoozedUntil = status.snoozedUntil;
  changes.userCorrectedCategory = category.userCorrectedCategory;
  changes.category = category.userCorrectedCategory ? category.category : base.category;
  changes.isUnread = status.completed ? false : read.isUnread;
  changes.memorySuggestions = memory.memorySuggestions;
  changes.membership = membership.membership;
  changes.originalIsSeen = originalRead.originalIsSeen;
  changes.updatedAt = updatedOrAnalyzed(updated);
  changes.userFieldTimes = std::move(fieldTimes);
  MailRadarItem merged = radarItemCopyWith(base, changes);
  // The snooze is the status winner's own, also when it has none.
  if (merged.taskStatus == MailRadarTaskStatus::snoozed) merged.snoozedUntil = status.snoozedUntil;
  return merged;
}

QList<MailRadarItem> mergeRadarItemLists(const QList<MailRadarItem>& held, const QList<MailRadarItem>& arriving) {
  QList<MailRadarItem> merged;
  QHash<QString, qsizetype> positions;
  merged.reserve(held.size() + arriving.size());
  positions.reserve(held.size() + arriving.size());
  for (const QList<MailRadarItem>* list : {&held, &arriving}) {
    for (const MailRadarItem& item : *list) {
      const auto found = positions.constFind(item.key);
      if (found == positions.cend()) {
        positions.insert(item.key, merged.size());
        merged.append(item);
      } else {
        merged[*found] = mergeRadarItemVersions(merged[*found], item);
      }
    }
  }
  return merged;
}

bool sameRadarItems(const QList<MailRadarItem>& a, const QList<MailRadarItem>& b) {
  if (a.size() != b.size()) return false;
  QMultiHash<QString, QByteArray> textsByKey;
  textsByKey.reserve(a.size());
  for (const MailRadarItem& item : a) textsByKey.insert(item.key, radarItemText(item));
  for (const MailRadarItem& item : b) {
    const QByteArray text = radarItemText(item);
    bool found = false;
    for (auto it = textsByKey.constFind(item.key); it != textsByKey.cend() && it.key() == item.key; ++it) {
      if (*it == text) {
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

int compareRadarItems(const MailRadarItem& x, const MailRadarItem& y, Instant now) {
  if (const int closed = threeWay(isClosed(x), isClosed(y))) return closed;
  if (const int snoozed = threeWay(isSnoozedAfter(x, now), isSnoozedAfter(y, now))) return snoozed;
  if (const int priority = threeWay(int(x.priority), int(y.priority))) return priority;
  return threeWay(y.receivedAt, x.receivedAt);
}

void sortRadarItems(QList<MailRadarItem>& items, Instant now) {
  std::sort(items.begin(), items.end(),
            [now](const MailRadarItem& x, const MailRadarItem& y) { return compareRadarItems(x, y, now) < 0; });
}

QList<MailRadarItem> dropExpiredRadarItems(const QList<MailRadarItem>& items, Instant now) {
  const Instant oldest = now - std::chrono::days(kRadarItemMaxAgeDays);
  QList<MailRadarItem> kept;
  kept.reserve(items.size());
  for (const MailRadarItem& item : items) {
    if (item.receivedAt >= oldest) kept.append(item);
  }
  return kept;
}

QList<MailRadarItem> radarItemsInLookback(const QList<MailRadarItem>& items, int lookbackDays, Instant now,
                                          const MailObservationLookup& observations) {
  using Days = std::chrono::days;
  const Instant oldestIncluded = now - Days(kRadarItemMaxAgeDays);
  const Instant oldestAutomatic = now - Days(lookbackDays);
  QList<MailRadarItem> shown;
  for (const MailRadarItem& item : items) {
    const bool included = item.membership == MailRadarMembership::included;
    if (observations.isObservationBlocked(item.key)) continue;
    if (!included && observations.isObservationExcluded(item.key, now)) continue;
    if (item.membership == MailRadarMembership::excluded) continue;
    if (item.receivedAt < oldestIncluded) continue;
    if (!included && item.receivedAt < oldestAutomatic) continue;
    shown.append(item);
  }
  return shown;
}

}  // namespace zota
