/*
 * Turns account changes and store edits into bindings and passes of the personal sync peer. An
 * account change starts a chain of store bindings that ends at that peer; an edit goes through a
 * debounce first. For a pass, collectLocalSettings flattens three stores into one Json document,
 * and applySyncedSettings splits a merged document back into them. Coroutines here may resume
 * after the owner changed or the controller died, so they compare owner_, burst_ and alive_ with
 * what they held before suspending.
 */
#include "app/settings/local_settings_controller.h"

#include "app/base/account_id.h"
#include "app/settings/account_habit_values.h"
#include "app/settings/course_display_settings.h"
#include "app/settings/personal_settings_map.h"

namespace zota {

LocalSettingsController::LocalSettingsController(LocalSettingsPeers peers, PreferencesStore& preferences,
                                                 QObject* parent)
    : QObject(parent),
      peers_(peers),
      sleeper_(peers.sleeper ? *peers.sleeper : systemSleeper()),
      courseDisplay_(preferences) {
  // A factory takes precedence over a personalSync passed in as well. It runs in the body, when
  // all members are built, because it receives this object as the pass's local side.
  if (peers_.makePersonalSync) {
    ownPersonalSync_ = peers_.makePersonalSync(*this);
    peers_.personalSync = ownPersonalSync_.get();
  }
  Q_ASSERT(peers_.personalSync);
  connections_ << connect(peers_.session, &LocalSettingsSession::changed, this, [this] { rebindOwner(); });
  connections_ << connect(peers_.accountSync, &LocalSettingsAccountSync::changed, this,
                          [this] { bindPersonalSyncToAccountState(); });
  connections_ << connect(peers_.fixedSchedule, &LocalSettingsFixedSchedule::changed, this,
                          [this] { scheduleDebouncedSync(); });
  connections_ << connect(&courseDisplay_, &CourseDisplayPreferenceStore::changed, this,
                          [this] { scheduleDebouncedSync(); });
  connections_ << connect(peers_.habits, &AccountHabitStore::changed, this, [this] { scheduleDebouncedSync(); });
  // owner_ starts empty, so with nobody signed in this returns early and binds nothing until the
  // session reports an account.
  rebindOwner();
  ForegroundPoller& poller = peers_.poller ? *peers_.poller : ForegroundPoller::instance();
  // The task calls runPass() directly, so foreground_ does not hold it back; the poller decides
  // when it is due.
  cancelPoller_ = poller.registerPollerTask(pollInterval, this, [this]() { return runPass(); });
}

LocalSettingsController::~LocalSettingsController() { dispose(); }

void LocalSettingsController::rebindOwner() {
  if (disposed_) return;
  const std::optional<QString> owner = accountKeyOf(peers_.session->signedInAccount());
  if (owner == owner_) return;
  owner_ = owner;
  // Unbinding comes before the first store is rebound, so personal sync is not left on the old
  // owner while the stores move to the new one.
  peers_.personalSync->bindPersonalSyncOwner(std::nullopt);
  // Runs on by itself; every step checks that it is still wanted.
  QCoro::Task<void> binding = rebindLocalSettings(owner);
  Q_UNUSED(binding);
}

QCoro::Task<void> LocalSettingsController::rebindLocalSettings(std::optional<QString> owner) {
  const std::shared_ptr<bool> alive = alive_;
  // *alive is read first: once it is false, the members after it must not be touched, as the
  // controller may be gone. The shared_ptr copy keeps the flag itself valid.
  const auto current = [this, alive, owner] { return *alive && !disposed_ && owner_ == owner; };
  try {
    QCoro::Task<void> habits = peers_.habits->bindHabitOwner(owner);
    co_await std::move(habits);
  } catch (const std::exception&) {
    // The habit store keeps its own error text.
  }
  if (!current()) co_return;
  courseDisplay_.bindCourseDisplayOwner(owner);
  if (owner) {
    try {
      QCoro::Task<void> schedule = peers_.fixedSchedule->currentFixedSchedule();
      co_await std::move(schedule);
    } catch (const std::exception&) {
      // Recorded by the fixed schedule store; personal sync then finds it not ready.
    }
    if (!current()) co_return;
    try {
      QCoro::Task<void> binding = peers_.accountSync->loadStoredBindingOnce(*owner);
      co_await std::move(binding);
    } catch (const std::exception&) {
      // Without a stored binding sync simply stays off.
    }
    if (!current()) co_return;
  }
  // Reached without an owner too, which ends a sign-out with a second binding to none.
  bindPersonalSyncToAccountState();
}

void LocalSettingsController::bindPersonalSyncToAccountState() {
  if (disposed_) return;
  const bool enabled = owner_ && peers_.accountSync->isCloudSyncEnabled(*owner_);
  peers_.personalSync->bindPersonalSyncOwner(enabled ? owner_ : std::nullopt);
}

void LocalSettingsController::scheduleDebouncedSync() {
  if (disposed_) return;
  // Each change takes a new number, which makes all waiting debounces stale. Changes at 0 and 400
  // ms give bursts 1 and 2: the first wakes at 1000 ms and stops, the second triggers at 1400 ms.
  QCoro::Task<void> waiting = debounce(++burst_);
  Q_UNUSED(waiting);
}

QCoro::Task<void> LocalSettingsController::debounce(quint64 burst) {
  const std::shared_ptr<bool> alive = alive_;
  QCoro::Task<void> sleeping = sleeper_.sleepFor(debounceDelay);
  co_await std::move(sleeping);
  // A later change restarted the delay.
  if (!*alive || burst != burst_) co_return;
  triggerPersonalSync();
}

void LocalSettingsController::setSyncTriggerEnabled(bool foreground) {
  foreground_ = foreground;
  if (foreground) triggerPersonalSync();
}

void LocalSettingsController::triggerPersonalSync() {
  if (disposed_ || !foreground_) return;
  QCoro::Task<void> pass = runPass();
  Q_UNUSED(pass);
}

QCoro::Task<void> LocalSettingsController::runPass() {
  if (disposed_) co_return;
  QCoro::Task<void> pass = peers_.personalSync->runPersonalSyncPass();
  co_await std::move(pass);
}

namespace {

StateError notReady() { return StateError(QStringLiteral("Local settings not ready")); }

// The course display members of a document (neither "entry:" nor "habit:").
Json courseDisplayMembers(const Json& document) {
  Json members = Json::object();
  if (!document.is_object()) return members;
  for (const auto& item : document.items()) {
    // rfind with position 0 matches only at the start of the key, so it is a prefix test.
    if (item.key().rfind("entry:", 0) == 0 || item.key().rfind("habit:", 0) == 0) continue;
    members[item.key()] = item.value();
  }
  return members;
}

// The "habit:" members with the prefix removed.
Json habitMembers(const Json& document) {
  Json habits = Json::object();
  if (!document.is_object()) return habits;
  for (const auto& item : document.items()) {
    // "habit:" is 6 characters long: "habit:app.x" becomes "app.x". collectLocalSettings puts the
    // prefix back.
    if (item.key().rfind("habit:", 0) == 0) habits[item.key().substr(6)] = item.value();
  }
  return habits;
}

}  // namespace

// Waits for all three stores, then checks the whole state in one go, so a partly loaded document
// is not returned. A failure leaves as an exception; errors from loading the habits pass through
// unchanged.
QCoro::Task<Json> LocalSettingsController::collectLocalSettings(QString account) {
  const std::optional<QString> owner = accountKeyOf(account);
  const std::shared_ptr<bool> alive = alive_;
  LocalSettingsFixedSchedule* fixedSchedule = peers_.fixedSchedule;
  AccountHabitStore* habits = peers_.habits;
  QCoro::Task<bool> loading = fixedSchedule->currentFixedScheduleSucceeded();
  const bool scheduleReady = co_await std::move(loading);
  // Needed after every wait, before courseDisplay_ or another member is used again.
  if (!*alive) throw notReady();
  bool displaySaved = true;
  try {
    QCoro::Task<void> saving = courseDisplay_.ensureCourseDisplaySaved();
    co_await std::move(saving);
  } catch (const StateError&) {
    // Only noted here; the joint check below turns it into the "not ready" error once the habits
    // have loaded.
    displaySaved = false;
  }
  if (!*alive) throw notReady();
  QCoro::Task<void> habitsLoading = habits->ensureHabitsLoaded();
  co_await std::move(habitsLoading);
  // The account asked for must be the controller's owner and also the one the display store is
  // bound to, since during a rebind the store can lag behind owner_. There is no suspension from
  // here to the return, so the document is one consistent snapshot.
  if (!*alive || disposed_ || !owner || owner_ != owner || courseDisplay_.ownerKey() != owner ||
      !courseDisplay_.isLoaded() || courseDisplay_.hasError() || !displaySaved || !scheduleReady) {
    throw notReady();
  }
  Json document = toPersonalSettingsMap(courseDisplay_.settings(), fixedSchedule->fixedScheduleEntries());
  for (const auto& item : habits->values().items()) document["habit:" + item.key()] = item.value();
  co_return document;
}

QCoro::Task<void> LocalSettingsController::applySyncedSettings(QString account, Json before, Json target,
                                                               std::function<bool()> isCurrent) {
  const std::optional<QString> owner = accountKeyOf(account);
  if (!owner) co_return;
  const std::function<bool()> current = isLocalSettingsCurrent(owner, std::move(isCurrent));
  LocalSettingsFixedSchedule* fixedSchedule = peers_.fixedSchedule;
  AccountHabitStore* habits = peers_.habits;
  if (!current()) co_return;
  // The store gets the unfiltered documents and the guard itself, so it can test the guard during
  // its own waits.
  QCoro::Task<void> schedules = fixedSchedule->applyFixedScheduleSync(*owner, before, target, current);
  co_await std::move(schedules);
  if (!current()) co_return;
  // Taken after the schedule step, so edits made during that wait count as local changes in the
  // merge.
  const Json present = courseDisplayMembers(toPersonalSettingsMap(courseDisplay_.settings(), {}));
  // Three-way merge per member: with before "A", present "B" and target "C" the local "B" stays;
  // with before and present both "A", "C" is taken over.
  const Json merged = mergeHabitValues(courseDisplayMembers(before), present, courseDisplayMembers(target));
  // An equal result skips the write, and with it the clearing of pending edits that applying whole
  // settings brings.
  if (!jsonDeepEquals(merged, present)) {
    QCoro::Task<void> display = courseDisplay_.applyCourseDisplaySettings(courseDisplayFromPersonalSettings(merged));
    co_await std::move(display);
    if (!current()) co_return;
  }
  QCoro::Task<void> merging = habits->mergeSyncedHabits(habitMembers(before), habitMembers(target));
  co_await std::move(merging);
}

std::function<bool()> LocalSettingsController::isLocalSettingsCurrent(std::optional<QString> owner,
                                                                       std::function<bool()> inner) const {
  const std::shared_ptr<bool> alive = alive_;
  // An empty inner counts as true. As the lambda holds its own reference to the flag, it may be
  // called after the controller is destroyed and then answers false.
  return [this, alive, owner = std::move(owner), inner = std::move(inner)] {
    return *alive && !disposed_ && owner_ == owner && (!inner || inner());
  };
}

void LocalSettingsController::dispose() {
  if (disposed_) return;
  // Set first, so that anything below that calls back into the controller finds it disposed. The
  // peers are still used here and must outlive this call.
  disposed_ = true;
  if (cancelPoller_) cancelPoller_();
  ++burst_;  // cancels a running debounce
  // Comes before the habits are unbound, so their change signal no longer starts a debounce.
  for (const auto& connection : connections_) disconnect(connection);
  connections_.clear();
  QCoro::Task<void> unbinding = peers_.habits->bindHabitOwner(std::nullopt);
  Q_UNUSED(unbinding);
  peers_.personalSync->dispose();
  courseDisplay_.dispose();
  *alive_ = false;
}

}  // namespace zota

#include "moc_local_settings_controller.cpp"
