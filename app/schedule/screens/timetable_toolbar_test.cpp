// The timetable toolbar: the range labels by language, the compact row's label shrink and width at the
// arrangement's edges and text scales, re-centring only on a changed overflow or label, and the
// controls' keys, tooltips, accessibility and actions on the page.
#include "app/schedule/screens/timetable_toolbar.h"
#include "app/ui/kit/tone_text.h"

#include "app/schedule/screens/timetable_page.h"
#include "app/schedule/screens/timetable_page_fixture.h"
#include "app/ui/kit/accessible_node.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/text/app_text_scope.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cmath>

namespace zota {
namespace {

using namespace schedule_screens_test;

const AppText kEnglishToolbarText(AppLocale{"en", {}, {}});

TEST(TimetableToolbarTest, RangeLabelsByLanguage) {
  struct Case {
    QDate start;
    bool english;
    const char* wide;
    const char* compact;
  };
  const Case cases[] = {
      {QDate(2025, 9, 1), true, "Sep 1 - Sep 7", "9/1–9/7"},
      {QDate(2025, 9, 1), false, "9/1 - 9/7", "9/1–9/7"},
      {QDate(2025, 12, 29), true, "Dec 29 - Jan 4", "12/29–1/4"},
      {QDate(2025, 12, 29), false, "12/29 - 1/4", "12/29–1/4"},
  };
  for (const Case& c : cases) {
    const AppText text = c.english ? kEnglishToolbarText : AppText::chinese();
    EXPECT_EQ(wideWeekRangeLabel(c.start, text), QString::fromUtf8(c.wide));
    EXPECT_EQ(compactWeekRangeLabel(c.start), QString::fromUtf8(c.compact));
  }
}

TEST(TimetableToolbarTest, CompactRowShrinksItsLabelThenScrolls) {
  const QString label = compactWeekRangeLabel(QDate(2025, 12, 29));
  const qreal buttons = 6 * 44;
  struct Case {
    qreal width;
    qreal scale;
  };
  const Case cases[] = {{360, 1.0}, {360, 1.6}, {500, 1.0}, {500, 1.6}, {699, 1.0}, {699, 1.6}, {700, 1.0}, {700, 1.6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1 px x %2").arg(c.width).arg(c.scale).toStdString());
    const CompactToolbarMetrics m = measureCompactToolbar(c.width, label, c.scale);
    if (c.width >= 700) {
      EXPECT_FALSE(m.compact);
      EXPECT_EQ(m.height, 44);
      EXPECT_EQ(m.overflow, -1);
      continue;
    }
    EXPECT_TRUE(m.compact);
    EXPECT_GE(m.labelFontSize, 13);
    EXPECT_LE(m.labelFontSize, 15.4);
    // The size is a whole number of 0.25 px steps below 15.4, or the 13 px floor the last step stops at.
    if (m.labelFontSize > 13) {
      EXPECT_NEAR(std::fmod(15.4 - m.labelFontSize, 0.25), 0, 1e-9);
    }
    const qreal measured = std::ceil(QFontMetricsF(compactWeekLabelFont(m.labelFontSize, c.scale)).horizontalAdvance(label));
    const qreal room = c.width - 24 - buttons - 2;
    // It shrank no further than needed: either it fits or the floor is reached.
    EXPECT_TRUE(measured <= room || m.labelFontSize == 13);
    if (m.labelFontSize < 15.4) {
      const qreal larger = std::ceil(QFontMetricsF(compactWeekLabelFont(m.labelFontSize + 0.25, c.scale)).horizontalAdvance(label));
      EXPECT_GT(larger, room);
    }
    EXPECT_EQ(m.contentWidth, std::max(c.width - 24, std::max(measured + 2, 44.0) + buttons));
    EXPECT_EQ(m.overflow, m.contentWidth - (c.width - 24));
    EXPECT_EQ(m.height, std::max(std::ceil(m.labelFontSize * c.scale * 1.2) + 12, 44.0));
  }
  // Wide room keeps the full size; a very narrow row scrolls.
  EXPECT_EQ(measureCompactToolbar(699, label).labelFontSize, 15.4);
  const CompactToolbarMetrics narrow = measureCompactToolbar(260, label, 1.6);
  EXPECT_EQ(narrow.labelFontSize, 13);
  EXPECT_GT(narrow.overflow, 0);
}

TEST(TimetableToolbarTest, ControlsMoveWeeksAndFlipTheSwitches) {
  TimetablePageFixture host(1280);
  host.timetable.snapshot = pageTimetable(false);
  host.timetable.notify();
  host.settle();
  EXPECT_TRUE(host.shown(QStringLiteral("schedule-wide-primary-controls")));
  EXPECT_FALSE(host.shown(QStringLiteral("schedule-phone-toolbar-scroll")));
  EXPECT_TRUE(host.shown(QStringLiteral("schedule-ta-action")));
  EXPECT_EQ(host.shown(QStringLiteral("schedule-ta-action"))->toolTip(), QStringLiteral("固定日程"));
  EXPECT_EQ(host.shown<ToneText>(QStringLiteral("schedule-week-range-label"))->sourceText(), QStringLiteral("3/9 - 3/15"));

  host.tap(QStringLiteral("schedule-next-week"));
  EXPECT_EQ(host.page->state().selectedWeek(), kPageMonday.addDays(7));
  EXPECT_EQ(host.shown<ToneText>(QStringLiteral("schedule-week-range-label"))->sourceText(), QStringLiteral("3/16 - 3/22"));
  host.tap(QStringLiteral("schedule-previous-week"));
  host.tap(QStringLiteral("schedule-previous-week"));
  EXPECT_EQ(host.page->state().selectedWeek(), kPageMonday.addDays(-7));
  host.tap(QStringLiteral("schedule-locate-action"));
  EXPECT_EQ(host.page->state().selectedWeek(), kPageMonday);

  QWidget* deadline = host.shown(QStringLiteral("schedule-deadline-toggle"));
  ASSERT_TRUE(deadline);
  EXPECT_EQ(deadline->toolTip(), QStringLiteral("隐藏 DDL"));
  EXPECT_EQ(accessibleNodeOf(deadline)->name, QStringLiteral("DDL显示开关"));
  EXPECT_EQ(accessibleNodeOf(deadline)->value, QStringLiteral("开"));
  host.tap(QStringLiteral("schedule-deadline-toggle"));
  EXPECT_FALSE(host.page->state().showDeadlines());
  deadline = host.shown(QStringLiteral("schedule-deadline-toggle"));
  EXPECT_EQ(deadline->toolTip(), QStringLiteral("显示 DDL"));
  EXPECT_EQ(accessibleNodeOf(deadline)->value, QStringLiteral("关"));

  QWidget* view = host.shown(QStringLiteral("schedule-view-toggle"));
  EXPECT_EQ(view->toolTip(), QStringLiteral("当前横表，切换为竖表"));
  EXPECT_EQ(host.shown<ToneText>(QStringLiteral("schedule-view-label"))->sourceText(), QStringLiteral("HOR"));
  host.tap(QStringLiteral("schedule-view-toggle"));
  EXPECT_EQ(host.page->state().layout(), ScheduleWeekLayout::list);
  EXPECT_EQ(host.shown<ToneText>(QStringLiteral("schedule-view-label"))->sourceText(), QStringLiteral("VER"));
  EXPECT_EQ(accessibleNodeOf(host.shown(QStringLiteral("schedule-view-toggle")))->value, QStringLiteral("竖表"));

  QWidget* picker = host.shown(QStringLiteral("schedule-week-picker"));
  EXPECT_EQ(accessibleNodeOf(picker)->name, QStringLiteral("选择所在周，3/9 - 3/15"));
  EXPECT_GE(picker->height(), 44);
}

TEST(TimetableToolbarTest, TheCompactRowIsCentredOnlyWhenItsOverflowOrLabelChanged) {
  TimetablePageFixture host(300);
  host.timetable.snapshot = pageTimetable(false);
  host.timetable.notify();
  host.settle();
  QScrollArea* scroll = host.shown<QScrollArea>(QStringLiteral("schedule-phone-toolbar-scroll"));
  ASSERT_TRUE(scroll);
  ASSERT_TRUE(host.shown(QStringLiteral("schedule-phone-week-title-region")));
  const qreal overflow = host.page->toolbar()->metrics().overflow;
  ASSERT_GT(overflow, 0);
  EXPECT_EQ(scroll->horizontalScrollBar()->value(), std::min(int(overflow / 2), scroll->horizontalScrollBar()->maximum()));

  // A rebuild that changes neither leaves the user's scroll alone.
  scroll->horizontalScrollBar()->setValue(0);
  host.page->state().refreshNow();
  host.page->state().setShowDeadlines(false);
  host.settle();
  scroll = host.shown<QScrollArea>(QStringLiteral("schedule-phone-toolbar-scroll"));
  scroll->horizontalScrollBar()->setValue(0);
  host.page->state().setShowDeadlines(true);
  host.settle();
  scroll = host.shown<QScrollArea>(QStringLiteral("schedule-phone-toolbar-scroll"));
  EXPECT_EQ(scroll->horizontalScrollBar()->value(), 0);

  // A new label centres again.
  host.page->state().stepWeek(40);
  host.settle();
  scroll = host.shown<QScrollArea>(QStringLiteral("schedule-phone-toolbar-scroll"));
  EXPECT_GT(scroll->horizontalScrollBar()->value(), 0);
}

}  // namespace
}  // namespace zota
