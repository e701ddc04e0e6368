// The fixed schedules page for its tests and screenshots: a real preferences file, a signed-in stand-in
// session, the fixed schedule store over them, the timetable of the page tests' support as the TA
// entries' timetable, a file selector that answers what the test chose, and the page on a navigator
// shown offscreen at a width.
#pragma once

#include "app/schedule/screens/ta_course_manager_page.h"
#include "app/schedule/screens/timetable_page.h"
#include "app/schedule/screens/timetable_page_test_support.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/overlay.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/notices/toast.h"
#include "testing/coroutine_runner.h"
#include "testing/school_session_test_support.h"
#include "testing/scripted_file_selector.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace zota::schedule_screens_test {

// A plain weekly entry, a single week with its week, one with chosen weeks, the linked TA of the page
// support and a TA whose course is not in the timetable.
inline QList<FixedScheduleEntry> managerEntries(const TimetableSnapshot& timetable) {
  QList<FixedScheduleEntry> entries = pageEntries(timetable);
  FixedScheduleEntry single;
  single.id = QStringLiteral("single");
  single.title = QStringLiteral("期中答疑");
  single.weekday = 5;
  single.startMinutes = 600;
  single.endMinutes = 690;
  single.repeatType = TaCourseRepeatType::singleWeek;
  single.weekStart = kPageMonday;
  FixedScheduleEntry chosen;
  chosen.id = QStringLiteral("chosen");
  chosen.title = QStringLiteral("实验室值班");
  chosen.location = QStringLiteral("Lab 3");
  chosen.weekday = 1;
  chosen.startMinutes = 840;
  chosen.endMinutes = 960;
  chosen.activeWeekStarts = QList<QDate>{kPageMonday, kPageMonday.addDays(14)};
  FixedScheduleEntry orphan = entries[1];
  orphan.id = QStringLiteral("ta-orphan");
  orphan.title = QStringLiteral("MA1001 tutorial (TA)");
  orphan.courseKey = QString(64, u'0');
  orphan.courseCode = QStringLiteral("MA1001");
  orphan.weekday = 2;
  entries << single << chosen << orphan;
  for (FixedScheduleEntry& entry : entries) entry.revision = 1;
  return entries;
}

// References as the tests give them: readable texts of what the real digests cover.
inline TaCourseReferences managerReferences() {
  return {[](qint64 revision) { return QStringLiteral("collection:%1").arg(revision); },
          [](qint64 revision, const FixedScheduleEntry& entry) {
            return QStringLiteral("entry:%1:%2:%3:%4").arg(entry.id).arg(entry.revision).arg(revision).arg(entry.title);
          }};
}

class ManagerHost {
 public:
  // withList false: the navigator holds the timetable page of the same store instead of the list.
  explicit ManagerHost(int width = 1280, const QList<FixedScheduleEntry>& entries = {}, bool signedIn = true, int height = 800,
                       bool withList = true)
      : timetable(pageTimetable(false)) {
    if (!entries.isEmpty()) {
      const QString text = taCourseCollectionText(1, sortFixedEntries(entries));
      testing::runTask(preferences.setText(taCourseStorageKey(u"student.one"), text));
    }
    if (signedIn) session.setSession(true, QStringLiteral("student.one"));
    store = std::make_unique<FixedScheduleStore>(&session, preferences);
    store->setTimetableReader([this] { return &timetable; });
    waitFor([this] { return !store->isLoading(); });
    navigator = std::make_unique<Navigator>();
    navigator->resize(width, height);
    if (withList) {
      TaCourseManagerPageInputs inputs;
      inputs.store = store.get();
      inputs.fileSelector = &files;
      inputs.references = managerReferences();
      page = new TaCourseManagerPage(std::move(inputs));
      navigator->pushPage(new QWidget, QStringLiteral("timetable"));
      navigator->pushPage(page);
    } else {
      TimetablePageInputs inputs;
      inputs.timetable = &timetableSource;
      inputs.clock = [] { return pageNow(); };
      inputs.fixedSchedule = store.get();
      inputs.fileSelector = &files;
      timetableSource.snapshot = timetable;
      timetablePage = new TimetablePage(std::move(inputs));
      navigator->pushPage(timetablePage, QStringLiteral("timetable"));
    }
    navigator->show();
    settle();
  }
  ~ManagerHost() { navigator.reset(); }

  template <typename Predicate>
  void waitFor(Predicate predicate) {
    for (int i = 0; i < 400 && !predicate(); ++i) {
      QApplication::processEvents(QEventLoop::AllEvents, 5);
      QTest::qWait(1);
    }
  }
  void settle() {
    for (int i = 0; i < 4; ++i) {
      QApplication::processEvents();
      flushPostFrameCallbacks();
    }
  }
  template <typename T = QWidget>
  T* shown(const QString& key) const {
    for (T* child : navigator->findChildren<T*>(key)) {
      if (child->isVisibleTo(navigator.get())) return child;
    }
    return nullptr;
  }
  void tap(const QString& key) {
    QWidget* widget = shown(key);
    EXPECT_TRUE(widget) << key.toStdString();
    if (!widget) return;
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    settle();
  }
  // The message of the toast on screen, empty when there is none.
  QString toast() const {
    const std::shared_ptr<ToastHandle> handle = activeToastOf(Overlay::rootOf(navigator.get()));
    return handle && handle->entry && !handle->removed && !handle->entry->isDismissing() ? handle->entry->message() : QString();
  }
  void dismissToast() {
    hideToast(navigator.get(), true);
    settle();
  }
  QStringList storedIds() const {
    QStringList ids;
    for (const FixedScheduleEntry& entry : store->entries()) ids << entry.id;
    return ids;
  }

  QTemporaryDir dir;
  PreferencesStore preferences{dir.filePath("preferences.json")};
  testing::StandInSchoolSession session;
  TimetableSnapshot timetable;
  testing::ScriptedFileSelector files;
  std::unique_ptr<FixedScheduleStore> store;
  std::unique_ptr<Navigator> navigator;
  PageTimetable timetableSource;
  TaCourseManagerPage* page = nullptr;
  TimetablePage* timetablePage = nullptr;
};

}  // namespace zota::schedule_screens_test
