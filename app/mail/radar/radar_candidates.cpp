#include "app/mail/radar/radar_candidates.h"

#include "app/base/iso_time.h"
#include "app/mail/radar/mail_text_heuristics.h"
#include "app/mail/radar/radar_item_merge.h"

#include <QSet>

#include <chrono>

namespace zota {
namespace {

constexpr auto kRecheckAfter = std::chrono::seconds(300);

bool exactlyTrueMember(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

template <typename T>
int orderOf(const T& x, const T& y) {
  return x < y ? -1 : (y < x ? 1 : 0);
}

}  // namespace

std::optional<QList<MailRadarItem>> withPendingRadarItems(const QList<MailRadarItem>& items,
                                                          const QList<MailMessageSummary>& candidates,
                                                          QStringView account, QStringView radarLanguage, Instant now) {
  QSet<QString> known;
  for (const MailRadarItem& item : items) known.insert(item.key);
  QList<MailRadarItem> added;
  for (const MailMessageSummary& candidate : candidates) {
    if (!candidate.uidValidity) continue;
    const QString key = mailItemKey(candidate.folder, *candidate.uidValidity, candidate.uid);
    if (known.contains(key)) continue;
    known.insert(key);
    added.append(pendingRadarItem(candidate, *candidate.uidValidity, account, radarLanguage, now));
  }
  if (added.isEmpty()) return std::nullopt;
  QList<MailRadarItem> list = items + added;
  sortRadarItems(list, now);
  return list;
}

bool observationNeedsRecheck(const MailSourceStore& store, const MailRadarItem& item, Instant now) {
  const std::optional<Json> entry = store.observation(item.key);
  if (!entry || !entry->is_object()) return false;
  const auto version = entry->find("policy_version");
  const Json entryVersion = version == entry->end() ? Json(nullptr) : *version;
  if (!jsonDeepEquals(entryVersion, store.policyVersion())) return true;
  if (!exactlyTrueMember(*entry, "classification_pending") && !exactlyTrueMember(*entry, "analysis_pending")) return false;
  const auto checked = entry->find("checked_at");
  const std::optional<Instant> checkedAt =
      checked != entry->end() && checked->is_string() ? parseIsoInstantTolerant(qStringOf(checked->get_ref<const std::string&>()))
                                                      : std::nullopt;
  if (!checkedAt) return true;
  return *checkedAt < now - kRecheckAfter;
}

bool needsRadarAnalysis(const MailMessageSummary& candidate, const QHash<QString, MailRadarItem>& itemsByKey,
                        QStringView radarLanguage, const MailSourceStore& store, Instant now) {
  if (!candidate.uidValidity) return false;
  const auto found = itemsByKey.constFind(mailItemKey(candidate.folder, *candidate.uidValidity, candidate.uid));
  if (found == itemsByKey.cend()) return true;
  const MailRadarItem& item = *found;
  if (item.membership == MailRadarMembership::excluded) return false;
  if (observationNeedsRecheck(store, item, now)) return true;
  if (!item.analysisPending) return item.analysisLanguageTag != radarLanguage;
  return true;
}

int candidateRank(const MailMessageSummary& candidate) {
  if (isRecallNotice(candidate.subject)) return 0;
  return candidate.hasAttachments ? 2 : 1;
}

int compareRadarCandidates(const MailMessageSummary& a, const MailMessageSummary& b) {
  // No date counts as local midnight of 1 January 1970.
  const Instant epoch = parseIsoInstantOrLocal(u"1970-01-01T00:00:00");
  if (const int dates = orderOf(b.date.value_or(epoch), a.date.value_or(epoch))) return dates;
  if (const int ranks = orderOf(candidateRank(a), candidateRank(b))) return ranks;
  return orderOf(b.uid, a.uid);
}

}  // namespace zota
