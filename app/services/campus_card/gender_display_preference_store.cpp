/*
 * Reads and writes one display preference per account through the account record store, converting
 * it to and from JSON on the way. Both coroutines reject an owner without a local part before they
 * touch a record. A finished save emits changed(), which is how open views learn to read again.
 */
#include "app/services/campus_card/gender_display_preference_store.h"

#include "app/base/errors.h"
#include "app/settings/account_record_store.h"

#include <QPointer>

namespace zota {

GenderDisplayPreferenceStore::GenderDisplayPreferenceStore(AccountRecordStore& records, QObject* parent)
    : QObject(parent), records_(records) {}

GenderDisplayPreferenceStore& GenderDisplayPreferenceStore::forProcess(AccountRecordStore& records) {
  // Never destroyed: its writes may still be running when the last window closes.
  static GenderDisplayPreferenceStore* store = new GenderDisplayPreferenceStore(records);
  return *store;
}

QCoro::Task<EcardGenderDisplayPreference> GenderDisplayPreferenceStore::load(QString owner) {
  if (schoolAccountLocalPart(owner).isEmpty()) throw StateError(QStringLiteral("Missing owner"));
  QCoro::Task<std::optional<Json>> reading = records_.readAccountRecord(owner, kGenderDisplayRecordName);
  const std::optional<Json> record = co_await std::move(reading);
  if (!record) co_return EcardGenderDisplayPreference::defaults();
  co_return genderDisplayPreferenceFromJson(*record);
}

QCoro::Task<void> GenderDisplayPreferenceStore::save(QString owner, EcardGenderDisplayPreference preference,
                                                     CurrentTest isCurrent) {
  if (schoolAccountLocalPart(owner).isEmpty() || !isCurrent || !isCurrent()) throw StateError(QStringLiteral("Stale owner"));
  // Converted before the write starts, so an invalid preference throws here and the stored record
  // stays as it was.
  const Json record = genderDisplayPreferenceToJson(preference);
  QPointer<GenderDisplayPreferenceStore> self(this);
  QCoro::Task<void> writing = records_.writeAccountRecord(owner, kGenderDisplayRecordName, record, isCurrent);
  co_await std::move(writing);
  // A failed write throws out of the co_await above and skips this signal; the QPointer covers a
  // store destroyed during the wait.
  if (self) emit self->changed();
}

}  // namespace zota

#include "moc_gender_display_preference_store.cpp"
