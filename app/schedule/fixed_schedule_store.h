// FixedScheduleStore: the signed-in account's fixed schedule entries in memory, for the timetable, the
// reminders, personal sync and the assistant. One per root state.
//
// Binding: the owner is the session's signed-in account trimmed and lower-cased (none when signed out or
// blank). Every change of owner raises the generation and forgets the loaded entries, the pending load,
// the last error and conflict and busy (a change of the previous owner never clears it for the new one);
// with an owner the store marks itself loading and starts the load, and without one it resets. It
// re-reads the owner on every change of the session. The changes are fixed_schedule_changes.h.
//
// Loading: one load per owner and generation, shared by every caller; an owner and generation already
// loaded answer success at once. The load reads the account's collection under the TA course store's
// lock and is taken over only while the store is not disposed and still bound to that owner and
// generation; otherwise its caller gets the state error "登录状态已变化，请重新操作。" and the store stays
// as it is. A failure is kept as the last conflict or last error (for the screens) and answered; the
// entries stay empty until a later load succeeds.
//
// Taking a collection over hands the entries to the session (adoptFixedEntries), which keeps them for
// the course reminders while that account is signed in.
//
// A change notifier (changed); nothing is notified and no result taken over after dispose().
// UI thread only.
#pragma once

#include "app/accounts/session/school_session_controller.h"
#include "app/schedule/ta_course_sync_store.h"
#include "app/settings/local_settings_controller.h"

#include <QPointer>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace zota {

// The state error a caller gets when the account changed while its load ran.
QString fixedScheduleStaleLoginText();

// The outcome of a load or a change: success (no error), a conflict (also held as the error) or another
// error.
struct FixedScheduleLoadResult;
// What every change answers.
using FixedScheduleOperationResult = FixedScheduleLoadResult;

struct FixedScheduleLoadResult {
  std::exception_ptr error;
  std::optional<TaCourseConflictException> conflict;

  bool isSuccess() const { return !error; }
  // The error's text; empty on success.
  QString errorText() const;
};

class FixedScheduleStore : public LocalSettingsFixedSchedule {
  Q_OBJECT

 public:
  FixedScheduleStore(SchoolSessionController* session, PreferencesStore& preferences, QObject* parent = nullptr);
  ~FixedScheduleStore() override;

  SchoolSessionController* session() const { return session_; }
  // The timetable the TA entries link to: the session's, unless a reader was set (tests).
  const TimetableSnapshot* currentTimetable() const;
  void setTimetableReader(std::function<const TimetableSnapshot*()> reader) { timetable_ = std::move(reader); }
  TaCourseSyncStore& taCourses() { return taCourses_; }

  const std::optional<QString>& ownerKey() const { return owner_; }
  // The owner's digest, the suffix of its stored collection's key; empty without an owner.
  QString storageSuffix() const;
  qint64 generation() const { return generation_; }
  // The owner and generation of the entries taken over, if any.
  const std::optional<QString>& loadedOwner() const { return loadedOwner_; }
  std::optional<qint64> loadedGeneration() const { return loadedGeneration_; }
  qint64 revision() const { return revision_; }
  const QList<FixedScheduleEntry>& entries() const { return entries_; }
  bool isLoading() const { return loading_; }
  // True while a change runs (fixed_schedule_changes.h).
  bool isBusy() const { return busy_; }
  const std::exception_ptr& lastError() const { return lastError_; }
  const std::optional<TaCourseConflictException>& lastConflict() const { return lastConflict_; }
  bool isDisposed() const { return disposed_; }

  void bindFixedScheduleOwner();
  void resetFixedScheduleStore();
  // Starts or joins the load for owner and generation.
  QCoro::Task<FixedScheduleLoadResult> loadFixedSchedule(QString owner, qint64 generation);
  // The load of the bound owner at the current generation; without an owner a reset and success.
  QCoro::Task<FixedScheduleLoadResult> currentFixedScheduleResult();
  // The same for the local settings binding, which leaves failures to the store.
  QCoro::Task<void> currentFixedSchedule() override;
  QCoro::Task<bool> currentFixedScheduleSucceeded() override;
  QList<FixedScheduleEntry> fixedScheduleEntries() const override { return entries_; }
  // Takes over the collection's revision and entries and hands the entries to the session.
  void applyFixedScheduleSnapshot(const TaCourseCollection& collection);
  // A personal-sync pass's entries: the TA course merge against before and target under a lease held while
  // the store stays bound to the account at today's generation and isCurrent holds (else StateError "Sync
  // account changed"); a result of another revision is taken over and told to the listeners.
  QCoro::Task<void> applyFixedScheduleSync(QString account, Json before, Json target,
                                           std::function<bool()> isCurrent) override;
  // True while the store is not disposed, still bound to owner at generation, and inner (when given)
  // answers true; for long work of one owner.
  std::function<bool()> isFixedScheduleCurrent(std::optional<QString> owner, qint64 generation,
                                               std::function<bool()> inner = {}) const;
  void notifyFixedScheduleListeners();
  void dispose();

 private:
  struct PendingLoad;
  static QCoro::Task<void> runFixedScheduleLoad(QPointer<FixedScheduleStore> self, TaCourseSyncStore* taCourses,
                                                std::shared_ptr<PendingLoad> load);
  static QCoro::Task<FixedScheduleLoadResult> awaitLoad(std::shared_ptr<PendingLoad> load);
  static QCoro::Task<FixedScheduleLoadResult> readyResult(FixedScheduleLoadResult result);
  static QCoro::Task<void> discardResult(QCoro::Task<FixedScheduleLoadResult> task);
  bool isBoundTo(const QString& owner, qint64 generation) const;
  friend QCoro::Task<FixedScheduleLoadResult> runFixedScheduleMutation(
      FixedScheduleStore* store, std::function<QCoro::Task<FixedScheduleSnapshot>(QString)> operation);
  friend void clearFixedScheduleFeedback(FixedScheduleStore& store);

  QPointer<SchoolSessionController> session_;
  TaCourseSyncStore taCourses_;
  std::optional<QString> owner_;
  qint64 generation_ = 0;
  std::optional<QString> loadedOwner_;
  std::optional<qint64> loadedGeneration_;
  std::shared_ptr<PendingLoad> pending_;
  qint64 revision_ = 0;
  QList<FixedScheduleEntry> entries_;
  bool loading_ = false;
  bool busy_ = false;
  std::function<const TimetableSnapshot*()> timetable_;
  std::exception_ptr lastError_;
  std::optional<TaCourseConflictException> lastConflict_;
  bool disposed_ = false;
  QMetaObject::Connection sessionConnection_;
};

}  // namespace zota
