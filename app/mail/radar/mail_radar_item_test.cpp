/*
 * Checks how radar items are read from JSON, written back, copied with changes and made for a mail
 * still waiting for analysis. Shared helpers turn a stored list into items and items into bytes,
 * so the tests can compare both the values and the exact written text. Refusal, default and rule
 * tests start from one small valid item and alter it, which ties each result to that alteration.
 * Tests that read the stored sample list set a time zone first, because times without a zone are
 * read as local time.
 */
#include "app/mail/radar/mail_radar_item.h"

#include "app/base/errors.h"
#include "app/base/iso_time.h"
#include "app/base/uuid_text.h"
#include "app/mail/radar/mail_text_heuristics.h"
#include "testing/scoped_time_zone.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>

namespace zota {

// Failures show the item's written text.
void PrintTo(const MailRadarItem& item, std::ostream* out) { *out << radarItemText(item).toStdString(); }

namespace {

// The path is built from a source directory fixed at compile time, so the working directory of the
// test run does not matter. The open check is EXPECT rather than ASSERT because a fatal assertion
// needs a function returning void; after a failed open the function still goes on to parse.
Json otherDeviceItems() {
  QFile file(QStringLiteral(ZOTA_SOURCE_DIR "/app/mail/radar/testdata/other_device_radar_items.json"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return parseJson(file.readAll());
}

// Items keep the order of the list, which the tests rely on when they index it. An error raised by
// one element leaves this function, so no shortened list is returned.
QList<MailRadarItem> readItemList(const Json& list) {
  QList<MailRadarItem> items;
  for (const Json& element : list) items.append(radarItemFromJson(element));
  return items;
}

// Starting from an explicit array makes an empty list write as [] and not as null.
QByteArray writeItemList(const QList<MailRadarItem>& items) {
  Json list = Json::array();
  for (const MailRadarItem& item : items) list.push_back(radarItemToJson(item));
  return toJsonBytes(list);
}

// A minimal stored item that reads; tests change one member at a time.
Json minimalItemJson() {
  // The key is the UID validity and the UID joined by an underscore, here 1700000000 and 42.
  // Members beyond these five are left out on purpose, so that an item read from this text shows
  // the defaults.
  return Json{{"key", "1700000000_42"},
              {"uid", 42},
              {"mailbox_uid_validity", 1700000000},
              {"received_at", "2026-09-08T02:15:00.000Z"},
              {"analyzed_at", "2026-09-08T02:16:00.000Z"}};
}

// Times passed to this helper end in "Z", so the expected instants do not move with the zone a
// test has set.
Instant itemTime(const char* text) { return parseIsoInstant(QString::fromLatin1(text)); }
QString itemText(const char* utf8) { return QString::fromUtf8(utf8); }

TEST(MailRadarItemTest, OtherDeviceListRoundTripsInEveryZone) {
  for (const char* zone : {"UTC", "Asia/Shanghai", "America/New_York"}) {
    // The zone must be in force before the list is read: the same zone-less text gives a different
    // instant in each zone. That is why the expected items are derived from the first read and not
    // written out as constants.
    const testing::ScopedTimeZone scope(zone);
    const QList<MailRadarItem> first = readItemList(otherDeviceItems());
    const QByteArray written = writeItemList(first);
    const QList<MailRadarItem> second = readItemList(parseJson(written));
    // What the writer fills in: updated_at from analyzed_at, the status of a completed item.
    QList<MailRadarItem> expected = first;
    for (MailRadarItem& item : expected) {
      // An item without an update time, such as the third in the list, comes back from the written
      // text with its analysis time there. Comparing the second read directly with the first would
      // fail on it.
      item.updatedAt = item.updatedAt.value_or(item.analyzedAt);
      if (item.completed) item.taskStatus = MailRadarTaskStatus::completed;
    }
    EXPECT_EQ(second, expected) << zone;
    // The filled-in values must settle after one pass. If a second write gave other bytes, an
    // unchanged item would look changed wherever item texts are compared or hashed.
    EXPECT_EQ(writeItemList(second), written) << zone;
    EXPECT_EQ(readItemList(parseJson(writeItemList(second))), second) << zone;
  }
}

TEST(MailRadarItemTest, OtherDeviceListReadsByTheRules) {
  const testing::ScopedTimeZone scope("Asia/Shanghai");
  const QList<MailRadarItem> items = readItemList(otherDeviceItems());
  // A fatal check, since the lines below index the items up to 2. The same holds for the check on
  // the memory suggestions before index 1 is used.
  ASSERT_EQ(items.size(), 3);

  const MailRadarItem& report = items[0];
  // Shanghai is eight hours ahead of UTC, so a local 10:15 becomes 02:15Z. This expectation holds
  // only under the zone set at the top of the test.
  EXPECT_EQ(report.receivedAt, itemTime("2026-09-08T02:15:00Z"));  // zone-less: local time
  EXPECT_EQ(report.analyzedAt, itemTime("2026-09-08T02:16:30.250Z"));
  EXPECT_EQ(report.snoozedUntil, itemTime("2026-09-12T01:00:00Z"));
  EXPECT_EQ(report.referenceHashes.size(), 32);
  ASSERT_EQ(report.memorySuggestions.size(), 3);
  EXPECT_EQ(report.memorySuggestions[1].content, itemText("偏好中文摘要"));
  EXPECT_EQ(report.memorySuggestions[1].memoryType, "persona");
  EXPECT_EQ(report.category, MailRadarCategory::notice);  // "homework" is unknown
  EXPECT_EQ(report.priority, MailRadarPriority::high);
  EXPECT_EQ(report.actionLinks, (QList<MailRadarActionLink>{{itemText("提交入口"), 1}}));
  EXPECT_EQ(report.toolUses.size(), 1);
  EXPECT_EQ(report.attachmentNotes, QStringList{itemText("报名表.docx：需填写并签字")});
  EXPECT_TRUE(report.hasInlineImages);  // from the dropped image note
  // The time zone note belongs to the text as read. The round trip test also needs a second read
  // to leave that text alone; a note added on each read would make it grow with every save.
  EXPECT_EQ(report.deadlineText, itemText("9月30日 18:00") + QString::fromUtf16(kRadarTimeZoneNote));
  // The map is a list of pairs, so equality includes the order: the same two entries swapped would
  // not match.
  EXPECT_EQ(report.attachmentCoverage,
            (RadarTextMap{{itemText("报名表.docx"), "complete"}, {"poster.png", "1"}}));
  // These times stay texts and are compared as texts, so the milliseconds and the "Z" matter:
  // "2026-09-10T00:30:00Z" is the same moment but would not match.
  EXPECT_EQ(report.userFieldTimes,
            (RadarTextMap{{"status", "2026-09-10T00:30:00.000Z"}, {"read", "2026-09-10T00:30:00.000Z"}}));

  const MailRadarItem& recall = items[1];
  EXPECT_TRUE(recall.isRecallNotice);
  EXPECT_EQ(recall.summaryZh, QString::fromUtf16(kRadarRecalledSummary));
  EXPECT_TRUE(recall.translationZh.isEmpty());
  EXPECT_TRUE(recall.actionZh.isEmpty());
  EXPECT_TRUE(recall.actionLinks.isEmpty());
  EXPECT_TRUE(recall.deadlineText.isEmpty());
  EXPECT_TRUE(recall.attachmentNotes.isEmpty());
  EXPECT_FALSE(recall.hasInlineImages);
  EXPECT_TRUE(recall.originalIsSeen);  // absent: the stored completion decides
  EXPECT_EQ(recall.membership, MailRadarMembership::included);
  EXPECT_EQ(recall.analysisLanguageTag, "zh-Hans");

  const MailRadarItem& massMail = items[2];
  EXPECT_EQ(massMail.sourceFolder, MailFolder::sent);
  EXPECT_EQ(massMail.priority, MailRadarPriority::normal);
  EXPECT_EQ(massMail.category, MailRadarCategory::notice);
  EXPECT_EQ(massMail.deadlinePrecision, "");
  EXPECT_EQ(massMail.bodyCoverage, "unknown");
  EXPECT_EQ(massMail.analysisLanguageTag, "en");
  // Reading leaves a missing update time empty; only writing puts the analysis time in its place.
  EXPECT_FALSE(massMail.updatedAt.has_value());

  const Json written = radarItemToJson(recall);
  EXPECT_EQ(written.at("task_status"), "completed");
  EXPECT_EQ(written.at("received_at"), "2026-09-09T06:00:00.000Z");
  EXPECT_EQ(written.at("updated_at"), written.at("analyzed_at"));
  // A missing time is written as null and its key stays, so the key count below does not depend on
  // which values are set.
  EXPECT_EQ(written.at("snoozed_until"), nullptr);
  EXPECT_EQ(written.size(), 44u);
  // Shows that keys keep the order in which they were written. In a sorted object "action_links"
  // would come before "source_folder", and "user_field_times" after "analysis_contract_version".
  EXPECT_EQ(written.begin().key(), "source_folder");
  EXPECT_EQ((--written.end()).key(), "analysis_contract_version");
}

// Every way a stored item is refused as a whole.
TEST(MailRadarItemTest, RejectsItemsThatCannotBeRead) {
  // Must outlive the cases, because the lambda that uses it captures it by reference.
  const QString longMemory(1001, u'记');
  const struct {
    const char* why;
    std::function<void(Json&)> change;
  } cases[] = {
      {"no key", [](Json& j) { j.erase("key"); }},
      {"null key", [](Json& j) { j["key"] = nullptr; }},
      {"no uid", [](Json& j) { j.erase("uid"); }},
      {"uid as text", [](Json& j) { j["uid"] = "42"; }},
      {"uid as 3.0", [](Json& j) { j["uid"] = 3.0; }},
      {"uid validity as text", [](Json& j) { j["mailbox_uid_validity"] = "1700000000"; }},
      {"received_at not a date", [](Json& j) { j["received_at"] = "last Tuesday"; }},
      {"received_at a number", [](Json& j) { j["received_at"] = 1757297700; }},
      {"no analyzed_at", [](Json& j) { j.erase("analyzed_at"); }},
      {"1001-character memory", [&](Json& j) { j["memory_suggestions"] = Json::array({{{"content", utf8Of(longMemory)}}}); }},
      {"memory status archived", [](Json& j) { j["memory_suggestions"] = Json::array({{{"content", "x"}, {"status", "archived"}}}); }},
      {"blank memory", [](Json& j) { j["memory_suggestions"] = Json::array({{{"content", "  "}}}); }},
      {"memory not an object", [](Json& j) { j["memory_suggestions"] = Json::array({"remember me"}); }},
      {"subject a number", [](Json& j) { j["subject"] = 7; }},
      {"category a number", [](Json& j) { j["category"] = 3; }},
      {"snooze a number", [](Json& j) { j["snoozed_until"] = 0; }},
      {"reference hash a number", [](Json& j) { j["reference_hashes"] = Json::array({"a", 1}); }},
      {"notes not a list", [](Json& j) { j["attachment_notes"] = "a.pdf：x"; }},
      {"action link not an object", [](Json& j) { j["action_links"] = Json::array({"open"}); }},
      {"action link index as text", [](Json& j) { j["action_links"] = Json::array({{{"label", "a"}, {"source_index", "1"}}}); }},
      {"coverage a list", [](Json& j) { j["attachment_coverage"] = Json::array(); }},
      {"language tag a number", [](Json& j) { j["analysis_language_tag"] = 1; }},
      {"recall with a translation of the wrong type", [](Json& j) {
         // The subject makes this a recall notice, whose translation is dropped. The list given
         // here must still be refused: dropping a field does not skip its type check.
         j["subject"] = "Recall: x";
         j["translation_zh"] = Json::array();
       }},
  };
  // The unchanged item has to read first. Otherwise every case below could raise the error for a
  // reason other than its own change.
  EXPECT_NO_THROW(radarItemFromJson(minimalItemJson()));
  for (const auto& c : cases) {
    // A fresh copy for each case keeps one change from leaking into the next.
    Json json = minimalItemJson();
    c.change(json);
    EXPECT_THROW(radarItemFromJson(json), FormatError) << c.why;
  }
  EXPECT_THROW(radarItemFromJson(Json::array()), FormatError);
}

// Absent and null read as the default; booleans are true only for JSON true.
TEST(MailRadarItemTest, DefaultsForAbsentNullAndNonBooleanValues) {
  const MailRadarItem minimal = radarItemFromJson(minimalItemJson());
  EXPECT_EQ(minimal.sourceFolder, MailFolder::inbox);
  EXPECT_EQ(minimal.membership, MailRadarMembership::automatic);
  EXPECT_EQ(minimal.taskStatus, MailRadarTaskStatus::pending);
  EXPECT_EQ(minimal.priority, MailRadarPriority::normal);
  EXPECT_EQ(minimal.category, MailRadarCategory::notice);
  EXPECT_EQ(minimal.senderRole, MailRadarSenderRole::unknown);
  EXPECT_EQ(minimal.bodyCoverage, "unknown");
  EXPECT_EQ(minimal.analysisLanguageTag, "zh-Hans");
  EXPECT_FALSE(minimal.originalIsSeen);
  EXPECT_FALSE(minimal.updatedAt.has_value());

  Json nulls = minimalItemJson();
  for (const char* key : {"source_folder", "membership", "task_status", "snoozed_until", "deadline_at", "subject",
                          "recipients", "priority", "category", "action_links", "attachment_notes", "updated_at",
                          "tool_uses", "memory_suggestions", "attachment_coverage", "user_field_times",
                          "reference_hashes", "analysis_language_tag", "related_thread_key"}) {
    // The key is not in this list, since null there is refused. Comparing whole items then shows
    // that null and absent agree in every field, not just in those checked above.
    nulls[key] = nullptr;
  }
  EXPECT_EQ(radarItemFromJson(nulls), minimal);

  Json loose = minimalItemJson();
  for (const char* key : {"completed", "user_corrected_category", "is_recall_notice", "has_inline_images",
                          "has_source_attachments", "is_unread", "analysis_pending", "original_is_seen"}) {
    // A wrong type is tolerated for booleans: 1 reads as false without an error, whereas a number
    // for a text such as the subject is refused.
    loose[key] = 1;
  }
  loose["source_folder"] = "Inbox";
  // Names are matched with their case, so "INCLUDED" is not "included" and the membership falls
  // back to automatic.
  loose["membership"] = "INCLUDED";
  // An optional time that is text but cannot be parsed reads as none. The same kind of text in
  // received_at refuses the item, and so does a number in this field.
  loose["snoozed_until"] = "soon";
  loose["updated_at"] = "";
  EXPECT_EQ(radarItemFromJson(loose), minimal);

  Json seen = minimalItemJson();
  seen["completed"] = true;
  EXPECT_TRUE(radarItemFromJson(seen).originalIsSeen);
  // Null normally reads like an absent member, but not here: the member is present, so the
  // completion no longer stands in for it and the result is false.
  seen["original_is_seen"] = nullptr;  // present: only true counts
  EXPECT_FALSE(radarItemFromJson(seen).originalIsSeen);
}

TEST(MailRadarItemTest, RecallAndMassMailRules) {
  // Mass mail moves the priority to normal from either side, from urgent as well as from low. The
  // category goes to notice unless the user set it, and that exception does not protect the
  // priority. The last case has the words of the mass mail subject without the brackets 【】 and
  // keeps urgent and deadline.
  const struct {
    const char* why;
    Json changes;
    bool recall;
    MailRadarPriority priority;
    MailRadarCategory category;
  } cases[] = {
      {"stored recall flag", {{"is_recall_notice", true}, {"subject", "期中考试"}, {"summary_zh", "x"}}, true,
       MailRadarPriority::normal, MailRadarCategory::notice},
      {"recall subject", {{"subject", "RECALL: 通知"}, {"priority", "high"}}, true, MailRadarPriority::high,
       MailRadarCategory::notice},
      {"mass mail", {{"subject", "【实习机会】"}, {"priority", "urgent"}, {"category", "deadline"}}, false,
       MailRadarPriority::normal, MailRadarCategory::notice},
      {"mass mail, category set by the user",
       {{"subject", "【实习机会】"}, {"priority", "urgent"}, {"category", "deadline"}, {"user_corrected_category", true}},
       false, MailRadarPriority::normal, MailRadarCategory::deadline},
      {"mass mail by summary", {{"summary_zh", "newsletter 群发"}, {"priority", "low"}, {"category", "event"}}, false,
       MailRadarPriority::normal, MailRadarCategory::notice},
      {"ordinary mail", {{"subject", "实习机会"}, {"priority", "urgent"}, {"category", "deadline"}}, false,
       MailRadarPriority::urgent, MailRadarCategory::deadline},
  };
  for (const auto& c : cases) {
    Json json = minimalItemJson();
    // Members in the changes replace or join those of the minimal item, so its identity and times
    // stay valid.
    json.update(c.changes);
    const MailRadarItem item = radarItemFromJson(json);
    EXPECT_EQ(item.isRecallNotice, c.recall) << c.why;
    EXPECT_EQ(item.priority, c.priority) << c.why;
    EXPECT_EQ(item.category, c.category) << c.why;
    if (c.recall) {
      EXPECT_EQ(item.summaryZh, QString::fromUtf16(kRadarRecalledSummary)) << c.why;
    }
  }
}

TEST(MailRadarItemTest, CopyWithKeepsOmittedFieldsAndClearsTheSnooze) {
  MailRadarItem item = radarItemFromJson(minimalItemJson());
  item.taskStatus = MailRadarTaskStatus::snoozed;
  item.snoozedUntil = itemTime("2026-09-12T01:00:00Z");
  const Instant later = itemTime("2026-09-13T01:00:00Z");

  // An empty optional means "not given", so a change cannot ask for an empty snooze time directly;
  // the status has to clear it. From a snooze on the 12th, giving only the 13th moves it, snoozed
  // without a time keeps the 12th, and waiting with the 13th ends with none.
  const struct {
    const char* why;
    MailRadarItemChanges changes;
    std::optional<Instant> snooze;
  } cases[] = {
      {"nothing given", {}, item.snoozedUntil},
      {"only a snooze time", {.snoozedUntil = later}, later},
      {"snoozed with a time", {.taskStatus = MailRadarTaskStatus::snoozed, .snoozedUntil = later}, later},
      {"snoozed without a time", {.taskStatus = MailRadarTaskStatus::snoozed}, item.snoozedUntil},
      {"waiting with a time", {.taskStatus = MailRadarTaskStatus::waiting, .snoozedUntil = later}, std::nullopt},
      {"pending", {.taskStatus = MailRadarTaskStatus::pending}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(radarItemCopyWith(item, c.changes).snoozedUntil, c.snooze) << c.why;

  const MailRadarItem copy = radarItemCopyWith(item, {.isUnread = true, .analysisRequestId = QStringLiteral("r")});
  MailRadarItem expected = item;
  expected.isUnread = true;
  expected.analysisRequestId = QStringLiteral("r");
  // Comparing whole items also shows what the copy does not do by itself: it does not set an
  // update time or touch the analysis state.
  EXPECT_EQ(copy, expected);
}

TEST(MailRadarItemTest, AnalysisRequestIdVectors) {
  // The identifiers are fixed texts because devices must agree on them. A change in the derivation
  // that alters one of them would give the same mail different request identifiers on devices
  // running different code.
  const struct {
    MailFolder folder;
    qint64 uidValidity;
    const char* language;
    qint64 uid;
    const char* account;
    const char* id;
  } cases[] = {
      {MailFolder::inbox, 1700000000, "zh-Hans", 42, "student@school.edu", "3bea3829-5d77-43cb-a4d0-3fe1c2fd853f"},
      {MailFolder::sent, 1700000000, "en", 42, " Student@School.EDU ", "29e52b25-cec3-460a-9d05-a047afc16481"},
      {MailFolder::inbox, 7, "zh-Hant", 1, "@School.edu", "3c74ea2c-2637-4b57-9453-024e08f94e87"},
      {MailFolder::junk, 9, "fr", 3, "张三", "17f1942a-1d17-46e2-bfd5-d8873c8a3fac"},
  };
  for (const auto& c : cases) {
    // The account is decoded as UTF-8 because one case is not ASCII; the language tags are plain
    // ASCII, so Latin-1 is enough.
    const QString id = radarAnalysisRequestId(c.folder, c.uidValidity, QString::fromLatin1(c.language), c.uid,
                                              QString::fromUtf8(c.account));
    EXPECT_EQ(id, QString::fromLatin1(c.id)) << c.account;
    // In a version-4 UUID the third group starts with 4 and the fourth with 8, 9, a or b, as in
    // 43cb and a4d0 of the first case.
    EXPECT_TRUE(isUuidV4(id)) << c.account;
  }
}

TEST(MailRadarItemTest, PendingItemAndItsMailRow) {
  // The date is left unset on purpose, so that the received time has to come from the given
  // current time.
  MailMessageSummary mail;
  mail.uid = 42;
  mail.subject = itemText("选课通知");
  mail.sender = itemText("教务处");
  mail.recipients = QStringLiteral("me@school.edu");
  mail.isSeen = true;
  mail.folder = MailFolder::inbox;
  const Instant now = itemTime("2026-09-08T03:00:00Z");

  const MailRadarItem pending = pendingRadarItem(mail, 1700000000, u"me@school.edu", u"en", now);
  EXPECT_EQ(pending.key, "1700000000_42");
  EXPECT_EQ(pending.summaryZh, QString::fromUtf16(kRadarPendingSummary));
  EXPECT_EQ(pending.receivedAt, now);  // the mail has no date
  // With the update time already set, the writer has nothing to fill in for it, which the round
  // trip below needs to give back an equal item.
  EXPECT_EQ(pending.updatedAt, now);
  EXPECT_TRUE(pending.analysisPending);
  // The radar's unread mark is separate from the mail's own seen flag: the mail was seen, yet its
  // new item starts unread.
  EXPECT_TRUE(pending.isUnread);
  EXPECT_TRUE(pending.originalIsSeen);
  EXPECT_EQ(pending.analysisLanguageTag, "en");
  EXPECT_EQ(pending.analysisContractVersion, kRadarAnalysisContractVersion);
  // The argument order differs between the two functions: here the language comes before the UID
  // and the account comes last.
  EXPECT_EQ(pending.analysisRequestId, radarAnalysisRequestId(MailFolder::inbox, 1700000000, u"en", 42, u"me@school.edu"));
  // What the list writes of it reads back as the same item.
  EXPECT_EQ(radarItemFromJson(radarItemToJson(pending)), pending);

  MailRadarItem withNotes = pending;
  withNotes.attachmentNotes = {itemText("表.pdf：x")};
  const MailMessageSummary row = summaryFromRadarItem(withNotes);
  EXPECT_EQ(row.preview, pending.summaryZh);
  EXPECT_EQ(row.date, now);
  // The row takes its seen flag from the mail's own state and not from the radar's unread mark,
  // which is also true for this item.
  EXPECT_TRUE(row.isSeen);
  EXPECT_TRUE(row.hasAttachments);
  EXPECT_EQ(row.uidValidity, 1700000000);
  // The two items differ only in the attachment note, so the note alone turns the attachment mark
  // on.
  EXPECT_FALSE(summaryFromRadarItem(pending).hasAttachments);
}

}  // namespace
}  // namespace zota
