/*
 * Checks the builders that turn what a screen shows into an AssistantPageContext or into mail
 * items for a snapshot. Tables of rows pair inputs with the exact value wanted, so a failure
 * points to one rule, such as a length limit or a fallback. The mail tests pass their own structs
 * to the builders, which therefore depend on the member names used here and not on the mail
 * engine's types. Times are fixed constants handed in as page time or as now, so no result depends
 * on the clock.
 */
#include "app/ui/app_state/screen_context_descriptors.h"

#include "app/base/iso_time.h"
#include "testing/coroutine_runner.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zota {
namespace {

// Records of the mail engine's shape, so the templates are tested as the mail screens use them.
enum class DescriptorTestFolder { inbox, drafts };
// The names stand in enumerator order: the expected items spell DescriptorTestFolder::drafts as
// "drafts", the second entry.
constexpr auto zotaEnumInfo(DescriptorTestFolder) { return EnumInfo<2>{"MailFolder", {"inbox", "drafts"}}; }

// The rows fill this struct by position. Subject, sender and preview share a type, so swapping
// them here would still compile and quietly shift the values in the rows.
struct DescriptorTestSummary {
  qint64 uid = 0;
  QString subject;
  QString sender;
  QString preview;
  std::optional<Instant> date;
  DescriptorTestFolder folder = DescriptorTestFolder::inbox;
  std::optional<qint64> uidValidity;
};

struct DescriptorTestAttachment {
  QString name;
  qint64 size = 0;
  QString mimeType;
  std::optional<QString> partId;
};

// Also filled by position, but in another order than the summary: uidValidity comes before folder
// here.
struct DescriptorTestDetail {
  qint64 uid = 0;
  QString subject;
  QString sender;
  std::optional<Instant> date;
  QString body;
  QList<DescriptorTestAttachment> attachments;
  std::optional<qint64> uidValidity;
  DescriptorTestFolder folder = DescriptorTestFolder::inbox;
};

Instant descriptorTime(const char16_t* text) { return parseIsoInstant(QString::fromUtf16(text)); }
// The three times all differ (kMailTime is before kPageTime, which is before kNow), so a result
// shows which of them it was taken from.
const Instant kNow = descriptorTime(u"2026-03-02T09:00:00Z");
const Instant kPageTime = descriptorTime(u"2026-03-02T08:30:00Z");
const Instant kMailTime = descriptorTime(u"2026-03-01T10:00:00Z");

// The last, empty value leaves sourcePage unset; a test that needs one assigns it afterwards.
AssistantPageContext page(QString type, QString title, QString selected = {}, QString summary = {}) {
  return AssistantPageContext{std::move(type), std::move(title), std::move(selected), std::move(summary), {}};
}

TEST(ScreenContextDescriptorsTest, PagesOfEveryRegisteringScreen) {
  // A line break in a title becomes a space, and long texts are cut: 10000 characters of title to
  // 240, 5000 of summary to 1200. The life hub selects its second argument and falls back to the
  // first: "canteen" with "canteen-2" gives "canteen-2", without it "canteen". A missing catalog
  // version is written as 0. A unit whose name is nullopt gets the general title and an empty
  // selected id, so "u-404" is not passed on. A relative course link is resolved against the base
  // address, while an absolute one comes through as it is.
  const std::pair<AssistantPageContext, AssistantPageContext> rows[] = {
      {mailDetailScreenContext(42, QStringLiteral("作业\n延期"), QStringLiteral("王老师 <Wang@zota.edu.cn>")),
       page("mail_detail", QStringLiteral("作业 延期"), "42", QStringLiteral("王老师 <Wang@zota.edu.cn>"))},
      {mailDetailScreenContext(1, QString(10000, u'主'), QString(5000, u'x')),
       page("mail_detail", QString(240, u'主'), "1", QString(1200, u'x'))},
      {campusDirectoryScreenContext("org-7", QStringLiteral("教务处")),
       page("directory", QStringLiteral("政教信息"), "org-7", QStringLiteral("教务处"))},
      {campusDirectoryScreenContext({}, {}), page("directory", QStringLiteral("政教信息"))},
      {campusOrganizationScreenContext("org-7", QStringLiteral("教务处")), page("directory", QStringLiteral("教务处"), "org-7")},
      {officialTeacherScreenContext(QStringLiteral("李华"), "Hua Li", "t:li-hua", QStringLiteral("教师")),
       page("directory_person", QStringLiteral("李华"), "t:li-hua", QStringLiteral("李华 Hua Li 教师"))},
      {officialTeacherScreenContext({}, "Hua Li", "t:hua-li", QStringLiteral("职员")),
       page("directory_person", "Hua Li", "t:hua-li", QStringLiteral("Hua Li 职员"))},
      {campusLifeHubScreenContext("canteen", "canteen-2", 12),
       page("qx_life", QStringLiteral("QX生活"), "canteen-2", "catalog_version=12")},
      {campusLifeHubScreenContext("canteen", {}, 12), page("qx_life", QStringLiteral("QX生活"), "canteen", "catalog_version=12")},
      {campusLifeHubScreenContext({}, {}, std::nullopt), page("qx_life", QStringLiteral("QX生活"), {}, "catalog_version=0")},
      {campusLifeUnitScreenContext("u-3", QStringLiteral("一食堂"), 5),
       page("qx_life_detail", QStringLiteral("一食堂"), "u-3", "catalog_version=5")},
      {campusLifeUnitScreenContext("u-404", std::nullopt, 5),
       page("qx_life_detail", QStringLiteral("QX生活"), {}, "catalog_version=5")},
      {courseScreenContext(101, QStringLiteral("计算机科学导论"), QStringLiteral("本科")),
       page("course", QStringLiteral("计算机科学导论"), "101", QStringLiteral("本科"))},
      {coursePlatformWebScreenContext(QStringLiteral("课程主页"), QUrl("/course/view.php?id=5"),
                                      QUrl("https://lernio.zota.edu.cn/")),
       page("course", QStringLiteral("课程主页"), "https://lernio.zota.edu.cn/course/view.php?id=5", QStringLiteral("课程主页"))},
      {coursePlatformWebScreenContext("Forum", QUrl("https://lernio.zota.edu.cn/mod/forum/view.php?id=9"),
                                      QUrl("https://lernio.zota.edu.cn/")),
       page("course", "Forum", "https://lernio.zota.edu.cn/mod/forum/view.php?id=9", "Forum")},
      {assignmentScreenContext(77, QStringLiteral("实验报告"), QStringLiteral("物理")),
       page("assignment", QStringLiteral("实验报告"), "77", QStringLiteral("物理"))},
      {fixedScheduleScreenContext(3), page("schedule", QStringLiteral("固定日程"), {}, QStringLiteral("共 3 条日程"))},
      {fixedScheduleScreenContext(0), page("schedule", QStringLiteral("固定日程"), {}, QStringLiteral("共 0 条日程"))},
  };
  for (const auto& [actual, expected] : rows) {
    // The title is shortened because one row expects 240 characters, which would swamp the failure
    // message.
    SCOPED_TRACE(expected.pageType.toStdString() + " " + expected.title.left(20).toStdString());
    EXPECT_EQ(actual, expected);
  }
}

TEST(ScreenContextDescriptorsTest, CampusNavigationHasThreeModes) {
  const CampusNavigationLandmarkContext library{"lib", "A1", QStringLiteral("图书馆"), QStringLiteral("开放至 22:00")};
  const CampusNavigationLandmarkContext lawn{"lawn", {}, QStringLiteral("中心草坪"), {}};
  // Several inputs are set at once to pin the precedence: destinationMode beats ownPlaceSelected,
  // which beats selectedLandmark. In the first two rows the library is selected, yet its id and
  // summary stay out of the page. In landmark mode "A1" is put before the name with a dot between
  // them; the lawn has an empty second field and shows its name alone.
  const std::pair<CampusNavigationContextInputs, AssistantPageContext> rows[] = {
      {{.destinationMode = true, .ownPlaceSelected = true, .selectedLandmark = library},
       page("campus_navigation", QStringLiteral("校园导航"))},
      {{.ownPlaceSelected = true, .selectedLandmark = library}, page("campus_navigation", QStringLiteral("我的地点"))},
      {{.selectedLandmark = library},
       page("campus_navigation", QStringLiteral("A1 · 图书馆"), "lib", QStringLiteral("开放至 22:00"))},
      {{.selectedLandmark = lawn}, page("campus_navigation", QStringLiteral("中心草坪"), "lawn")},
      {{}, page("campus_navigation", QStringLiteral("校园导航"))},
  };
  for (const auto& [inputs, expected] : rows) EXPECT_EQ(campusNavigationScreenContext(inputs), expected);
}

TEST(ScreenContextDescriptorsTest, TheAssistantPageCarriesOnlyACampusSourcePage) {
  const auto source = [](const char* type) { return std::make_shared<const AssistantPageContext>(page(type, "src")); };
  struct Row {
    const char* name;
    std::optional<AssistantPageContext> snapshotPage;
    std::optional<QString> keptType;
  };
  // A mail page is not kept for itself, but its source page is of a kept type, so that one comes
  // back.
  AssistantPageContext mailWithDirectory = page("mail_detail", "m");
  mailWithDirectory.sourcePage = source("directory_person");
  // The reverse case: "directory" alone would be kept, yet its source page is looked at first and
  // rejected, and there is no falling back to the outer page.
  AssistantPageContext directoryFromMail = page("directory", "d");
  directoryFromMail.sourcePage = source("mail");
  const Row rows[] = {
      {"no page", std::nullopt, std::nullopt},
      {"campus life", page("qx_life", "x"), "qx_life"},
      {"campus life unit", page("qx_life_detail", "x"), "qx_life_detail"},
      {"directory", page("directory", "x"), "directory"},
      {"a tab", page("mail", QStringLiteral("邮箱")), std::nullopt},
      {"its own source page first", mailWithDirectory, "directory_person"},
      {"a source page of another kind drops it", directoryFromMail, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::optional<AssistantPageContext> kept = assistantSourcePageOf(row.snapshotPage);
    EXPECT_EQ(kept ? std::optional(kept->pageType) : std::nullopt, row.keptType);
    if (kept) {
      // The kept page has no source page of its own, so nesting ends after one level and cannot
      // grow from visit to visit.
      EXPECT_FALSE(kept->sourcePage);
    }
  }

  const AssistantPageContext directory = page("directory", QStringLiteral("政教信息"), "org-7");
  // The values on both sides of 1 show that the version is tested for equality, not for a minimum:
  // 2 attaches no source page either.
  for (const int version : {0, 1, 2}) {
    const AssistantPageContext assistant = assistantPageScreenContext("c-1", directory, version);
    EXPECT_EQ(assistant.pageType, "ai_assistant");
    EXPECT_EQ(assistant.title, "Kiwo");
    EXPECT_EQ(assistant.selectedItemId, "c-1");
    EXPECT_EQ(assistant.summary, QStringLiteral("资源库、记忆、对话历史、消息和输入区"));
    EXPECT_EQ(bool(assistant.sourcePage), version == 1);
  }
  // Comparing the whole text also fixes the key order and the compact form. An empty id is written
  // as "", while the nested page, having no source page, lacks that key.
  const Json json = assistantPageScreenContext({}, directory, 1).toJson();
  EXPECT_EQ(json.dump(), R"({"page_type":"ai_assistant","title":"Kiwo","selected_item_id":"","summary":)"
                         R"("资源库、记忆、对话历史、消息和输入区","source_page":{"page_type":"directory",)"
                         R"("title":"政教信息","selected_item_id":"org-7","summary":""}})");
  // Without a source page the key is left out, not written as null.
  EXPECT_FALSE(assistantPageScreenContext({}, std::nullopt, 1).toJson().contains("source_page"));
}

TEST(ScreenContextDescriptorsTest, MailItemsAreSplitCutAndDated) {
  struct Row {
    const char* name;
    DescriptorTestSummary message;
    std::optional<Instant> pageTime;
    AssistantSnapshotMailSummary expected;
  };
  // The message's own date comes first, then the page time, then now: the first row ignores
  // kPageTime, the second takes it, and the third has neither and gets kNow. The sender is split
  // into name and address: quotes are removed, the address is lowercased, a text without an
  // address is all name, and a bare address leaves the name empty. Tabs and line breaks become
  // spaces and the ends are trimmed. The limits are 160 characters for the name, 300 for the
  // subject and 320 for the preview.
  const Row rows[] = {
      {"name and address",
       {7, QStringLiteral("  作业\t延期 "), QStringLiteral("\"王 老师\" <Wang.Li@ZOTA.edu.cn>"), QStringLiteral("请\n查收"),
        kMailTime, DescriptorTestFolder::drafts, 3},
       kPageTime,
       {7, "drafts", 3, QStringLiteral("王 老师"), "wang.li@zota.edu.cn", QStringLiteral("作业 延期"), kMailTime,
        QStringLiteral("请 查收")}},
      {"a sender without an address, undated, page time",
       {8, "s", QStringLiteral("教务处"), {}, std::nullopt, DescriptorTestFolder::inbox, std::nullopt},
       kPageTime,
       {8, "inbox", std::nullopt, QStringLiteral("教务处"), {}, "s", kPageTime, {}}},
      {"undated without a page: now",
       {9, "s", "x@zota.edu.cn", {}, std::nullopt, DescriptorTestFolder::inbox, 1},
       std::nullopt,
       {9, "inbox", 1, {}, "x@zota.edu.cn", "s", kNow, {}}},
      {"long texts cut",
       {10, QString(10000, u'长'), QString(400, u'n') + " <a@b.cn>", QString(2000, u'p'), kMailTime,
        DescriptorTestFolder::inbox, 1},
       kPageTime,
       {10, "inbox", 1, QString(160, u'n'), "a@b.cn", QString(300, u'长'), kMailTime, QString(320, u'p')}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const QList<AssistantSnapshotMailSummary> items = mailboxScreenItems(QList{row.message}, row.pageTime, kNow);
    // A wrong size has to end the test here, since items[0] on an empty list would be out of
    // range.
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0], row.expected);
  }

  // Thirty messages go in and the first 24 come out in the given order; uids 1 and 24 at the ends
  // show that the tail is dropped, not the head.
  QList<DescriptorTestSummary> thirty;
  for (qint64 uid = 1; uid <= 30; ++uid) thirty.push_back({uid, "s", "a@b.cn", {}, kMailTime, {}, 1});
  const QList<AssistantSnapshotMailSummary> items = mailboxScreenItems(thirty, kPageTime, kNow);
  ASSERT_EQ(items.size(), 24);
  EXPECT_EQ(items.front().uid, 1);
  EXPECT_EQ(items.back().uid, 24);
}

// Gives the uids first to first + count - 1, and an empty list for a count of 0. The caller
// numbers drafts from 1 and inbox items from 100, so a uid tells which group an item came from.
QList<AssistantSnapshotMailSummary> numberedItems(const char* folder, qint64 first, qint64 count) {
  QList<AssistantSnapshotMailSummary> items;
  for (qint64 uid = first; uid < first + count; ++uid) {
    items.push_back(mailSummaryContext(uid, folder, 1, u"a@b.cn", u"s", u"", kMailTime));
  }
  return items;
}

TEST(ScreenContextDescriptorsTest, LaterItemsPutUpToTwelveDraftsFirst) {
  struct Row {
    const char* name;
    bool connected;
    bool showsDrafts;
    int draftCount;  // -1: the load fails
    qsizetype visibleCount;
    qsizetype expectedDrafts;
    qsizetype expectedTotal;
    bool loads;
  };
  // At most 12 drafts are put before the visible items, and the joined list is cut to 24. With 20
  // drafts and 5 visible items that is 12 + 5 = 17; with 15 and 24 it is 12 + 24 = 36, cut to 24,
  // so the last 12 visible items go. When drafts are on show already or there is no connection,
  // the load is not even started. A failed load leaves just the visible items.
  const Row rows[] = {
      {"drafts then the visible items", true, false, 3, 5, 3, 8, true},
      {"at most twelve drafts", true, false, 20, 5, 12, 17, true},
      {"cut to 24", true, false, 15, 24, 12, 24, true},
      {"drafts already shown", true, true, 3, 5, 0, 5, false},
      {"not connected", false, false, 3, 5, 0, 5, false},
      {"a failed load", true, false, -1, 5, 0, 5, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int loads = 0;
    const int draftCount = row.draftCount;
    // The co_return makes this lambda a coroutine, so the exception does not leave the call itself
    // but is held in the task and surfaces where the task is awaited. loads is raised before the
    // throw, so a failed load counts as one. The captures live in the lambda object, which must
    // outlast the task; as a local it stays until runTask has returned.
    auto loadDrafts = [&loads, draftCount]() -> QCoro::Task<QList<AssistantSnapshotMailSummary>> {
      ++loads;
      if (draftCount < 0) throw std::runtime_error("drafts");
      co_return numberedItems("drafts", 1, draftCount);
    };
    const QList<AssistantSnapshotMailSummary> items = testing::runTask(
        mailboxLaterItems(numberedItems("inbox", 100, row.visibleCount), row.connected, row.showsDrafts, loadDrafts));
    EXPECT_EQ(loads, row.loads ? 1 : 0);
    ASSERT_EQ(items.size(), row.expectedTotal);
    const auto drafts = std::count_if(items.begin(), items.end(), [](const auto& item) { return item.folder == "drafts"; });
    EXPECT_EQ(drafts, row.expectedDrafts);
    // The index expectedDrafts is the first place after the drafts: with 12 of them, items[12]
    // must be the first visible item.
    if (row.expectedDrafts > 0) {
      EXPECT_EQ(items[row.expectedDrafts].uid, 100);  // the drafts come first
    }
  }
}

TEST(ScreenContextDescriptorsTest, TheReaderTellsTheOpenMailOnlyWithContent) {
  // Whitespace alone does not count as content, so without attachments there is no context at all.
  DescriptorTestDetail empty{5, "s", "a@b.cn", kMailTime, QStringLiteral(" \n\t "), {}, 9, DescriptorTestFolder::inbox};
  EXPECT_FALSE(selectedMailContextOf(empty, kNow));

  // One attachment is enough for a context although the body is still blank. The missing date
  // becomes kNow, and the part id " 2 " comes back trimmed.
  DescriptorTestDetail onlyAttachment = empty;
  onlyAttachment.attachments = {{QStringLiteral("表.xlsx"), 10, "application/vnd.ms-excel", QStringLiteral(" 2 ")}};
  onlyAttachment.date.reset();
  const auto withAttachment = selectedMailContextOf(onlyAttachment, kNow);
  ASSERT_TRUE(withAttachment);
  EXPECT_EQ(withAttachment->bodyExcerpt, QString());
  EXPECT_EQ(withAttachment->receivedAt, kNow);
  EXPECT_EQ(withAttachment->attachments,
            (QList<AssistantMailAttachmentContext>{{"2", QStringLiteral("表.xlsx"), 10, "application/vnd.ms-excel"}}));

  // Whitespace before the body is dropped, but the blank line inside it stays, unlike in the
  // one-line texts of the mail items, where line breaks become spaces. The two lines with their
  // breaks take 8 of the 8000 characters kept from more than a million.
  DescriptorTestDetail big{6,
                           QString(400, u's'),
                           QStringLiteral("Lab Office <LAB@zota.edu.cn>"),
                           kMailTime,
                           QStringLiteral("\n  第一行\n\n第二行") + QString(1 << 20, u'b'),
                           {},
                           9,
                           DescriptorTestFolder::drafts};
  // This attachment and the next two are left out: one has no part id, one a blank part id, one a
  // blank name.
  big.attachments.push_back({QStringLiteral("no part id"), 1, "text/plain", std::nullopt});
  big.attachments.push_back({QStringLiteral("blank part id"), 1, "text/plain", QStringLiteral("  ")});
  big.attachments.push_back({QStringLiteral("   "), 1, "text/plain", QStringLiteral("3")});
  // Kept, but brought into range: the size -5 becomes 0, the name is cut to 255 characters and the
  // type to 160.
  big.attachments.push_back({QString(300, u'n'), -5, QString(200, u'm'), QStringLiteral("4")});
  // Too large for 32 bits, and capped at 1'000'000'000 instead of being dropped.
  big.attachments.push_back({"huge.bin", 5'000'000'000'000, "application/octet-stream", QStringLiteral("5")});
  for (int i = 0; i < 35; ++i) big.attachments.push_back({"f" + QString::number(i), i, "text/plain", QString::number(10 + i)});
  const auto mail = selectedMailContextOf(big, kNow);
  ASSERT_TRUE(mail);
  EXPECT_EQ(mail->uid, 6);
  EXPECT_EQ(mail->folder, "drafts");
  EXPECT_EQ(mail->mailboxUidValidity, 9);
  EXPECT_EQ(mail->senderName, "Lab Office");
  EXPECT_EQ(mail->senderEmail, "lab@zota.edu.cn");
  EXPECT_EQ(mail->subject, QString(300, u's'));
  EXPECT_EQ(mail->receivedAt, kMailTime);
  EXPECT_EQ(mail->bodyExcerpt.size(), 8000);
  EXPECT_TRUE(mail->bodyExcerpt.startsWith(QStringLiteral("第一行\n\n第二行")));
  // Attachments left out use up none of the 16 places. Parts "4" and "5" take indexes 0 and 1,
  // then 14 from the loop follow with i from 0 to 13, so index 15 has part id 10 + 13 = 23.
  ASSERT_EQ(mail->attachments.size(), 16);
  EXPECT_EQ(mail->attachments[0], (AssistantMailAttachmentContext{"4", QString(255, u'n'), 0, QString(160, u'm')}));
  EXPECT_EQ(mail->attachments[1].size, 1'000'000'000);
  EXPECT_EQ(mail->attachments[15].partId, "23");
}

}  // namespace
}  // namespace zota
