// Drives the floating launcher layer in a real (offscreen) window with mouse events sent to the window, so
// Qt's own hit testing decides who gets them.
#include "app/core/launcher/floating_launcher_overlay.h"

#include "testing/school_session_test_support.h"
#include "app/assistant/screens/floating_assistant_button.h"
#include "app/assistant/service/assistant_controller_test_support.h"
#include "app/base/preferences_store.h"
#include "app/core/launcher/assistant_host.h"
#include "app/core/launcher/assistant_launcher_state.h"
#include "app/core/launcher/launcher_rebuild_notifier.h"
#include "app/ui/theme/app_accessibility_features.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/navigation/navigator.h"
#include "app/ui/navigation/route.h"
#include "app/ui/app_state/shell_navigation_state.h"
#include "app/ui/state/widget_scope.h"
#include "testing/coroutine_runner.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace zota {
namespace {

class TestSession : public testing::StandInSchoolSession {
 public:
  using StandInSchoolSession::setSession;
};

// A window with a page (a navigator whose first page is a full-size button) and the launcher layer above.
struct LauncherWindow {
  LauncherWindow(PreferencesStore* preferences, TestSession* session, bool animations = false,
                 QSize size = QSize(1000, 800))
      : controller(offline.services(session)), launcher(preferences) {
    window.resize(size);
    if (!animations) provideScope(&window, AppAccessibilityFeatures{.disableAnimations = true});
    navigator = new Navigator(&window);
    navigator->setGeometry(QRect(QPoint(0, 0), size));
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    pageButton = new QPushButton(QStringLiteral("page"));
    pageButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pageButton);
    navigator->pushPage(page, QStringLiteral("/"));
    host = std::make_unique<AssistantHost>([this] { return navigator; }, session, &controller, &launcher,
                                           [](const AssistantAttachments&, const QList<AssistantOutgoingAttachment>&) {
                                             return new QLabel(QStringLiteral("Kiwo"));
                                           });
    overlay = new FloatingLauncherOverlay(session, &launcher, host.get(), &notifier, &shell, &window);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  QWindow* handle() { return window.windowHandle(); }
  FloatingAssistantButton* button() { return overlay->button(); }
  QPoint buttonCentre() { return button()->geometry().center(); }

  testing::OfflineAssistant offline;
  AssistantController controller;
  AssistantLauncherState launcher;
  LauncherRebuildNotifier notifier;
  ShellNavigationState shell;
  QWidget window;
  Navigator* navigator = nullptr;
  QPushButton* pageButton = nullptr;
  std::unique_ptr<AssistantHost> host;
  FloatingLauncherOverlay* overlay = nullptr;
};

class FloatingLauncherOverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    session.setSession(true, QStringLiteral("s1"));
  }
  QString preferencesPath() const { return folder.filePath(QStringLiteral("preferences.json")); }

  void drag(LauncherWindow& w, QPoint from, QPoint to) {
    QTest::mousePress(w.handle(), Qt::LeftButton, {}, from);
    const int steps = 8;
    for (int step = 1; step <= steps; ++step) {
      QTest::mouseMove(w.handle(), from + (to - from) * step / steps);
    }
    QTest::mouseRelease(w.handle(), Qt::LeftButton, {}, to);
  }

  QTemporaryDir folder;
  TestSession session;
};

TEST_F(FloatingLauncherOverlayTest, ShowsTheButtonOnlyWhileSignedInAndNotHidden) {
  PreferencesStore preferences(preferencesPath());
  TestSession signedOut;
  LauncherWindow w(&preferences, &signedOut);
  EXPECT_EQ(w.overlay->geometry(), QRect(0, 0, 1000, 800));
  EXPECT_FALSE(w.button()->isVisible());

  signedOut.setSession(true, QStringLiteral("s1"));
  ASSERT_TRUE(w.button()->isVisible());
  EXPECT_EQ(w.button()->geometry(), QRect(932, 734, 56, 56));  // bottom-right of the free area

  FloatingLauncherHide hide = w.launcher.hideFloatingLauncher();
  EXPECT_FALSE(w.button()->isVisible());
  hide.release();
  EXPECT_TRUE(w.button()->isVisible());

  // The layer follows the window's size and the anchor keeps its relative place.
  w.window.resize(600, 500);
  EXPECT_EQ(w.overlay->geometry(), QRect(0, 0, 600, 500));
  EXPECT_EQ(w.button()->geometry().topLeft(), QPoint(532, 358));  // compact: room for the bottom bar
}

TEST_F(FloatingLauncherOverlayTest, ClicksBesideTheButtonReachThePageBelow) {
  PreferencesStore preferences(preferencesPath());
  LauncherWindow w(&preferences, &session);
  int pageClicks = 0;
  QObject::connect(w.pageButton, &QPushButton::clicked, [&] { ++pageClicks; });
  QTest::mouseClick(w.handle(), Qt::LeftButton, {}, QPoint(900, 700));
  QTest::mouseClick(w.handle(), Qt::LeftButton, {}, QPoint(100, 100));
  EXPECT_EQ(pageClicks, 2);

  // A tap on the button opens the panel on the root navigator, the next one closes it.
  QTest::mouseClick(w.handle(), Qt::LeftButton, {}, w.buttonCentre());
  EXPECT_EQ(pageClicks, 2);
  ASSERT_TRUE(w.launcher.isPanelOpen());
  EXPECT_EQ(w.navigator->currentRoute()->name(), QStringLiteral("ai-assistant"));
  EXPECT_TRUE(w.button()->isPanelOpen());
  EXPECT_EQ(w.button()->accessibleName(), QStringLiteral("收起Kiwo AI 助手"));
  QTest::mouseClick(w.handle(), Qt::LeftButton, {}, w.buttonCentre());
  EXPECT_TRUE(testing::waitUntil([&] { return !w.launcher.isPanelOpen(); }));
  EXPECT_EQ(w.navigator->routes().size(), 1);

  // Signed out, the whole layer lets clicks through.
  session.setSession(false, QString());
  QTest::mouseClick(w.handle(), Qt::LeftButton, {}, QPoint(960, 762));
  EXPECT_EQ(pageClicks, 3);
}

TEST_F(FloatingLauncherOverlayTest, ADropSnapsToTheEdgeAndKeepsItsPlaceAfterARestart) {
  {
    PreferencesStore preferences(preferencesPath());
    LauncherWindow w(&preferences, &session);
    const QPoint start = w.buttonCentre();  // (960, 762)
    // Drop the corner 12 px right of the free area's left edge, half-way down: it snaps to the edge.
    drag(w, start, start + QPoint(24 - 932, 372 - 734));
    EXPECT_FALSE(w.overlay->isDragging());
    EXPECT_EQ(w.button()->geometry().topLeft(), QPoint(12, 372));
    EXPECT_DOUBLE_EQ(w.launcher.anchor().x(), 0.0);
    EXPECT_DOUBLE_EQ(w.launcher.anchor().y(), 0.5);
    EXPECT_FALSE(w.launcher.isPanelOpen());  // a drag is not a tap
    ASSERT_TRUE(testing::waitUntil([&] { return !preferences.hasPendingWrite(); }));
  }
  // A new launcher state over the same preferences file puts it at the same place.
  PreferencesStore reopened(preferencesPath());
  LauncherWindow restarted(&reopened, &session);
  EXPECT_EQ(restarted.launcher.anchor(), QPointF(0, 0.5));
  EXPECT_EQ(restarted.button()->geometry().topLeft(), QPoint(12, 372));
}

TEST_F(FloatingLauncherOverlayTest, DragsStayInsideTheWindow) {
  PreferencesStore preferences(preferencesPath());
  LauncherWindow w(&preferences, &session);
  const QPoint start = w.buttonCentre();
  QTest::mousePress(w.handle(), Qt::LeftButton, {}, start);
  QTest::mouseMove(w.handle(), start + QPoint(10, 10));
  QTest::mouseMove(w.handle(), start + QPoint(200, 300));  // past the bottom-right corner
  EXPECT_TRUE(w.overlay->isDragging());
  EXPECT_EQ(w.button()->geometry().topLeft(), QPoint(932, 734));
  // Movement counts from where the clamped button is, not from the pointer's overshoot.
  QTest::mouseMove(w.handle(), start + QPoint(-400, -200));
  EXPECT_EQ(w.button()->geometry().topLeft(), QPoint(332, 234));
  QTest::mouseRelease(w.handle(), Qt::LeftButton, {}, start + QPoint(-400, -200));
  EXPECT_DOUBLE_EQ(w.launcher.anchor().x(), 320.0 / 920.0);
  EXPECT_DOUBLE_EQ(w.launcher.anchor().y(), 224.0 / 724.0);
}

TEST_F(FloatingLauncherOverlayTest, MovesWithAnAnimationUnlessAnimationsAreOff) {
  PreferencesStore preferences(preferencesPath());
  LauncherWindow w(&preferences, &session, true);
  w.launcher.setFloatingAnchor(QPointF(0, 0));
  EXPECT_NE(w.button()->geometry().topLeft(), QPoint(12, 10));  // on its way
  EXPECT_TRUE(testing::waitUntil([&] { return w.button()->geometry().topLeft() == QPoint(12, 10); },
                                 std::chrono::milliseconds(2000)));
  provideScope(&w.window, AppAccessibilityFeatures{.disableAnimations = true});
  w.launcher.setFloatingAnchor(QPointF(1, 1));
  EXPECT_EQ(w.button()->geometry().topLeft(), QPoint(932, 734));
}

TEST_F(FloatingLauncherOverlayTest, ScreenshotsOverAPage) {
  const QString shots = QStringLiteral(ZOTA_BUILD_DIR) + QStringLiteral("/screenshots");
  ASSERT_TRUE(QDir().mkpath(shots));
  for (const bool dark : {false, true}) {
    PreferencesStore preferences(preferencesPath());
    LauncherWindow w(&preferences, &session, false, QSize(700, 480));
    applyAppTheme(&w.window, dark ? darkThemeData() : lightThemeData());
    w.launcher.setFloatingAnchor(QPointF(1, 0.6));
    w.launcher.updateLauncherStatus(true, false, QStringLiteral("s1"), 0);
    w.launcher.updateLauncherStatus(true, true, QStringLiteral("s1"), 0);
    w.launcher.updateLauncherStatus(true, false, QStringLiteral("s1"), 1);  // a new reply waits
    ASSERT_TRUE(w.launcher.hasNewReply());
    QTest::qWait(20);
    const QImage image = w.window.grab().toImage();
    const QString name = dark ? QStringLiteral("floating_launcher_dark.png") : QStringLiteral("floating_launcher_light.png");
    EXPECT_TRUE(image.save(QDir(shots).filePath(name)));
    // The button's face is the solid surface: white in the light theme, black in the dark one.
    const QPoint face = w.button()->geometry().center() + QPoint(-16, 10);
    EXPECT_EQ(image.pixelColor(face), dark ? QColor(Qt::black) : QColor(Qt::white)) << name.toStdString();
  }
}

}  // namespace
}  // namespace zota
