/*
 * Binding an owner starts a load, the load ends by starting a pass, and the pass drives the merge
 * between the local settings, the server and the account record. Each of these coroutines carries
 * the generation it began with and a weak reference to alive_, and drops out after an await once
 * either is outdated. The working state (epoch_, base_, journal_) changes in memory first and is
 * then saved; the saved copies follow only after the write has succeeded, and a failed pass
 * returns to them. Record writes go through recordChain_, which a load also waits on before it
 * reads.
 */
#include "app/accounts/qx/personal_sync/personal_sync_controller.h"

#include "app/base/atomic_file.h"
#include "app/base/errors.h"
#include "app/base/preferences_store.h"
#include "app/settings/account_habit_store.h"
#include "app/settings/account_habit_values.h"
#include "app/settings/account_record_store.h"
#include "app/settings/personal_settings_map.h"
#include "app/accounts/qx/personal_sync/personal_sync_client.h"

namespace zota {

namespace {

FormatError invalidPreferences() { return FormatError(QStringLiteral("Invalid sync preferences")); }

// "  BOB@X " and "bob@x" give the same key, so they share one record and binding the second after
// the first changes nothing.
QString normalizedOwner(const QString& account) { return account.trimmed().toLower(); }

// The guard handed to the application of a merged state.
std::function<bool()> passGuard(std::weak_ptr<bool> alive, const PersonalSyncController* controller, int generation) {
  // The weak reference is tested first: the raw controller pointer may be followed only while the
  // controller still exists.
  return [alive, controller, generation]() {
    return !alive.expired() && !controller->isDisposed() && controller->generation() == generation;
  };
}

}  // namespace

PersonalSyncController::PersonalSyncController(Peers peers, QObject* parent)
    : QObject(parent), peers_(peers), clock_(peers.clock ? *peers.clock : systemClock()) {
  // Preferences and clock may be null: queueSave tests the one, and the initializer above replaces
  // the other with the system clock.
  Q_ASSERT(peers_.local && peers_.client && peers_.records);
}

PersonalSyncController::~PersonalSyncController() { dispose(); }

void PersonalSyncController::notify() {
  if (!disposed_) emit changed();
}

// Raising the generation outdates every suspended load and pass. An outdated pass returns without
// clearing running_, so it is cleared here.
void PersonalSyncController::dispose() {
  if (disposed_) return;
  disposed_ = true;
  ++generation_;
  running_ = false;
}

// No key and a blank key both mean no owner. Binding the current owner again returns early without
// reading the record, which is why rebind() goes through no owner first.
void PersonalSyncController::bindPersonalSyncOwner(std::optional<QString> ownerKey) {
  if (disposed_) return;
  std::optional<QString> owner;
  if (ownerKey && !normalizedOwner(*ownerKey).isEmpty()) owner = normalizedOwner(*ownerKey);
  if (owner == owner_) return;
  // Taken before notify(): if a listener binds another owner from within changed(), the load
  // started below carries an old number and stops at its first check.
  const int generation = ++generation_;
  owner_ = owner;
  loaded_ = false;
  // A pass of the previous owner will not reset this flag any more; left set, it would make
  // runPersonalSyncPass() refuse the new owner.
  running_ = false;
  lastSuccess_.reset();
  errorText_.reset();
  epoch_ = 0;
  base_ = Json::object();
  journal_.reset();
  savedEpoch_ = 0;
  savedBase_ = Json::object();
  savedJournal_.reset();
  notify();
  if (!owner) return;
  // The coroutine runs on by itself after the task object is gone. Nobody awaits it, so loadOwner
  // turns read failures into errorText_.
  QCoro::Task<void> loading = loadOwner(generation, *owner);
  Q_UNUSED(loading);
}

QCoro::Task<void> PersonalSyncController::syncNow() { return runPersonalSyncPass(); }

void PersonalSyncController::rebind() {
  if (disposed_ || loaded_ || !owner_) return;
  // A copy, because the first bind below clears owner_.
  const QString owner = *owner_;
  bindPersonalSyncOwner(std::nullopt);
  bindPersonalSyncOwner(owner);
}

// Queues an empty job behind the saves and waits for it. Exceptions are swallowed, so a caller
// learns that the saves have ended, not that they succeeded.
QCoro::Task<void> PersonalSyncController::recordSavesSettled() {
  QCoro::Task<void> settled = queueNothing();
  try {
    co_await std::move(settled);
  } catch (...) {
  }
}

// The jobs of the record chain are made outside any coroutine: g++ 12 destroys the captures of a lambda
// made inside a coroutine frame twice.
QCoro::Task<void> PersonalSyncController::queueNothing() {
  return recordChain_.run([]() -> QCoro::Task<void> { co_return; });
}

QCoro::Task<void> PersonalSyncController::queueSave(QString owner, Json record) {
  // The job captures the stores, the owner and the record by value and never the controller, so it
  // writes the state as it was when queued, under the owner it belonged to.
  AccountRecordStore* records = peers_.records;
  PreferencesStore* preferences = peers_.preferences;
  return recordChain_.run([records, preferences, owner, record]() -> QCoro::Task<void> {
    QCoro::Task<void> writing = records->writeAccountRecord(owner, recordName, record);
    co_await std::move(writing);
    QCoro::Task<std::optional<Json>> reading = records->readAccountRecord(owner, recordName);
    const std::optional<Json> back = co_await std::move(reading);
    if (!back) throw FileError(QStringLiteral("The sync record was not written"));
    // Last, so the old preference survives a record that was not written. An exception from the
    // removal fails the save too.
    if (preferences) {
      QCoro::Task<void> removing = preferences->remove(personalSyncLegacyKey(owner));
      co_await std::move(removing);
    }
  });
}

QCoro::Task<void> PersonalSyncController::loadOwner(int generation, QString owner) {
  std::weak_ptr<bool> alive = alive_;
  // A save queued before this bind may be for the same record; reading ahead of it would load a
  // state about to be replaced.
  QCoro::Task<void> waiting = recordSavesSettled();
  co_await std::move(waiting);
  if (alive.expired() || !isCurrent(generation)) co_return;
  std::optional<QString> failure;
  try {
    QCoro::Task<std::optional<Json>> reading = peers_.records->readAccountRecord(owner, recordName);
    const std::optional<Json> record = co_await std::move(reading);
    if (alive.expired() || !isCurrent(generation)) co_return;
    // A missing record is no failure: the owner starts with epoch 0, an empty base and no journal,
    // as the bind left them.
    if (record) loadRecord(*record);
  } catch (const AccountSyncReadException& error) {
    failure = error.text();
  } catch (...) {
    failure = readFailedText;
  }
  if (alive.expired() || !isCurrent(generation)) co_return;
  if (failure) {
    // The record stays as it is on disk: nothing runs for this owner until it is bound again.
    errorText_ = failure;
    epoch_ = 0;
    base_ = Json::object();
    journal_.reset();
  } else {
    loaded_ = true;
  }
  notify();
  // After a failed read loaded_ is still false and this returns at once.
  QCoro::Task<void> passing = runPersonalSyncPass();
  co_await std::move(passing);
}

// Everything is checked and normalized in locals before the members are assigned, so a record that
// throws halfway leaves them untouched. A missing or null base or journal is accepted, a missing
// epoch is not.
void PersonalSyncController::loadRecord(const Json& record) {
  if (!record.is_object()) throw invalidPreferences();
  const std::optional<qint64> schema = record.contains("schema") ? jsonInt64(record["schema"]) : std::nullopt;
  const std::optional<qint64> epoch = record.contains("epoch") ? jsonInt64(record["epoch"]) : std::nullopt;
  if (!schema || (*schema != 1 && *schema != 2) || !epoch) throw invalidPreferences();
  Json base = Json::object();
  std::optional<Json> journal;
  const auto baseMember = record.find("base");
  if (baseMember != record.end() && !baseMember->is_null()) base = normalizePersonalSettings(*baseMember);
  const auto journalMember = record.find("journal");
  if (journalMember != record.end() && !journalMember->is_null()) {
    if (!journalMember->is_object() || !journalMember->contains("before") || !journalMember->contains("target")) {
      throw invalidPreferences();
    }
    journal = Json{{"before", normalizePersonalSettings((*journalMember)["before"])},
                   {"target", normalizePersonalSettings((*journalMember)["target"])}};
  }
  // Schema 1 had an on/off switch. Unless enabled is literally true and no deletion is pending,
  // base and journal are dropped but the epoch stays: enabled true, deletionPending true and epoch
  // 4 load as epoch 4 with an empty base.
  if (*schema == 1) {
    const auto enabled = record.find("enabled");
    const auto deletion = record.find("deletionPending");
    const bool on = enabled != record.end() && enabled->is_boolean() && enabled->get<bool>();
    const bool deleting = deletion != record.end() && deletion->is_boolean() && deletion->get<bool>();
    if (!on || deleting) {
      base = Json::object();
      journal.reset();
    }
  }
  epoch_ = *epoch;
  base_ = std::move(base);
  journal_ = std::move(journal);
  savedEpoch_ = epoch_;
  savedBase_ = base_;
  savedJournal_ = journal_;
}

// Always written as schema 2, so a schema 1 record is upgraded by the first save. An absent
// journal becomes null, which loadRecord reads as none.
Json PersonalSyncController::recordDocument() const {
  Json record = Json::object();
  record["schema"] = 2;
  record["policy"] = "always-on.v1";
  record["epoch"] = epoch_;
  record["base"] = base_;
  record["journal"] = journal_ ? *journal_ : Json();
  return record;
}

// Queued after the previous save; written, read back (a record that cannot be read back fails the save),
// then the device's old preference goes. What was saved is what a failed pass falls back to.
QCoro::Task<void> PersonalSyncController::saveRecord() {
  if (!owner_) throw StateError(QStringLiteral("No sync owner"));
  // Copied before the await, so the saved members receive what this save wrote, whatever the
  // working members hold by then.
  const int generation = generation_;
  const qint64 epoch = epoch_;
  const Json base = base_;
  const std::optional<Json> journal = journal_;
  std::weak_ptr<bool> alive = alive_;
  QCoro::Task<void> saving = queueSave(*owner_, recordDocument());
  co_await std::move(saving);
  if (alive.expired() || !isCurrent(generation)) co_return;
  savedEpoch_ = epoch;
  savedBase_ = base;
  savedJournal_ = journal;
}

QCoro::Task<void> PersonalSyncController::runPersonalSyncPass() {
  // A call during a running pass is dropped, not queued.
  if (!loaded_ || running_ || !owner_ || disposed_) co_return;
  const int generation = generation_;
  running_ = true;
  notify();
  QCoro::Task<void> passing = pass(generation, *owner_);
  co_await std::move(passing);
}

QCoro::Task<void> PersonalSyncController::pass(int generation, QString owner) {
  std::weak_ptr<bool> alive = alive_;
  PersonalSyncLocalSettings* local = peers_.local;
  PersonalSyncClient* client = peers_.client;
  std::optional<QString> failure;
  bool conflicted = false;
  try {
    // The document is not used here; settings that cannot be collected end the pass before
    // anything is saved or requested.
    QCoro::Task<Json> collecting = local->collectLocalSettings(owner);
    co_await std::move(collecting);
    if (!passCurrent(alive, generation)) co_return;
    // A record that cannot be written fails the pass here, before the server is contacted.
    QCoro::Task<void> firstSave = saveRecord();
    co_await std::move(firstSave);
    if (!passCurrent(alive, generation)) co_return;

    QCoro::Task<PersonalSyncStatus> ensuring = client->ensure(owner);
    const PersonalSyncStatus status = co_await std::move(ensuring);
    if (!passCurrent(alive, generation)) co_return;
    if (!status.enabled || status.epoch < 1) throw FormatError(QStringLiteral("Invalid automatic sync receipt"));
    // Compared before epoch_ is overwritten. Epoch 0 means no earlier contact: 0 to 1 is a first
    // sync, 1 to 2 a reset.
    const bool reset = epoch_ != 0 && status.epoch != epoch_;
    epoch_ = status.epoch;
    QCoro::Task<void> epochSave = saveRecord();
    co_await std::move(epochSave);
    if (!passCurrent(alive, generation)) co_return;

    if (journal_) {
      const Json before = (*journal_)["before"];
      const Json target = (*journal_)["target"];
      QCoro::Task<void> finishing = local->applySyncedSettings(owner, before, target, passGuard(alive, this, generation));
      co_await std::move(finishing);
      if (!passCurrent(alive, generation)) co_return;
      base_ = target;
      journal_.reset();
      QCoro::Task<void> journalSave = saveRecord();
      co_await std::move(journalSave);
      if (!passCurrent(alive, generation)) co_return;
    }
    // The server's document was reset: against the old base, every member equal to it would take the
    // reset's absence and vanish everywhere; without a base the merge keeps the local members. Saved, so
    // a pass that fails later does not fall back to the old base under the new epoch.
    if (reset) {
      base_ = Json::object();
      QCoro::Task<void> baseSave = saveRecord();
      co_await std::move(baseSave);
      if (!passCurrent(alive, generation)) co_return;
    }

    Json localDocument;
    Json merged;
    bool written = false;
    // Each attempt reads both the server and the local document again, so a retry merges with what
    // the other device wrote and sends the newer version. Errors other than a conflict leave the
    // loop for the handlers below.
    for (int attempt = 0; attempt < kAttempts && !written; ++attempt) {
      QCoro::Task<PersonalSyncSnapshot> reading = client->read(owner, epoch_);
      const PersonalSyncSnapshot snapshot = co_await std::move(reading);
      if (!passCurrent(alive, generation)) co_return;
      QCoro::Task<Json> collectingAgain = local->collectLocalSettings(owner);
      localDocument = co_await std::move(collectingAgain);
      if (!passCurrent(alive, generation)) co_return;
      merged = normalizePersonalSettings(mergePersonalSettings(base_, localDocument, snapshot.value));
      // The server already holds the result, so no write is needed; the local side may still
      // differ and is applied below.
      if (jsonDeepEquals(merged, snapshot.value)) {
        written = true;
        break;
      }
      bool conflict = false;
      try {
        QCoro::Task<qint64> writing = client->write(owner, epoch_, snapshot.version, merged);
        co_await std::move(writing);
        written = true;
      } catch (const PersonalSyncConflict&) {
        conflict = true;
      }
      if (!passCurrent(alive, generation)) co_return;
      if (!conflict) break;
    }
    if (!written) {
      conflicted = true;
    } else {
      // "before" is the very document the merge was computed from, which lets the application tell
      // later local edits apart: a course renamed after the collection keeps its new name.
      journal_ = Json{{"before", localDocument}, {"target", merged}};
      QCoro::Task<void> journalSave = saveRecord();
      co_await std::move(journalSave);
      if (!passCurrent(alive, generation)) co_return;
      QCoro::Task<void> applying =
          local->applySyncedSettings(owner, localDocument, merged, passGuard(alive, this, generation));
      co_await std::move(applying);
      if (!passCurrent(alive, generation)) co_return;
      base_ = merged;
      journal_.reset();
      QCoro::Task<void> finalSave = saveRecord();
      co_await std::move(finalSave);
      if (!passCurrent(alive, generation)) co_return;
    }
  } catch (const HabitsNotReadyError& error) {
    failure = error.userText();
  } catch (const AccountSyncReadException& error) {
    failure = error.text();
  } catch (...) {
    failure = pendingText;
  }
  // running_ is left alone here: the bind or disposal that outdated this pass has cleared it, and
  // a newer pass may have set it again.
  if (!passCurrent(alive, generation)) co_return;
  if (conflicted) failure = pendingText;
  if (failure) {
    errorText_ = failure;
    // Base, journal and epoch as last saved.
    epoch_ = savedEpoch_;
    // If the application failed, the saved journal is restored and the next pass finishes it. If
    // the save of epoch 2 failed, epoch_ returns to 1 and the next pass detects the reset again.
    base_ = savedBase_;
    journal_ = savedJournal_;
  } else {
    errorText_.reset();
    lastSuccess_ = clock_.now();
  }
  // Cleared before notify(), so a listener may start the next pass from within changed().
  running_ = false;
  notify();
}

}  // namespace zota

#include "moc_personal_sync_controller.cpp"
