/*
 * Checks the view rules with fixed inputs, mostly as tables whose rows sit on either side of a
 * decision. Person records come from rulesPerson, and the sync and source tests use fixed
 * instants, so the results do not depend on the clock. Campus times in the expectations are eight
 * hours ahead of UTC, which is why some fall on the next day. Where rows carry a description or an
 * input value, a failing check prints it to identify the row.
 */
#include "app/campus/directory/screens/directory_view_rules.h"

#include "app/base/iso_time.h"

#include <gtest/gtest.h>

#include <QJsonObject>

namespace zota {
namespace {

// Leaves the e-mail and profile empty unless given, which matters for the same-person rules: an
// empty key never matches, and names alone count only when both keys are empty on both sides.
DirectoryPerson rulesPerson(QString name, QString nameEn, QString email = {}, QString profile = {}) {
  DirectoryPerson person;
  person.name = std::move(name);
  person.name_en = std::move(nameEn);
  person.email = std::move(email);
  person.profile_url = std::move(profile);
  return person;
}

TEST(DirectoryViewRules, DisplayNamesAndSubtitle) {
  EXPECT_EQ(directoryDisplayName(rulesPerson({}, QStringLiteral("Ada Lovelace"))), QStringLiteral("Ada Lovelace"));
  // The English name is already the display name here, so showing it again as the second name
  // would repeat it.
  EXPECT_EQ(directorySecondName(rulesPerson({}, QStringLiteral("Ada Lovelace"))), QString());
  EXPECT_EQ(directorySecondName(rulesPerson(QStringLiteral("王芳"), QStringLiteral("Wang Fang"))), QStringLiteral("Wang Fang"));
  EXPECT_EQ(directorySecondName(rulesPerson(QStringLiteral("Li"), QStringLiteral("Li"))), QString());
  DirectoryPerson titled = rulesPerson(QStringLiteral("王芳"), {});
  titled.title = QStringLiteral("教授");
  // With the position empty, the title stands alone and no separator appears.
  EXPECT_EQ(directoryPersonSubtitle(titled), QStringLiteral("教授"));
  titled.position = QStringLiteral("院长");
  EXPECT_EQ(directoryPersonSubtitle(titled), QStringLiteral("院长 · 教授"));
  titled.email = QStringLiteral("wf@campus.test");
  // The first contact address repeats the main e-mail, so two addresses remain out of three.
  titled.contact_emails = {QStringLiteral("wf@campus.test"), QStringLiteral("office@campus.test")};
  EXPECT_EQ(directoryPersonAddresses(titled), (QStringList{QStringLiteral("wf@campus.test"), QStringLiteral("office@campus.test")}));
}

TEST(DirectoryViewRules, SamePersonTable) {
  struct Row {
    const char* what;
    DirectoryPerson loaded;
    DirectoryPerson other;
    bool same;
  };
  const QString mail = QStringLiteral("a@campus.test");
  const QString page = QStringLiteral("https://www.campus.test/p/1");
  // The rows follow the order of the tests in isSameDirectoryPerson: shared e-mail, shared
  // profile, then names alone. The two rows where only the other record has an e-mail or a profile
  // expect false, because a key on one side is enough to rule out a match by name.
  const std::vector<Row> rows = {
      {"same e-mail, same name", rulesPerson("王芳", {}, mail), rulesPerson("王芳", {}, mail), true},
      {"same e-mail, English name overlaps", rulesPerson("王芳", "Wang Fang", mail), rulesPerson({}, "Wang Fang", mail), true},
      {"same e-mail, other name", rulesPerson("王芳", {}, mail), rulesPerson("李雷", {}, mail), false},
      {"same profile, same name", rulesPerson("王芳", {}, {}, page), rulesPerson("王芳", {}, {}, page), true},
      {"e-mail differs", rulesPerson("王芳", {}, mail), rulesPerson("王芳", {}, QStringLiteral("b@campus.test")), false},
      {"no e-mails, no profiles, same name", rulesPerson("王芳", {}), rulesPerson("王芳", {}), true},
      {"loaded without e-mail, other has one", rulesPerson("王芳", {}), rulesPerson("王芳", {}, mail), false},
      {"no e-mails, other has a profile", rulesPerson("王芳", {}), rulesPerson("王芳", {}, {}, page), false},
      {"empty names never overlap", rulesPerson({}, {}, mail), rulesPerson({}, {}, mail), false},
  };
  for (const Row& row : rows) EXPECT_EQ(isSameDirectoryPerson(row.loaded, row.other), row.same) << row.what;
}

TEST(DirectoryViewRules, MergeReplacesSamePeopleAndAppendsTheOtherStaff) {
  const DirectoryPerson listedWang = rulesPerson("王芳", {}, QStringLiteral("wf@campus.test"));
  DirectoryPerson loadedWang = listedWang;
  // The title makes the loaded record differ from the listed one, so the comparison of merged[0]
  // proves that the unit's version was kept.
  loadedWang.title = QStringLiteral("教授");
  const DirectoryPerson loadedLi = rulesPerson("李雷", {}, QStringLiteral("ll@campus.test"));
  const DirectoryPerson staffOnly = rulesPerson("赵敏", {}, QStringLiteral("zm@campus.test"));
  const DirectoryPerson renamed = rulesPerson("王小芳", {}, QStringLiteral("wf@campus.test"));
  // The two items fill an empty list. Of the staff, listedWang matches the first item by e-mail
  // and name and is dropped, while staffOnly and renamed are appended in their order, which makes
  // four.
  const QList<DirectoryPerson> merged =
      mergeDirectoryTeachers({}, {loadedWang, loadedLi}, {listedWang, staffOnly, renamed});
  ASSERT_EQ(merged.size(), 4);
  EXPECT_EQ(merged[0], loadedWang);
  EXPECT_EQ(merged[1], loadedLi);
  EXPECT_EQ(merged[2], staffOnly);
  // The same e-mail under another name is another entry.
  EXPECT_EQ(merged[3], renamed);
}

TEST(DirectoryViewRules, SyncLineTable) {
  // Noon UTC is 20:00 campus time, so five minutes earlier reads 19:55.
  const Instant now = parseIsoInstant(u"2026-03-10T12:00:00Z");
  struct Row {
    const char* what;
    QString status;
    std::optional<Instant> lastSuccess;
    QString word;
    QString time;
  };
  // The 37 and 36 hour rows bracket the limit: 36 hours back is midnight UTC on the 9th, 08:00 on
  // campus, and still recent. The first row shows that a "stale" status wins over a fresh success,
  // and that the time is given all the same.
  const std::vector<Row> rows = {
      {"stale five minutes ago", "stale", now - std::chrono::minutes(5), "沿用上次资料", "2026-03-10 19:55"},
      {"never verified", "ok", std::nullopt, "尚未核验", ""},
      {"37 hours ago", "ok", now - std::chrono::hours(37), "沿用上次资料", "2026-03-09 07:00"},
      {"36 hours ago", "ok", now - std::chrono::hours(36), "最近核验", "2026-03-09 08:00"},
      {"16:05 UTC is 00:05 next day", "ok", parseIsoInstant(u"2026-03-09T16:05:00Z"), "最近核验", "2026-03-10 00:05"},
  };
  for (const Row& row : rows) {
    const DirectorySyncLine line = directorySyncLine({QStringLiteral("v1"), row.lastSuccess, row.status}, now);
    EXPECT_EQ(line.statusWord, row.word) << row.what;
    EXPECT_EQ(line.campusTime, row.time) << row.what;
  }
}

TEST(DirectoryViewRules, SourceLinesAndVerificationDate) {
  const auto source = [](const char* url, const char* status, const char* key = nullptr, const char* time = nullptr) {
    QJsonObject object;
    if (url) object.insert(QStringLiteral("url"), QString::fromUtf8(url));
    object.insert(QStringLiteral("status"), QString::fromUtf8(status));
    if (key) object.insert(QString::fromUtf8(key), QString::fromUtf8(time));
    return object;
  };
  // The first source has an unreadable time, so the date search passes on to the second. That one
  // supplies the date but no line, as its status is "ok". The third has no url and keeps its line
  // with an empty host, so four sources give three lines.
  const QList<QJsonObject> sources = {
      source("https://a.campus.test/x", "restricted", "verified_at", "not a time"),
      source("https://www.campus.test/", "ok", "last_success_at", "2026-05-01T20:30:00Z"),
      source(nullptr, "restricted"),
      source("https://b.campus.test/", "historical_reference", "verified_at", "2026-01-01T00:00:00Z"),
  };
  const QList<DirectorySourceLine> lines = directorySourceLines(sources);
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0].host, QStringLiteral("a.campus.test"));
  EXPECT_EQ(lines[0].label, QStringLiteral("访问受限"));
  EXPECT_EQ(lines[1].host, QString());
  EXPECT_EQ(lines[2].label, QStringLiteral("历史资料"));
  // 20:30 UTC on the first is the second in campus time.
  EXPECT_EQ(directorySourceVerifiedDate(sources), QStringLiteral("2026-05-02"));
  // Neither time key is present, so there is no date to report.
  EXPECT_EQ(directorySourceVerifiedDate({source("https://x.test", "ok")}), std::nullopt);
}

TEST(DirectoryViewRules, GridColumnsAtTheBreakpoints) {
  struct Row {
    int width;
    int three;
    int two;
    int columns;
  };
  // Two pairs of breakpoints, each tested one pixel below and exactly at the limit: a width equal
  // to the breakpoint already gets the larger number of columns.
  const std::vector<Row> rows = {{599, 980, 600, 1}, {600, 980, 600, 2}, {979, 980, 600, 2}, {980, 980, 600, 3},
                                 {619, 1000, 620, 1}, {620, 1000, 620, 2}, {999, 1000, 620, 2}, {1000, 1000, 620, 3}};
  for (const Row& row : rows) EXPECT_EQ(directoryGridColumns(row.width, row.three, row.two), row.columns) << row.width;
  // Two gaps of 12 leave 976 px; a third of that is 325 with one pixel unused.
  EXPECT_EQ(directoryGridCellWidth(1000, 3, 12), 325);
}

TEST(DirectoryViewRules, LinksAndPhones) {
  // Spaces, brackets and the hyphen go, while the plus sign and all digits stay, including the
  // zero in brackets.
  EXPECT_EQ(directoryPhoneUrl(QStringLiteral("+86 (0571) 8888-1234")).toString(), QStringLiteral("tel:+86057188881234"));
  struct Row {
    const char* url;
    DirectoryLinkOpening opening;
  };
  // The upper-case host must match regardless of case, and the third row ends in the school's
  // domain without a dot before it, so it counts as external. The http row has a school host and
  // is still refused, because the scheme is tested first.
  const std::vector<Row> rows = {
      {"https://www.campus.test/about", DirectoryLinkOpening::officialPage},
      {"https://CAMPUS.test/", DirectoryLinkOpening::officialPage},
      {"https://notcampus.test/", DirectoryLinkOpening::external},
      {"http://www.campus.test/", DirectoryLinkOpening::none},
      {"mailto:a@campus.test", DirectoryLinkOpening::none},
      {"not a url", DirectoryLinkOpening::none},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(directoryLinkOpening(QString::fromUtf8(row.url), QStringLiteral("campus.test")), row.opening) << row.url;
  }
  // A relative reference has no host, so the fallback word is used.
  EXPECT_EQ(directoryLinkHostName(QStringLiteral("/relative")), QStringLiteral("官网"));
  EXPECT_EQ(directoryLinkHostName(QStringLiteral("https://www.campus.test/x")), QStringLiteral("www.campus.test"));
  EXPECT_EQ(directoryLinkHostName(QStringLiteral("https://127.0.42.11/units/x")), QStringLiteral("官网"));
  // QUrl gives the host without its square brackets, so QHostAddress recognises the IPv6 form as
  // it does the IPv4 one above.
  EXPECT_EQ(directoryLinkHostName(QStringLiteral("https://[::1]/units/x")), QStringLiteral("官网"));
}

}  // namespace
}  // namespace zota
