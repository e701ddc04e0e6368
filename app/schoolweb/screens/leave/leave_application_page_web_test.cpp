// The leave application page in the real engine against the fake portal's workflow page over HTTPS on
// loopback, signed on through the fake SSO: it connects, reads the school's form under its cover and shows
// the app's form; a load failure before the form detaches it and a re-read loads the page again in a view
// of its own; a page that stays busy is given up; a failure after the form locks it; a sign-out leaves only
// the signed-out text, also over an open dialog. Back with an unsynced edit asks first; the first
// confirmed success stays; reconnects stop after two.
#include "app/schoolweb/screens/leave/leave_application_page.h"

#include "app/schoolweb/screens/leave/leave_page_web_fixture.h"
#include "app/schoolweb/webview/zota_web_view.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/theme/app_theme.h"

#include "testing/school_session_fixture.h"
#include "testing/web_page_load.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace std::chrono_literals;
using testing::runTask;
using testing::SchoolCampus;
using testing::waitUntil;

// Each case opens the page, waits with waitUntil for a state or status text, because the engine
// loads and answers asynchronously, then drives a button or calls a method of
// LeaveApplicationPageState directly. State and shown text are compared side by side, so a state
// change that never reaches the widgets fails too.
class LeaveApplicationPageWebTest : public LeavePageWebFixture {
 protected:
  LeaveApplicationPageWebTest() : LeavePageWebFixture(QStringLiteral("leave-page-")) {}

  LeaveApplicationPage* open(testing::campus::LeaveWorkflowScenario scenario = {}, int width = 1280) {
    return openPage(std::move(scenario), width);
  }

  // Waits for both halves: the state's form is the snapshot read from the school, the page's form
  // is the widget built from it. A timeout comes back as false, so callers wrap the call in
  // ASSERT_TRUE before they touch either pointer.
  static bool formShown(LeaveApplicationPage* page) {
    return waitUntil([&] { return page->state()->form() && page->form(); }, 40s);
  }
};

TEST_F(LeaveApplicationPageWebTest, ItConnectsReadsTheSchoolsFormUnderItsCoverAndShowsTheAppsForm) {
  testing::campus::LeaveWorkflowScenario scenario;
  // Holds the school's page in its loading phase long enough for the reading text to be observed
  // before the form replaces it.
  scenario.loadingMs = 3000;
  LeaveApplicationPage* page = open(scenario);
  // Checked without a wait: this is the status right after opening, before the workflow page has
  // connected.
  EXPECT_EQ(page->shownStatusText(), "正在连接学校系统");
  ASSERT_TRUE(waitUntil([&] { return page->shownStatusText() == u"正在读取学校表单"; }, 30s));
  // The key is built from the generation, so a matching object name proves the view on screen
  // belongs to the current session and not to an earlier one.
  EXPECT_EQ(page->webView()->objectName(), page->state()->webViewKey());
  EXPECT_TRUE(page->webView()->testAttribute(Qt::WA_TransparentForMouseEvents));
  shoot(QStringLiteral("reading-light"));

  ASSERT_TRUE(formShown(page));
  EXPECT_EQ(page->state()->form()->field(QStringLiteral("chineseName")).display, "李明");
  EXPECT_TRUE(page->shownStatusText().isEmpty());
  EXPECT_FALSE(page->state()->formLocked());
  EXPECT_TRUE(page->state()->session()->isAttached());
  auto* reread = page->findChild<QAbstractButton*>(QStringLiteral("leave-reread-form"));
  ASSERT_TRUE(reread);
  EXPECT_TRUE(reread->isEnabled());
  shootBothThemes(QStringLiteral("form-1280"));
  navigator->resize(600, 900);
  shootBothThemes(QStringLiteral("form-600"));

  // "重新读取表单" reads the page again without a new view.
  const int generation = page->state()->generation();
  // The revision counts form reads that were applied, the generation counts sessions. A re-read in
  // place must move the first by one and leave the second alone. The wait also asks for not busy,
  // so that the flow has ended and not just delivered its snapshot.
  const int revision = page->state()->formRevision();
  reread->click();
  ASSERT_TRUE(waitUntil([&] { return page->state()->formRevision() == revision + 1 && !page->state()->busy(); }, 30s));
  EXPECT_EQ(page->state()->generation(), generation);
  EXPECT_TRUE(page->form());
}

TEST_F(LeaveApplicationPageWebTest, ALoadFailureBeforeTheFormDetachesAndARereadLoadsThePageInANewView) {
  testing::campus::LeaveWorkflowScenario scenario;
  scenario.loadingMs = 600000;  // the form never shows in this load
  LeaveApplicationPage* page = open(scenario);
  ASSERT_TRUE(waitUntil([&] { return page->shownStatusText() == u"正在读取学校表单"; }, 30s));
  const int generation = page->state()->generation();
  // The failure is reported by hand with the current generation; a number from an earlier session
  // would be ignored. No form has been read yet, so the page detaches instead of locking a form,
  // and the expectations below can follow without a wait.
  page->state()->handleSchoolPageLoadFailure(generation);
  EXPECT_TRUE(page->state()->detached());
  EXPECT_FALSE(page->state()->formLocked());
  EXPECT_EQ(page->shownStatusText(), "暂时无法读取申请资料，请检查网络后重新读取。");
  auto* again = page->findChild<QAbstractButton*>(QStringLiteral("leave-reread-data"));
  ASSERT_TRUE(again);
  EXPECT_TRUE(page->findChild<QAbstractButton*>(QStringLiteral("leave-reload-page")));
  shootBothThemes(QStringLiteral("detached-1280"));

  // Must come before the click: the new view loads the portal's page again, and with the old
  // scenario that load would sit in its loading phase as well.
  campus.portalFake.setLeaveWorkflowScenario({});
  again->click();
  // The restart happens within the click itself, so generation and detached flag are already new
  // here. With generation 1 before the click, the state is at 2 and the new view is named
  // leave-document-2.
  EXPECT_EQ(page->state()->generation(), generation + 1);
  EXPECT_FALSE(page->state()->detached());
  ASSERT_TRUE(formShown(page));
  EXPECT_EQ(page->webView()->objectName(), QStringLiteral("leave-document-%1").arg(generation + 1));
  EXPECT_EQ(page->state()->form()->field(QStringLiteral("studentNo")).display, "2023010001");
}

TEST_F(LeaveApplicationPageWebTest, APageThatStaysBusyIsGivenUpWithinItsBudgetAndOffersARead) {
  testing::campus::LeaveWorkflowScenario scenario;
  scenario.stallForever = true;
  LeaveApplicationPage* page = open(scenario, 600);
  ASSERT_TRUE(waitUntil([&] { return page->shownStatusText() == u"正在读取学校表单"; }, 30s));
  // The clock starts once the reading text shows, which leaves connecting and signing on out of
  // the measured budget.
  const auto started = std::chrono::steady_clock::now();
  // Waits longer than the 25 seconds allowed below, so a read that is merely late fails on the
  // measured time, while one that never gives up fails here.
  ASSERT_TRUE(waitUntil([&] { return page->state()->errorText().has_value(); }, 40s));
  EXPECT_LE(std::chrono::steady_clock::now() - started, 25s);
  EXPECT_EQ(page->shownStatusText(), "暂时无法读取申请资料，请检查网络后重新读取。");
  EXPECT_FALSE(page->state()->form());
  // A read that gives up is not a load failure: the view stays attached, so a re-read is offered
  // but no page reload.
  EXPECT_FALSE(page->state()->detached());
  EXPECT_TRUE(page->findChild<QAbstractButton*>(QStringLiteral("leave-reread-data")));
  EXPECT_FALSE(page->findChild<QAbstractButton*>(QStringLiteral("leave-reload-page")));
  shootBothThemes(QStringLiteral("read-failed-600"));
}

TEST_F(LeaveApplicationPageWebTest, AFailureAfterTheFormLocksItAndASignOutLeavesOnlyTheSignedOutText) {
  LeaveApplicationPage* page = open({}, 600);
  ASSERT_TRUE(formShown(page));
  // The same call that detaches a page without a form locks one that has it: the form widget stays
  // visible with its content but takes no further changes.
  page->state()->handleSchoolPageLoadFailure(page->state()->generation());
  EXPECT_TRUE(page->state()->formLocked());
  EXPECT_TRUE(page->form());
  EXPECT_EQ(page->shownStatusText(), "暂时无法读取申请资料，请检查网络后重新读取。");
  EXPECT_TRUE(page->form()->isLocked());
  shootBothThemes(QStringLiteral("locked-600"));

  controller->beginSignOut();
  ASSERT_TRUE(waitUntil([&] { return page->state()->signedOut(); }));
  EXPECT_EQ(page->shownStatusText(), "登录状态已变化，请重新打开请假申请。");
  EXPECT_FALSE(page->webView());
  EXPECT_FALSE(page->form());
  shoot(QStringLiteral("signed-out-600-light"));
}

// Every interface reachable from the window's accessible root, depth first.
void collectAccessible(QAccessibleInterface* node, QList<QObject*>& found, int depth = 0) {
  // The depth limit ends the walk even if the accessible tree leads back into itself; a null child
  // is skipped the same way.
  if (!node || depth > 64) return;
  // Interfaces without a QObject are not recorded, but their children are still visited.
  if (QObject* object = node->object()) found << object;
  for (int k = 0; k < node->childCount(); ++k) collectAccessible(node->child(k), found, depth + 1);
}

TEST_F(LeaveApplicationPageWebTest, TheHiddenSchoolPageTakesNoKeysNoDialogsAndStaysOutOfTheAccessibilityTree) {
  LeaveApplicationPage* page = open();
  ASSERT_TRUE(formShown(page));
  navigator->activateWindow();
  auto* family = page->form()->findChild<QLineEdit*>(QStringLiteral("leave-familyPhone"));
  ASSERT_TRUE(family);
  family->setFocus();
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == family; }));
  ZotaWebView* hidden = page->webView();
  ASSERT_TRUE(hidden);
  // Taken before the key presses, so the later comparison shows whether any of them changed
  // something on the school's side.
  const size_t changes = campus.portalFake.leaveChanges().size();
  for (int k = 1; k <= 80; ++k) {
    QWidget* focus = QApplication::focusWidget();
    // Each Tab goes to whichever widget holds the focus at that moment, so the walk moves on step
    // by step; without a focused widget the navigator receives it.
    QTest::keyClick(focus ? focus : navigator.get(), Qt::Key_Tab);
    QWidget* now = QApplication::focusWidget();
    ASSERT_FALSE(now && hidden->isAncestorOf(now)) << "Tab " << k << " moved into the school page";
  }
  // Gives a change set off by the keys time to reach the portal before the counts are compared.
  testing::runEventsFor(300);
  EXPECT_EQ(campus.portalFake.leaveChanges().size(), changes);
  EXPECT_TRUE(campus.portalFake.leaveSubmissions().empty());

  QList<QObject*> reachable;
  collectAccessible(QAccessible::queryAccessibleInterface(navigator.get()), reachable);
  // Proves the walk got as far as the app's form. Without it, the loop below would also pass on an
  // empty list.
  EXPECT_TRUE(reachable.contains(family));
  for (QObject* object : reachable) {
    auto* widget = qobject_cast<QWidget*>(object);
    // The view itself may appear in the tree; what must not appear is a widget inside it.
    EXPECT_FALSE(widget && widget != hidden && hidden->isAncestorOf(widget)) << object->metaObject()->className();
  }

  // The page cannot ask the user anything behind the app's back: refused, and no box opens.
  const Json answer = runTask(evaluatePageScript(page->state()->webPageController(),
                                                 QStringLiteral("confirm('提交申请？')"), PageScriptWorld::main));
  // False is what confirm returns for a cancelled question, so the page's script carries on as if
  // the user had declined.
  EXPECT_EQ(answer, Json(false));
  EXPECT_FALSE(QApplication::activeModalWidget());

  // The app's own reads still reach it: "重新读取表单" by pointer reads the school's form again.
  const int revision = page->state()->formRevision();
  auto* reread = page->findChild<QAbstractButton*>(QStringLiteral("leave-reread-form"));
  ASSERT_TRUE(reread);
  QTest::mouseClick(reread, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return page->state()->formRevision() == revision + 1 && !page->state()->busy(); }, 30s));
  EXPECT_EQ(page->state()->form()->field(QStringLiteral("chineseName")).display, "李明");
}

TEST_F(LeaveApplicationPageWebTest, BackWithAnUnsyncedEditAsksAndTheFirstConfirmedSuccessStays) {
  LeaveApplicationPage* page = open();
  ASSERT_TRUE(formShown(page));
  LeaveApplicationPageState* state = page->state();
  auto* mobile = page->form()->findChild<QLineEdit*>(QStringLiteral("leave-mobile"));
  ASSERT_TRUE(mobile);
  mobile->setFocus();
  // Selecting first makes the typed digits replace the number already in the field instead of
  // being inserted into it.
  mobile->selectAll();
  QTest::keyClicks(mobile, QStringLiteral("13900000000"));
  EXPECT_TRUE(state->hasUnsyncedEdits());
  const qsizetype routes = navigator->routes().size();
  EXPECT_FALSE(navigator->currentRoute()->isPopAllowed());
  // Refused: the page's route stays and the question comes on a route of its own.
  EXPECT_TRUE(navigator->maybePop());
  EXPECT_EQ(navigator->routes().size(), routes + 1);
  QWidget* question = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    // Searches all widgets of the application, since the dialog sits on its own route and not
    // below the page. The new route is counted at once, but the dialog may become visible later,
    // hence the wait.
    for (QWidget* widget : QApplication::allWidgets()) {
      if (widget->objectName() == u"leave-discard-dialog") question = widget;
    }
    return question && question->isVisible();
  }));
  shoot(QStringLiteral("discard-1280-light"));
  auto* keep = navigator->findChild<QAbstractButton*>(QStringLiteral("leave-discard-cancel"));
  ASSERT_TRUE(keep);
  keep->click();
  testing::runEventsFor(400);
  EXPECT_EQ(navigator->routes().size(), routes);
  EXPECT_TRUE(state->hasUnsyncedEdits());

  // A message of the page without a submission under way counts for nothing.
  state->handleSubmissionMessage(state->generation(),
                                 Json{{"nonce", "forged"}, {"status", "submission_succeeded"}});
  // Lets the message handler, a coroutine, run to its end; checking right away could pass before
  // it had done anything.
  testing::runEventsFor(200);
  EXPECT_FALSE(state->submissionSucceeded());
  EXPECT_FALSE(state->errorText());

  // The school's success shows its dialog once; a failure read afterwards changes nothing.
  state->applySubmissionOutcome(LeaveBridgeReply::of(QStringLiteral("submission_succeeded")));
  ASSERT_TRUE(waitUntil([&] { return state->successDialogRoute() != nullptr; }));
  EXPECT_EQ(page->shownStatusText(), "学校已确认申请提交成功，请等待审批。");
  shootBothThemes(QStringLiteral("success-1280"));
  navigator->resize(600, 900);
  shootBothThemes(QStringLiteral("success-600"));
  state->applySubmissionOutcome(LeaveBridgeReply::of(QStringLiteral("submission_failed")));
  EXPECT_TRUE(state->submissionSucceeded());
  EXPECT_EQ(page->shownStatusText(), "学校已确认申请提交成功，请等待审批。");
  EXPECT_TRUE(state->successDialogShown());
}

TEST_F(LeaveApplicationPageWebTest, ASignOutWithADialogOpenRemovesIt) {
  LeaveApplicationPage* page = open();
  ASSERT_TRUE(formShown(page));
  // The count before the dialog opens is the one to return to after the sign-out.
  const qsizetype routes = navigator->routes().size();
  // The task completes when the dialog closes, so it is started and not waited for; waiting here
  // would hold up the sign-out that is meant to close it.
  page->state()->showMissingContentDialog({QStringLiteral("手机号码"), QStringLiteral("证明材料")});
  ASSERT_TRUE(waitUntil([&] { return page->state()->openDialogRoute() != nullptr; }));
  shoot(QStringLiteral("missing-content-1280-light"));
  controller->beginSignOut();
  ASSERT_TRUE(waitUntil([&] { return page->state()->signedOut(); }));
  // The result is left unchecked on purpose of the expectations below, which tell whether the
  // recorded route or the navigator's stack was left over.
  waitUntil([&] { return !page->state()->openDialogRoute() && navigator->routes().size() == routes; }, 20s);
  EXPECT_FALSE(page->state()->openDialogRoute());
  EXPECT_EQ(navigator->routes().size(), routes);
  EXPECT_EQ(page->shownStatusText(), "登录状态已变化，请重新打开请假申请。");
  controller->endSignOut();
}

TEST_F(LeaveApplicationPageWebTest, ReconnectsAfterLoadFailuresStopAfterTwo) {
  testing::campus::LeaveWorkflowScenario scenario;
  // Keeps the form from arriving, so each reported failure detaches the page instead of locking a
  // form.
  scenario.loadingMs = 600000;
  LeaveApplicationPage* page = open(scenario, 600);
  LeaveApplicationPageState* state = page->state();
  for (int attempt = 1; attempt <= 3; ++attempt) {
    ASSERT_TRUE(waitUntil([&] { return page->shownStatusText() == u"正在读取学校表单"; }, 30s)) << attempt;
    // Read afresh in each round, because a successful reconnect raises it and a failure reported
    // with the old number would count for nothing.
    const int generation = state->generation();
    state->handleSchoolPageLoadFailure(generation);
    ASSERT_TRUE(state->detached());
    // Looked up before the reconnect, when attempts stand at 0, 1 and 2 in the three rounds: the
    // reload button is there for the first two and gone once both attempts are used. After the
    // reconnect the counter reads 1, 2 and again 2.
    EXPECT_EQ(bool(page->findChild<QAbstractButton*>(QStringLiteral("leave-reload-page"))), attempt < 3) << attempt;
    runTask(state->reconnectSchoolPage(generation));
    EXPECT_EQ(state->reconnectAttempts(), std::min(attempt, 2)) << attempt;
    if (attempt == 3) {
      // The third changes nothing: the page stays detached with its text.
      EXPECT_EQ(state->generation(), generation);
      EXPECT_TRUE(state->detached());
      EXPECT_EQ(page->shownStatusText(), "暂时无法读取申请资料，请检查网络后重新读取。");
    } else {
      EXPECT_GT(state->generation(), generation);
      EXPECT_FALSE(state->busy());
    }
  }
}

}  // namespace
}  // namespace zota
