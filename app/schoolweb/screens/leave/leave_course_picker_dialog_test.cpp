// The course picker dialog in a real window (offscreen) over scripted actions on a fake clock: closing is
// refused while an operation runs, a failed page turn shows the banner and its reload, a row's picker
// closes with the choice, and a new course's picker applies each choice in place and never sends one twice.
#include "app/schoolweb/screens/leave/leave_course_picker_dialog.h"

#include "app/schoolweb/screens/leave/leave_course_week_view.h"
#include "app/ui/kit/kit_icon_button.h"
#include "app/ui/kit/zota_button.h"
#include "app/ui/navigation/adaptive_modal.h"
#include "app/ui/navigation/navigator.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace std::chrono_literals;

// Builds a candidate row with a fixed teacher and type. The time text decides the tile's object
// name once parsed: "Tue 08:00-09:50" gives weekday 2 and minute 480, hence the
// "leave-course-c-ma-2-480" looked up below.
LeaveCourseRow course(const char* key, const char* code, const char* time) {
  return {{QStringLiteral("key"), QString::fromUtf8(key)}, {QStringLiteral("code"), QString::fromUtf8(code)},
          {QStringLiteral("teacher"), QStringLiteral("T")}, {QStringLiteral("type"), QStringLiteral("Lecture")},
          {QStringLiteral("time"), QString::fromUtf8(time)}};
}

// Both candidates meet on different weekdays, so each gets a block of its own in the grid and no
// overlap tile stands in for it.
LeaveCoursePicker pickerPage(const char* page, bool hasNext) {
  LeaveCoursePicker picker;
  picker.token = QStringLiteral("p-") + QString::fromUtf8(page);
  picker.page = QString::fromUtf8(page);
  picker.hasNext = hasNext;
  picker.hasPrevious = !hasNext;
  picker.candidates = {course("c-ma", "MA2103", "Tue 08:00-09:50"), course("c-cs", "CS1010", "Thu 10:00-11:00")};
  return picker;
}

LeaveBridgeReply withPicker(LeaveCoursePicker picker) {
  LeaveBridgeReply reply = LeaveBridgeReply::of(QStringLiteral("course_ready"));
  reply.picker = std::move(picker);
  return reply;
}

// Drives the dialog through two queues, Qt's events and the fake clock's wake-ups, so a test can
// stop while an action is still waiting and look at the dialog in that state.
class LeaveCoursePickerDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    navigator.resize(1100, 800);
    // open() takes its context from the current route, so a page has to be pushed before any modal
    // is shown.
    navigator.pushPage(new QWidget, QStringLiteral("leave"));
    navigator.show();
  }

  // Each action waits a second of fake time, then answers from its queue.
  std::function<QCoro::Task<LeaveBridgeReply>()> scripted(std::deque<LeaveBridgeReply>* replies, int* calls) {
    // The captures live in the lambda object, not in the coroutine frame, and are read again after
    // the wait. The callable, the queue and the counter must all outlive the reply.
    return [this, replies, calls]() -> QCoro::Task<LeaveBridgeReply> {
      // Counted before the wait, so a call that has started but not answered already shows in the
      // count.
      ++*calls;
      QCoro::Task<void> waiting = clock.sleepFor(1s);
      co_await std::move(waiting);
      // An empty queue answers "unavailable" instead of failing, so the call counters are what
      // catch an unexpected extra call.
      LeaveBridgeReply reply = replies->empty() ? LeaveBridgeReply::of(QStringLiteral("unavailable")) : replies->front();
      if (!replies->empty()) replies->pop_front();
      co_return reply;
    };
  }

  LeaveCoursePickerDialog* open(LeaveCoursePickerInputs inputs) {
    // The builder keeps its own copy of the inputs, so later changes to the caller's struct don't
    // reach the dialog.
    route = showZotaAdaptiveModal(
        [inputs](QWidget*, ZotaAdaptiveModalPresentation) -> QWidget* { return new LeaveCoursePickerDialog(inputs); },
        navigator.currentRoute()->content(), {.maxWidth = 900, .frameKey = QStringLiteral("leave-course-picker")});
    QApplication::processEvents();
    // The dialog is created inside the modal's builder and not handed back, so it is searched for
    // among all live widgets. The first match wins, which relies on one dialog being alive at a
    // time.
    for (QWidget* widget : QApplication::allWidgets()) {
      if (auto* dialog = qobject_cast<LeaveCoursePickerDialog*>(widget)) return dialog;
    }
    return nullptr;
  }

  // Alternates between delivering events and jumping the clock to its next wake-up, since a
  // resumed action may queue events and those may start another wait. The 50 rounds bound the loop
  // even if something keeps rescheduling itself.
  void settle() {
    for (int round = 0; round < 50; ++round) {
      QApplication::processEvents();
      if (const auto next = clock.nextWakeIn()) clock.advance(*next);
    }
    // The last round may have woken an action after its events were processed; this delivers what
    // that left behind.
    QApplication::processEvents();
  }

  template <typename T>
  static T* keyed(QWidget* root, const QString& key) {
    return root->findChild<T*>(key);
  }

  // Members are destroyed in reverse order, so the navigator and its pages go before the clock.
  FakeClock clock;
  Navigator navigator;
  // Turns null when the route is deleted, which is why the tests ask for "route &&
  // route->isActive()" to tell an open dialog from a closed one.
  QPointer<Route> route;
};

// The page turn is held open by not advancing the clock, each way of closing is tried, and only
// then is the second allowed to pass.
TEST_F(LeaveCoursePickerDialogTest, WhileAPageTurnRunsNothingClosesAndAFailedTurnOffersAReload) {
  std::deque<LeaveBridgeReply> turns{LeaveBridgeReply::of(QStringLiteral("stale"))};
  std::deque<LeaveBridgeReply> reloads{withPicker(pickerPage("2 / 2", false))};
  int turnCalls = 0;
  int reloadCalls = 0;
  LeaveCoursePickerInputs inputs;
  inputs.initialPicker = pickerPage("1 / 2", true);
  auto turn = scripted(&turns, &turnCalls);
  inputs.onTurnPage = [turn](LeaveCoursePicker, bool) { return turn(); };
  inputs.onReload = scripted(&reloads, &reloadCalls);
  LeaveCoursePickerDialog* dialog = open(inputs);
  ASSERT_TRUE(dialog);
  keyed<KitIconButton>(dialog, QStringLiteral("leave-course-picker-next"))->click();
  // Events only, no clock: the turn has begun and stays asleep in its one-second wait.
  QApplication::processEvents();
  ASSERT_TRUE(dialog->loading());
  // Back, Escape, the close button and the tiles are all inert while it runs.
  EXPECT_FALSE(keyed<KitIconButton>(dialog, QStringLiteral("leave-course-picker-close"))->isEnabled());
  EXPECT_FALSE(keyed<KitIconButton>(dialog, QStringLiteral("leave-course-picker-previous"))->isEnabled());
  navigator.maybePop();
  QTest::keyClick(dialog, Qt::Key_Escape);
  dialog->closeWithNothing();
  dialog->chooseCandidate(course("c-ma", "MA2103", "Tue 08:00-09:50"));
  QApplication::processEvents();
  EXPECT_TRUE(route && route->isActive());
  // Still the single turn started by the click; none of the attempts above started another.
  EXPECT_EQ(turnCalls, 1);

  // Lets the wait end, so the "stale" reply arrives and counts as a failure.
  settle();
  EXPECT_FALSE(dialog->loading());
  EXPECT_TRUE(dialog->failed());
  EXPECT_EQ(dialog->bannerText(), "课程读取失败，请重试。");
  // The picker on show still has a next page; the button is off because of the failed turn.
  EXPECT_FALSE(keyed<KitIconButton>(dialog, QStringLiteral("leave-course-picker-next"))->isEnabled());
  auto* reload = keyed<ZotaButton>(dialog, QStringLiteral("leave-course-picker-retry"));
  EXPECT_EQ(reload->labelSource(), "重新读取课程");
  reload->click();
  settle();
  EXPECT_EQ(reloadCalls, 1);
  EXPECT_FALSE(dialog->failed());
  // The page comes from the reload's reply, which replaced the picker the dialog was opened with.
  EXPECT_EQ(dialog->currentPicker().page, "2 / 2");
  keyed<KitIconButton>(dialog, QStringLiteral("leave-course-picker-close"))->click();
  QApplication::processEvents();
  EXPECT_FALSE(route && route->isActive());
}

// With a row index set and no onChoose given, the choice travels back as the route's result.
TEST_F(LeaveCoursePickerDialogTest, APickerForARowClosesWithTheTappedCandidate) {
  LeaveCoursePickerInputs inputs;
  inputs.initialPicker = pickerPage("1 / 1", false);
  inputs.initialPicker.rowIndex = QStringLiteral("0");
  LeaveCoursePickerDialog* dialog = open(inputs);
  ASSERT_TRUE(dialog);
  QVariant result;
  route->onCompleted(&navigator, [&result](const QVariant& value) { result = value; });
  // Named by key, weekday and start minute: Thursday is 4 and 10:00 is 10 * 60 = 600.
  auto* tile = dialog->findChild<LeaveCourseTile*>(QStringLiteral("leave-course-c-cs-4-600"));
  ASSERT_TRUE(tile);
  QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
  QApplication::processEvents();
  // Closing without a choice would leave nothing convertible here, so this also tells the two ways
  // of closing apart.
  ASSERT_TRUE(result.canConvert<LeaveCourseChoice>());
  const LeaveCourseChoice choice = result.value<LeaveCourseChoice>();
  EXPECT_EQ(choice.picker.rowIndex, "0");
  EXPECT_EQ(leaveCourseValue(choice.candidate, QStringLiteral("key")), "c-cs");
}

// The first choice is confirmed by a reply with a new form, the second stays unconfirmed even
// after a retry. The two counters show which callback each step used.
TEST_F(LeaveCoursePickerDialogTest, ANewCoursesChoiceIsAppliedInPlaceAndAnUnconfirmedOneOnlyWaitedForAgain) {
  const auto formWith = [](QList<LeaveCourseRow> courses) {
    auto form = std::make_shared<LeaveFormSnapshot>();
    form->courses = std::move(courses);
    return std::shared_ptr<const LeaveFormSnapshot>(form);
  };
  LeaveBridgeReply applied = withPicker(pickerPage("1 / 1", false));
  applied.form = formWith({course("c-ma", "MA2103", "Tue 08:00-09:50")});
  LeaveBridgeReply unconfirmed = LeaveBridgeReply::of(QStringLiteral("selection_unconfirmed"));
  std::deque<LeaveBridgeReply> chooses{applied, unconfirmed};
  std::deque<LeaveBridgeReply> retries{unconfirmed};
  int chooseCalls = 0;
  int retryCalls = 0;
  LeaveCoursePickerInputs inputs;
  inputs.initialPicker = pickerPage("1 / 1", false);
  auto choose = scripted(&chooses, &chooseCalls);
  auto retry = scripted(&retries, &retryCalls);
  inputs.onChoose = [choose](LeaveCourseChoice) { return choose(); };
  inputs.onRetryChoice = [retry](LeaveCourseChoice) { return retry(); };
  LeaveCoursePickerDialog* dialog = open(inputs);
  ASSERT_TRUE(dialog);

  dialog->chooseCandidate(course("c-ma", "MA2103", "Tue 08:00-09:50"));
  settle();
  EXPECT_TRUE(route && route->isActive());
  EXPECT_FALSE(dialog->failed());
  EXPECT_EQ(dialog->chosenCourses().size(), 1);
  // Looked up after settle() because the week view builds new tiles whenever it is given new
  // inputs; a pointer taken earlier would refer to a replaced one.
  auto* chosen = dialog->findChild<LeaveCourseTile*>(QStringLiteral("leave-course-c-ma-2-480"));
  ASSERT_TRUE(chosen);
  EXPECT_TRUE(chosen->isChosen());
  // A chosen tile does not choose again.
  QTest::mouseClick(chosen, Qt::LeftButton, {}, chosen->rect().center());
  settle();
  EXPECT_EQ(chooseCalls, 1);

  dialog->chooseCandidate(course("c-cs", "CS1010", "Thu 10:00-11:00"));
  settle();
  EXPECT_TRUE(dialog->choiceUnconfirmed());
  EXPECT_EQ(dialog->bannerText(), "选课尚未确认，请重新读取。");
  auto* button = dialog->findChild<ZotaButton*>(QStringLiteral("leave-course-picker-retry"));
  EXPECT_EQ(button->labelSource(), "重新读取课程");
  button->click();
  settle();
  // One call for each of the two courses. The button went through onRetryChoice instead, so the
  // second course was not sent again.
  EXPECT_EQ(chooseCalls, 2);
  EXPECT_EQ(retryCalls, 1);
  // The retry came back unconfirmed too, so the choice is still being waited for.
  EXPECT_TRUE(dialog->pendingChoice());
}

// Without onRetryChoice there is no way to ask about the sent choice again, so the banner's button
// closes the dialog and onChoose stays at one call.
TEST_F(LeaveCoursePickerDialogTest, AnUnconfirmedChoiceWithoutARetryOnlyLeadsBackToTheForm) {
  std::deque<LeaveBridgeReply> chooses{LeaveBridgeReply::of(QStringLiteral("stale"))};
  int chooseCalls = 0;
  LeaveCoursePickerInputs inputs;
  inputs.initialPicker = pickerPage("1 / 1", false);
  auto choose = scripted(&chooses, &chooseCalls);
  inputs.onChoose = [choose](LeaveCourseChoice) { return choose(); };
  LeaveCoursePickerDialog* dialog = open(inputs);
  ASSERT_TRUE(dialog);
  dialog->chooseCandidate(course("c-cs", "CS1010", "Thu 10:00-11:00"));
  settle();
  auto* button = dialog->findChild<ZotaButton*>(QStringLiteral("leave-course-picker-retry"));
  EXPECT_EQ(button->labelSource(), "返回表单");
  button->click();
  QApplication::processEvents();
  EXPECT_FALSE(route && route->isActive());
  EXPECT_EQ(chooseCalls, 1);
}

}  // namespace
}  // namespace zota
