// The about card offline: the stored contacts, open-or-copy with an injected launcher and clipboard, and
// screenshots of the card in a 760-pixel column (saved into the build folder's "screenshots").
#include "app/settings/app_about_card.h"

#include "app/base/app_lifecycle.h"
#include "app/base/preferences_store.h"
#include "app/ui/kit/zota_card.h"
#include "app/ui/kit/zota_page_width.h"
#include "app/ui/navigation/overlay.h"
#include "app/ui/notices/toast.h"
#include "app/ui/text/translated_text.h"
#include "app/ui/theme/app_theme.h"
#include "testing/coroutine_runner.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <stdexcept>

namespace zota {
namespace {

using zota::testing::runTask;

// Nothing listens on port 1: every refresh fails at once and the stored copy stays shown.
const QString offlineBaseUrl = QStringLiteral("https://127.0.0.1:1");

AppAboutContact website() { return {"项目主页", AppAboutContactKind::website, "https://zota.example/about"}; }
AppAboutContact email() { return {"反馈邮箱", AppAboutContactKind::email, "feedback@zota.example"}; }
AppAboutContact text() { return {"学生群", AppAboutContactKind::text, "ZOTA-QX-Students"}; }

class AppAboutCardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    applyApplicationTheme(lightThemeData());
    window.resize(760, 600);
    window.show();
  }

  // Writes under the key the service derives from the same base URL. Call it before card(),
  // because the stored copy is read while the card is being constructed.
  void storeContacts(const AppAboutConfig& config) {
    runTask(preferences.setText(QStringLiteral("app.about.v1.") + offlineBaseUrl,
                                QString::fromUtf8(toJsonBytes(appAboutToJson(config)))));
  }

  // The card is a child of the window but owned by the returned pointer; deleting it first removes
  // it from the window. It needs its own show() because the window is already visible when the
  // child is added.
  std::unique_ptr<AppAboutCard> card(ContactLinkOpener openLink = {}) {
    AppAboutCard::Options options;
    options.service.backEndBaseUrl = offlineBaseUrl;
    options.preferences = &preferences;
    options.lifecycle = &lifecycle;
    options.openLink = std::move(openLink);
    options.copy = [this](const QString& value) { copied << value; };
    options.assetsFolder = QStringLiteral(ZOTA_SOURCE_DIR "/assets");
    auto made = std::make_unique<AppAboutCard>(QStringLiteral("版本 1.2.5 (125)"), std::move(options), &window);
    made->show();
    return made;
  }

  // Gives an empty string when there is no toast, or when the toast has no entry or was already
  // removed, so a test can compare with empty to say that nothing is shown.
  QString shownToast() const {
    const std::shared_ptr<ToastHandle> handle = activeToastOf(Overlay::rootOf(&window));
    return handle && handle->entry && !handle->removed ? handle->entry->message() : QString();
  }

  // Declaration order matters: the folder must exist before the preferences path is built from it,
  // and the store and lifecycle source must outlive the window, which is destroyed before them.
  QTemporaryDir folder;
  PreferencesStore preferences{folder.filePath("preferences.json")};
  ManualLifecycleSource lifecycle;
  QWidget window;
  QStringList copied;
};

TEST_F(AppAboutCardTest, TheStoredContactsShowAtOnceWithTheirHeading) {
  storeContacts(AppAboutConfig{4, {website(), email(), text()}});
  auto shown = card();
  // Checked without running the event loop, which shows that the stored copy is in place when the
  // constructor returns.
  EXPECT_EQ(shown->configuration().version, 4);
  const auto* heading = shown->findChild<TranslatedText*>("app-about-contacts-heading");
  ASSERT_TRUE(heading);
  EXPECT_EQ(heading->sourceText(), QStringLiteral("开发者联系方式"));
  EXPECT_TRUE(shown->findChild<QWidget*>("app-about-contacts")->isVisible());
  // Row names count from 0, so this is the third contact.
  EXPECT_TRUE(shown->findChild<QWidget*>("app-about-contact-2"));
  // The failed refresh leaves the stored contacts shown.
  ASSERT_TRUE(testing::waitUntil([&] { return !shown->isRefreshing(); }));
  EXPECT_EQ(shown->configuration().contacts.size(), 3u);
}

// Every return to the foreground refreshes again, one refresh at a time.
TEST_F(AppAboutCardTest, AReturnToTheForegroundRefreshesOnceMore) {
  storeContacts(AppAboutConfig{4, {website()}});
  auto shown = card();
  // Attached after construction, so the show of the stored copy is not counted.
  QSignalSpy refreshed(shown.get(), &AppAboutCard::configurationShown);
  ASSERT_TRUE(testing::waitUntil([&] { return !shown->isRefreshing(); }));
  // Taken once the first refresh has ended, so the difference below covers only the refreshes
  // started by the lifecycle changes.
  const qsizetype before = refreshed.count();
  // Leaving the foreground must not start anything; only the resumed state does.
  lifecycle.setState(AppLifecycleState::paused);
  EXPECT_FALSE(shown->isRefreshing());
  lifecycle.setState(AppLifecycleState::resumed);
  // True straight away, because the refresh sets its flag before it first waits.
  EXPECT_TRUE(shown->isRefreshing());
  lifecycle.setState(AppLifecycleState::inactive);
  lifecycle.setState(AppLifecycleState::resumed);  // joins the running one
  ASSERT_TRUE(testing::waitUntil([&] { return !shown->isRefreshing(); }));
  // Two returns give one more signal: the second call finds the flag set and ends at once, while
  // the failed refresh still shows the unchanged configuration and so emits.
  EXPECT_EQ(refreshed.count(), before + 1);
  EXPECT_EQ(shown->configuration().version, 4) << "the failed refresh keeps the stored copy";
}

// With nothing stored, the loaded configuration equals the card's initial one, so no rows are
// built, the heading is not created and the box stays hidden as the constructor left it.
TEST_F(AppAboutCardTest, WithoutContactsOnlyTheIdentityShows) {
  auto shown = card();
  EXPECT_TRUE(shown->configuration().contacts.empty());
  EXPECT_FALSE(shown->findChild<QWidget*>("app-about-contacts")->isVisible());
  EXPECT_FALSE(shown->findChild<TranslatedText*>("app-about-contacts-heading"));
  EXPECT_TRUE(shown->findChild<QWidget*>("app-about-logo")->isVisible());
}

// Runs each outcome of a tap: opened, declined, raised, and a contact without a link. Copying is
// expected only for the declined and the linkless one, as an error shows its toast and leaves the
// clipboard alone.
TEST_F(AppAboutCardTest, OpenOrCopy) {
  enum class Launcher { opens, answersFalse, raises };
  const struct {
    const char* name;
    AppAboutContact contact;
    Launcher launcher;
    std::optional<QString> asked;  // the link the launcher got; none: never asked
    QStringList copied;
    QString toast;
  } cases[] = {
      {"website opens", website(), Launcher::opens, "https://zota.example/about", {}, {}},
      {"email not opened", email(), Launcher::answersFalse, "mailto:feedback@zota.example", {"feedback@zota.example"},
       "已复制"},
      {"email raises", email(), Launcher::raises, "mailto:feedback@zota.example", {}, "暂时无法打开，请重试"},
      {"text", text(), Launcher::opens, std::nullopt, {"ZOTA-QX-Students"}, "已复制"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left; otherwise an old toast or copied value could fail the
    // case that expects neither.
    hideToast(&window, true);
    copied.clear();
    // Declared before the card because the launcher keeps a reference to it.
    std::optional<QString> asked;
    const Launcher launcher = c.launcher;
    storeContacts(AppAboutConfig{1, {c.contact}});
    auto shown = card([&asked, launcher](QUrl link) -> QCoro::Task<bool> {
      asked = link.toString();
      // Raised inside a coroutine, so the exception is stored in its task and comes out at the
      // await in openOrCopyContact.
      if (launcher == Launcher::raises) throw std::runtime_error("no handler");
      co_return launcher == Launcher::opens;
    });
    // The tap does not wait for the refresh; the stored contact is already at index 0.
    runTask(shown->tapContact(0));
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(copied, c.copied);
    EXPECT_EQ(shownToast(), c.toast);
  }
}

// A website does have a link, so this covers the missing launcher and not the missing link.
TEST_F(AppAboutCardTest, WithoutALauncherTheValueIsCopied) {
  storeContacts(AppAboutConfig{1, {website()}});
  auto shown = card();
  runTask(shown->tapContact(0));
  EXPECT_EQ(copied, QStringList{"https://zota.example/about"});
  EXPECT_EQ(shownToast(), QStringLiteral("已复制"));
}

// Twelve contacts whose kinds repeat in threes, with labels and values long enough to wrap. The
// run of 60 letters has no spaces and so forces a break inside a word.
std::vector<AppAboutContact> longContacts() {
  std::vector<AppAboutContact> contacts;
  for (int i = 0; i < 12; ++i) {
    const AppAboutContactKind kind = AppAboutContactKind(i % 3);
    QString label = QStringLiteral("第 %1 位开发者 · 校园服务与移动端体验维护（负责课程平台、邮箱、课表同步与反馈处理）").arg(i + 1);
    QString value;
    if (kind == AppAboutContactKind::website)
      value = QStringLiteral("https://zota-qx.example.edu/developers/%1/").arg(i + 1) + QString(60, QChar(u'p'));
    else if (kind == AppAboutContactKind::email)
      value = QStringLiteral("campus.services.and.mobile.experience.team.%1@students.zota-qx.example.edu").arg(i + 1);
    else
      value = QStringLiteral("微信：ZOTA-QX-学生开发者交流群-%1，工作日 9:00–18:00 回复，节假日可能延迟；请注明学院与年级。").arg(i + 1);
    // Cuts to the parser's own limits of 80 and 500. One longer entry would make it reject the
    // whole stored document, and the card would show no contacts at all.
    contacts.push_back({label.left(80), kind, value.left(500)});
  }
  return contacts;
}

TEST_F(AppAboutCardTest, Screenshots) {
  const struct {
    const char* name;
    int width;
    bool dark;
    bool contacts;
  } cases[] = {
      {"about-card-empty-1280-light", 1280, false, false}, {"about-card-empty-1280-dark", 1280, true, false},
      {"about-card-empty-600-light", 600, false, false},   {"about-card-empty-600-dark", 600, true, false},
      {"about-card-12-1280-light", 1280, false, true},     {"about-card-12-1280-dark", 1280, true, true},
      {"about-card-12-600-light", 600, false, true},       {"about-card-12-600-dark", 600, true, true},
  };
  const QString shots = QDir(qEnvironmentVariable("ZOTA_BUILD_DIR", QDir::currentPath())).filePath("screenshots");
  QDir().mkpath(shots);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    applyApplicationTheme(c.dark ? darkThemeData() : lightThemeData());
    // Removes the copy an earlier case may have stored, so the empty cases do not depend on their
    // place in the table.
    runTask(preferences.remove(QStringLiteral("app.about.v1.") + offlineBaseUrl));
    if (c.contacts) storeContacts(AppAboutConfig{2, longContacts()});

    QWidget page;
    page.setAutoFillBackground(true);
    auto* pageLayout = new QVBoxLayout(&page);
    pageLayout->setContentsMargins(16, 16, 16, 16);
    AppAboutCard::Options options;
    options.service.backEndBaseUrl = offlineBaseUrl;
    options.preferences = &preferences;
    options.lifecycle = &lifecycle;
    options.assetsFolder = QStringLiteral(ZOTA_SOURCE_DIR "/assets");
    auto* about = new AppAboutCard(QStringLiteral("版本 1.2.5 (125)"), std::move(options));
    auto* surface = new ZotaCard(about);
    surface->setPadding(QMargins(0, 0, 0, 0));
    pageLayout->addWidget(new ZotaPageWidth(surface, 760));
    pageLayout->addStretch(1);
    page.resize(c.width, 400);
    page.show();
    QApplication::processEvents();
    // The first pass at height 400 settles the layout; the page then grows to what the wrapped
    // text needs at this width. A needed height of 1200 gives 1200, one of 300 stays at 400.
    const int height = std::max(400, pageLayout->heightForWidth(c.width));
    page.resize(c.width, height);
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    // As the page first shows, before the keyboard reaches a row.
    if (QWidget* focused = page.focusWidget()) focused->clearFocus();
    QApplication::processEvents();
    // Holds whether or not the refresh has ended, because a failed one returns the configuration
    // already shown.
    EXPECT_EQ(about->configuration().contacts.size(), c.contacts ? 12u : 0u);
    EXPECT_LE(about->width(), 760);
    const QImage image = page.grab().toImage();
    EXPECT_TRUE(image.save(QDir(shots).filePath(QString::fromLatin1(c.name) + ".png")));
    // Lets the refresh end while the page still exists, before the next case changes the
    // preferences.
    ASSERT_TRUE(testing::waitUntil([&] { return !about->isRefreshing(); }));
  }
  // The theme applies to the whole application, so the light one is put back after the last dark
  // case.
  applyApplicationTheme(lightThemeData());
}

}  // namespace
}  // namespace zota
