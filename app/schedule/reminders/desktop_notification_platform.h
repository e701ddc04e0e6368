// The desktop's notification platform: Linux has no scheduler for notifications, so the pending requests
// live in a private file of the app's data folder (mode 0600, replaced atomically after each batch of
// changes, once the event loop's turn that made them ends, on a writer thread of its own) and each
// is shown through org.freedesktop.Notifications Notify on the session bus when it falls due, by a timer
// while the app runs.
//
// The timer counts monotonic time, which stands still while the machine sleeps: a wall-clock check every
// so often and logind's PrepareForSleep(false) on the system bus (where there is one) re-arm it, so what
// fell due during a suspend comes once, at the wake. The same rules apply to every late delivery, at the
// start or in a running app: a request more than the catch-up grace late (an hour by default: a class or
// deadline reminder much older than that only confuses) or past its staleAt (the class has begun) is
// dropped, and late requests of the merge channel (the deadline reminders) come as one notification.
//
// A request is shown at most once: before Notify is called it leaves the pending list and joins the
// delivered ones in the file, and the write is awaited, so a crash just after a show does not repeat it.
// The file keeps the ids delivered within the last day. A request that cannot be shown (no notification
// daemon, a D-Bus error) goes back to the pending list and is tried again when a daemon takes the name or
// after the retry interval.
//
// At initialisation the file is read; a missing, cut or corrupt file reads as empty and is written anew.
// Long titles and bodies are cut here, where the desktop's limits are known.
//
// UI thread only, apart from the file's writer thread, which sees only snapshots of the requests.
#pragma once

#include "app/base/clock.h"
#include "app/schedule/reminders/notification_platform.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QDBusServiceWatcher;

namespace zota {

class DesktopNotificationPlatform final : public QObject, public NotificationPlatform {
  Q_OBJECT

 public:
  struct Options {
    QString scheduleFilePath;  // empty: kept in memory only (a platform without a data folder)
    // The bus the notification daemon is on; the session bus in the app, a private one in tests.
    QDBusConnection bus = QDBusConnection::sessionBus();
    Clock* clock = nullptr;  // null: systemClock()
    std::chrono::seconds catchUpGrace{3600};
    std::chrono::milliseconds retryInterval{30000};
    // How often the wall clock is compared with the armed timer (a suspend or a changed system clock).
    std::chrono::milliseconds wallClockCheckInterval{45000};
    // Where logind announces sleep and wake; the system bus in the app, a private one in tests.
    QDBusConnection sleepBus = QDBusConnection::systemBus();
    // Late requests of this channel, two or more at once, are shown as the one request mergeLate makes of
    // them (null: each alone).
    QString mergeLateChannelId = QStringLiteral("ddl_reminders");
    std::function<NotificationRequest(const QList<NotificationRequest>&)> mergeLate;
  };

  // A request shown more than this after its time counts as late.
  static constexpr std::chrono::minutes kLateAfter{2};

  static constexpr int kMaximumTitleLength = 200;
  static constexpr int kMaximumBodyLength = 1000;

  explicit DesktopNotificationPlatform(Options options, QObject* parent = nullptr);
  ~DesktopNotificationPlatform() override;

  QCoro::Task<void> initialize(NotificationPlatformSettings settings) override;
  QCoro::Task<QList<int>> pendingRequestIds() override;
  QCoro::Task<void> cancel(int id) override;
  QCoro::Task<void> cancelAll() override;
  QCoro::Task<void> schedule(NotificationRequest request) override;
  QCoro::Task<QList<int>> deliveredRequestIds() override;

  // The pending requests, earliest first.
  QList<NotificationRequest> pendingRequests() const;
  // Shows every request whose time has come (the timers call it; tests with a fake clock call it).
  void deliverDueRequests();
  // What the wall-clock check and a wake do: deliver what is due and re-arm the timer by the wall clock.
  void checkWallClock();
  // Returns once every write of the schedule file asked for so far is done.
  void waitForWrites();

  // The text as handed to the daemon: cut to the length with "…" in place of the rest.
  static QString cutForDesktop(const QString& text, int maximumLength);

 signals:
  // Notify answered for the request (the daemon's notification id beside it).
  void requestDelivered(int id, uint desktopId);
  void deliveryFailed(int id, const QString& error);

 private:
  void ensureLoaded();
  void load();
  void save();
  // The file is written once the current turn of the event loop ends (and at destruction).
  void markChanged();
  void arm();
  // Drops what is too late to show; true when something was dropped.
  bool dropStale(Instant now);
  // shown: what Notify gets; members: the requests it stands for (itself, or the merged ones).
  void send(NotificationRequest shown, QList<NotificationRequest> members);
  void sendAll();
  void pruneDelivered(Instant now);
  Q_SLOT void onPrepareForSleep(bool sleeping);

  Options options_;
  Clock& clock_;
  bool loaded_ = false;
  QString applicationName_;
  QHash<int, NotificationRequest> pending_;  // by id
  QHash<int, Instant> delivered_;            // id: when it was handed to Notify, within the last day
  std::optional<bool> bodyMarkup_;  // whether the daemon reads the body as markup; none until asked
  bool askingCapabilities_ = false;
  bool saveQueued_ = false;
  std::shared_ptr<std::atomic<int>> writeGeneration_ = std::make_shared<std::atomic<int>>(0);
  QThreadPool writer_;  // one thread: the file's writes land in the order they were asked for
  QTimer timer_;
  QTimer retry_;
  QTimer wallClockCheck_;
  std::unique_ptr<QDBusServiceWatcher> watcher_;
};

}  // namespace zota
