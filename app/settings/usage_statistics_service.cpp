#include "app/settings/usage_statistics_service.h"

namespace zota {

UsageStatisticsService::UsageStatisticsService(QObject* parent) : QObject(parent) {}

UsageStatisticsService::~UsageStatisticsService() = default;

void UsageStatisticsService::recordLoginConsent(const QString& account) { Q_UNUSED(account); }

std::optional<QString> UsageStatisticsService::recordNotificationEvent(const QString& notificationId,
                                                                       const QString& kind,
                                                                       const std::optional<QString>& payload,
                                                                       Instant time) {
  Q_UNUSED(notificationId);
  Q_UNUSED(kind);
  Q_UNUSED(time);
  return payload;
}

void UsageStatisticsService::stopStatisticsBridge() {}

void UsageStatisticsService::dispose() {
  if (disposed_) return;
  stopStatisticsBridge();
  disposed_ = true;
}

}  // namespace zota

#include "moc_usage_statistics_service.cpp"
