// What the reminder service needs of the desktop's notifications: a store of pending requests, each shown
// at its time. The platform's list of pending requests is the only record of what was scheduled.
//
// All operations are asynchronous and run on the UI thread; a failure raises. schedule refuses a request
// whose time lies before the present with NotificationTimeError; a request with the id of a pending one
// replaces it. deliveredRequestIds names the requests shown within the last day, so a rebuild does not
// schedule again what was already shown under the same id.
#pragma once

#include "app/base/errors.h"
#include "app/base/instant.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace zota {

struct NotificationChannel {
  QString id;
  QString name;
  QString description;

  friend bool operator==(const NotificationChannel&, const NotificationChannel&) = default;
};

struct NotificationRequest {
  int id = 0;
  QString title;
  QString body;
  Instant time;
  QString payload;
  NotificationChannel channel;
  // After this instant showing it only misleads (the class it announces has begun); none: no such end.
  std::optional<Instant> staleAt;

  friend bool operator==(const NotificationRequest&, const NotificationRequest&) = default;
};

struct NotificationPlatformSettings {
  QString applicationName;
  QString applicationUserModelId;
  QString toastActivatorClassId;
};

// The request's time lies before the present.
class NotificationTimeError : public StateError {
 public:
  using StateError::StateError;
};

class NotificationPlatform {
 public:
  virtual ~NotificationPlatform() = default;
  virtual QCoro::Task<void> initialize(NotificationPlatformSettings settings) = 0;
  virtual QCoro::Task<QList<int>> pendingRequestIds() = 0;
  virtual QCoro::Task<void> cancel(int id) = 0;
  virtual QCoro::Task<void> cancelAll() = 0;
  virtual QCoro::Task<void> schedule(NotificationRequest request) = 0;
  virtual QCoro::Task<QList<int>> deliveredRequestIds() = 0;
};

}  // namespace zota
