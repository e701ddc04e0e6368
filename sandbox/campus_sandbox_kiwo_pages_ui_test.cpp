// The pages Kiwo's sandbox replies open, pressed on their chips as a student does: the study plan's
// official MIS page, signed on and showing the student's exams, and the campus-life hub with the sandbox's
// catalog. And the open panel through the desktop's theme changes: page and messages in the new colours
// from the first frame on.
#include "sandbox/sandbox_ui_app.h"

#include "app/assistant/screens/assistant_page_controls.h"
#include "app/assistant/screens/assistant_page_theme.h"
#include "app/assistant/screens/floating_assistant_button.h"
#include "app/assistant/screens/page/assistant_message_bubble.h"
#include "app/assistant/screens/page/conversation_view.h"
#include "app/core/root/desktop_settings.h"
#include "app/schoolweb/screens/official_web_page.h"
#include "app/ui/theme/color_luminance.h"
#include "testing/campus/fake_mis.h"

#include <QInputMethodEvent>
#include <QLabel>
#include <QPointer>
#include <QSet>
#include <QWebEngineView>

namespace zota::sandbox {
namespace {

AssistantPage* openPanelPage(SandboxApp& app) {
  return shownChild<AssistantPage>(app.root.get(), QStringLiteral("assistant-panel-page"));
}

// The floating button clicked where it rests, and the panel once its composer takes typing.
::testing::AssertionResult openKiwoFromItsButton(SandboxApp& app) {
  AssistantController& kiwo = app.root->state().assistantController();
  const auto ready = [&] {
    AssistantPage* page = openPanelPage(app);
    return page && !kiwo.isLoading() && shownChild<QPlainTextEdit>(page, QStringLiteral("assistant-composer-input"));
  };
  // The button glides to its stored place after the start; a click that misses it is tried again (and
  // none once the panel is open: the button closes it).
  const bool opened = waitUntil([&] {
    settle();
    if (ready()) return true;
    QWidget* button = shownChild(app.root.get(), QStringLiteral("assistant-overlay-drag-target"));
    if (button && !app.root->state().launcherState().isPanelOpen()) std::ignore = clickAsUser(button);
    return waitUntil(ready, 3s);
  }, 30s);
  if (!opened) return ::testing::AssertionFailure() << "the Kiwo panel did not open";
  return ::testing::AssertionSuccess();
}

// The question committed into the composer as an input method does, sent with the send button; the
// reply once the turn has ended.
std::optional<AssistantMessage> askFromThePanel(SandboxApp& app, const QString& question) {
  AssistantController& kiwo = app.root->state().assistantController();
  AssistantPage* page = openPanelPage(app);
  auto* input = page ? shownChild<QPlainTextEdit>(page, QStringLiteral("assistant-composer-input")) : nullptr;
  if (!input || !clickAsUser(input)) return std::nullopt;
  const qsizetype asked = kiwo.currentConversation() ? kiwo.currentConversation()->messages.size() : 0;
  QInputMethodEvent typed;
  typed.setCommitString(question);
  QApplication::sendEvent(input, &typed);
  auto* send = shownChild<QAbstractButton>(page, QStringLiteral("assistant-send-button"));
  if (!send || !waitUntil([&] { return send->isEnabled(); }, 10s) || !clickAsUser(send)) return std::nullopt;
  const auto answered = [&] {
    const AssistantConversation* current = kiwo.currentConversation();
    return current && kiwo.pendingTurns().isEmpty() && current->messages.size() >= asked + 2 &&
           current->messages.last()->isAssistant();
  };
  if (!waitUntil(answered, 60s)) return std::nullopt;
  settle();
  return *kiwo.currentConversation()->messages.last();
}

// The chip of the reply's first action pressed once the list under it has come to rest (a click that
// lands elsewhere while it still moves is not made).
::testing::AssertionResult pressFirstChip(SandboxApp& app, const AssistantMessage& reply) {
  if (reply.actions.isEmpty()) return ::testing::AssertionFailure() << "no action in " << reply.content.toStdString();
  const auto chip = [&]() -> QAbstractButton* {
    AssistantPage* page = openPanelPage(app);
    for (QAbstractButton* shown : page ? page->findChildren<QAbstractButton*>(QStringLiteral("assistant-action-chip-0"))
                                       : QList<QAbstractButton*>())
      if (shown->isVisibleTo(page) && shown->text() == reply.actions.first().title) return shown;
    return nullptr;
  };
  // Pressed once the same chip outlives a round of events: the conversation rebuilds its rows for a
  // moment after the turn, and a click must not reach a row on its way out.
  bool pressed = false;
  std::string missed = "no chip";
  // How many chips came and went meanwhile tells a rebuild loop from a slow list.
  QSet<QAbstractButton*> seen;
  int tries = 0;
  waitUntil([&] {
    if (pressed) return true;
    const QPointer<QAbstractButton> before = chip();
    if (before) seen.insert(before);
    // Well inside the list, clear of the composer over its lower edge (a long answer ends there).
    for (QWidget* up = before ? before->parentWidget() : nullptr; up; up = up->parentWidget())
      if (auto* area = qobject_cast<QScrollArea*>(up)) area->ensureWidgetVisible(before, 0, area->viewport()->height() / 3);
    settle();
    if (before && before == chip()) {
      ++tries;
      const ::testing::AssertionResult clicked = clickAsUser(before);
      pressed = bool(clicked);
      missed = clicked.message();
    }
    return pressed;
  }, 20s);
  if (!pressed)
    return ::testing::AssertionFailure() << "the chip " << reply.actions.first().title.toStdString()
                                         << " was not pressed: " << missed << " (" << tries << " tries, "
                                         << seen.size() << " chips seen)";
  return ::testing::AssertionSuccess();
}

QStringList conversationTexts(AssistantController& kiwo) {
  QStringList texts;
  if (const AssistantConversation* current = kiwo.currentConversation())
    for (const AssistantMessagePtr& message : current->messages) texts << message->content;
  return texts;
}

// The share of the image's pixels within a small distance of the colour.
double shareNear(const QImage& image, const QColor& colour) {
  qint64 near = 0;
  qint64 all = 0;
  for (int y = 0; y < image.height(); y += 3)
    for (int x = 0; x < image.width(); x += 3) {
      const QColor c = image.pixelColor(x, y);
      near += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) + std::abs(c.blue() - colour.blue()) < 12;
      ++all;
    }
  return all ? double(near) / double(all) : 0;
}

// The pixels of the image whose luminance stands apart from the background's (text that can be read).
qint64 pixelsStandingOut(const QImage& image, const QColor& background) {
  const double ground = relativeLuminance(background);
  qint64 count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) count += std::abs(relativeLuminance(image.pixelColor(x, y)) - ground) > 0.4;
  return count;
}

// The open panel in the theme of the brightness, in the window as it is now: its page in the page
// background, the other theme's background nowhere, and the newest answer's text readable on it.
// The window is saved under the name when one is given.
void expectPanelIn(SandboxApp& app, AppBrightness brightness, const std::string& step, const QString& shot = {}) {
  SCOPED_TRACE(step);
  AssistantPage* page = openPanelPage(app);
  ASSERT_TRUE(page);
  const QColor ground = buildAssistantPageTheme(brightness).palette.color(QPalette::Window);
  const AppBrightness other = brightness == AppBrightness::dark ? AppBrightness::light : AppBrightness::dark;
  EXPECT_EQ(page->palette().color(QPalette::Window), ground);
  const QImage window = app.root->grab().toImage();
  if (!shot.isEmpty()) window.save(QDir(screenshotFolder()).filePath(shot + QStringLiteral(".png")));
  const QImage conversation = window.copy(QRect(page->conversationView()->mapTo(app.root.get(), QPoint(0, 0)),
                                                page->conversationView()->size()));
  EXPECT_GT(shareNear(conversation, ground), 0.5);
  EXPECT_LT(shareNear(conversation, buildAssistantPageTheme(other).palette.color(QPalette::Window)), 0.01);
  AssistantMessageBubble* newest = nullptr;
  for (AssistantMessageBubble* bubble : page->findChildren<AssistantMessageBubble*>())
    if (bubble->isVisible() && (!newest || bubble->mapTo(page, QPoint(0, 0)).y() > newest->mapTo(page, QPoint(0, 0)).y()))
      newest = bubble;
  ASSERT_TRUE(newest);
  const QImage answer = window.copy(QRect(newest->mapTo(app.root.get(), QPoint(0, 0)), newest->size()));
  EXPECT_GT(pixelsStandingOut(answer, ground), 40) << "the newest answer's text on the page";
  // The conversation list beside it (wide windows): each title readable on its row.
  for (AssistantConversationRow* row : page->findChildren<AssistantConversationRow*>()) {
    QWidget* title = row->isVisible() ? row->findChild<QWidget*>(QStringLiteral("assistant-conversation-title-") + row->conversationId()) : nullptr;
    if (!title) continue;
    const QColor fill = row->isSelected() ? buildAssistantPageTheme(brightness).tokens->surfaceMuted : ground;
    EXPECT_GT(pixelsStandingOut(window.copy(QRect(title->mapTo(app.root.get(), QPoint(0, 0)), title->size())), fill), 20)
        << "the title of conversation " << row->conversationId().toStdString();
  }
}

}  // namespace

// A sandbox of the case's own with its authority trusted, and the app on it.
struct TrustedSandboxApp {
  SandboxRun run;
  bool trusted = run.trusted();
  SandboxApp app{run.sandbox, run.keyring, run.appFolder.path()};
};

// Each case with the demo student signed in and Kiwo switched on.
class CampusSandboxKiwoPagesUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!canRunSandbox()) GTEST_SKIP() << "the sandbox needs root (port 443 and Dovecot)";
    opened = std::make_unique<TrustedSandboxApp>();
    ASSERT_TRUE(opened->trusted);
    ASSERT_TRUE(signInWithKiwo(opened->app, opened->run.sandbox));
    AssistantController& kiwo = opened->app.root->state().assistantController();
    testing::runTask(kiwo.ensureAssistantLoaded());
    ASSERT_TRUE(kiwo.isEnabled());
  }
  void TearDown() override { opened.reset(); }

  std::unique_ptr<TrustedSandboxApp> opened;
};

TEST_F(CampusSandboxKiwoPagesUiTest, TheStudyPlansOfficialPageAndTheLifeHubOpenFromTheirChipsOnTheSandboxsData) {
  SandboxRun& run = opened->run;
  SandboxApp& app = opened->app;
  AppRootState& root = app.root->state();
  AssistantController& kiwo = root.assistantController();
  const auto said = [&] { return conversationTexts(kiwo).join(u'|').toStdString(); };

  // The study plan links the MIS's exam timetable: pressed, it opens signed on, not refused.
  ASSERT_TRUE(openKiwoFromItsButton(app));
  const std::optional<AssistantMessage> plan = askFromThePanel(app, QStringLiteral("帮我排一个线性代数复习计划"));
  ASSERT_TRUE(plan) << said();
  ASSERT_FALSE(plan->actions.isEmpty()) << plan->content.toStdString();
  EXPECT_EQ(plan->actions.first().title, QStringLiteral("教务系统的考试安排"));
  ASSERT_TRUE(pressFirstChip(app, *plan));
  ASSERT_TRUE(waitUntil([&] { return !root.launcherState().isPanelOpen(); }, 10s))
      << "the panel stays: " << said();
  OfficialWebPage* official = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    settle();
    official = shownChild<OfficialWebPage>(app.root.get(), {});
    return official && !official->isSetupPending();
  }, 30s)) << said();
  EXPECT_FALSE(official->setupFailure());
  ASSERT_TRUE(official->setup());
  const QString examPage = run.sandbox.addresses().baseUrl(QStringLiteral("mis")) + testing::campus::kMisExamPath;
  EXPECT_EQ(official->setup()->url, examPage);
  EXPECT_EQ(official->setup()->target, OfficialWebTarget::mis);
  // The MIS answered the signed-on page: the student's exam timetable, not the sign-on form.
  EXPECT_TRUE(waitUntil([&] {
    settle();
    return official->webView() && official->webView()->webView() &&
           official->webView()->webView()->title() == QStringLiteral("Examination Timetable - ZOTA MIS");
  }, 60s)) << (official->webView() && official->webView()->webView() ? official->webView()->webView()->title().toStdString()
                                                                      : std::string("no web view"));
  EXPECT_GE(run.sandbox.peers().mis->requestCount(testing::campus::kMisExamPath), 1);
  EXPECT_FALSE(conversationTexts(kiwo).contains(translateAppText(app.root.get(), QStringLiteral("Kiwo返回的页面需为 ZOTA 官方 HTTPS 页面。"))));
  app.shootBothThemesAndWidths(QStringLiteral("kiwo-official-exam-page-sandbox"));
  app.root->resize(1280, 800);
  settle();
  auto* back = shownChild<QAbstractButton>(official, QStringLiteral("official-page-back"));
  ASSERT_TRUE(back);
  ASSERT_TRUE(clickAsUser(back));
  ASSERT_TRUE(waitUntil([&] { return !shownChild<OfficialWebPage>(app.root.get(), {}); }, 10s));

  // "打开QX生活": the hub opens on the catalog the app reads, the sandbox's.
  ASSERT_TRUE(openKiwoFromItsButton(app));
  const std::optional<AssistantMessage> life = askFromThePanel(app, QStringLiteral("打开QX生活"));
  ASSERT_TRUE(life) << said();
  ASSERT_TRUE(pressFirstChip(app, *life));
  CampusLandmarksPage* hub = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    settle();
    hub = shownChild<CampusLandmarksPage>(app.root.get(), {});
    return hub && hub->grid() && !hub->grid()->cards().isEmpty();
  }, 30s)) << said();
  EXPECT_FALSE(root.launcherState().isPanelOpen());
  EXPECT_EQ(hub->service(), app.campusCatalog.get());
  QStringList entries;
  for (const LifeUnitCard* card : hub->grid()->cards()) entries << card->state()->entryId();
  EXPECT_TRUE(entries.contains(QStringLiteral("north-canteen")) && entries.contains(QStringLiteral("lakeside-cafe")))
      << entries.join(u',').toStdString();
  app.shootBothThemesAndWidths(QStringLiteral("kiwo-life-hub-sandbox"));
}

// The panel open while the desktop's scheme changes under the settings' "跟随系统": the window repaints
// once in the new theme, panel included, and stays so while the theme is handed out again.
TEST_F(CampusSandboxKiwoPagesUiTest, AnOpenKiwoPanelTakesEveryThemeChangeInItsFirstFrame) {
  SandboxApp& app = opened->app;
  AppRootState& root = app.root->state();

  // "跟随系统" chosen in the settings by pointer.
  ASSERT_TRUE(openAppearanceSettings(app));
  ASSERT_TRUE(clickSoonAsUser(app.root.get(), QStringLiteral("theme-mode-system")));
  ASSERT_TRUE(waitUntil([&] { return root.appearanceSettings().themeMode() == AppThemeMode::system; }, 10s));

  ASSERT_TRUE(openKiwoFromItsButton(app));
  ASSERT_TRUE(askFromThePanel(app, QStringLiteral("今天有什么课？")));
  expectPanelIn(app, AppBrightness::light, "opened light");

  for (const AppBrightness brightness : {AppBrightness::dark, AppBrightness::light, AppBrightness::dark}) {
    const std::string name = brightness == AppBrightness::dark ? "dark" : "light";
    // The desktop's new scheme, as its portal reports it.
    root.desktopSettings().setBrightness(brightness);
    expectPanelIn(app, brightness, "the first frame in " + name,
                  QStringLiteral("kiwo-panel-theme-switch-first-frame-") + QString::fromStdString(name));
    // Each shot hands the theme out again.
    for (const int width : {1280, 600}) {
      app.shoot(width, brightness == AppBrightness::dark,
                QStringLiteral("kiwo-panel-after-theme-switch-%1-%2").arg(width).arg(QString::fromStdString(name)));
      expectPanelIn(app, brightness, "the shot at " + std::to_string(width) + " in " + name);
    }
    app.root->resize(1280, 800);
    settle();
  }
  root.desktopSettings().setBrightness(AppBrightness::light);
}

}  // namespace zota::sandbox
