#include "app/settings/usage_statistics_service.h"

#include "app/settings/app_usage_tracker.h"

#include <gtest/gtest.h>

#include <optional>

namespace zota {
namespace {

TEST(UsageStatisticsTest, ScheduledRemindersKeepExactlyTheirPayload) {
  UsageStatisticsService service;
  service.recordLoginConsent(QStringLiteral("student@zota.edu.cn"));
  EXPECT_FALSE(service.hasConsent());
  const Instant at(std::chrono::seconds(1'790'000'000));
  for (const std::optional<QString>& payload :
       {std::optional<QString>(QStringLiteral(R"({"kind":"ddl","id":"42"})")), std::optional<QString>(QString()),
        std::optional<QString>()}) {
    EXPECT_EQ(service.recordNotificationEvent(QStringLiteral("ddl-42"), QStringLiteral("ddl"), payload, at), payload);
  }
  service.dispose();
  EXPECT_TRUE(service.isDisposed());
}

TEST(UsageStatisticsTest, TheTrackerNeverStartsOnTheDesktop) {
  AppUsageTracker tracker;
  tracker.start();
  EXPECT_FALSE(tracker.isStarted());
  // Nothing was started, so nothing can run on: no timers or connections hang off it.
  EXPECT_TRUE(tracker.findChildren<QObject*>().isEmpty());
  tracker.dispose();
  EXPECT_TRUE(tracker.isDisposed());
}

}  // namespace
}  // namespace zota
