// A timetable page for the page's tests: the in-memory timetable and sources of the page's test support,
// the clock pinned to the support's Tuesday, shown at a width (offscreen), with lookups of its children
// and taps on them.
#pragma once

#include "app/schedule/screens/timetable_page.h"
#include "app/schedule/screens/timetable_page_test_support.h"
#include "app/ui/navigation/post_frame.h"

#include <QApplication>
#include <QTest>

#include <memory>

namespace zota::schedule_screens_test {

class TimetablePageFixture {
 public:
  explicit TimetablePageFixture(int width = 1280, ShellNavigationState* navigation = nullptr) {
    auto owned = std::make_unique<PageSources>();
    sources = owned.get();
    TimetablePageInputs inputs;
    inputs.timetable = &timetable;
    inputs.sources = std::move(owned);
    inputs.clock = [this] { return now; };
    inputs.navigation = navigation;
    page = std::make_unique<TimetablePage>(std::move(inputs));
    page->resize(width, 800);
    page->show();
    settle();
  }
  void settle() {
    for (int i = 0; i < 3; ++i) {
      QApplication::processEvents();
      flushPostFrameCallbacks();
    }
  }
  void showWeek() {
    timetable.snapshot = pageTimetable(true);
    sources->entries = pageEntries(*timetable.snapshot);
    sources->events = pageDeadlines();
    timetable.notify();
    settle();
  }
  template <typename T = QWidget>
  T* find(const QString& name) const {
    return page->findChild<T*>(name);
  }
  // The first of that name that is shown (rebuilt parts leave hidden ones until deleted).
  template <typename T = QWidget>
  T* shown(const QString& name) const {
    for (T* child : page->findChildren<T*>(name)) {
      if (child->isVisibleTo(page.get())) return child;
    }
    return nullptr;
  }
  void tap(const QString& name) {
    QWidget* widget = shown(name);
    if (!widget) return;
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    settle();
  }

  Instant now = pageNow();  // what the page's clock reads
  PageTimetable timetable;
  PageSources* sources;
  std::unique_ptr<TimetablePage> page;
};

}  // namespace zota::schedule_screens_test
