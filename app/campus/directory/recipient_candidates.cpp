#include "app/campus/directory/recipient_candidates.h"

#include "app/campus/directory/name_matching.h"

#include <QHash>

#include <algorithm>

namespace zota {
namespace {

QString normalizeRecipientName(const QString& text) {
  QString normalized;
  const QString lowered = text.trimmed().toLower();
  normalized.reserve(lowered.size());
  static const QString removed = QStringLiteral("·_-—（）()");
  for (QChar c : lowered) {
    if (c.isSpace() || removed.contains(c)) continue;
    normalized.append(c);
  }
  return normalized;
}

// Exactly one "@", not first, with at least three characters after it.
bool isSuggestibleAddress(const QString& address) {
  const qsizetype at = address.indexOf(QLatin1Char('@'));
  return at > 0 && address.indexOf(QLatin1Char('@'), at + 1) < 0 && address.size() - at - 1 >= 3;
}

void appendIfPresent(QStringList& list, const QString& text) {
  if (!text.isEmpty()) list.append(text);
}

struct Ranked {
  const PublicDirectoryEntry* entry;
  int rank;
  QString address;
};

}  // namespace

int recipientMatchRank(const QString& q, const PublicDirectoryEntry& entry) {
  const QString address = entry.email.trimmed().toLower();
  const QString local = address.section(QLatin1Char('@'), 0, 0);
  if (address == q) return 0;
  if (q.contains(QLatin1Char('@'))) return 100;
  if (local == q) return 1;
  if (local.startsWith(q)) return 2;
  if (local.contains(q)) return 7;
  if (q.contains(QLatin1Char('.')) || q.contains(QLatin1Char('_')) || q.contains(QLatin1Char('+')) ||
      q.contains(QLatin1Char('-')))
    return 100;
  if (normalizeRecipientName(entry.name) == normalizeRecipientName(q)) return 4;
  const int score = nameSearchIndex(q, entry.personNames, entry.searchTerms);
  return score == 1000 ? 100 : score + 10;
}

QList<PublicDirectoryEntry> parseRecipientCandidates(const QString& query, const QList<PublicDirectoryEntry>& entries) {
  const QString q = query.trimmed().toLower();
  if (q.isEmpty()) return {};
  QList<Ranked> kept;
  for (const PublicDirectoryEntry& entry : entries) {
    const int rank = recipientMatchRank(q, entry);
    if (rank < 90) kept.append(Ranked{&entry, rank, entry.email.trimmed().toLower()});
  }

  QList<Ranked> narrowed;
  for (const Ranked& ranked : kept)
    if (ranked.address == q) narrowed.append(ranked);
  if (narrowed.isEmpty()) {
    for (const Ranked& ranked : kept) {
      const PublicDirectoryEntry& entry = *ranked.entry;
      const bool samePerson = isSamePersonName(entry.name, q) ||
                              std::any_of(entry.personNames.begin(), entry.personNames.end(),
                                          [&](const QString& name) { return isSamePersonName(name, q); });
      if (samePerson) narrowed.append(ranked);
    }
  }
  if (narrowed.isEmpty()) narrowed = kept;

  QList<Ranked> unique;
  QHash<QString, qsizetype> positions;
  for (const Ranked& ranked : narrowed) {
    if (!isSuggestibleAddress(ranked.address)) continue;
    const auto found = positions.constFind(ranked.address);
    if (found == positions.constEnd()) {
      positions.insert(ranked.address, unique.size());
      unique.append(ranked);
    } else if (ranked.entry->kind == PublicDirectoryEntryKind::person &&
               unique[*found].entry->kind == PublicDirectoryEntryKind::organization) {
      unique[*found] = ranked;
    }
  }

  // Persons before units at equal rank: a named person is the likelier recipient.
  std::stable_sort(unique.begin(), unique.end(), [](const Ranked& a, const Ranked& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.entry->kind != b.entry->kind) return a.entry->kind == PublicDirectoryEntryKind::person;
    return a.entry->name < b.entry->name;
  });
  QList<PublicDirectoryEntry> result;
  for (qsizetype i = 0; i < unique.size() && i < kMaxRecipientCandidates; ++i) result.append(*unique[i].entry);
  return result;
}

PublicDirectoryEntry directoryPersonToEntry(const DirectoryPerson& person, const QString& fallbackDetail,
                                            const std::optional<QString>& address,
                                            const QStringList& extraSearchTerms) {
  PublicDirectoryEntry entry;
  entry.email = address ? *address : person.email;
  entry.name = person.name.isEmpty() ? person.name_en : person.name;
  QStringList detailParts;
  for (const QString& unit : person.unit_names) appendIfPresent(detailParts, unit);
  appendIfPresent(detailParts, person.position);
  appendIfPresent(detailParts, person.title);
  appendIfPresent(detailParts, person.office);
  entry.detail = detailParts.isEmpty() ? fallbackDetail : detailParts.join(QStringLiteral(" · "));
  entry.kind = PublicDirectoryEntryKind::person;
  QStringList& terms = entry.searchTerms;
  appendIfPresent(terms, person.name);
  appendIfPresent(terms, person.name_en);
  appendIfPresent(terms, person.email);
  for (const QString& text : person.contact_emails) appendIfPresent(terms, text);
  for (const QString& text : person.responsibilities) appendIfPresent(terms, text);
  appendIfPresent(terms, person.service_group);
  appendIfPresent(terms, person.title);
  appendIfPresent(terms, person.title_en);
  appendIfPresent(terms, person.position);
  appendIfPresent(terms, person.office);
  for (const QString& text : person.unit_names) appendIfPresent(terms, text);
  for (const QString& text : extraSearchTerms) appendIfPresent(terms, text);
  entry.personNames = {person.name, person.name_en};
  return entry;
}

}  // namespace zota
