// Teacher names, repeat texts, course cards of fixed entries, list days with and without content, and
// the rows of both detail sheets.
#include "app/schedule/screens/timetable_detail_sheets.h"

#include "app/schedule/screens/list_board.h"
#include "app/schedule/screens/timetable_page.h"
#include "app/schedule/screens/timetable_page_test_support.h"
#include "app/ui/kit/accessible_node.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/post_frame.h"
#include "app/ui/text/translated_text.h"

#include <QApplication>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace schedule_screens_test;

QStringList shownTexts(QWidget* root) {
  QStringList texts;
  for (auto* text : root->findChildren<TranslatedText*>()) texts << text->sourceText();
  return texts;
}

TEST(TimetableDetailSheetsTest, TeacherNamesSplitOnTheirSeparatorsOnly) {
  struct Case {
    const char* text;
    QStringList names;
  };
  const QList<Case> cases = {
      {"A；B / C、A", {"A", "B", "C"}},
      {"A, B", {"A, B"}},
      {"TA课", {}},
      {"Dr. Chan;TA课\nDr. Lee & Dr. Wong，王老师", {"Dr. Chan", "Dr. Lee", "Dr. Wong", "王老师"}},
      {"  ;  ; ", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(splitTeacherNames(QString::fromUtf8(c.text)), c.names);
  }
  EXPECT_FALSE(buildTeacherLink(QStringLiteral("TA课"), {}, AppText::chinese()));
  std::unique_ptr<QWidget> link(buildTeacherLink(QStringLiteral("A;B"), {}, AppText::chinese()));
  ASSERT_TRUE(link);
  EXPECT_EQ(link->objectName(), QStringLiteral("schedule-teacher-link-A;B"));
  EXPECT_EQ(accessibleNodeOf(link.get())->name, QStringLiteral("打开教师档案：A · B"));
}

TEST(TimetableDetailSheetsTest, RepeatDescriptions) {
  struct Case {
    TaCourseRepeatType type;
    std::optional<QDate> weekStart;
    std::optional<QList<QDate>> active;
    bool english;
    QString text;
  };
  const QList<QDate> three = {QDate(2026, 3, 2), QDate(2026, 3, 9), QDate(2026, 3, 16)};
  const QList<Case> cases = {
      {TaCourseRepeatType::weekly, {}, {}, false, QStringLiteral("每周重复")},
      {TaCourseRepeatType::weekly, {}, three, false, QStringLiteral("已选 3 周")},
      {TaCourseRepeatType::weekly, {}, three, true, QStringLiteral("3 weeks selected")},
      {TaCourseRepeatType::singleWeek, {}, {}, false, QStringLiteral("单独一周")},
      {TaCourseRepeatType::singleWeek, QDate(2026, 3, 9), {}, false, QStringLiteral("3月9日 所在周")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    FixedScheduleEntry entry;
    entry.repeatType = c.type;
    entry.weekStart = c.weekStart;
    entry.activeWeekStarts = c.active;
    EXPECT_EQ(repeatDescription(entry, c.english ? AppText(AppLocale{"en", {}, {}}) : AppText::chinese()), c.text);
  }
}

ScheduleBoardEntry fixedBoardEntry(const QString& location) {
  FixedScheduleEntry fixed;
  fixed.id = QStringLiteral("gym");
  fixed.title = QStringLiteral("Badminton");
  fixed.location = location;
  ScheduleBoardEntry entry;
  entry.color = QColor(200, 80, 40);
  entry.course.code = QStringLiteral("schedule:gym");
  entry.course.name = fixed.title;
  entry.course.teacher = QStringLiteral("Coach Ho");
  entry.meeting = pageMeeting(3, 1080, 1170, location);
  entry.fixedEntry = fixed;
  return entry;
}

TEST(TimetableDetailSheetsTest, CourseCardsAndTheCourseSheet) {
  // A fixed entry: no teacher link, "--" without a room.
  std::unique_ptr<QWidget> card(
      buildCourseCard(fixedBoardEntry({}), QStringLiteral("schedule-list-x"), true, {}, [] {}, AppText::chinese()));
  EXPECT_EQ(card->objectName(), QStringLiteral("schedule-list-x-course-schedule:gym-1080"));
  EXPECT_TRUE(card->findChild<QWidget*>(QStringLiteral("schedule-list-x-accent-schedule:gym-1080")));
  for (QWidget* child : card->findChildren<QWidget*>()) {
    EXPECT_FALSE(child->objectName().startsWith(QStringLiteral("schedule-teacher-link-")));
  }
  EXPECT_TRUE(shownTexts(card.get()).contains(QStringLiteral("--")));
  EXPECT_EQ(accessibleNodeOf(card.get())->role, QAccessible::Button);
  EXPECT_EQ(accessibleNodeOf(card.get())->value, QStringLiteral("18:00-19:30，--"));

  // A timetable course: its rows in order, missing values said so, every meeting as MIS gives it.
  const TimetableSnapshot timetable = pageTimetable(false);
  ScheduleBoardEntry course;
  course.color = QColor(20, 120, 200);
  course.course = timetable.courses[0];
  course.course.teacher = QStringLiteral("A;B");
  course.meeting = course.course.meetings[0];
  std::unique_ptr<QWidget> sheet(buildCourseDetailSheet(course, AppText::chinese()));
  const QStringList texts = shownTexts(sheet.get());
  const QStringList labels = {"本次时间", "课程类型", "学分", "节次", "本周全部上课时间"};
  int at = -1;
  for (const QString& label : labels) {
    const int found = int(texts.indexOf(label));
    EXPECT_GT(found, at) << label.toStdString();
    at = found;
  }
  EXPECT_TRUE(texts.contains(QStringLiteral("周一 9:00-10:50")));
  EXPECT_TRUE(texts.contains(QStringLiteral("未提供")));  // no units
  EXPECT_TRUE(texts.contains(QStringLiteral("Mon 9:00-10:50  /  Wed 9:00-10:50")));
  EXPECT_FALSE(texts.contains(QStringLiteral("重复方式")));
  EXPECT_TRUE(sheet->findChild<QWidget*>(QStringLiteral("schedule-teacher-link-A;B")));
  // In English the session's weekday is English too.
  std::unique_ptr<QWidget> englishSheet(buildCourseDetailSheet(course, AppText(AppLocale{"en", {}, {}})));
  EXPECT_TRUE(shownTexts(englishSheet.get()).contains(QStringLiteral("Mon 9:00-10:50")));

  // A fixed TA entry: the linked course and the repeat text instead of units and section.
  ScheduleBoardEntry ta = fixedBoardEntry(QStringLiteral("MMW-2410"));
  ta.fixedEntry->kind = FixedScheduleKind::ta;
  ta.fixedEntry->courseCode = QStringLiteral("CS2010");
  std::unique_ptr<QWidget> taSheet(buildCourseDetailSheet(ta, AppText::chinese()));
  const QStringList taTexts = shownTexts(taSheet.get());
  EXPECT_TRUE(taTexts.contains(QStringLiteral("Badminton · CS2010")));
  EXPECT_TRUE(taTexts.contains(QStringLiteral("每周重复")));
  EXPECT_TRUE(taTexts.contains(QStringLiteral("TA")));
  EXPECT_FALSE(taTexts.contains(QStringLiteral("学分")));
}

TEST(TimetableDetailSheetsTest, TheDeadlineSheetShowsItsRows) {
  struct Case {
    const char* name;
    bool overdue;
    QString type;
    QString description;
    QString status;
  };
  const QList<Case> cases = {
      {"overdue", true, QStringLiteral("作业"), {}, QStringLiteral("已逾期")},
      {"typed with a description", false, QStringLiteral(" 测验 "), QStringLiteral("Chapters 3-4"), QStringLiteral(" 测验 ")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LernioActivityItem deadline = pageDeadlines()[1];
    deadline.id = 7;
    deadline.overdue = c.overdue;
    deadline.typeText = c.type;
    deadline.description = c.description;
    std::unique_ptr<QWidget> sheet(buildDeadlineDetailSheet(deadline, AppText::chinese(), lightAppThemeTokens()));
    EXPECT_TRUE(sheet->findChild<QWidget*>(QStringLiteral("schedule-detail-deadline-card")));
    EXPECT_TRUE(sheet->findChild<QWidget*>(QStringLiteral("schedule-deadline-open-lernio")));
    const QStringList texts = shownTexts(sheet.get());
    EXPECT_TRUE(texts.contains(QStringLiteral("截止时间")));
    EXPECT_TRUE(texts.contains(c.status));
    EXPECT_EQ(texts.contains(QStringLiteral("说明")), !c.description.isEmpty());
  }
}

// A row closes the picker with its name, a dismissal with nothing; thirty names stay inside 460 x 560 and
// scroll, each row still whole and the last one reachable.
TEST(TimetableDetailSheetsTest, TheTeacherPickerClosesWithANameOrNothing) {
  QStringList thirty;
  for (int i = 1; i <= 30; ++i) thirty << QStringLiteral("Teacher %1").arg(i);
  const QStringList two = {QStringLiteral("Dr. Chan"), QStringLiteral("Dr. Lee")};
  struct Case {
    const char* name;
    int width;
    QStringList names;
    QString pick;  // empty: dismissed
  };
  const Case cases[] = {
      {"dialog, the second name", 1280, two, QStringLiteral("Dr. Lee")},
      {"sheet, the first name", 600, two, QStringLiteral("Dr. Chan")},
      {"dialog dismissed", 1280, two, {}},
      {"thirty names, the last", 1280, thirty, QStringLiteral("Teacher 30")},
      {"thirty names in a sheet, the last", 600, thirty, QStringLiteral("Teacher 30")},
  };
  const auto settle = [] {
    for (int i = 0; i < 4; ++i) {
      QApplication::processEvents();
      flushPostFrameCallbacks();
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Navigator navigator;
    navigator.resize(c.width, 800);
    auto* host = new QWidget;
    navigator.pushPage(host, QStringLiteral("host"));
    navigator.show();
    settle();
    Route* route = showTeacherChooser(c.names, host);
    std::optional<QVariant> result;
    route->onCompleted(&navigator, [&](const QVariant& value) { result = value; });
    settle();
    QTest::qWait(400);  // the modal's entry
    settle();
    ASSERT_TRUE(navigator.findChild<QWidget*>(QStringLiteral("schedule-teacher-picker")));
    if (c.width > 700) {
      auto* dialog = navigator.findChild<QWidget*>(QStringLiteral("zota-adaptive-modal-dialog"));
      ASSERT_TRUE(dialog);
      EXPECT_LE(dialog->width(), 460);
      EXPECT_LE(dialog->height(), 560);
    }
    if (c.pick.isEmpty()) {
      route->close();
    } else {
      auto* row = navigator.findChild<QWidget*>(QStringLiteral("schedule-teacher-option-") + c.pick);
      ASSERT_TRUE(row);
      EXPECT_GE(row->height(), 48);
      if (c.names.size() > 10) {
        QScrollArea* scroll = nullptr;
        for (QWidget* up = row->parentWidget(); up && !scroll; up = up->parentWidget()) {
          scroll = qobject_cast<QScrollArea*>(up);
        }
        ASSERT_TRUE(scroll) << "a long list scrolls";
        scroll->ensureWidgetVisible(row);
        settle();
      }
      ASSERT_FALSE(row->visibleRegion().isEmpty());
      QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    }
    settle();
    ASSERT_TRUE(result.has_value()) << "the picker closed";
    EXPECT_EQ(result->isValid(), !c.pick.isEmpty());
    if (!c.pick.isEmpty()) EXPECT_EQ(result->toString(), c.pick);
  }
}

TEST(TimetableDetailSheetsTest, ListDaysSayWhenNothingIsOn) {
  struct Case {
    const char* name;
    QString label;
    bool deadline;
    bool entry;
    bool empty;
  };
  const QList<Case> cases = {
      {"nothing at all", {}, false, false, true},
      {"a label alone", QStringLiteral("Holiday"), false, false, false},
      {"a deadline", {}, true, false, false},
      {"a class", {}, false, true, false},
  };
  TimetablePageState state([] { return pageNow(); });
  WeekBoardContext context;
  context.tokens = lightAppThemeTokens();
  context.appText = AppText::chinese();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListDayInputs inputs;
    inputs.day = QDate(2026, 3, 12);
    inputs.dayLabel = c.label;
    if (c.deadline) inputs.deadlines = {pageDeadlines()[1]};
    if (c.entry) inputs.entries = {fixedBoardEntry(QStringLiteral("Hall"))};
    std::unique_ptr<QWidget> section(buildListDaySection(inputs, state, context, {}));
    EXPECT_EQ(section->objectName(), QStringLiteral("schedule-list-day-2026-03-12"));
    EXPECT_EQ(bool(section->findChild<QWidget*>(QStringLiteral("schedule-list-empty-2026-03-12"))), c.empty);
    EXPECT_EQ(bool(section->findChild<QWidget*>(QStringLiteral("schedule-list-day-label-2026-03-12"))), !c.label.isEmpty());
  }
}

}  // namespace
}  // namespace zota
