#include "app/settings/app_usage_tracker.h"

#include "app/settings/usage_statistics_service.h"

namespace zota {

AppUsageTracker::AppUsageTracker(QObject* parent) : QObject(parent) {}

AppUsageTracker::~AppUsageTracker() = default;

void AppUsageTracker::start() {
  if (!isStatisticsSupported() || disposed_) return;
  started_ = true;
}

void AppUsageTracker::dispose() { disposed_ = true; }

}  // namespace zota

#include "moc_app_usage_tracker.cpp"
