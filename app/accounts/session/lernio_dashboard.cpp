// The course-platform operations of the school session controller: the dashboard loads (enrolled courses,
// timeline, recent courses), course contents, module references and the cookie web session.
#include "app/accounts/session/lernio_session_runner.h"
#include "app/accounts/session/school_session_controller.h"
#include "app/lernio/client/moodle_api_exception.h"
#include "app/lernio/client/moodle_json_readers.h"

#include <QSet>

#include <algorithm>

namespace zota {

namespace {

constexpr int kTimelinePageLimit = 50;
constexpr int kTimelineEventsPerPage = 50;
// 2100-01-01T00:00:00Z: past and future events alike.
constexpr qint64 kTimelineEnd = 4102444800;

const QString kReferenceStale = QStringLiteral("Lernio 课程模块引用已失效。");
const QString kWebSessionChanged = QStringLiteral("登录状态已变化，请重新打开页面。");

QList<Json> coursesListOf(const Json& answer) {
  if (answer.is_array()) return readMapList(answer);
  return readMapList(member(answer, "courses"));
}

QCoro::Task<QList<MoodleCourse>> fetchEnrolledCourses(MoodleClient& client, MoodleLoginRecord record) {
  Json arguments = Json::object();
  arguments["userid"] = record->userId;
  QCoro::Task<Json> calling =
      client.callWebService(QStringLiteral("core_enrol_get_users_courses"), std::move(arguments), record->token);
  const Json answer = co_await std::move(calling);
  QList<MoodleCourse> courses;
  for (const Json& entry : coursesListOf(answer)) courses.append(parseMoodleCourse(entry));
  co_return courses;
}

QCoro::Task<Json> fetchRecentCourses(MoodleClient& client, MoodleLoginRecord record) {
  Json arguments = Json::object();
  arguments["userid"] = record->userId;
  arguments["limit"] = 10;
  QCoro::Task<Json> calling =
      client.callWebService(QStringLiteral("core_course_get_recent_courses"), std::move(arguments), record->token);
  Json answer = co_await std::move(calling);
  co_return answer;
}

QCoro::Task<QList<LernioActivityItem>> fetchTimeline(MoodleClient& client, MoodleLoginRecord record) {
  QList<LernioActivityItem> items;
  QSet<qint64> taken;
  qint64 cursor = 0;
  for (int page = 0; page < kTimelinePageLimit; ++page) {
    Json arguments = Json::object();
    arguments["timesortfrom"] = 0;
    arguments["timesortto"] = kTimelineEnd;
    arguments["limitnum"] = kTimelineEventsPerPage;
    arguments["aftereventid"] = cursor;
    QCoro::Task<Json> calling = client.callWebService(QStringLiteral("core_calendar_get_action_events_by_timesort"),
                                                      std::move(arguments), record->token);
    const Json answer = co_await std::move(calling);
    requireMoodleObject(answer);
    const Json& listed = member(answer, "events");
    const QList<Json> events = readMapList(listed.is_array() ? listed : member(member(answer, "data"), "events"));
    if (events.isEmpty()) break;
    for (const Json& event : events) {
      LernioActivityItem item = parseTimelineEvent(event);
      if (item.id < 1 || taken.contains(item.id)) continue;
      taken.insert(item.id);
      items.append(std::move(item));
    }
    qint64 last = readIntLoose(member(answer, "lastid"));
    if (last == 0) last = readIntLoose(member(answer, "lasteventid"));
    qint64 next = last;
    if (last <= cursor) {
      next = cursor;
      for (const Json& event : events) next = std::max(next, readIntLoose(member(event, "id")));
    }
    // Moodle sends no "canloadmore": a full page asks for the next one.
    if (!readBoolLoose(member(answer, "canloadmore")) && events.size() < kTimelineEventsPerPage) break;
    if (next <= cursor) break;
    cursor = next;
  }
  std::stable_sort(items.begin(), items.end(), [](const LernioActivityItem& a, const LernioActivityItem& b) {
    return timelineSortTime(a) < timelineSortTime(b);
  });
  co_return items;
}


QCoro::Task<void> completed() { co_return; }

}  // namespace

QCoro::Task<QList<MoodleSection>> readCourseContents(MoodleClient& client, MoodleLoginRecord record, qint64 courseId,
                                                     std::optional<std::chrono::milliseconds> exchangeLimit) {
  Json arguments = Json::object();
  arguments["courseid"] = courseId;
  QCoro::Task<Json> calling = client.callWebService(QStringLiteral("core_course_get_contents"), std::move(arguments),
                                                    record->token, exchangeLimit);
  const Json answer = co_await std::move(calling);
  QList<MoodleSection> sections;
  for (const Json& entry : readMapList(answer)) sections.append(parseMoodleSection(entry));
  std::stable_sort(sections.begin(), sections.end(),
                   [](const MoodleSection& a, const MoodleSection& b) { return a.section < b.section; });
  co_return sections;
}

int SchoolSessionController::beginDashboardLoad(bool SchoolSessionController::*flag) {
  this->*flag = true;
  sessionMessage_.reset();
  notifyChanged();
  return generation_;
}

template <typename T>
QCoro::Task<void> SchoolSessionController::finishDashboardLoad(int generation, bool SchoolSessionController::*flag,
                                                               QString fallback, QCoro::Task<T> call,
                                                               void (SchoolSessionController::*store)(T)) {
  QPointer<SchoolSessionController> self(this);
  std::optional<T> value;
  std::optional<QString> failure;
  try {
    value.emplace(co_await std::move(call));
  } catch (const MoodleApiException& error) {
    failure = error.text();
  } catch (...) {
    failure = fallback;
  }
  if (!self) co_return;
  if (isStepCurrent(generation)) {
    if (failure) {
      sessionMessage_ = failure;
    } else {
      (this->*store)(std::move(*value));
    }
    notifyChanged();
  }
  if (!disposed_ && generation_ == generation) {
    this->*flag = false;
    notifyChanged();
  }
}

void SchoolSessionController::storeCourses(QList<MoodleCourse> courses) {
  courses_ = std::move(courses);
  ++dataRevision_;
}

void SchoolSessionController::storeTimeline(QList<LernioActivityItem> items) {
  timeline_ = std::move(items);
  QCoro::Task<void> syncing = syncTimelineReminders(timeline_);
  Q_UNUSED(syncing);
}

void SchoolSessionController::storeRecentCourses(Json) {}

// The loads are plain functions: their bodies are made here, outside any coroutine frame.
QCoro::Task<void> SchoolSessionController::loadEnrolledCourses() {
  if (!loginResult_) return completed();
  const int generation = beginDashboardLoad(&SchoolSessionController::coursesLoading_);
  MoodleClient* client = moodle_.get();
  QCoro::Task<QList<MoodleCourse>> call =
      runLernioCall(*this, [client](MoodleLoginRecord record) { return fetchEnrolledCourses(*client, record); });
  return finishDashboardLoad<QList<MoodleCourse>>(generation, &SchoolSessionController::coursesLoading_,
                                                  QStringLiteral("课程列表加载失败，请稍后重试。"), std::move(call),
                                                  &SchoolSessionController::storeCourses);
}

QCoro::Task<void> SchoolSessionController::refreshTimeline() {
  if (!loginResult_) {
    sessionMessage_ = QStringLiteral("请先登录 Lernio 账号。");
    notifyChanged();
    return completed();
  }
  const int generation = beginDashboardLoad(&SchoolSessionController::timelineLoading_);
  MoodleClient* client = moodle_.get();
  QCoro::Task<QList<LernioActivityItem>> call =
      runLernioCall(*this, [client](MoodleLoginRecord record) { return fetchTimeline(*client, record); });
  return finishDashboardLoad<QList<LernioActivityItem>>(generation, &SchoolSessionController::timelineLoading_,
                                                        QStringLiteral("Timeline 拉取失败，请稍后重试。"),
                                                        std::move(call), &SchoolSessionController::storeTimeline);
}

QCoro::Task<void> SchoolSessionController::loadRecentCourses() {
  if (!loginResult_) return completed();
  const int generation = beginDashboardLoad(&SchoolSessionController::recentCoursesLoading_);
  MoodleClient* client = moodle_.get();
  QCoro::Task<Json> call =
      runLernioCall(*this, [client](MoodleLoginRecord record) { return fetchRecentCourses(*client, record); });
  return finishDashboardLoad<Json>(generation, &SchoolSessionController::recentCoursesLoading_,
                                   QStringLiteral("最近访问课程加载失败，请稍后重试。"), std::move(call),
                                   &SchoolSessionController::storeRecentCourses);
}

QCoro::Task<void> SchoolSessionController::syncTimelineReminders(QList<LernioActivityItem> items) {
  if (!deadlineRemindersEnabled_ || !reminders_) co_return;
  try {
    QCoro::Task<void> syncing = reminders_->runTimelineReminderSync(std::move(items));
    co_await std::move(syncing);
  } catch (...) {
    // A failed sync leaves the reminders as they were; the next timeline load tries again.
  }
}

QCoro::Task<QList<MoodleSection>> SchoolSessionController::fetchCourseContents(qint64 courseId) {
  if (!loginResult_) {
    return []() -> QCoro::Task<QList<MoodleSection>> {
      throw MoodleApiException(QStringLiteral("请先登录后查看课程内容。"));
      co_return QList<MoodleSection>{};
    }();
  }
  MoodleClient* client = moodle_.get();
  return runLernioCall(*this,
                       [client, courseId](MoodleLoginRecord record) { return readCourseContents(*client, record, courseId); });
}

QCoro::Task<std::pair<MoodleCourse, MoodleModule>> SchoolSessionController::resolveModuleReference(QString reference) {
  const std::optional<ModuleReference> parsed = parseModuleReference(reference);
  if (!parsed) throw MoodleApiException(QStringLiteral("Lernio 课程模块引用无效。"));
  // An id that read as 0 (beyond 64 bits) names nothing, even if a malformed entry has id 0.
  if (parsed->courseId == 0 || parsed->moduleId == 0 || parsed->instance == 0) throw MoodleApiException(kReferenceStale);
  QList<MoodleCourse> candidates;
  for (const MoodleCourse& course : courses_) {
    if (course.id == parsed->courseId && course.isOpenToUser()) candidates.append(course);
  }
  if (candidates.size() != 1) throw MoodleApiException(kReferenceStale);
  const MoodleCourse course = candidates.front();

  QCoro::Task<QList<MoodleSection>> loading = fetchCourseContents(course.id);
  const QList<MoodleSection> sections = co_await std::move(loading);
  QList<MoodleModule> matches;
  for (const MoodleSection& section : sections) {
    for (const MoodleModule& module : section.modules) {
      if (module.id == parsed->moduleId && module.instance == parsed->instance &&
          module.modName.trimmed().toLower() == parsed->modName && module.userVisible) {
        matches.append(module);
      }
    }
  }
  if (matches.size() != 1) throw MoodleApiException(kReferenceStale);
  co_return std::pair<MoodleCourse, MoodleModule>(course, matches.front());
}

QCoro::Task<WebViewPolicy> SchoolSessionController::openLernioWebSession() {
  if (signingOut_) throw MoodleApiException(QStringLiteral("退出登录处理中，请稍后重试。"));
  QPointer<SchoolSessionController> self(this);
  const int generation = generation_;
  if (!loginResult_) {
    QCoro::Task<MoodleLoginRecord> relogging = reloginWithStoredCredentials();
    co_await std::move(relogging);
    if (!self) throw MoodleApiException(kWebSessionChanged);
  }
  QCoro::Task<std::optional<SchoolAccountCredentials>> reading = currentSchoolCredentials();
  const std::optional<SchoolAccountCredentials> credentials = co_await std::move(reading);
  if (!self || !credentials || generation_ != generation || signingOut_) {
    throw MoodleApiException(QStringLiteral("请先登录后再加载官网页面。"));
  }
  std::optional<WebViewPolicy> policy;
  std::optional<QString> failure;
  try {
    QCoro::Task<WebViewPolicy> opening = moodle_->ensureWebSession(credentials->password, credentials->userId);
    policy = co_await std::move(opening);
  } catch (const MoodleApiException& error) {
    failure = error.text();
  } catch (...) {
    // The client closed or its base URL is unusable: the page cannot open in this session.
    failure = kWebSessionChanged;
  }
  if (!self) throw MoodleApiException(kWebSessionChanged);
  if (failure) throw MoodleApiException(*failure);
  if (disposed_ || generation_ != generation || signingOut_) {
    moodle_->dropWebSession();
    throw MoodleApiException(kWebSessionChanged);
  }
  co_return *policy;
}

}  // namespace zota
