// WidgetSnapshotSync: keeps the home-screen panel's copy of the upcoming schedule current. The phone builds
// show it in a native panel; the desktop has none, so its bridge takes everything and does nothing, and
// the sync runs only so that the panel would be fed the same way.
//
// Once started it listens to the session, the fixed schedule store, the live-activity preferences and the
// language settings, and every change (and the root state's resume) schedules a pass 300 ms later; a
// burst of changes gives one pass 300 ms after the last. Nothing is scheduled or passed after dispose()
// or while the session restores its stored login or signs in.
//
// A pass hands the bridge the interface language when it changed, then, while an account is signed in,
// the snapshot of the next four weeks with the live-activity settings when its content changed (not
// counting when it was built); while nobody is signed in it clears the bridge once. A bridge that is
// unavailable or fails is logged and a new pass is scheduled 30 s later. Passes run one at a time.
// UI thread only.
#pragma once

#include "app/accounts/session/school_session_controller.h"
#include "app/base/clock.h"
#include "app/base/serial_chain.h"
#include "app/schedule/fixed_schedule_store.h"
#include "app/schedule/model/widget_snapshot.h"
#include "app/settings/live_activity_preferences.h"
#include "app/settings/app_language_settings.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zota {

struct WidgetLiveActivitySettings {
  bool enabled = true;
  bool courseEnabled = true;
  bool deadlineEnabled = false;
  int classLeadMinutes = 15;
  int courseDismissAfterStartMinutes = 5;
  int deadlineLeadMinutes = 720;

  friend bool operator==(const WidgetLiveActivitySettings&, const WidgetLiveActivitySettings&) = default;
};

// What the panel receives.
struct WidgetPanelSnapshot {
  WidgetSnapshot snapshot;
  WidgetLiveActivitySettings liveActivities;

  bool sameContent(const WidgetPanelSnapshot& other) const {
    return snapshot.sameContent(other.snapshot) && liveActivities == other.liveActivities;
  }
};

// The panel cannot be reached at all.
class WidgetBridgeUnavailable : public Error {
 public:
  using Error::Error;
};

// The native side of the panel.
class WidgetSnapshotBridge {
 public:
  virtual ~WidgetSnapshotBridge() = default;
  virtual QCoro::Task<void> setInterfaceLanguage(QString languageTag) = 0;
  virtual QCoro::Task<void> updateSnapshot(WidgetPanelSnapshot snapshot) = 0;
  virtual QCoro::Task<void> clearSnapshot() = 0;
};

// The desktop's bridge: every call completes at once without effect.
WidgetSnapshotBridge& desktopWidgetSnapshotBridge();

struct WidgetSnapshotSources {
  SchoolSessionController* session = nullptr;          // required
  FixedScheduleStore* fixedSchedule = nullptr;         // required
  LiveActivityPreferences* liveActivities = nullptr;   // required
  AppLanguageSettings* language = nullptr;             // required
  Clock* clock = nullptr;                              // null: systemClock()
  Sleeper* sleeper = nullptr;                          // null: systemSleeper()
  WidgetSnapshotBridge* bridge = nullptr;              // null: desktopWidgetSnapshotBridge()
  // The session's timetable; none until it is loaded.
  std::function<std::shared_ptr<const TimetableSnapshot>()> timetable;
  // null: the language settings' tag for the device's locales.
  std::function<QString()> languageTag;
  const CalendarDayRule* dayRule = nullptr;  // null: academicCalendarDayRule()
  std::chrono::milliseconds debounce{300};
  std::chrono::milliseconds retryInterval{30000};
};

class WidgetSnapshotSync : public QObject {
  Q_OBJECT

 public:
  explicit WidgetSnapshotSync(WidgetSnapshotSources sources, QObject* parent = nullptr);
  ~WidgetSnapshotSync() override;

  // Subscribes to the four sources and schedules the first pass; once only, never after dispose().
  void start();
  // Restarts the one pending timer with the given delay (the debounce when none is given).
  void scheduleSnapshotSync(std::optional<std::chrono::milliseconds> delay = std::nullopt);
  // One pass now, after any pass still running.
  QCoro::Task<void> syncWidgetSnapshotNow();
  // Cancels the pending timer and stops listening; later calls do nothing.
  void dispose();

  bool isStarted() const { return started_; }
  bool isDisposed() const { return disposed_; }
  bool hasPendingTimer() const { return timerPending_; }

 private:
  static QCoro::Task<void> waitThenSync(QPointer<WidgetSnapshotSync> self, Sleeper* sleeper, quint64 ticket,
                                        std::chrono::milliseconds delay);
  static QCoro::Task<void> runPass(QPointer<WidgetSnapshotSync> self);
  bool isSessionBusy() const;
  QString currentLanguageTag() const;
  WidgetPanelSnapshot buildPanelSnapshot(const QString& languageTag) const;
  void retryLater(const QString& logLine);

  WidgetSnapshotSources sources_;
  Clock* clock_;
  Sleeper* sleeper_;
  WidgetSnapshotBridge* bridge_;
  bool started_ = false;
  bool disposed_ = false;
  bool timerPending_ = false;
  quint64 timerTicket_ = 0;
  std::optional<QString> lastLanguage_;
  std::optional<WidgetPanelSnapshot> lastHanded_;
  bool cleared_ = false;
  SerialChain passes_;
  QList<QMetaObject::Connection> connections_;
};

}  // namespace zota
