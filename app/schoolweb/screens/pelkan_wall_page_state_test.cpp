#include "app/schoolweb/screens/pelkan_wall_page.h"

#include "app/base/errors.h"
#include "testing/coroutine_runner.h"

#include <QCoroSignal>
#include <QTimer>
#include <gtest/gtest.h>

#include <optional>

namespace zota {
namespace {

using zota::testing::runTask;
using zota::testing::waitUntil;

// The screen around the state: every dialog waits until the test answers it.
struct WallScreen {
  bool shown = true;
  QList<ConfirmQuestion> asked;
  std::optional<bool> answer;
  QTimer answered;
  QStringList warnings;
  QList<QUrl> opened;
  bool openerWorks = true;
  int clears = 0;
  int reloads = 0;
  bool canGoBack = false;
  int closes = 0;
  std::unique_ptr<PelkanWallPageState> state;

  // handOff empty: the desktop's hand-off.
  explicit WallScreen(std::function<QCoro::Task<bool>(QImage)> handOff = {}) {
    answered.setSingleShot(true);
    PelkanWallPageState::Hooks hooks;
    hooks.handOffLoginCode = std::move(handOff);
    hooks.isShown = [this] { return shown; };
    hooks.confirm = [this](ConfirmQuestion question) -> QCoro::Task<bool> {
      asked.append(question);
      if (!answer) co_await qCoro(&answered, &QTimer::timeout);
      co_return answer.value_or(false);
    };
    hooks.warn = [this](QString text) { warnings.append(text); };
    hooks.opener = [this](const QUrl& url) {
      opened.append(url);
      return openerWorks;
    };
    hooks.clearLoginData = [this]() -> QCoro::Task<void> {
      ++clears;
      co_return;
    };
    hooks.close = [this] { ++closes; };
    state = std::make_unique<PelkanWallPageState>(QStringLiteral("pelkan.campus.test"), std::move(hooks));
    WebPageController::Operations operations;
    operations.reload = [this]() -> QCoro::Task<void> {
      ++reloads;
      co_return;
    };
    operations.goBack = [this] { return canGoBack; };
    operations.clearSiteData = []() -> QCoro::Task<void> { co_return; };
    operations.evaluate = [](QString, PageScriptWorld) -> QCoro::Task<Json> { co_return Json(); };
    state->webPageController()->attach(this, std::move(operations));
  }

  void answerWith(bool value) {
    answer = value;
    answered.start(0);
  }
};

TEST(PelkanWallPageStateTest, SortsLinksIntoRefusalsQuestionsAndOutsideOpens) {
  struct Row {
    const char* url;
    QString warning;         // empty: none
    QString askedHost;       // empty: no dialog
  };
  const Row rows[] = {
      {"https://m.pelkan.campus.test/note/3", QStringLiteral("该佩坎页面暂不支持在应用内打开。"), {}},
      {"http://m.pelkan.campus.test/note/3", {}, QStringLiteral("m.pelkan.campus.test")},
      {"https://news.campus.test/a?b=1", {}, QStringLiteral("news.campus.test")},
      {"https://news.campus.test/a\nb", QStringLiteral("该链接暂不支持在应用内打开。"), {}},
      {"https://me:pw@news.campus.test/", QStringLiteral("该链接暂不支持在应用内打开。"), {}},
      {"tel:12345", QStringLiteral("该链接暂不支持在应用内打开。"), {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    WallScreen screen;
    screen.answer = true;
    runTask(screen.state->handleWallLink(QString::fromUtf8(row.url)));
    EXPECT_EQ(screen.warnings, row.warning.isEmpty() ? QStringList{} : QStringList{row.warning});
    if (row.askedHost.isEmpty()) {
      EXPECT_TRUE(screen.asked.isEmpty());
      EXPECT_TRUE(screen.opened.isEmpty());
    } else {
      ASSERT_EQ(screen.asked.size(), 1);
      EXPECT_EQ(screen.asked[0].title, QStringLiteral("离开佩坎校园墙？"));
      EXPECT_EQ(screen.asked[0].body,
                QStringLiteral("将在系统浏览器打开 ") + row.askedHost + QStringLiteral("。该页面不受 ZOTA.QX 控制。"));
      EXPECT_EQ(screen.asked[0].confirmLabel, QStringLiteral("打开"));
      ASSERT_EQ(screen.opened.size(), 1);
      EXPECT_EQ(screen.opened[0], QUrl(QString::fromUtf8(row.url)));
    }
    EXPECT_FALSE(screen.state->openingExternalLink());
  }
}

TEST(PelkanWallPageStateTest, OneQuestionAtATimeAndCancelFreesTheNextLink) {
  WallScreen screen;
  QCoro::Task<void> first = screen.state->handleWallLink(QStringLiteral("https://news.campus.test/1"));
  ASSERT_TRUE(screen.state->openingExternalLink());
  runTask(screen.state->handleWallLink(QStringLiteral("https://news.campus.test/2")));
  runTask(screen.state->handleWallLink(QStringLiteral("https://m.pelkan.campus.test/")));
  EXPECT_EQ(screen.asked.size(), 1);
  EXPECT_TRUE(screen.warnings.isEmpty());

  screen.answerWith(false);
  runTask(std::move(first));
  EXPECT_TRUE(screen.opened.isEmpty());
  EXPECT_FALSE(screen.state->openingExternalLink());

  screen.answer = true;
  runTask(screen.state->handleWallLink(QStringLiteral("https://news.campus.test/3")));
  EXPECT_EQ(screen.asked.size(), 2);
  EXPECT_EQ(screen.opened, QList<QUrl>{QUrl(QStringLiteral("https://news.campus.test/3"))});
}

TEST(PelkanWallPageStateTest, HiddenPageAndFailingBrowser) {
  {
    WallScreen screen;
    screen.shown = false;
    runTask(screen.state->handleWallLink(QStringLiteral("https://news.campus.test/")));
    EXPECT_TRUE(screen.asked.isEmpty());
    EXPECT_TRUE(screen.warnings.isEmpty());
  }
  {
    // The page went away while the dialog was open: nothing opens.
    WallScreen screen;
    QCoro::Task<void> running = screen.state->handleWallLink(QStringLiteral("https://news.campus.test/"));
    screen.shown = false;
    screen.answerWith(true);
    runTask(std::move(running));
    EXPECT_TRUE(screen.opened.isEmpty());
    EXPECT_FALSE(screen.state->openingExternalLink());
  }
  {
    WallScreen screen;
    screen.answer = true;
    screen.openerWorks = false;
    runTask(screen.state->handleWallLink(QStringLiteral("https://news.campus.test/")));
    EXPECT_EQ(screen.warnings, QStringList{QStringLiteral("系统无法打开这个链接。")});
    EXPECT_FALSE(screen.state->openingExternalLink());
  }
}

TEST(PelkanWallPageStateTest, ClearingAsksThenClearsAndReloads) {
  WallScreen screen;
  screen.answer = false;
  runTask(screen.state->clearWallLoginData());
  EXPECT_EQ(screen.clears, 0);
  EXPECT_EQ(screen.reloads, 0);
  ASSERT_EQ(screen.asked.size(), 1);
  EXPECT_EQ(screen.asked[0].title, QStringLiteral("清除佩坎登录数据？"));
  EXPECT_EQ(screen.asked[0].confirmLabel, QStringLiteral("清除"));

  screen.answer = true;
  runTask(screen.state->clearWallLoginData());
  EXPECT_EQ(screen.clears, 1);
  EXPECT_EQ(screen.reloads, 1);
}

TEST(PelkanWallPageStateTest, PrivacyOpensWithoutAskingAndBackStepsFirst) {
  WallScreen screen;
  screen.openerWorks = false;
  screen.state->openWallPrivacyPage();
  EXPECT_EQ(screen.opened, QList<QUrl>{QUrl(QStringLiteral("https://pelkan.zotaqx.com/privacy"))});
  EXPECT_TRUE(screen.asked.isEmpty());
  EXPECT_TRUE(screen.warnings.isEmpty());

  screen.canGoBack = true;
  EXPECT_TRUE(screen.state->handleBack());
  EXPECT_EQ(screen.closes, 0);
  screen.canGoBack = false;
  EXPECT_FALSE(screen.state->handleBack());
  EXPECT_EQ(screen.closes, 1);
}

TEST(PelkanWallPageStateTest, AResumeAfterTheBrowserRebuildsOnceAndAClosedPageHearsNothing) {
  ManualLifecycleSource lifecycle;
  int rebuilds = 0;
  {
    WallScreen screen;
    screen.state->observeLifecycle(&lifecycle);
    QObject::connect(screen.state.get(), &PelkanWallPageState::rebuildRequested, [&] { ++rebuilds; });
    lifecycle.setState(AppLifecycleState::paused);
    lifecycle.setState(AppLifecycleState::resumed);
    EXPECT_EQ(rebuilds, 0);  // nothing was handed to the browser

    screen.answer = true;
    runTask(screen.state->handleWallLink(QStringLiteral("https://news.campus.test/")));
    ASSERT_EQ(screen.opened.size(), 1);
    EXPECT_TRUE(screen.state->rebuildsOnResume());
    lifecycle.setState(AppLifecycleState::hidden);
    lifecycle.setState(AppLifecycleState::resumed);
    EXPECT_EQ(rebuilds, 1);
    lifecycle.setState(AppLifecycleState::paused);
    lifecycle.setState(AppLifecycleState::resumed);
    EXPECT_EQ(rebuilds, 1);

    runTask(screen.state->handleWallLink(QStringLiteral("https://news.campus.test/2")));
    screen.state->stopObservingLifecycle();  // the page closes
    EXPECT_FALSE(screen.state->isObservingLifecycle());
    lifecycle.setState(AppLifecycleState::paused);
    lifecycle.setState(AppLifecycleState::resumed);
    EXPECT_EQ(rebuilds, 1);
    screen.state->observeLifecycle(&lifecycle);
  }
  // The state is gone with its page; the app comes back afterwards.
  lifecycle.setState(AppLifecycleState::paused);
  lifecycle.setState(AppLifecycleState::resumed);
  EXPECT_EQ(rebuilds, 1);
}

TEST(PelkanWallPageStateTest, ALoginCodeHandOffThatDoesNotOpenTheAppClearsItsFlagAtOnce) {
  using HandOff = std::function<QCoro::Task<bool>(QImage)>;
  const auto answering = [](bool opened) -> HandOff {
    return [opened](QImage) -> QCoro::Task<bool> { co_return opened; };
  };
  struct Case {
    const char* name;
    HandOff handOff;
    bool hideMeanwhile;
    bool warned;
    bool flagAfter;  // still set once the hand-off returned
    int rebuilds;    // by the end, after a resume
  };
  const std::vector<Case> cases = {
      {"the desktop", {}, false, true, false, 2},
      {"the app did not open", answering(false), false, true, false, 2},
      {"the hand-off fails",
       [](QImage) -> QCoro::Task<bool> {
         throw StateError(QStringLiteral("no native side"));
         co_return true;
       },
       false, true, false, 2},
      {"the page went meanwhile", answering(false), true, false, false, 2},
      // Cleared when the user comes back from the messaging app.
      {"the app opened", answering(true), false, false, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManualLifecycleSource lifecycle;
    WallScreen screen(c.hideMeanwhile ? HandOff([&screen](QImage) -> QCoro::Task<bool> {
      screen.shown = false;
      co_return false;
    })
                                      : c.handOff);
    screen.state->observeLifecycle(&lifecycle);
    int rebuilds = 0;
    QObject::connect(screen.state.get(), &PelkanWallPageState::rebuildRequested, [&] { ++rebuilds; });
    QImage code(8, 8, QImage::Format_RGB32);
    runTask(screen.state->handOffLoginCodeImage(code));
    EXPECT_EQ(screen.state->handingOffLoginCode(), c.flagAfter);
    EXPECT_EQ(screen.warnings, c.warned ? QStringList{QStringLiteral("未能打开消息应用分享登录码。")} : QStringList{});
    lifecycle.setState(AppLifecycleState::paused);
    lifecycle.setState(AppLifecycleState::resumed);
    EXPECT_FALSE(screen.state->handingOffLoginCode());
    EXPECT_EQ(rebuilds, c.rebuilds);
  }

  // One hand-off at a time, and none while the page is not shown.
  int calls = 0;
  QTimer release;
  release.setSingleShot(true);
  WallScreen screen([&](QImage) -> QCoro::Task<bool> {
    ++calls;
    co_await qCoro(&release, &QTimer::timeout);
    co_return false;
  });
  QCoro::Task<void> first = screen.state->handOffLoginCodeImage(QImage(4, 4, QImage::Format_RGB32));
  runTask(screen.state->handOffLoginCodeImage(QImage(4, 4, QImage::Format_RGB32)));
  EXPECT_EQ(calls, 1);
  release.start(0);
  runTask(std::move(first));
  EXPECT_FALSE(screen.state->handingOffLoginCode());
  screen.shown = false;
  runTask(screen.state->handOffLoginCodeImage(QImage(4, 4, QImage::Format_RGB32)));
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace zota
