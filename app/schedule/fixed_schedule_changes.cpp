#include "app/schedule/fixed_schedule_changes.h"

#include <QPointer>
#include <QSet>

namespace zota {

namespace {

const QString kSignInFirst = QStringLiteral("请先登录后管理固定日程。");
const QString kCourseChanged = QStringLiteral("所属课程已变化，请重新选择课程。");
const QString kImportedTaMismatch = QStringLiteral("导入的 TA 与所属课程不一致。");

FixedScheduleOperationResult staleLogin() {
  return {std::make_exception_ptr(StateError(fixedScheduleStaleLoginText())), std::nullopt};
}

const TimetableCourse& linkedSectionOrRefuse(const FixedScheduleEntry& entry, const TimetableSnapshot* timetable) {
  const TimetableCourse* course = linkedCourseSection(entry, timetable);
  if (!course) throw TaCourseStoreException(kCourseChanged);
  return *course;
}

}  // namespace

QCoro::Task<FixedScheduleOperationResult> runFixedScheduleMutation(FixedScheduleStore* store,
                                                                   FixedScheduleOperation operation) {
  if (!store->owner_) {
    store->lastError_ = std::make_exception_ptr(StateError(kSignInFirst));
    store->notifyFixedScheduleListeners();
    co_return FixedScheduleOperationResult{store->lastError_, std::nullopt};
  }
  QPointer<FixedScheduleStore> self(store);
  const QString owner = *store->owner_;
  const qint64 generation = store->generation_;
  QCoro::Task<FixedScheduleLoadResult> loading = store->currentFixedScheduleResult();
  const FixedScheduleLoadResult loaded = co_await std::move(loading);
  if (!loaded.isSuccess()) co_return loaded;
  if (!self || !self->isBoundTo(owner, generation)) co_return staleLogin();

  self->busy_ = true;
  self->lastError_ = nullptr;
  self->lastConflict_.reset();
  self->notifyFixedScheduleListeners();

  FixedScheduleOperationResult result;
  try {
    QCoro::Task<FixedScheduleSnapshot> running = operation(owner);
    const FixedScheduleSnapshot snapshot = co_await std::move(running);
    if (self && self->isBoundTo(owner, generation)) {
      self->applyFixedScheduleSnapshot(TaCourseCollection{snapshot.revision, snapshot.entries});
      self->loadedOwner_ = owner;
      self->loadedGeneration_ = generation;
      self->lastError_ = nullptr;
      self->lastConflict_.reset();
      self->notifyFixedScheduleListeners();
    } else {
      result = staleLogin();
    }
  } catch (const TaCourseConflictException& conflict) {
    result.error = std::current_exception();
    result.conflict = conflict;
    if (self && self->isBoundTo(owner, generation)) {
      self->lastConflict_ = conflict;
      self->notifyFixedScheduleListeners();
    }
  } catch (...) {
    result.error = std::current_exception();
    if (self && self->isBoundTo(owner, generation)) {
      self->lastError_ = result.error;
      self->notifyFixedScheduleListeners();
    }
  }
  if (self && self->isBoundTo(owner, generation)) {
    self->busy_ = false;
    self->notifyFixedScheduleListeners();
  }
  co_return result;
}

FixedScheduleEntry prepareFixedEntryForSave(const FixedScheduleEntry& entry, const TimetableSnapshot* timetable) {
  validateFixedEntry(entry);
  if (entry.kind != FixedScheduleKind::ta) return entry;
  const TimetableCourse& course = linkedSectionOrRefuse(entry, timetable);
  return copyFixedEntry(entry, course.name, {}, {}, course.code);
}

void checkFixedImport(const FixedScheduleImportPlan& plan, const TimetableSnapshot* timetable) {
  QList<FixedScheduleEntry> checked = plan.added;
  for (const PlannedEntryUpdate& update : plan.updated) checked.append(update.entry);
  for (const FixedScheduleEntry& entry : checked) {
    validateFixedEntry(entry);
    if (entry.kind != FixedScheduleKind::ta) continue;
    const TimetableCourse& course = linkedSectionOrRefuse(entry, timetable);
    if (!sameEntryContent(entry, copyFixedEntry(entry, course.name, {}, {}, course.code))) {
      throw TaCourseStoreException(kImportedTaMismatch);
    }
  }
}

// The operations are made here, outside any coroutine: g++ 12 destroys the captures of a lambda made
// inside one twice.
QCoro::Task<FixedScheduleOperationResult> deleteFixedEntry(FixedScheduleStore* store, QString entryId, qint64 expectedRevision) {
  return runFixedScheduleMutation(store, [store, entryId, expectedRevision](QString account) {
    return store->taCourses().deleteTaCourseEntry(account, entryId, expectedRevision);
  });
}

QCoro::Task<FixedScheduleOperationResult> saveFixedEntry(FixedScheduleStore* store, FixedScheduleEntry entry,
                                                         qint64 expectedRevision) {
  return runFixedScheduleMutation(store, [store, entry, expectedRevision](QString account) {
    const FixedScheduleEntry prepared = prepareFixedEntryForSave(entry, store->currentTimetable());
    return store->taCourses().saveTaCourseEntry(account, prepared, expectedRevision);
  });
}

QCoro::Task<FixedScheduleOperationResult> addFixedEntry(FixedScheduleStore* store, FixedScheduleEntry entry,
                                                        qint64 expectedCollectionRevision) {
  return runFixedScheduleMutation(store, [store, entry, expectedCollectionRevision](QString account) {
    const FixedScheduleEntry prepared = prepareFixedEntryForSave(entry, store->currentTimetable());
    return store->taCourses().addTaCourseEntry(account, prepared, expectedCollectionRevision);
  });
}

QCoro::Task<FixedScheduleOperationResult> importFixedEntries(FixedScheduleStore* store, FixedScheduleImportPlan plan) {
  return runFixedScheduleMutation(store, [store, plan](QString account) {
    checkFixedImport(plan, store->currentTimetable());
    return store->taCourses().applyTaCourseImport(account, plan);
  });
}

FixedScheduleImportPlan planFixedImport(const QString& storageSuffix, qint64 revision,
                                        const QList<FixedScheduleEntry>& current, const QList<FixedScheduleEntry>& imported) {
  FixedScheduleImportPlan plan;
  plan.storageSuffix = storageSuffix;
  plan.baseRevision = revision;
  QSet<QString> seen;
  for (const FixedScheduleEntry& entry : imported) {
    if (seen.contains(entry.id)) {
      plan.conflicts.append({entry.id});
      continue;
    }
    seen.insert(entry.id);
    const FixedScheduleEntry* stored = nullptr;
    for (const FixedScheduleEntry& candidate : current) {
      if (candidate.id == entry.id) {
        stored = &candidate;
        break;
      }
    }
    if (!stored) {
      plan.added.append(entry);
    } else if (sameEntryContent(*stored, entry)) {
      continue;
    } else if (stored->revision == entry.revision) {
      plan.updated.append({entry, stored->revision});
    } else {
      plan.conflicts.append({entry.id});
    }
  }
  for (const FixedScheduleEntry& stored : current) {
    if (!seen.contains(stored.id)) plan.deleted.append({stored, stored.revision});
  }
  plan.added = sortFixedEntries(std::move(plan.added));
  return plan;
}

FixedScheduleImportPlan planFixedImport(const FixedScheduleStore& store, const QList<FixedScheduleEntry>& imported) {
  return planFixedImport(store.storageSuffix(), store.revision(), store.entries(), imported);
}

std::optional<QString> fixedScheduleFeedbackText(const FixedScheduleStore& store) {
  if (store.lastConflict()) return taCourseConflictText(store.lastConflict()->type());
  if (!store.lastError()) return std::nullopt;
  try {
    std::rethrow_exception(store.lastError());
  } catch (const TaCourseStoreException& failure) {
    return failure.text();
  } catch (...) {
  }
  return QStringLiteral("固定日程配置保存失败，请稍后重试。");
}

void clearFixedScheduleFeedback(FixedScheduleStore& store) {
  if (!store.lastError_ && !store.lastConflict_) return;
  store.lastError_ = nullptr;
  store.lastConflict_.reset();
  store.notifyFixedScheduleListeners();
}

}  // namespace zota
