/*
 * Keeps one account's habit values in memory and on disk through coroutines that a new binding can
 * overtake at a wait. bindHabitOwner resets the state and starts runLoad, which reads the record,
 * or builds it from old device preferences, and publishes it into values_ and loaded_. Setting and
 * merging both end in saveHabitValues, which changes values_ first and then queues the disk write
 * on writes_. load_ lets other operations wait for a running load, and generation_ shows after a
 * wait whether the binding still holds. Code resuming from a wait checks these before it changes
 * the store's state.
 */
#include "app/settings/account_habit_store.h"

#include "app/base/account_id.h"
#include "app/base/async_latch.h"
#include "app/settings/account_habit_values.h"
#include "app/settings/reminder_preferences.h"
#include "app/settings/school_domains.h"

#include <QPointer>

#include <algorithm>
#include <exception>

namespace zota {

namespace {

// Shown when a load fails with anything but an AccountSyncReadException, whose own text is kept
// instead.
const QString kLoadFailedText = QStringLiteral("习惯设置读取失败，请重试。");
const QString kSaveFailedText = QStringLiteral("习惯设置尚未保存，请重试。");

// The "=" padding stays in the result, and old preference keys are looked up in exactly this form:
// "alice" gives "YWxpY2U=", "bob" gives "Ym9i".
QString base64UrlOf(const QString& text) {
  return QString::fromLatin1(text.toUtf8().toBase64(QByteArray::Base64UrlEncoding));
}

// A null wanted value accepts every type, which habitText relies on. Integers need their own
// branch because type() tells signed from unsigned: a stored unsigned 5 must still match a signed
// default of 3. An integer default refuses 5.5, while a floating one accepts any number.
bool sameJsonType(const Json& value, const Json& wanted) {
  if (wanted.is_null()) return true;
  if (wanted.is_number_integer()) return value.is_number_integer();
  if (wanted.is_number()) return value.is_number();
  return value.type() == wanted.type();
}

// A wait of the store's may end after the store went (a sign-out or quit while its load runs).
void ensureStoreAlive(const QPointer<AccountHabitStore>& self) {
  if (!self) throw StateError(QStringLiteral("Account habit store disposed"));
}

}  // namespace

// Both stores are held by reference and must outlive this object.
AccountHabitStore::AccountHabitStore(AccountRecordStore& records, PreferencesStore& preferences, QObject* parent)
    : QObject(parent), records_(records), preferences_(preferences) {}

AccountHabitStore::~AccountHabitStore() = default;

void AccountHabitStore::expired() { throw StateError(QStringLiteral("Account habits operation expired")); }

Json AccountHabitStore::habitValue(const QString& key, const Json& defaultValue) const {
  if (!loaded_) return defaultValue;
  const auto entry = values_.find(utf8Of(key));
  if (entry == values_.end() || !entry->is_object()) return defaultValue;
  const auto value = entry->find("value");
  if (value == entry->end() || !sameJsonType(*value, defaultValue)) return defaultValue;
  return *value;
}

std::optional<QString> AccountHabitStore::habitText(const QString& key) const {
  // The null default switches the type check off, so a value of any type comes back and the text
  // check below decides. An absent habit comes back as null and ends as none.
  const Json value = habitValue(key, Json(nullptr));
  if (!value.is_string()) return std::nullopt;
  return qStringOf(value.get<std::string>());
}

// The account is reduced by the same function as in bindHabitOwner, so both sides compare in one
// form. The answer is false while the load still runs, even for the bound account.
bool AccountHabitStore::habitsBelongToAccount(const std::optional<QString>& account) const {
  return loaded_ && account && owner_ && *owner_ == schoolAccountLocalPart(*account);
}

// A scope without an owner is never current, so nothing can be written while unbound. The
// generation catches a return to the same owner: after alice (1), bob (2), alice (3), a scope
// {alice, 1} no longer matches.
bool AccountHabitStore::isHabitScopeCurrent(const HabitScope& scope) const {
  return scope.ownerKey && owner_ && *scope.ownerKey == *owner_ && scope.generation == generation_;
}

// Queues an empty job on the save chain; when it has run, the saves queued before it are through.
QCoro::Task<void> AccountHabitStore::waitForWrites() {
  QCoro::Task<void> barrier = writes_.run([]() -> QCoro::Task<void> { co_return; });
  co_await std::move(barrier);
}

QCoro::Task<void> AccountHabitStore::bindHabitOwner(std::optional<QString> account) {
  active_ = true;
  std::optional<QString> owner;
  if (account) {
    const QString key = schoolAccountLocalPart(*account);
    if (!key.isEmpty()) owner = key;
  }
  // Binding the loaded owner again keeps the generation, so scopes already handed out stay valid.
  // After a failed load loaded_ is false, and the same call starts a fresh load under a new
  // generation.
  if (owner == owner_ && loaded_) co_return;
  if (owner == owner_ && load_ && !load_->isOpen()) {
    const std::shared_ptr<detail::AsyncLatch> running = load_;
    co_await running->wait();
    co_return;
  }
  // Releases whoever waits on the load being replaced. They then check their scope and find it
  // expired instead of waiting on a load that no longer counts.
  if (load_) load_->open();
  const auto done = std::make_shared<detail::AsyncLatch>();
  load_ = done;
  ++generation_;
  owner_ = owner;
  loaded_ = false;
  errorText_.reset();
  values_ = Json::object();
  // Announces the emptied state before the load, so that readers drop the previous owner's values
  // and fall back to their defaults.
  emit changed();
  if (!owner) {
    done->open();
    co_return;
  }
  QCoro::Task<void> loading = runLoad(*owner, generation_, done);
  co_await std::move(loading);
}

// Takes owner and generation by value, as owner_ and generation_ may move on during a wait. After
// each wait a vanished store or a newer generation ends the load without publishing anything.
QCoro::Task<void> AccountHabitStore::runLoad(QString owner, qint64 generation, std::shared_ptr<detail::AsyncLatch> done) {
  detail::LatchOpener opener{done};
  const QPointer<AccountHabitStore> self(this);
  std::optional<QString> failure;
  std::optional<Json> parsed;
  try {
    // A save of this owner may still be queued from an earlier binding; reading before it lands
    // would bring back the older values.
    QCoro::Task<void> writes = waitForWrites();
    co_await std::move(writes);
    if (!self || generation != generation_) co_return;
    // Tasks are named before they are awaited throughout: g++ 12 mishandles temporaries (arguments
    // included) of a co_await expression.
    QCoro::Task<std::optional<Json>> reading = records_.readAccountRecord(owner, recordName);
    std::optional<Json> record = co_await std::move(reading);
    if (!self || generation != generation_) co_return;
    if (!record) {
      QCoro::Task<Json> migrating = migrateLegacyHabits(owner);
      Json migrated = co_await std::move(migrating);
      record = std::move(migrated);
      if (!self || generation != generation_) co_return;
    }
    const auto values = record->find("values");
    parsed = parseHabitValues(values == record->end() ? Json() : *values);
  } catch (const AccountSyncReadException& error) {
    failure = error.text();
  } catch (const std::exception&) {
    failure = kLoadFailedText;
  }
  if (!self || generation != generation_) co_return;
  if (parsed) {
    values_ = std::move(*parsed);
    loaded_ = true;
  } else {
    errorText_ = failure;
  }
  // Opened only after the outcome is stored, so that waiters find either loaded_ set or the error
  // text in place.
  done->open();
  emit changed();
}

// Builds the first record of an owner from the old preferences and writes it. The preferences
// themselves are only read, apart from the claim under legacyOwnerKey.
QCoro::Task<Json> AccountHabitStore::migrateLegacyHabits(QString owner) {
  const QString digest = accountDigest(owner);
  const QPointer<AccountHabitStore> self(this);
  Json entries = Json::object();
  const auto add = [&](const QString& key, const std::optional<Json>& value) {
    if (!value) return;
    try {
      validateHabit(key, *value);
    } catch (const FormatError&) {
      return;  // an old value the vocabulary no longer allows is dropped
    }
    entries[utf8Of(key)] = Json{{"value", *value}, {"source", "legacy"}};
  };
  const auto text = [&](const QString& key) -> std::optional<Json> {
    const auto value = missingIfOtherType([&] { return preferences_.readText(key); });
    return value ? std::optional<Json>(utf8Of(*value)) : std::nullopt;
  };
  const auto boolean = [&](const QString& key) -> std::optional<Json> {
    const auto value = missingIfOtherType([&] { return preferences_.readBool(key); });
    return value ? std::optional<Json>(*value) : std::nullopt;
  };
  const auto integer = [&](const QString& key) { return missingIfOtherType([&] { return preferences_.readInt(key); }); };

  // The device-wide values go to the first account migrated on this device only.
  if (!preferences_.contains(legacyOwnerKey)) {
    // The claim is stored before any device-wide value is taken. If it cannot be stored, the load
    // fails with no record written, and a later load tries again. If only the record write fails,
    // the same owner finds its own digest here next time and still gets the values.
    bool claimed = true;
    try {
      QCoro::Task<void> claiming = preferences_.setText(legacyOwnerKey, digest);
      co_await std::move(claiming);
    } catch (const PreferencesError&) {
      claimed = false;
    }
    // The code below reads preferences_ through this object, which may have gone during the wait.
    ensureStoreAlive(self);
    if (!claimed) throw StateError(QStringLiteral("Migration claim failed"));
  }
  if (missingIfOtherType([&] { return preferences_.readText(legacyOwnerKey); }) == digest) {
    for (const QString& key : enumeratedHabitKeys()) add(key, text(key));
    for (const QString& key : booleanHabitKeys()) add(key, boolean(key));
    // An out-of-range lead is pulled to the nearest bound instead of being dropped: 3 becomes 5,
    // 300 becomes 120.
    if (const auto lead = integer(QStringLiteral("course_reminders.lead_minutes"))) {
      add(QStringLiteral("course_reminders.lead_minutes"), Json(std::clamp<qint64>(*lead, 5, 120)));
    }
    add(QStringLiteral("study.organization_prompt"), text(QStringLiteral("zota.study.organization_prompt.v1")));
    const auto mode = text(QStringLiteral("deadline_reminders.mode_v2"));
    // Without a stored mode no policy is migrated. With one, missing parts take the defaults given
    // here, and add validates the policy as a whole, so one refused part drops all of it.
    if (preferences_.contains(QStringLiteral("deadline_reminders.mode_v2")) && mode) {
      const auto leadTexts = missingIfOtherType([&] { return readFixedLeadMinutes(preferences_); });
      Json leads = Json::array();
      for (int minutes : leadMinutesOf(leadTexts.value_or(QStringList{"1440", "480", "120"}))) leads.push_back(minutes);
      add(QStringLiteral("deadline_reminders.policy"),
          Json{{"mode", *mode},
               {"count", integer(QStringLiteral("deadline_reminders.count_v2")).value_or(3)},
               {"leads", std::move(leads)},
               {"quietStart", integer(QStringLiteral("deadline_reminders.quiet_start_minutes_v2")).value_or(0)},
               {"quietEnd", integer(QStringLiteral("deadline_reminders.quiet_end_minutes_v2")).value_or(360)}});
    }
  }
  // Per-account values, for every account.
  auto deadlines = boolean(QStringLiteral("schedule.show_deadlines.v2.") + digest);
  // Tests for presence, not truth: a stored false under the digest key is kept and the older key
  // is not consulted.
  if (!deadlines) deadlines = boolean(QStringLiteral("schedule.show_deadlines.v2.") + base64UrlOf(owner));
  add(QStringLiteral("schedule.show_deadlines"), deadlines);
  add(QStringLiteral("schedule.week_layout"), text(QStringLiteral("schedule.week_layout.v1.") + digest));
  auto signature = text(QStringLiteral("mail.compose.signature.v1.") +
                        base64UrlOf(owner + QLatin1Char('@') + schoolMailDomain()));
  if (!signature) signature = text(QStringLiteral("mail.compose.signature.v1.") + base64UrlOf(owner));
  add(QStringLiteral("mail.compose.signature"), signature);
  if (const auto rules = missingIfOtherType([&] { return preferences_.readText(QStringLiteral("mail_radar_rules_") + digest); })) {
    try {
      add(QStringLiteral("mail.radar.rules"), parseJson(rules->toUtf8()));
    } catch (const FormatError&) {
      // Not JSON: skipped, the other values still migrate.
    }
  }
  // Written even when nothing was found, because the existing record is what keeps the migration
  // from running again.
  const Json record{{"values", std::move(entries)}};
  QCoro::Task<void> writing = records_.writeAccountRecord(owner, recordName, record);
  co_await std::move(writing);
  co_return record;
}

QCoro::Task<void> AccountHabitStore::setHabit(const QString& key, const Json& value) {
  QCoro::Task<void> set = setHabit(key, value, currentScope());
  co_await std::move(set);
}

QCoro::Task<void> AccountHabitStore::setHabit(const QString& key, const Json& value, HabitScope scope) {
  if (!active_) co_return;
  // A write that arrives during the load waits for it, since saving now would replace the record
  // with an almost empty map. If the load fails or the owner changes meanwhile, the check below
  // rejects the write.
  if (!loaded_ && isHabitScopeCurrent(scope) && load_) {
    const QPointer<AccountHabitStore> self(this);
    const std::shared_ptr<detail::AsyncLatch> loading = load_;
    co_await loading->wait();
    ensureStoreAlive(self);
  }
  if (!loaded_ || !isHabitScopeCurrent(scope)) expired();
  validateHabit(key, value);
  Json values = values_;
  values[utf8Of(key)] = Json{{"value", value}, {"source", "explicit"}};
  QCoro::Task<void> saving = saveHabitValues(std::move(values));
  co_await std::move(saving);
}

QCoro::Task<void> AccountHabitStore::saveHabitValues(Json values) {
  if (!owner_) expired();
  const QString owner = *owner_;
  const qint64 generation = generation_;
  // Set before the first wait, so a second setHabit started during this write builds on the new
  // values and its record contains both changes.
  values_ = values;
  // A deep copy: the record must not change with later edits of the map.
  const Json record{{"values", parseJson(toJsonBytes(values))}};
  // The queued job gets its own pointer, owner and record and does not use this store's members,
  // so a later binding cannot redirect the write.
  AccountRecordStore* records = &records_;
  auto write = [records, owner, record]() -> QCoro::Task<void> {
    QCoro::Task<void> writing = records->writeAccountRecord(owner, recordName, record);
    co_await std::move(writing);
  };
  QCoro::Task<void> saving = writes_.run(std::move(write));
  const QPointer<AccountHabitStore> self(this);
  std::exception_ptr failure;
  try {
    co_await std::move(saving);
  } catch (...) {
    failure = std::current_exception();
  }
  // A save finishing under a newer binding must not put its result on the new owner's state, but
  // its caller still gets the failure below.
  if (self && generation == generation_) {
    errorText_ = failure ? std::optional<QString>(kSaveFailedText) : std::nullopt;
    emit changed();
  }
  if (failure) std::rethrow_exception(failure);
}

// Unlike bindHabitOwner, a retry here keeps the generation, so the scope taken at the start and
// those held by others survive it. With no owner bound it ends as expired.
QCoro::Task<void> AccountHabitStore::ensureHabitsLoaded() {
  const HabitScope scope = currentScope();
  const QPointer<AccountHabitStore> self(this);
  if (load_) {
    const std::shared_ptr<detail::AsyncLatch> pending = load_;
    co_await pending->wait();
    ensureStoreAlive(self);
  }
  if (!isHabitScopeCurrent(scope)) expired();
  if (!loaded_) {
    // Several callers may have waited on the same failed load. The first to resume starts the
    // retry, and the others find its latch still closed and join it.
    if (!load_ || load_->isOpen()) {
      const auto done = std::make_shared<detail::AsyncLatch>();
      load_ = done;
      errorText_.reset();
      emit changed();
      QCoro::Task<void> loading = runLoad(*owner_, generation_, done);
      co_await std::move(loading);
    } else {
      const std::shared_ptr<detail::AsyncLatch> pending = load_;
      co_await pending->wait();
    }
    ensureStoreAlive(self);
    if (!isHabitScopeCurrent(scope)) expired();
  }
  QCoro::Task<void> writes = waitForWrites();
  co_await std::move(writes);
  ensureStoreAlive(self);
  if (!isHabitScopeCurrent(scope)) expired();
  if (!loaded_) throw HabitsNotReadyError(errorText_.value_or(kLoadFailedText));
  // An error text on loaded values means that the last save failed, so the values in memory are
  // written again; success clears the text.
  if (errorText_) {
    QCoro::Task<void> again = saveHabitValues(values_);
    co_await std::move(again);
  }
}

QCoro::Task<void> AccountHabitStore::mergeSyncedHabits(Json before, Json target) {
  const HabitScope scope = currentScope();
  if (!loaded_ || !isHabitScopeCurrent(scope)) expired();
  // The merged map is checked before values_ is touched, so a refused value leaves the habits as
  // they were. There is no wait between reading values_ and replacing it, so no other change can
  // slip in and be lost.
  Json merged = parseHabitValues(mergeHabitValues(before, values_, target));
  if (jsonDeepEquals(merged, values_)) co_return;
  QCoro::Task<void> saving = saveHabitValues(std::move(merged));
  co_await std::move(saving);
}

}  // namespace zota

#include "moc_account_habit_store.cpp"
