/*
 * Checks the name keys, the pinyin reading, the same-person test, the teacher key, the edit test
 * and the search score, mostly through tables of rows. Each table loop names its row in a
 * SCOPED_TRACE and uses EXPECT, so a failing row is identified and the rows after it still run.
 * The key memos belong to the thread and outlive a single test, so the tests that depend on cold
 * or adopted keys empty them first.
 */
#include "app/campus/directory/name_matching.h"

#include <gtest/gtest.h>

#include <thread>

namespace zota {
namespace {

// Sets the names alone; a test that needs a key, a link, an address or units fills them in
// afterwards.
DirectoryPerson namedPerson(const QString& name, const QString& nameEn = {}) {
  DirectoryPerson person;
  person.name = name;
  person.name_en = nameEn;
  return person;
}

// Built as a set because the order of the tokens is not part of what the tests check.
QSet<QString> tokenSet(std::initializer_list<const char*> texts) {
  QSet<QString> set;
  for (const char* text : texts) set.insert(QString::fromUtf8(text));
  return set;
}

TEST(NameKeys, NormalizeAndTokens) {
  // The title is kept here: only the dot, the space and the hyphen go, so "Dr. Li-Wei" becomes
  // "drliwei".
  EXPECT_EQ(normalizeNameKey(QStringLiteral("  Dr. Li-Wei ")), "drliwei");
  EXPECT_EQ(normalizeNameKey(QStringLiteral("张 三·")), QStringLiteral("张三"));
  struct Row {
    QString text;
    QSet<QString> tokens;
  };
  // A title gives one key with it and further keys without it. Word orders are rotations, not all
  // permutations: "a b c" gives "abc", "bca" and "cab" but not "acb". Blank text gives no key,
  // while "--" is not blank and normalizes to one empty key, which the same-person test has to
  // ignore.
  const std::vector<Row> rows = {
      {QStringLiteral("Prof. Zhang San"), tokenSet({"profzhangsan", "zhangsan", "sanzhang"})},
      {QStringLiteral("Prof. San Zhang"), tokenSet({"profsanzhang", "sanzhang", "zhangsan"})},
      {QStringLiteral("张三"), tokenSet({"张三", "zhangsan", "sanzhang"})},
      {QStringLiteral("a b c"), tokenSet({"abc", "bca", "cab"})},
      {QStringLiteral("Li"), tokenSet({"li"})},
      {QStringLiteral("   "), {}},
      {QString(), {}},
      {QStringLiteral("--"), tokenSet({""})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text.toStdString());
    EXPECT_EQ(nameSearchTokens(row.text), row.tokens);
  }
}

TEST(NameKeys, PinyinIsTonelessWithV) {
  struct Row {
    QString text;
    QString pinyin;
  };
  // The rows cover ü written as "v", a traditional character read like its simplified form, and
  // Latin text that passes through in lower case.
  const std::vector<Row> rows = {
      {QStringLiteral("张三"), QStringLiteral("zhang san")},
      {QStringLiteral("吕绿"), QStringLiteral("lv lv")},
      {QStringLiteral("女"), QStringLiteral("nv")},
      {QStringLiteral("張三"), QStringLiteral("zhang san")},
      {QStringLiteral("Li 四"), QStringLiteral("li si")},
      // Read character by character: the surname reading "zeng" is not known.
      {QStringLiteral("曾"), QStringLiteral("ceng")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text.toStdString());
    // simplified() evens out the spaces, so the test fixes the syllables and their separation but
    // not the exact spacing.
    EXPECT_EQ(toPinyin(row.text).simplified(), row.pinyin);
  }
}

TEST(NameKeys, TeacherNameMatches) {
  struct Row {
    DirectoryPerson person;
    QString candidate;
    bool matches;
  };
  // A Chinese candidate is compared by its key alone, so 张三 does not match a person known only as
  // "Zhang San". A Latin candidate needs one shared token: "San Zhang" gives "sanzhang", which is
  // also a rotation of the pinyin of 张三. Tokens stand for whole names, so "Zhang" alone does not
  // match. The row of "-" and "?" has an empty key on both sides and still must not match.
  const std::vector<Row> rows = {
      {namedPerson(QStringLiteral("张三")), QStringLiteral("San Zhang"), true},
      {namedPerson(QStringLiteral("张三")), QStringLiteral("zhang san"), true},
      {namedPerson(QStringLiteral("张三")), QStringLiteral("张 三"), true},
      {namedPerson(QString(), QStringLiteral("Zhang San")), QStringLiteral("张三"), false},
      {namedPerson(QStringLiteral("张三"), QStringLiteral("Zhang San")), QStringLiteral("Dr. San Zhang"), true},
      {namedPerson(QStringLiteral("张三")), QStringLiteral("张三丰"), false},
      // A traditional name is read as its simplified form for the Latin side only.
      {namedPerson(QStringLiteral("張三")), QStringLiteral("San Zhang"), true},
      {namedPerson(QStringLiteral("張三")), QStringLiteral("张三"), false},
      {namedPerson(QStringLiteral("张三")), QStringLiteral("Zhang"), false},
      {namedPerson(QStringLiteral("-")), QStringLiteral("?"), false},
      {namedPerson(QString()), QString(), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE((row.person.name + "/" + row.person.name_en + " ~ " + row.candidate).toStdString());
    EXPECT_EQ(teacherNameMatches(row.person, row.candidate), row.matches);
  }
}

TEST(NameKeys, TeacherKeyOf) {
  // A review_key is returned as it stands, without the prefix or a hash.
  DirectoryPerson keyed = namedPerson(QStringLiteral("张三"));
  keyed.review_key = QStringLiteral("legacy-key");
  DirectoryPerson profile = namedPerson(QStringLiteral("张三"));
  profile.profile_url = QStringLiteral(" HTTPS://Web.School.test/Staff/Zhang ");
  profile.email = QStringLiteral("zhang@school.test");
  // Another name and no address, yet the same key as the profile above: the link comes before
  // both, and its outer blanks and letter case do not count.
  DirectoryPerson sameProfile = namedPerson(QStringLiteral("Zhang San"));
  sameProfile.profile_url = QStringLiteral("https://web.school.test/staff/ZHANG\t");
  DirectoryPerson email;
  email.email = QStringLiteral(" Li.Si@School.test");
  DirectoryPerson names = namedPerson(QStringLiteral("张三"), QStringLiteral("San Zhang"));
  names.unit_names = {QStringLiteral("计算机学院"), QStringLiteral(" Physics "), QStringLiteral("")};
  // The same units in another order, with other letter case, a repeat and no blank entry. The key
  // must stay the same, so the units are trimmed, lower-cased, freed of blanks and repeats and put
  // in a fixed order before hashing.
  DirectoryPerson reordered = names;
  reordered.unit_names = {QStringLiteral("physics"), QStringLiteral("计算机学院"), QStringLiteral("PHYSICS")};
  // The expected keys are `printf '%s' SOURCE | sha256sum` cut to 40 digits.
  struct Row {
    DirectoryPerson person;
    QString key;
  };
  // The digits are written out because reviews are filed under them: a change to the hashed text
  // would give the same teacher a new key.
  const std::vector<Row> rows = {
      {keyed, QStringLiteral("legacy-key")},
      {profile, QStringLiteral("tchr_27fb79ce18ec9e50c6dcc38352366fece7b7ff40")},
      {sameProfile, QStringLiteral("tchr_27fb79ce18ec9e50c6dcc38352366fece7b7ff40")},
      {email, QStringLiteral("tchr_b47d47d428330f2f054def698648e557ead5981c")},
      {names, QStringLiteral("tchr_e28f33a3ec96d4a76426e6f23d7a11ec16a5b442")},
      {reordered, QStringLiteral("tchr_e28f33a3ec96d4a76426e6f23d7a11ec16a5b442")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key.toStdString());
    EXPECT_EQ(teacherKeyOf(row.person), row.key);
  }
}

TEST(NameScores, OneEditApart) {
  struct Row {
    const char* a;
    const char* b;
    bool apart;
  };
  // The test means at most one edit, so equal texts pass. One replaced, added or missing character
  // passes in either direction; two swapped neighbours, as in "abcd" and "abdc", count as two
  // replacements and fail.
  const std::vector<Row> rows = {
      {"zhang", "zhang", true}, {"zhang", "zhong", true}, {"zhang", "zhan", true}, {"zhan", "zhang", true},
      {"zhang", "xhong", false}, {"zhang", "zha", false}, {"abcd", "abdc", false}, {"", "a", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.a) + " / " + row.b);
    EXPECT_EQ(isOneEditApart(QString::fromUtf8(row.a), QString::fromUtf8(row.b)), row.apart);
  }
}

TEST(NameScores, NameSearchIndex) {
  const QStringList zhangNames{QStringLiteral("张三"), QStringLiteral("San Zhang")};
  const QStringList zhangTexts{QStringLiteral("张三"), QStringLiteral("San Zhang"), QStringLiteral("zhang.san@school.test"),
                               QStringLiteral("计算机学院")};
  struct Row {
    QString query;
    int score;
  };
  // Each score is the best over all keys of the names and texts. A title in the query costs
  // nothing, and a blank query scores 0, so it leaves no one out. "zhang s" joins to "zhangs", a
  // prefix of "zhangsan", which gives 4.
  const std::vector<Row> rows = {
      {QStringLiteral("张三"), 0},
      {QStringLiteral("zhang san"), 0},     // a rotation of the stored order
      {QStringLiteral("San Zhang"), 0},
      {QStringLiteral("Prof. San Zhang"), 0},
      {QStringLiteral("PROFESSOR zhang"), 0},
      {QStringLiteral("zs"), 0},            // pinyin initials
      {QStringLiteral("zha"), 4},           // a prefix
      {QStringLiteral("计算机"), 4},
      {QStringLiteral("zhong"), 16},        // one edit at four letters and more
      {QStringLiteral("zhx"), 1000},        // no edit rule at three letters
      {QStringLiteral("ZHANG.SAN@school.test"), 0},
      {QStringLiteral("zhang@school.test"), 1000},
      {QStringLiteral("   "), 0},
      {QString(), 0},
      {QStringLiteral("zhang s"), 4},       // one word fails: the whole query's prefix score stands
      {QStringLiteral("li wang"), 1000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.query.toStdString());
    EXPECT_EQ(nameSearchIndex(row.query, zhangNames, zhangTexts), row.score);
  }
}

TEST(NameScores, TwoWordsBothMatchingScoreTheirWorstPlusTwelve) {
  // "li" matches a key exactly (0), "wang" only as a prefix of "wangfang" (4); no key holds both.
  const QStringList names{QStringLiteral("Li"), QStringLiteral("Wangfang")};
  // The worse of the two word distances counts: max(0, 4) + 12 = 16.
  EXPECT_EQ(nameSearchIndex(QStringLiteral("li wang"), names, {}), 16);
  // The whole query does better than the words: "sanzhang" is a key of the name.
  EXPECT_EQ(nameSearchIndex(QStringLiteral("san zhang"), {QStringLiteral("Zhang San")}, {}), 0);
}

TEST(NameScores, MemoGivesTheSameKeysWarmAndCold) {
  clearNameMatchMemosForTesting();
  const QStringList cold = nameMatchKeys(QStringLiteral("Zhang San 张三"), true);
  // Differs from the first text only in outer spaces and letter case, so it must yield the same
  // keys.
  const QStringList warm = nameMatchKeys(QStringLiteral("  zhang san 张三"), true);
  EXPECT_EQ(cold, warm);
  // Many other names pass through the memo, which is emptied when full. The keys must come out the
  // same whether the first entry is still held or is worked out again.
  for (int i = 0; i < 17000; ++i) nameMatchKeys(QStringLiteral("name %1").arg(i), true);
  EXPECT_EQ(nameMatchKeys(QStringLiteral("Zhang San 张三"), true), cold);
  // An address gives itself in lower case and the part before the "@", in this order.
  EXPECT_EQ(nameMatchKeys(QStringLiteral("Li@School.test"), false),
            (QStringList{QStringLiteral("li@school.test"), QStringLiteral("li")}));
  EXPECT_TRUE(nameMatchKeys(QStringLiteral("  "), true).isEmpty());
}

// Keys worked out on another thread (with its own clone of the transliterator) and adopted here are the
// keys this thread works out, and score the same.
TEST(NameScores, KeysWorkedOutOnAnotherThreadAreAdopted) {
  const QStringList names = {QStringLiteral("张晓东"), QStringLiteral("Xiaodong Zhang"), QStringLiteral("重庆 Li")};
  const QStringList texts = {QStringLiteral("科技楼 E11-100"), QStringLiteral("li@school.test"), QString(),
                             QStringLiteral("副教授")};
  NameMatchKeySet worked;
  // The join comes before the set is read, so the two threads never touch it at the same time.
  std::thread([&] { addNameMatchKeys(worked, names, texts); }).join();
  // Four texts went in, but the empty one gets no entry.
  EXPECT_EQ(worked.plain.size(), 3);
  EXPECT_EQ(worked.extended.size(), 3);
  // Without this, keys already held by this thread could stand in for those it should work out
  // here.
  clearNameMatchMemosForTesting();
  for (const QString& text : texts) {
    if (text.isEmpty()) continue;
    EXPECT_EQ(worked.plain.value(text), nameMatchKeys(text, false)) << text.toStdString();
  }
  for (const QString& name : names) EXPECT_EQ(worked.extended.value(name), nameMatchKeys(name, true));
  const QStringList queries = {QStringLiteral("zxd"), QStringLiteral("chongqing"), QStringLiteral("e11"),
                               QStringLiteral("张"), QStringLiteral("xiaodong zhang")};
  QList<int> scores;
  for (const QString& query : queries) scores.append(nameSearchIndex(query, names, texts));
  // The scores above filled the memos; they are emptied again so that the second round starts from
  // the adopted keys.
  clearNameMatchMemosForTesting();
  adoptNameMatchKeys(worked);
  for (qsizetype i = 0; i < queries.size(); ++i) EXPECT_EQ(nameSearchIndex(queries[i], names, texts), scores[i]);
  // Two queries must really match, else the comparison could pass with 1000 on both sides.
  EXPECT_LT(scores[0], 1000);
  EXPECT_LT(scores[1], 1000);
}

TEST(NameScores, ResolveOfficialTeacher) {
  // Spelled 张叁, not 张三, so its match type alone can make it the answer.
  DirectoryPerson exact = namedPerson(QStringLiteral("张叁"));
  exact.match_type = OfficialTeacherMatchType::exact;
  DirectoryPerson zhang = namedPerson(QStringLiteral("张三"));
  DirectoryPerson zhangTwin = namedPerson(QStringLiteral("张三"), QStringLiteral("San Zhang"));
  // Does not name 张三, but "zhangsan" is a prefix of its key "zhangsanwang", so it scores below
  // 1000 and can win only as a lone item.
  DirectoryPerson other = namedPerson(QStringLiteral("王五"), QStringLiteral("Zhangsan Wang"));
  struct Row {
    const char* label;
    DirectoryTeacherPage page;
    std::optional<DirectoryPerson> result;
  };
  // The first number of a page is how many entries the search matched. A lone item is accepted
  // when that is 1 but not when it is 3, and two fitting names give none rather than the first.
  const std::vector<Row> rows = {
      {"an exact item despite its spelling", {{exact, other}, 2, 0, {}}, exact},
      {"one fitting name", {{other, zhang}, 2, 0, {}}, zhang},
      {"two fitting names", {{zhang, zhangTwin}, 2, 0, {}}, std::nullopt},
      {"a lone item that scores", {{other}, 1, 0, {}}, other},
      {"a lone item among many matches", {{other}, 3, 0, {}}, std::nullopt},
      {"nothing", {{}, 0, 0, {}}, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(resolveOfficialTeacher(row.page, QStringLiteral("张三")), row.result);
  }
}

}  // namespace
}  // namespace zota
