#include "app/schedule/screens/academic_calendar_page.h"

#include "app/documents/pdf_viewer.h"
#include "app/schedule/calendar/academic_calendar.h"
#include "app/schedule/screens/academic_calendar_page_fixture.h"
#include "app/ui/kit/zota_more_page_bar.h"
#include "app/ui/text/app_text_scope.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace schedule_screens_test;
using Kind = AcademicCalendarDocumentKind;

const QString kCalendar = QStringLiteral("academic-calendar-selector-academic_calendar");
const QString kSchedule = QStringLiteral("academic-calendar-selector-class_schedule");

class AcademicCalendarPageTest : public ::testing::Test {
 protected:
  void SetUp() override { AppTextScope::instance()->setApplicationAppText(AppText::chinese()); }

  static bool isSelected(QWidget* entry) {
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(entry);
    return node && node->state().selected;
  }
  static int weightOf(QWidget* entry) { return entry->findChild<QLabel*>()->font().weight(); }
  // What the body shows: "loading", "failure" or the shown document's title.
  static QString shownOf(CalendarPageHost& host) {
    if (host.shown(QStringLiteral("academic-calendar-loading"))) return QStringLiteral("loading");
    if (host.shown(QStringLiteral("academic-calendar-failure"))) return QStringLiteral("failure");
    PdfViewer* viewer = host.page->viewer();
    return viewer && viewer->isLoaded() ? viewer->accessibleName() : QStringLiteral("nothing");
  }
};

TEST_F(AcademicCalendarPageTest, TheInitialIndexChoosesTheDocumentAndATapSwitchesWithoutADownload) {
  const QString calendarTitle = QStringLiteral("Academic Calendar for S1 of AY2026-27.pdf");
  const QString scheduleTitle = QStringLiteral("Class Schedule for S1 of AY2026-27.pdf");
  for (const auto& [index, expected] : {std::pair{0, calendarTitle}, {1, scheduleTitle}, {7, calendarTitle}}) {
    SCOPED_TRACE(index);
    CalendarPageHost host(index);
    host.open();
    host.waitFor([&] { return host.page->viewer(); });
    EXPECT_EQ(shownOf(host), expected);
    EXPECT_EQ(host.page->viewer()->pageCount(), 3);
    EXPECT_EQ(host.page->viewer()->style().ownErrorBanner, true);
    const bool schedule = expected == scheduleTitle;
    EXPECT_EQ(isSelected(host.shown(kSchedule)), schedule);
    EXPECT_EQ(isSelected(host.shown(kCalendar)), !schedule);
    EXPECT_EQ(weightOf(host.shown(schedule ? kSchedule : kCalendar)), QFont::DemiBold);
    EXPECT_EQ(weightOf(host.shown(schedule ? kCalendar : kSchedule)), QFont::Normal);
    // An unforced catalog check when the page came in.
    EXPECT_EQ(host.refreshes, QList<bool>{false});

    PdfViewer* first = host.page->viewer();
    host.tap(schedule ? kCalendar : kSchedule);
    EXPECT_EQ(shownOf(host), schedule ? calendarTitle : scheduleTitle);
    EXPECT_NE(host.page->viewer(), first);  // a new viewer for the other document
    EXPECT_EQ(host.page->state().kind(), schedule ? Kind::academicCalendar : Kind::classSchedule);
    PdfViewer* second = host.page->viewer();
    host.tap(schedule ? kCalendar : kSchedule);  // already selected: nothing changes
    EXPECT_EQ(host.page->viewer(), second);
    EXPECT_EQ(host.downloadsOf(Kind::academicCalendar), 1);
    EXPECT_EQ(host.downloadsOf(Kind::classSchedule), 1);
  }
}

TEST_F(AcademicCalendarPageTest, LoadingFailureAndRetry) {
  CalendarPageHost host;
  const QString calendar = builtInDocumentUrl(Kind::academicCalendar);
  const QString schedule = builtInDocumentUrl(Kind::classSchedule);
  host.hold(calendar);
  host.failures[schedule] = QStringLiteral("学校文件超过允许大小。");
  host.open();
  EXPECT_EQ(shownOf(host), "loading");
  // The calendar arrives, the schedule failed: the error view, whatever arrived.
  host.release(calendar);
  host.waitFor([&] { return shownOf(host) == "failure"; });
  EXPECT_EQ(shownOf(host), "failure");
  EXPECT_TRUE(host.shown(QStringLiteral("academic-calendar-selector")) == nullptr);
  auto* retry = host.shown<QPushButton>(QStringLiteral("academic-calendar-retry"));
  ASSERT_TRUE(retry);
  EXPECT_EQ(retry->text(), "重试");
  EXPECT_FALSE(retry->icon().isNull());

  host.failures.clear();
  host.tap(QStringLiteral("academic-calendar-retry"));
  host.waitFor([&] { return host.page->viewer(); });
  EXPECT_EQ(shownOf(host), "Academic Calendar for S1 of AY2026-27.pdf");
  EXPECT_EQ(host.refreshes, (QList<bool>{false, true}));
  EXPECT_EQ(host.downloadsOf(Kind::classSchedule), 2);

  // A PDF that arrives empty counts as no data.
  host.bytes[schedule] = QByteArray();
  host.page->reload();
  host.waitFor([&] { return shownOf(host) == "failure"; });
  EXPECT_EQ(shownOf(host), "failure");
}

TEST_F(AcademicCalendarPageTest, TheMenusRefreshAndANewRevisionStartNewLoadsAndOnlyTheNewestShows) {
  CalendarPageHost host;
  host.open();
  host.waitFor([&] { return host.page->viewer(); });
  QList<QVariant> values;
  for (const ZotaMenuEntry& entry : host.page->pageBar()->menuEntries()) {
    if (const auto* item = std::get_if<MenuActionItemSpec>(&entry)) values.push_back(item->value);
  }
  EXPECT_TRUE(values.contains(QStringLiteral("share")));
  EXPECT_TRUE(values.contains(QStringLiteral("reload")));

  host.page->pageBar()->choose(QStringLiteral("reload"));
  host.waitFor([&] { return host.downloadsOf(Kind::academicCalendar) == 2; });
  EXPECT_EQ(host.refreshes, (QList<bool>{false, true}));

  // A revision change during a load: the older load finishes late and is not shown.
  const QString calendar = builtInDocumentUrl(Kind::academicCalendar);
  host.hold(calendar);
  host.page->reload();
  host.settle();
  EXPECT_EQ(shownOf(host), "loading");
  host.bytes[calendar] = testing::campus::FakeRegistry::textPdf({{"Newer calendar"}});
  // The first (older) download is still held; the newer one below is let through.
  auto olderLatch = host.held.take(calendar);
  setCurrentAcademicCalendar(AcademicCalendarCatalog{});
  host.waitFor([&] { return host.page->viewer(); });
  EXPECT_EQ(host.page->viewer()->pageCount(), 1);
  olderLatch->open();
  host.settle();
  EXPECT_EQ(host.page->viewer()->pageCount(), 1);
  EXPECT_EQ(host.downloadsOf(Kind::academicCalendar), 4);

  // Once the page went, a new revision starts nothing.
  QPointer<AcademicCalendarPage> page(host.page);
  host.navigator->pop();
  host.waitFor([&] { return page.isNull(); });
  EXPECT_TRUE(page.isNull());
  const int before = host.downloadsOf(Kind::academicCalendar);
  setCurrentAcademicCalendar(AcademicCalendarCatalog{});
  host.settle();
  EXPECT_EQ(host.downloadsOf(Kind::academicCalendar), before);
}

TEST_F(AcademicCalendarPageTest, SaveOrShareWritesTheShownDocument) {
  CalendarPageHost host(1);
  host.open();
  host.waitFor([&] { return host.page->viewer(); });
  host.page->pageBar()->choose(QStringLiteral("share"));
  host.waitFor([&] { return !host.saved.isEmpty(); });
  ASSERT_EQ(host.saved.size(), 1);
  EXPECT_EQ(host.saved[0].fileName, "Class Schedule for S1 of AY2026-27.pdf");
  EXPECT_EQ(host.saved[0].bytes, testing::campus::FakeRegistry().schedulePdf());
}

}  // namespace
}  // namespace zota
