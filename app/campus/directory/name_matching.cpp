/*
 * Scores how well a typed query fits a person's names and other texts, and decides whether two
 * names mean the same person. Texts are broken into match keys (the whole text, its words, pinyin,
 * initials and rotations), the query into tokens, and the smallest distance between the two sides
 * is the score: 0 is a perfect match, 1000 is none. Keys, tokens and the last prepared query are
 * remembered per thread, so nothing here takes a lock. Keys worked out elsewhere with
 * addNameMatchKeys reach a thread's memos through adoptNameMatchKeys.
 */
#include "app/campus/directory/name_matching.h"

#include "app/base/sha256.h"

#include <QHash>
#include <QRegularExpression>
#include <QVarLengthArray>

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace zota {
namespace {

// Texts per memo: enough for every text of a few thousand people, so a search over the whole directory
// stays warm between keystrokes; emptied at once when full.
constexpr qsizetype kMemoLimit = 16384;
// Counts distinct trimmed, lower-cased texts, as nameSearchTokens keys its memo that way.
constexpr qsizetype kTokenMemoLimit = 16384;

// Tests one UTF-16 unit. Ideographs beyond U+FFFF arrive as surrogate pairs, fall outside this
// range and so count as punctuation does.
bool isCjkIdeograph(QChar c) { return c.unicode() >= 0x3400 && c.unicode() <= 0x9fff; }
// Knows lower-case letters only, so callers lower the text first. An accented letter ends a word:
// "josé" gives "jos".
bool isAsciiWordChar(QChar c) {
  return (c.unicode() >= 'a' && c.unicode() <= 'z') || (c.unicode() >= '0' && c.unicode() <= '9');
}

bool isTitleWord(const QString& word) {
  static const QSet<QString> titles{QStringLiteral("dr"), QStringLiteral("mr"), QStringLiteral("mrs"),
                                    QStringLiteral("ms"), QStringLiteral("prof"), QStringLiteral("professor")};
  return titles.contains(word);
}

// The runs of [a-z0-9] of an already lower-cased text.
QStringList asciiWords(const QString& lowered, bool dropTitles) {
  QStringList words;
  QString current;
  // Ends the current run. Neighbouring separators find it empty and add nothing; a title is
  // dropped only as a whole word, so "prof. li-ming" gives li and ming.
  auto flush = [&] {
    if (current.isEmpty()) return;
    if (!dropTitles || !isTitleWord(current)) words.append(current);
    current.clear();
  };
  for (QChar c : lowered) {
    if (isAsciiWordChar(c)) {
      current.append(c);
    } else {
      flush();
    }
  }
  // A text that ends in a letter or digit still has its last word pending.
  flush();
  return words;
}

// Words i..n-1 followed by 0..i-1, joined without separator.
QString rotationJoin(const QStringList& words, qsizetype start) {
  QString joined;
  for (qsizetype i = 0; i < words.size(); ++i) joined += words[(start + i) % words.size()];
  return joined;
}

// Rotations let a name match whichever end the family name stands at: [li, ming] gives "liming"
// and "mingli". Start 0 is the plain join, so a single word gives just itself.
void addJoinAndRotations(const QStringList& words, QSet<QString>& tokens) {
  if (words.isEmpty()) return;
  for (qsizetype start = 0; start < (words.size() >= 2 ? words.size() : 1); ++start)
    tokens.insert(rotationJoin(words, start));
}

void appendUnique(QStringList& keys, const QString& key) {
  if (!key.isEmpty() && !keys.contains(key)) keys.append(key);
}

// Building the transliterator from its rules costs about a third of a second: it is built once, and each
// thread that converts uses a clone (clones share the built rules).
const icu::Transliterator* hanLatinRules() {
  // Initialised once even when several threads arrive together. A failure is remembered as null
  // for the rest of the process, and toPinyin then returns its input unchanged.
  static const icu::Transliterator* const rules = [] {
    UErrorCode status = U_ZERO_ERROR;
    icu::Transliterator* built = icu::Transliterator::createInstance("Han-Latin", UTRANS_FORWARD, status);
    if (U_FAILURE(status)) {
      delete built;
      return static_cast<icu::Transliterator*>(nullptr);
    }
    return built;
  }();
  return rules;
}

struct PinyinConverter {
  std::unique_ptr<icu::Transliterator> hanLatin;
  // ICU owns this shared instance, so it is not deleted here, unlike the clone above.
  const icu::Normalizer2* nfd = nullptr;
  PinyinConverter() {
    if (const icu::Transliterator* rules = hanLatinRules()) hanLatin.reset(rules->clone());
    UErrorCode status = U_ZERO_ERROR;
    nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) nfd = nullptr;
  }
};

PinyinConverter& pinyinConverter() {
  thread_local PinyinConverter converter;
  return converter;
}

// The same text has more keys in the extended form, so the two forms need separate memos. The
// reference belongs to the calling thread and must not be handed to another.
QHash<QString, QStringList>& matchMemo(bool extended) {
  thread_local QHash<QString, QStringList> plain;
  thread_local QHash<QString, QStringList> withRotations;
  return extended ? withRotations : plain;
}

QString lowerTrimmed(const QString& text) { return text.trimmed().toLower(); }

void appendMatchKeys(const QString& lowered, bool extended, QStringList& keys);

NameSearchQuery workOutNameSearch(const QString& query);

QStringList workOutMatchKeys(const QString& text, bool extended) {
  const QString lowered = lowerTrimmed(text);
  if (lowered.contains(QLatin1Char('@'))) return {lowered, lowered.section(QLatin1Char('@'), 0, 0)};
  QStringList keys;
  appendMatchKeys(lowered, extended, keys);
  return keys;
}

}  // namespace

bool containsCjkIdeograph(const QString& text) { return std::any_of(text.begin(), text.end(), isCjkIdeograph); }

// Removes spaces, punctuation and accented letters, so "O'Brien, J." becomes "obrienj". A text
// without any kept character gives "", which callers have to expect.
QString normalizeNameKey(const QString& text) {
  const QString lowered = lowerTrimmed(text);
  QString key;
  key.reserve(lowered.size());
  for (QChar c : lowered) {
    if (isAsciiWordChar(c) || isCjkIdeograph(c)) key.append(c);
  }
  return key;
}

QString toPinyin(const QString& text) {
  PinyinConverter& converter = pinyinConverter();
  if (!converter.hanLatin || !converter.nfd) return text;
  icu::UnicodeString value(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
  converter.hanLatin->transliterate(value);
  QString latin = QString(reinterpret_cast<const QChar*>(value.getBuffer()), value.length()).toLower();
  // ü in every tone is written "v" before the tone marks go.
  static const QString umlauts = QStringLiteral("üǖǘǚǜ");
  // Decomposition would split ü into u plus a mark and the mark would be dropped, making 女 "nu"
  // instead of "nv".
  for (QChar u : umlauts) latin.replace(u, QLatin1Char('v'));
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString decomposed =
      converter.nfd->normalize(icu::UnicodeString(reinterpret_cast<const UChar*>(latin.utf16()), int32_t(latin.size())), status);
  if (U_FAILURE(status)) return latin;
  QString result;
  result.reserve(decomposed.length());
  // After decomposition a toned letter is a plain letter followed by its mark, so skipping the
  // marks turns "zhāng" into "zhang".
  for (int32_t i = 0; i < decomposed.length(); ++i) {
    const QChar c(decomposed.charAt(i));
    if (c.category() == QChar::Mark_NonSpacing) continue;
    result.append(c);
  }
  return result;
}

// The forms under which a name may be typed: "Dr Li Ming" gives "drliming", "liming" and "mingli";
// 张三 gives "张三", "zhangsan" and "sanzhang". Single words are not tokens of their own, so a shared
// family name alone does not make two names equal.
QSet<QString> nameSearchTokens(const QString& text) {
  QSet<QString> tokens;
  const QString lowered = lowerTrimmed(text);
  if (lowered.isEmpty()) return tokens;
  // A typed query is scored against every person of a list: its pinyin is worked out once.
  thread_local QHash<QString, QSet<QString>> memo;
  const auto found = memo.constFind(lowered);
  if (found != memo.constEnd()) return *found;
  tokens.insert(normalizeNameKey(lowered));
  addJoinAndRotations(asciiWords(lowered, true), tokens);
  if (containsCjkIdeograph(lowered)) addJoinAndRotations(asciiWords(toPinyin(lowered).toLower(), false), tokens);
  if (memo.size() >= kTokenMemoLimit) memo.clear();
  memo.insert(lowered, tokens);
  return tokens;
}

// The two arguments are not interchangeable. A candidate with ideographs must equal the name
// character for character once normalised, so that people who merely share a pinyin stay apart. A
// Latin candidate is compared by tokens, so the name 张三 accepts "San Zhang", while the name "San
// Zhang" does not accept 张三.
bool isSamePersonName(const QString& name, const QString& candidate) {
  if (containsCjkIdeograph(candidate)) {
    const QString key = normalizeNameKey(name);
    return !key.isEmpty() && key == normalizeNameKey(candidate);
  }
  const QSet<QString> nameTokens = nameSearchTokens(name);
  if (nameTokens.isEmpty()) return false;
  // A text of punctuation alone has the empty token, which two unrelated names could share, so
  // empty tokens are skipped.
  const QSet<QString> candidateTokens = nameSearchTokens(candidate);
  return std::any_of(candidateTokens.begin(), candidateTokens.end(),
                     [&](const QString& token) { return !token.isEmpty() && nameTokens.contains(token); });
}

bool teacherNameMatches(const DirectoryPerson& person, const QString& candidate) {
  return isSamePersonName(person.name, candidate) || isSamePersonName(person.name_en, candidate);
}

// Takes the first identity available: the given review key, the profile address, the email, then
// names with units. Changing the order or the layout of the source text changes the derived keys,
// so keys stored earlier would no longer be found.
QString teacherKeyOf(const DirectoryPerson& person) {
  if (!person.review_key.isEmpty()) return person.review_key;
  QString source;
  const QString profile = lowerTrimmed(person.profile_url);
  const QString email = lowerTrimmed(person.email);
  if (!profile.isEmpty()) {
    // The prefix keeps equal texts from different fields from producing the same key.
    source = QStringLiteral("profile|") + profile;
  } else if (!email.isEmpty()) {
    source = QStringLiteral("email|") + email;
  } else {
    QStringList units;
    for (const QString& unit : person.unit_names) {
      const QString key = lowerTrimmed(unit);
      if (!key.isEmpty() && !units.contains(key)) units.append(key);
    }
    // Units are without duplicates and sorted, so the order in which they are listed does not
    // alter the key.
    std::sort(units.begin(), units.end());
    source = QStringLiteral("name|") + lowerTrimmed(person.name) + QLatin1Char('|') + lowerTrimmed(person.name_en) +
             QLatin1Char('|') + units.join(QLatin1Char(','));
  }
  return QStringLiteral("tchr_") + sha256Hex(source.toUtf8()).left(40);
}

QStringList nameMatchKeys(const QString& text, bool extended) {
  if (text.isEmpty()) return {};
  // Keyed by the text as given: a list scored again and again costs one lookup per text.
  QHash<QString, QStringList>& memo = matchMemo(extended);
  const auto found = memo.constFind(text);
  if (found != memo.constEnd()) return *found;
  QStringList keys = workOutMatchKeys(text, extended);
  // Everything is dropped at once, without tracking which texts are old. Lists already returned
  // stay intact, since a QStringList copy shares its data by reference count.
  if (memo.size() >= kMemoLimit) memo.clear();
  memo.insert(text, keys);
  return keys;
}

// Works into the caller's set and neither reads nor fills the memos, so a set can be built on one
// thread and adopted on another. Names get the extended keys, other texts the plain ones; a text
// already in the set is not worked out again.
void addNameMatchKeys(NameMatchKeySet& set, const QStringList& names, const QStringList& texts) {
  auto add = [](QHash<QString, QStringList>& keys, const QString& text, bool extended) {
    if (!text.isEmpty() && !keys.contains(text)) keys.insert(text, workOutMatchKeys(text, extended));
  };
  for (const QString& text : texts) add(set.plain, text, false);
  for (const QString& name : names) add(set.extended, name, true);
}

void adoptNameMatchKeys(const NameMatchKeySet& set) {
  for (const bool extended : {false, true}) {
    QHash<QString, QStringList>& memo = matchMemo(extended);
    const QHash<QString, QStringList>& keys = extended ? set.extended : set.plain;
    // Stops at the limit instead of clearing, so adopting a large set does not throw out what the
    // thread already has. Only the calling thread's memos are filled.
    for (auto it = keys.cbegin(); it != keys.cend() && memo.size() < kMemoLimit; ++it) memo.insert(it.key(), it.value());
  }
}

namespace {

// Extended "li ming" gives "liming", "li", "ming" and "mingli". Extended 张三 gives "张三",
// "zhangsan", "zhang", "san", "zs" and "sanzhang". The order is fixed and duplicates are left out.
void appendMatchKeys(const QString& lowered, bool extended, QStringList& keys) {
  appendUnique(keys, normalizeNameKey(lowered));
  const QStringList tokens = asciiWords(lowered, true);
  if (!tokens.isEmpty()) {
    // Differs from the normalised key when a title was dropped: "prof. li ming" has "profliming"
    // above and "liming" here.
    appendUnique(keys, tokens.join(QString()));
    for (const QString& token : tokens) appendUnique(keys, token);
    if (extended && tokens.size() >= 2) {
      // With two words the reversal equals the only rotation. From three words on it is a key of
      // its own: li xiao ming reversed is "mingxiaoli", the rotations are "xiaomingli" and
      // "minglixiao".
      QStringList reversed(tokens.rbegin(), tokens.rend());
      appendUnique(keys, reversed.join(QString()));
      for (qsizetype start = 1; start < tokens.size(); ++start) appendUnique(keys, rotationJoin(tokens, start));
    }
  }
  if (containsCjkIdeograph(lowered)) {
    const QStringList syllables = asciiWords(toPinyin(lowered).toLower(), false);
    if (!syllables.isEmpty()) {
      appendUnique(keys, syllables.join(QString()));
      QString initials;
      for (const QString& syllable : syllables) {
        appendUnique(keys, syllable);
        // asciiWords yields no empty word, so front() has a character to return.
        initials.append(syllable.front());
      }
      appendUnique(keys, initials);
      if (extended && syllables.size() >= 2) {
        for (qsizetype start = 1; start < syllables.size(); ++start) appendUnique(keys, rotationJoin(syllables, start));
      }
    }
  }
}

}  // namespace

// Empties the two key memos of the calling thread; the token memo and the last prepared query
// stay.
void clearNameMatchMemosForTesting() {
  matchMemo(false).clear();
  matchMemo(true).clear();
}

// The query has to lie within the candidate, not the reverse. Against "zhangsan", the query
// "zhangsan" scores 0, "zhang" 4, "san" 8 and "zhangsen" 16. One edit is forgiven only from four
// characters on, as shorter keys would match too many others.
int nameKeyDistance(const QString& candidateKey, const QString& queryKey) {
  // One scan answers equal, prefix and inner match.
  const qsizetype at = candidateKey.indexOf(queryKey);
  if (at == 0) return candidateKey.size() == queryKey.size() ? 0 : 4;
  if (at > 0) return 8;
  if (queryKey.size() >= 4 && isOneEditApart(candidateKey, queryKey)) return 16;
  return 1000;
}

// True for equal texts as well. Two swapped neighbours count as two replacements, so "liming" and
// "limnig" are not one edit apart.
bool isOneEditApart(const QString& a, const QString& b) {
  const qsizetype lengthGap = a.size() - b.size();
  if (lengthGap >= 2 || lengthGap <= -2) return false;
  const QString& longer = a.size() >= b.size() ? a : b;
  const QString& shorter = a.size() >= b.size() ? b : a;
  qsizetype i = 0;
  qsizetype j = 0;
  int differences = 0;
  while (i < longer.size() && j < shorter.size()) {
    if (longer[i] == shorter[j]) {
      ++i;
      ++j;
      continue;
    }
    if (++differences > 1) return false;
    if (longer.size() == shorter.size()) ++j;  // a replaced unit
    ++i;                                        // else one unit inserted in the longer text
  }
  // The loop ends with the shorter text. For "liming" and "limin" it finds no difference, and the
  // remaining "g" is the one edit.
  if (i < longer.size()) ++differences;
  return differences <= 1;
}

int nameSearchIndex(const QString& query, const QStringList& names, const QStringList& texts) {
  return nameSearchIndex(prepareNameSearch(query), names, texts);
}

NameSearchQuery prepareNameSearch(const QString& query) {
  // A keystroke scores one query against every entry of a list: the last one is kept.
  thread_local std::optional<std::pair<QString, NameSearchQuery>> last;
  if (last && last->first == query) return last->second;
  NameSearchQuery prepared = workOutNameSearch(query);
  last.emplace(query, prepared);
  return prepared;
}

namespace {

NameSearchQuery workOutNameSearch(const QString& query) {
  NameSearchQuery prepared;
  prepared.lowered = lowerTrimmed(query);
  // An address query gets no keys. Empty keys score 0, so nameSearchIndex has to look for the "@"
  // before it looks at the keys.
  if (prepared.lowered.contains(QLatin1Char('@'))) return prepared;
  const QSet<QString> keys = nameSearchTokens(query);
  prepared.keys = QStringList(keys.begin(), keys.end());
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  QStringList words;
  for (const QString& word : query.trimmed().split(blanks, Qt::SkipEmptyParts)) {
    if (!isTitleWord(normalizeNameKey(word))) words.append(word);
  }
  // With one word left the whole-query keys already cover it, so "Prof. Li" gets no word tokens.
  if (words.size() <= 1) return prepared;
  for (const QString& word : words) {
    const QSet<QString> tokens = nameSearchTokens(word);
    prepared.wordTokens.append(QStringList(tokens.begin(), tokens.end()));
  }
  return prepared;
}

// The score of nameSearchIndexOfKeys over key lists visited one after another: `forEachList` calls its
// argument with each list and stops when that returns false.
template <typename ForEachList>
int scoreKeyLists(const NameSearchQuery& query, const ForEachList& forEachList) {
  // A blank query filters nobody out: each candidate scores 0.
  if (query.keys.isEmpty()) return 0;
  int result = 1000;
  forEachList([&](const QStringList& keys) {
    for (const QString& candidate : keys) {
      result = std::min(result, nameSearchKeyDistance(query, candidate));
      // Nothing beats 0, so the remaining lists need not be visited.
      if (result == 0) return false;
    }
    return true;
  });
  QList<int> wordBests;
  for (const QStringList& tokens : query.wordTokens) {
    int best = 1000;
    forEachList([&](const QStringList& keys) {
      for (const QString& candidate : keys) best = std::min(best, nameSearchWordDistance(tokens, candidate));
      return true;
    });
    wordBests.append(best);
    // One word without a match makes combineNameSearchDistances ignore all the words, so the rest
    // need no scoring.
    if (best == 1000) break;
  }
  return combineNameSearchDistances(result, wordBests);
}

}  // namespace

int nameSearchIndex(const NameSearchQuery& query, const QStringList& names, const QStringList& texts) {
  const QString& q = query.lowered;
  if (q.contains(QLatin1Char('@'))) {
    auto equal = [&](const QString& text) { return lowerTrimmed(text) == q; };
    return std::any_of(texts.begin(), texts.end(), equal) || std::any_of(names.begin(), names.end(), equal) ? 0
                                                                                                            : 1000;
  }
  if (query.keys.isEmpty()) return 0;
  // The keys are read where the memo keeps them, without a list of all of them per candidate.
  QVarLengthArray<QStringList, 32> lists;
  for (const QString& text : texts) lists.append(nameMatchKeys(text, false));
  for (const QString& name : names) lists.append(nameMatchKeys(name, true));
  return scoreKeyLists(query, [&lists](const auto& visit) {
    for (const QStringList& keys : lists) {
      if (!visit(keys)) return;
    }
  });
}

// Flattens the keys so that a caller can keep them and score with nameSearchIndexOfKeys, which
// gives the same result as nameSearchIndex for a query without "@". Duplicates between the lists
// remain.
QStringList nameSearchCandidateKeys(const QStringList& names, const QStringList& texts) {
  QStringList keys;
  for (const QString& text : texts) keys += nameMatchKeys(text, false);
  for (const QString& name : names) keys += nameMatchKeys(name, true);
  return keys;
}

int nameSearchKeyDistance(const NameSearchQuery& query, const QString& candidateKey) {
  int best = 1000;
  for (const QString& key : query.keys) best = std::min(best, nameKeyDistance(candidateKey, key));
  return best;
}

// Keys of one or two characters would turn up inside many words: "li" scores 0 against "li" but
// 1000 against "liming", where "lim" scores 4.
int nameSearchWordDistance(const QStringList& wordTokens, const QString& candidateKey) {
  int best = 1000;
  for (const QString& key : wordTokens) {
    // Short tokens count only when equal.
    best = std::min(best, key.size() >= 3 ? nameKeyDistance(candidateKey, key) : (candidateKey == key ? 0 : 1000));
  }
  return best;
}

// Lets the words of a query match in different texts, at a cost of 12 over the worst word. For a
// person named Li Ming in the unit Physics, "ming physics" matches no single key, but its words
// score 0 and 0, giving 12; "ming phys" scores 0 and 4, giving 16. A word match thus ranks behind
// an equal, prefix or inner match of the whole query.
int combineNameSearchDistances(int best, const QList<int>& wordBests) {
  if (wordBests.isEmpty()) return best;
  int worst = 0;
  for (int wordBest : wordBests) {
    if (wordBest == 1000) return best;
    worst = std::max(worst, wordBest);
  }
  return std::min(best, worst + 12);
}

int nameSearchIndexOfKeys(const NameSearchQuery& query, const QStringList& candidateKeys) {
  return scoreKeyLists(query, [&candidateKeys](const auto& visit) { visit(candidateKeys); });
}

// Whatever is listed here can be found by a search. Empty fields may stay in the list, as
// nameMatchKeys gives no keys for them.
QStringList personSearchTexts(const DirectoryPerson& person) {
  QStringList texts{person.name, person.name_en, person.email};
  texts += person.contact_emails;
  texts += person.responsibilities;
  texts << person.service_group << person.title << person.title_en << person.position << person.office
        << person.telephone << person.academic_cn << person.academic_en << person.education_cn
        << person.education_en;
  for (const DirectoryLink& link : person.primary_appointments) texts.append(link.name);
  for (const DirectoryLink& link : person.cross_appointments) texts.append(link.name);
  for (const DirectoryLink& link : person.profile_links) texts.append(link.name);
  if (person.timetable) texts.append(person.timetable->name);
  for (const DirectorySection& section : person.sections) {
    texts.append(section.name);
    for (const DirectorySectionItem& item : section.items) texts << item.title << item.content;
  }
  texts += person.unit_names;
  return texts;
}

// The names are passed twice, as names for their rotations and among the texts, where they get
// plain keys. Below 1000 means some match.
int teacherNameScore(const DirectoryPerson& person, const QString& name) {
  return nameSearchIndex(name, {person.name, person.name_en}, personSearchTexts(person));
}

// Returns a person only when the choice is unambiguous; two or more candidates give none, even if
// one of them is marked exact.
std::optional<DirectoryPerson> resolveOfficialTeacher(const DirectoryTeacherPage& page, const QString& teacherName) {
  // Points into page.items, which outlives this list; the chosen person is copied on return.
  QList<const DirectoryPerson*> candidates;
  for (const DirectoryPerson& item : page.items) {
    if (item.match_type == OfficialTeacherMatchType::exact || teacherNameMatches(item, teacherName))
      candidates.append(&item);
  }
  if (candidates.size() == 1) return *candidates.front();
  // A looser match, such as one wrong letter, is accepted only for the sole result. Checking total
  // as well rules out a page that shows one entry of a longer list.
  if (candidates.isEmpty() && page.total == 1 && page.items.size() == 1 &&
      teacherNameScore(page.items.front(), teacherName) < 1000)
    return page.items.front();
  return std::nullopt;
}

}  // namespace zota
