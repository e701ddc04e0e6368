/*
 * Checks which ShellNavigationState calls emit changed, how its requests share one counter, and
 * how an assistant screen registration ends. A QSignalSpy attached to the object under test counts
 * the emissions. Where a test needs a starting state, it attaches the spy after the set-up calls,
 * so the count covers only the calls being judged.
 */
#include "app/ui/app_state/assistant_screen_context_registry.h"
#include "app/ui/app_state/shell_navigation_state.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace zota {
namespace {

TEST(ShellNavigationStateTest, SelectingTheSelectedTabChangesNothing) {
  ShellNavigationState state;
  QSignalSpy changes(&state, &ShellNavigationState::changed);
  // A new state already has home selected, so this call has to stay silent.
  state.selectTab(AppTab::home);
  EXPECT_EQ(changes.count(), 0);
  state.selectTab(AppTab::mail);
  state.selectTab(AppTab::mail);
  EXPECT_EQ(changes.count(), 1);
  EXPECT_EQ(state.selectedTab(), AppTab::mail);
}

TEST(ShellNavigationStateTest, ARejectedLayoutLeavesEverythingAsItWas) {
  ShellNavigationState state;
  state.openScheduleTab(QDate(2026, 3, 2), "vertical");
  state.selectTab(AppTab::user);
  // The set-up above already emitted and took counter value 1. Attached here, the spy sees only
  // the refused call.
  QSignalSpy changes(&state, &ShellNavigationState::changed);
  try {
    state.openScheduleTab(QDate(2026, 3, 9), "grid");
    // ADD_FAILURE records the failure without leaving the test, so the state checks below still
    // run.
    ADD_FAILURE() << "grid accepted";
  } catch (const Error& error) {
    // One catch of the app's error base sees every refused argument.
    const auto* refused = dynamic_cast<const ScheduleLayoutArgumentError*>(&error);
    // ASSERT ends the test on a null cast result, before the lines below dereference it.
    ASSERT_NE(refused, nullptr) << error.what();
    EXPECT_EQ(refused->argument(), "layout");
    EXPECT_EQ(refused->value(), "grid");
  }
  EXPECT_EQ(changes.count(), 0);
  EXPECT_EQ(state.selectedTab(), AppTab::user);
  // Still 1: the refused call must not use up a number or replace the stored request for 2 March.
  EXPECT_EQ(state.requestCounter(), 1);
  EXPECT_EQ(state.scheduleOpenRequest()->date, QDate(2026, 3, 2));
}

TEST(ShellNavigationStateTest, EveryRequestTakesTheNextCounterValueAndNotifiesEvenOnTheScheduleTab) {
  ShellNavigationState state;
  QSignalSpy changes(&state, &ShellNavigationState::changed);
  state.openScheduleTab(QDate(2026, 3, 2), "");
  state.openScheduleTab(QDate(2026, 3, 2), "");
  // The second call repeats the same date and layout, yet it counts as a new request. This differs
  // from selectTab, which ignores a repeat.
  EXPECT_EQ(changes.count(), 2);
  EXPECT_EQ(state.scheduleOpenRequest()->counter, 2);
  EXPECT_EQ(state.selectedTab(), AppTab::schedule);
}

TEST(ShellNavigationStateTest, OpeningTheScheduleDropsACourseFocusButNotTheOtherWayRound) {
  ShellNavigationState focusFirst;
  focusFirst.showCourseInSchedule(QString("COMP1001"), QString("1-2"), QDateTime());
  focusFirst.openScheduleTab(QDate(2026, 3, 2), "");
  EXPECT_FALSE(focusFirst.courseFocusRequest());
  // The course focus took 1 and the opening took 2, so both kinds of request draw on the same
  // counter.
  EXPECT_EQ(focusFirst.scheduleOpenRequest()->counter, 2);

  ShellNavigationState openFirst;
  openFirst.openScheduleTab(QDate(2026, 3, 2), "horizontal");
  openFirst.showCourseInSchedule(QString("COMP1001"), QString("1-2"), QDateTime());
  ASSERT_TRUE(openFirst.scheduleOpenRequest());
  // In this order the two requests coexist: the focus took 2 and left the earlier opening in
  // place.
  ASSERT_TRUE(openFirst.courseFocusRequest());
  EXPECT_EQ(openFirst.courseFocusRequest()->counter, 2);
  openFirst.clearPendingRequests();
  EXPECT_FALSE(openFirst.scheduleOpenRequest() || openFirst.courseFocusRequest());
}

TEST(AssistantScreenContextRegistryTest, ARegistrationEndsOnceAndNotifiesTheRegistry) {
  AssistantScreenContextRegistry registry;
  QSignalSpy changes(&registry, &AssistantScreenContextRegistry::changed);
  auto registration =
      registry.registerScreenContext({.page = [] { return AssistantPageContext{"home", "首页", "", "", {}}; }});
  // Stops the test if nothing was registered, since the next line dereferences the collected page.
  ASSERT_EQ(registry.providerCount(), 1);
  EXPECT_EQ(collectOnScreenItems(registry).page->title, "首页");
  registration->unregister();
  registration->unregister();
  EXPECT_TRUE(registry.isEmpty());
  // One emission for registering and one for the first unregister; the second unregister adds
  // none.
  EXPECT_EQ(changes.count(), 2);
}

}  // namespace
}  // namespace zota
