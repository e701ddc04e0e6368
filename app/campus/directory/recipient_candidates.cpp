/*
 * Ranks directory entries against what the user has typed and returns a short list without
 * repeated addresses. The one-off parse and the prepared index both rank through `matchRank`,
 * where lower is better, keep ranks below 90 and leave the final choice to `chooseCandidates`;
 * they differ in how the name score is worked out. The index prepares addresses, names and name
 * keys once, and each search then fills its own distance tables as needed. A separate conversion
 * turns a directory person into an entry with the texts to be searched.
 */
#include "app/campus/directory/recipient_candidates.h"

#include "app/campus/directory/name_matching.h"

#include <QHash>

#include <algorithm>
#include <optional>

namespace zota {
namespace {

// Makes spellings comparable by dropping case, white space and joining marks: "Anna-Maria (Lab)"
// becomes "annamarialab". Text made up of such characters becomes empty.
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
  // Not owned: points into the caller's list or the index, which must stay unchanged until
  // `chooseCandidates` has copied the chosen entries.
  const PublicDirectoryEntry* entry;
  int rank;
  QString address;
};

// What the rank reads of an entry's address and name; worked out once per entry in an index.
struct PreparedEntry {
  QString address;  // trimmed, lower-cased
  // Position of the first "@" in `address`, or -1 without one.
  qsizetype at = -1;
  QString normalizedName;
};

PreparedEntry prepareEntry(const PublicDirectoryEntry& entry) {
  PreparedEntry prepared;
  prepared.address = entry.email.trimmed().toLower();
  prepared.at = prepared.address.indexOf(QLatin1Char('@'));
  prepared.normalizedName = normalizeRecipientName(entry.name);
  return prepared;
}

// The query's side of the rank, worked out once per query rather than once per entry.
struct RecipientQuery {
  explicit RecipientQuery(const QString& lowered)
      : q(lowered),
        hasAt(q.contains(QLatin1Char('@'))),
        hasAddressPunctuation(q.contains(QLatin1Char('.')) || q.contains(QLatin1Char('_')) ||
                              q.contains(QLatin1Char('+')) || q.contains(QLatin1Char('-'))),
        normalized(normalizeRecipientName(q)) {}
  // A reference, so the string given to the constructor must outlive this object. It is declared
  // first because members are initialized in declaration order and the others read it.
  const QString& q;
  bool hasAt;
  bool hasAddressPunctuation;
  QString normalized;
  // Only the entries the address tests leave need the name score: prepared on first use.
  const NameSearchQuery& names() {
    if (!names_) names_ = prepareNameSearch(q);
    return *names_;
  }

 private:
  std::optional<NameSearchQuery> names_;
};

// `nameScore` gives nameSearchIndex of the query against the entry's names and terms, asked only when the
// address and the name leave it open.
template <typename NameScore>
int matchRank(RecipientQuery& query, const PreparedEntry& prepared, NameScore&& nameScore) {
  const QString& q = query.q;
  const QString& address = prepared.address;
  if (address == q) return 0;
  if (query.hasAt) return 100;
  const QStringView local = prepared.at < 0 ? QStringView(address) : QStringView(address).left(prepared.at);
  if (local == q) return 1;
  if (local.startsWith(q)) return 2;
  if (local.contains(q)) return 7;
  // Such a query is taken as a piece of an address, so once the local part does not contain it the
  // names are not tried.
  if (query.hasAddressPunctuation) return 100;
  if (prepared.normalizedName == query.normalized) return 4;
  // 1000 stands for no match. Other scores move up by 10, so a score of 0 still ranks behind the
  // address and exact name matches, and scores from 80 on fall outside the callers' limit of 90.
  const int score = nameScore();
  return score == 1000 ? 100 : score + 10;
}

// Steps 3 to 6 of the ranking over the entries ranked below 90, in list order.
QList<PublicDirectoryEntry> chooseCandidates(const QString& q, const QList<Ranked>& kept) {
  // Narrows in stages: entries with exactly this address, else entries whose name or one of whose
  // person names is the same person's, else everything kept. One hit in an earlier stage therefore
  // hides the looser matches.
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
    // Runs after the narrowing, with no return to the wider list, so the result can be empty
    // although entries matched.
    if (!isSuggestibleAddress(ranked.address)) continue;
    const auto found = positions.constFind(ranked.address);
    if (found == positions.constEnd()) {
      positions.insert(ranked.address, unique.size());
      unique.append(ranked);
    } else if (ranked.entry->kind == PublicDirectoryEntryKind::person &&
               unique[*found].entry->kind == PublicDirectoryEntryKind::organization) {
      // The person takes over the unit's slot along with its own rank. Stored positions stay valid
      // because `unique` only grows until the sort.
      unique[*found] = ranked;
    }
  }

  // Persons before units at equal rank: a named person is the likelier recipient.
  std::stable_sort(unique.begin(), unique.end(), [](const Ranked& a, const Ranked& b) {
    // Entries equal in rank, kind and name keep their list order, because the sort is stable.
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.entry->kind != b.entry->kind) return a.entry->kind == PublicDirectoryEntryKind::person;
    return a.entry->name < b.entry->name;
  });
  QList<PublicDirectoryEntry> result;
  // The limit applies after sorting, so the best ranks survive. The entries are copied, which
  // frees the result from the source list.
  for (qsizetype i = 0; i < unique.size() && i < kMaxRecipientCandidates; ++i) result.append(*unique[i].entry);
  return result;
}

}  // namespace

// Takes `q` as it is: the caller must trim and lower-case it, as the list searches do for
// themselves, since it is compared with lower-cased addresses.
int recipientMatchRank(const QString& q, const PublicDirectoryEntry& entry) {
  RecipientQuery query(q);
  return matchRank(query, prepareEntry(entry),
                   [&] { return nameSearchIndex(query.names(), entry.personNames, entry.searchTerms); });
}

QList<PublicDirectoryEntry> parseRecipientCandidates(const QString& query, const QList<PublicDirectoryEntry>& entries) {
  const QString q = query.trimmed().toLower();
  // A blank query has to stop here, because every address starts with the empty string and would
  // rank as a match.
  if (q.isEmpty()) return {};
  RecipientQuery prepared(q);
  QList<Ranked> kept;
  for (const PublicDirectoryEntry& entry : entries) {
    PreparedEntry entryPrepared = prepareEntry(entry);
    const int rank = matchRank(prepared, entryPrepared, [&] {
      return nameSearchIndex(prepared.names(), entry.personNames, entry.searchTerms);
    });
    // The address can be moved out because the rank is already known and nothing reads
    // `entryPrepared` afterwards.
    if (rank < 90) kept.append(Ranked{&entry, rank, std::move(entryPrepared.address)});
  }
  return chooseCandidates(q, kept);
}

// Every distinct name key of the list once, and per entry the numbers of its keys: a search works out
// each key's distance to the query once, however many people share it (units, titles, common names).
struct RecipientCandidateIndex::Prepared {
  QList<PublicDirectoryEntry> entries;
  // Runs parallel to `entries`, as does `entryKeys`: the same index means the same entry in all
  // three.
  std::vector<PreparedEntry> prepared;
  QStringList keys;
  // Positions in `keys`, without repeats within an entry. Two entries with the keys a, b and b, c
  // give the list a, b, c and the numbers {0, 1} and {1, 2}.
  std::vector<std::vector<int>> entryKeys;
};

RecipientCandidateIndex::RecipientCandidateIndex(QList<PublicDirectoryEntry> entries) {
  auto index = std::make_shared<Prepared>();
  index->entries = std::move(entries);
  index->prepared.reserve(size_t(index->entries.size()));
  index->entryKeys.reserve(size_t(index->entries.size()));
  QHash<QString, int> numbers;
  // `as_const` keeps the loop from detaching, and so copying, the shared list.
  for (const PublicDirectoryEntry& entry : std::as_const(index->entries)) {
    index->prepared.push_back(prepareEntry(entry));
    std::vector<int> own;
    for (const QString& key : nameSearchCandidateKeys(entry.personNames, entry.searchTerms)) {
      auto found = numbers.constFind(key);
      if (found == numbers.constEnd()) {
        // The number is the list's size before the append, which is the position the key is about
        // to take; the two lines must stay in this order.
        found = numbers.insert(key, int(index->keys.size()));
        index->keys.append(key);
      }
      if (std::find(own.begin(), own.end(), *found) == own.end()) own.push_back(*found);
    }
    index->entryKeys.push_back(std::move(own));
  }
  // Assigned only when complete; the methods below just read it.
  prepared_ = std::move(index);
}

const QList<PublicDirectoryEntry>& RecipientCandidateIndex::entries() const {
  // Static, so that the returned reference stays valid when there is no prepared data.
  static const QList<PublicDirectoryEntry> none;
  return prepared_ ? prepared_->entries : none;
}

QList<PublicDirectoryEntry> RecipientCandidateIndex::search(const QString& query) const {
  const QString q = query.trimmed().toLower();
  if (q.isEmpty() || !prepared_) return {};
  const Prepared& index = *prepared_;
  RecipientQuery prepared(q);
  // Distances per distinct key, worked out when first needed: -1 until then.
  std::vector<int> keyDistances;
  // One row per word of the query and one column per key, with -1 marking a distance not yet
  // worked out.
  std::vector<std::vector<int>> wordDistances;
  const auto keyDistance = [&](int key) {
    // Sized on first use, so a query settled by addresses alone pays for no table.
    if (keyDistances.empty()) keyDistances.assign(size_t(index.keys.size()), -1);
    int& distance = keyDistances[size_t(key)];
    if (distance < 0) distance = nameSearchKeyDistance(prepared.names(), index.keys[key]);
    return distance;
  };
  const auto wordDistance = [&](qsizetype word, int key) {
    if (wordDistances.empty())
      wordDistances.assign(size_t(prepared.names().wordTokens.size()), std::vector<int>(size_t(index.keys.size()), -1));
    int& distance = wordDistances[size_t(word)][size_t(key)];
    if (distance < 0) distance = nameSearchWordDistance(prepared.names().wordTokens[word], index.keys[key]);
    return distance;
  };
  QList<Ranked> kept;
  for (qsizetype i = 0; i < index.entries.size(); ++i) {
    const PreparedEntry& entryPrepared = index.prepared[size_t(i)];
    const std::vector<int>& keys = index.entryKeys[size_t(i)];
    const int rank = matchRank(prepared, entryPrepared, [&] {
      const NameSearchQuery& names = prepared.names();
      // A query that yields no name keys scores 0, so an entry that gets this far is kept at rank
      // 10.
      if (names.keys.isEmpty()) return 0;
      int best = 1000;
      for (int key : keys) best = std::min(best, keyDistance(key));
      QList<int> wordBests;
      for (qsizetype word = 0; word < names.wordTokens.size(); ++word) {
        int wordBest = 1000;
        for (int key : keys) wordBest = std::min(wordBest, wordDistance(word, key));
        wordBests.append(wordBest);
        // A word that is near none of the entry's keys ends the loop, so the list handed on may be
        // shorter than the query and then ends with 1000.
        if (wordBest == 1000) break;
      }
      return combineNameSearchDistances(best, wordBests);
    });
    // The address is copied here, not moved, because later searches read the same prepared entry.
    if (rank < 90) kept.append(Ranked{&index.entries[i], rank, entryPrepared.address});
  }
  return chooseCandidates(q, kept);
}

PublicDirectoryEntry directoryPersonToEntry(const DirectoryPerson& person, const QString& fallbackDetail,
                                            const std::optional<QString>& address,
                                            const QStringList& extraSearchTerms) {
  PublicDirectoryEntry entry;
  // A given address wins even when it is empty. The person's own email still goes into the search
  // terms below, so typing it can find the entry by its terms.
  entry.email = address ? *address : person.email;
  entry.name = person.name.isEmpty() ? person.name_en : person.name;
  QStringList detailParts;
  for (const QString& unit : person.unit_names) appendIfPresent(detailParts, unit);
  appendIfPresent(detailParts, person.position);
  appendIfPresent(detailParts, person.title);
  appendIfPresent(detailParts, person.office);
  // The fallback is used only when no part has text; the unit "Library" and the position "Head"
  // give "Library · Head".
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
  // Unlike the terms, this always holds two elements, and either may be empty.
  entry.personNames = {person.name, person.name_en};
  return entry;
}

}  // namespace zota
