/*
 * Runs the assistant's radar query against a real controller whose sync requests go to a fake back
 * end. The fixture stores a prepared item list through the controller, and the tests then check
 * paging, status filters and refusals on the finished results. Errors are compared by their user
 * text, so the wording is part of what is tested.
 */
#include "app/mail/radar/mail_radar_tool.h"

#include "app/assistant/service/assistant_service_errors.h"
#include "app/mail/radar/radar_controller_test_support.h"

#include <gtest/gtest.h>

namespace zota::testing {
namespace {

class MailRadarToolTest : public RadarControllerFixture {
 protected:
  // Items of bob's radar, each received `i` hours ago, stored as the controller's list.
  void holdItems(MailRadarController& controller, const QList<MailRadarItem>& items) {
    // Stores the list under the same exclusive runner that the tool's pull uses. The lambda may
    // capture by reference because runTask returns only once the work is done.
    runTask(controller.runRadarExclusive([&]() -> QCoro::Task<void> {
      QCoro::Task<void> saving = controller.storeRadarItems(items);
      co_await std::move(saving);
    }));
  }
  // The uid equals `i`, so a result can be traced back to its item. Recipients are filled in on
  // purpose: their absence from the result then proves that they were left out.
  MailRadarItem toolItem(int i) const {
    MailRadarItem item = syncItem(QStringLiteral("7_%1").arg(i), 1);
    item.uid = i;
    item.receivedAt = clock_.now() - std::chrono::hours(i);
    item.recipients = QStringLiteral("bob@zota.edu.cn");
    return item;
  }
  // Gives "ok" when a result is built and the error's text otherwise; an exception of another type
  // is not caught here and fails the test.
  QString refusal(MailRadarController& controller, const Json& arguments) {
    try {
      runTask(buildMailRadarToolResult(controller, arguments));
      return QStringLiteral("ok");
    } catch (const Error& error) {
      return error.text();
    }
  }
};

TEST_F(MailRadarToolTest, PagesOfEightWithMetadataOnly) {
  storeSettings(true, true, 30);
  auto controller = makeController();
  QList<MailRadarItem> items;
  // The items are 1 to 20 hours old, well inside the 30 days, so the scanned and matched counts
  // are 20 on each page.
  for (int i = 1; i <= 20; ++i) items.append(toolItem(i));
  holdItems(*controller, items);

  struct Case {
    int offset;
    qsizetype page;
    const char* completeness;
    const char* next;
  };
  // Offsets 0 and 8 leave more to come, 16 leaves 20 - 16 = 4 items, and 20 lies just past the
  // last one.
  for (const Case& c : {Case{0, 8, "truncated", "8"}, Case{8, 8, "truncated", "16"}, Case{16, 4, "complete", ""},
                        Case{20, 0, "empty", ""}}) {
    const AssistantToolResult result = runTask(buildMailRadarToolResult(*controller, Json{{"status", "all"}, {"offset", c.offset}}));
    EXPECT_EQ(result.kind, "mail_radar");
    EXPECT_EQ(result.radarItems.size(), c.page) << c.offset;
    EXPECT_EQ(result.messages.size(), c.page) << c.offset;
    EXPECT_EQ(result.completeness, QString::fromLatin1(c.completeness)) << c.offset;
    EXPECT_EQ(result.nextCursor, QString::fromLatin1(c.next)) << c.offset;
    EXPECT_EQ(result.matchedCount, 20) << c.offset;
    EXPECT_EQ(result.scannedCount, 20) << c.offset;
    EXPECT_TRUE(result.resultKey.startsWith(QStringLiteral("mail-radar:"))) << c.offset;
    // The prefix "mail-radar:" has 11 characters and a SHA-256 in hexadecimal has 64.
    EXPECT_EQ(result.resultKey.size(), 11 + 64) << c.offset;
    for (const AssistantMailMessage& message : result.messages) {
      EXPECT_EQ(message.contentState, "metadata_only");
      EXPECT_TRUE(message.bodyText.isEmpty());
      EXPECT_TRUE(message.recipients.isEmpty());
      EXPECT_TRUE(message.attachments.isEmpty());
    }
  }
  // The pull went first, under the controller's runner.
  EXPECT_FALSE(radarSync_.requestsOf(campus::FakeRadarSync::Target::snapshot, "GET").empty());
}

TEST_F(MailRadarToolTest, StatusesSnoozesAndPendingAnalyses) {
  storeSettings(true, true, 30);
  auto controller = makeController();
  // Stored as snoozed, but the snooze ended a day ago, so it must count as pending again.
  MailRadarItem past = toolItem(1);
  past.taskStatus = MailRadarTaskStatus::snoozed;
  past.snoozedUntil = clock_.now() - std::chrono::days(1);
  MailRadarItem future = toolItem(2);
  future.taskStatus = MailRadarTaskStatus::snoozed;
  future.snoozedUntil = clock_.now() + std::chrono::days(1);
  // Still being analysed: it is in none of the lists below, not even "all", and shows only in the
  // pending count of 1 and in the 4 scanned.
  MailRadarItem analysing = toolItem(3);
  analysing.analysisPending = true;
  // Only the completed flag is set, without a matching task status; the flag alone must be enough.
  MailRadarItem done = toolItem(4);
  done.completed = true;
  holdItems(*controller, {past, future, analysing, done});

  const auto uidsFor = [&](const char* status) {
    const AssistantToolResult result = runTask(buildMailRadarToolResult(*controller, Json{{"status", status}}));
    EXPECT_EQ(result.radarPendingCount, 1) << status;
    EXPECT_EQ(result.scannedCount, 4) << status;
    std::vector<qint64> uids;
    for (const AssistantRadarItem& item : result.radarItems) uids.push_back(item.uid);
    // Sorted because these checks are about which items match, not their order.
    std::sort(uids.begin(), uids.end());
    return uids;
  };
  EXPECT_EQ(uidsFor("pending"), (std::vector<qint64>{1}));
  EXPECT_EQ(uidsFor("snoozed"), (std::vector<qint64>{2}));
  // "active" takes in both the item whose snooze has ended and the one still snoozed, but not the
  // completed one.
  EXPECT_EQ(uidsFor("active"), (std::vector<qint64>{1, 2}));
  EXPECT_EQ(uidsFor("completed"), (std::vector<qint64>{4}));
  EXPECT_EQ(uidsFor("all"), (std::vector<qint64>{1, 2, 4}));
}

TEST_F(MailRadarToolTest, RefusedArgumentsAndRefusedPulls) {
  storeSettings(true, true, 30);
  auto controller = makeController();
  const QString invalid = QStringLiteral("邮件雷达不可用或查询参数无效。");
  // In turn: an unknown status, an offset given as text, one above the limit, a negative one, an
  // argument the tool does not know, and arguments that are not an object.
  for (const char* text : {R"({"status": "done"})", R"({"offset": "8"})", R"({"offset": 10001})", R"({"offset": -1})",
                           R"({"limit": 8})", R"([])"}) {
    EXPECT_EQ(refusal(*controller, Json::parse(text)), invalid) << text;
  }
  // The limit itself is allowed; far past the stored items it gives a result with an empty page,
  // not an error.
  EXPECT_EQ(refusal(*controller, Json{{"offset", 10000}}), "ok");

  // The snapshot is refused while the setting cannot be read either, so the refusal has to be
  // handled without the setting's help.
  radarSync_.setRefusal(campus::FakeRadarSync::Target::snapshot, 412);
  radarSync_.setRefusal(campus::FakeRadarSync::Target::setting, 503);
  EXPECT_EQ(refusal(*controller, Json::object()), QStringLiteral("邮件雷达当前未向此账号开放。"));
  EXPECT_TRUE(controller->consentRenewalPending()) << "the refusal was handled before it was passed on";

  controller->dispose();
  // A disposed controller fails the first check, hence the longer text and not the one used after
  // a pull.
  EXPECT_EQ(refusal(*controller, Json::object()), invalid);
}

}  // namespace
}  // namespace zota::testing
