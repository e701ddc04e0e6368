// Name keys and name matching of directory people: the exact-match key, the pinyin-aware search tokens,
// the same-person test, the teacher key that reviews are filed under, and the fuzzy score that the
// directory search, the teacher profile and the recipient suggestions rank with.
//
// Pure functions; toPinyin and nameMatchKeys keep per-thread state (the transliterator, the memos).
// Scores: 0 is a perfect match, larger is worse, 1000 is no match.
#pragma once

#include "app/campus/directory/public_directory.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

namespace zota {

// Trimmed, lower-cased, with every character other than a-z, 0-9 and U+3400-U+9FFF removed.
QString normalizeNameKey(const QString& text);
// Toneless lower-case pinyin of the Chinese characters (ü as "v"), syllables apart by spaces; other
// characters pass through. Characters are read one by one: a multi-character word whose reading differs
// from its characters' first readings keeps the characters' readings.
QString toPinyin(const QString& text);
bool containsCjkIdeograph(const QString& text);
// The query keys of a name: none for a blank text.
QSet<QString> nameSearchTokens(const QString& text);
// Whether `candidate` names the same person as `name`: equal keys when the candidate holds a Chinese
// character, else a shared search token. Empty keys never count as shared.
bool isSamePersonName(const QString& name, const QString& candidate);
// isSamePersonName against the person's name, then name_en.
bool teacherNameMatches(const DirectoryPerson& person, const QString& candidate);
// The person's review_key, else "tchr_" and 40 hex digits of the SHA-256 of its profile link, address or
// names with its units.
QString teacherKeyOf(const DirectoryPerson& person);

// The match keys of a candidate text; `extended` (for names) adds the word rotations. Kept per text and
// mode in a bounded memo (emptied when full), so repeated scoring of a list costs a lookup per text.
QStringList nameMatchKeys(const QString& text, bool extended);
// Match keys worked out ahead of the scoring, by text: `plain` for texts, `extended` for names.
struct NameMatchKeySet {
  QHash<QString, QStringList> plain;
  QHash<QString, QStringList> extended;
};
// The keys nameSearchCandidateKeys would work out for these names and texts, added to the set. Any
// thread: a worker works them out while the list is on screen, and the thread that scores adopts them.
void addNameMatchKeys(NameMatchKeySet& set, const QStringList& names, const QStringList& texts);
// Puts the keys into this thread's memos, as far as their bound allows.
void adoptNameMatchKeys(const NameMatchKeySet& set);
int nameKeyDistance(const QString& candidateKey, const QString& queryKey);
bool isOneEditApart(const QString& a, const QString& b);
int nameSearchIndex(const QString& query, const QStringList& names, const QStringList& texts);
// A query's side of nameSearchIndex worked out once, for scoring one query against a whole list.
struct NameSearchQuery {
  QString lowered;                // trimmed and lower-cased
  QStringList keys;               // nameSearchTokens of the query
  QList<QStringList> wordTokens;  // each word's tokens (title words left out); empty below two words
};
NameSearchQuery prepareNameSearch(const QString& query);
int nameSearchIndex(const NameSearchQuery& query, const QStringList& names, const QStringList& texts);
// The candidate side: the match keys of the texts and (extended) of the names. Every score is a minimum
// over them, so their order and repeats do not matter: scoring a query against them gives what
// nameSearchIndex gives for those names and texts, for a query without "@".
QStringList nameSearchCandidateKeys(const QStringList& names, const QStringList& texts);
int nameSearchIndexOfKeys(const NameSearchQuery& query, const QStringList& candidateKeys);
// The parts of that score, for callers that keep the distance of each distinct key: the best distance of
// one candidate key to the query's keys, to one word's tokens, and the score made from the best over a
// person's keys (`wordBests` in word order, empty for a query of one word).
int nameSearchKeyDistance(const NameSearchQuery& query, const QString& candidateKey);
int nameSearchWordDistance(const QStringList& wordTokens, const QString& candidateKey);
int combineNameSearchDistances(int best, const QList<int>& wordBests);
QStringList personSearchTexts(const DirectoryPerson& person);
int teacherNameScore(const DirectoryPerson& person, const QString& name);

// The entry of a teacher search that names the teacher: the one candidate (an exact match or a matching
// name), else a lone item of a one-match page that scores below 1000; none otherwise.
std::optional<DirectoryPerson> resolveOfficialTeacher(const DirectoryTeacherPage& page, const QString& teacherName);

// Empties both memos of nameMatchKeys on this thread (benchmarks of the cold path).
void clearNameMatchMemosForTesting();

}  // namespace zota
