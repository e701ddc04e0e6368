// One course and one deadline rebuild of a heavy term (100 courses, 500 fixed entries, 500 timeline
// events) against the 16.7 ms of one frame at 60 Hz: the service runs on the UI thread, so a rebuild
// longer than a frame is a dropped frame. Against the in-memory platform (the service's own work) and
// against the desktop platform with its schedule file (what the app does).
// Target: ms_per_rebuild at most 16.7 on both platforms.
#include "app/base/iso_time.h"
#include "app/base/preferences_store.h"
#include "app/schedule/reminders/desktop_notification_platform.h"
#include "app/schedule/reminders/local_reminder_service.h"
#include "app/schedule/reminders/reminder_test_support.h"
#include "testing/benchmark_application.h"
#include "testing/coroutine_runner.h"
#include "testing/benchmark_target.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using namespace zota;
using namespace std::chrono;

const Instant kNow = campusInstantOf(QDate(2026, 5, 11), hours(8));

TimetableSnapshot heavyTimetable() {
  TimetableSnapshot timetable;
  for (int c = 0; c < 100; ++c) {
    TimetableCourse course;
    course.code = QStringLiteral("COMP%1").arg(1000 + c);
    course.name = QStringLiteral("Course %1").arg(c);
    TimetableCourseMeeting meeting;
    meeting.weekday = 1 + c % 5;
    meeting.startMinutes = 8 * 60 + 30 * (c % 20);
    meeting.endMinutes = meeting.startMinutes + 50;
    meeting.room = QStringLiteral("Y%1").arg(c);
    course.meetings = {meeting};
    timetable.courses.append(course);
  }
  return timetable;
}

QList<FixedScheduleEntry> heavyEntries() {
  QList<FixedScheduleEntry> entries;
  for (int i = 0; i < 500; ++i) {
    FixedScheduleEntry entry;
    entry.id = QStringLiteral("e%1").arg(i);
    entry.title = QStringLiteral("Entry %1").arg(i);
    entry.location = QStringLiteral("Room %1").arg(i % 40);
    entry.weekday = 1 + i % 7;
    entry.startMinutes = 7 * 60 + (i * 7) % 900;
    entry.endMinutes = entry.startMinutes + 45;
    entries.append(entry);
  }
  return entries;
}

QList<LernioActivityItem> heavyTimeline() {
  return zota::testing::benchmarkTimeline(kNow, 500, 100, minutes(90), minutes(53));
}

void runRebuilds(benchmark::State& state, NotificationPlatform& platform, FakeClock& clock) {
  QTemporaryDir scratch;
  PreferencesStore preferences(scratch.filePath(QStringLiteral("preferences.json")));
  zota::testing::runTask(preferences.setBool(kTypedIdsMigratedKey, true));
  LocalReminderService::Options options;
  options.platform = &platform;
  options.preferences = &preferences;
  options.clock = &clock;
  options.localZoneName = [] { return QStringLiteral("Asia/Shanghai"); };
  LocalReminderService service(std::move(options));
  const TimetableSnapshot timetable = heavyTimetable();
  const QList<FixedScheduleEntry> entries = heavyEntries();
  const QList<LernioActivityItem> timeline = heavyTimeline();
  zota::testing::runTask(service.ensureReminderServiceReady());
  const zota::testing::LoopClock loopClock;
  for (auto _ : state) {
    zota::testing::runTask(service.scheduleCourseReminders(timetable, entries));
    zota::testing::runTask(service.scheduleDeadlineReminders(timeline));
    // The desktop platform writes its file and arms its timer once the turn ends: part of the rebuild.
    QCoreApplication::processEvents();
  }
  zota::testing::reportWithTarget(state, "ms_per_rebuild", 1000 * loopClock.secondsPerIteration(state), 16.7);
}

void BM_RebuildInMemory(benchmark::State& state) {
  zota::testing::benchmarkCoreApplication();
  FakeClock clock(kNow);
  zota::testing::RecordingNotificationPlatform platform(clock);
  platform.recordScheduled = false;  // a log the real platform does not keep
  runRebuilds(state, platform, clock);
  state.counters["pending"] = double(platform.pending.size());
}
BENCHMARK(BM_RebuildInMemory)->Unit(benchmark::kMillisecond);

void BM_RebuildOnDesktopPlatform(benchmark::State& state) {
  zota::testing::benchmarkCoreApplication();
  QTemporaryDir scratch;
  FakeClock clock(kNow);
  DesktopNotificationPlatform::Options options;
  options.scheduleFilePath = scratch.filePath(QStringLiteral("local_notifications.json"));
  options.clock = &clock;
  DesktopNotificationPlatform platform(std::move(options));
  runRebuilds(state, platform, clock);
  state.counters["pending"] = double(platform.pendingRequests().size());
}
BENCHMARK(BM_RebuildOnDesktopPlatform)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
