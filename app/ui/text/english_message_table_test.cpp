#include "app/ui/text/app_text_internal.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace zota {
namespace {

using app_text_internal::englishMessageTable;

TEST(EnglishMessageTableTest, FileIsWellFormed) {
  const auto report = app_text_internal::checkEnglishMessageTable();
  EXPECT_TRUE(report.problems.isEmpty()) << report.problems.join(u'\n').toStdString();
  EXPECT_EQ(report.rowCount, englishMessageTable().size());
}

TEST(EnglishMessageTableTest, HoldsTheGivenRows) {
  const std::pair<const char*, const char*> rows[] = {
      {"首页", "Home"},
      {"邮箱", "Mail"},
      {"课表", "Timetable"},
      {"确定", "Confirm"},
      {"确认", "Confirm"},
      {"分钟", "Minutes"},
      {"小时", "Hours"},
      {"周一", "Monday"},
      {"周日", "Sunday"},
      {"仅本机", "On This Device"},
      {"资源库", "Library"},
      {"竖表", "List"},
      {"错误", "Error"},
      {"绑定 QX 账户", "Link your QX account"},
      {"打开 Lernio 活动详情", "Open Lernio Activity Details"},
      {"关闭通知", "Dismiss notification"},
      {"操作状态已更新", "Action status updated"},
      {"我已阅读并接受 ", "I have read and accept "},
      {"Reading Week\n假期", "Reading Week\nHoliday"},
      {"ZOTA.QX", "ZOTA.QX"},
      {"简体中文", "简体中文"},
      {"繁體中文", "繁體中文"},
      {"English", "English"},
      {"中文", "中文"},
  };
  for (const auto& [key, value] : rows) {
    const QString source = QString::fromUtf8(key);
    ASSERT_TRUE(englishMessageTable().contains(source)) << key;
    EXPECT_EQ(englishMessageTable().value(source), QString::fromUtf8(value)) << key;
  }
}

TEST(EnglishMessageTableTest, EveryRowIsTranslated) {
  // Only the language names keep Chinese characters in their English form.
  const QStringList ownLanguage = {QStringLiteral("简体中文"), QStringLiteral("繁體中文"), QStringLiteral("中文")};
  const QRegularExpression han(QStringLiteral("\\p{Han}"));
  for (auto row = englishMessageTable().cbegin(); row != englishMessageTable().cend(); ++row) {
    EXPECT_FALSE(row.key().isEmpty());
    EXPECT_FALSE(row.value().isEmpty()) << row.key().toStdString();
    if (!ownLanguage.contains(row.key())) {
      EXPECT_FALSE(han.match(row.value()).hasMatch()) << row.key().toStdString() << " -> " << row.value().toStdString();
    }
  }
}

}  // namespace
}  // namespace zota
