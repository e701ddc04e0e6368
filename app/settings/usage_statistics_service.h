// Usage and reminder statistics exist only in the iOS and macOS builds. In this build the gate is closed
// for good, and what remains are the entry points the rest of the app calls, so it is wired without
// conditions:
// - no statistics record ("statistics.v1") is ever read or written, nothing is counted or uploaded, and
//   no request reaches the back end's statistics endpoints or the "zota/apple_statistics" channel;
// - the service is never bound to an account and so never has consent.
// UI thread only.
#pragma once

#include "app/base/instant.h"

#include <QObject>
#include <QString>

#include <optional>

namespace zota {

// False in this build: statistics are supported only on iOS and macOS.
constexpr bool isStatisticsSupported() { return false; }

class UsageStatisticsService : public QObject {
  Q_OBJECT

 public:
  explicit UsageStatisticsService(QObject* parent = nullptr);
  ~UsageStatisticsService() override;

  bool hasConsent() const { return false; }

  // Called by the login page after the privacy and statistics consent; stores nothing here.
  void recordLoginConsent(const QString& account);

  // Called by the reminder service for every scheduled notification (kind "schedule" or "ddl"): the
  // payload to schedule. Notification statistics are never on here, so it is the payload given.
  std::optional<QString> recordNotificationEvent(const QString& notificationId, const QString& kind,
                                                 const std::optional<QString>& payload, Instant time);

  // At disposal: the statistics bridge never starts in this build, so there is nothing to stop.
  void stopStatisticsBridge();

  void dispose();
  bool isDisposed() const { return disposed_; }

 private:
  bool disposed_ = false;
};

}  // namespace zota
