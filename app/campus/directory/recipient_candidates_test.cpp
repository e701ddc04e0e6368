/*
 * Checks the recipient suggestions from outside: small hand-made lists of entries go in with a
 * typed query, and what comes back is compared in order, because the order is part of the result.
 * unitEntry() and personEntry() build the input, and addressesOf() reduces the output to
 * addresses, so a failure prints short lists. Two of the tests put the same queries through
 * parseRecipientCandidates() and RecipientCandidateIndex, which must agree. The last test covers
 * the step before the search, turning a directory person into an entry.
 */
#include "app/campus/directory/recipient_candidates.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

// The empty last member is personNames: a unit is found by its name or address, not as a person.
PublicDirectoryEntry unitEntry(const QString& email, const QString& name) {
  return PublicDirectoryEntry{email, name, QString(), PublicDirectoryEntryKind::organization, {name, email}, {}};
}

// With no nameEn, both lists still hold an empty string in its place, so the search also has to
// cope with blank terms and blank names.
PublicDirectoryEntry personEntry(const QString& email, const QString& name, const QString& nameEn = {}) {
  return PublicDirectoryEntry{email, name, QString(), PublicDirectoryEntryKind::person, {name, nameEn, email},
                              {name, nameEn}};
}

QStringList addressesOf(const QList<PublicDirectoryEntry>& entries) {
  QStringList addresses;
  for (const PublicDirectoryEntry& entry : entries) addresses.append(entry.email);
  return addresses;
}

TEST(RecipientCandidates, RanksAndNarrows) {
  // The last three entries have malformed addresses but carry the name 张三. The 张三 row would
  // therefore return five addresses instead of two if the address check were lost.
  const QList<PublicDirectoryEntry> entries = {
      unitEntry(QStringLiteral("cs@school.test"), QStringLiteral("计算机学院")),
      personEntry(QStringLiteral("zhang.san@school.test"), QStringLiteral("张三"), QStringLiteral("San Zhang")),
      personEntry(QStringLiteral("zhangsan2@school.test"), QStringLiteral("张三"), QStringLiteral("San Zhang")),
      personEntry(QStringLiteral("zhang.wei@school.test"), QStringLiteral("张伟"), QStringLiteral("Wei Zhang")),
      personEntry(QStringLiteral("li.si@school.test"), QStringLiteral("李四"), QStringLiteral("Si Li")),
      personEntry(QStringLiteral("bad@x"), QStringLiteral("张三")),
      personEntry(QStringLiteral("@school.test"), QStringLiteral("张三")),
      personEntry(QStringLiteral("a@b@school.test"), QStringLiteral("张三")),
  };
  struct Row {
    QString query;
    QStringList addresses;
  };
  // Rows are compared as ordered lists, so a change in rank fails as surely as a missing entry. In
  // the "zhang" row 三 (U+4E09) comes before 伟 (U+4F1F), which puts both 张三 entries first. No entry
  // contains the letters "zs" side by side, so that row depends on matching by initials.
  const std::vector<Row> rows = {
      {QStringLiteral("   "), {}},
      // "@": only the whole address, in any letter case.
      {QStringLiteral(" Zhang.San@School.test "), {QStringLiteral("zhang.san@school.test")}},
      {QStringLiteral("zhang@school.test"), {}},
      // ".": only through a local part.
      {QStringLiteral("zhang."), {QStringLiteral("zhang.san@school.test"), QStringLiteral("zhang.wei@school.test")}},
      {QStringLiteral("张.三"), {}},
      // The same person's name narrows to that person; invalid addresses never show.
      {QStringLiteral("张三"), {QStringLiteral("zhang.san@school.test"), QStringLiteral("zhangsan2@school.test")}},
      {QStringLiteral("San Zhang"), {QStringLiteral("zhang.san@school.test"), QStringLiteral("zhangsan2@school.test")}},
      // Local-part prefixes share a rank and sort by name (张三 before 张伟).
      {QStringLiteral("zhang"),
       {QStringLiteral("zhang.san@school.test"), QStringLiteral("zhangsan2@school.test"),
        QStringLiteral("zhang.wei@school.test")}},
      {QStringLiteral("计算机"), {QStringLiteral("cs@school.test")}},
      {QStringLiteral("zs"), {QStringLiteral("zhang.san@school.test"), QStringLiteral("zhangsan2@school.test")}},
      // Two words: each must meet the person.
      {QStringLiteral("Wei Zhang"), {QStringLiteral("zhang.wei@school.test")}},
  };
  // The index the contacts search keeps answers as the plain search does.
  const RecipientCandidateIndex index(entries);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.query.toStdString());
    EXPECT_EQ(addressesOf(parseRecipientCandidates(row.query, entries)), row.addresses);
    EXPECT_EQ(addressesOf(index.search(row.query)), row.addresses);
  }
  EXPECT_EQ(index.entries(), entries);
  // A default-constructed index holds a null prepared_ and must still answer, with an empty list.
  EXPECT_TRUE(RecipientCandidateIndex().search(QStringLiteral("zhang")).isEmpty());
}

TEST(RecipientCandidates, PersonReplacesUnitOfTheSameAddressAndEighteenAreKept) {
  // The two addresses differ in letter case alone, so they must be compared without regard to case
  // to count as one.
  const QList<PublicDirectoryEntry> shared = {
      unitEntry(QStringLiteral("Office@School.test"), QStringLiteral("教务处")),
      personEntry(QStringLiteral("office@school.test"), QStringLiteral("教务处王老师")),
  };
  const QList<PublicDirectoryEntry> one = parseRecipientCandidates(QStringLiteral("office"), shared);
  // An assertion that stops the test, because the next line indexes the list.
  ASSERT_EQ(one.size(), 1);
  EXPECT_EQ(one[0].kind, PublicDirectoryEntryKind::person);

  QList<PublicDirectoryEntry> many;
  // Added from 25 down to 1, so keeping the input order would fail. Padding to two digits makes
  // name order equal number order: 02 comes before 10.
  for (int i = 25; i > 0; --i)
    many.append(personEntry(QStringLiteral("teacher%1@school.test").arg(i, 2, 10, QLatin1Char('0')),
                            QStringLiteral("老师%1").arg(i, 2, 10, QLatin1Char('0'))));
  many.append(unitEntry(QStringLiteral("teacher@school.test"), QStringLiteral("教师发展中心")));
  const QList<PublicDirectoryEntry> kept = parseRecipientCandidates(QStringLiteral("teacher"), many);
  // Compares whole entries, not just addresses, so name, detail, kind and terms must agree as
  // well.
  EXPECT_EQ(RecipientCandidateIndex(many).search(QStringLiteral("teacher")), kept);
  EXPECT_EQ(RecipientCandidateIndex(shared).search(QStringLiteral("office")), one);
  ASSERT_EQ(kept.size(), kMaxRecipientCandidates);
  EXPECT_EQ(kept[0].email, "teacher@school.test");  // the local part equals the query
  // Equal ranks sort by name in code-unit order.
  EXPECT_EQ(kept[1].email, "teacher01@school.test");
  // 25 persons and one unit make 26 matches. The unit takes the first place and teachers 01 to 17
  // the rest; 18 to 25 are cut.
  EXPECT_EQ(kept[17].email, "teacher17@school.test");
}

TEST(RecipientCandidates, EqualRanksPutPersonsBeforeUnits) {
  // Both local parts equal the query, so the ranks tie. The unit comes first in the input, by name
  // (A before Z) and by address, which leaves the kind as the one thing that can put the person
  // ahead.
  const QList<PublicDirectoryEntry> entries = {
      unitEntry(QStringLiteral("wang@school.test"), QStringLiteral("A 王处")),
      personEntry(QStringLiteral("wang@school.test.cn"), QStringLiteral("Z 王老师")),
  };
  EXPECT_EQ(addressesOf(parseRecipientCandidates(QStringLiteral("wang"), entries)),
            (QStringList{QStringLiteral("wang@school.test.cn"), QStringLiteral("wang@school.test")}));
}

TEST(RecipientCandidates, PersonEntry) {
  // The Chinese name stays unset, so the shown name must fall back to name_en, while personNames
  // keeps the blank in first place. The contact address is there to show that the person's own
  // address wins.
  DirectoryPerson person;
  person.name_en = QStringLiteral("Li Si");
  person.email = QStringLiteral("li.si@school.test");
  person.contact_emails = {QStringLiteral("office@school.test")};
  person.unit_names = {QStringLiteral("物理学院"), QStringLiteral("高等研究院")};
  person.title = QStringLiteral("教授");
  person.office = QStringLiteral("理科楼 301");
  const PublicDirectoryEntry main = directoryPersonToEntry(person, QStringLiteral("fallback"));
  EXPECT_EQ(main.email, "li.si@school.test");
  EXPECT_EQ(main.name, "Li Si");
  EXPECT_EQ(main.detail, QStringLiteral("物理学院 · 高等研究院 · 教授 · 理科楼 301"));
  EXPECT_EQ(main.personNames, (QStringList{QString(), QStringLiteral("Li Si")}));
  // This person has no address, unit, title or office, so the address argument and the fallback
  // detail are used. The blank English name is left out of searchTerms, unlike in personNames.
  const PublicDirectoryEntry second =
      directoryPersonToEntry(DirectoryPerson{.name = QStringLiteral("李四")}, QStringLiteral("物理学院"),
                             QStringLiteral("office@school.test"), {QStringLiteral("Physics")});
  EXPECT_EQ(second.email, "office@school.test");
  EXPECT_EQ(second.detail, QStringLiteral("物理学院"));
  EXPECT_EQ(second.searchTerms, (QStringList{QStringLiteral("李四"), QStringLiteral("Physics")}));
}

}  // namespace
}  // namespace zota
