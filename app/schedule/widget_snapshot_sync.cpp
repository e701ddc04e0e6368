/*
 * Keeps the widget's panel data in step with the session, fixed schedule, live activity settings
 * and language. A change signal starts a debounce wait, and the last wait standing runs a pass
 * that tells the bridge the language and then hands over a snapshot, or clears it when signed out.
 * Passes go through passes_ and skip what the bridge has already accepted, as remembered in
 * lastLanguage_, lastHanded_ and cleared_. A failed pass comes back through the same wait with a
 * longer interval. The object may be destroyed during a wait, so the coroutines hold a QPointer
 * and check it after each co_await.
 */
#include "app/schedule/widget_snapshot_sync.h"

#include "app/schedule/calendar/calendar_days.h"
#include "app/ui/text/app_locale.h"

#include <QLoggingCategory>

namespace zota {
namespace {

Q_LOGGING_CATEGORY(widgetSnapshotLog, "zota.schedule.widget")

class DesktopWidgetSnapshotBridge final : public WidgetSnapshotBridge {
 public:
  // Each call finishes at once without effect, so a pass counts it as a successful hand-over.
  QCoro::Task<void> setInterfaceLanguage(QString) override { co_return; }
  QCoro::Task<void> updateSnapshot(WidgetPanelSnapshot) override { co_return; }
  QCoro::Task<void> clearSnapshot() override { co_return; }
};

}  // namespace

WidgetSnapshotBridge& desktopWidgetSnapshotBridge() {
  static DesktopWidgetSnapshotBridge bridge;
  return bridge;
}

WidgetSnapshotSync::WidgetSnapshotSync(WidgetSnapshotSources sources, QObject* parent)
    : QObject(parent),
      sources_(std::move(sources)),
      clock_(sources_.clock ? sources_.clock : &systemClock()),
      sleeper_(sources_.sleeper ? sources_.sleeper : &systemSleeper()),
      bridge_(sources_.bridge ? sources_.bridge : &desktopWidgetSnapshotBridge()) {
  // Q_ASSERT is dropped in release builds and later code dereferences these four without checking,
  // so the caller must supply them. Clock, sleeper and bridge fall back to defaults when null.
  Q_ASSERT(sources_.session && sources_.fixedSchedule && sources_.liveActivities && sources_.language);
}

WidgetSnapshotSync::~WidgetSnapshotSync() { dispose(); }

void WidgetSnapshotSync::start() {
  if (started_ || disposed_) return;
  started_ = true;
  const auto schedule = [this] { scheduleSnapshotSync(); };
  connections_ << connect(sources_.session, &SchoolSessionController::changed, this, schedule)
               << connect(sources_.fixedSchedule, &FixedScheduleStore::changed, this, schedule)
               << connect(sources_.liveActivities, &LiveActivityPreferences::changed, this, schedule)
               << connect(sources_.language, &AppLanguageSettings::changed, this, schedule);
  scheduleSnapshotSync();
}

// While this holds, requests are dropped, not queued, so a half-restored session cannot clear the
// widget. A later signal or call has to start the next pass.
bool WidgetSnapshotSync::isSessionBusy() const {
  return sources_.session->isRestoring() || sources_.session->isLoginBusy();
}

void WidgetSnapshotSync::scheduleSnapshotSync(std::optional<std::chrono::milliseconds> delay) {
  if (disposed_ || isSessionBusy()) return;
  // With three quick signals the tickets are 1, 2 and 3, and only the wait holding 3 goes on to a
  // pass.
  const quint64 ticket = ++timerTicket_;  // a timer already waiting finds its ticket gone and stops
  timerPending_ = true;
  QCoro::Task<void> waiting =
      waitThenSync(QPointer<WidgetSnapshotSync>(this), sleeper_, ticket, delay.value_or(sources_.debounce));
  Q_UNUSED(waiting);
}

QCoro::Task<void> WidgetSnapshotSync::waitThenSync(QPointer<WidgetSnapshotSync> self, Sleeper* sleeper,
                                                   quint64 ticket, std::chrono::milliseconds delay) {
  QCoro::Task<void> sleeping = sleeper->sleepFor(delay);
  co_await std::move(sleeping);
  if (!self || self->disposed_ || self->timerTicket_ != ticket) co_return;
  // Reset before the pass, because a failing pass schedules a retry that sets it again.
  self->timerPending_ = false;
  QCoro::Task<void> pass = self->syncWidgetSnapshotNow();
  co_await std::move(pass);
}

QCoro::Task<void> WidgetSnapshotSync::syncWidgetSnapshotNow() {
  QPointer<WidgetSnapshotSync> self(this);
  // The lambda holds the QPointer, not this, so a run after destruction meets a null self and
  // ends.
  return passes_.run([self] { return runPass(self); });
}

QString WidgetSnapshotSync::currentLanguageTag() const {
  if (sources_.languageTag) return sources_.languageTag();
  return sources_.language->languageTagFor(devicePreferredLocales());
}

WidgetPanelSnapshot WidgetSnapshotSync::buildPanelSnapshot(const QString& languageTag) const {
  // Held in a local so the timetable stays alive while its raw pointer is in use; null is passed
  // on when there is none.
  const std::shared_ptr<const TimetableSnapshot> timetable =
      sources_.timetable ? sources_.timetable() : std::shared_ptr<const TimetableSnapshot>();
  const QList<LernioActivityItem>& deadlines = sources_.session->timeline();
  WidgetPanelSnapshot panel;
  panel.snapshot = buildWidgetSnapshot(clock_->now(), sources_.fixedSchedule->entries(), deadlines, timetable.get(),
                                       languageTag, sources_.dayRule ? *sources_.dayRule : academicCalendarDayRule());
  const LiveActivityPreferences& live = *sources_.liveActivities;
  panel.liveActivities = {live.isEnabled(),        live.isCourseEnabled(),
                          live.isDeadlineEnabled(), live.classLeadMinutes(),
                          live.courseDismissAfterStartMinutes(), live.deadlineLeadMinutes()};
  return panel;
}

void WidgetSnapshotSync::retryLater(const QString& logLine) {
  qCWarning(widgetSnapshotLog).noquote() << logLine;
  // Shares the ticket with ordinary requests, so a new change signal replaces the long retry wait
  // with the short debounce.
  scheduleSnapshotSync(std::chrono::duration_cast<std::chrono::milliseconds>(sources_.retryInterval));
}

// What was handed over is remembered only once the bridge took it, so a failed hand-over is repeated.
QCoro::Task<void> WidgetSnapshotSync::runPass(QPointer<WidgetSnapshotSync> self) {
  // Checked again because the session may have become busy since the wait began.
  if (!self || self->disposed_ || self->isSessionBusy()) co_return;
  WidgetSnapshotBridge* bridge = self->bridge_;
  std::optional<QString> failure;
  try {
    const QString tag = self->currentLanguageTag();
    if (self->lastLanguage_ != tag) {
      QCoro::Task<void> telling = bridge->setInterfaceLanguage(tag);
      co_await std::move(telling);
      if (!self || self->disposed_) co_return;
      // Remembered apart from the snapshot, so a retry after a failed snapshot does not send the
      // language again.
      self->lastLanguage_ = tag;
    }
    if (self->sources_.session->isSignedIn()) {
      WidgetPanelSnapshot panel = self->buildPanelSnapshot(tag);
      if (!self->lastHanded_ || !panel.sameContent(*self->lastHanded_)) {
        QCoro::Task<void> handing = bridge->updateSnapshot(panel);
        co_await std::move(handing);
        if (!self || self->disposed_) co_return;
        self->lastHanded_ = panel;
        self->cleared_ = false;
      }
    } else if (!self->cleared_) {
      QCoro::Task<void> clearing = bridge->clearSnapshot();
      co_await std::move(clearing);
      if (!self || self->disposed_) co_return;
      // Forgotten on sign-out, so signing in again hands the panel over even if its content is the
      // same as before.
      self->lastHanded_.reset();
      self->cleared_ = true;
    }
  } catch (const WidgetBridgeUnavailable&) {
    failure = QStringLiteral("Widget snapshot bridge unavailable.");
  } catch (const std::exception& error) {
    const auto* own = dynamic_cast<const Error*>(&error);
    failure = QStringLiteral("Widget snapshot sync failed: ") + (own ? own->text() : QString::fromUtf8(error.what()));
  }
  if (failure && self && !self->disposed_) self->retryLater(*failure);
}

void WidgetSnapshotSync::dispose() {
  if (disposed_) return;
  disposed_ = true;
  // Makes a wait still asleep find its ticket outdated and stop.
  ++timerTicket_;
  timerPending_ = false;
  for (const QMetaObject::Connection& connection : connections_) disconnect(connection);
  connections_.clear();
}

}  // namespace zota

#include "moc_widget_snapshot_sync.cpp"
