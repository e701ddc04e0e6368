// The session controller's MIS timetable: one load per login generation (the cached copy first, then the
// timetable page with retries, then the exam timetable), and the sealed per-account cache.
#include "app/accounts/session/school_session_controller.h"

#include "app/base/preferences_store.h"
#include "app/net/retry_transient.h"
#include "app/schedule/calendar/calendar_days.h"
#include "app/schedule/mis/mis_timetable_client.h"
#include "app/schedule/model/exam_timetable.h"
#include "app/schedule/model/timetable_json.h"
#include "app/schedule/model/timetable_source.h"

#include <exception>

namespace zota {

namespace {

const QString kTimetableSignedOut = QStringLiteral("请先登录后加载课表。");
const QString kTimetableLoadFailed = QStringLiteral("课表加载失败，请稍后重试。");

[[noreturn]] void throwTimetableSessionChanged() { throw SchoolWebException(SchoolWebSession::kSessionChanged); }

QCoro::Task<void> finishedAtOnce() { co_return; }

// A cache that could not be written is only a slower next start.
QCoro::Task<void> cacheQuietly(QCoro::Task<void> writing) {
  try {
    co_await std::move(writing);
  } catch (...) {
  }
}

// One MIS fetch queued on the school web session. Made outside any coroutine frame: the queue keeps the
// operation until it has run.
template <typename T>
QCoro::Task<T> queueMisFetch(SchoolWebSession* session, QString user, QString password,
                             QCoro::Task<T> (*fetch)(SchoolWebSession&, QString, QString)) {
  QPointer<SchoolWebSession> guard(session);
  return session->enqueueSessionOperation<T>([guard, user, password, fetch]() -> QCoro::Task<T> {
    if (!guard) throwTimetableSessionChanged();
    return fetch(*guard, password, user);
  });
}

// The controller seen as the screens' timetable source.
class ControllerTimetableSource : public TimetableSource {
 public:
  explicit ControllerTimetableSource(SchoolSessionController& controller) : controller_(controller) {
    connect(&controller, &SchoolSessionController::changed, this, &TimetableSource::changed);
  }
  const TimetableSnapshot* timetable() const override { return controller_.timetable(); }
  bool isTimetableLoading() const override { return controller_.isTimetableLoading(); }
  std::optional<QString> timetableErrorText() const override { return controller_.timetableErrorText(); }
  QCoro::Task<void> reloadTimetable() override { return controller_.reloadTimetable(); }
  // The academic calendar's rule replaces this one when it lands.
  const CalendarDayRule& dayRule() const override { return academicCalendarDayRule(); }

 private:
  SchoolSessionController& controller_;
};

}  // namespace

std::unique_ptr<TimetableSource> makeControllerTimetableSource(SchoolSessionController& controller) {
  return std::make_unique<ControllerTimetableSource>(controller);
}

QCoro::Task<void> SchoolSessionController::loadTimetable(bool force) {
  if (!force && timetable_) return finishedAtOnce();
  const int generation = generation_;
  if (!timetableLoad_.isRunning() || timetableLoadGeneration_ != generation) {
    // A load of an older generation drops its own result; this generation gets one of its own.
    timetableLoad_.reset();
    timetableLoadGeneration_ = generation;
  }
  return timetableLoad_.run([self = QPointer<SchoolSessionController>(this), generation]() -> QCoro::Task<void> {
    if (!self) return finishedAtOnce();
    return self->runTimetableLoad(generation);
  });
}

void SchoolSessionController::rescheduleCourseReminders() {
  if (!courseReminders_ || disposed_) return;
  // Entries of an account no longer signed in are not reminded; without a timetable the rebuild still
  // clears the course reminders scheduled before.
  const bool ownEntries = fixedEntriesOwner_ && currentAccount() == fixedEntriesOwner_;
  courseReminders_(timetable_ ? &*timetable_ : nullptr, ownEntries ? fixedEntries_ : QList<FixedScheduleEntry>());
}

QCoro::Task<std::optional<QString>> SchoolSessionController::setAssistantReminder(QString body, Instant time,
                                                                                  QString title) {
  const QString failed = QStringLiteral("提醒设置失败，请稍后重试。");
  const std::optional<SchoolSessionTicket> ticket = currentSchoolSession();
  if (!ticket) co_return QStringLiteral("请先登录后再让Kiwo设置提醒。");
  if (!assistantReminder_) co_return failed;
  QPointer<SchoolSessionController> self(this);
  // Asked by the reminder service once the reminder is scheduled: a reminder of a session that ended
  // meanwhile is taken back rather than left behind for an account no longer signed in.
  auto stillCurrent = [self, ticket = *ticket] { return self && self->isSchoolSessionCurrent(ticket); };
  std::optional<QString> result;
  try {
    QCoro::Task<std::optional<QString>> scheduling =
        assistantReminder_(std::move(body), time, std::move(title), stillCurrent);
    result = co_await std::move(scheduling);
  } catch (...) {
    co_return failed;
  }
  if (!stillCurrent()) co_return QStringLiteral("登录状态已变化，请重新设置提醒。");
  co_return result;
}

QCoro::Task<void> SchoolSessionController::runTimetableLoad(int generation) {
  QPointer<SchoolSessionController> self(this);
  auto current = [&] { return self && isStepCurrent(generation); };

  QCoro::Task<std::optional<SchoolAccountCredentials>> reading = currentSchoolCredentials();
  const std::optional<SchoolAccountCredentials> credentials = co_await std::move(reading);
  if (!current()) co_return;
  if (!credentials) {
    timetableError_ = kTimetableSignedOut;
    notifyChanged();
    co_return;
  }

  timetableLoading_ = true;
  timetableError_.reset();
  notifyChanged();

  if (!timetable_) {
    std::optional<TimetableSnapshot> cached;
    try {
      QCoro::Task<std::optional<TimetableSnapshot>> cacheRead = readTimetableCache(credentials->userId);
      cached = co_await std::move(cacheRead);
    } catch (...) {
      // The cache is a head start only; MIS is asked all the same.
    }
    if (cached && current() && !timetable_) {
      timetable_ = std::move(*cached);
      notifyChanged();
      rescheduleCourseReminders();
    }
  }

  std::optional<TimetableSnapshot> fetched;
  std::exception_ptr failure;
  try {
    QCoro::Task<TimetableSnapshot> fetching = fetchTimetableWithRetry(generation, *credentials);
    TimetableSnapshot snapshot = co_await std::move(fetching);
    fetched.emplace(std::move(snapshot));
  } catch (...) {
    failure = std::current_exception();
  }

  if (fetched && current()) {
    const std::optional<ExamTimetableResult> carried = examsFromCurrentTimetable(timetable(), *fetched);
    std::optional<ExamTimetableResult> exams;
    try {
      QCoro::Task<ExamTimetableResult> examFetch = queueExamFetch(*credentials);
      ExamTimetableResult result = co_await std::move(examFetch);
      exams.emplace(std::move(result));
    } catch (...) {
      // Exams never fail the timetable: the known ones of the same semester stay.
    }
    if (exams && exams->availability == ExamTimetableAvailability::unavailable && carried) exams = carried;
    if (!exams && carried) exams = carried;
    TimetableSnapshot merged = exams ? withExamResult(*fetched, *exams) : *fetched;
    if (current()) {
      timetable_ = merged;
      notifyChanged();
      rescheduleCourseReminders();
      QCoro::Task<void> caching =
          cacheQuietly(writeTimetableCache(generation, std::move(merged), credentials->userId));
      Q_UNUSED(caching);  // runs on by itself
    }
  } else if (failure && current()) {
    try {
      std::rethrow_exception(failure);
    } catch (const SchoolWebException& error) {
      timetableError_ = error.text();
    } catch (...) {
      timetableError_ = kTimetableLoadFailed;
    }
    notifyChanged();
  }

  if (self && !disposed_ && generation_ == generation) {
    timetableLoading_ = false;
    notifyChanged();
  }
}

QCoro::Task<TimetableSnapshot> SchoolSessionController::fetchTimetableWithRetry(int generation,
                                                                                SchoolAccountCredentials credentials) {
  QPointer<SchoolSessionController> self(this);
  SchoolWebSession* web = schoolWeb_.get();
  const QString user = credentials.userId;
  const QString password = credentials.password;
  std::function<QCoro::Task<TimetableSnapshot>()> attempt = [web, user, password]() {
    return queueMisFetch<TimetableSnapshot>(web, user, password, fetchTimetable);
  };
  RetrySchedule schedule;
  schedule.pauses = {kTimetableRetryWaits[0], kTimetableRetryWaits[1]};
  schedule.isRetryable = isRetryableSchoolWebFailure;
  schedule.beforePause = [self, generation]() {
    if (!self || !self->isStepCurrent(generation)) throwTimetableSessionChanged();
    return finishedAtOnce();
  };
  schedule.afterPause = [self, generation] {
    if (!self || !self->isStepCurrent(generation)) throwTimetableSessionChanged();
  };
  QCoro::Task<TimetableSnapshot> retrying =
      retryTransient<TimetableSnapshot>(std::move(attempt), nullptr, *sleeper_, std::move(schedule));
  TimetableSnapshot snapshot = co_await std::move(retrying);
  co_return snapshot;
}

QCoro::Task<ExamTimetableResult> SchoolSessionController::queueExamFetch(SchoolAccountCredentials credentials) {
  return queueMisFetch<ExamTimetableResult>(schoolWeb_.get(), credentials.userId, credentials.password,
                                           fetchExamTimetable);
}

QCoro::Task<std::optional<TimetableSnapshot>> SchoolSessionController::readTimetableCache(QString user) {
  if (!preferences_ || !timetableCacheKey_) co_return std::nullopt;
  PreferencesStore* preferences = preferences_;
  const QString key = timetableCacheKey(user);
  const std::optional<QString> stored = missingIfOtherType([&] { return preferences->readText(key); });
  if (!stored || stored->isEmpty()) co_return std::nullopt;
  QCoro::Task<DataKey> keying = timetableCacheKey_();
  const DataKey dataKey = co_await std::move(keying);

  std::optional<TimetableSnapshot> snapshot;
  bool unreadable = false;
  try {
    const QByteArray record = QByteArray::fromBase64(stored->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (record.isEmpty()) throw FormatError(QStringLiteral("Invalid timetable cache record."));
    const Json value = parseJson(openRecord(record, key.toUtf8(), dataKey));
    if (value.is_object()) snapshot = parseTimetableJson(value);
  } catch (const FormatError&) {
    unreadable = true;
  } catch (const SealedRecordAuthenticationError&) {
    unreadable = true;
  }
  if (unreadable) {
    QCoro::Task<void> removing = preferences->remove(key);
    co_await std::move(removing);
    co_return std::nullopt;
  }
  co_return snapshot;
}

QCoro::Task<void> SchoolSessionController::writeTimetableCache(int generation, TimetableSnapshot snapshot, QString user) {
  QPointer<SchoolSessionController> self(this);
  return timetableCacheWrites_.run([self, generation, snapshot = std::move(snapshot), user]() -> QCoro::Task<void> {
    if (!self) return finishedAtOnce();
    return self->storeTimetableCache(generation, snapshot, user);
  });
}

QCoro::Task<void> SchoolSessionController::storeTimetableCache(int generation, TimetableSnapshot snapshot, QString user) {
  if (!preferences_ || !timetableCacheKey_) co_return;
  QPointer<SchoolSessionController> self(this);
  PreferencesStore* preferences = preferences_;
  QCoro::Task<DataKey> keying = timetableCacheKey_();
  const DataKey dataKey = co_await std::move(keying);
  if (!self || !isStepCurrent(generation)) co_return;
  const QString key = timetableCacheKey(user);
  const QByteArray sealed = sealRecord(toJsonBytes(timetableToJson(snapshot)), key.toUtf8(), dataKey);
  QCoro::Task<void> storing = preferences->setText(key, QString::fromLatin1(sealed.toBase64()));
  co_await std::move(storing);
}

}  // namespace zota
