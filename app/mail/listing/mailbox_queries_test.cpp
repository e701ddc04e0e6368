// The one row order (a total order, so sorting can never cycle) and the grouping of keys by folder.
#include "app/mail/listing/mailbox_queries.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zota {
namespace {

// Only the distance between two instants matters here; the minutes are not meant as real dates.
std::optional<Instant> at(int minute) { return Instant(std::chrono::minutes(minute)); }

// Just the two values the comparison reads; an empty date is an undated message.
struct Row {
  std::optional<Instant> date;
  qint64 uid;
};

// The mirrored pairs check both directions, since a comparison that is right one way may still
// answer true for the other. A row must also never come before itself, or std::sort has no defined
// result.
TEST(RowOrder, DatedNewestFirstThenUndatedTiesByHighestUid) {
  struct Case {
    const char* name;
    Row a, b;
    bool aFirst;
  };
  const QList<Case> cases = {
      {"newer date first", {at(5), 1}, {at(3), 9}, true},
      {"older date later", {at(3), 9}, {at(5), 1}, false},
      {"same date by uid", {at(5), 4}, {at(5), 2}, true},
      {"dated before undated, even with a lower uid", {at(1), 1}, {std::nullopt, 9}, true},
      {"undated after dated", {std::nullopt, 9}, {at(1), 1}, false},
      {"two undated by uid", {std::nullopt, 3}, {std::nullopt, 7}, false},
      {"never before itself", {at(2), 2}, {at(2), 2}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(newestRowFirst(c.a.date, c.a.uid, c.b.date, c.b.uid), c.aFirst);
  }
}

TEST(RowOrder, ThreeRowsThatCycledUnderTheMixedRuleSortTheSameFromEveryStart) {
  // "By date when both have one, else by UID" made 3 > 2 (uids), 2 > 1 (dates: 2 is newer), 1 > 3 (uids).
  const QList<Row> rows = {{at(10), 1}, {at(20), 2}, {std::nullopt, 3}};
  QList<QList<qint64>> orders;
  // Must begin in ascending order: next_permutation returns false after the last arrangement, so
  // any other start would skip some of the six. The do loop makes sure the first arrangement is
  // sorted too.
  QList<int> index = {0, 1, 2};
  do {
    QList<Row> permuted;
    for (int i : index) permuted << rows[i];
    std::sort(permuted.begin(), permuted.end(),
              [](const Row& a, const Row& b) { return newestRowFirst(a.date, a.uid, b.date, b.uid); });
    QList<qint64> uids;
    for (const Row& row : permuted) uids << row.uid;
    orders << uids;
  } while (std::next_permutation(index.begin(), index.end()));
  // 2 has minute 20, 1 has minute 10, and 3 comes last for want of a date although its UID is the
  // highest.
  for (const QList<qint64>& order : orders) EXPECT_EQ(order, QList<qint64>({2, 1, 3}));
}

// Groups appear in the order of their first key, and keys keep their order inside a group: sent:7
// holds 5 before 2. The same folder under validity 8 is a group of its own.
TEST(GroupMessageKeys, ByFolderAndValidityInFirstKeyOrder) {
  const QList<MailMessageKey> keys = {{MailFolder::sent, 5, 7}, {MailFolder::inbox, 1, 7}, {MailFolder::sent, 2, 7},
                                      {MailFolder::inbox, 3, 8}, {MailFolder::inbox, 4, 7}};
  const auto groups = groupMessageKeysByFolder(keys);
  // Has to stop the test on failure, because the lines below index three groups.
  ASSERT_EQ(groups.size(), 3);
  EXPECT_EQ(groups[0].first, QStringLiteral("sent:7"));
  EXPECT_EQ(groups[0].second, QList<MailMessageKey>({keys[0], keys[2]}));
  EXPECT_EQ(groups[1].first, QStringLiteral("inbox:7"));
  EXPECT_EQ(groups[1].second, QList<MailMessageKey>({keys[1], keys[4]}));
  EXPECT_EQ(groups[2].first, QStringLiteral("inbox:8"));
}

TEST(AnswerNumbers, TheVerbsPositiveNumbersOnly) {
  struct Case {
    const char* name;
    // Given without the leading "* " of the wire.
    ImapUntagged lines;
    QByteArray verb;
    QList<quint32> numbers;
  };
  // In the mixed case 4294967296 is one above the largest quint32 and drops out, while 4294967295
  // just fits; "+8" counts as 8, but "12a" is no number.
  const QList<Case> cases = {
      {"in order", {"SORT 3 1 2"}, "SORT", {3, 1, 2}},
      {"verb in any case, any spacing", {"sort\t 3  1\r\n"}, "SORT", {3, 1}},
      {"another verb's line", {"SEARCH 5", "SORT 7"}, "SORT", {7}},
      {"two lines of the verb", {"SEARCH 1 2", "SEARCH 3"}, "SEARCH", {1, 2, 3}},
      {"no numbers", {"SEARCH"}, "SEARCH", {}},
      {"a modifier passed over", {"SEARCH 4 9 (MODSEQ 12)"}, "SEARCH", {4, 9}},
      {"zero, too large and mixed words", {"SEARCH 0 4294967296 4294967295 12a +8"}, "SEARCH", {4294967295u, 8}},
      {"the verb only as a whole word", {"SEARCHES 1"}, "SEARCH", {}},
      {"empty line", {""}, "SEARCH", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(numbersOfAnswer(c.lines, c.verb), c.numbers) << c.name;
}

}  // namespace
}  // namespace zota
