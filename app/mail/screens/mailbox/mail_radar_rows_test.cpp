#include "app/mail/screens/mailbox/mail_radar_rows.h"

#include "app/base/iso_time.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

MailRadarItem radarItem(MailRadarPriority priority = MailRadarPriority::normal,
                        MailRadarCategory category = MailRadarCategory::notice) {
  MailRadarItem item;
  item.key = QStringLiteral("7_3");
  item.uid = 3;
  item.mailboxUidValidity = 7;
  item.subject = QStringLiteral("期末考试安排");
  item.sender = QStringLiteral("教务处 <jwc@zota.edu.cn>");
  item.summaryZh = QStringLiteral("  请按时参加考试。 ");
  item.priority = priority;
  item.category = category;
  return item;
}

TEST(MailRadarRows, DeadlineTextFollowsThePrecisionAndTheClockTimeInTheText) {
  struct Case {
    const char* name;
    std::optional<const char16_t*> at;
    QString precision;
    QString text;
    QString expected;
  };
  // 10:00 UTC is 18:00 campus time; 20:30 UTC is the next campus day.
  const std::vector<Case> cases = {
      {"datetime", u"2026-12-20T10:00:00Z", QStringLiteral("datetime"), QStringLiteral("周日"), QStringLiteral("12/20 18:00")},
      {"datetime on the next campus day", u"2026-12-20T20:30:00Z", QStringLiteral("datetime"), QString(),
       QStringLiteral("12/21 04:30")},
      {"date", u"2026-12-20T10:00:00Z", QStringLiteral("date"), QStringLiteral("12月20日 18:00"), QStringLiteral("12/20")},
      {"empty precision, text with 18:00", u"2026-12-20T10:00:00Z", QString(), QStringLiteral("周日 18:00 前"),
       QStringLiteral("12/20 18:00")},
      {"empty precision, one-digit hour", u"2026-12-20T01:30:00Z", QString(), QStringLiteral("上午9:30"),
       QStringLiteral("12/20 09:30")},
      {"empty precision, no clock time", u"2026-12-20T10:00:00Z", QString(), QStringLiteral("下周日"),
       QStringLiteral("12/20")},
      {"empty precision, digits run into the time", u"2026-12-20T10:00:00Z", QString(), QStringLiteral("编号 118:005"),
       QStringLiteral("12/20")},
      {"other precision, 25:00 is no time", u"2026-12-20T10:00:00Z", QStringLiteral("none"), QStringLiteral("25:00"),
       QStringLiteral("12/20")},
      {"no deadline time", std::nullopt, QStringLiteral("datetime"), QStringLiteral("  本周五中午  "),
       QStringLiteral("本周五中午")},
  };
  for (const Case& c : cases) {
    MailRadarItem item = radarItem(MailRadarPriority::high, MailRadarCategory::deadline);
    if (c.at) item.deadlineAt = parseIsoInstant(QString::fromUtf16(*c.at));
    item.deadlinePrecision = c.precision;
    item.deadlineText = c.text;
    EXPECT_EQ(radarDeadlineText(item), c.expected) << c.name;
    EXPECT_EQ(radarLineText(item), c.expected) << c.name;
  }
  // Other categories show the summary, whatever their deadline.
  MailRadarItem notice = radarItem();
  notice.deadlineAt = parseIsoInstant(u"2026-12-20T10:00:00Z");
  EXPECT_EQ(radarLineText(notice), QStringLiteral("请按时参加考试。"));
}

TEST(MailRadarRows, TagsAndColoursFollowPriorityAndPendingState) {
  struct Case {
    MailRadarPriority priority;
    bool pending;
    QString priorityLabel;
    bool redTag;
    QString secondLabel;
    bool redSubject;
  };
  const std::vector<Case> cases = {
      {MailRadarPriority::urgent, false, QStringLiteral("紧急"), true, QStringLiteral("截止事项"), true},
      {MailRadarPriority::high, false, QStringLiteral("重要"), true, QStringLiteral("截止事项"), false},
      {MailRadarPriority::normal, false, QStringLiteral("普通"), false, QStringLiteral("截止事项"), false},
      {MailRadarPriority::low, false, QStringLiteral("低优先级"), false, QStringLiteral("截止事项"), false},
      {MailRadarPriority::urgent, true, QStringLiteral("紧急"), true, QStringLiteral("等待分析"), true},
      {MailRadarPriority::low, true, QStringLiteral("低优先级"), false, QStringLiteral("等待分析"), false},
  };
  for (const bool dark : {false, true}) {
    const AppThemeTokens& tokens = dark ? darkAppThemeTokens() : lightAppThemeTokens();
    for (const Case& c : cases) {
      MailRadarItem item = radarItem(c.priority, MailRadarCategory::deadline);
      item.analysisPending = c.pending;
      const QString name = QStringLiteral("%1 %2 %3").arg(c.priorityLabel).arg(c.pending).arg(dark);
      for (const bool highContrast : {false, true}) {
        const MailRadarRow row = buildRadarRow(item, tokens, highContrast);
        ASSERT_EQ(row.tags.size(), 2) << name.toStdString();
        EXPECT_EQ(row.tags[0].label, c.priorityLabel) << name.toStdString();
        const QColor grey = highContrast ? tokens.textSecondary : tokens.textTertiary;
        EXPECT_EQ(row.tags[0].color, c.redTag ? kRadarAlertColor : grey) << name.toStdString();
        EXPECT_EQ(row.tags[1].label, c.secondLabel) << name.toStdString();
        EXPECT_EQ(row.tags[1].color, tokens.primary) << name.toStdString();
        EXPECT_EQ(row.subjectColor, c.redSubject ? std::optional<QColor>(kRadarAlertColor) : std::nullopt)
            << name.toStdString();
        // The desktop line carries the same labels and colours.
        const MailRadarLine line = radarLineOf(item, tokens, highContrast);
        EXPECT_EQ(line.priority.label, row.tags[0].label);
        EXPECT_EQ(line.priority.color, row.tags[0].color);
        EXPECT_EQ(line.category.label, row.tags[1].label);
      }
    }
  }
  // The row opens the analysed mail under the mail list's key, with the radar's line as its preview.
  MailRadarItem item = radarItem(MailRadarPriority::normal, MailRadarCategory::event);
  const MailRadarRow row = buildRadarRow(item, lightAppThemeTokens(), false);
  EXPECT_EQ(mailMessageKey(row.summary), QStringLiteral("inbox:7:3"));
  EXPECT_EQ(row.summary.preview, QStringLiteral("请按时参加考试。"));
  EXPECT_TRUE(radarItemsByKey({item})->contains(QStringLiteral("inbox:7:3")));
}

TEST(MailRadarRows, TheListFilterHidesSeenMailWhenUnreadOnlyAndSearchesThreeFields) {
  struct Case {
    const char* name;
    bool seen;
    bool unreadOnly;
    QString search;
    bool shown;
  };
  const std::vector<Case> cases = {
      {"unseen, all", false, false, QString(), true},
      {"seen, all", true, false, QString(), true},
      {"unseen, unread only", false, true, QString(), true},
      {"seen, unread only", true, true, QString(), false},
      {"subject", false, false, QStringLiteral("期末"), true},
      {"sender, other case", false, false, QStringLiteral("JWC@ZOTA"), true},
      {"summary", false, false, QStringLiteral("按时参加"), true},
      {"across subject and sender", false, false, QStringLiteral("安排 教务处"), true},
      {"nowhere", false, false, QStringLiteral("讲座"), false},
      {"seen, found, unread only", true, true, QStringLiteral("期末"), false},
  };
  for (const Case& c : cases) {
    MailRadarItem item = radarItem();
    item.originalIsSeen = c.seen;
    EXPECT_EQ(radarListShows(item, c.unreadOnly, c.search), c.shown) << c.name;
  }
}

}  // namespace
}  // namespace zota
