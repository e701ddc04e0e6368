// The week grid of the course picker: slots, overlap groups and the other-time list from the school's
// class times; the geometry on the timetable's hour scale with idle hours squeezed; the block labels.
// A fixed measure (7 px a character) keeps the tables independent of fonts.
#include "app/schoolweb/screens/leave/leave_course_week_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include "app/ui/kit/tone_text.h"
#include "app/ui/text/app_text_scope.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

// Counts UTF-16 units, so a Chinese character is 7 px wide as well: "MA2103" measures 42 px and
// "思想政治理论课" 49 px. The widths expected below are all derived from this.
const LeaveTextWidth kSevenPerChar = [](const QString& text) { return 7.0 * text.size(); };

// Teacher and type are the same in each row, so the cases differ only by key, code and class time.
// The key is what the checks and the view's object names identify a row by.
LeaveCourseRow candidate(const QString& key, const QString& code, const QString& time) {
  return {{QStringLiteral("key"), key}, {QStringLiteral("code"), code}, {QStringLiteral("teacher"), QStringLiteral("T")},
          {QStringLiteral("type"), QStringLiteral("Lecture")}, {QStringLiteral("time"), time}};
}

// Flattens a group into one string: Monday 08:00 to 10:00 with two members becomes "1-480-600x2".
// Comparing the lists then checks the order of the groups, by weekday and start, along with their
// contents.
QStringList groupKeys(const LeaveCourseWeekModel& model) {
  QStringList keys;
  for (const LeaveOverlapGroup& group : model.groups) {
    keys << QStringLiteral("%1-%2-%3x%4").arg(group.weekday).arg(group.start).arg(group.end).arg(group.members.size());
  }
  return keys;
}

// Keeps the order of the rows, so the other-time list is also checked for following the order of
// the candidates.
QStringList keysOf(const QList<LeaveCourseRow>& rows) {
  QStringList keys;
  for (const LeaveCourseRow& row : rows) keys << leaveCourseValue(row, QStringLiteral("key"));
  return keys;
}

TEST(LeaveCourseWeekModelTest, SlotsGroupByOverlapAndTheRestGoesToTheOtherTimes) {
  struct Case {
    const char* name;
    QList<LeaveCourseRow> candidates;
    QStringList groups;  // weekday-start-end x members
    QStringList otherTimes;
    int first;
    int last;
  };
  // Times are minutes of the day. In the first case 09:00 falls before 09:40, so the two merge
  // into 480 to 600, while a start at exactly 600 opens a new group. In the third, 09:00-10:00
  // must not pull the end back from 720, or 11:30 (690) would start its own group. The last minute
  // is rounded up to a full hour: 630 gives 660, 710 gives 720 and 750 gives 780.
  const QList<Case> cases{
      {"overlap, then a slot that starts as the group ends",
       {candidate("a", "MA2103", "Mon 08:00-09:40"), candidate("b", "CS1010", "Mon 09:00-10:00"),
        candidate("c", "CS2301", "Mon 10:00-11:00")},
       {"1-480-600x2", "1-600-660x1"}, {}, 480, 660},
      {"the same times on two days stay apart",
       {candidate("a", "MA2103", "Mon 08:00-09:40, Wed 08:00-09:40"), candidate("b", "CS1010", "Wed 09:30-10:30")},
       {"1-480-580x1", "3-480-630x2"}, {}, 480, 660},
      {"a group grows to its latest end",
       {candidate("a", "A1", "Tue 08:00-12:00"), candidate("b", "B1", "Tue 09:00-10:00"), candidate("c", "C1", "Tue 11:30-12:30")},
       {"2-480-750x3"}, {}, 480, 780},
      {"weekend only, unparsed and none: other times; weekday and weekend: both",
       {candidate("sat", "PE1002", "Sat 09:00-10:50"), candidate("tba", "CS2601", "TBA"), candidate("none", "X1", ""),
        candidate("both", "PH1201", "Fri 10:00-11:50; Sun 10:00-11:00")},
       {"5-600-710x1"}, {"sat", "tba", "none", "both"}, 600, 720},
      {"no weekday slot: the grid spans nothing at 8", {candidate("sat", "PE1002", "Sat 09:00-10:50")}, {}, {"sat"}, 480, 480},
  };
  // The loop uses EXPECT with the case name, so one failing case does not hide those after it.
  for (const Case& test : cases) {
    const LeaveCourseWeekModel model = buildLeaveCourseWeek(test.candidates);
    EXPECT_EQ(groupKeys(model), test.groups) << test.name;
    EXPECT_EQ(keysOf(model.otherTimes), test.otherTimes) << test.name;
    EXPECT_EQ(model.firstMinute, test.first) << test.name;
    EXPECT_EQ(model.lastMinute, test.last) << test.name;
  }
}

TEST(LeaveCourseWeekGeometryTest, AnEmptyGridHasTheSingleHourMarkAndNoHeight) {
  const LeaveCourseWeekModel model = buildLeaveCourseWeek({candidate("sat", "PE1002", "Sat 09:00-10:50")});
  const LeaveCourseWeekGeometry geometry = layoutLeaveCourseWeek(model, 600, 700, 1, kSevenPerChar);
  // First and last minute are both 480 here, and the marks include both ends, so 480 / 60 leaves
  // the single mark 8.
  EXPECT_EQ(geometry.hourMarks(), QList<int>{8});
  EXPECT_FALSE(geometry.axis);
  EXPECT_EQ(geometry.gridHeight, 0);
  // The area is the grid plus 18 px at scale 1, and that margin stays when the grid has no height.
  EXPECT_EQ(geometry.areaHeight, 18);
  EXPECT_DOUBLE_EQ(geometry.width, 5 * geometry.dayColumn + 32);
}

// Busy 8–10 and 14–16: the four idle hours between are squeezed to fill the height, within [L, 0.5] of an hour.
TEST(LeaveCourseWeekGeometryTest, IdleHoursAreSqueezedBetweenTheFloorAndHalfABusyHour) {
  // The groups are ordered by weekday, so groups[1], used for the block check below, is the
  // Tuesday meeting. Both meetings last 120 minutes, which is the shortest group.
  const LeaveCourseWeekModel model =
      buildLeaveCourseWeek({candidate("a", "MA2103", "Mon 08:00-10:00"), candidate("b", "CS1010", "Tue 14:00-16:00")});
  struct Case {
    qreal height;
    qreal factor;
  };
  const qreal C = 64;  // 56 × 60 / 120 is below the 64 px floor
  // An idle hour keeps at least 18 px at scale 1, which is 0.28125 of a busy one.
  const qreal floor = 18 / C;
  // The third height is 51 px plus 4 busy hours and 4 idle ones at 0.4, or 409.4 px, and must give
  // back exactly 0.4. By the same sum 2000 px would ask for a factor above 6 and is held at 0.5,
  // while 300 px leaves less than the 256 px of the busy hours and is held at the floor.
  for (const Case& test : {Case{2000, 0.5}, Case{300, floor}, Case{50 + 1 + C * (4 + 0.4 * 4), 0.4}}) {
    const LeaveCourseWeekGeometry geometry = layoutLeaveCourseWeek(model, 600, test.height, 1, kSevenPerChar);
    ASSERT_TRUE(geometry.axis) << test.height;
    EXPECT_DOUBLE_EQ(geometry.hourHeight, C) << test.height;
    EXPECT_NEAR(geometry.emptyHourFactor, test.factor, 1e-9) << test.height;
    EXPECT_EQ(geometry.hourMarks(), (QList<int>{8, 9, 10, 11, 12, 13, 14, 15, 16})) << test.height;
    const ScheduleTimeAxis& axis = *geometry.axis;
    // Eight rows lie between the nine marks. Rows 0 and 1 are 8 to 10, rows 6 and 7 are 14 to 16,
    // and the four between are idle.
    ASSERT_EQ(axis.rowCount(), 8);
    for (int row = 0; row < 8; ++row) {
      const bool busy = row < 2 || row >= 6;
      EXPECT_NEAR(axis.rowHeight(row), busy ? C : test.factor * C, 1e-6) << test.height << " row " << row;
    }
    // At the floor this is 4 × 64 + 4 × 18 = 328 px, more than the 300 px offered: the grid
    // outgrows the height rather than squeeze further.
    EXPECT_NEAR(geometry.gridHeight, C * (4 + 4 * test.factor), 1e-6);
    // A block spans its minutes on the scale, one day column wide, after the time column.
    const QRectF block = geometry.blockRect(model.groups[1]);
    // Tuesday is the second day, so one day column lies between the time column and the block.
    EXPECT_DOUBLE_EQ(block.left(), 32 + geometry.dayColumn);
    // Two busy and four squeezed hours precede 14:00; at factor 0.4 that is 128 + 102.4 = 230.4
    // px.
    EXPECT_NEAR(block.top(), 2 * C + 4 * test.factor * C, 1e-6);
    EXPECT_NEAR(block.height(), 2 * C, 1e-6);
  }
}

TEST(LeaveCourseWeekGeometryTest, ALongLetterAndDigitCodeWidensTheDaysAndTallerBlocks) {
  const QString code = QStringLiteral("BIOINFORMATICS3001");  // 126 px; its letters 98 px
  const LeaveCourseWeekModel model = buildLeaveCourseWeek({candidate("bio", code, "Tue 10:00-10:50")});
  const LeaveCourseWeekGeometry narrow = layoutLeaveCourseWeek(model, 300, 700, 1, kSevenPerChar);
  // An even share of 300 px would be (300 - 32) / 5 = 53.6 px. The column grows until the letters
  // fit on one line, with 7 px to spare, because the code can break only between letters and
  // digits.
  EXPECT_DOUBLE_EQ(narrow.dayColumn, 98 + 7);
  EXPECT_DOUBLE_EQ(narrow.blockHeight, 14 * 4 + 12);  // ceil(12 × 1.15) lines
  // Gives 81.6 px an hour, above the 64 px floor, so the shortest meeting sets the scale.
  EXPECT_DOUBLE_EQ(narrow.hourHeight, 68 * 60 / 50.0);  // the 50-minute block is f high
  // The result is 557 px for 300 px offered: the geometry may be wider than the view.
  EXPECT_DOUBLE_EQ(narrow.width, 5 * 105 + 32);
  // Wide enough for the whole code: no split, the usual block.
  const LeaveCourseWeekGeometry wide = layoutLeaveCourseWeek(model, 32 + 5 * 140, 700, 1, kSevenPerChar);
  EXPECT_DOUBLE_EQ(wide.dayColumn, 140);
  EXPECT_DOUBLE_EQ(wide.blockHeight, 56);
  // The hour height still comes from the 50-minute meeting: 67.2 px, just above the floor of 64.
  EXPECT_DOUBLE_EQ(wide.hourHeight, 56 * 60 / 50.0);
}

TEST(LeaveCourseBlockLabelTest, TimesShortenCodesSplitWrapAndPack) {
  struct Case {
    const char* name;
    QString code;
    QString time;
    bool chosen;
    QSizeF block;
    QStringList codeLines;
    bool wraps;
    int maxLines;
    QStringList timeLines;
  };
  const QString dash = QString(QChar(0x2013));
  // With 14 px lines, "8–9:40" is 42 px and breaks in a 30 px block, and its second line costs the
  // code one of its two lines; the single "已选" gives it back. The letter and digit split does not
  // depend on codeMaxLines, hence two code lines beside a maximum of 1. In the packing case "AB
  // CD" is 35 px and fits 40, while "EFGH IJ" would need 49. In the last case the rest stays whole
  // at 56 px in a 21 px block, so the layout itself does not shorten it.
  const QList<Case> cases{
      {"wide", "MA2103", "08:00" + dash + "09:40", false, {100, 56}, {"MA2103"}, false, 2, {"8" + dash + "9:40"}},
      {"narrow: the time on two lines", "MA2103", "08:00" + dash + "09:40", false, {30, 56}, {"MA", "2103"}, false, 1,
       {"8", "9:40"}},
      {"chosen: 已选 instead of the time", "MA2103", "08:00" + dash + "09:40", true, {30, 56}, {"MA", "2103"}, false, 2, {"已选"}},
      {"letters over digits", "CS101", "10:30" + dash + "12:00", false, {30, 90}, {"CS", "101"}, false, 4, {"10:30", "12"}},
      {"a Chinese code is one wrapped text", "思想政治理论课", "08:00" + dash + "09:50", false, {60, 90}, {"思想政治理论课"}, true, 4,
       {"8" + dash + "9:50"}},
      {"words packed while they fit", "AB CD EFGH IJ", "08:00" + dash + "09:00", false, {40, 90}, {"AB CD", "EFGH", "IJ"}, false, 4,
       {"8" + dash + "9"}},
      {"the last allowed line takes the rest", "AB CD EF GH", "08:00" + dash + "09:00", false, {21, 46}, {"AB", "CD EF GH"}, false, 2,
       {"8" + dash + "9"}},
  };
  for (const Case& test : cases) {
    const LeaveBlockLabelLayout layout =
        layoutLeaveBlockLabel(test.code, test.time, test.chosen, test.block, 14, kSevenPerChar, QStringLiteral("已选"));
    EXPECT_EQ(layout.codeLines, test.codeLines) << test.name;
    EXPECT_EQ(layout.codeWraps, test.wraps) << test.name;
    EXPECT_EQ(layout.codeMaxLines, test.maxLines) << test.name;
    EXPECT_EQ(layout.timeLines, test.timeLines) << test.name;
  }
  // Leading zeros and the minutes of a full hour are dropped, and 24:00 stays 24 instead of
  // turning into 0.
  EXPECT_EQ(leaveShortTimeLabel("08:00" + dash + "24:00"), "8" + dash + "24");
  // A label that is not a time range comes back unchanged.
  EXPECT_EQ(leaveShortTimeLabel(QStringLiteral("TBA")), "TBA");
}

TEST(LeaveCourseWeekViewTest, DayHeadersAreEnglishAbbreviationsOnlyInEnglishAndAnOverlapListClosesBackToTheGrid) {
  LeaveCourseWeekView view;
  view.resize(700, 600);
  const QList<LeaveCourseRow> candidates{candidate("a", "MA2103", "Mon 08:00-09:40"), candidate("b", "CS1010", "Mon 09:00-10:00")};
  QStringList tapped;
  view.setInputs(candidates, {}, [&](const LeaveCourseRow& row) { tapped << leaveCourseValue(row, QStringLiteral("key")); }, false);
  view.show();
  // Looks the header up on each call, since a rebuild may replace the widget. A missing header
  // gives an empty string and fails the comparison instead of crashing.
  const auto header = [&](int day) {
    auto* text = view.findChild<ToneText*>(QStringLiteral("leave-weekday-%1").arg(day));
    return text ? text->text() : QString();
  };
  EXPECT_EQ(header(1), "周一");
  EXPECT_EQ(header(5), "周五");
  setLocalAppText(&view, AppText(AppLocale{QStringLiteral("en"), {}, {}}));
  // Lets the events that follow from the new locale run before the headers are read again.
  QApplication::processEvents();
  EXPECT_EQ(header(1), "Mon");
  EXPECT_EQ(header(5), "Fri");

  // The name holds the weekday and the start minute of the group, here Monday 08:00.
  auto* overlap = view.findChild<LeaveOverlapTile*>(QStringLiteral("leave-overlap-1-480"));
  ASSERT_TRUE(overlap);
  EXPECT_EQ(overlap->count(), 2);
  QTest::mouseClick(overlap, Qt::LeftButton, {}, overlap->rect().center());
  ASSERT_TRUE(view.openGroup());
  auto* choice = view.findChild<LeaveCourseTile*>(QStringLiteral("leave-overlap-choice-b"));
  ASSERT_TRUE(choice);
  QTest::mouseClick(choice, Qt::LeftButton, {}, choice->rect().center());
  EXPECT_EQ(tapped, QStringList{"b"});
  // The back button is still there after the tap: choosing a course reports it but leaves the list
  // open.
  view.findChild<QAbstractButton*>(QStringLiteral("leave-overlap-back"))->click();
  EXPECT_FALSE(view.openGroup());
  EXPECT_TRUE(view.findChild<LeaveOverlapTile*>(QStringLiteral("leave-overlap-1-480")));
  // A rebuild while loading closes an open list, as does another page of candidates.
  view.openOverlapGroup(view.model().groups.first());
  // The candidates are the same as before, so only the loading flag can be what closes the list
  // here.
  view.setInputs(candidates, {}, {}, true);
  EXPECT_FALSE(view.openGroup());
}

}  // namespace
}  // namespace zota
