// GenderDisplayPreferenceStore: the gender display preference of each school account, kept as the sealed
// account record "ecard-gender-display.v1". One per process; it notifies changed() after every successful
// save, so the campus card page and the settings row see a new choice at once. UI thread only.
#pragma once

#include "app/services/campus_card/gender_display_preference.h"

#include <QCoroTask>
#include <QObject>

#include <functional>

namespace zota {

class AccountRecordStore;

class GenderDisplayPreferenceStore : public QObject {
  Q_OBJECT

 public:
  using CurrentTest = std::function<bool()>;

  explicit GenderDisplayPreferenceStore(AccountRecordStore& records, QObject* parent = nullptr);

  // The process's store, made from the record store of the first call; later calls answer the same one.
  static GenderDisplayPreferenceStore& forProcess(AccountRecordStore& records);

  // The owner's preference, the default when nothing is stored. StateError "Missing owner" for an owner
  // without an account local part; FormatError "Invalid eCard display preference" for a record of another
  // shape; the record store's read errors pass on.
  QCoro::Task<EcardGenderDisplayPreference> load(QString owner);
  // Writes the preference with isCurrent as the write's stale-write guard, then notifies. StateError
  // "Stale owner" when the owner has no local part or isCurrent is false at the call; FormatError for an
  // invalid preference; the record store's errors ("Stale account write", file and key errors) pass on.
  QCoro::Task<void> save(QString owner, EcardGenderDisplayPreference preference, CurrentTest isCurrent);

 signals:
  void changed();

 private:
  AccountRecordStore& records_;
};

}  // namespace zota
