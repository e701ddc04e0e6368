/*
 * Checks the card from outside, through its accessors, the object names of its children and its
 * accessibility node. The two helpers build an event with id 42 and a set of options for an inert
 * card; each test then switches on what it needs. Tests that read positions or click show the card
 * first and wait until it is exposed, because the layout has to run before geometry means
 * anything. Text and flags set in the constructor are read without showing the card.
 */
#include "app/lernio/screens/timeline_summary_card.h"

#include "app/lernio/screens/module_type_icon_view.h"
#include "app/ui/icons/lucide_icon_view.h"
#include "app/ui/kit/tone_text.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QTest>

namespace zota {
namespace {

// The id ends up in the children's object names, hence the -42 suffix in the lookups. The module
// name has a prefix, capitals and a trailing space, yet the icon is expected to report the plain
// type.
LernioActivityItem assignment(QString courseName = QStringLiteral("COMP1001 程序设计")) {
  LernioActivityItem item;
  item.id = 42;
  item.name = QStringLiteral("实验报告 3");
  item.moduleName = QStringLiteral("mod_Assignments ");
  item.activityKind = QStringLiteral("assign");
  item.courseName = std::move(courseName);
  return item;
}

// Leaves onTap, both show flags and the text scale at their defaults. The hint is filled in even
// so, which lets a test prove that an inert card does not expose it.
TimelineSummaryCard::Options optionsFor(LernioActivityItem item) {
  TimelineSummaryCard::Options options;
  options.item = std::move(item);
  options.timeText = QStringLiteral("3月5日 23:59");
  options.statusText = QStringLiteral("仅剩 2 小时");
  options.accentColor = QColor("#2F6FEB");
  options.hint = QStringLiteral("打开作业详情和提交入口");
  return options;
}

// Searches the whole child tree by object name and type and gives nullptr when nothing matches.
// The QWidget default serves the time box, whose class is private to the card's source file.
template <typename T = QWidget>
T* keyed(QWidget& root, const QString& key) {
  return root.findChild<T*>(key);
}

TEST(TimelineSummaryCardTest, FirstLineNamesThePlatformThenTheCourseAndTheTimeBoxStaysInBounds) {
  TimelineSummaryCard::Options options = optionsFor(assignment());
  options.showLernioLabel = true;
  TimelineSummaryCard card(options);
  card.resize(420, 140);
  card.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));

  auto* icon = keyed<ModuleTypeIconView>(card, "timeline-summary-type-icon-42");
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->normalizedType(), "assign");
  EXPECT_EQ(icon->iconSize(), 17);
  EXPECT_EQ(icon->color(), QColor("#2F6FEB"));
  auto* lernio = keyed<ToneText>(card, "timeline-summary-lernio-label-42");
  ASSERT_NE(lernio, nullptr);
  EXPECT_EQ(lernio->shownColor(), QColor("#2F6FEB"));
  auto* course = keyed<ToneText>(card, "timeline-summary-course-42");
  ASSERT_NE(course, nullptr);
  EXPECT_EQ(course->sourceText(), "COMP1001 程序设计");
  // One line: the course sits on the icon's row.
  EXPECT_EQ(course->mapTo(&card, QPoint()).y() / 20, icon->mapTo(&card, QPoint()).y() / 20);
  auto* time = keyed(card, "timeline-summary-time-42");
  ASSERT_NE(time, nullptr);
  EXPECT_LE(time->width(), card.width() - 66);
  // QRect::right() is the last pixel inside the box, so 1 is added to get its edge; the other 16
  // is the column's right margin. Together they reach the card's full width.
  EXPECT_EQ(time->geometry().right() + 1 + 16, card.width());

  // Narrow cards squeeze the time box (the card keeps a minimum width of its own).
  card.resize(60, 140);
  // The new maximum width reaches the layout through a posted event, which has to be handled
  // before the box's width is read.
  QCoreApplication::processEvents();
  // Uses the card's real width, not the 60 asked for, since the resize may have stopped at the
  // minimum.
  EXPECT_EQ(time->maximumWidth(), std::max(0, card.width() - 66));
  EXPECT_LE(time->width(), time->maximumWidth());
}

TEST(TimelineSummaryCardTest, AnEventWithoutCourseShowsItsTypeAndLargeTextMovesTheCourseBelow) {
  // Two spaces rather than an empty name, to cover the trimming: the course line must fall back to
  // the type label.
  TimelineSummaryCard::Options options = optionsFor(assignment(QStringLiteral("  ")));
  TimelineSummaryCard plain(options);
  EXPECT_EQ(plain.typeLabel(), "作业");
  EXPECT_EQ(plain.courseLine(), "作业");
  EXPECT_FALSE(plain.isLargeText());

  options = optionsFor(assignment());
  options.textScale = 1.5;
  TimelineSummaryCard large(options);
  large.resize(420, 200);
  large.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&large));
  EXPECT_TRUE(large.isLargeText());
  // Without the platform label the first line carries the type label in the accent colour.
  EXPECT_EQ(keyed(large, "timeline-summary-lernio-label-42"), nullptr);
  bool typeLabelShown = false;
  // The type label has no object name, so it is found by text and accent colour together.
  for (auto* text : large.findChildren<ToneText*>()) {
    if (text->sourceText() == "作业" && text->shownColor() == QColor("#2F6FEB")) typeLabelShown = true;
  }
  EXPECT_TRUE(typeLabelShown);
  auto* course = keyed<ToneText>(large, "timeline-summary-course-42");
  auto* icon = keyed(large, "timeline-summary-type-icon-42");
  ASSERT_TRUE(course && icon);
  // The course's top must lie at or below the icon's bottom edge, which shows that it has a row of
  // its own.
  EXPECT_GE(course->mapTo(&large, QPoint()).y(), icon->mapTo(&large, QPoint()).y() + icon->height());
  EXPECT_EQ(course->maximumLines(), 2);

  options.showLernioLabel = true;
  // With large text the platform label is still shown, now in the place of the type label.
  TimelineSummaryCard largeWithLabel(options);
  EXPECT_NE(keyed(largeWithLabel, "timeline-summary-lernio-label-42"), nullptr);
}

TEST(TimelineSummaryCardTest, TheCardIsOneNodeAndOnlyAnActionMakesItAButton) {
  int taps = 0;
  TimelineSummaryCard::Options options = optionsFor(assignment());
  options.showChevron = true;
  // Asks for a chevron but has no action, so neither a chevron nor a button may result.
  TimelineSummaryCard inert(options);
  EXPECT_FALSE(inert.showsChevron());
  EXPECT_FALSE(inert.isTappable());
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(&inert);
  ASSERT_NE(node, nullptr);
  EXPECT_NE(node->role(), QAccessible::Button);
  // The labels inside the card must not appear as nodes of their own.
  EXPECT_EQ(node->childCount(), 0);
  EXPECT_EQ(node->text(QAccessible::Name), "作业：实验报告 3");
  EXPECT_EQ(node->text(QAccessible::Value), "仅剩 2 小时，截止时间 3月5日 23:59，COMP1001 程序设计");
  EXPECT_EQ(node->text(QAccessible::Description), "");
  // Either form is accepted: no action interface at all, or one that offers no actions.
  EXPECT_TRUE(node->actionInterface() == nullptr || node->actionInterface()->actionNames().isEmpty());

  // The inert card took its options by value, so this affects just the cards built from here on.
  options.onTap = [&taps] { ++taps; };
  TimelineSummaryCard tappable(options);
  tappable.resize(420, 140);
  tappable.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&tappable));
  EXPECT_TRUE(tappable.showsChevron());
  auto* chevron = keyed<LucideIconView>(tappable, "timeline-summary-chevron-42");
  ASSERT_NE(chevron, nullptr);
  EXPECT_EQ(chevron->iconSize(), 19);
  node = QAccessible::queryAccessibleInterface(&tappable);
  EXPECT_EQ(node->role(), QAccessible::Button);
  EXPECT_EQ(node->text(QAccessible::Description), "打开作业详情和提交入口");
  // Goes through the node's press handler and the tapped signal to onTap, so the count also proves
  // that one press runs the action once.
  node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(taps, 1);
  // A tap anywhere, the title included, runs the action.
  QTest::mouseClick(keyed(tappable, "timeline-summary-title-42"), Qt::LeftButton);
  EXPECT_EQ(taps, 2);

  // Without showChevron an action gives no chevron.
  options.showChevron = false;
  TimelineSummaryCard noChevron(options);
  EXPECT_FALSE(noChevron.showsChevron());
}

}  // namespace
}  // namespace zota
