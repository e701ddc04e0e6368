/*
 * Exercises the launcher state against a preferences file in a temporary folder and, for the
 * panel, a Navigator inside a shown window. Tasks are driven to their end by testing::runTask(),
 * which hands back the result, while QSignalSpy counts tell where a change must notify and where
 * it must stay silent. The panel fixture extends the plain one, so its tests use the same folder
 * and store.
 */
#include "app/core/launcher/assistant_launcher_state.h"

#include "app/base/json_helpers.h"
#include "app/base/preferences_store.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/route.h"
#include "app/ui/state/widget_scope.h"
#include "testing/coroutine_runner.h"

#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zota {
namespace {

const QString kKey = QString::fromLatin1(kFloatingAnchorPreferenceKey);

class AssistantLauncherStateTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder.isValid()); }
  // The same file as the fixture's store, so that a test can open a second store on it.
  QString path() const { return folder.filePath(QStringLiteral("preferences.json")); }

  // Must be declared before preferences, whose initializer asks it for a path. Destruction runs
  // the other way round, so the store is gone before the folder is removed.
  QTemporaryDir folder;
  PreferencesStore preferences{folder.filePath(QStringLiteral("preferences.json"))};
};

TEST_F(AssistantLauncherStateTest, SetFloatingAnchorClampsRaisesTheRevisionAndNotifiesOnChange) {
  AssistantLauncherState state(&preferences);
  QSignalSpy changed(&state, &AssistantLauncherState::changed);
  EXPECT_EQ(state.anchor(), QPointF(1, 1));
  // Leaves the range on both sides at once: 1.5 comes down to 1 and -2 comes up to 0.
  state.setFloatingAnchor(QPointF(1.5, -2));
  EXPECT_EQ(state.anchor(), QPointF(1, 0));
  EXPECT_EQ(state.anchorRevision(), 1);
  EXPECT_EQ(changed.count(), 1);
  state.setFloatingAnchor(QPointF(1, 0));  // same anchor: a new revision, no notification
  EXPECT_EQ(state.anchorRevision(), 2);
  EXPECT_EQ(changed.count(), 1);
}

TEST_F(AssistantLauncherStateTest, RestoreReadsTheStoredAnchorOnlyWhenItHasItsForm) {
  // Rows that must be ignored expect (1, 1), the anchor a new state starts with. The clamped row
  // shows that a number out of range is still accepted: -3 becomes 0 and 7 becomes 1.
  const struct {
    const char* name;
    QString stored;
    QPointF anchor;
    bool edgeHidden;
  } cases[] = {
      {"valid", QStringLiteral(R"({"x":0.25,"y":0.75,"edge_hidden":false})"), {0.25, 0.75}, false},
      {"clamped", QStringLiteral(R"({"x":-3,"y":7})"), {0, 1}, false},
      {"edge only when true", QStringLiteral(R"({"x":0,"y":0,"edge_hidden":"true"})"), {0, 0}, false},
      {"edge true", QStringLiteral(R"({"x":0,"y":0,"edge_hidden":true})"), {0, 0}, true},
      {"x not a number", QStringLiteral(R"({"x":"0.2","y":0.5})"), {1, 1}, false},
      {"y missing", QStringLiteral(R"({"x":0.2})"), {1, 1}, false},
      {"x not finite", QStringLiteral(R"({"x":1e999,"y":0.5})"), {1, 1}, false},
      {"not an object", QStringLiteral("[0.2,0.5]"), {1, 1}, false},
      {"not JSON", QStringLiteral("{x"), {1, 1}, false},
  };
  for (const auto& c : cases) {
    // The rows overwrite one key, and a new state per row keeps an anchor restored by one row from
    // hiding a failure in the next.
    testing::runTask(preferences.setText(kKey, c.stored));
    AssistantLauncherState state(&preferences);
    state.ensureFloatingAnchorLoaded();
    EXPECT_EQ(state.anchor(), c.anchor) << c.name;
    EXPECT_EQ(state.isEdgeHidden(), c.edgeHidden) << c.name;
    EXPECT_EQ(state.anchorRevision(), 0) << c.name;  // a restore is not an anchor request
  }
  // Another type under the key is ignored too.
  testing::runTask(preferences.setInt(kKey, 3));
  AssistantLauncherState state(&preferences);
  state.ensureFloatingAnchorLoaded();
  EXPECT_EQ(state.anchor(), QPointF(1, 1));
}

TEST_F(AssistantLauncherStateTest, ARestoreThatStartedBeforeADragIsDropped) {
  testing::runTask(preferences.setText(kKey, QStringLiteral(R"({"x":0.1,"y":0.1,"edge_hidden":false})")));
  AssistantLauncherState state(&preferences);
  // Reads 0; the drop below raises the revision to 1, so the restore finds a mismatch and returns
  // before it reads the stored 0.1 values.
  const int revisionAtStart = state.anchorRevision();
  state.setFloatingAnchor(QPointF(0.6, 0.4));  // the user's drop lands first
  restoreFloatingAnchor(state, revisionAtStart);
  EXPECT_EQ(state.anchor(), QPointF(0.6, 0.4));
}

TEST_F(AssistantLauncherStateTest, SaveWritesTheStoredFormThatANewStateRestores) {
  AssistantLauncherState state(&preferences);
  state.setFloatingAnchor(QPointF(0, 0.5));
  testing::runTask(saveFloatingAnchor(state));
  // Parsed before comparing, so the test fixes the keys and values and not the spacing or key
  // order of the text.
  const Json stored = parseJson(preferences.readText(kKey)->toUtf8());
  EXPECT_EQ(stored, Json::parse(R"({"x":0.0,"y":0.5,"edge_hidden":false})"));

  // A second store on the same file proves that the anchor comes from disk and not from the first
  // store's memory.
  PreferencesStore reopened(path());
  AssistantLauncherState restarted(&reopened);
  restarted.ensureFloatingAnchorLoaded();
  EXPECT_EQ(restarted.anchor(), QPointF(0, 0.5));
}

TEST_F(AssistantLauncherStateTest, AFailedSaveKeepsTheAnchorInMemory) {
  // The store's folder is a plain file, so every write fails.
  QFile blocker(folder.filePath(QStringLiteral("blocker")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  PreferencesStore unwritable(folder.filePath(QStringLiteral("blocker/preferences.json")));
  AssistantLauncherState state(&unwritable);
  state.setFloatingAnchor(QPointF(0.3, 0.3));
  // The coroutine catches the write error itself, so awaiting the task must not rethrow it.
  EXPECT_NO_THROW(testing::runTask(saveFloatingAnchor(state)));
  EXPECT_EQ(state.anchor(), QPointF(0.3, 0.3));
  // The rejected value must not linger in the store as if it had been saved.
  EXPECT_FALSE(unwritable.contains(kKey));
}

TEST_F(AssistantLauncherStateTest, AHideIsReleasedOnceAndNeverTouchesADisposedState) {
  AssistantLauncherState state(&preferences);
  QSignalSpy changed(&state, &AssistantLauncherState::changed);
  FloatingLauncherHide first = state.hideFloatingLauncher();
  {
    // Released by its destructor at the end of the block, which takes the count from 2 to 1.
    FloatingLauncherHide second = state.hideFloatingLauncher();
    EXPECT_EQ(state.hideCount(), 2);
  }
  EXPECT_EQ(state.hideCount(), 1);
  first.release();
  first.release();
  EXPECT_EQ(state.hideCount(), 0);
  // Two raises and two lowers. The floor at zero would hide a second lowering by the repeated
  // release in hideCount(), but this count would show it as a fifth notification.
  EXPECT_EQ(changed.count(), 4);

  // Through the scope above a view; none without a scope.
  QWidget provider;
  auto* view = new QWidget(&provider);
  // No state has been provided above the view yet, so the hold is empty.
  EXPECT_FALSE(hideFloatingLauncher(view).isHeld());
  provideServiceScope<AssistantLauncherState>(&provider, &state);
  FloatingLauncherHide scoped = hideFloatingLauncher(view);
  EXPECT_EQ(state.hideCount(), 1);
  state.dispose();
  scoped.release();
  // The fifth notification is the raise by the scoped hold. Its release comes after dispose(),
  // where lowerHideCount() returns before changing the count or notifying.
  EXPECT_EQ(changed.count(), 5);  // nothing after dispose
}

TEST_F(AssistantLauncherStateTest, OnlyTheOwnerReleasesTheObstacle) {
  AssistantLauncherState state(&preferences);
  // The addresses of these locals serve as owner tokens; the state compares them and does not read
  // through them.
  int panel = 0;
  int other = 0;
  state.registerLauncherObstacle(&panel, QRectF(0, 500, 400, 300));
  state.releaseLauncherObstacle(&other);
  EXPECT_TRUE(state.obstacleRect().has_value());
  state.releaseLauncherObstacle(&panel);
  EXPECT_FALSE(state.obstacleRect().has_value());
  EXPECT_EQ(state.obstacleOwner(), nullptr);
  // Registered without a rectangle this time, since the height counts just in that case.
  state.registerLauncherObstacle(&panel, std::nullopt, 240);
  EXPECT_EQ(state.obstacleHeight(), 240);
  state.releaseLauncherObstacle(&panel);
  EXPECT_EQ(state.obstacleHeight(), 0);
}

// The composer's prefill is consumed once sent, only by the panel of the account context it was left for.
TEST_F(AssistantLauncherStateTest, APrefillIsClearedOnlyUnderTheTokenItWasLeftWith) {
  AssistantLauncherState state(&preferences);
  state.updateLauncherStatus(true, false, QStringLiteral("s1"), 0);
  // Read after the first update, because going from no account to "s1" is itself a reset and
  // advances the identity from 1 to 2.
  const quint64 token = state.identity();
  AssistantOutgoingAttachment mail;
  mail.name = QStringLiteral("期末考试安排");
  state.storeComposerDraft({mail}, token, QStringLiteral("帮我回复这封邮件"));
  state.clearComposerDraft(token + 1);  // a page of another context
  EXPECT_EQ(state.panelDraftText(), "帮我回复这封邮件");
  EXPECT_EQ(state.panelDraftAttachments().size(), 1);
  state.clearComposerDraft(token);
  EXPECT_TRUE(state.panelDraftText().isEmpty());
  EXPECT_TRUE(state.panelDraftAttachments().isEmpty());
  // After an account switch the old token stores nothing.
  state.updateLauncherStatus(true, false, QStringLiteral("s2"), 0);
  // The switch to "s2" has advanced the identity past the token, so the late store is dropped and
  // the draft stays empty.
  state.storeComposerDraft({}, token, QStringLiteral("旧草稿"));
  EXPECT_TRUE(state.panelDraftText().isEmpty());
}

// Adds a window with a navigator that already shows a home page, so the panel has a page to return
// to and closing it leaves exactly one route.
class LauncherPanelTest : public AssistantLauncherStateTest {
 protected:
  void SetUp() override {
    AssistantLauncherStateTest::SetUp();
    window.resize(600, 400);
    navigator = new Navigator(&window);
    navigator->resize(window.size());
    navigator->pushPage(new QLabel(QStringLiteral("home")), QStringLiteral("/"));
    window.show();
  }
  AssistantLauncherState::RouteFactory panelFactory() {
    return [this] {
      // Counts factory calls, which shows whether a second opening built another route or joined
      // the first.
      ++built;
      return new Route(RouteKind::page, RouteSettings{QStringLiteral("ai-assistant"), {}}, new QLabel(QStringLiteral("panel")));
    };
  }
  QWidget window;
  Navigator* navigator = nullptr;
  int built = 0;
};

TEST_F(LauncherPanelTest, OpensOnePanelAndForgetsItWhenItsRouteCompletes) {
  AssistantLauncherState state(&preferences);
  int owner = 0;
  // Both tasks are kept and awaited at the end; the checks in between rely on the panel being
  // pushed before anything is awaited.
  auto first = state.openAssistantPanel(navigator, panelFactory());
  auto second = state.openAssistantPanel(navigator, panelFactory());  // joins the open one
  EXPECT_EQ(built, 1);
  ASSERT_TRUE(state.isPanelOpen());
  EXPECT_EQ(navigator->currentRoute()->name(), QStringLiteral("ai-assistant"));
  // Registered while the panel is open and not released by its owner, so the checks after the pop
  // show that forgetting the panel clears it.
  state.registerLauncherObstacle(&owner, std::nullopt, 120);

  navigator->pop(QStringLiteral("done"));
  EXPECT_FALSE(state.isPanelOpen());
  EXPECT_EQ(state.obstacleOwner(), nullptr);
  EXPECT_EQ(state.obstacleHeight(), 0);
  // Both tasks wait on one completion, so each gets the popped value although the state has
  // already forgotten the panel.
  EXPECT_EQ(testing::runTask(std::move(first)).toString(), QStringLiteral("done"));
  EXPECT_EQ(testing::runTask(std::move(second)).toString(), QStringLiteral("done"));
}

TEST_F(LauncherPanelTest, CloseRemovesTheRouteAndWaitsForIt) {
  AssistantLauncherState state(&preferences);
  testing::runTask(state.closeAssistantPanel());  // nothing open: nothing happens
  auto opened = state.openAssistantPanel(navigator, panelFactory());
  testing::runTask(state.closeAssistantPanel());
  EXPECT_FALSE(state.isPanelOpen());
  EXPECT_EQ(navigator->routes().size(), 1);
  // The route was removed and not popped with a value, so the opener's task ends with an invalid
  // QVariant.
  EXPECT_FALSE(testing::runTask(std::move(opened)).isValid());
}

TEST_F(LauncherPanelTest, StatusTurnsAFinishedReplyIntoOneNewReplyMark) {
  AssistantLauncherState state(&preferences);
  const std::optional<QString> account = QStringLiteral("s1");
  // The first update takes the reset path because no account is stored yet. The identity is read
  // afterwards, so the later comparison shows that updates for the same account leave it
  // unchanged.
  state.updateLauncherStatus(true, false, account, 0);
  const quint64 identity = state.identity();
  state.updateLauncherStatus(true, true, account, 0);
  EXPECT_TRUE(state.isBusy());
  // Busy turns idle while unread goes from 0 to 1 with the panel closed, which sets the mark.
  state.updateLauncherStatus(true, false, account, 1);
  EXPECT_TRUE(state.hasNewReply());
  EXPECT_FALSE(state.isBusy());
  EXPECT_EQ(state.identity(), identity);
  // Opening the panel clears it.
  auto opened = state.openAssistantPanel(navigator, panelFactory());
  EXPECT_FALSE(state.hasNewReply());
  // A reply that finishes while the panel is open does not set it.
  state.updateLauncherStatus(true, true, account, 1);
  // Unread goes from 1 to 2, but the panel is open. The baseline still moves to 2, so this reply
  // is not marked after closing; the step from 2 to 3 below is what sets the mark again.
  state.updateLauncherStatus(true, false, account, 2);
  EXPECT_FALSE(state.hasNewReply());
  testing::runTask(state.closeAssistantPanel());
  state.updateLauncherStatus(true, true, account, 2);
  state.updateLauncherStatus(true, false, account, 3);
  EXPECT_TRUE(state.hasNewReply());

  // A sign-out resets the account context.
  state.setPanelDraftText(QStringLiteral("draft"));
  // Passes the same account with signedIn false, which is enough for a reset: the mark set above
  // and the draft are both dropped.
  state.updateLauncherStatus(false, false, account, 3);
  EXPECT_FALSE(state.account().has_value());
  EXPECT_FALSE(state.hasNewReply());
  EXPECT_TRUE(state.panelDraftText().isEmpty());
  EXPECT_NE(state.identity(), identity);
}

}  // namespace
}  // namespace zota
